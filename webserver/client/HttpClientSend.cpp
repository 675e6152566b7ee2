// Building and sending a client request: the request line, the header
// lists and the body.
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/client/HttpClient.h"
#include "webserver/http/HttpReceive.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/HttpText.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSSockets.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/core/WorkingSet.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

const char* const tag = "client";
constexpr const char* DefaultSeparator = ", ";

// Returns a node that is not linked into a list yet, or null when its own allocation fails. The
// name is given with a length because it may be the front part of a longer text. The copy brings
// no terminator along, so the name relies on the extra byte of the zeroed allocation to end it.
HeaderEntry* NewHeader(int* root, int* group, const char* name, size_t nameLength, const char* value) {
    HeaderEntry* node =
        static_cast<HeaderEntry*>(TzkWexoCallocMemory(root, group, 1, sizeof(HeaderEntry), tag, __LINE__));
    if (!node)
        return nullptr;
    node->Name = static_cast<char*>(TzkWexoCallocMemory(root, group, 1, nameLength + 1, tag, __LINE__));
    std::memcpy(node->Name, name, nameLength);
    node->Value = TzkWexoDuplicateString(value, root, group, tag, __LINE__);
    return node;
}

// Adds {name, value} to the list, or appends the value after the separator
// to a header of the same name.
void AddHeaderNode(int* root, int* group, HeaderEntry** list, const char* name, const char* text,
                   const char* separator) {
    // A null name means that the text is a whole header line, split at its first colon. "X-A: b"
    // gives the name "X-A" and the value " b", with the blank kept. A text without a colon adds
    // nothing.
    if (!list || !text)
        return;
    size_t nameLength;
    const char* value;
    if (name) {
        nameLength = std::strlen(name);
        value = text;
    } else {
        const char* colon = std::strchr(text, ':');
        if (!colon)
            return;
        name = text;
        nameLength = static_cast<size_t>(colon - text);
        value = colon + 1;
    }
    // This points at the link to fill, not at a node, so an empty list and the end of a long one
    // are handled by the same assignment. New headers go to the end, which keeps the order of
    // sending.
    HeaderEntry** last = list;
    for (; *last; last = &(*last)->Next) {
        HeaderEntry* node = *last;
        // The lengths are compared first because strncasecmp looks at nameLength characters only:
        // "Accept" would otherwise match "Accept-Language". The header found keeps the spelling of
        // its first use.
        if (separator && std::strlen(node->Name) == nameLength && strncasecmp(node->Name, name, nameLength) == 0) {
            std::string joined = std::string(node->Value ? node->Value : "") + separator + value;
            TzkWexoReplaceString(&node->Value, joined.c_str(), root, group, tag, __LINE__);
            return;
        }
    }
    *last = NewHeader(root, group, name, nameLength, value);
}

// A name or value with a line end would add lines of its own.
bool FitForHeaderLine(const HeaderEntry* header) {
    // Both fields must be non-null here; the sending loop skips incomplete headers before it asks.
    return !std::strpbrk(header->Name, "\r\n") && !std::strpbrk(header->Value, "\r\n");
}

// The value -1 is what HTTPClientThread leaves after closing. The send calls take the socket by
// address, so callers ask again before each report instead of remembering an earlier answer.
bool Open(const HTTPClient* client) { return client->Socket != -1; }

// A body file goes out in blocks far larger than the receive buffer: a
// large upload forwarded to another process costs few system calls.
constexpr int SendBlock = 64 * 1024;

// Copies the file to the connection block by block until the length measured at the start has gone
// out. A file of 150000 bytes takes blocks of 65536, 65536 and 18928. A failed allocation, read or
// send ends the loop without a result for the caller; the descriptor stays the caller's to close.
void SendBodyFile(HTTPClient* client, int fd) {
    int root = client->ws->MemoryRoot;
    char* block = static_cast<char*>(TzkWexoCallocMemory(&root, &client->MemoryGroup, 1, SendBlock, tag, __LINE__));
    long size = OSFileLength(fd);
    long sent = 0;
    while (block && sent < size) {
        ssize_t n = read(fd, block, SendBlock);
        // A signal that interrupts the read is no end of the file, so the same block is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means that the file ended before the measured length. Without this exit the loop
        // would go on forever, since sent would no longer grow.
        if (n <= 0)
            break;
        int done = 0;
        if (TzkWexoSendHttp(&client->Socket, client->TlsConnection, block, static_cast<int>(n), &done) != 0)
            break;
        sent += n;
    }
    if (block)
        TzkWexoFreeMemory(block, tag, __LINE__);
}

}  // namespace

