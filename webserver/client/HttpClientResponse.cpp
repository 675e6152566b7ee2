// Reading a client response: the status line, the header lines and the
// body, which always goes to the request's cache file.
#include "webserver/client/CookieJar.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/client/HttpClient.h"
#include "webserver/http/HttpReceive.h"
#include "webserver/http/HttpText.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSSockets.h"
#include "webserver/core/PoolText.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/core/TempFiles.h"
#include "webserver/core/UniqueNames.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <unistd.h>

namespace {

const char* const tag = "client";

bool Begins(const char* line, const char* name) { return strncasecmp(line, name, std::strlen(name)) == 0; }

// The text after the header name when the line is longer than the name.
const char* After(const char* line, const char* name) {
    // A line that is just "Location:" gives none, so the callers leave their field as it was;
    // "Location: /a" gives " /a", blank included.
    size_t length = std::strlen(name);
    return std::strlen(line) > length ? line + length : nullptr;
}

// The cache file is new: never an existing file or a link, readable by the
// server only.
int OpenCacheFile(HTTPClient* client) {
    if (!client->CacheFile || !*client->CacheFile || client->CacheError)
        return -1;
    // Until now there was only a name. O_EXCL makes the test and the creation one step: a file
    // that appeared since ChooseCacheFile looked makes open fail with EEXIST, which lands in
    // CacheError.
    int fd = open(client->CacheFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    client->CacheError = fd < 0 ? errno : 0;
    return fd;
}

// The error of a receive that brought nothing; 0 for an orderly close.
int ReceiveError(HTTPClient* client, int received) {
    // Must directly follow the receive, since both branches ask about the last call. A TLS receive
    // counts as orderly only when SSL_get_error says SSL_ERROR_ZERO_RETURN. Its other values are
    // OpenSSL codes, not errno, and end up in the same Error field.
    if (client->TlsConnection) {
        int error = SSL_get_error(client->TlsConnection, received);
        ERR_clear_error();
        return error == SSL_ERROR_ZERO_RETURN ? 0 : error;
    }
    return received == 0 ? 0 : OSReportError("recv");
}

// Stores one piece; false when the write failed (state 9 then).
bool Store(HTTPClient* client, const char* data, int length) {
    // The counts grow before the write, so BytesCached tells what was received, not what reached
    // the disk. After a failure the new state is only set here; the caller reports it.
    client->LastLength = static_cast<uint32_t>(length);
    client->BytesCached += static_cast<uint32_t>(length);
    if (WriteAll(client->CacheDescriptor, data, static_cast<size_t>(length)))
        return true;
    client->CacheError = errno;
    client->State = ClientStateCacheWriteFailed;
    return false;
}

}  // namespace

void ParseHttpStatus(const char* line, int, HTTPClient* client) {
    if (!line || !*line)
        return;
    if (DebugCategoryEnabled(DebugHttp))
        TzkWexoDebugPrint("ParseHttpStatus[%d]: '%s'\n", client->Socket, line);
    int root = client->ws->MemoryRoot;
    // A stored StatusLine is what makes TzkWexoParseHttpClient treat the following lines as
    // headers, so a first line that is not HTTP is stored too.
    TzkWexoReplaceString(&client->StatusLine, line, &root, &client->MemoryGroup, tag, __LINE__);
    if (!Begins(line, "HTTP")) {
        client->Status = 500;
    } else {
        const char* blank = std::strchr(line, ' ');
        // The number ends at the first non-digit: "HTTP/1.1 404 Not Found" gives 404, while
        // "HTTP/1.1" without a blank gives 500.
        client->Status = blank ? static_cast<uint32_t>(std::strtoul(blank + 1, nullptr, 10)) : 500;
    }
    ReportClientState(client, ClientStateStatusLine);
}

void ParseHttpResponseHeader(const char* line, int, HTTPClient* client) {
    if (!line || !*line)
        return;
    if (DebugCategoryEnabled(DebugHttp))
        TzkWexoDebugPrint("ParseHttpResponseHeader[%d]: '%s'\n", client->Socket, MaskedForTrace(line).c_str());
    int root = client->ws->MemoryRoot;
    // The next header line replaces this text, so the callback must copy it to keep it. The fields
    // below are updated before the report, so the callback sees them current.
    TzkWexoReplaceString(&client->HeaderLine, line, &root, &client->MemoryGroup, tag, __LINE__);
    TzkWexoAddHeaderToTable(client->Socket, &root, &client->MemoryGroup, &client->ResponseHeaders, nullptr, line);
    if (Begins(line, "Content-length:")) {
        if (const char* rest = After(line, "Content-length:")) {
            // strtoull skips the leading blanks. The limit keeps the cast from wrapping:
            // 5000000000 becomes 4294967295 instead of 705032704.
            unsigned long long value = std::strtoull(rest, nullptr, 10);
            client->ContentLength = static_cast<uint32_t>(std::min(value, 0xFFFFFFFFull));
            client->ContentLengthGiven = 1;
        }
    } else if (Begins(line, "Set-Cookie:")) {
        if (const char* rest = After(line, "Set-Cookie:")) {
            char* text = TzkWexoDuplicateString(SkipWhiteSpace(rest), &root, &client->MemoryGroup, tag, __LINE__);
            TzkWexoClientManageCookie(client, text);
            TzkWexoFreeMemory(text, tag, __LINE__);
        }
    } else if (Begins(line, "Location:")) {
        if (const char* rest = After(line, "Location:"))
            TzkWexoReplaceString(&client->Location, SkipWhiteSpace(rest), &root, &client->MemoryGroup, tag, __LINE__);
    }
    ReportClientState(client, ClientStateHeaderLine);
}

// Stores the body in two stages: first the bytes the line reader already holds from *parsed on,
// then those still to come from the socket. A zero answer to the report of a piece stops the work,
// and so does a failed write.
int CacheHttpClientContent(HTTPClient* client, char** buffer, int* size, int* received, int* parsed) {
    (void)size;
    if (!*buffer)
        return 1;
    client->CacheDescriptor = -2;
    bool failed = !ReportClientState(client, ClientStateOpeningCache);
    if (!failed) {
        client->CacheDescriptor = OpenCacheFile(client);
        bool opened = client->CacheDescriptor >= 0;
        // The report stands left of the || so that the callback hears of a failed open too; its
        // answer cannot undo the failure.
        failed = !ReportClientState(client, opened ? ClientStateCacheOpen : ClientStateCacheOpenFailed) || !opened;
    }
    if (!failed && !client->CacheBuffer) {
        int root = client->ws->MemoryRoot;
        client->CacheBuffer = static_cast<char*>(
            TzkWexoCallocMemory(&root, &client->MemoryGroup, 1, ClientCacheBufferSize, tag, __LINE__));
        client->CacheBufferSize = client->CacheBuffer ? ClientCacheBufferSize : 0;
        if (!client->CacheBuffer) {
            client->CacheError = ENOMEM;
            ReportClientState(client, ClientStateCacheWriteFailed);
            failed = true;
        }
    }
    // Body bytes that came with the headers.
    while (!failed && *parsed < *received) {
        // With 10000 bytes received, 300 parsed and a buffer of 4096, the pieces are 4096, 4096
        // and 1508. Each goes through CacheBuffer, where the callback finds it with its size in
        // LastLength.
        int piece = std::min(*received - *parsed, static_cast<int>(client->CacheBufferSize));
        client->State = ClientStateReceivingBody;
        std::memcpy(client->CacheBuffer, *buffer + *parsed, static_cast<size_t>(piece));
        failed = !Store(client, client->CacheBuffer, piece);
        *parsed += piece;
        failed = !ReportClientState(client, client->State) || failed;
    }
    // The rest as it arrives, until the length is complete or the peer ends.
    // Without a Content-Length the body ends with the connection; with one
    // (0 included) once that many bytes came.
    while (!failed && (!client->ContentLengthGiven || client->ContentLength > client->BytesCached)) {
        client->State = ClientStateReceivingBody;
        int n = client->Socket == -1 ? -1
                                     : OSReceive(client->Socket, client->CacheBuffer,
                                                 static_cast<int>(client->CacheBufferSize), 0, client->TlsConnection);
        bool ended = false;
        if (n > 0) {
            if (DebugCategoryEnabled(DebugHttp)) {
                char title[48];
                std::snprintf(title, sizeof title, "CacheHttpClientContent[%d]", client->Socket);
                DebugHexDump(title, client->CacheBuffer, n);
            }
            failed = !Store(client, client->CacheBuffer, n);
        } else {
            // The cause is fetched before CloseHTTP, whose own calls could replace errno.
            int error = client->Socket == -1 ? EBADF : ReceiveError(client, n);
            client->CacheError = error;
            if (error)
                client->Error = error;
            CloseHTTP(&client->Socket);
            client->State = ClientStateConnectionEnded;
            ended = true;
            failed = error != 0;
        }
        failed = !ReportClientState(client, client->State) || failed;
        // Without a Content-Length the loop condition stays true after an orderly end; another
        // round would read from a closed connection and turn that end into a failure.
        if (ended)
            break;
    }
    if (client->CacheDescriptor >= 0) {
        close(client->CacheDescriptor);
        // This value remains as the mark that this client created the file; after a failed open it
        // stays -1 and TzkWexoParseHttpClient leaves the file alone.
        client->CacheDescriptor = -3;
        ReportClientState(client, ClientStateCacheClosed);
    }
    CloseHTTP(&client->Socket);
    return failed ? 1 : 0;
}

// GetHttpElement delivers one line at a time, and an empty line ends the headers. The buffer and
// its counters are shared with CacheHttpClientContent, which finds the body's first bytes at
// *parsed.
void TzkWexoParseHttpClient(HTTPClient* client, char** buffer, int* size, int* received, int* parsed) {
    bool traced = DebugCategoryEnabled(DebugHttp | DebugHttpSummary) != 0;
    if (traced)
        TzkWexoDebugPrint("TzkWexoParseHttpClient[%d]: begin %s", client->Socket, CurrentTimeText());
    int root = client->ws->MemoryRoot;
    client->State = ClientStateStatusLine;
    bool complete = false;
    for (;;) {
        char* line = nullptr;
        int length = 0;
        int error = GetHttpElement(nullptr, &client->Socket, client->TlsConnection, &root, &client->MemoryGroup, buffer,
                                   size, received, parsed, &line, &length, 0);
        if (error) {
            // A peer that closes or goes silent before the headers end.
            if (error != ECONNRESET || client->Socket != -1)
                client->Error = error;
            // Here complete stays false, so neither the completion nor states 13 and 14 follow.
            break;
        }
        if (!*line) {
            // Empty lines ahead of the status line are skipped, not taken for the end of the
            // headers.
            if (!client->StatusLine)
                continue;
            // The result is not looked at: once the headers have ended the response counts as
            // complete, and a failed write shows in CacheError.
            CacheHttpClientContent(client, buffer, size, received, parsed);
            complete = true;
            break;
        }
        if (!client->StatusLine)
            ParseHttpStatus(line, length, client);
        else
            ParseHttpResponseHeader(line, length, client);
    }
    if (complete) {
        // The completion runs between states 13 and 14, so it still finds the cache file that the
        // answer to state 14 may delete.
        ReportClientState(client, ClientStateResponseComplete);
        if (client->Completion)
            client->Completion(client);
        // Only a cache file this client opened and closed is deleted, never one it only had the name of.
        if (ReportClientState(client, ClientStateFinal) && client->CacheFile && *client->CacheFile &&
            client->CacheDescriptor == -3)
            unlink(client->CacheFile);
    }
    if (traced)
        TzkWexoDebugPrint("TzkWexoParseHttpClient[%d]: done %s", client->Socket, CurrentTimeText());
}
