// The built-in extension's answer to a request that would make it act
// without coming from one of this server's own pages (RequestSource.h), so
// that another site cannot make a browser post a login, remove a
// certificate, purge or shut the server down through a link.
#pragma once

struct EXTENSION_CONTROL_BLOCK;

// Unless the request came from one of this server's pages (or is a signed
// link or the local program's): status 403, the empty status page, and true.
bool RefusedCrossSite(EXTENSION_CONTROL_BLOCK* ecb);
// The answer to a request refused as another site's: status 403 and the
// empty status page.
void AnswerCrossSite(EXTENSION_CONTROL_BLOCK* ecb);
