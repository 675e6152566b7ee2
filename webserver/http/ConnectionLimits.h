// Limits of the server's connections, one setting for the process: how long
// a connection may wait before its request, how long the request's head may
// take, how long a body or a reply may make no progress, how many request
// threads may run per instance, how many bytes of request bodies may be
// cached at once, how many request threads one client address may hold, and
// how fast a body must come on average.
//
// Defaults: 10 s, 30 s, 30 s, 256 threads, 1024 MB, 16 threads, 500 bytes a
// second. The environment variables below (whole numbers above 0: seconds,
// threads, megabytes, bytes a second; read once, when the limits are first
// asked for) replace them, and SetConnectionLimits changes them at run time
// (tests shorten them).
#pragma once

#include <cstdint>

constexpr const char* IdleTimeoutVariable = "SENTRID_WEB_IDLE_TIMEOUT";
constexpr const char* HeadTimeoutVariable = "SENTRID_WEB_HEAD_TIMEOUT";
constexpr const char* BodyTimeoutVariable = "SENTRID_WEB_BODY_TIMEOUT";
constexpr const char* RequestThreadsVariable = "SENTRID_WEB_REQUEST_THREADS";
constexpr const char* CachedBodyVariable = "SENTRID_WEB_CACHED_BODY_MB";
constexpr const char* AddressThreadsVariable = "SENTRID_WEB_ADDRESS_THREADS";
constexpr const char* BodyRateVariable = "SENTRID_WEB_BODY_MIN_RATE";

struct ConnectionLimits {
    // From the accept or the last reply until the first byte of a request
    // (a TLS handshake included).
    int IdleMilliseconds;
    // From the accept or the last reply until the request's head is whole.
    int HeadMilliseconds;
    // A request body read, or a reply sent, without progress.
    int BodyMilliseconds;
    // Request threads of one instance; a connection beyond them gets 503.
    uint32_t RequestThreadMost;
    // Bytes of request bodies in cache files at once, all connections of
    // the process together; a body beyond them gets 503.
    uint64_t CachedBodyMost;
    // Request threads of one instance for one client address; a connection
    // beyond them gets 503. The instance's own addresses (the loopback
    // address and the host's) have no such limit: they are this
    // installation's processes, and the master's forwarding of its clients.
    uint32_t AddressThreadMost;
    // Bytes a second a request body must average: it must be whole within
    // the body time-out plus one second for each this many bytes.
    uint32_t BodyMinimumRate;
};

ConnectionLimits GetConnectionLimits();
// Fields of 0 go back to the environment's value or the default.
void SetConnectionLimits(const ConnectionLimits& limits);

// OSMonotonicMilliseconds by which a body begun at `start` must have come
// whole when it has `bytes`.
int64_t BodyDeadline(const ConnectionLimits& limits, int64_t start, uint64_t bytes);

// Reserves room for a body of `bytes` in the process's cached-body count;
// false (nothing reserved) when it would pass CachedBodyMost.
bool ReserveCachedBody(uint64_t bytes);
// Gives back what a body reserved.
void ReleaseCachedBody(uint64_t bytes);
// Bytes reserved now.
uint64_t CachedBodyBytes();
