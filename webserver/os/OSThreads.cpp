#include "webserver/os/OSThreads.h"
#include "webserver/os/OSThreadIdle.h"

#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSDebugOutput.h"

#include <cerrno>
#include <cstdint>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <openssl/err.h>
#include <pthread.h>
#include <semaphore.h>
#include <vector>

// A thread whose entry has returned does not end at once: it waits a while
// for the next start with the same stack size and runs that entry, so that
// a busy server does not create and end a thread per connection. Each
// start still runs on a thread of its own for as long as its entry runs.
namespace {

// Threads kept waiting for work, and how long one waits before it ends.
constexpr size_t IdleThreadsMost = 64;
constexpr time_t IdleSeconds = 30;

struct Worker {
    Worker() { sem_init(&work, 0, 0); }
    ~Worker() { sem_destroy(&work); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    sem_t work;  // posted once the next entry is set
    void (*entry)(void*) = nullptr;
    void* argument = nullptr;
    size_t stackSize = 0;
};

// The call a thread makes when its work has ended, and the works ended.
std::atomic<void (*)()> idleCall{nullptr};
std::atomic<unsigned long> worksEnded{0};

std::mutex idleLock;
// Threads may outlive the static destructors: the list is never destroyed.
std::vector<Worker*>& Idle() {
    static std::vector<Worker*>* idle = new std::vector<Worker*>;
    return *idle;
}

// A child made by fork has none of the waiting threads: it starts with an
// empty list (their records stay with the parent's threads).
void ForgetIdleInChild() {
    idleLock.unlock();
    Idle().clear();
}
struct ForkHandlers {
    ForkHandlers() {
        pthread_atfork([] { idleLock.lock(); }, [] { idleLock.unlock(); }, ForgetIdleInChild);
    }
};
ForkHandlers forkHandlers;

// Owns the worker of each thread, also when an entry ends its thread with
// OSEndThread: a key's value, which takes no memory when the thread sets
// it (a thread-local object with a destructor does, and without memory
// the C library ends the whole process there).
pthread_key_t workerKey;
pthread_once_t workerKeyMade = PTHREAD_ONCE_INIT;

void MakeWorkerKey() {
    pthread_key_create(&workerKey, [](void* worker) { delete static_cast<Worker*>(worker); });
}

bool TakeOutOfIdle(Worker* worker) {
    std::vector<Worker*>& idle = Idle();
    for (size_t n = 0; n < idle.size(); ++n)
        if (idle[n] == worker) {
            idle.erase(idle.begin() + static_cast<long>(n));
            return true;
        }
    return false;
}

void WaitForWork(Worker* worker) {
    while (sem_wait(&worker->work) != 0 && errno == EINTR) {
    }
}

// Waits for the next work; false when the thread is to end.
bool NextWork(Worker* worker) {
    {
        std::lock_guard<std::mutex> hold(idleLock);
        if (Idle().size() >= IdleThreadsMost)
            return false;
        Idle().push_back(worker);
    }
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += IdleSeconds;
    int waited;
    while ((waited = sem_timedwait(&worker->work, &until)) != 0 && errno == EINTR) {
    }
    if (waited != 0) {
        {
            std::lock_guard<std::mutex> hold(idleLock);
            if (TakeOutOfIdle(worker))
                return false;
        }
        // A start took this thread just now: its work is on the way.
        WaitForWork(worker);
    }
    return true;
}

void* RunWorker(void* started) {
    Worker* self = static_cast<Worker*>(started);
    pthread_once(&workerKeyMade, MakeWorkerKey);
    pthread_setspecific(workerKey, self);
    do {
        self->entry(self->argument);
        // The next work of this thread finds no TLS errors of this one (no
        // trace: a work that ends its session says so itself).
        ERR_clear_error();
        if (void (*call)() = idleCall.load(std::memory_order_acquire))
            call();
        worksEnded.fetch_add(1, std::memory_order_release);
    } while (NextWork(self));
    return nullptr;
}

int CreateDetached(pthread_t* thread, size_t stackSize, Worker* worker) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error)
        return error;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (pthread_attr_setstacksize(&attributes, stackSize) == EINVAL) {
        stackSize = OSMinimumStackSize;
        pthread_attr_setstacksize(&attributes, stackSize);
    }
    worker->stackSize = stackSize;
    error = pthread_create(thread, &attributes, RunWorker, worker);
    pthread_attr_destroy(&attributes);
    return error;
}

Worker* IdleWorker(size_t stackSize) {
    std::lock_guard<std::mutex> hold(idleLock);
    std::vector<Worker*>& idle = Idle();
    // The thread that waited least: its stack is the most likely in cache.
    for (size_t n = idle.size(); n-- > 0;)
        if (idle[n]->stackSize == stackSize) {
            Worker* worker = idle[n];
            idle.erase(idle.begin() + static_cast<long>(n));
            return worker;
        }
    return nullptr;
}

}  // namespace

void OSSetThreadIdleCall(void (*call)()) { idleCall.store(call, std::memory_order_release); }

unsigned long OSThreadWorksEnded() { return worksEnded.load(std::memory_order_acquire); }

unsigned OSThreadStackSize() {
    unsigned size = OSMinimumStackSize;
    if (const char* text = std::getenv("YXW_STACK_SIZE")) {
        size = static_cast<unsigned>(std::atoi(text)) * 1024u;
        if (size < OSMinimumStackSize)
            size = OSMinimumStackSize;
    }
    return size;
}

void* OSStartThread(const char* name, void (*entry)(void*), int stackSize, void* argument) {
    return OSStartThreadWithToken(name, entry, stackSize, argument, nullptr);
}

void* OSStartThreadWithToken(const char* name, void (*entry)(void*), int /*stackSize*/, void* argument,
                             std::atomic<void*>* token) {
    unsigned stackSize = OSThreadStackSize();
    if (OSDebugEnabled(OSDebugThreads))
        OSDebugPrint("OSStartThread '%s' %08X\n", name, static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry)));
    if (Worker* worker = IdleWorker(stackSize)) {
        if (token)
            token->store(worker);
        worker->entry = entry;
        worker->argument = argument;
        sem_post(&worker->work);
        return worker;
    }
    Worker* worker = new Worker;
    worker->entry = entry;
    worker->argument = argument;
    if (token)
        token->store(worker);
    pthread_t thread;
    int error = CreateDetached(&thread, stackSize, worker);
    // A size the system cannot give falls back to the default stack.
    if (error && stackSize != OSMinimumStackSize)
        error = CreateDetached(&thread, OSMinimumStackSize, worker);
    if (error) {
        if (token)
            token->store(nullptr);
        delete worker;
        OSDebugPrint("OSStartThread '%s' error %d\n", name, error);
        errno = error;  // the caller may tell why
        return nullptr;
    }
    return worker;
}

namespace {
char startingMark;
}  // namespace

void* const OSThreadStarting = &startingMark;

bool OSStartThreadFor(void** handle, unsigned section, const char* name, void (*entry)(void*), int stackSize,
                      void* argument) {
    void* token = OSStartThread(name, entry, stackSize, argument);
    OSCriticalSection(section, "linux", __LINE__);
    if (*handle == OSThreadStarting)
        *handle = token;
    OSEndCriticalSection(section, "linux", __LINE__);
    return token != nullptr;
}

void OSEndThread(const char* name) {
    if (OSDebugEnabled(OSDebugThreads))
        OSDebugPrint("OSEndThread '%s'\n", name);
    pthread_exit(nullptr);
}

void OSSleep(int milliseconds) {
    if (milliseconds <= 0)
        return;
    struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}
