#include "framework/Mutex.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "platform/jvrcommon/base/JvrTime.h"

#include <cstdio>

namespace {

const short retryPauseMs = 10;

pthread_mutex_t* NewMutex() {
    pthread_mutex_t* mutex = new pthread_mutex_t;
    pthread_mutex_init(mutex, nullptr);
    return mutex;
}

}  // namespace

Mutex::Mutex() : mutex(NewMutex()), lockingLine(0) {}

Mutex::Mutex(const Mutex& other) : mutex(NewMutex()), lockingLine(other.lockingLine) {}

Mutex& Mutex::operator=(const Mutex& other) {
    lockingLine = other.lockingLine;
    return *this;
}

Mutex::~Mutex() {
    if (mutex) {
        pthread_mutex_destroy(mutex);
        delete mutex;
    }
}

void Mutex::Lock(unsigned tries, int line, const char* file) {
    if (!mutex)
        return;
    for (unsigned attempt = 0; attempt < tries; ++attempt) {
        if (pthread_mutex_trylock(mutex) == 0) {
            lockingLine = line;
            return;
        }
        SleepMS(retryPauseMs);
    }
    throw JvrError("Mutex Locking Error", file ? strprintf("File: %s   Line: %d", file, line) : std::string());
}

void Mutex::Unlock() {
    if (!mutex)
        return;
    lockingLine = 0;
    pthread_mutex_unlock(mutex);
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
