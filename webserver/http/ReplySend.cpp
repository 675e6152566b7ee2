#include "webserver/http/ReplySend.h"

#include "webserver/core/DebugLog.h"
#include "webserver/http/HttpReceive.h"
#include "webserver/os/OSSockets.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a gather collects at most before it sends; one TLS record.
constexpr size_t CollectMost = 16384;
// What a gather of the whole reply collects at most: far more than any page.
constexpr size_t WholeReplyMost = 4u << 20;
// The file bodies a gather of the whole reply keeps to send later; one
// more sends everything collected at once.
constexpr int DeferredMost = 4;
// A file body is read in pieces of this size where it cannot go by sendfile.
constexpr size_t FilePiece = 16384;
// A file body of at most this size is read into the gather and leaves in
// the write of the head: below it one read costs less than a descriptor of
// its own and a sendfile after the head.
constexpr size_t SmallFileMost = 32768;
// What a gather of part of a reply collects at most with a small file.
constexpr size_t CollectWithFileMost = CollectMost + SmallFileMost;
// A file body goes by sendfile in steps of at most this many bytes.
constexpr size_t SendFileStep = 1 << 20;
constexpr int MostPieces = 4;
// The buffer a thread keeps from one reply for the next holds at most this.
constexpr size_t KeptBufferMost = 4 * CollectMost;

// A file body that a gather of the whole reply sends when it closes: its
// own descriptor, the part of the file to send (to the end of the file when
// the length is 0) and what the reply sends after it.
struct DeferredFile {
    int file = -1;
    int64_t offset = 0;
    uint32_t length = 0;
    std::string after;
};

struct Gathered {
    int* socket = nullptr;
    SSL* tls = nullptr;
    int depth = 0;
    bool whole = false;   // the outermost gather holds the whole reply
    std::string pending;  // what goes before the first file
    DeferredFile files[DeferredMost];
    int fileCount = 0;
};
thread_local Gathered gathered;

// Where the next bytes sent are collected: after the last file kept.
std::string& CollectingTail() {
    return gathered.fileCount ? gathered.files[gathered.fileCount - 1].after : gathered.pending;
}

bool Gathering(const int* socket) { return gathered.depth > 0 && gathered.socket == socket; }

// A failed send: the error reported, the socket closed.
int SendFailed(int* socket, SSL* tls, ssize_t n, long left) {
    int error;
    if (tls) {
        error = SSL_get_error(tls, static_cast<int>(n));
        if (DebugCategoryEnabled(DebugSSLServer | DebugSSLClient))
            TzkWexoDebugPrint("TzkWexoSendHttp[%d]: ssl error %08X\n", *socket, static_cast<unsigned>(error));
        ERR_clear_error();
    } else {
        error = OSReportError("TzkWexoSendHttp");
    }
    if (error == 0)
        error = EPIPE;
    if (TzkWexoDebugOutputOn())
        TzkWexoDebugPrint("TzkWexoSendHttp[%d]: error %08X, %ld not sent, closing\n", *socket,
                          static_cast<unsigned>(error), left);
    CloseHTTP(socket);
    return error;
}

int SendBuffer(int* socket, SSL* tls, const char* data, long length, long* done) {
    // A partial send goes on until everything is sent or the peer is gone.
    while (*done < length) {
        int step = static_cast<int>(std::min<long>(length - *done, 1L << 30));
        int n = OSSend(*socket, data + *done, step, MSG_NOSIGNAL, tls);
        if (n > 0) {
            TraceHttpData(*socket, data + *done, n);
            *done += n;
            continue;
        }
        if (n < 0 && !tls && errno == EINTR)
            continue;
        return SendFailed(socket, tls, n, length - *done);
    }
    return 0;
}

