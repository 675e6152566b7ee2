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

// The request's own origin: its connection's scheme and its Host header;
// empty without a Host header.
std::string OwnOrigin(HTTPRequest* request) {
    std::string host = HeaderText(request, "Host");
    return host.empty() ? std::string() : std::string(request->Tls ? "https://" : "http://") + host;
}

bool SameOrigin(const std::string& origin, const std::string& own) {
    return !own.empty() && strcasecmp(origin.c_str(), own.c_str()) == 0;
}

// A Referer of one of the own origin's pages: the origin alone or followed
// by its path.
bool RefererOfOrigin(const std::string& referer, const std::string& own) {
    return !own.empty() && referer.size() >= own.size() && strncasecmp(referer.c_str(), own.c_str(), own.size()) == 0 &&
           (referer.size() == own.size() || referer[own.size()] == '/');
}

}  // namespace

bool RequestFromOwnPage(HTTPRequest* request) {
    std::string own = OwnOrigin(request);
    if (own.empty())
        return false;
    std::string origin = HeaderText(request, "Origin");
    if (!origin.empty())
        return SameOrigin(origin, own);
    return RefererOfOrigin(HeaderText(request, "Referer"), own);
}

bool RequestFromOtherSite(HTTPRequest* request) {
    std::string site = HeaderText(request, "Sec-Fetch-Site");
    if (!site.empty() && strcasecmp(site.c_str(), "same-origin") != 0 && strcasecmp(site.c_str(), "none") != 0)
        return true;
    std::string own = OwnOrigin(request);
    std::string origin = HeaderText(request, "Origin");
    if (!origin.empty() && !SameOrigin(origin, own))
        return true;
    std::string referer = HeaderText(request, "Referer");
    return !referer.empty() && !RefererOfOrigin(referer, own);
}

void AnswerCrossSite(EXTENSION_CONTROL_BLOCK* ecb) {
    ecb->dwHttpStatusCode = 403;
    SendMessagePage(ecb, nullptr, "");
}

bool RefusedCrossSite(EXTENSION_CONTROL_BLOCK* ecb) {
    if (RequestFromOwnPage(static_cast<HTTPRequest*>(ecb->ConnID)))
        return false;
    AnswerCrossSite(ecb);
    return true;
}
