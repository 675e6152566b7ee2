// Where a request came from, as a browser tells it, and the one rule by
// which every page, form, tag and fixed address of the server, the
// diagnostics extension's too, decides whether a request may act. A
// request acts only with a proof that another site cannot send: the page
// token that only this server's pages carry (a form's hidden field, a
// query field, a script's header), "Sec-Fetch-Site: same-origin", an
// Origin that names this server, the local command-line program's key or
// a management server's signed link. A browser's marks that name another
// site (Sec-Fetch-Site, an Origin or a Referer of another origin) refuse
// the request first; a Referer of this server proves nothing (some
// browsers send it on every request), and the User-Agent decides nothing.
#pragma once

#include <string>

struct EXTENSION_CONTROL_BLOCK;
struct HTTPRequest;

// The field of a form or a query, and the header of a script's request,
// that carry the page token.
constexpr const char* PageTokenField = "pageToken";
constexpr const char* PageTokenHeader = "X-Page-Token";

enum class RequestSource {
    // Proven to be one of this server's pages: it carries the page token,
    // says "Sec-Fetch-Site: same-origin" or has an Origin that names the
    // request's own scheme (its connection's), host and port (its Host
    // header), and no mark says otherwise. A management server's signed
    // link and the local command-line program with its key count as the
    // server's own.
    OwnPage,
    // No mark of another site, and no proof either: a typed address, a
    // bookmark, a program without the token or an Origin, a browser that
    // sends only a Referer of this server or no mark at all.
    Unproven,
    // A browser's mark of another site: "Sec-Fetch-Site" none (a link
    // opened from a mail or chat program, a bookmark, a typed address),
    // same-site or cross-site; an Origin or Referer ("null" or empty too)
    // that names another scheme, host or port than the request's own. So
    // is a control block without the server's variables, whose headers
    // cannot be read.
    Foreign,
};

// The source of the request, read through the control block's server
// variables (ALL_HTTP, SERVER_PROTOCOL), so that any extension may ask;
// the signed link and the local key count only on a control block this
// server made, and so does the scheme that a request another process of
// this installation forwarded names as the browser's. Without a control
// block (an internal call): OwnPage.
RequestSource SourceOfRequest(const EXTENSION_CONTROL_BLOCK* ecb);

// Whether the request may act (change a setting, a session, a password or
// a file, start or stop a job, set a cookie other than the login's, get a
// data file that another site could read by script): only a proven one
// (OwnPage) may; any other gets its page as a plain view, or 403 where the
// page has nothing to show. Every place that acts asks this, and only this.
bool RequestMayAct(const EXTENSION_CONTROL_BLOCK* ecb);

// Whether a browser's mark names another site (RequestSource::Foreign): a
// login, whose password is its proof, is refused only for this.
bool RequestNamesOtherSite(const EXTENSION_CONTROL_BLOCK* ecb);

// Why a request that may not act was refused, or acted on nothing, in one
// sentence for the user (the refusal pages say it).
constexpr const char* RefusedRequestReason =
    "This address acts only for the pages of this server and for programs such as curl or a script, not when "
    "it is typed in, opened from a bookmark or a link, or sent by another site.";

// What the request lacked, or what refused it, in one sentence for the
// user and the program that sent it: the mark of another site it carries,
// or the proof it did not bring. Empty for a request that may act.
std::string RefusalCauseOf(const EXTENSION_CONTROL_BLOCK* ecb);

// The refusal's sentence and its cause, as the 403 pages say them.
std::string RefusalTextOf(const EXTENSION_CONTROL_BLOCK* ecb);

// What a plain view says at the top of its page when it left out what the
// request asked (a query's or a form's settings or commands, a logout), in
// one sentence for the user, in the words of the refusal's.
constexpr const char* QueryLeftOutReason =
    "This page is shown without what its address asked for: an address acts only for the pages of this server and "
    "for programs such as curl or a script, not when it is typed in, opened from a bookmark or a link, or sent by "
    "another site.";

// The whole query of a redirect's address that leads a request that may
// not act on without the query it asked (the diagnostics' directory
// address without its slash): the page it leads to asks nothing, but says
// that it left the query out, as a plain view does.
constexpr const char* QueryLeftOutMarker = "queryLeftOut";

// What a request's head says about another site's page having made it.
// Another site is any but the request's own origin: "Sec-Fetch-Site"
// cross-site or same-site (or a value no browser sends); where the browser
// sends no "Sec-Fetch-Site" (older browsers send no Fetch Metadata), an
// Origin or a Referer that names another scheme, host or port ("null"
// too). A typed address, a bookmark ("none"), the server's own page and a
// request without any mark are none of these: the last acts nowhere
// without its proof (RequestMayAct), whatever its User-Agent.
enum class OtherSite {
    No = 0,
    // A top-level navigation ("Sec-Fetch-Mode: navigate" with
    // "Sec-Fetch-Dest: document": a link, a form), or, without Fetch
    // Metadata, a request whose marks cannot tell: an Origin (a form's
    // post, a fetch, whose reply that site cannot read), or a Referer with
    // an Accept that asks for a document, as a browser's link or form
    // does. Served as
    // a plain view, but its reply sets no cookie, so that the browser keeps
    // the session it has.
    Navigation = 1,
    // A part of another site's page (a script, a frame, an image, a fetch,
    // anything but a top-level navigation), and without Fetch Metadata a
    // request that names another site only in its Referer and asks for no
    // document (an older browser's script, image or style sheet): refused
    // before any work, with no data and no cookie.
    PagePart = 2,
};

// The head's verdict from its header lines as the ALL_HTTP variable holds
// them ("HTTP_NAME:value" lines) and its SERVER_PROTOCOL ("HTTPS" on TLS).
OtherSite OtherSiteOfHead(const char* allHttp, const char* protocol);

// The verdict on the request's head once its server variables are filled,
// by the scheme the browser used (a forwarded request's original one).
OtherSite OtherSiteOfRequest(HTTPRequest* request);

// Whether a reply to the request may set a cookie: not to another site's
// request, unless a management server's signed link vouches for it (its
// session is the link's own).
bool ReplyMaySetCookie(HTTPRequest* request);

// Records that the request is answered as a plain view that left out what
// it asked, so that every HTML page of its reply tells the user so
// (PlainViewNotice.h). Nothing for a control block this server did not
// make.
void MarkQueryLeftOut(EXTENSION_CONTROL_BLOCK* ecb);
