// Requests of the local command-line program that present the local client
// key: checked once the head is read, and served as the local
// administrator.
#include "webserver/http/LocalClientKeyCheck.h"

#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/IsapiHost.h"
#include "webserver/core/LocalClientKey.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSPeerOwner.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>

namespace {

const char* const tag = "localkey";

}  // namespace

void ApplyLocalClientKey(HTTPRequest* request) {
    request->LocalClientKey = 0;
    const char* key = FindHeaderValue(request->Headers, LocalClientKeyHeader);
    if (!key)
        return;
    // Only the loopback address itself: the key never counts from another
    // address of this machine, nor when it was forwarded, nor from a
    // process that the kernel does not show as this server's own user's.
    if (request->ClientAddress == htonl(INADDR_LOOPBACK) && !request->Forwarded &&
        LocalClientKeyMatches(SkipWhiteSpace(key)) && OSTcpPeerIsOwnUser(request->Socket, nullptr)) {
        request->LocalClientKey = 1;
        return;
    }
    if (DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("ParseHttpHeader[%d]: local client key from %s refused\n", request->Socket,
                          request->ClientAddressText);
}

void GrantLocalClientKeyUser(HTTPRequest* request) {
    if (!request->LocalClientKey)
        return;
    int root = request->ws->MemoryRoot;
    UserRecord* user = static_cast<UserRecord*>(
        TzkWexoCallocMemory(&root, &request->MemoryGroup, 1, sizeof(UserRecord), tag, __LINE__));
    if (!user)
        return;
    std::snprintf(user->UserName, sizeof user->UserName, "%s", "administrator");
    std::snprintf(user->UserGroup, sizeof user->UserGroup, "%s", "administrator");
    request->User = user;
    std::snprintf(request->UserGroup, sizeof request->UserGroup, "%s", user->UserGroup);
}

bool RequestHasLocalClientKey(const HTTPRequest* request) { return request && request->LocalClientKey; }

bool ControlBlockHasLocalClientKey(const EXTENSION_CONTROL_BLOCK* ecb) {
    // Only the server's own control blocks carry one of its requests.
    return ecb && ecb->GetServerVariable == GetServerVariable &&
           RequestHasLocalClientKey(static_cast<const HTTPRequest*>(ecb->ConnID));
}

bool ControlBlockHasAdministratorRights(const EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb || ecb->GetServerVariable != GetServerVariable || !ecb->ConnID)
        return false;
    HTTPRequest* request = static_cast<HTTPRequest*>(ecb->ConnID);
    return RequestHasLocalClientKey(request) || IsAdministrator(request) || IsLocalAdministratorAccess(request);
}
