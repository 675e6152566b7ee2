// The built-in extension's answer to a request that would make it act
// although it may not (RequestMayAct, RequestSource.h), so that neither
// another site nor a link opened from outside the browser can make a
// browser post a login, remove a certificate, purge or shut the server
// down.
#pragma once

struct EXTENSION_CONTROL_BLOCK;

// Unless the request may act (one of this server's pages, a signed link,
// the local program's key, a program without browser marks): status 403,
// the empty status page, and true.
bool RefusedCrossSite(EXTENSION_CONTROL_BLOCK* ecb);
// The answer to a request refused as another site's: status 403 and the
// empty status page.
void AnswerCrossSite(EXTENSION_CONTROL_BLOCK* ecb);
