// The request's source by its Sec-Fetch-*, Origin, Referer and Host
// headers and its page token, whether it may act, why it may not, and
// whether another site's page made it.
#include "webserver/http/RequestSource.h"

#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpParse.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/http/IsapiHost.h"
#include "webserver/http/LocalClientKeyCheck.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/http/WebServicesRequests.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Scheme, lower-case host and port of an origin.
struct UrlOrigin {
    std::string scheme;
    std::string host;
    unsigned port = 0;
    bool operator==(const UrlOrigin& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string VariableText(const EXTENSION_CONTROL_BLOCK* ecb, const char* name) {
    if (!ecb->GetServerVariable)
        return "";
    std::vector<char> buffer(8192);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    if (!ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), buffer.data(), &size)) {
        if (size <= buffer.size() || size > (1u << 20))
            return "";
        buffer.resize(size);
        if (!ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), buffer.data(), &size))
            return "";
    }
    buffer.back() = '\0';
    return std::string(buffer.data());
}

// The header lines of the ALL_HTTP text ("HTTP_NAME: value") whose name
// begins with `prefix` (the whole name when `whole`), their values.
std::vector<std::string> HeaderValues(const std::string& all, const char* prefix, bool whole = true) {
    std::vector<std::string> values;
    std::string::size_type at = 0;
    size_t length = std::strlen(prefix);
    while (at < all.size()) {
        std::string::size_type end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(at, end - at);
        at = end + 1;
        std::string::size_type colon = line.find(':');
        if (colon == std::string::npos || (whole && colon != length) || colon < length ||
            strncasecmp(line.c_str(), prefix, length) != 0)
            continue;
        std::string value = line.substr(colon + 1);
        std::string::size_type first = value.find_first_not_of(" \t");
        std::string::size_type last = value.find_last_not_of(" \t\r");
        values.push_back(first == std::string::npos ? std::string() : value.substr(first, last - first + 1));
    }
    return values;
}

bool ReadPort(const std::string& text, unsigned& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    return port > 0 && port < 65536;
}

// "host[:port]" with the scheme's default port.
bool ReadHostAndPort(const std::string& text, const std::string& scheme, UrlOrigin& origin) {
    std::string host = text;
    std::string port;
    if (!host.empty() && host[0] == '[') {
        std::string::size_type close = host.find(']');
        if (close == std::string::npos)
            return false;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':')
                return false;
            port = host.substr(close + 2);
        }
        host.erase(close + 1);
    } else {
        std::string::size_type colon = host.find(':');
        if (colon != std::string::npos) {
            port = host.substr(colon + 1);
            host.erase(colon);
        }
    }
    if (host.empty())
        return false;
    origin.scheme = scheme;
    origin.host = Lower(host);
    if (port.empty()) {
        origin.port = scheme == "https" ? 443 : 80;
        return true;
    }
    return ReadPort(port, origin.port);
}

// "scheme://host[:port][/...]" of http or https, without user part.
bool ReadUrlOrigin(const std::string& url, UrlOrigin& origin) {
    std::string::size_type separator = url.find("://");
    if (separator == std::string::npos)
        return false;
    std::string scheme = Lower(url.substr(0, separator));
    if (scheme != "http" && scheme != "https")
        return false;
    std::string rest = url.substr(separator + 3);
    std::string authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (authority.find('@') != std::string::npos)
        return false;
    return ReadHostAndPort(authority, scheme, origin);
}

// The request's own origin: its connection's scheme, and the host and
// port of its one Host header.
bool OwnOriginOf(const std::string& all, const char* protocol, UrlOrigin& own) {
    std::vector<std::string> hosts = HeaderValues(all, "HTTP_HOST");
    std::string scheme = protocol && strcasecmp(protocol, "HTTPS") == 0 ? "https" : "http";
    return hosts.size() == 1 && ReadHostAndPort(hosts[0], scheme, own);
}

