// Refusal of the requests that would make the built-in extension act
// although they may not (RequestMayAct).
#include "webserver/services/pages/OwnPageOrigin.h"

#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/RequestSource.h"
#include "webserver/http/WebServicesRequests.h"

#include <string>

void AnswerCrossSite(EXTENSION_CONTROL_BLOCK* ecb) {
    ecb->dwHttpStatusCode = 403;
    SendMessagePage(ecb, nullptr, (std::string("<p><center><b>") + HtmlEscape(RefusalTextOf(ecb).c_str()) + "</b></center>").c_str());
}

bool RefusedCrossSite(EXTENSION_CONTROL_BLOCK* ecb) {
    if (RequestMayAct(ecb))
        return false;
    AnswerCrossSite(ecb);
    return true;
}

bool RefusedOtherSite(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!RequestNamesOtherSite(ecb))
        return false;
    AnswerCrossSite(ecb);
    return true;
}
