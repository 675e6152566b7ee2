// Waiting on many sockets at once: a wait set (epoll) that reports the
// sockets with input (or room to send), non-blocking listeners, a monotonic clock for
// deadlines, and the process's open-file limit raised to its hard limit so
// that thousands of connections can wait.
#pragma once

#include <cstdint>

// A new wait set, or -1.
int OSWaitSetCreate();
void OSWaitSetClose(int set);
// Watches the socket for input and its end, or for room to send (and its
// failure); 0 or -1.
int OSWaitSetAdd(int set, int socket, bool output = false);
// A watched socket is watched for the other of the two; 0 or -1.
int OSWaitSetChange(int set, int socket, bool output);
// 0 when the set still watches this socket; -1 when it does not (a socket
// closed and its number given to a new one).
int OSWaitSetWatching(int set, int socket);
// Stops watching; a socket that was closed already is no error.
void OSWaitSetRemove(int set, int socket);
// Up to `most` sockets with input or room to send (or ended) into `ready`, waiting at most
// `milliseconds`; their count, 0 when the time ran out, -1 on failure.
int OSWaitSetWait(int set, int* ready, int most, int milliseconds);

// Accepts and other calls on the socket return at once (EAGAIN) instead of
// waiting; 0 or -1.
int OSSetNonBlocking(int socket);
// Calls on the socket wait again; 0 or -1.
int OSSetBlocking(int socket);
// True when the error is "try again" (EAGAIN, EWOULDBLOCK).
bool OSIsWouldBlock(int error);
// 1 when the connection has input waiting, 0 when it has ended (closed or
// failed), -1 when nothing is there yet. Takes nothing from it.
int OSPeekInput(int socket);

// Milliseconds of a clock that never goes back.
int64_t OSMonotonicMilliseconds();

// Raises the soft limit of open files to the hard limit.
void OSRaiseOpenFileLimit();
