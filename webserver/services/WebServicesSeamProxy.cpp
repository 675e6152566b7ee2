// Stand-in for the web-server services: forwarding and the control
// requests between server processes.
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

const char* const tag = "proxy";

// Headers that only this installation's processes may set on a forwarded
// request: whatever a browser sent under these names is dropped.
const char* const forwardingHeaders[] = {"Tresko-WBEM-UserName",     "Tresko-WBEM-AccountName",
                                         "Tresko-HTTPServerVersion", "File-Redirect",
                                         "Tresko-Original-Protocol", ForwardingKeyHeader,
                                         LocalClientKeyHeader};

bool IsForwardingHeader(const char* name) {
    for (const char* header : forwardingHeaders)
        if (strcasecmp(name, header) == 0)
            return true;
    return false;
}

bool Begins(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }

void IgnoreResponse(HTTPClient*) {}

const char* FormData(EXTENSION_CONTROL_BLOCK* ecb) {
    const char* data = ParseMethodData(ecb, "+");
    return data ? data : "";
}

// Later than this instance's version: compares major, minor, revision and
// release in that order; missing parts are 0.
bool NewerThanOurs(const WorkingSet* ws, const char* version) {
    unsigned parts[4] = {};
    std::sscanf(version, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    const unsigned ours[4] = {ws->MajorVersion, ws->MinorVersion, ws->Revision, ws->ReleaseFinal};
    for (int n = 0; n < 4; ++n)
        if (parts[n] != ours[n])
            return parts[n] > ours[n];
    return false;
}

uint32_t Reconnect(EXTENSION_CONTROL_BLOCK* ecb, WorkingSet* ws) {
    const char* data = FormData(ecb);
    uint32_t result = HSE_STATUS_RECONNECT;
    if (Begins(data, "Flag=Reselect")) {
        OSCriticalSection(SectionWorkingSet, tag, __LINE__);
        ws->Port |= PortSearchAgain;
        OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    } else if (Begins(data, "Version=") && !NewerThanOurs(ws, data + 8)) {
        ecb->dwHttpStatusCode = 400;
        result = HSE_STATUS_SUCCESS;
    }
    SendMessagePage(ecb, nullptr, "");
    return result;
}

uint32_t Verify(EXTENSION_CONTROL_BLOCK* ecb, HTTPRequest* request, WorkingSet* ws) {
    const char* data = FormData(ecb);
    const char* given = Begins(data, "Name=") ? data + 5 : nullptr;
    const char* name = ws->StartupInfo ? ws->StartupInfo->WEXOName : "";
    bool same = given && std::strcmp(given, name) == 0;
    ecb->dwHttpStatusCode = same ? 200 : 404;
    if (DebugCategoryEnabled(DebugConfiguration))
        TzkWexoDebugPrint("TzkWexoGenericProxyServer[%d]: %s %c= %s\n", request->Socket, given ? given : "",
                          same ? '=' : '!', name);
    SendMessagePage(ecb, nullptr, "");
    if (!IsMaster(ws))
        SendReconnectRequest(ws);
    return HSE_STATUS_SUCCESS;
}

}  // namespace

void SendReconnectRequest(WorkingSet* ws) {
    char path[96];
    std::snprintf(path, sizeof path, "/Proxy/Reconnect?Version=%d.%d.%d.%d", static_cast<int>(ws->MajorVersion),
                  static_cast<int>(ws->MinorVersion), static_cast<int>(ws->Revision),
                  static_cast<int>(ws->ReleaseFinal));
    WexoProxyGet(ws, ws->WBEMPort, path, nullptr);
}

bool ProxyControlRequest(EXTENSION_CONTROL_BLOCK* ecb, const char* path, uint32_t* result) {
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    WorkingSet* ws = request->ws;
    static const char* const controlPaths[] = {"/Proxy/Reconnect", "/Proxy/Registration", "/Proxy/Verify",
                                               "/Proxy/ReloadIniFile", "/proxy/resetclientcas"};
    bool control = false;
    for (const char* controlPath : controlPaths)
        control = control || strcasecmp(path, controlPath) == 0;
    if (!control)
        return false;
    // Only this machine's server processes send these.
    *result = HSE_STATUS_SUCCESS;
    if (!IsLocalControlClient(request)) {
        ecb->dwHttpStatusCode = 403;
        SendMessagePage(ecb, nullptr, "");
    } else if (strcasecmp(path, "/Proxy/Reconnect") == 0) {
        *result = Reconnect(ecb, ws);
    } else if (strcasecmp(path, "/Proxy/Registration") == 0) {
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_ISAPI_REGISTRATION, nullptr, nullptr, nullptr);
        SendMessagePage(ecb, nullptr, "");
    } else if (strcasecmp(path, "/Proxy/Verify") == 0) {
        *result = Verify(ecb, request, ws);
    } else if (strcasecmp(path, "/Proxy/ReloadIniFile") == 0) {
        // The master saved new settings: an agent reads them; the master
        // has them already.
        if (!IsMaster(ws))
            ReloadServerIniFiles(ws);
        SendMessagePage(ecb, nullptr, "");
    } else {
        // The master's trusted certificates changed: take its CA file.
        InitializeClientSSLContext(ws);
        SendMessagePage(ecb, nullptr, "");
    }
    return true;
}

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
    for (size_t at = cookie.find_first_of("\r\n"); at != std::string::npos; at = cookie.find_first_of("\r\n", at))
        cookie.replace(at, 1, "; ");
    char* forwarded = cookie.empty() ? nullptr
                                     : MakeProxyToken(cookie.c_str(), user.PasswordHash, request->TokenSequence, 0,
                                                      &root, &request->MemoryGroup);
    if (forwarded == cookie.c_str())
        forwarded = CopyRequestText(request, cookie.c_str(), tag, __LINE__);
    for (HeaderEntry* header = request->Headers; header; header = header->Next) {
        if (!header->Name || !header->Value || IsForwardingHeader(header->Name))
            continue;
        bool isCookie = strcasecmp(header->Name, "Cookie") == 0;
        if (isCookie && !forwarded)
            continue;
        TzkWexoClientAddHeader(client, header->Name, isCookie ? forwarded : header->Value, nullptr);
        if (isCookie)
            forwarded = nullptr;
    }
    if (forwarded)
        TzkWexoClientAddHeader(client, "Cookie", forwarded, nullptr);
    if (request->User)
        TzkWexoClientAddHeader(client, "Tresko-WBEM-UserName", request->User->UserName, nullptr);
    TzkWexoClientAddHeader(client, "File-Redirect", "Allowed", nullptr);
    char version[16];
    std::snprintf(version, sizeof version, "%03d%03d%03d%01d", static_cast<int>(ws->MajorVersion),
                  static_cast<int>(ws->MinorVersion), static_cast<int>(ws->Revision),
                  static_cast<int>(ws->ReleaseFinal));
    TzkWexoClientAddHeader(client, "Tresko-HTTPServerVersion", version, nullptr);
    TzkWexoClientAddHeader(client, "Tresko-Original-Protocol", request->Tls ? "HTTPS" : "HTTP", nullptr);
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
