// What the operating-system layer does for the TLS library: its lock array
// and locking callback, the per-thread error state, and seeding its random
// generator. (The TLS library in use does its own locking; the array is
// still kept for one whose lock count asks for it.)
#pragma once

void OSCreateSSLCryptoLocks(const char* tag, int line);  // once per process
void OSFreeSSLCryptoLocks();
// Locks mutex `number` when mode has the lock bit (1), else unlocks it.
void OSSSLLockingCallback(int mode, int number, const char* file, int line);
// The number of mutexes in the array, 0 when there is none.
int OSSSLLockCount();

// Releases the TLS library's error state of the calling thread: its error
// queue is emptied; the thread's other TLS state stays for its next work.
void OS_ERR_remove_state();

// Seeds the TLS library's random generator with the time (millisecond
// resolution, rotated) and the text; returns the current time in seconds.
long OSSeedRandom(const char* text);
