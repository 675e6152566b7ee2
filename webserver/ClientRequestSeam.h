// Plain-HTTP GET requests that an instance sends to the master or an agent
// on its own host address (verify, reconnect, registration). The HTTP
// client replaces ClientRequestSeam.cpp; until then no request starts.
#pragma once

struct WorkingSet;

// Sends GET `path` to `port` at the instance's HostNetIp and waits for the
// response. Returns false when the request never started; otherwise true
// with the response's status code in *statusCode (0 when none came).
bool WexoProxyGet(WorkingSet* ws, unsigned port, const char* path, int* statusCode);
