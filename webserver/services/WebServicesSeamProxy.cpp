// Stand-in for the web-server services: forwarding a request to the
// server process that owns its extension.
#include "WebServicesSeamProxy.h"

#include "ClientRequestSeam.h"
#include "DebugLog.h"
#include "HTTPRequest.h"
#include "HttpParse.h"
#include "IsapiControlBlock.h"
#include "LocalClientKey.h"
#include "OSCriticalSections.h"
#include "RequestText.h"
#include "SecurityTokens.h"
#include "ServerVariables.h"
#include "TlsContexts.h"
#include "UserAccounts.h"
#include "WebServicesSeam.h"
#include "WebServicesRequests.h"
#include "WorkingSet.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Turns a received request into a client request to the process that owns the extension. The
// client is started first, then gets the browser's headers without the reserved ones, then the
// headers this server vouches for, and last the body. The session cookie is replaced on the way by
// a forwarding token. Sending ends the set-up, and the client's resources are released right after
// it.
const char* const tag = "proxy";

// Headers that only this installation's processes may set on a forwarded
// request: whatever a browser sent under these names is dropped.
const char* const forwardingHeaders[] = {"Tresko-WBEM-UserName",     "Tresko-WBEM-AccountName",
                                         "Tresko-HTTPServerVersion", "File-Redirect",
                                         "Tresko-Original-Protocol", ForwardingKeyHeader,
                                         LocalClientKeyHeader};

// HTTP header names ignore case, so tresko-wbem-username is recognised as well as the spelling in
// the list.
bool IsForwardingHeader(const char* name) {
    for (const char* header : forwardingHeaders)
        if (strcasecmp(name, header) == 0)
            return true;
    return false;
}

// Takes the place of a missing completion, so that the client is always given a function to call.
void IgnoreResponse(HTTPClient*) {}

}  // namespace

void TzkWexoSetupProxy(HTTPRequest* request, HTTPClient* client, const char* requestLine,
                       HTTPClientCallback callback, void* userObject, HTTPClientCompletion completion) {
    if (!request || !client)
        return;
    WorkingSet* ws = request->ws;
    if (DebugCategoryEnabled(DebugIsapi | DebugBasic))
        TzkWexoDebugPrint("TzkWexoSetupProxy[%d->%d]: redirect '%s'\n", request->Socket, client->Socket,
                          requestLine ? requestLine : "");
    client->Callback = callback;
    client->UserObject = userObject;
    ClientStartRequest(client, nullptr, nullptr, requestLine, completion ? completion : IgnoreResponse);
    client->ForwardedRequest = request->ControlBlock;
    // The cookie becomes a forwarding token of the session's user for the
    // agent; the request's cookie text holds the token its session has now.
    AclUser user = {};
    if (request->User)
        FindAclUser(ws, request->User->UserName, &user);
    int root = ws->MemoryRoot;
    // Several Cookie headers arrive joined by line ends: one header line.
    std::string cookie = LookupServerVariable(request, "HTTP_COOKIE");
    // Each line end character becomes a separator, so a=1 and b=2 joined by one line feed become
    // a=1; b=2. A line end left in the value would split the header when it is sent. The search
    // resumes at the replaced place, which no longer matches, so the loop moves on.
    for (size_t at = cookie.find_first_of("\r\n"); at != std::string::npos; at = cookie.find_first_of("\r\n", at))
        cookie.replace(at, 1, "; ");
    char* forwarded = cookie.empty() ? nullptr
                                     : MakeProxyToken(cookie.c_str(), user.PasswordHash, request->TokenSequence, 0,
                                                      &root, &request->MemoryGroup);
    // MakeProxyToken may hand back the very text it was given. That text belongs to the local
    // string, so it is copied into memory that outlives this function.
    if (forwarded == cookie.c_str())
        forwarded = CopyRequestText(request, cookie.c_str(), tag, __LINE__);
    for (HeaderEntry* header = request->Headers; header; header = header->Next) {
        if (!header->Name || !header->Value || IsForwardingHeader(header->Name))
            continue;
        bool isCookie = strcasecmp(header->Name, "Cookie") == 0;
        // The token text already covers all Cookie headers joined together. The first one is sent
        // with it and clears the pointer, so a second Cookie header is skipped here.
        if (isCookie && !forwarded)
            continue;
        TzkWexoClientAddHeader(client, header->Name, isCookie ? forwarded : header->Value, nullptr);
        if (isCookie)
            forwarded = nullptr;
    }
    // Still set only if the loop met no Cookie header to replace, so the token is sent as a header
    // of its own.
    if (forwarded)
        TzkWexoClientAddHeader(client, "Cookie", forwarded, nullptr);
    // The user name comes from the request's own user record. A header of that name sent by the
    // browser was dropped in the loop above, so the two cannot appear side by side.
    if (request->User)
        TzkWexoClientAddHeader(client, "Tresko-WBEM-UserName", request->User->UserName, nullptr);
    TzkWexoClientAddHeader(client, "File-Redirect", "Allowed", nullptr);
    char version[16];
    // Three digits for each of the first three parts and at least one for the last: 2, 5, 13 and 1
    // give 0020050131. The fixed widths let the receiver split the text without separators.
    std::snprintf(version, sizeof version, "%03d%03d%03d%01d", static_cast<int>(ws->MajorVersion),
                  static_cast<int>(ws->MinorVersion), static_cast<int>(ws->Revision),
                  static_cast<int>(ws->ReleaseFinal));
    TzkWexoClientAddHeader(client, "Tresko-HTTPServerVersion", version, nullptr);
    TzkWexoClientAddHeader(client, "Tresko-Original-Protocol", request->Tls ? "HTTPS" : "HTTP", nullptr);
    if (ws->ForwardingSecret[0])
        TzkWexoClientAddHeader(client, ForwardingKeyHeader, ws->ForwardingSecret, nullptr);
    EXTENSION_CONTROL_BLOCK* ecb = request->ControlBlock;
    // A body stored in a cache file is sent from there and takes precedence over bytes in memory.
    // The memory form passes its length because an ISAPI data block is not terminated. Without
    // either, the request goes out with no body.
    if (request->CacheFile && request->CacheFile[0])
        TzkWexoClientSendRequest(client, nullptr, 0, request->CacheFile);
    else if (ecb && ecb->lpbData && ecb->cbAvailable)
        TzkWexoClientSendRequest(client, reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable, nullptr);
    else
        TzkWexoClientSendRequest(client, nullptr, 0, nullptr);
    TzkWexoClientFreeResources(client);
}
