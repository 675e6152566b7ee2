// The turns of queued handshake steps by network and address, in fixed
// tables: the steps, the addresses and the networks that have steps
// queued, each found by a hash with a key drawn when the queue is made (so
// that no client can aim its addresses at one bucket).
#include "webserver/http/HandshakeTurns.h"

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

// `at` leaves its ring, which is not empty after it.
template <typename Record>
void LeaveRing(std::vector<Record>& records, int32_t at) {
    Record& record = records[static_cast<size_t>(at)];
    records[static_cast<size_t>(record.prior)].next = record.next;
    records[static_cast<size_t>(record.next)].prior = record.prior;
}

// Takes a record from the free list linked through `link`.
template <typename Record>
int32_t TakeFree(std::vector<Record>& records, int32_t* free, int32_t Record::*link) {
    int32_t at = *free;
    *free = records[static_cast<size_t>(at)].*link;
    return at;
}

// Unlinks `at` from its hash bucket's chain.
template <typename Record>
void Unchain(std::vector<Record>& records, int32_t* bucket, int32_t at) {
    for (int32_t* link = bucket; *link >= 0; link = &records[static_cast<size_t>(*link)].chain)
        if (*link == at) {
            *link = records[static_cast<size_t>(at)].chain;
            return;
        }
}

uint32_t NetworkOf(uint32_t address) { return address & htonl(0xFFFFFF00u); }

}  // namespace

HandshakeTurns::HandshakeTurns(size_t most)
    : hashKey_(std::random_device()() | static_cast<uint64_t>(std::random_device()()) << 32),
      steps_(most),
      addresses_(most),
      networks_(most) {
    size_t buckets = 1;
    while (buckets < 2 * most)
        buckets *= 2;
    addressBuckets_.assign(buckets, -1);
    networkBuckets_.assign(buckets, -1);
    for (size_t n = most; n-- > 0;) {
        int32_t at = static_cast<int32_t>(n);
        steps_[n].next = freeSteps_;
        freeSteps_ = at;
        addresses_[n].chain = freeAddresses_;
        freeAddresses_ = at;
        networks_[n].chain = freeNetworks_;
        freeNetworks_ = at;
    }
}

size_t HandshakeTurns::Bucket(uint32_t key) const {
    uint64_t mixed = (key ^ hashKey_) * 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 29;
    return static_cast<size_t>(mixed & (addressBuckets_.size() - 1));
}

int32_t HandshakeTurns::FindAddress(uint32_t key) const {
    int32_t at = addressBuckets_[Bucket(key)];
    while (at >= 0 && addresses_[static_cast<size_t>(at)].key != key)
        at = addresses_[static_cast<size_t>(at)].chain;
    return at;
}

int32_t HandshakeTurns::FindNetwork(uint32_t key) const {
    int32_t at = networkBuckets_[Bucket(key)];
    while (at >= 0 && networks_[static_cast<size_t>(at)].key != key)
        at = networks_[static_cast<size_t>(at)].chain;
    return at;
}

HandshakeQueued HandshakeTurns::Push(uint32_t address, const HandshakeJob& job) {
    int32_t at = FindAddress(address);
    if (at >= 0 && addresses_[static_cast<size_t>(at)].count >= AddressHandshakesMost)
        return HandshakeQueued::AddressFull;
    if (size_ >= steps_.size())
        return HandshakeQueued::QueueFull;
    // Every address and network with a record has a step queued: with room
    // for a step there is room for its records.
    if (at < 0) {
        uint32_t networkKey = NetworkOf(address);
        int32_t network = FindNetwork(networkKey);
        if (network < 0) {
            network = TakeFree(networks_, &freeNetworks_, &Network::chain);
            Network& made = networks_[static_cast<size_t>(network)];
            made.key = networkKey;
            made.turn = -1;
            int32_t& bucket = networkBuckets_[Bucket(networkKey)];
            made.chain = bucket;
            bucket = network;
            JoinRing(networks_, &turn_, network);
        }
        at = TakeFree(addresses_, &freeAddresses_, &Address::chain);
        Address& made = addresses_[static_cast<size_t>(at)];
        made.key = address;
        made.first = made.last = -1;
        made.count = 0;
        made.network = network;
        int32_t& bucket = addressBuckets_[Bucket(address)];
        made.chain = bucket;
        bucket = at;
        JoinRing(addresses_, &networks_[static_cast<size_t>(network)].turn, at);
    }
    int32_t step = TakeFree(steps_, &freeSteps_, &Step::next);
    steps_[static_cast<size_t>(step)] = Step{job, -1};
    Address& owner = addresses_[static_cast<size_t>(at)];
    if (owner.last >= 0)
        steps_[static_cast<size_t>(owner.last)].next = step;
    else
        owner.first = step;
    owner.last = step;
    ++owner.count;
    ++size_;
    return HandshakeQueued::Queued;
}

bool HandshakeTurns::Pop(HandshakeJob* job) {
    if (turn_ < 0)
        return false;
    int32_t network = turn_;
    Network& group = networks_[static_cast<size_t>(network)];
    int32_t at = group.turn;
    Address& owner = addresses_[static_cast<size_t>(at)];
    int32_t step = owner.first;
    *job = steps_[static_cast<size_t>(step)].job;
    owner.first = steps_[static_cast<size_t>(step)].next;
    if (owner.first < 0)
        owner.last = -1;
    --owner.count;
    steps_[static_cast<size_t>(step)].next = freeSteps_;
    freeSteps_ = step;
    --size_;
    // The next address of the network, and the next network, have the
    // next turns; an address or a network with nothing left leaves.
    bool networkEmpty = owner.count == 0 && owner.next == at;
    group.turn = owner.next;
    if (owner.count == 0) {
        if (!networkEmpty)
            LeaveRing(addresses_, at);
        DropAddress(at);
    }
    turn_ = group.next;
    if (networkEmpty) {
        if (group.next == network)
            turn_ = -1;
        else
            LeaveRing(networks_, network);
        DropNetwork(network);
    }
    return true;
}

void HandshakeTurns::DropAddress(int32_t at) {
    Unchain(addresses_, &addressBuckets_[Bucket(addresses_[static_cast<size_t>(at)].key)], at);
    addresses_[static_cast<size_t>(at)].chain = freeAddresses_;
    freeAddresses_ = at;
}

void HandshakeTurns::DropNetwork(int32_t at) {
    Unchain(networks_, &networkBuckets_[Bucket(networks_[static_cast<size_t>(at)].key)], at);
    networks_[static_cast<size_t>(at)].chain = freeNetworks_;
    freeNetworks_ = at;
}
