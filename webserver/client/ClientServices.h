// What the client takes from the web-server services: sending a request on
// to the process that owns its extension. The services define it (today the
// stand-in in services/).
#pragma once

#include "webserver/client/HttpClient.h"

struct HTTPRequest;

// Sends the request through the connected client record: the request line
// as it came, the request's headers, the forwarding headers with this
// installation's forwarding secret, and its body; the response goes to the
// completion callback; the record is freed at the end.
void TzkWexoSetupProxy(HTTPRequest* request, HTTPClient* client, const char* requestLine, HTTPClientCallback callback,
                       void* userObject, HTTPClientCompletion completion);
