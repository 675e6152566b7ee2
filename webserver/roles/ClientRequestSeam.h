// Plain-HTTP GET requests, with the forwarding key, that an instance sends
// to the master or an agent on its own host address (verify, reconnect,
// registration) or on the loopback address (the master's notice of new
// trusted certificates), made through the server's client.
#pragma once

#include <cstdint>

struct WorkingSet;

constexpr int HttpOk = 200;  // the status code of an answered request

// What one control request found.
struct ProxyAnswer {
    bool started = false;     // a connection came about
    int status = 0;           // the response's status code; 0 when no complete response came
    bool notOwnUser = false;  // the peer is no process of this installation's user: nothing was sent
    bool ownerShown = false;  // with notOwnUser: the kernel showed the owner of the peer's socket
    uint32_t owner = 0;       // that owner
};

// Sends GET `path` to `port` at the instance's HostNetIp with the
// installation's forwarding key, and waits for the response. A peer that
// the kernel does not show as a process of this installation's user gets
// nothing (no byte of the request), and no status. Returns false when the
// request never started (no connection); otherwise true with the
// response's status code in *statusCode (0 when no complete response came).
bool WexoProxyGet(WorkingSet* ws, unsigned port, const char* path, int* statusCode);
// The same, telling whether the peer was proven ours.
ProxyAnswer WexoProxyAsk(WorkingSet* ws, unsigned port, const char* path);
// The same to 127.0.0.1.
bool WexoLoopbackGet(WorkingSet* ws, unsigned port, const char* path, int* statusCode);
