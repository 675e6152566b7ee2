// Forwarding a request to the server process that owns its extension: the
// forwarded request (the browser's request line and headers, the session
// cookie made a forwarding token, the headers this installation adds, the
// body) and the relay of the owner's answer to the browser.
#include "webserver/services/forwarding/AgentForwarding.h"

#include "webserver/client/ClientServices.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpParse.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/RequestSource.h"
#include "webserver/http/RequestText.h"
#include "webserver/services/users/SecurityTokens.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/services/users/UserAccounts.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

const char* const tag = "forwarding";
const char* const sessionCookie = "Tresko-WEXD";
constexpr uint32_t RelayBlock = 64 * 1024;

// Headers that only this installation's processes set on a forwarded
// request: whatever a browser sent under these names, or under any name
// of the installation's own "Tresko-" family, is dropped.
bool IsForwardingHeader(const char* name) {
    return strncasecmp(name, "Tresko-", 7) == 0 || strcasecmp(name, "File-Redirect") == 0;
}

void WriteText(EXTENSION_CONTROL_BLOCK* ecb, const char* text, size_t length) {
    uint32_t bytes = static_cast<uint32_t>(length);
    if (bytes)
        ecb->WriteClient(ecb->ConnID, const_cast<char*>(text), &bytes, 0);
}

void WriteText(EXTENSION_CONTROL_BLOCK* ecb, const std::string& text) { WriteText(ecb, text.data(), text.size()); }

// The Set-Cookie value as the browser gets it: a session cookie of this
// installation that expires before its path ends is made a cookie of this
// browser session for "/", sent only over TLS.
std::string RelayedCookie(int socket, const char* value) {
    const char* cookie = std::strstr(value, sessionCookie);
    if (!cookie)
        return value;
    if (DebugCategoryEnabled(DebugHttpSummary))
        TzkWexoDebugPrint("RedirectProcess[%d]: Tresko-WEXD Cookie found '%s'\n", socket,
                          MaskedForTrace((std::string("Set-Cookie: ") + value).c_str()).c_str());
    const char* expires = std::strstr(cookie, "expires");
    const char* path = std::strstr(cookie, "path");
    if (!expires || (path && path < expires))
        return value;
    std::string changed = std::string(value, static_cast<size_t>(expires - value)) + "secure;path=/";
    if (DebugCategoryEnabled(DebugHttpSummary))
        TzkWexoDebugPrint("RedirectProcess[%d]: Tresko-WEXD changed to '%s'\n", socket,
                          MaskedForTrace((std::string("Set-Cookie: ") + changed).c_str()).c_str());
    return changed;
}

// Streams the client's cached response body to the browser, one block at
// a time: blocks larger than the client's receive buffer, so that a large
// page costs few writes (and TLS records) on the way out.
void RelayBody(HTTPClient* client, EXTENSION_CONTROL_BLOCK* ecb) {
    uint32_t left = client->BytesCached;
    if (!left || !client->CacheFile || !*client->CacheFile)
        return;
    if (client->CacheDescriptor < 0)
        client->CacheDescriptor = open(client->CacheFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (client->CacheDescriptor < 0)
        return;
    std::string block(RelayBlock, '\0');
    char* buffer = &block[0];
    uint32_t size = RelayBlock;
    while (left) {
        ssize_t n = read(client->CacheDescriptor, buffer, left < size ? left : size);
        if (n <= 0)
            break;
        if (DebugCategoryEnabled(DebugClient))
            TzkWexoDebugPrint("RedirectProcess[%d]: %d body bytes relayed\n", client->Socket, static_cast<int>(n));
        WriteText(ecb, buffer, static_cast<size_t>(n));
        left -= static_cast<uint32_t>(n);
    }
    close(client->CacheDescriptor);
    client->CacheDescriptor = -3;
}

}  // namespace

void CopyRequestHeaders(HTTPClient* client, HTTPRequest* request) {
    WorkingSet* ws = request->ws;
    AclUser user = {};
    if (request->User)
        FindAclUser(ws, request->User->UserName, &user);
    int root = ws->MemoryRoot;
    bool cookieSent = false;
    for (HeaderEntry* header = request->Headers; header; header = header->Next) {
        if (!header->Name || !header->Value || IsForwardingHeader(header->Name))
            continue;
        if (strcasecmp(header->Name, "Cookie") != 0) {
            TzkWexoClientAddHeader(client, header->Name, SkipWhiteSpace(header->Value), nullptr);
            continue;
        }
        // Several Cookie headers arrive joined by line ends: one token for
        // the agent, sent once.
        if (cookieSent)
            continue;
        std::string cookie = SkipWhiteSpace(header->Value);
        for (size_t at = cookie.find_first_of("\r\n"); at != std::string::npos; at = cookie.find_first_of("\r\n", at))
            cookie.replace(at, 1, "; ");
        char* token =
            MakeProxyToken(cookie.c_str(), user.PasswordHash, request->TokenSequence, 0, &root, &request->MemoryGroup);
        if (token == cookie.c_str())
            token = CopyRequestText(request, cookie.c_str(), tag, __LINE__);
        if (token)
            TzkWexoClientAddHeader(client, "Cookie", token, nullptr);
        cookieSent = true;
    }
}

