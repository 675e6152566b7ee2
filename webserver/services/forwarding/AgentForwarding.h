// Forwarding a request to the server process that owns its extension, and
// relaying that process's answer to the browser (TzkWexoSetupProxy itself
// is declared for the client in ClientServices.h).
#pragma once

#include "webserver/client/ClientServices.h"

struct EXTENSION_CONTROL_BLOCK;

// Adds the browser request's headers to the client request in order: the
// session cookie becomes a forwarding token for the owner, and headers of
// the installation's own "Tresko-" family are dropped.
void CopyRequestHeaders(HTTPClient* client, HTTPRequest* request);
// Response callback of a forwarded request: once the answer is complete,
// writes its status line, headers (a persistent session cookie made a
// secure session cookie for "/") and body to the browser.
int RedirectProcess(HTTPClient* client);
// Status 503: the path in bold "is not responding."
void SendNotResponding(EXTENSION_CONTROL_BLOCK* ecb, const char* path);
