#include "webserver/services/users/LoginBackoff.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

namespace {

constexpr LoginBackoffSettings Defaults = {5, 1, 60, 10};
constexpr int64_t ForgetSeconds = 3600;
// Fixed tables of records: 16,384 addresses (a /16 guessed through at 100
// logins a second comes round again before its addresses are pushed out)
// and 4,096 networks of 256 addresses (IPv4 /24; the server takes IPv4
// clients only). About 1 MB in all.
constexpr size_t AddressesMost = 16384;
constexpr size_t NetworksMost = 4096;

struct Failures {
    uint32_t key = 0;    // the address, or the network's first three bytes
    bool used = false;   // a record, not an empty place
    uint32_t count = 0;  // checked failures, for the waits
    // For its share of the budget: an address's logins taken to the budget
    // since its last success; a network's wrong passwords and refusals.
    uint32_t misses = 0;
    uint32_t networkMisses = 0;  // an address's: the misses it counted for its network
    int64_t lastFailure = 0;     // seconds of the login clock, of the last miss
    int64_t waitUntil = 0;
};

// Records by key in a fixed number of places, every one open to every key:
// an index of twice as many slots as places, searched slot by slot from
// the one a hash picks, with a key drawn at start (so that no client can
// aim its addresses at another's slots), finds a key's place. A new record
// takes an empty place, else the one whose last miss is the oldest of all
// (the places are kept in the order of their last misses), so that the
// table holds its number of keys however they hash.
template <size_t Most>
class FailureTable {
public:
    FailureTable() { Clear(); }
    void Clear() {
        places_.fill(Failures());
        slots_.fill(None);
        for (size_t at = 0; at < Most; ++at) {
            newer_[at] = static_cast<Place>(at + 1 < Most ? at + 1 : None);
            older_[at] = static_cast<Place>(at ? at - 1 : None);
        }
        oldest_ = 0;
        newest_ = static_cast<Place>(Most - 1);
    }
    // The record of the key, or none; one forgotten after an hour of
    // silence is none.
    Failures* Find(uint32_t key, int64_t now) {
        Place place = slots_[SlotOf(key)];
        if (place == None)
            return nullptr;
        Failures& found = places_[place];
        return now - found.lastFailure >= ForgetSeconds ? nullptr : &found;
    }
    // The record of the key, a new one when it has none, its last miss now.
    Failures& Take(uint32_t key, int64_t now) {
        size_t slot = SlotOf(key);
        Place place = slots_[slot];
        if (place == None) {
            place = oldest_;
            if (places_[place].used) {
                Unindex(SlotOf(places_[place].key));
                slot = SlotOf(key);
            }
            places_[place] = Failures();
            places_[place].key = key;
            places_[place].used = true;
            slots_[slot] = place;
        } else if (now - places_[place].lastFailure >= ForgetSeconds) {
            places_[place] = Failures();
            places_[place].key = key;
            places_[place].used = true;
        }
        MakeNewest(place);
        places_[place].lastFailure = now;
        return places_[place];
    }
    void Erase(uint32_t key) {
        size_t slot = SlotOf(key);
        Place place = slots_[slot];
        if (place == None)
            return;
        Unindex(slot);
        places_[place] = Failures();
        MakeOldest(place);
    }

private:
    using Place = uint16_t;
    static constexpr Place None = 0xFFFF;
    static constexpr size_t Slots = 2 * Most;
    static_assert(Most < None, "places numbered in 16 bits");
    static_assert((Slots & (Slots - 1)) == 0, "slots a power of two");

    size_t HomeOf(uint32_t key) const {
        uint64_t mixed = (key ^ hashKey_) * 0x9E3779B97F4A7C15ull;
        mixed ^= mixed >> 29;
        return mixed & (Slots - 1);
    }
    // The key's slot, or the empty slot where it would go: at most half
    // the slots are taken, so the search ends.
    size_t SlotOf(uint32_t key) const {
        size_t slot = HomeOf(key);
        while (slots_[slot] != None && places_[slots_[slot]].key != key)
            slot = (slot + 1) & (Slots - 1);
        return slot;
    }
    // Empties the slot, moving back into it the keys after it that its
    // being taken had pushed on, so that every key stays reachable from
    // its home slot.
    void Unindex(size_t slot) {
        size_t hole = slot;
        for (size_t at = (slot + 1) & (Slots - 1); slots_[at] != None; at = (at + 1) & (Slots - 1)) {
            size_t home = HomeOf(places_[slots_[at]].key);
            if (((at - home) & (Slots - 1)) >= ((at - hole) & (Slots - 1))) {
                slots_[hole] = slots_[at];
                hole = at;
            }
        }
        slots_[hole] = None;
    }
    void Unlink(Place place) {
        if (older_[place] != None)
            newer_[older_[place]] = newer_[place];
        else
            oldest_ = newer_[place];
        if (newer_[place] != None)
            older_[newer_[place]] = older_[place];
        else
            newest_ = older_[place];
    }
    // Moves the place to one end of the order: `end` that end, `inward`
    // each place's neighbour away from it, `outward` the one toward it.
    void MoveToEnd(Place place, Place& end, std::array<Place, Most>& inward, std::array<Place, Most>& outward) {
        if (place == end)
            return;
        Unlink(place);
        inward[place] = end;
        outward[place] = None;
        outward[end] = place;
        end = place;
    }
    void MakeNewest(Place place) { MoveToEnd(place, newest_, older_, newer_); }
    void MakeOldest(Place place) { MoveToEnd(place, oldest_, newer_, older_); }

