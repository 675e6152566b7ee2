// What the built-in extension does for the exchanges between server
// processes (stand-in for the web-server services): forwarding a request to
// the process that owns its extension (ClientServices.h), and the control
// requests /Proxy/Verify, /Proxy/Reconnect, /Proxy/Registration and
// /proxy/resetclientcas.
#pragma once

#include "ClientServices.h"

#include <cstdint>

struct HTTPRequest;
struct WorkingSet;
struct EXTENSION_CONTROL_BLOCK;

// Asks the master to reconnect, naming this instance's version.
void SendReconnectRequest(WorkingSet* ws);
// The control requests of the built-in extension. True when the path is
// one of them, with the extension's result in *result.
bool ProxyControlRequest(EXTENSION_CONTROL_BLOCK* ecb, const char* path, uint32_t* result);
