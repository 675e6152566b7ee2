/*
 * Combines limits set at run time with those of the environment or the built-in defaults, and
 * keeps the process's count of reserved body bytes. Each successful ReserveCachedBody needs one
 * ReleaseCachedBody of the same size, or the room stays taken. The settings and the count have
 * separate locks that are never held together.
 */
#include "webserver/http/ConnectionLimits.h"

#include "webserver/core/EnvironmentSettings.h"

#include <mutex>

namespace {

constexpr int DefaultIdleMilliseconds = 10000;
constexpr int DefaultHeadMilliseconds = 30000;
constexpr int DefaultBodyMilliseconds = 30000;
constexpr uint32_t DefaultRequestThreadMost = 256;
constexpr uint64_t Megabyte = 1024 * 1024;
constexpr uint64_t DefaultCachedBodyMost = 1024 * Megabyte;
constexpr uint32_t DefaultAddressThreadMost = 16;
constexpr uint32_t DefaultBodyMinimumRate = 500;

std::mutex settingLock;
// All zero until SetConnectionLimits is called, and a zero field defers to the environment or the
// default.
ConnectionLimits setting = {};

std::mutex cachedLock;
uint64_t cachedBytes = 0;

uint32_t Count(const char* variable, long most, uint32_t fallback) {
    long value = PositiveEnvironmentNumber(variable, most);
    return value ? static_cast<uint32_t>(value) : fallback;
}

// The cap of one day keeps the product within an int: 86400 * 1000 is 86,400,000.
int Milliseconds(const char* variable, int fallback) {
    long seconds = PositiveEnvironmentNumber(variable, 86400);
    return seconds ? static_cast<int>(seconds * 1000) : fallback;
}

// The limits the environment sets, or the defaults: read once, since every
// connection asks for them several times and the environment stays as the
// process started.
const ConnectionLimits& EnvironmentLimits() {
    // A static local is initialized once even when several threads arrive together, so no lock is
    // needed to read it.
    static const ConnectionLimits limits = [] {
        ConnectionLimits read;
        read.IdleMilliseconds = Milliseconds(IdleTimeoutVariable, DefaultIdleMilliseconds);
        read.HeadMilliseconds = Milliseconds(HeadTimeoutVariable, DefaultHeadMilliseconds);
        read.BodyMilliseconds = Milliseconds(BodyTimeoutVariable, DefaultBodyMilliseconds);
        read.RequestThreadMost = Count(RequestThreadsVariable, 100000, DefaultRequestThreadMost);
        long megabytes = PositiveEnvironmentNumber(CachedBodyVariable, 1L << 30);
        // Widened before multiplying: 2^30 megabytes come to 2^50 bytes, too many for 32 bits.
        read.CachedBodyMost = megabytes ? static_cast<uint64_t>(megabytes) * Megabyte : DefaultCachedBodyMost;
        read.AddressThreadMost = Count(AddressThreadsVariable, 100000, DefaultAddressThreadMost);
        read.BodyMinimumRate = Count(BodyRateVariable, 1L << 30, DefaultBodyMinimumRate);
        return read;
    }();
    return limits;
}

}  // namespace

ConnectionLimits GetConnectionLimits() {
    ConnectionLimits set;
    {
        std::lock_guard<std::mutex> hold(settingLock);
        set = setting;
    }
    const ConnectionLimits& read = EnvironmentLimits();
    ConnectionLimits limits;
    // The time-outs are signed, so a negative value falls back just as 0 does.
    limits.IdleMilliseconds = set.IdleMilliseconds > 0 ? set.IdleMilliseconds : read.IdleMilliseconds;
    limits.HeadMilliseconds = set.HeadMilliseconds > 0 ? set.HeadMilliseconds : read.HeadMilliseconds;
    limits.BodyMilliseconds = set.BodyMilliseconds > 0 ? set.BodyMilliseconds : read.BodyMilliseconds;
    limits.RequestThreadMost = set.RequestThreadMost ? set.RequestThreadMost : read.RequestThreadMost;
    limits.CachedBodyMost = set.CachedBodyMost ? set.CachedBodyMost : read.CachedBodyMost;
    limits.AddressThreadMost = set.AddressThreadMost ? set.AddressThreadMost : read.AddressThreadMost;
    limits.BodyMinimumRate = set.BodyMinimumRate ? set.BodyMinimumRate : read.BodyMinimumRate;
    return limits;
}

int64_t BodyDeadline(const ConnectionLimits& limits, int64_t start, uint64_t bytes) {
    // Limits built by a caller may carry a rate of 0, which would divide by zero below.
    uint64_t rate = limits.BodyMinimumRate ? limits.BodyMinimumRate : 1;
    // With the defaults, 1,000,000 bytes get 30,000 + 1,000,000 * 1000 / 500 = 2,030,000 ms after
    // start.
    return start + limits.BodyMilliseconds + static_cast<int64_t>(bytes * 1000 / rate);
}

void SetConnectionLimits(const ConnectionLimits& limits) {
    std::lock_guard<std::mutex> hold(settingLock);
    // Replaces every field, so a caller that changes one limit must pass the others it wants kept.
    setting = limits;
}

bool ReserveCachedBody(uint64_t bytes) {
    uint64_t most = GetConnectionLimits().CachedBodyMost;
    std::lock_guard<std::mutex> hold(cachedLock);
    // The first test keeps most - bytes from wrapping below zero. With most 100 and 70 reserved,
    // 30 fits exactly (70 > 70 is false) and 31 is refused (70 > 69).
    if (bytes > most || cachedBytes > most - bytes)
        return false;
    cachedBytes += bytes;
    return true;
}

void ReleaseCachedBody(uint64_t bytes) {
    std::lock_guard<std::mutex> hold(cachedLock);
    // Stops at 0, since an unsigned count that wrapped would make later reservations fail.
    cachedBytes = bytes > cachedBytes ? 0 : cachedBytes - bytes;
}

uint64_t CachedBodyBytes() {
    std::lock_guard<std::mutex> hold(cachedLock);
    return cachedBytes;
}
