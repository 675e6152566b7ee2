#include "webserver/http/HttpReceive.h"

#include "webserver/http/ConnectionLimits.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpText.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSSocketTimeouts.h"
#include "webserver/os/OSSockets.h"
#include "webserver/os/OSWaitSet.h"
#include "webserver/http/ReplySend.h"
#include "webserver/http/RequestLimits.h"
#include "webserver/core/UniqueNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <string>

namespace {

const char* const tag = "receive";
// How long, and how much, a closing connection is read and dropped.
constexpr int LingerMilliseconds = 2000;
constexpr int64_t LingerBytes = 1024 * 1024;

// The request socket of the connection this thread serves, if any, and its
// TLS session.
thread_local const int* keptOpen = nullptr;
thread_local SSL* keptTls = nullptr;

// Milliseconds left for a request's head: until the idle time-out while
// nothing of the request came, else until the head time-out; both count
// from the accept or the last reply.
int64_t HeadTimeLeft(const HTTPRequest* request, int received) {
    ConnectionLimits limits = GetConnectionLimits();
    int64_t allowed = received == 0 ? limits.IdleMilliseconds : limits.HeadMilliseconds;
    return request->WaitStart + allowed - OSMonotonicMilliseconds();
}

}  // namespace

void CloseHTTP(int* socket) {
    if (!socket || *socket == -1)
        return;
    FlushGatheredReply(socket);
    if (*socket == -1)
        return;
    if (socket == keptOpen) {
        SendCloseNotify(*socket, keptTls);
        OSShutdownSocket(*socket);
    } else {
        OSCloseSocket(*socket);
    }
    if (DebugCategoryEnabled(DebugTiming))
        TzkWexoDebugPrint("CloseHTTP[%d]: socket closed %s", *socket, CurrentTimeText());
    *socket = -1;
}

void KeepSocketOpenUntilRelease(const int* socket, SSL* tls) {
    keptOpen = socket;
    keptTls = socket ? tls : nullptr;
}

void SendCloseNotify(int socket, SSL* tls) {
    if (socket == -1 || !tls || !SSL_is_init_finished(tls) || (SSL_get_shutdown(tls) & SSL_SENT_SHUTDOWN))
        return;
    // Without a wait: the alert goes out now or not at all, so that a client
    // that reads nothing cannot hold the thread. The peer's close_notify is
    // not waited for either.
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags == -1)
        return;
    bool blocking = (flags & O_NONBLOCK) == 0;
    if (!blocking || fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0) {
        SSL_shutdown(tls);
        if (blocking)
            fcntl(socket, F_SETFL, flags);
    }
    ERR_clear_error();
}

void CloseAfterUnreadInput(int* socket, SSL* tls) {
    if (!socket || *socket == -1)
        return;
    FlushGatheredReply(socket);
    if (*socket == -1)
        return;
    if (tls)
        SendCloseNotify(*socket, tls);
    else
        shutdown(*socket, SHUT_WR);
    OSSetReceiveQuietLimit(*socket, LingerMilliseconds);
    int64_t end = OSMonotonicMilliseconds() + LingerMilliseconds;
    int64_t dropped = 0;
    char buffer[16384];
    while (dropped < LingerBytes && OSMonotonicMilliseconds() < end) {
        int n = OSReceive(*socket, buffer, sizeof buffer, 0, tls);
        if (n <= 0)
            break;
        dropped += n;
    }
    ERR_clear_error();
    CloseHTTP(socket);
}

void TraceHttpData(int, const void*, int) {}

void DumpHttpData(const char* title, const void* data, int length) {
    if (length <= 0) {
        DebugHexDump(title, data, 0);
        return;
    }
    std::string copy(static_cast<const char*>(data), static_cast<size_t>(length));
    MaskHeaderSecrets(&copy[0], copy.size());
    DebugHexDump(title, copy.data(), length);
}

