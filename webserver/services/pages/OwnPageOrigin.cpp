// Same-origin check of the requests that make the built-in extension act.
#include "webserver/services/pages/OwnPageOrigin.h"

#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/http/WebServicesRequests.h"

#include <string>
#include <strings.h>

namespace {

std::string HeaderText(HTTPRequest* request, const char* name) {
    const char* value = FindHeaderValue(request->Headers, name);
    std::string text = value ? SkipWhiteSpace(value) : "";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

bool RequestFromOwnPage(HTTPRequest* request) {
    std::string host = HeaderText(request, "Host");
    if (host.empty())
        return false;
    std::string own = std::string(request->Tls ? "https://" : "http://") + host;
    std::string origin = HeaderText(request, "Origin");
    if (!origin.empty())
        return strcasecmp(origin.c_str(), own.c_str()) == 0;
    std::string referer = HeaderText(request, "Referer");
    return referer.size() >= own.size() && strncasecmp(referer.c_str(), own.c_str(), own.size()) == 0 &&
           (referer.size() == own.size() || referer[own.size()] == '/');
}

bool RefusedCrossSite(EXTENSION_CONTROL_BLOCK* ecb) {
    if (RequestFromOwnPage(static_cast<HTTPRequest*>(ecb->ConnID)))
        return false;
    ecb->dwHttpStatusCode = 403;
    SendMessagePage(ecb, nullptr, "");
    return true;
}
