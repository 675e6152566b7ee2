// Whether a request came from a page of this server. A request that makes
// the diagnostics act (every POST; a query or body naming xmlCommand,
// testMode, advancedMode, killDiags or saveAs; a page whose tags cancel the job,
// end its time or stop the program) must carry an Origin header, else a
// Referer, whose scheme, host and port are the request's own (its
// connection's scheme and its Host header); otherwise it is refused with
// 403 before anything runs, so that another site cannot make a browser
// drive the diagnostics.
#pragma once

#include <string>

struct EXTENSION_CONTROL_BLOCK;

// Raised where a request that may not act would act; the dispatch answers
// it with 403. Not a std::exception, so no general handler takes it.
struct CrossSiteRequest {};

// True when the request's Origin (or, without one, its Referer) names the
// request's own scheme, host and port, or when the request carries the
// local client key of the command-line program (LocalClientKey.h). False
// without either header, with "null", with a header given twice, or
// without a Host header. A call without a request (an internal one) may
// act.
bool RequestMayAct(EXTENSION_CONTROL_BLOCK* ecb);

// Raises CrossSiteRequest unless RequestMayAct.
void RequireRequestMayAct(EXTENSION_CONTROL_BLOCK* ecb);

// True when the method is POST (without case) or the form text names one of
// the fields that act (names compared without case).
bool RequestWouldAct(const std::string& method, const std::string& form);

// Scheme, lower-case host and port of "scheme://host[:port][/...]"
// (default ports 80 and 443); false when the text is no such URL.
struct UrlOrigin {
    std::string scheme;
    std::string host;
    unsigned port = 0;
    bool operator==(const UrlOrigin& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};
bool ReadUrlOrigin(const std::string& url, UrlOrigin& origin);

// Raised where a request asks for what only a local administrator may do
// (the server-side save); the dispatch answers it with 403.
struct NotLocalAdministrator {};

// True for a request of the local command-line program (its key), or one
// from 127.0.0.1 whose session has administrator rights (a login of the
// administrator group, or local administrator access). False without a
// request made by this server.
bool RequestIsLocalAdministrator(EXTENSION_CONTROL_BLOCK* ecb);
