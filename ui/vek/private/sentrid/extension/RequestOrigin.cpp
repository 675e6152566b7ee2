// The diagnostics' questions to the web server about a request's origin
// and its user.
#include "ui/vek/private/sentrid/extension/RequestOrigin.h"

#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/IsapiHost.h"
#include "webserver/http/LocalClientKeyCheck.h"

#include <arpa/inet.h>

void RequireRequestMayAct(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!RequestMayAct(ecb))
        throw CrossSiteRequest();
}

bool RequestHasAdministratorRights(EXTENSION_CONTROL_BLOCK* ecb) { return ControlBlockHasAdministratorRights(ecb); }

void SetStatusPageText(EXTENSION_CONTROL_BLOCK* ecb, const std::string& html) {
    // Only a control block whose callback is this server's own GetServerVariable carries an
    // HTTPRequest in ConnID; the pointer comparison must come before the cast.
    if (ecb && ecb->GetServerVariable == GetServerVariable && ecb->ConnID)
        SetStatusForm(static_cast<HTTPRequest*>(ecb->ConnID), html.c_str());
}

bool RequestIsLocalAdministrator(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb)
        return false;
    // The key suffices by itself, so neither address nor session rights are looked at.
    if (ControlBlockHasLocalClientKey(ecb))
        return true;
    uint32_t address = 0;
    // An address that cannot be obtained counts as not local.
    if (!ecb->ServerSupportFunction ||
        !ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_GET_CLIENT_ADDRESS, nullptr, nullptr, &address))
        return false;
    return address == htonl(INADDR_LOOPBACK) && ControlBlockHasAdministratorRights(ecb);
}
