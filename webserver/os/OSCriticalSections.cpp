#include "webserver/os/OSCriticalSections.h"

#include "webserver/os/OSDebugOutput.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace {

// Statically initialised as well, so that a section taken before the server
// start (a test, an early debug print) is a valid mutex.
pthread_mutex_t sections[CriticalSectionCount] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
                                                  PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
                                                  PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
                                                  PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
                                                  PTHREAD_MUTEX_INITIALIZER};

// One condition per section, for the threads that wait in it.
pthread_cond_t changes[CriticalSectionCount] = {PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER,
                                                PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER,
                                                PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER,
                                                PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER,
                                                PTHREAD_COND_INITIALIZER};
// The longest wait in a section without a wake-up.
constexpr long WaitInSectionNanoseconds = 100 * 1000000L;

bool Traced(unsigned number) { return number > 1 && OSDebugEnabled(OSDebugThreads); }

// The sections this thread holds, one bit a section. A plain integer: a
// thread's first section needs no memory for it.
thread_local unsigned heldByThread = 0;

// A thread that enters a section it holds would wait for ever, and every
// other thread with it: the program ends and says why. Allocates nothing.
[[noreturn]] void EndForSectionEnteredAgain(unsigned number, const char* tag, int line) {
    char text[256];
    int size = std::snprintf(text, sizeof text,
                             "%s ends: critical section %u is entered again by the thread that holds it (%s#%d)\n",
                             program_invocation_short_name, number, tag, line);
    size_t length = size <= 0 ? 0 : static_cast<size_t>(size) < sizeof text ? static_cast<size_t>(size) : sizeof text - 1;
    for (size_t written = 0; written < length;) {
        ssize_t put = write(STDERR_FILENO, text + written, length - written);
        if (put <= 0)
            break;
        written += static_cast<size_t>(put);
    }
    _exit(1);
}

}  // namespace

void OSInitializeCriticalSections(const char* tag, int line) {
    for (unsigned n = 0; n < CriticalSectionCount; ++n) {
        if (OSDebugEnabled(OSDebugThreads))
            OSDebugPrintNoLock("OSInitializeCriticalSections %d %s#%d\n", n, tag, line);
        pthread_mutexattr_t attributes;
        int error = pthread_mutexattr_init(&attributes);
        if (error) {
            OSDebugPrintNoLock("OSInitializeCriticalSections %d %s#%d errno %d\n", n, tag, line, error);
            continue;
        }
        error = pthread_mutex_init(&sections[n], &attributes);
        if (error)
            OSDebugPrintNoLock("OSInitializeCriticalSections %d %s#%d errno %d\n", n, tag, line, error);
        error = pthread_mutexattr_destroy(&attributes);
        if (error)
            OSDebugPrintNoLock("OSInitializeCriticalSections %s#%d error %d\n", tag, line, error);
    }
}

void OSReleaseCriticalSections(const char* tag, int line) {
    for (unsigned n = 0; n < CriticalSectionCount; ++n) {
        if (OSDebugEnabled(OSDebugThreads))
            OSDebugPrintNoLock("OSReleaseCriticalSections %d %s#%d\n", n, tag, line);
        int error = pthread_mutex_destroy(&sections[n]);
        if (error)
            OSDebugPrintNoLock("OSReleaseCriticalSections %d %s#%d errno %d\n", n, tag, line, error);
    }
}

void OSCriticalSection(unsigned number, const char* tag, int line) {
    if (number >= CriticalSectionCount) {
        OSDebugPrintNoLock("OSCriticalSection %d %s#%d invalid\n", number, tag, line);
        return;
    }
    bool traced = Traced(number);
    if (traced)
        OSDebugPrintNoLock("OSCriticalSection %d %s#%d waiting...\n", number, tag, line);
    unsigned bit = 1u << number;
    // Held by this thread as it knows: free only when another thread gave
    // it back for it. Taken, it is this thread's only where the mutex names
    // this thread as its owner (glibc records the owner of every mutex);
    // one that another thread gave back and a third took is waited for.
    if ((heldByThread & bit) && pthread_mutex_trylock(&sections[number]) == EBUSY) {
        if (sections[number].__data.__owner == static_cast<int>(gettid()))
            EndForSectionEnteredAgain(number, tag, line);
        heldByThread &= ~bit;
    }
    if (!(heldByThread & bit)) {
        int error = pthread_mutex_lock(&sections[number]);
        if (error)
            OSDebugPrintNoLock("OSCriticalSection %d %s#%d mutex lock errno %d\n", number, tag, line, error);
    }
    heldByThread |= bit;
    if (traced)
        OSDebugPrintNoLock("OSCriticalSection %d %s#%d continue...\n", number, tag, line);
}

void OSEndCriticalSection(unsigned number, const char* tag, int line) {
    if (number >= CriticalSectionCount) {
        OSDebugPrintNoLock("OSEndCriticalSection %d %s#%d invalid\n", number, tag, line);
        return;
    }
    if (Traced(number))
        OSDebugPrintNoLock("OSEndCriticalSection %d %s#%d\n", number, tag, line);
    heldByThread &= ~(1u << number);
    int error = pthread_mutex_unlock(&sections[number]);
    if (error)
        OSDebugPrintNoLock("OSEndCriticalSection %d %s#%d mutex unlock errno %d\n", number, tag, line, error);
}

unsigned OSHeldCriticalSections() { return heldByThread; }

void OSLeaveCriticalSectionsBeyond(unsigned kept, const char* tag, int line) {
    for (unsigned n = CriticalSectionCount; n-- > 0;)
        if ((heldByThread & ~kept) & (1u << n))
            OSEndCriticalSection(n, tag, line);
}

void OSWaitInCriticalSection(unsigned number, const char* tag, int line) {
    if (number >= CriticalSectionCount) {
        OSDebugPrintNoLock("OSCriticalSection %d %s#%d invalid\n", number, tag, line);
        return;
    }
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += WaitInSectionNanoseconds;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    pthread_cond_timedwait(&changes[number], &sections[number], &until);
}

void OSWakeCriticalSectionWaiters(unsigned number) {
    if (number < CriticalSectionCount)
        pthread_cond_broadcast(&changes[number]);
}

OSSectionCondition::OSSectionCondition() { pthread_cond_init(&Condition, nullptr); }

OSSectionCondition::~OSSectionCondition() { pthread_cond_destroy(&Condition); }

void OSWaitForSectionCondition(unsigned number, OSSectionCondition* condition, time_t until, const char* tag,
                               int line) {
    if (number >= CriticalSectionCount) {
        OSDebugPrintNoLock("OSCriticalSection %d %s#%d invalid\n", number, tag, line);
        return;
    }
    struct timespec at = {until, 0};
    pthread_cond_timedwait(&condition->Condition, &sections[number], &at);
}

void OSWakeSectionCondition(OSSectionCondition* condition) { pthread_cond_signal(&condition->Condition); }
