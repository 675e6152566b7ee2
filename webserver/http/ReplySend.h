// Sending a reply in few system calls: everything given goes out whole or
// the socket is closed; a reply's head is collected while it is made and
// leaves with the start of its body; a small file body is read into it and
// leaves in the same write, a larger one goes as it is read, by sendfile on
// plain connections, and is never collected.
#pragma once

#include <cstdint>
#include <openssl/types.h>
#include <sys/uio.h>

// Sends the pieces whole, in as few calls as the socket takes: 0, or the
// TLS library's error code or the socket error, after which the socket is
// closed. *sent counts the bytes sent.
int SendPieces(int* socket, SSL* tls, const iovec* pieces, int count, int* sent);

// While a ReplyGather is open, what its thread sends on the socket variable
// it names (TzkWexoSendHttp with the same variable) is collected, and goes
// out with the next piece that does not fit, with a file body, before a
// receive or a close of that socket, or when the gather closes. A send
// failure shows then: the socket is closed and later sends report it.
// Gathers nest; the outermost one sends. An outermost gather of the whole
// reply (Whole) collects up to WholeReplyMost bytes and keeps file bodies
// (a descriptor of its own for each, with the part to send, and what is
// sent after it in order after it), and sends it all only when it closes
// (or before a receive or a close), so that whatever its thread holds
// meanwhile is not held while a client reads slowly; a longer reply goes
// out as it comes once it passed that size. When the outermost gather
// closes, its thread keeps a buffer of usual size for the next reply; the
// memory of a larger reply goes back.
class ReplyGather {
public:
    enum Extent { Record, Whole };
    ReplyGather(int* socket, SSL* tls, Extent extent = Record);
    ~ReplyGather();
    ReplyGather(const ReplyGather&) = delete;
    ReplyGather& operator=(const ReplyGather&) = delete;

private:
    int* socket_;  // none when another connection's gather is open
};

// For TzkWexoSendHttp: true when an open gather of this socket took the
// data, with *result the result of the send it made, if any (0 otherwise).
bool GatherSend(int* socket, const void* data, int length, int* sent, int* result);
// Sends what is collected for the socket variable now; 0 or the error.
int FlushGatheredReply(int* socket);
// The same where a part of a reply is complete: nothing while the gather
// holds the whole reply.
int FlushGatheredPart(int* socket);

// Sends the file from `offset` after what is collected: `length` bytes at
// most when it is not 0, else to the end of the file; an open gather reads
// a small file into what it collects, a gather of the whole reply keeps a
// larger one to send when it closes. 0, 1 when the file could
// not be read or the socket is closed, or the send's error. *total counts
// the bytes of the file sent, or those a gather keeps to send.
int SendFileBody(int* socket, SSL* tls, int file, int64_t offset, uint32_t length, long* total);
