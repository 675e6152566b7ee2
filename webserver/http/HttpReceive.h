// Receiving on a connection into a growing buffer and reading it line by
// line or by count; shared by the request reader and the HTTP client.
#pragma once

#include <openssl/types.h>

struct HTTPRequest;

// Error of ReceiveHttp when the buffer would pass ReceiveBufferMost (a
// request's, or a client response's status line and headers).
constexpr int ReceiveTooLong = 7;  // E2BIG
// Bytes by which the receive buffer grows when no growth is given.
constexpr int ReceiveGrowth = 4096;

// Receives more bytes when everything received was parsed; grows the buffer
// by `growth` (4096 when 0). 0 or an error number; a failed receive closes
// the socket. With a request that waits for its head (ReadPhase), the
// receive ends at the idle or head time-out (ETIMEDOUT).
int ReceiveHttp(HTTPRequest* request, int* socket, SSL* tls, int* root, int* group, char** buffer, int* size,
                int* received, int* parsed, int growth);
// The next line (count 0; its end replaced by NUL) or the next `count`
// bytes; *element points into the buffer and *length counts every byte
// taken, line end included.
int GetHttpElement(HTTPRequest* request, int* socket, SSL* tls, int* root, int* group, char** buffer, int* size,
                   int* received, int* parsed, char** element, int* length, int count);
// Closes the socket unless it is -1, and sets it to -1. The socket that
// KeepSocketOpenUntilRelease named is only shut down both ways, after the
// close_notify of its TLS session.
void CloseHTTP(int* socket);
// Names the calling thread's request socket (none: nullptr) and its TLS
// session, if any. Its descriptor stays open until the request record is
// released, so that its number is not reused while the scheduler or the
// shutdown may still shut it down.
void KeepSocketOpenUntilRelease(const int* socket, SSL* tls = nullptr);
// Ends the TLS session of a connection about to close with its close_notify,
// so that the client can tell the end of the reply from a cut connection.
// Sent only when the socket takes it at once; nothing is read. Does nothing
// without a finished handshake or after a fatal error of the session.
void SendCloseNotify(int socket, SSL* tls);
// Closes the connection after an answer sent before the client's request
// was read whole: the answer's end goes out first, then what the client
// still sends is read and dropped for a short while, so that closing does
// not reset the connection under the answer.
void CloseAfterUnreadInput(int* socket, SSL* tls);
// Called with every buffer received or sent; does nothing.
void TraceHttpData(int socket, const void* data, int length);
// A hex dump of the data with the values of secret headers masked.
void DumpHttpData(const char* title, const void* data, int length);
