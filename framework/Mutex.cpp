#include "framework/Mutex.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrStrings.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

// Whether the mutex is held, and the waiters for its release. Any thread
// may release it, so a held flag under a short lock stands for the owner.
struct MutexState {
    std::mutex lock;
    std::condition_variable released;
    bool held = false;
};

namespace {

constexpr std::chrono::milliseconds retryPause(10);

}  // namespace

Mutex::Mutex() : state(new MutexState), lockingLine(0) {}

Mutex::Mutex(const Mutex& other) : state(new MutexState), lockingLine(other.lockingLine) {}

Mutex& Mutex::operator=(const Mutex& other) {
    lockingLine = other.lockingLine;
    return *this;
}

Mutex::~Mutex() { delete state; }

// Waits on the release instead of retrying every 10 ms: the diagnostics
// requests queued on one mutex would each lose up to 10 ms at every hand-over,
// while the tries still bound the wait (tries times 10 ms) as before.
void Mutex::Lock(unsigned tries, int line, const char* file) {
    if (!state)
        return;
    if (tries > 0) {
        std::unique_lock<std::mutex> hold(state->lock);
        auto deadline = std::chrono::steady_clock::now() + retryPause * tries;
        if (state->released.wait_until(hold, deadline, [this] { return !state->held; })) {
            state->held = true;
            lockingLine = line;
            return;
        }
    }
    throw JvrError("Mutex Locking Error", file ? strprintf("File: %s   Line: %d", file, line) : std::string());
}

void Mutex::Unlock() {
    if (!state)
        return;
    {
        std::lock_guard<std::mutex> hold(state->lock);
        lockingLine = 0;
        state->held = false;
    }
    state->released.notify_one();
}

MutexLock::MutexLock(Mutex& lockedMutex, unsigned tries, int line) : mutex(&lockedMutex), held(false) {
    mutex->Lock(tries, line, nullptr);
    held = true;
}

MutexLock::~MutexLock() { Unlock(); }

void MutexLock::Unlock() {
    if (mutex && held) {
        held = false;
        mutex->Unlock();
    }
}

bool FileExists(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}