int ReceiveHttp(HTTPRequest* request, int* socket, SSL* tls, int* root, int* group, char** buffer, int* size,
                int* received, int* parsed, int growth) {
    if (!*buffer)
        *size = *received = *parsed = 0;
    // Input not parsed yet is taken first: a full buffer is too long only
    // when more has to be read into it.
    if (*buffer && *parsed != *received)
        return 0;
    if (*received + 1 >= *size) {
        int step = growth > 0 ? growth : ReceiveGrowth;
        int larger = *size + step;
        if (static_cast<unsigned>(larger) > ReceiveBufferMost())
            return ReceiveTooLong;
        char* grown =
            static_cast<char*>(TzkWexoCallocMemory(root, group, 1, static_cast<size_t>(larger), tag, __LINE__));
        if (*buffer) {
            std::memcpy(grown, *buffer, static_cast<size_t>(*received));
            TzkWexoFreeMemory(*buffer, tag, __LINE__);
        }
        *buffer = grown;
        *size = larger;
    }
    if (*socket == -1)
        return EBADF;
    bool head = request && request->ReadPhase != ReadNone;
    int64_t left = 0;
    if (head) {
        left = HeadTimeLeft(request, *received);
        if (left <= 0) {
            if (DebugCategoryEnabled(DebugHttp | DebugTiming))
                TzkWexoDebugPrint("ReceiveHttp[%d]: request head time-out %s", *socket, CurrentTimeText());
            CloseHTTP(socket);
            return ETIMEDOUT;
        }
    }
    // What this thread collected to send goes before it waits for input.
    FlushGatheredReply(socket);
    if (*socket == -1)
        return EBADF;
    char* into = *buffer + *received;
    int room = *size - *received - 1;
    int n = -1;
    // A plain connection's head usually waits for the read already: it is
    // taken without a wait, and only a read that has to wait gets the
    // deadline.
    bool waits = true;
    if (head && !tls) {
        n = OSReceive(*socket, into, room, MSG_DONTWAIT, nullptr);
        waits = n < 0 && OSIsWouldBlock(errno);
    }
    if (waits) {
        if (head)
            OSSetReceiveQuietLimit(*socket, static_cast<int>(left));
        n = OSReceive(*socket, into, room, 0, tls);
    }
    if (n > 0) {
        if (head)
            request->ReadPhase = ReadHead;
        TraceHttpData(*socket, *buffer + *received, n);
        if (DebugCategoryEnabled(DebugSocket)) {
            char title[48];
            std::snprintf(title, sizeof title, "ReceiveHttp[%d]", *socket);
            DumpHttpData(title, *buffer + *received, n);
        }
        *received += n;
        (*buffer)[*received] = '\0';
        return 0;
    }
    int result = 0;
    if (tls) {
        if (DebugCategoryEnabled(DebugSSLServer))
            TzkWexoDebugPrint("ReceiveHttp: SSL_bytesReceived=%d\n", n);
        result = SSL_get_error(tls, n);
        if (result != 0) {
            if (n != 0 && DebugCategoryEnabled(DebugSSLServer | DebugSSLClient))
                TzkWexoDebugPrint("ReceiveHttp(): SSL_read() returns error=%d, SSL_get_error() returns error=%d\n", n,
                                  result);
            ERR_clear_error();
            CloseHTTP(socket);
        }
    } else {
        if (DebugCategoryEnabled(DebugSocket))
            TzkWexoDebugPrint("ReceiveHttp: bytesReceived=%d\n", n);
        result = n == 0 ? 0 : OSReportError("recv");
        if (result != EBADF)
            CloseHTTP(socket);
    }
    // A connection that ended always ends the read with a non-zero result.
    return result != 0 ? result : ECONNRESET;
}

int GetHttpElement(HTTPRequest* request, int* socket, SSL* tls, int* root, int* group, char** buffer, int* size,
                   int* received, int* parsed, char** element, int* length, int count) {
    *element = nullptr;
    *length = 0;
    bool sawCr = false;
    int start = -1;
    for (;;) {
        int error = ReceiveHttp(request, socket, tls, root, group, buffer, size, received, parsed, 0);
        if (error)
            return error;
        while (*parsed < *received) {
            if (start < 0)
                start = *parsed;
            char* at = *buffer + *parsed;
            ++*parsed;
            ++*length;
            if (count > 0) {
                if (*length >= count) {
                    *element = *buffer + start;
                    if (DebugCategoryEnabled(DebugHttp | DebugHttpSummary)) {
                        char title[48];
                        std::snprintf(title, sizeof title, "GetHttpElement[%d]", *socket);
                        DumpHttpData(title, *element, *length);
                    }
                    return 0;
                }
                continue;
            }
            if (*at == '\0' || *at == '\n') {
                if (*at == '\n') {
                    *at = '\0';
                    if (sawCr)
                        at[-1] = '\0';
                }
                *element = *buffer + start;
                if (DebugCategoryEnabled(DebugHttp | DebugHttpSummary))
                    TzkWexoDebugPrint("GetHttpElement[%d]: '%s'\n", *socket, MaskedForTrace(*element).c_str());
                return 0;
            }
            sawCr = *at == '\r';
        }
        // The buffer may move when it grows: keep the start as an offset.
    }
}
