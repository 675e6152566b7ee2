// Mapping a request's URL to a file under its extension's directory, and
// the small request tests that go with it.
#pragma once

struct HTTPRequest;
struct WEXOIsapiReference;
struct EXTENSION_CONTROL_BLOCK;

// Without a URL text maps the request's FullUri and sets PATH_TRANSLATED and
// the mapped name; with one only fills the output buffer (260 bytes).
bool TzkWexoMapUrlToPath(HTTPRequest* request, WEXOIsapiReference* extension, const char* url, char* output);
bool RequestForCIMOM(const char* uri);
// The first occurrence of the name in the request's HTTP_COOKIE, or none.
const char* FindRequestCookie(const char* name, EXTENSION_CONTROL_BLOCK* ecb);
