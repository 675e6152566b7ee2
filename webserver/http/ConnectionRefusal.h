// The answer to a connection that finds its instance at a limit (request
// threads or memory pools): "503 Service Unavailable" with Retry-After,
// then the connection is closed. A plain connection is answered at once
// without waiting on the client; a TLS one needs its handshake and is
// answered by a short-lived thread of its own, bounded in time, of which a
// few run at most: beyond them the connection is closed unanswered.
#pragma once

#include <openssl/types.h>

// Seconds a refused client is asked to wait.
constexpr int RefusalRetrySeconds = 5;

// Answers and closes the connection; takes the TLS session (none for plain).
void RefuseConnection(int socket, SSL* tls);
