// Limits of the server's connections, one setting for the process: how long
// a connection may wait before its request, how long the request's head may
// take, how long a body or a reply may make no progress, how many request
// threads may run per instance, and how many bytes of request bodies may be
// cached at once.
//
// Defaults: 10 s, 30 s, 30 s, 256 threads, 1024 MB. The environment
// variables below (whole numbers above 0: seconds, threads, megabytes)
// replace them, and SetConnectionLimits changes them at run time (tests
// shorten them).
#pragma once

#include <cstdint>

constexpr const char* IdleTimeoutVariable = "SENTRID_WEB_IDLE_TIMEOUT";
constexpr const char* HeadTimeoutVariable = "SENTRID_WEB_HEAD_TIMEOUT";
constexpr const char* BodyTimeoutVariable = "SENTRID_WEB_BODY_TIMEOUT";
constexpr const char* RequestThreadsVariable = "SENTRID_WEB_REQUEST_THREADS";
constexpr const char* CachedBodyVariable = "SENTRID_WEB_CACHED_BODY_MB";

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
};

ConnectionLimits GetConnectionLimits();
// Fields of 0 go back to the environment's value or the default.
void SetConnectionLimits(const ConnectionLimits& limits);

// Reserves room for a body of `bytes` in the process's cached-body count;
// false (nothing reserved) when it would pass CachedBodyMost.
bool ReserveCachedBody(uint64_t bytes);
// Gives back what a body reserved.
void ReleaseCachedBody(uint64_t bytes);
// Bytes reserved now.
uint64_t CachedBodyBytes();