void TzkWexoSetupProxy(HTTPRequest* request, HTTPClient* client, const char* requestLine, HTTPClientCallback callback,
                       void* userObject, HTTPClientCompletion completion) {
    if (!request || !client)
        return;
    WorkingSet* ws = request->ws;
    if (DebugCategoryEnabled(DebugIsapi | DebugBasic))
        TzkWexoDebugPrint("TzkWexoSetupProxy[%d->%d]: redirect '%s'\n", request->Socket, client->Socket,
                          requestLine ? requestLine : "");
    client->Callback = callback;
    client->UserObject = userObject;
    // The request, its user's name and token and the forwarding key go only
    // to a process of this installation: another program that took the
    // agent's port is sent nothing, and the browser learns that the
    // extension does not respond.
    if (!ClientPeerProvenOwn(client)) {
        if (DebugCategoryEnabled(DebugIsapi | DebugSecurity))
            TzkWexoDebugPrint("TzkWexoSetupProxy[%d->%d]: the peer is no process of this installation, nothing sent\n",
                              request->Socket, client->Socket);
        ReportClientState(client, ClientStateAbandoned);
        TzkWexoClientFreeResources(client);
        return;
    }
    ClientStartRequest(client, nullptr, nullptr, requestLine, completion);
    client->ForwardedRequest = request->ControlBlock;
    CopyRequestHeaders(client, request);
    if (request->User)
        TzkWexoClientAddHeader(client, "Tresko-WBEM-UserName", request->User->UserName, nullptr);
    TzkWexoClientAddHeader(client, "File-Redirect", "Allowed", nullptr);
    char version[16];
    std::snprintf(version, sizeof version, "%03d%03d%03d%01d", static_cast<int>(ws->MajorVersion) % 1000,
                  static_cast<int>(ws->MinorVersion) % 1000, static_cast<int>(ws->Revision) % 1000,
                  static_cast<int>(ws->ReleaseFinal) % 10);
    TzkWexoClientAddHeader(client, "Tresko-HTTPServerVersion", version, nullptr);
    TzkWexoClientAddHeader(client, OriginalProtocolHeader, request->Tls ? "HTTPS" : "HTTP", nullptr);
    if (ws->ForwardingSecret[0])
        TzkWexoClientAddHeader(client, ForwardingKeyHeader, ws->ForwardingSecret, nullptr);
    EXTENSION_CONTROL_BLOCK* ecb = request->ControlBlock;
    if (request->CacheFile && request->CacheFile[0])
        TzkWexoClientSendRequest(client, nullptr, 0, request->CacheFile);
    else if (ecb && ecb->lpbData && ecb->cbAvailable)
        TzkWexoClientSendRequest(client, reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable, nullptr);
    else
        TzkWexoClientSendRequest(client, nullptr, 0, nullptr);
    TzkWexoClientFreeResources(client);
}

int RedirectProcess(HTTPClient* client) {
    if (!client || client->State != ClientStateResponseComplete || !client->ForwardedRequest)
        return 1;
    if (!client->StatusLine)
        return 1;
    EXTENSION_CONTROL_BLOCK* ecb = client->ForwardedRequest;
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    if (DebugCategoryEnabled(DebugIsapi | DebugClient))
        TzkWexoDebugPrint("RedirectProcess[%d]: '%s'\n", client->Socket, client->StatusLine);
    std::string head = std::string(client->StatusLine) + "\r\n";
    for (const HeaderEntry* header = client->ResponseHeaders; header; header = header->Next) {
        if (!header->Name || !header->Value)
            continue;
        // The agent's cookie does not reach a browser whose request another site made.
        if (strcasecmp(header->Name, "Set-Cookie") == 0 && !ReplyMaySetCookie(request))
            continue;
        const char* given = SkipWhiteSpace(header->Value);
        std::string value = std::strcmp(header->Name, "Set-Cookie") == 0 ? RelayedCookie(client->Socket, given)
                                                                         : std::string(given);
        head += std::string(header->Name) + ": " + value + "\r\n";
    }
    head += "\r\n";
    WriteText(ecb, head);
    RelayBody(client, ecb);
    if (request)
        request->ReplyFlags |= ReplyForwardedRelayed;
    return 1;
}

void SendNotResponding(EXTENSION_CONTROL_BLOCK* ecb, const char* path) {
    char message[1200];
    std::snprintf(message, sizeof message,
                  "<B>%s</B> <!=NotResponding>is not responding.<!/NotResponding> <!=TryAgain>Try again "
                  "later.<!/TryAgain>",
                  HtmlEscape(path ? path : "").substr(0, 1000).c_str());
    ecb->dwHttpStatusCode = 503;
    SendMessagePage(ecb, nullptr, message);
}
