// Whether a request may reach its extension, and whether it first needs a
// login: the master serves pages over HTTPS only, agents serve their own
// machine only, and anonymous users go to the login page unless anonymous
// or local access is allowed.
#pragma once

#include <cstdint>

struct HTTPRequest;

// True when the request may go on; *result is 1015 when it needs a login
// first. A refused request gets *result 4 and, on the master over plain
// HTTP, a page that sends the browser to HTTPS.
bool TzkWexoRestrictAccess(HTTPRequest* request, uint32_t* result);
