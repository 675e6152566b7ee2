/*
 * Judges each request by its URI, its transport, where it came from and the server's role, and
 * answers the ones it turns away. DecideAccess holds the rules and builds no reply itself.
 * AccessRefusesBeforeBody uses it to tell whether the body is worth reading, and
 * TzkWexoRestrictAccess turns the same decision into a result code and, for some refusals, a page.
 * Both decide afresh from the shared WorkingSet, so a reconfiguration between the two calls can
 * change the outcome.
 */
#include "webserver/http/AccessRestriction.h"

#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/core/LocalClientKey.h"
#include "webserver/http/RequestUpcalls.h"
#include "webserver/http/ServerVariables.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/UserOptions.h"
#include "webserver/core/WorkingSet.h"
#include "webserver/os/OSCriticalSections.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char* const tag = "access";

// The control requests between server processes.
const char* const controlPrefixes[] = {"/proxy/registration", "/proxy/verify", "/proxy/reconnect",
                                       "/proxy/resetclientcas", "/proxy/reloadinifile"};
// Served over plain HTTP to clients of this machine even when the request was not forwarded; other
// unforwarded local requests get the HTTPS page.
const char* const localPlainPrefixes[] = {"/proxy/registration",   "/proxy/verify",       "/proxy/reconnect",
                                          "/proxy/wqstatusreport", "/proxy/statusreport", "/proxy/translatetag",
                                          "/survey/surveyexe",     "/proxy/LookupTag"};
const char* const remotePlainPrefixes[] = {"/proxy/wqstatusreport", "/proxy/statusreport"};
// Being listed here only waives the login, and the transport rules still come first: an
// unforwarded "/proxy/getkey" over plain HTTP gets the HTTPS page, while over TLS it passes
// without a login.
const char* const noLoginPrefixes[] = {"/proxy/wqstatusreport", "/proxy/statusreport",  "/proxy/getkey",
                                       "/proxy/resetclientcas", "/proxy/reloadinifile", "/survey/surveyexe"};

