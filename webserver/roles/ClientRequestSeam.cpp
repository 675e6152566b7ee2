#include "webserver/roles/ClientRequestSeam.h"

#include "webserver/client/HttpClient.h"
#include "webserver/core/WorkingSet.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>

namespace {

struct ProxyGetOutcome {
    bool started = false;
    int status = 0;
};

int Watch(HTTPClient* client) {
    ProxyGetOutcome* outcome = static_cast<ProxyGetOutcome*>(WEXOClientGetUserObject(client));
    uint32_t state = WEXOClientState(client);
    if (state == ClientStateCreated)
        ClientSendForwardingKey(client);
    else if (state == ClientStateConnected)
        outcome->started = true;
    else if (state == ClientStateResponseComplete)
        outcome->status = static_cast<int>(WEXOClientStatus(client));
    return 1;
}

}  // namespace

namespace {

bool GetAt(WorkingSet* ws, uint32_t address, unsigned port, const char* path, int* statusCode) {
    ProxyGetOutcome outcome;
    if (ws && path) {
        const unsigned char* ip = reinterpret_cast<const unsigned char*>(&address);
        char url[ClientUrlMost + 1];
        int length = std::snprintf(url, sizeof url, "http://%d.%d.%d.%d:%u%s", ip[0], ip[1], ip[2], ip[3], port, path);
        if (length > 0 && length < static_cast<int>(sizeof url))
            WEXOClientGetUrl(ws, url, Watch, &outcome);
    }
    if (statusCode)
        *statusCode = outcome.status;
    return outcome.started;
}

}  // namespace

bool WexoProxyGet(WorkingSet* ws, unsigned port, const char* path, int* statusCode) {
    return GetAt(ws, ws ? ws->HostNetIp : 0, port, path, statusCode);
}

bool WexoLoopbackGet(WorkingSet* ws, unsigned port, const char* path, int* statusCode) {
    return GetAt(ws, htonl(INADDR_LOOPBACK), port, path, statusCode);
}
