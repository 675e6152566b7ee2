/*
 * Fetches a URL by plain HTTP from the working set's address or the loopback address and reports
 * how far it got. AskAt builds the URL and starts the request with a fresh outcome; Watch fills
 * that outcome in according to the client's state, and Answered reduces it to a bool and a status.
 */
#include "webserver/roles/ClientRequestSeam.h"

#include "webserver/client/HttpClient.h"
#include "webserver/core/WorkingSet.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>

namespace {

int Watch(HTTPClient* client) {
    ProxyAnswer* outcome = static_cast<ProxyAnswer*>(WEXOClientGetUserObject(client));
    uint32_t state = WEXOClientState(client);
    if (state == ClientStateCreated) {
        ClientSendForwardingKey(client);
    } else if (state == ClientStateConnected) {
        outcome->started = true;
    } else if (state == ClientStateResponseComplete) {
        outcome->status = static_cast<int>(WEXOClientStatus(client));
    } else if (state == ClientStateAbandoned && WEXOClientError(client) == ClientPeerNotOwnUser) {
        outcome->notOwnUser = true;
        outcome->ownerShown = WEXOClientPeerOwner(client, &outcome->owner);
    }
    return 1;
}

ProxyAnswer AskAt(WorkingSet* ws, uint32_t address, unsigned port, const char* path) {
    ProxyAnswer outcome;
    if (ws && path) {
        // The address is in network byte order, so its bytes in memory are already in dotted
        // order: loopback reads 127, 0, 0, 1.
        const unsigned char* ip = reinterpret_cast<const unsigned char*>(&address);
        char url[ClientUrlMost + 1];
        int length = std::snprintf(url, sizeof url, "http://%d.%d.%d.%d:%u%s", ip[0], ip[1], ip[2], ip[3], port, path);
        // snprintf returns the length it needed, so a URL cut short is not requested and the
        // outcome keeps its initial values.
        if (length > 0 && length < static_cast<int>(sizeof url))
            WEXOClientGetUrl(ws, url, Watch, &outcome);
    }
    return outcome;
}

bool Answered(const ProxyAnswer& outcome, int* statusCode) {
    if (statusCode)
        *statusCode = outcome.status;
    // Reaching the connected state is enough: a 404 still gives true.
    return outcome.started;
}

}  // namespace

ProxyAnswer WexoProxyAsk(WorkingSet* ws, unsigned port, const char* path) {
    return AskAt(ws, ws ? ws->HostNetIp : 0, port, path);
}

bool WexoProxyGet(WorkingSet* ws, unsigned port, const char* path, int* statusCode) {
    return Answered(WexoProxyAsk(ws, port, path), statusCode);
}

bool WexoLoopbackGet(WorkingSet* ws, unsigned port, const char* path, int* statusCode) {
    return Answered(AskAt(ws, htonl(INADDR_LOOPBACK), port, path), statusCode);
}
