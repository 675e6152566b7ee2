// Request processing: the method check, secure-task links, the control
// block, the choice of extension, URL mapping, access rules, serialisation
// per URL, the extension call, the login redirect, the server's own reply
// and the request's clean-up.
#pragma once

#include <ctime>

struct HTTPRequest;
struct WEXOIsapiReference;
struct EXTENSION_CONTROL_BLOCK;

// The result of the last reply step (0 when all went well).
int ProcessHttpRequest(HTTPRequest* request);
// Without a URL text maps the request's FullUri and sets PATH_TRANSLATED and
// the mapped name; with one only fills the output buffer (260 bytes).
bool TzkWexoMapUrlToPath(HTTPRequest* request, WEXOIsapiReference* extension, const char* url, char* output);
// The text requests are serialised under, or none.
const char* SerializationKey(HTTPRequest* request);
// True while an older live request holds the key.
bool CheckForActiveRequestBlock(HTTPRequest* request, const char* key, time_t deadline, bool verbose);
bool RequestForCIMOM(const char* uri);
// The first occurrence of the name in the request's HTTP_COOKIE, or none.
const char* FindRequestCookie(const char* name, EXTENSION_CONTROL_BLOCK* ecb);
