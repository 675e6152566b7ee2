// Requests that present the local client key (LocalClientKey.h).
#pragma once

struct HTTPRequest;
struct EXTENSION_CONTROL_BLOCK;

// Marks the request (HTTPRequest::LocalClientKey) when it came from
// 127.0.0.1 with the key this process accepts; a key from anywhere else,
// or a wrong one, counts for nothing.
void ApplyLocalClientKey(HTTPRequest* request);
// A marked request runs as the local administrator for itself alone; its
// session, if any, stays as it was.
void GrantLocalClientKeyUser(HTTPRequest* request);
// Whether the request presented the local client key.
bool RequestHasLocalClientKey(const HTTPRequest* request);
// The same for an extension's control block; false for a control block
// this server did not make.
bool ControlBlockHasLocalClientKey(const EXTENSION_CONTROL_BLOCK* ecb);

// True for a control block this server made whose request carries the
// local client key, or whose session is an administrator's (a login of the
// administrator group, or local administrator access).
bool ControlBlockHasAdministratorRights(const EXTENSION_CONTROL_BLOCK* ecb);
