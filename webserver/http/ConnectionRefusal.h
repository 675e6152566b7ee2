// The answer to a connection that finds its instance at a limit (request
// threads, threads of its client address, or memory pools): "503 Service
// Unavailable" with Retry-After, then the connection is closed. The same
// way a waiting connection's body that is too long is answered with 413,
// and one that stopped coming with 408. A plain
// connection is answered at once without waiting on the client; a TLS one
// needs its handshake: one thread drives every such refusal without
// waiting on any client, each bounded in time (the handshake by the idle
// time-out, as for any connection, the wait for the request after it by two
// seconds), so that a crowd beyond the limits is answered and not reset
// (beyond 1024 under way at once a connection is closed unanswered).
#pragma once

#include <openssl/types.h>

// Seconds a refused client is asked to wait.
constexpr int RefusalRetrySeconds = 5;

// Answers and closes the connection; takes the TLS session (none for plain).
// requestRead: the handshake is made and the request's head was read
// already; the answer goes out at once. `status` is 503, 413 for a body
// refused by its length before it is read, or 408 for one that stopped
// coming.
void RefuseConnection(int socket, SSL* tls, bool requestRead = false, int status = 503);
