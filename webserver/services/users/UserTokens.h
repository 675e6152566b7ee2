// What the login and password-change handlers do with the tokens they
// make: a login (0002) or password-change (0004) token counts only in the
// request that made it, and only once that request has given it here.
#pragma once

struct HTTPRequest;

// The token becomes the request's own (the only 0002 or 0004 token its
// session update accepts) and takes the place of the token in the
// request's HTTP_COOKIE; the update that follows checks it.
void UseRequestToken(HTTPRequest* request, const char* token);