    uint64_t hashKey_ = std::random_device()() | static_cast<uint64_t>(std::random_device()()) << 32;
    std::array<Failures, Most> places_;
    std::array<Place, Slots> slots_;
    // The order of the last misses: each place's neighbours, and its ends.
    std::array<Place, Most> older_, newer_;
    Place oldest_ = 0, newest_ = 0;
};

// Parts of the budget in tenths: what a check for an address with misses
// must leave of it. A fresh address of a network whose addresses have
// missed at all (wrong passwords and budget refusals) counts as one with
// few misses: only an address and network that have not missed may take
// the share kept for them, so that guesses spread over ever-new addresses
// of a few networks take it no more than once for each network (its
// first wrong password, which nothing tells from anyone's first login).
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
    FailureTable<AddressesMost> addresses;
    FailureTable<NetworksMost> networks;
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

// The network of an address (network order): its first three bytes.
uint32_t NetworkOf(uint32_t address) { return address & htonl(0xFFFFFF00u); }

// A wrong password or a budget refusal of one of the network's addresses;
// the caller holds the lock. Logins still running do not count, so that
// the addresses of one network logging in together are not guesses.
void NetworkMissed(Backoff* backoff, uint32_t address, int64_t now) {
    ++backoff->networks.Take(NetworkOf(address), now).misses;
    ++backoff->addresses.Take(address, now).networkMisses;
}

// The thousandths of the budget that a check for the address must leave;
// the caller holds the lock.
int64_t LeftFor(Backoff& backoff, uint32_t address, int64_t full, int64_t now) {
    const Failures* own = backoff.addresses.Find(address, now);
    uint32_t misses = own ? own->misses : 0;
    uint32_t free = backoff.settings.FreeFailures;
    int64_t tenths = 0;
    if (misses >= free)
        tenths = ManyMissesLeaveTenths;
    else if (misses > 0)
        tenths = FewMissesLeaveTenths;
    else if (const Failures* network = backoff.networks.Find(NetworkOf(address), now))
        tenths = network->misses > 0 ? FewMissesLeaveTenths : 0;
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
    backoff.addresses.Clear();
    backoff.networks.Clear();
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
    ++backoff.addresses.Take(address, now / 1000).misses;
    if (taken) {
        budget.thousandths -= 1000;
        return true;
    }
    NetworkMissed(&backoff, address, now / 1000);
    return false;
}

bool TakeLoggedInCheck(uint32_t address) {
    Backoff& backoff = TheBackoff();
    std::lock_guard<std::mutex> hold(backoff.lock);
    int64_t now = Now();
    const Failures* found = backoff.addresses.Find(address, now);
    if (found && found->misses)
        return false;
    ++backoff.addresses.Take(address, now).misses;
    return true;
}

uint32_t LoginWaitSeconds(uint32_t address) {
    Backoff& backoff = TheBackoff();
    std::lock_guard<std::mutex> hold(backoff.lock);
    int64_t now = Now();
    const Failures* found = backoff.addresses.Find(address, now);
    if (!found || found->waitUntil <= now)
        return 0;
    return static_cast<uint32_t>(found->waitUntil - now);
}

void LoginFailed(uint32_t address) {
    Backoff& backoff = TheBackoff();
    std::lock_guard<std::mutex> hold(backoff.lock);
    int64_t now = Now();
    NetworkMissed(&backoff, address, now);
    Failures& failures = backoff.addresses.Take(address, now);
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
    // The misses the address counted for its network go with it: a user who
    // mistyped and then logged in leaves the network as it found it, while
    // the misses of its other addresses stay.
    int64_t now = Now();
    const Failures* own = backoff.addresses.Find(address, now);
    Failures* network = own ? backoff.networks.Find(NetworkOf(address), now) : nullptr;
    if (network)
        network->misses -= std::min(network->misses, own->networkMisses);
    backoff.addresses.Erase(address);
}
