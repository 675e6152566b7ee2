// Client requests of the template engine to the other server processes of
// this host: whether an extension is served here, the lookup of a tag or a
// translation that another process serves, and its progress callback; and
// the header callback of a forwarded "OPTIONS *" request.
#include "webserver/client/ClientServices.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/client/HttpClient.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/IsapiHost.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/services/templates/PageTemplates.h"
#include "webserver/core/PoolText.h"
#include "webserver/http/RequestText.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/core/WorkingSet.h"

#include <arpa/inet.h>
#include <cstdio>
#include <string>

namespace {

// Decides which server process answers for an extension and fetches markup from another one when
// needed. The engine first looks up the owner's port under the working-set lock, and sends a
// loopback request only when the extension is not served here. The outcome comes back through the
// request itself: the progress callback sets TagStatus and, on 200, IncludeFile, which the engine
// then expands. A separate callback hands the headers of a completed response to the request it
// was forwarded for.
const char* const tag = "remotetag";

void IgnoreBody(HTTPClient*) {}

}  // namespace

WEXOIsapiReference* TzkWexoIsLocalExtension(HTTPRequest* request, const char* name, unsigned* port, int* known) {
    if (known)
        *known = 0;
    if (!request || !name)
        return nullptr;
    WorkingSet* ws = request->ws;
    WEXOIsapiReference* local = nullptr;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (WEXOIsapiReference* r = ws->Extensions; r; r = r->Next) {
        if (!SameTextIgnoringCase(r->Name, name))
            continue;
        // Stays 0 when the port text holds no number, as sscanf then stores nothing.
        unsigned owner = 0;
        std::sscanf(r->HostInetPort, "%u", &owner);
        if (known)
            *known = 1;
        if (port)
            *port = owner;
        // With this server on port 8001 and the owner on 8002, the result is null with *known 1
        // and *port 8002, which tells the caller where to ask.
        if (owner == CurrentPort(ws))
            local = r;
        break;
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return local;
}

int FormProgress(HTTPClient* client) {
    HTTPRequest* request = static_cast<HTTPRequest*>(WEXOClientGetUserObject(client));
    if (!request)
        return 1;
    switch (WEXOClientState(client)) {
    case ClientStateCreated: request->TagStatus = 0; return 1;
    case ClientStateResponseComplete: {
        request->TagStatus = WEXOClientStatus(client);
        if (request->TagStatus != 200)
            return 1;
        // A body read to the connection's end has no length header.
        uint32_t length = WEXOClientContentLength(client) ? WEXOClientContentLength(client) : client->BytesCached;
        const char* body = WEXOClientCacheFileName(client);
        // A 200 without content becomes 204, because callers expand IncludeFile on 200 and it
        // could still name an earlier file.
        if (length == 0 || !body || !*body) {
            request->TagStatus = 204;
            return 1;
        }
        if (!SetIncludeFile(request, body)) {
            request->TagStatus = 204;
            return 1;
        }
        TzkWexoPushFileName(request, &request->DeleteStack, body, 1, nullptr, nullptr, nullptr, nullptr);
        return 1;
    }
    case ClientStateFinal: return request->TagStatus == 200 ? 0 : 1;
    default: return 1;
    }
}

void RemoteTemplateLookup(HTTPRequest* request, const char* path, const char* extension, const char* query,
                          unsigned port) {
    WorkingSet* ws = request->ws;
    // The extension brings its own leading slash: /Proxy/LookupTag, /ext and Name=x give "GET
    // /Proxy/LookupTag/ext?Name=x HTTP/1.0".
    std::string line = std::string("GET ") + path + extension + "?" + query + " HTTP/1.0";
    if (DebugCategoryEnabled(DebugForm))
        TzkWexoDebugPrint("%s[%d]: get '%s'\n", "ParseHtmlForm", request->Socket, line.c_str());
    // Cleared first, so that a lookup that never reaches the callback is not taken for an earlier
    // 200.
    request->TagStatus = 0;
    PermitSelfConnection(ws, true);
    TzkWexoProxy(request, htonl(INADDR_LOOPBACK), port, line.c_str(), FormProgress, request, IgnoreBody);
    // A lookup that never connected leaves no leave behind for this thread.
    PermitSelfConnection(ws, false);
    if (DebugCategoryEnabled(DebugForm))
        TzkWexoDebugPrint("%s[%d]: response %d\n", "ParseHtmlForm", request->Socket,
                          static_cast<int>(request->TagStatus));
}

int AddExtensionHeadersCallback(HTTPClient* client) {
    if (WEXOClientState(client) != ClientStateResponseComplete || !client->ForwardedRequest)
        return 1;
    HTTPRequest* request = static_cast<HTTPRequest*>(client->ForwardedRequest->ConnID);
    TzkWexoAddClientExtensionHeaders(client->ResponseHeaders, request);
    return 1;
}
