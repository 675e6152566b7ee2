// Single-login ("/PROXY/SSO") and secure-task ("/PROXY/STE") links: six
// query parameters signed by a trusted management server.
#pragma once

struct HTTPRequest;
struct SteParameter;

constexpr int SteParameterCount = 6;

// The request's parameter table: TKN, KEY, WQ, UN, UA, URL, all empty.
SteParameter* MakeSteParameters(HTTPRequest* request);
// The parameter's value, or "".
const char* SteParameterValue(HTTPRequest* request, const char* name);

// Validates the link and fills the request's parameters; false with the
// reason written to the event log.
bool CheckSsoSteRequest(HTTPRequest* request);
// A secure-task link that passes the check becomes a request for the linked
// page with a user token of the link's user; false when the check fails.
bool AcceptSteRequest(HTTPRequest* request);
// The whole host text is one of the server's IPv4 addresses.
bool IsOwnAddress(const char* host, HTTPRequest* request);
// Makes the request one for the URL's path ("GET " or "POST ", the path and
// the request's version), with the server variables that line gives; a
// URL that does not parse changes nothing.
void RewriteRequestLine(const char* url, HTTPRequest* request);

// The text a management server signs: KEY, WQ, UN, UA and URL joined by ':'.
const char* SteSignedText(HTTPRequest* request, char* buffer, int size);
