// The shares of clients in a table, in fixed tables: the addresses and the
// networks that hold entries, each found by a hash with a key drawn when
// the shares are made (so that no client can aim its addresses at one
// bucket), in rings that give the turns, and the networks listed by the
// entries they hold, so that a full table finds the largest share at once.
#include "webserver/http/ClientShares.h"

#include <arpa/inet.h>
#include <random>

namespace {

// `at` joins the ring whose next turn is `*head`, as its last turn.
template <typename Record>
void JoinRing(std::vector<Record>& records, int32_t* head, int32_t at) {
    Record& record = records[static_cast<size_t>(at)];
    if (*head < 0) {
        record.prior = record.next = at;
        *head = at;
        return;
    }
    Record& next = records[static_cast<size_t>(*head)];
    record.prior = next.prior;
    record.next = *head;
    records[static_cast<size_t>(next.prior)].next = at;
    next.prior = at;
}

// `at` leaves its ring; a turn it had (`*head`) goes to the next.
template <typename Record>
void LeaveRing(std::vector<Record>& records, int32_t* head, int32_t at) {
    Record& record = records[static_cast<size_t>(at)];
    bool alone = record.next == at;
    if (!alone) {
        records[static_cast<size_t>(record.prior)].next = record.next;
        records[static_cast<size_t>(record.next)].prior = record.prior;
    }
    if (*head == at)
        *head = alone ? -1 : record.next;
}

// Takes a record from the free list linked through `chain`.
template <typename Record>
int32_t TakeFree(std::vector<Record>& records, int32_t* free) {
    int32_t at = *free;
    *free = records[static_cast<size_t>(at)].chain;
    return at;
}

// Unlinks `at` from its hash bucket's chain and frees it.
template <typename Record>
void Free(std::vector<Record>& records, int32_t* bucket, int32_t* free, int32_t at) {
    for (int32_t* link = bucket; *link >= 0; link = &records[static_cast<size_t>(*link)].chain)
        if (*link == at) {
            *link = records[static_cast<size_t>(at)].chain;
            break;
        }
    records[static_cast<size_t>(at)].chain = *free;
    *free = at;
}

uint32_t NetworkOf(uint32_t address) { return address & htonl(0xFFFFFF00u); }

}  // namespace

ClientShares::ClientShares(size_t most)
    : hashKey_(std::random_device()() | static_cast<uint64_t>(std::random_device()()) << 32),
      addresses_(most),
      networks_(most),
      holding_(most + 1, -1) {
    size_t buckets = 1;
    while (buckets < 2 * most)
        buckets *= 2;
    addressBuckets_.assign(buckets, -1);
    networkBuckets_.assign(buckets, -1);
    for (size_t n = most; n-- > 0;) {
        int32_t at = static_cast<int32_t>(n);
        addresses_[n].chain = freeAddresses_;
        freeAddresses_ = at;
        networks_[n].chain = freeNetworks_;
        freeNetworks_ = at;
    }
}

size_t ClientShares::Bucket(uint32_t key) const {
    uint64_t mixed = (key ^ hashKey_) * 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 29;
    return static_cast<size_t>(mixed & (addressBuckets_.size() - 1));
}

int32_t ClientShares::Find(uint32_t key) const {
    int32_t at = addressBuckets_[Bucket(key)];
    while (at >= 0 && addresses_[static_cast<size_t>(at)].key != key)
        at = addresses_[static_cast<size_t>(at)].chain;
    return at;
}

int32_t ClientShares::FindNetwork(uint32_t key) const {
    int32_t at = networkBuckets_[Bucket(key)];
    while (at >= 0 && networks_[static_cast<size_t>(at)].key != key)
        at = networks_[static_cast<size_t>(at)].chain;
    return at;
}

// The network holds one entry more, or one fewer: it moves to the list of
// the networks that hold as many (none when it holds none).
void ClientShares::Count(int32_t network, bool more) {
    Network& group = networks_[static_cast<size_t>(network)];
    if (group.count > 0) {
        if (group.likePrior >= 0)
            networks_[static_cast<size_t>(group.likePrior)].likeNext = group.likeNext;
        else
            holding_[group.count] = group.likeNext;
        if (group.likeNext >= 0)
            networks_[static_cast<size_t>(group.likeNext)].likePrior = group.likePrior;
    }
    group.count += more ? 1 : -1;
    if (group.count > 0) {
        group.likePrior = -1;
        group.likeNext = holding_[group.count];
        if (group.likeNext >= 0)
            networks_[static_cast<size_t>(group.likeNext)].likePrior = network;
        holding_[group.count] = network;
    }
    if (more && group.count > mostHeld_)
        mostHeld_ = group.count;
    while (mostHeld_ > 0 && holding_[mostHeld_] < 0)
        --mostHeld_;
}

