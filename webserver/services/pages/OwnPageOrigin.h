// The built-in extension's answer to a request that would make it act
// although it may not (RequestMayAct, RequestSource.h), so that neither
// another site nor a link opened from outside the browser can make a
// browser post a login, remove a certificate, purge or shut the server
// down.
#pragma once

struct EXTENSION_CONTROL_BLOCK;

// Unless the request may act (one of this server's pages, a signed link,
// the local program's key, a program with the page token or an Origin of
// this server): status 403, a page that says what the request lacked, and
// true.
bool RefusedCrossSite(EXTENSION_CONTROL_BLOCK* ecb);
// A login's refusal, whose password is its proof: only where a browser's
// mark names another site (RequestNamesOtherSite), the same answer.
bool RefusedOtherSite(EXTENSION_CONTROL_BLOCK* ecb);
// The answer to a request refused as another site's: status 403 and a
// page that says what the request lacked.
void AnswerCrossSite(EXTENSION_CONTROL_BLOCK* ecb);