int SendPiecesWith(int* socket, SSL* tls, const iovec* given, int count, int flags, int* sent) {
    if (sent)
        *sent = 0;
    long total = 0;
    for (int n = 0; n < count; ++n)
        total += static_cast<long>(given[n].iov_len);
    if (total == 0)
        return 0;
    if (*socket == -1)
        return 1;
    long done = 0;
    int result = 0;
    if (tls || (count == 1 && flags == 0)) {
        // Through TLS the pieces become one buffer, so that they share
        // records; large pieces go on their own.
        if (count == 1) {
            result = SendBuffer(socket, tls, static_cast<const char*>(given[0].iov_base), total, &done);
        } else if (total <= static_cast<long>(4 * CollectMost)) {
            std::string joined;
            joined.reserve(static_cast<size_t>(total));
            for (int n = 0; n < count; ++n)
                joined.append(static_cast<const char*>(given[n].iov_base), given[n].iov_len);
            result = SendBuffer(socket, tls, joined.data(), total, &done);
        } else {
            for (int n = 0; n < count && result == 0; ++n) {
                long part = 0;
                result = SendBuffer(socket, tls, static_cast<const char*>(given[n].iov_base),
                                    static_cast<long>(given[n].iov_len), &part);
                done += part;
            }
        }
    } else {
        iovec pieces[MostPieces];
        int first = 0;
        count = std::min(count, MostPieces);
        std::copy(given, given + count, pieces);
        while (first < count) {
            ssize_t n = OSSendPieces(*socket, pieces + first, count - first, MSG_NOSIGNAL | flags);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                result = SendFailed(socket, tls, n, total - done);
                break;
            }
            done += n;
            // Past the pieces sent whole; into the one sent in part.
            while (first < count && static_cast<size_t>(n) >= pieces[first].iov_len) {
                TraceHttpData(*socket, pieces[first].iov_base, static_cast<int>(pieces[first].iov_len));
                n -= static_cast<ssize_t>(pieces[first].iov_len);
                ++first;
            }
            if (first < count && n > 0) {
                TraceHttpData(*socket, pieces[first].iov_base, static_cast<int>(n));
                pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + n;
                pieces[first].iov_len -= static_cast<size_t>(n);
            }
        }
    }
    if (sent)
        *sent = static_cast<int>(std::min<long>(done, 0x7FFFFFFF));
    return result;
}

// The bytes collected: those before the first file kept and after each.
size_t Collected() {
    size_t bytes = gathered.pending.size();
    for (int n = 0; n < gathered.fileCount; ++n)
        bytes += gathered.files[n].after.size();
    return bytes;
}

// The file from `offset` by sendfile. -1 when the file cannot go this way
// and nothing of it was sent.
int SendFileDirect(int* socket, int file, int64_t offset, uint32_t length, long* total) {
    bool traced = DebugCategoryEnabled(DebugHttp) != 0;
    for (;;) {
        size_t step = length ? std::min<size_t>(length - *total, SendFileStep) : SendFileStep;
        if (step == 0)
            return 0;
        if (*socket == -1)
            return 1;
        ssize_t n = OSSendFile(*socket, file, &offset, step);
        if (n > 0) {
            *total += n;
            if (traced)
                TzkWexoDebugPrint("SendHttpContent[%d]: %d bytes, file\n", *socket, static_cast<int>(n));
            continue;
        }
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (*total == 0 && (errno == EINVAL || errno == ENOSYS))
            return -1;
        return SendFailed(socket, nullptr, n, length ? static_cast<long>(length) - *total : 0);
    }
}

