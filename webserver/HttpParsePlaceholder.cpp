// Until requests are parsed and processed, a connection gets one fixed
// "service unavailable" reply to whatever it sent and is closed.
#include "DebugLog.h"
#include "HTTPRequest.h"
#include "HttpParse.h"
#include "MemoryPool.h"
#include "OSSockets.h"
#include "WorkingSet.h"

#include <cstring>

namespace {

// One byte is kept for the terminating zero, so at most 8191 bytes are received.
constexpr int ReceiveSize = 8192;
const char fixedReply[] =
    "HTTP/1.0 503 Service Unavailable\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 0\r\n"
    "Connection: close\r\n"
    "\r\n";

// The -1 makes a later call return at once instead of using a descriptor number that may belong to
// another connection by then.
void Close(HTTPRequest* request) {
    OSCloseSocket(request->Socket);
    request->Socket = -1;
}

}  // namespace

int TzkWexoParseHttp(HTTPRequest* request, char** buffer, int* size, int* received, int* parsed) {
    request->KeepAlive = 0;
    if (request->Socket == -1)
        return 0;
    // The buffer goes back through the caller's pointers, so a later call with the same pointers
    // reuses it.
    if (!*buffer) {
        int root = request->ws->MemoryRoot;
        int group = request->MemoryGroup;
        *buffer = static_cast<char*>(TzkWexoCallocMemory(&root, &group, 1, ReceiveSize, "parsehttp", __LINE__));
        *size = ReceiveSize;
        *received = *parsed = 0;
    }
    // The header ends at the first empty line.
    while (*received < *size - 1) {
        int n = OSReceive(request->Socket, *buffer + *received, *size - 1 - *received, 0, request->Tls);
        if (n <= 0) {
            Close(request);
            return 0;
        }
        *received += n;
        (*buffer)[*received] = '\0';
        // The whole buffer is searched after each receive, so an empty line split between two
        // receives is still found.
        if (std::strstr(*buffer, "\r\n\r\n") || std::strstr(*buffer, "\n\n"))
            break;
    }
    *parsed = *received;
    // Leaves out the literal's terminating zero.
    int length = static_cast<int>(sizeof fixedReply - 1);
    for (int sent = 0; sent < length;) {
        // A send may take only part of the text. MSG_NOSIGNAL turns a vanished peer into an error
        // return instead of SIGPIPE.
        int n = OSSend(request->Socket, fixedReply + sent, length - sent, MSG_NOSIGNAL, request->Tls);
        if (n <= 0)
            break;
        sent += n;
    }
    return 0;
}
