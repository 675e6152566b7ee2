/*
 * Holds one set of request limits under a mutex, copied whole in and out, so no caller sees a
 * half-made change.
 */
#include "webserver/http/RequestLimits.h"

#include <mutex>
#include <strings.h>

namespace {
std::mutex limitsLock;
RequestLimits limits = {16384, 65536, 200, 268435456u};
}  // namespace

RequestLimits GetRequestLimits() {
    std::lock_guard<std::mutex> hold(limitsLock);
    return limits;
}

void SetRequestLimits(const RequestLimits& value) {
    std::lock_guard<std::mutex> hold(limitsLock);
    limits = value;
}

uint32_t ReceiveBufferMost() {
    RequestLimits now = GetRequestLimits();
    // With the initial limits, 16384 + 65536 + 8192 = 90112 bytes.
    return now.RequestLineMost + now.HeaderBlockMost + 8192;
}

// Letter case is ignored; a null path never matches.
bool IsLoginFormTarget(const char* path) { return path && strcasecmp(path, LoginFormTarget) == 0; }
