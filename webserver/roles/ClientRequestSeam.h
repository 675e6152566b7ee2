// Plain-HTTP GET requests that an instance sends to the master or an agent
// on its own host address (verify, reconnect, registration) or on the
// loopback address (the master's notice of new trusted certificates), made
// through the server's client.
#pragma once

struct WorkingSet;

constexpr int HttpOk = 200;  // the status code of an answered request

// Sends GET `path` to `port` at the instance's HostNetIp with the
// installation's forwarding key, and waits for the response. Returns false when the request never started (no
// connection); otherwise true with the response's status code in *statusCode (0 when no complete response came).
bool WexoProxyGet(WorkingSet* ws, unsigned port, const char* path, int* statusCode);
// The same to 127.0.0.1.
bool WexoLoopbackGet(WorkingSet* ws, unsigned port, const char* path, int* statusCode);
