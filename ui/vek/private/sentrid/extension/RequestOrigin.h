// Whether a diagnostics request may act, as the web server's one rule
// tells it (RequestMayAct, webserver/http/RequestSource.h): a request that
// proves it comes from one of this server's pages (its page token,
// "Sec-Fetch-Site: same-origin", an Origin of this server), or of the local
// command-line program with its key, may make the diagnostics act, a
// program's too. Any other request (a link opened from outside the
// browser, another site's page, a request without such a proof) is served
// as a plain view of its page, without its form; the fixed addresses that
// act by themselves refuse it with 403.
#pragma once

#include "webserver/http/RequestSource.h"

#include <string>

struct EXTENSION_CONTROL_BLOCK;

// Raised where a request that may not act would act; the dispatch answers
// it with 403. Not a std::exception, so no general handler takes it.
struct CrossSiteRequest {};

// Raises CrossSiteRequest unless RequestMayAct.
void RequireRequestMayAct(EXTENSION_CONTROL_BLOCK* ecb);

// Raised where a request asks for what only a local administrator may do
// (the server-side save); the dispatch answers it with 403.
struct NotLocalAdministrator {};

// Raised where a request asks for what only the administrator may do; the
// dispatch answers it with 403, telling `refused` (one of the texts below,
// translated when told), and nothing of it acts.
struct NotAdministrator {
    const char* refused;
};

// What only the administrator may do, each as its refusal tells it.
namespace administratoronly {
constexpr const char* configuration = "Only the administrator can change the engine configuration or debug output.";
constexpr const char* engineCommand = "Only the administrator can send commands to the engine.";
constexpr const char* program = "Only the administrator can start programs on the server.";
constexpr const char* stop = "Only the administrator can stop the server.";
constexpr const char* capture = "Only the administrator can schedule captures.";
// The engine's own text for a test only the administrator runs.
constexpr const char* test = "Only the administrator may run this test";
}  // namespace administratoronly

// True for a request with administrator rights: a login of the
// administrator group, the local administrator access, or the local
// command-line program's key. False for a control block this server did not
// make.
bool RequestHasAdministratorRights(EXTENSION_CONTROL_BLOCK* ecb);

// Puts the text (HTML) into the server's status page that answers the
// request with an error status; nothing for a control block this server did
// not make.
void SetStatusPageText(EXTENSION_CONTROL_BLOCK* ecb, const std::string& html);

// True for a request of the local command-line program (its key), or one
// from 127.0.0.1 whose session has administrator rights (a login of the
// administrator group, or local administrator access). False without a
// request made by this server.
bool RequestIsLocalAdministrator(EXTENSION_CONTROL_BLOCK* ecb);
