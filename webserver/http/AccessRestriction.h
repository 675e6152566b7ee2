// Whether a request may reach its extension, and whether it first needs a
// login: the master serves pages over HTTPS only, agents serve their own
// machine only, the control requests between server processes come only
// from another server process of this machine, and anonymous users go to
// the login page unless anonymous or local access is allowed.
#pragma once

#include <cstdint>

struct HTTPRequest;

// What the access rules make of a request, from its head alone.
struct AccessDecision {
    bool Allowed;         // it may reach its extension
    bool LoginRequired;   // allowed, but its user must log in first
    bool HttpsPage;       // refused with the page that sends the browser to HTTPS
    bool ControlRefused;  // a control request from outside: refused with 403
};
// The user is the one the request is bound to (before its session update:
// anonymous).
AccessDecision DecideAccess(HTTPRequest* request);
// True when the rules will refuse the request or send it to the login
// page: its body is not needed then. A request whose cookie token names a
// logged-in user is not sent to the login page.
bool AccessRefusesBeforeBody(HTTPRequest* request);

// True when the request may go on; *result is 1015 when it needs a login
// first. A refused request gets *result 4 and, on the master over plain
// HTTP, a page that sends the browser to HTTPS; a control request from
// outside gets 403.
bool TzkWexoRestrictAccess(HTTPRequest* request, uint32_t* result);
