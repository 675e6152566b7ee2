#include "ai/ThreadQilManager.h"

#include <cerrno>

#include <cxxabi.h>

ThreadQilManager* ThreadQilManager::Create(ThreadFunction function) { return new ThreadQilManagerLinux(function); }

bool ThreadQilManager::Execute(void* runArgument) {
    int idle = Idle;
    if (!state.compare_exchange_strong(idle, Started))
        return false;
    if (StartThread(runArgument))
        return true;
    state = Idle;  // a failed start leaves the manager usable
    return false;
}

bool ThreadQilManager::Cancel() {
    if (state == Idle || !CancelThread())
        return false;
    state = Idle;
    return true;
}

// A joinable run is joined even when it has already ended, so that its
// thread is never left unjoined.
void ThreadQilManager::WaitForCompletion() {
    if (GetAttr(Detached))
        return;
    WaitForThreadCompletion();
    state = Idle;
}

void ThreadQilManager::SetAttr(int bits, bool on) {
    if (on)
        attributes |= bits;
    else
        attributes &= ~bits;
}

void ThreadQilManager::ThreadExitEvent(void*) {}

void* ThreadQilManager::QilWrapper(void* self) {
    ThreadQilManager* manager = static_cast<ThreadQilManager*>(self);
    if (!manager->threadFunction)
        return nullptr;
    manager->state = Running;
    void* result = nullptr;
    try {
        result = manager->threadFunction(manager->argument);
    } catch (abi::__forced_unwind&) {
        manager->state = Idle;  // cancelled: the unwinding must go on
        throw;
    } catch (...) {
        result = nullptr;
    }
    // The exit event comes before the manager shows idle: whoever sees it
    // idle may start it again or delete it, so the thread touches it no more.
    manager->ThreadExitEvent(result);
    manager->state = Idle;
    return result;
}

bool ThreadQilManagerLinux::StartThread(void* runArgument) {
    pthread_attr_t attr;
    bool withAttributes = attributes != AllClear;
    if (withAttributes) {
        if (pthread_attr_init(&attr) != 0)
            return false;
        if (GetAttr(Detached) && pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
            pthread_attr_destroy(&attr);
            return false;
        }
    }
    WaitForThreadCompletion();  // an earlier joinable run that nobody waited for
    argument = runArgument;
    int created = threadFunction ? pthread_create(&threadId, withAttributes ? &attr : nullptr, &QilWrapper, this)
                                 : EINVAL;
    bool started = created == 0;
    if (withAttributes)
        pthread_attr_destroy(&attr);
    unjoined = started && !GetAttr(Detached);
    // A thread that did not start leaves its cause for the caller.
    if (!started)
        errno = created;
    return started;
}

bool ThreadQilManagerLinux::CancelThread() { return pthread_cancel(threadId) == 0; }

void ThreadQilManagerLinux::WaitForThreadCompletion() {
    if (!unjoined)
        return;
    unjoined = false;
    pthread_join(threadId, nullptr);
}

// The result is the thread's exit value; returning it from the wrapper ends
// the thread the same way, without unwinding through pthread_exit.
void ThreadQilManagerLinux::ThreadExitEvent(void*) {}

pthread_t GetThreadID() { return pthread_self(); }
