#include "webserver/services/users/LoginBackoff.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>

namespace {

constexpr LoginBackoffSettings Defaults = {5, 1, 60, 10};
constexpr int64_t ForgetSeconds = 3600;
constexpr size_t AddressesMost = 4096;

struct Failures {
    uint32_t count = 0;       // checked failures, for the waits
    uint32_t misses = 0;      // logins taken to the budget since the last success, for its share
    int64_t lastFailure = 0;  // seconds of the login clock, of the last miss
    int64_t waitUntil = 0;
};

// Parts of the budget in tenths: what a check for an address with misses
// must leave of it.
constexpr int64_t FewMissesLeaveTenths = 3;
constexpr int64_t ManyMissesLeaveTenths = 6;

// The budget of checks: it fills at ChecksPerSecond a second up to one
// second's worth, counted in thousandths of a check.
struct Budget {
    int64_t thousandths = -1;  // -1: full
    int64_t filledAt = 0;      // milliseconds
};

struct Backoff {
    std::mutex lock;
    LoginBackoffSettings settings = Defaults;
    std::unordered_map<uint32_t, Failures> addresses;
    Budget budget;
};

std::atomic<LoginClock> loginClock{nullptr};

int64_t Milliseconds() {
    LoginClock clock = loginClock.load();
    if (clock)
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Backoff& TheBackoff() {
    static Backoff backoff;
    return backoff;
}

int64_t Now() { return Milliseconds() / 1000; }

// Makes room for one more address; the caller holds the lock.
void MakeRoom(Backoff* backoff, int64_t now) {
    auto& addresses = backoff->addresses;
    for (auto at = addresses.begin(); at != addresses.end();)
        at = now - at->second.lastFailure >= ForgetSeconds ? addresses.erase(at) : std::next(at);
    if (addresses.size() < AddressesMost)
        return;
    auto oldest = std::min_element(addresses.begin(), addresses.end(), [](const auto& a, const auto& b) {
        return a.second.lastFailure < b.second.lastFailure;
    });
    addresses.erase(oldest);
}

// The record of the address, a new one when it has none, with what an hour
// of silence forgets cleared; the caller holds the lock.
Failures& RecordOf(Backoff* backoff, uint32_t address, int64_t now) {
    auto found = backoff->addresses.find(address);
    if (found == backoff->addresses.end()) {
        if (backoff->addresses.size() >= AddressesMost)
            MakeRoom(backoff, now);
        found = backoff->addresses.emplace(address, Failures()).first;
    }
    Failures& failures = found->second;
    if (now - failures.lastFailure >= ForgetSeconds)
        failures = Failures();
    failures.lastFailure = now;
    return failures;
}

// The thousandths of the budget that a check for the address must leave;
// the caller holds the lock.
int64_t LeftFor(const Backoff& backoff, uint32_t address, int64_t full, int64_t now) {
    auto found = backoff.addresses.find(address);
    if (found == backoff.addresses.end() || !found->second.misses || now - found->second.lastFailure >= ForgetSeconds)
        return 0;
    int64_t tenths = found->second.misses < backoff.settings.FreeFailures ? FewMissesLeaveTenths
                                                                          : ManyMissesLeaveTenths;
    return full * tenths / 10;
}

}  // namespace

void SetLoginBackoff(const LoginBackoffSettings& settings) {
    Backoff& backoff = TheBackoff();
    std::lock_guard<std::mutex> hold(backoff.lock);
    backoff.settings.FreeFailures = settings.FreeFailures ? settings.FreeFailures : Defaults.FreeFailures;
    backoff.settings.FirstWaitSeconds = settings.FirstWaitSeconds ? settings.FirstWaitSeconds
                                                                  : Defaults.FirstWaitSeconds;
    backoff.settings.LongestWaitSeconds = settings.LongestWaitSeconds ? settings.LongestWaitSeconds
                                                                      : Defaults.LongestWaitSeconds;
    backoff.settings.ChecksPerSecond = settings.ChecksPerSecond ? settings.ChecksPerSecond : Defaults.ChecksPerSecond;
    backoff.addresses.clear();
    backoff.budget = Budget();
}

void SetLoginClock(LoginClock clock) { loginClock = clock; }

bool TakeLoginCheck(uint32_t address) {
    Backoff& backoff = TheBackoff();
    std::lock_guard<std::mutex> hold(backoff.lock);
    Budget& budget = backoff.budget;
    int64_t now = Milliseconds();
    int64_t full = static_cast<int64_t>(backoff.settings.ChecksPerSecond) * 1000;
    if (budget.thousandths < 0) {
        budget.thousandths = full;
    } else if (now > budget.filledAt) {
        // A check a second per check of the budget, never more than full.
        int64_t gained = (now - budget.filledAt) * static_cast<int64_t>(backoff.settings.ChecksPerSecond);
        budget.thousandths = std::min(full, budget.thousandths + gained);
    }
    budget.filledAt = now;
    // A miss until the login succeeds, counted now so that logins posted
    // together from one address find it.
    bool taken = budget.thousandths - 1000 >= LeftFor(backoff, address, full, now / 1000);
    ++RecordOf(&backoff, address, now / 1000).misses;
    if (taken) {
        budget.thousandths -= 1000;
        return true;
    }
    return false;
}

bool TakeLoggedInCheck(uint32_t address) {
    Backoff& backoff = TheBackoff();
    std::lock_guard<std::mutex> hold(backoff.lock);
    int64_t now = Now();
    auto found = backoff.addresses.find(address);
    if (found != backoff.addresses.end() && found->second.misses && now - found->second.lastFailure < ForgetSeconds)
        return false;
    ++RecordOf(&backoff, address, now).misses;
    return true;
}

uint32_t LoginWaitSeconds(uint32_t address) {
    Backoff& backoff = TheBackoff();
    std::lock_guard<std::mutex> hold(backoff.lock);
    auto found = backoff.addresses.find(address);
    int64_t now = Now();
    if (found == backoff.addresses.end() || found->second.waitUntil <= now)
        return 0;
    return static_cast<uint32_t>(found->second.waitUntil - now);
}

void LoginFailed(uint32_t address) {
    Backoff& backoff = TheBackoff();
    std::lock_guard<std::mutex> hold(backoff.lock);
    int64_t now = Now();
    Failures& failures = RecordOf(&backoff, address, now);
    ++failures.count;
    const LoginBackoffSettings& settings = backoff.settings;
    if (failures.count < settings.FreeFailures)
        return;
    uint32_t doublings = std::min<uint32_t>(failures.count - settings.FreeFailures, 31);
    uint64_t wait = static_cast<uint64_t>(settings.FirstWaitSeconds) << doublings;
    failures.waitUntil = now + static_cast<int64_t>(std::min<uint64_t>(wait, settings.LongestWaitSeconds));
}

void LoginSucceeded(uint32_t address) {
    Backoff& backoff = TheBackoff();
    std::lock_guard<std::mutex> hold(backoff.lock);
    backoff.addresses.erase(address);
}
