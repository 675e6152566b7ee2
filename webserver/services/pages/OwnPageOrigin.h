// Whether a request that makes the built-in extension act came from one of
// this server's own pages, so that another site cannot make a browser post
// a login, remove a certificate, purge or shut the server down.
#pragma once

struct HTTPRequest;
struct EXTENSION_CONTROL_BLOCK;

// The request's Origin header, or without one its Referer, names the
// request's own scheme (its connection's), host and port (its Host header).
// False without a Host header or without both.
bool RequestFromOwnPage(HTTPRequest* request);
// Unless the request came from one of this server's pages: status 403, the
// empty status page, and true.
bool RefusedCrossSite(EXTENSION_CONTROL_BLOCK* ecb);
