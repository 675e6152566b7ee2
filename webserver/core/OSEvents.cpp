/*
 * Builds a counting semaphore from a pthread mutex, a condition variable and a counter that the
 * mutex guards. The outer functions write the trace lines and report errors, while the helpers do
 * the locking and change the counter. A signal raises the counter; a wait sleeps until it is above
 * 0 and takes one off. No thread may still be using an event when it is closed.
 */
#include "webserver/core/OSEvents.h"

#include "webserver/core/DebugLog.h"
#include "webserver/core/MemoryPool.h"

#include <cstdint>

namespace {

const char* const layerTag = "linux";

unsigned long Address(const SemaphoreEvent* event) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(event));
}

// The condition is set up only after the mutex succeeded, and the first error is the one returned.
int CreateMutexSemaphore(SemaphoreEvent* event) {
    int error = pthread_mutex_init(&event->mutex, nullptr);
    if (!error)
        error = pthread_cond_init(&event->condition, nullptr);
    if (error)
        TzkWexoDebugPrint("CreateMutex %s#%d error %d\n", layerTag, __LINE__, error);
    event->counter = 0;
    return error;
}

int SignalMutexSemaphore(SemaphoreEvent* event, const char* tag, int line) {
    int error = pthread_mutex_lock(&event->mutex);
    if (error) {
        TzkWexoDebugPrint("SignalMutexSemaphore %016lX %s#%d error %d\n", Address(event), tag, line, error);
        return error;
    }
    // Raised under the mutex, so a waiter cannot miss it between its test and its sleep. With
    // nobody waiting the count stays: three signals let three later waits pass at once.
    ++event->counter;
    int last = pthread_cond_signal(&event->condition);
    if (last)
        TzkWexoDebugPrint("SignalMutexSemaphore %016lX %s#%d error %d\n", Address(event), tag, line, last);
    error = pthread_mutex_unlock(&event->mutex);
    if (error) {
        TzkWexoDebugPrint("OSSignalSemaphoreEvent %016lX %s#%d error %d\n", Address(event), tag, line, error);
        last = error;
    }
    return last;
}

int WaitForMutexSemaphore(SemaphoreEvent* event, const char* tag, int line) {
    int error = pthread_mutex_lock(&event->mutex);
    if (error) {
        DebugPrintNoLock("WaitForMutexSemaphore %016lX %s#%d error %d\n", Address(event), tag, line, error);
        return error;
    }
    int last = 0;
    // The test is repeated after each wake-up, since a wait may end without a signal or another
    // thread may have taken the count first. pthread_cond_wait gives up the mutex while asleep and
    // holds it again on return.
    while (event->counter == 0) {
        int waited = pthread_cond_wait(&event->condition, &event->mutex);
        if (waited) {
            TzkWexoDebugPrint("WaitForMutexSemaphore %016lX %s#%d error %d\n", Address(event), tag, line, waited);
            last = waited;
            break;
        }
    }
    // After a failed wait the counter may still be 0. Taking one off would leave -1, and the next
    // signal would only bring it back to 0 and be lost.
    if (event->counter > 0)
        --event->counter;
    error = pthread_mutex_unlock(&event->mutex);
    if (error) {
        DebugPrintNoLock("WaitForMutexSemaphore %016lX %s#%d error %d\n", Address(event), tag, line, error);
        last = error;
    }
    return last;
}

int CloseMutexSemaphore(SemaphoreEvent* event, const char* tag, int line) {
    int last = 0;
    if (int error = pthread_cond_destroy(&event->condition)) {
        TzkWexoDebugPrint("CloseMutexSemaphore %016lX %s#%d error %d\n", Address(event), tag, line, error);
        last = error;
    }
    if (int error = pthread_mutex_destroy(&event->mutex)) {
        TzkWexoDebugPrint("CloseMutexSemaphore %016lX %s#%d error %d\n", Address(event), tag, line, error);
        last = error;
    }
    return last;
}

}  // namespace

SemaphoreEvent* OSCreateSemaphoreEvent(int* rootWord, int* groupWord, const char* tag, int line) {
    // The result needs no null check, as the allocator ends the process when memory runs out. The
    // block carries this layer's tag and line; the caller's appear only in the messages.
    SemaphoreEvent* event = static_cast<SemaphoreEvent*>(
        TzkWexoCallocMemory(rootWord, groupWord, 1, sizeof(SemaphoreEvent), layerTag, __LINE__));
    if (int error = CreateMutexSemaphore(event))
        TzkWexoDebugPrint("OSCreateSemaphoreEvent %s#%d error %d\n", tag, line, error);
    if (DebugCategoryEnabled(DebugThreads))
        TzkWexoDebugPrint("OSCreateSemaphoreEvent '%016lX' %s#%d\n", Address(event), tag, line);
    return event;
}

void OSSignalSemaphoreEvent(SemaphoreEvent* event, const char* tag, int line) {
    if (!event)
        return;
    if (DebugCategoryEnabled(DebugThreads))
        TzkWexoDebugPrint("OSSignalSemaphoreEvent '%016lX' %s#%d\n", Address(event), tag, line);
    if (int error = SignalMutexSemaphore(event, tag, line))
        TzkWexoDebugPrint("OSSignalSemaphoreEvent %s#%d error %d\n", tag, line, error);
}

int OSWaitForSemaphoreEvent(SemaphoreEvent* event, const char* tag, int line) {
    if (!event)
        return 0;
    // Read once, so that the waiting and continue lines come in pairs even if the category is
    // switched during the wait.
    bool traced = DebugCategoryEnabled(DebugThreads) != 0;
    if (traced)
        TzkWexoDebugPrint("OSWaitForSemaphoreEvent '%016lX' %s#%d waiting...\n", Address(event), tag, line);
    int error = WaitForMutexSemaphore(event, tag, line);
    if (error)
        TzkWexoDebugPrint("OSWaitForSemaphoreEvent %s#%d error %d\n", tag, line, error);
    if (traced)
        TzkWexoDebugPrint("OSWaitForSemaphoreEvent '%08X' %s#%d continue...\n",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(event)), tag, line);
    return error;
}

void OSCloseSemaphoreEvent(SemaphoreEvent** event, const char* tag, int line) {
    if (!event || !*event)
        return;
    if (DebugCategoryEnabled(DebugThreads))
        TzkWexoDebugPrint("OSCloseSemaphoreEvent '%016lX' %s#%d\n", Address(*event), tag, line);
    if (int error = CloseMutexSemaphore(*event, tag, line))
        TzkWexoDebugPrint("OSCloseSemaphoreEvent %s#%d error %d\n", tag, line, error);
    // Comes after the destruction because the mutex and condition lie inside the block. Clearing
    // the caller's variable makes a second close through it do nothing.
    TzkWexoFreeMemory(*event, tag, line);
    *event = nullptr;
}