// Compares without regard to case and only over the prefix's length, so "/Proxy/VerifyAll" matches
// "/proxy/verify". A prefix added to a list therefore covers every URI that continues it. A null
// uri matches nothing.
template <size_t N>
bool BeginsWithAny(const char* uri, const char* const (&prefixes)[N]) {
    for (const char* prefix : prefixes)
        if (uri && strncasecmp(uri, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

// The host to send the browser to: the request's Host header without its
// port when it is a host name or address, else the server's own name.
std::string RedirectHost(HTTPRequest* request) {
    const char* header = FindHeaderValue(request->Headers, "Host");
    if (header) {
        const char* value = SkipWhiteSpace(header);
        // An IPv6 address has colons of its own, so it ends at its bracket: "[::1]:2301" gives 4 +
        // 1 = 5 characters, "[::1]". A name ends at the first colon: "web1:2301" gives 4. With no
        // closing bracket the length is one past the text's end, which the check against strlen
        // below turns down.
        size_t length = value[0] == '[' ? std::strcspn(value, "]") + 1 : std::strcspn(value, ":");
        while (length > 0 && (value[length - 1] == ' ' || value[length - 1] == '\t'))
            --length;
        if (length <= std::strlen(value) && IsValidHostText(value, length))
            return std::string(value, length);
    }
    return request->ws->HostName;
}

// The page reloads itself at the HTTPS address after one second. A forwarded request gets that
// refresh alone, any other also the explanation and a link to follow by hand.
void SendHttpsPage(HTTPRequest* request, bool forwarded) {
    std::string host = HtmlEscape(RedirectHost(request).c_str());
    std::string uri = HtmlEscape(request->FullUri ? request->FullUri : "");
    const char* query = LookupServerVariable(request, "QUERY_STRING");
    std::string target = "https://" + host + ":2381" + uri + (*query ? "?" : "") + HtmlEscape(query);
    std::string page = "<head><META HTTP-EQUIV=\"refresh\" CONTENT=\"1;URL=" + target + "\"></head>";
    if (forwarded) {
        if (DebugCategoryEnabled(DebugBasic))
            TzkWexoDebugPrint("TzkWexoRestrictAccess[%d]: Redirected Vek request, URI='%s' to HTTPS\n", request->Socket,
                              request->FullUri ? request->FullUri : "");
    } else {
        page +=
            "<H2>Unable to complete your request due to added security features</H2><p>This version of Orvane's "
            "management software has added new security features which include only allowing access to the "
            "web-enabled interface using the secure HTTPS protocol.  This protocol is accessed at a new port, 2381, "
            "instead of the port, 2301, used for HTTP access.</p><p>One of the aspects of HTTPS is the requirement for "
            "a server certificate.  Unless the individual installing the management software has imported a "
            "certificate signed by a particular certificate authority the management software will be using a "
            "self-signed certificate.  When a browser first makes an HTTPS connection to the Orvane management "
            "software on port 2381 it will attempt to verify the certificate.  If the certificate it is presented "
            "with by the management software has not been signed by one of the certificate authorities installed in "
            "the browser then the user will be presented with a dialog and given the option of whether to accept the "
            "certificate or not.  The certificate needs to be accepted to connect to the management "
            "software.</p><p>The user has the option of installing the self-signed certificate into the browser to "
            "avoid this challenge in the future.  However if the self-signed certificate is regenerated then the same "
            "process will have to be followed again.</p>This link is to the <a href=" +
            target + ">equivalent secure link</a>.";
    }
    SendBufferForm(request->ControlBlock, nullptr, page.c_str());
}

}  // namespace

AccessDecision DecideAccess(HTTPRequest* request) {
    WorkingSet* ws = request->ws;
    const char* uri = request->FullUri ? request->FullUri : "";
    // The role as it stands: a reconfiguration sets the port under
    // critical section 2.
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool master = IsMaster(ws);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool local = IsLocalClient(request);
    bool forwarded = request->Forwarded != 0;
    // All fields start false, so a path that returns early without setting Allowed refuses the
    // request.
    AccessDecision decision = {};
    // This comes before the role and TLS are looked at, so even a control request over TLS is
    // refused unless it is both local and forwarded.
    if (BeginsWithAny(uri, controlPrefixes) && !(local && forwarded)) {
        decision.ControlRefused = true;
        return decision;
    }
    if (!master) {
        // An agent serves the requests that its master forwards, the
        // control requests among them.
        decision.Allowed = local && forwarded;
    } else if (request->Tls) {
        // TLS settles the transport question for local and remote clients alike; only the login
        // rules remain.
        decision.Allowed = true;
    } else if (local) {
        decision.Allowed = forwarded || BeginsWithAny(uri, localPlainPrefixes);
        decision.HttpsPage = !decision.Allowed;
    } else {
        decision.Allowed = BeginsWithAny(uri, remotePlainPrefixes);
        decision.HttpsPage = !decision.Allowed;
    }
    if (!decision.Allowed)
        return decision;
    // Reached only by allowed requests, so a refused one never waits for the options. The flags
    // are copied under the section, and the tests below all work on that one copy.
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    WaitForOptionsInForce(ws);
    uint32_t flags = ws->Flags;
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    // While the WsOptionAnonymousAccess bit is clear, nobody is asked to log in. When it is set, a
    // local client is still let through if both local-access bits are set and the second is not
    // the administrator kind, or if ConsoleLocalAccess holds.
    bool anonymousAllowed =
        !(flags & WsOptionAnonymousAccess) ||
        ((flags & WsOptionLocalAccessEnabled) && (flags & WsLocalAccessNotAdministrator) && local) ||
        (ConsoleLocalAccess() && local);
    bool localAdministrator = (request->ForwardingFlags == 0 && IsLocalAdministratorAccess(request)) ||
                              request->LocalClientKey;
    // A valid secure-task link has become a request for the page it names:
    // it stays a secure-task request, which its extension answers.
    bool secureTask = IsSteRequest(uri) || request->SignedLink;
    // One exemption is enough to drop the login. The login URL has to be among them, or an
    // anonymous user sent there would be asked to log in before reaching it.
    decision.LoginRequired = !anonymousAllowed && IsAnonymousUser(request) && !secureTask && !IsSsoRequest(uri) &&
                             !TzkWexoIsLoginUrl(request) && !localAdministrator && !BeginsWithAny(uri, noLoginPrefixes);
    return decision;
}

// Sends nothing and sets no result: a caller that gets true still needs TzkWexoRestrictAccess to
// produce the answer.
bool AccessRefusesBeforeBody(HTTPRequest* request) {
    AccessDecision decision = DecideAccess(request);
    // The session is bound once the body is read: a token of a logged-in
    // user counts already.
    return !decision.Allowed || (decision.LoginRequired && !SessionTokenNamesUser(request));
}

// A true return alone does not mean that the user is cleared: a request that needs a login also
// returns true, with the need shown only in *result. When no login is needed *result is left as it
// was, so the caller must set it beforehand. A null result is accepted.
bool TzkWexoRestrictAccess(HTTPRequest* request, uint32_t* result) {
    const char* uri = request->FullUri ? request->FullUri : "";
    AccessDecision decision = DecideAccess(request);
    if (decision.Allowed) {
        if (decision.LoginRequired) {
            if (result)
                *result = HSE_STATUS_AUTHORIZATION;
            if (DebugCategoryEnabled(DebugSecurity))
                TzkWexoDebugPrint("TzkWexoRestrictAccess[%d]: (HSE_STATUS_AUTHORIZATION) Disallowed to %s\n",
                                  request->Socket, uri);
        }
        return true;
    }
    if (result)
        *result = HSE_STATUS_ERROR;
    if (DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("TzkWexoRestrictAccess[%d]: (HSE_STATUS_ERROR) Disallowed to %s\n", request->Socket, uri);
    // An agent's refusal of an ordinary request matches neither branch: nothing is sent here, and
    // the caller has only the false return and *result to go by.
    if (decision.HttpsPage) {
        SendHttpsPage(request, request->Forwarded != 0);
    } else if (decision.ControlRefused && request->ControlBlock) {
        request->ControlBlock->dwHttpStatusCode = 403;
        SendMessagePage(request->ControlBlock, nullptr, nullptr);
    }
    return false;
}
