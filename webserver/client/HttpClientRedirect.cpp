// Client requests to the server that owns a request's extension.
#include "webserver/client/ClientServices.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/client/HttpClient.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <string>

namespace {

// ConnID carries the HTTPRequest; a null block gives a null request, so callers need one test for
// both.
HTTPRequest* RequestOf(EXTENSION_CONTROL_BLOCK* ecb) { return ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr; }

}  // namespace

// The address and port are filled in whenever an owner could be read, also when the result is 0
// because the owner is this server. ClientConnectRedirect relies on that.
int TzkWexoClientCheckRedirect(EXTENSION_CONTROL_BLOCK* ecb, uint32_t* address, unsigned* port) {
    HTTPRequest* request = RequestOf(ecb);
    if (!request || !request->Extension)
        return 0;
    WorkingSet* ws = request->ws;
    const char* redirect = request->Extension->Redirect;
    if (DebugCategoryEnabled(DebugIsapi))
        TzkWexoDebugPrint("TzkWexoClientCheckRedirect[%d]: redirect? to %s\n", request->Socket, redirect);
    // The owner is read back from "/Proxy/a_b_c_d/port/": the proxy part
    // gives its address and port only when a '/' ends it.
    std::string text = std::string(redirect) + "/";
    uint32_t owner = 0, ownerPort = 0;
    if (!ParseProxyUrl(text.c_str(), &owner, &ownerPort))
        return 0;
    if (address)
        *address = owner;
    if (port)
        *port = ownerPort;
    return owner != ws->HostNetIp || ownerPort != CurrentPort(ws) ? 1 : 0;
}

HTTPClient* ClientConnectRedirect(EXTENSION_CONTROL_BLOCK* ecb) {
    HTTPRequest* request = RequestOf(ecb);
    uint32_t address = 0;
    unsigned port = 0;
    if (!request || !request->Extension || !ParseProxyUrl(request->Extension->Redirect, nullptr, nullptr))
        return nullptr;
    // The answer is not needed here, only the owner's address and port. If they are this server's
    // own, TzkWexoClientConnect refuses unless the thread holds a permission.
    TzkWexoClientCheckRedirect(ecb, &address, &port);
    return TzkWexoClientConnect(request->ws, nullptr, address, port, 0);
}

int TzkWexoProxy(HTTPRequest* request, uint32_t address, unsigned port, const char* text, HTTPClientCallback callback,
                 void* userObject, HTTPClientCompletion completion) {
    if (!request)
        return 0;
    HTTPClient* client = NewHTTPClient(request->ws, 0);
    if (!client)
        return 0;
    // The callback is put in place before the connect, so it can also hear why a connect or
    // handshake failed.
    client->Callback = callback;
    client->UserObject = userObject;
    ReportClientState(client, ClientStateCreated);
    // On none the record has already been freed, so the old pointer is overwritten and nothing is
    // left to release.
    client = TzkWexoClientConnect(request->ws, client, address, port, 0);
    if (!client)
        return 0;
    ReportClientState(client, ClientStateConnected);
    if (DebugCategoryEnabled(DebugForm))
        TzkWexoDebugPrint("TzkWexoProxy[%d->%d]: '%s'\n", request->Socket, client->Socket, text ? text : "");
    TzkWexoSetupProxy(request, client, text, callback, userObject, completion);
    return 0;
}