// The address of the network that holds the most entries: one of at most
// 256 (a /24).
int32_t ClientShares::AddressHoldingMost(int32_t network) const {
    int32_t first = networks_[static_cast<size_t>(network)].turn;
    int32_t most = first;
    for (int32_t at = addresses_[static_cast<size_t>(first)].next; at != first;
         at = addresses_[static_cast<size_t>(at)].next)
        if (addresses_[static_cast<size_t>(at)].count > addresses_[static_cast<size_t>(most)].count)
            most = at;
    return most;
}

int32_t ClientShares::Largest() const { return mostHeld_ > 0 ? AddressHoldingMost(holding_[mostHeld_]) : -1; }

int32_t ClientShares::GivingWay(uint32_t address) const {
    // The network that holds the most with the newcomer gives way; a tie
    // keeps the entries that came first.
    int32_t network = FindNetwork(NetworkOf(address));
    uint32_t own = network >= 0 ? networks_[static_cast<size_t>(network)].count : 0;
    if (mostHeld_ == 0 || (own + 1 >= mostHeld_ && network < 0))
        return -1;
    int32_t giving = own + 1 >= mostHeld_ ? network : holding_[mostHeld_];
    int32_t owner = AddressHoldingMost(giving);
    if (giving == network) {
        int32_t at = Find(address);
        uint32_t mine = at >= 0 ? addresses_[static_cast<size_t>(at)].count : 0;
        if (mine + 1 >= addresses_[static_cast<size_t>(owner)].count)
            return -1;
    }
    return owner;
}

int32_t ClientShares::Add(uint32_t address) {
    uint32_t networkKey = NetworkOf(address);
    int32_t network = FindNetwork(networkKey);
    int32_t at = network >= 0 ? Find(address) : -1;
    // Every address and network with a record holds an entry: with room
    // for an entry there is room for its records.
    if (at < 0) {
        if (network < 0) {
            network = TakeFree(networks_, &freeNetworks_);
            Network& made = networks_[static_cast<size_t>(network)];
            made.key = networkKey;
            made.turn = -1;
            made.count = 0;
            int32_t& bucket = networkBuckets_[Bucket(networkKey)];
            made.chain = bucket;
            bucket = network;
            JoinRing(networks_, &turn_, network);
        }
        at = TakeFree(addresses_, &freeAddresses_);
        Client& made = addresses_[static_cast<size_t>(at)];
        made.key = address;
        made.count = 0;
        made.network = network;
        int32_t& bucket = addressBuckets_[Bucket(address)];
        made.chain = bucket;
        bucket = at;
        JoinRing(addresses_, &networks_[static_cast<size_t>(network)].turn, at);
    }
    ++addresses_[static_cast<size_t>(at)].count;
    Count(network, true);
    ++size_;
    return at;
}

void ClientShares::Remove(int32_t at) {
    Client& owner = addresses_[static_cast<size_t>(at)];
    --owner.count;
    --size_;
    int32_t network = owner.network;
    Network& group = networks_[static_cast<size_t>(network)];
    Count(network, false);
    if (owner.count > 0)
        return;
    LeaveRing(addresses_, &group.turn, at);
    Free(addresses_, &addressBuckets_[Bucket(owner.key)], &freeAddresses_, at);
    if (group.count > 0)
        return;
    LeaveRing(networks_, &turn_, network);
    Free(networks_, &networkBuckets_[Bucket(group.key)], &freeNetworks_, network);
}

int32_t ClientShares::TakeTurn() {
    if (turn_ < 0)
        return -1;
    Network& group = networks_[static_cast<size_t>(turn_)];
    int32_t at = group.turn;
    // The next address of the network, and the next network, have the
    // next turns.
    group.turn = addresses_[static_cast<size_t>(at)].next;
    turn_ = group.next;
    return at;
}