// Adds a header to the request, or a whole "name: value" line when the name is null. A null
// separator becomes ", ", so through this function a repeated name is joined to the earlier header
// and gives no second line.
void TzkWexoClientAddHeader(HTTPClient* client, const char* name, const char* value, const char* separator) {
    if (!client)
        return;
    // The trace shows asterisks for the value of a header that IsSecretHeaderName picks out; a
    // whole line goes through MaskedForTrace instead.
    if (DebugCategoryEnabled(DebugClient)) {
        if (name)
            TzkWexoDebugPrint("TzkWexoClientAddHeader[%d]: %s = %s\n", client->Socket, name,
                              IsSecretHeaderName(name) ? "*****" : (value ? value : ""));
        else
            TzkWexoDebugPrint("TzkWexoClientAddHeader[%d]: %s\n", client->Socket, MaskedForTrace(value).c_str());
    }
    int root = client->ws->MemoryRoot;
    AddHeaderNode(&root, &client->MemoryGroup, &client->RequestHeaders, name, value,
                  separator ? separator : DefaultSeparator);
}

void ClientStartRequest(HTTPClient* client, const char* method, const char* uri, const char* version,
                        HTTPClientCompletion completion) {
    if (!client)
        return;
    // Must come before TzkWexoClientSendRequest, which builds the request line from the fields set
    // here. The default Accept header is added only if method and URI are both given, so a caller
    // that passes a finished request line as the version gets no header of its own added.
    client->Completion = completion;
    if (method && uri)
        TzkWexoClientAddHeader(client, "Accept", "*/*", nullptr);
    int root = client->ws->MemoryRoot;
    int* group = &client->MemoryGroup;
    TzkWexoReplaceString(&client->Method, method, &root, group, tag, __LINE__);
    TzkWexoReplaceString(&client->Uri, uri, &root, group, tag, __LINE__);
    TzkWexoReplaceString(&client->Version, version ? version : "HTTP/1.0", &root, group, tag, __LINE__);
    std::string name = std::string(method ? method : "") + " " + (uri ? uri : "");
    // The pool keeps the name's address: the text lives in the group itself.
    char* poolName = TzkWexoDuplicateString(name.c_str(), &root, group, tag, __LINE__);
    TzkWexoNamePool(root, *group, poolName, tag, __LINE__);
}

// Sends the request line, headers and body in that order and reports a state around each step
// while the socket is open. It then reads the response itself, so it returns only after the
// exchange has ended.
void TzkWexoClientSendRequest(HTTPClient* client, const char* body, uint32_t bodyLength, const char* bodyFile) {
    if (!client)
        return;
    int* socket = &client->Socket;
    SSL* tls = client->TlsConnection;
    // With neither method nor URI, the version text is the complete request line: "GET /x
    // HTTP/1.0" stored there goes out unchanged.
    if (client->Method || client->Uri || !client->Version)
        TzkWexoSendHttpString(socket, tls, "%s %s %s", client->Method ? client->Method : "",
                              client->Uri ? client->Uri : "", client->Version ? client->Version : "HTTP/1.0");
    else
        TzkWexoSendHttpString(socket, tls, "%s", client->Version);
    if (Open(client))
        ReportClientState(client, ClientStateRequestLineSent);

    for (HeaderEntry* header = client->RequestHeaders; header; header = header->Next) {
        if (!header->Name || !header->Value)
            continue;
        // The header is published before the report so that the callback can find it and change
        // its value. The line-end check and the send come after the report and therefore work on
        // the changed value.
        client->CurrentHeader = header;
        if (Open(client))
            ReportClientState(client, ClientStateSendingHeader);
        if (FitForHeaderLine(header))
            TzkWexoSendHttpString(socket, tls, "%s: %s", header->Name, header->Value);
    }
    client->CurrentHeader = nullptr;
    if (Open(client))
        ReportClientState(client, ClientStateHeadersSent);
    TzkWexoSendHttpString(socket, tls, "");

    // The file has precedence over the buffer. If it cannot be opened, fd stays -1 and the buffer
    // is sent when it holds anything.
    int fd = bodyFile ? open(bodyFile, O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0 || (body && bodyLength)) {
        if (Open(client))
            ReportClientState(client, ClientStateSendingBody);
        if (fd >= 0) {
            SendBodyFile(client, fd);
        } else {
            int sent = 0;
            TzkWexoSendHttp(socket, tls, body, static_cast<int>(bodyLength), &sent);
        }
        if (Open(client))
            ReportClientState(client, ClientStateBodySent);
    }
    if (fd >= 0)
        close(fd);
    if (Open(client))
        ReportClientState(client, ClientStateRequestSent);
    // This is a plain call on the current thread, not the start of a new one.
    HTTPClientThread(client);
}

void HTTPClientThread(HTTPClient* client) {
    if (!client)
        return;
    // Reads and parses the response through the client's own buffer and counters, then closes the
    // socket if it is still open.
    TzkWexoParseHttpClient(client, &client->ReceiveBuffer, &client->ReceiveSize, &client->BytesReceived,
                           &client->BytesParsed);
    if (client->Socket != -1) {
        OSCloseSocket(client->Socket);
        if (DebugCategoryEnabled(DebugTiming))
            TzkWexoDebugPrint("HTTPClientThread[%d]: socket closed %s", client->Socket, CurrentTimeText());
        // Marks the socket as closed. A second call would otherwise close a descriptor number that
        // the system may have given to something else.
        client->Socket = -1;
    }
}
