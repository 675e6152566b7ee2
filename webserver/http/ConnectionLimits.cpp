#include "ConnectionLimits.h"

#include "EnvironmentSettings.h"

#include <mutex>

namespace {

constexpr int DefaultIdleMilliseconds = 10000;
constexpr int DefaultHeadMilliseconds = 30000;
constexpr int DefaultBodyMilliseconds = 30000;
constexpr uint32_t DefaultRequestThreadMost = 256;
constexpr uint64_t Megabyte = 1024 * 1024;
constexpr uint64_t DefaultCachedBodyMost = 1024 * Megabyte;

std::mutex settingLock;
ConnectionLimits setting = {};

std::mutex cachedLock;
uint64_t cachedBytes = 0;

int Milliseconds(int set, const char* variable, int fallback) {
    if (set > 0)
        return set;
    long seconds = PositiveEnvironmentNumber(variable, 86400);
    return seconds ? static_cast<int>(seconds * 1000) : fallback;
}

}  // namespace

ConnectionLimits GetConnectionLimits() {
    ConnectionLimits set;
    {
        std::lock_guard<std::mutex> hold(settingLock);
        set = setting;
    }
    ConnectionLimits limits;
    limits.IdleMilliseconds = Milliseconds(set.IdleMilliseconds, IdleTimeoutVariable, DefaultIdleMilliseconds);
    limits.HeadMilliseconds = Milliseconds(set.HeadMilliseconds, HeadTimeoutVariable, DefaultHeadMilliseconds);
    limits.BodyMilliseconds = Milliseconds(set.BodyMilliseconds, BodyTimeoutVariable, DefaultBodyMilliseconds);
    long threads = PositiveEnvironmentNumber(RequestThreadsVariable, 100000);
    limits.RequestThreadMost = set.RequestThreadMost    ? set.RequestThreadMost
                               : threads ? static_cast<uint32_t>(threads)
                                         : DefaultRequestThreadMost;
    long megabytes = PositiveEnvironmentNumber(CachedBodyVariable, 1L << 30);
    limits.CachedBodyMost = set.CachedBodyMost ? set.CachedBodyMost
                            : megabytes        ? static_cast<uint64_t>(megabytes) * Megabyte
                                               : DefaultCachedBodyMost;
    return limits;
}

void SetConnectionLimits(const ConnectionLimits& limits) {
    std::lock_guard<std::mutex> hold(settingLock);
    setting = limits;
}

bool ReserveCachedBody(uint64_t bytes) {
    uint64_t most = GetConnectionLimits().CachedBodyMost;
    std::lock_guard<std::mutex> hold(cachedLock);
    if (bytes > most || cachedBytes > most - bytes)
        return false;
    cachedBytes += bytes;
    return true;
}

void ReleaseCachedBody(uint64_t bytes) {
    std::lock_guard<std::mutex> hold(cachedLock);
    cachedBytes = bytes > cachedBytes ? 0 : cachedBytes - bytes;
}

uint64_t CachedBodyBytes() {
    std::lock_guard<std::mutex> hold(cachedLock);
    return cachedBytes;
}