// Sends `head`, then the file from `offset`: `length` bytes at most when it
// is not 0, else to the end of the file. On a plain connection the head
// waits in the socket for the file, which goes by sendfile; through TLS, or
// while data traces show every byte sent, the file is read in pieces and
// the first of them goes with the head. 0, 1 when the file could not be
// read or the socket is closed, or the send's error; *total counts the
// bytes of the file sent.
int SendHeadAndFile(int* socket, SSL* tls, const std::string& head, int file, int64_t offset, uint32_t length,
                    long* total) {
    *total = 0;
    bool dumped = DebugCategoryEnabled(DebugHttp | DebugSocket) != 0;
    size_t headLeft = head.size();
    if (!tls && !dumped) {
        if (headLeft) {
            iovec piece = {const_cast<char*>(head.data()), headLeft};
            int result = SendPiecesWith(socket, nullptr, &piece, 1, length ? MSG_MORE : 0, nullptr);
            if (result)
                return result;
            headLeft = 0;
        }
        int result = SendFileDirect(socket, file, offset, length, total);
        if (result >= 0)
            return result;
    }
    bool readable = !offset || lseek(file, static_cast<off_t>(offset), SEEK_SET) >= 0;
    // The piece is this send's own: nothing of it stays with the thread.
    std::unique_ptr<char[]> piece(readable ? new char[FilePiece] : nullptr);
    bool traced = DebugCategoryEnabled(DebugHttp) != 0;
    for (;;) {
        size_t want = FilePiece;
        // The first piece fills the record that the head starts.
        if (headLeft && headLeft < FilePiece / 2)
            want -= headLeft;
        if (length)
            want = std::min<size_t>(want, length - static_cast<size_t>(*total));
        ssize_t n = 0;
        if (readable && want) {
            n = read(file, piece.get(), want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                readable = false;
        }
        if (n > 0) {
            if (traced)
                TzkWexoDebugPrint("SendHttpContent[%d]: %d bytes, file\n", *socket, static_cast<int>(n));
            if (dumped) {
                char title[48];
                std::snprintf(title, sizeof title, "TzkWexoSendHttp[%d]", *socket);
                DumpHttpData(title, piece.get(), static_cast<int>(n));
            }
        }
        iovec pieces[2] = {{const_cast<char*>(head.data()) + head.size() - headLeft, headLeft},
                           {piece.get(), n > 0 ? static_cast<size_t>(n) : 0}};
        int first = headLeft ? 0 : 1;
        int count = (n > 0 ? 2 : 1) - first;
        int sent = 0;
        int result = count ? SendPiecesWith(socket, tls, pieces + first, count, 0, &sent) : 0;
        *total += std::max<long>(0, static_cast<long>(sent) - static_cast<long>(headLeft));
        headLeft = 0;
        if (result)
            return result;
        if (n <= 0)
            return readable ? 0 : 1;
    }
}

// Sends what is collected, the files kept with what follows each, and
// `data` after it all, the bytes in one call where the socket takes them.
// Everything collected leaves the gather first, so that the close after a
// failed send finds nothing to send; the files kept are closed.
int SendCollected(const void* data, size_t length, int* sent) {
    std::string sending;
    sending.swap(gathered.pending);
    DeferredFile files[DeferredMost];
    int fileCount = gathered.fileCount;
    for (int n = 0; n < fileCount; ++n) {
        std::swap(files[n], gathered.files[n]);
        gathered.files[n].file = -1;
    }
    gathered.fileCount = 0;
    int result = 0;
    for (int n = 0; n < fileCount; ++n) {
        long total = 0;
        if (result == 0)
            result = SendHeadAndFile(gathered.socket, gathered.tls, sending, files[n].file, files[n].offset,
                                     files[n].length, &total);
        close(files[n].file);
        // What followed the file goes before the next one.
        sending.swap(files[n].after);
    }
    if (sent)
        *sent = 0;
    if (result == 0) {
        iovec pieces[2] = {{sending.empty() ? nullptr : &sending[0], sending.size()},
                           {const_cast<void*>(data), length}};
        int first = sending.empty() ? 1 : 0;
        int count = length ? 2 - first : 1 - first;
        int done = 0;
        result = count ? SendPiecesWith(gathered.socket, gathered.tls, pieces + first, count, 0, &done) : 0;
        if (sent)
            *sent = std::max(0, done - static_cast<int>(sending.size()));
    }
    // The buffer goes back to the gather for the rest of the reply.
    sending.clear();
    if (gathered.pending.empty())
        sending.swap(gathered.pending);
    return result;
}

// Reads the part of a small file to send into the gather, after what it
// collected; *total counts the bytes read. False, with nothing collected,
// when the file is larger or cannot be read, or the gather would grow past
// what it holds.
bool GatherSmallFile(int file, int64_t offset, uint32_t length, long* total) {
    size_t want = length;
    if (!length) {
        struct stat information;
        if (fstat(file, &information) != 0 || information.st_size - offset > static_cast<int64_t>(SmallFileMost))
            return false;
        want = information.st_size > offset ? static_cast<size_t>(information.st_size - offset) : 0;
    }
    if (want > SmallFileMost || Collected() + want > (gathered.whole ? WholeReplyMost : CollectWithFileMost))
        return false;
    std::string& tail = CollectingTail();
    size_t start = tail.size();
    size_t got = 0;
    tail.resize(start + want);
    while (got < want) {
        ssize_t n = pread(file, &tail[start + got], want - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            tail.resize(start);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    // A file shorter than announced sends what it has, as sendfile does.
    tail.resize(start + got);
    *total = static_cast<long>(got);
    if (DebugCategoryEnabled(DebugHttp))
        TzkWexoDebugPrint("SendHttpContent[%d]: %d bytes, file\n", *gathered.socket, static_cast<int>(got));
    return true;
}

// Keeps the file for the gather to send when it closes, with its own
// descriptor; *total counts what it is to send. False when it cannot.
bool KeepFile(int file, int64_t offset, uint32_t length, long* total) {
    if (gathered.fileCount == DeferredMost)
        return false;
    int own = fcntl(file, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    DeferredFile& kept = gathered.files[gathered.fileCount++];
    kept.file = own;
    kept.offset = offset;
    kept.length = length;
    kept.after.clear();
    struct stat information;
    if (fstat(own, &information) == 0 && information.st_size > offset) {
        int64_t rest = information.st_size - offset;
        *total = static_cast<long>(length ? std::min<int64_t>(length, rest) : rest);
    }
    return true;
}

}  // namespace

int SendPieces(int* socket, SSL* tls, const iovec* pieces, int count, int* sent) {
    return SendPiecesWith(socket, tls, pieces, count, 0, sent);
}

ReplyGather::ReplyGather(int* socket, SSL* tls, Extent extent) : socket_(socket) {
    if (gathered.depth == 0) {
        gathered.socket = socket;
        gathered.tls = tls;
        gathered.pending.clear();
        gathered.depth = 1;
        gathered.whole = extent == Whole;
    } else if (gathered.socket == socket) {
        ++gathered.depth;
    } else {
        // Another connection's gather is open: this one has no part in it.
        socket_ = nullptr;
    }
}

ReplyGather::~ReplyGather() {
    if (!socket_)
        return;
    if (--gathered.depth > 0)
        return;
    SendCollected(nullptr, 0, nullptr);
    gathered.socket = nullptr;
    gathered.tls = nullptr;
    gathered.whole = false;
    // The buffer of a reply of usual size stays for the thread's next
    // reply; a larger one goes back with its reply.
    if (gathered.pending.capacity() > KeptBufferMost)
        std::string().swap(gathered.pending);
}

bool GatherSend(int* socket, const void* data, int length, int* sent, int* result) {
    if (!Gathering(socket))
        return false;
    *result = 0;
    size_t most = gathered.whole ? WholeReplyMost : CollectMost;
    if (Collected() + static_cast<size_t>(length) <= most) {
        CollectingTail().append(static_cast<const char*>(data), static_cast<size_t>(length));
        if (sent)
            *sent = length;
        return true;
    }
    // A reply longer than a whole gather holds goes out as it comes.
    gathered.whole = false;
    *result = SendCollected(data, static_cast<size_t>(length), sent);
    return true;
}

int FlushGatheredReply(int* socket) {
    if (!Gathering(socket))
        return 0;
    return SendCollected(nullptr, 0, nullptr);
}

int FlushGatheredPart(int* socket) {
    if (!Gathering(socket) || gathered.whole)
        return 0;
    return SendCollected(nullptr, 0, nullptr);
}

int SendFileBody(int* socket, SSL* tls, int file, int64_t offset, uint32_t length, long* total) {
    *total = 0;
    // A small file goes with the head in one write.
    if (Gathering(socket) && GatherSmallFile(file, offset, length, total))
        return 0;
    if (Gathering(socket) && gathered.whole) {
        // The file goes once the gather closes, as it is read: the turn the
        // thread holds meanwhile is given back first.
        if (KeepFile(file, offset, length, total))
            return 0;
        // Without a descriptor of its own, what is collected goes now.
        int result = SendCollected(nullptr, 0, nullptr);
        if (result)
            return result;
    }
    // What is collected goes with the start of the file.
    std::string head;
    if (Gathering(socket))
        head.swap(gathered.pending);
    int result = SendHeadAndFile(socket, tls, head, file, offset, length, total);
    head.clear();
    if (Gathering(socket) && gathered.pending.empty())
        head.swap(gathered.pending);
    return result;
}
