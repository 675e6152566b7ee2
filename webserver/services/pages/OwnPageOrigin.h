// Whether a request that makes the built-in extension act came from one of
// this server's own pages, so that another site cannot make a browser post
// a login, remove a certificate, purge, shut the server down or change its
// settings through a link.
#pragma once

struct HTTPRequest;
struct EXTENSION_CONTROL_BLOCK;

// The request's Origin header, or without one its Referer, names the
// request's own scheme (its connection's), host and port (its Host header).
// False without a Host header or without both.
bool RequestFromOwnPage(HTTPRequest* request);
// The signs a browser gives of a request that another site started: a
// Sec-Fetch-Site other than "same-origin" or "none", or an Origin or a
// Referer that names another scheme, host or port than the request's own.
// A request without these headers (a program's, a management server's)
// shows none.
bool RequestFromOtherSite(HTTPRequest* request);
// Unless the request came from one of this server's pages: status 403, the
// empty status page, and true.
bool RefusedCrossSite(EXTENSION_CONTROL_BLOCK* ecb);
// The answer to a request refused as another site's: status 403 and the
// empty status page.
void AnswerCrossSite(EXTENSION_CONTROL_BLOCK* ecb);