// The one value of the header is `wanted` (letter case aside).
bool OnlyValueIs(const std::string& all, const char* header, const char* wanted) {
    std::vector<std::string> values = HeaderValues(all, header);
    return values.size() == 1 && strcasecmp(values[0].c_str(), wanted) == 0;
}

bool NamesOwnOrigin(const std::string& url, bool ownKnown, const UrlOrigin& own) {
    UrlOrigin claimed;
    return ownKnown && ReadUrlOrigin(url, claimed) && claimed == own;
}

// The Accept of a browser's link, form or address (a page: "text/html"),
// which it never sends with a script, an image or a style sheet.
bool AsksForDocument(const std::string& all) {
    for (std::string accept : HeaderValues(all, "HTTP_ACCEPT"))
        if (Lower(accept).find("text/html") != std::string::npos)
            return true;
    return false;
}

// The request of this server's own making, or null.
HTTPRequest* OwnRequest(const EXTENSION_CONTROL_BLOCK* ecb) {
    return ecb->GetServerVariable == GetServerVariable ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr;
}

// A signed link or the local program's key: only on the server's own
// control blocks.
bool VouchedFor(const EXTENSION_CONTROL_BLOCK* ecb) {
    const HTTPRequest* request = OwnRequest(ecb);
    return request && (request->SignedLink || RequestHasLocalClientKey(request));
}

// The scheme the browser sent the request over. A request that another
// process of this installation forwarded carries the browser's head as it
// came, and names that scheme in its original-protocol header, which the
// process of the plain port does not take for its own protocol: the
// browser's Origin and Referer name the origin the browser saw.
std::string ProtocolOf(HTTPRequest* request) {
    const char* original = request->Forwarded ? FindHeaderValue(request->Headers, OriginalProtocolHeader) : nullptr;
    return original ? SkipWhiteSpace(original) : LookupServerVariable(request, "SERVER_PROTOCOL");
}

}  // namespace

namespace {

// What a request showed of its source: the verdict, and for the refusal's
// sentence the header that named another site or whether it came without
// any proof.
struct SourceFinding {
    RequestSource source;
    std::string otherSiteHeader;  // "Sec-Fetch-Site", "Origin" or "Referer"
};

SourceFinding FindSource(const EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb || VouchedFor(ecb))
        return {RequestSource::OwnPage, ""};
    // A control block that cannot tell its headers cannot show that no
    // other site sent it.
    if (!ecb->GetServerVariable)
        return {RequestSource::Foreign, ""};
    std::string all = VariableText(ecb, "ALL_HTTP");
    // Every mark of another site refuses first; only "Sec-Fetch-Site:
    // same-origin" and an Origin of this server prove the own page.
    bool own = false;
    for (const std::string& site : HeaderValues(all, "HTTP_SEC_FETCH_SITE")) {
        if (strcasecmp(site.c_str(), "same-origin") != 0)
            return {RequestSource::Foreign, "Sec-Fetch-Site"};
        own = true;
    }
    HTTPRequest* request = OwnRequest(ecb);
    std::string protocol = request ? ProtocolOf(request) : VariableText(ecb, "SERVER_PROTOCOL");
    UrlOrigin ownOrigin;
    bool ownKnown = OwnOriginOf(all, protocol.c_str(), ownOrigin);
    for (const std::string& url : HeaderValues(all, "HTTP_ORIGIN")) {
        if (!NamesOwnOrigin(url, ownKnown, ownOrigin))
            return {RequestSource::Foreign, "Origin"};
        own = true;
    }
    // A Referer of another site refuses; one of this server proves nothing,
    // since some browsers send the target's own origin on every request.
    for (const std::string& url : HeaderValues(all, "HTTP_REFERER"))
        if (!NamesOwnOrigin(url, ownKnown, ownOrigin))
            return {RequestSource::Foreign, "Referer"};
    if (own || (request && RequestCarriesPageToken(request)))
        return {RequestSource::OwnPage, ""};
    return {RequestSource::Unproven, ""};
}

}  // namespace

