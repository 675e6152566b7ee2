// The one lock class of the system: a lock taken within a bounded wait,
// which raises JvrError "Mutex Locking Error" instead of waiting for ever.
// A waiter is woken by the release itself. Not recursive.
#pragma once

#include <string>

struct MutexState;

class Mutex {
public:
    Mutex();
    // The copy has a free mutex of its own and takes over other's locking
    // line; two Mutex objects never share one.
    Mutex(const Mutex& other);
    Mutex& operator=(const Mutex& other);
    // Destroying a held mutex is a caller error.
    ~Mutex();

    // Takes the mutex, waiting for its release at most `tries` times 10 ms;
    // records `line` as the locking line on success. Raises JvrError "Mutex
    // Locking Error" (details "File: <file>   Line: <line>", empty when
    // `file` is null) when the wait ends without it; 0 tries fail at once.
    void Lock(unsigned tries, int line, const char* file);
    // Frees the mutex whoever holds it.
    void Unlock();

    // The line the holder passed to Lock; 0 while free. For diagnosis.
    int GetLockingLine() const { return lockingLine; }

private:
    MutexState* state;
    int lockingLine;
};

// Holds a Mutex for the lifetime of a scope.
class MutexLock {
public:
    // Takes the mutex with Lock(tries, line, nullptr); when that raises, the
    // error passes to the caller and nothing is held.
    MutexLock(Mutex& mutex, unsigned tries, int line);
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    ~MutexLock();

    // Releases the mutex early; later calls, and the destructor, do nothing.
    void Unlock();

private:
    Mutex* mutex;
    bool held;
};

// True when the file can be opened for reading (a directory counts).
bool FileExists(const std::string& path);