RequestSource SourceOfRequest(const EXTENSION_CONTROL_BLOCK* ecb) { return FindSource(ecb).source; }

bool RequestMayAct(const EXTENSION_CONTROL_BLOCK* ecb) { return SourceOfRequest(ecb) == RequestSource::OwnPage; }

bool RequestNamesOtherSite(const EXTENSION_CONTROL_BLOCK* ecb) {
    return SourceOfRequest(ecb) == RequestSource::Foreign;
}

std::string RefusalCauseOf(const EXTENSION_CONTROL_BLOCK* ecb) {
    SourceFinding finding = FindSource(ecb);
    switch (finding.source) {
    case RequestSource::OwnPage: return "";
    case RequestSource::Foreign:
        if (finding.otherSiteHeader.empty())
            return "The request's headers could not be read.";
        return "The request's " + finding.otherSiteHeader + " header names another site than this server.";
    case RequestSource::Unproven: break;
    }
    return std::string("The request carries no proof that a page of this server sent it: no page token (the ") +
           PageTokenField + " field or the " + PageTokenHeader +
           " header), no \"Sec-Fetch-Site: same-origin\" and no Origin header that names this server.";
}

std::string RefusalTextOf(const EXTENSION_CONTROL_BLOCK* ecb) {
    std::string cause = RefusalCauseOf(ecb);
    return std::string(RefusedRequestReason) + (cause.empty() ? "" : " " + cause);
}

OtherSite OtherSiteOfHead(const char* allHttp, const char* protocol) {
    std::string all = allHttp ? allHttp : "";
    bool other = false;
    std::vector<std::string> sites = HeaderValues(all, "HTTP_SEC_FETCH_SITE");
    for (const std::string& site : sites)
        other = other || (strcasecmp(site.c_str(), "same-origin") != 0 && strcasecmp(site.c_str(), "none") != 0);
    if (other) {
        // Only a top-level navigation leaves another site's page: a frame
        // ("iframe", "frame") navigates too, but inside that page.
        bool navigation = OnlyValueIs(all, "HTTP_SEC_FETCH_MODE", "navigate") &&
                          OnlyValueIs(all, "HTTP_SEC_FETCH_DEST", "document");
        return navigation ? OtherSite::Navigation : OtherSite::PagePart;
    }
    UrlOrigin own;
    bool ownKnown = OwnOriginOf(all, protocol, own);
    std::vector<std::string> origins = HeaderValues(all, "HTTP_ORIGIN");
    for (const std::string& url : origins)
        if (!NamesOwnOrigin(url, ownKnown, own))
            return OtherSite::Navigation;
    // A browser without Fetch Metadata names the page that made the request
    // in its Referer, and sends no Origin with a script, an image or a style
    // sheet: only what asks for a document is taken for a navigation.
    std::vector<std::string> referers = HeaderValues(all, "HTTP_REFERER");
    for (const std::string& url : referers)
        if (!NamesOwnOrigin(url, ownKnown, own))
            return AsksForDocument(all) ? OtherSite::Navigation : OtherSite::PagePart;
    return OtherSite::No;
}

OtherSite OtherSiteOfRequest(HTTPRequest* request) {
    return OtherSiteOfHead(LookupServerVariable(request, "ALL_HTTP"), ProtocolOf(request).c_str());
}

bool ReplyMaySetCookie(HTTPRequest* request) {
    return !request || request->SignedLink || OtherSiteOfRequest(request) == OtherSite::No;
}

void MarkQueryLeftOut(EXTENSION_CONTROL_BLOCK* ecb) {
    if (ecb && ecb->GetServerVariable == GetServerVariable && ecb->ConnID)
        static_cast<HTTPRequest*>(ecb->ConnID)->QueryLeftOut = 1;
}
