// The turns of queued handshake steps by network and address, in fixed
// tables: the steps, the addresses and the networks that have steps
// queued, each found by a hash with a key drawn when the queue is made (so
// that no client can aim its addresses at one bucket), and the networks
// listed by the steps they hold, so that a full queue finds the largest
// share at once.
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
      networks_(most),
      holding_(most + 1, -1) {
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

// The network holds one step more, or one fewer: it moves to the list of
// the networks that hold as many (none when it holds none).
void HandshakeTurns::Count(int32_t network, bool more) {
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

// The address of the network that holds the most steps: one of at most
// 256 (a /24).
int32_t HandshakeTurns::AddressHoldingMost(int32_t network) const {
    int32_t first = networks_[static_cast<size_t>(network)].turn;
    int32_t most = first;
    for (int32_t at = addresses_[static_cast<size_t>(first)].next; at != first;
         at = addresses_[static_cast<size_t>(at)].next)
        if (addresses_[static_cast<size_t>(at)].count > addresses_[static_cast<size_t>(most)].count)
            most = at;
    return most;
}

HandshakeQueued HandshakeTurns::Push(uint32_t address, const HandshakeJob& job, HandshakeJob* displaced) {
    uint32_t networkKey = NetworkOf(address);
    int32_t network = FindNetwork(networkKey);
    int32_t at = network >= 0 ? FindAddress(address) : -1;
    bool displacing = size_ >= steps_.size();
    if (displacing) {
        // The network that holds the most with this step gives way; a tie
        // keeps the steps that came first.
        uint32_t own = network >= 0 ? networks_[static_cast<size_t>(network)].count : 0;
        if (steps_.empty() || (own + 1 >= mostHeld_ && network < 0))
            return HandshakeQueued::QueueFull;
        int32_t giving = own + 1 >= mostHeld_ ? network : holding_[mostHeld_];
        int32_t owner = AddressHoldingMost(giving);
        if (giving == network) {
            uint32_t mine = at >= 0 ? addresses_[static_cast<size_t>(at)].count : 0;
            if (mine + 1 >= addresses_[static_cast<size_t>(owner)].count)
                return HandshakeQueued::QueueFull;
        }
        int32_t newest = addresses_[static_cast<size_t>(owner)].last;
        *displaced = steps_[static_cast<size_t>(newest)].job;
        // The step's own address and network are never the ones that
        // leave: they hold steps after it.
        Unqueue(owner, newest);
    }
    // Every address and network with a record has a step queued: with room
    // for a step there is room for its records.
    if (at < 0) {
        if (network < 0) {
            network = TakeFree(networks_, &freeNetworks_, &Network::chain);
            Network& made = networks_[static_cast<size_t>(network)];
            made.key = networkKey;
            made.turn = -1;
            made.count = 0;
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
    Address& owner = addresses_[static_cast<size_t>(at)];
    steps_[static_cast<size_t>(step)] = Step{job, owner.last, -1};
    if (owner.last >= 0)
        steps_[static_cast<size_t>(owner.last)].next = step;
    else
        owner.first = step;
    owner.last = step;
    ++owner.count;
    Count(network, true);
    ++size_;
    return displacing ? HandshakeQueued::Displaced : HandshakeQueued::Queued;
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
    // The next address of the network, and the next network, have the
    // next turns.
    group.turn = owner.next;
    turn_ = group.next;
    Unqueue(at, step);
    return true;
}

// The step leaves its address's steps; an address or a network with
// nothing left leaves its ring, and a turn it had goes to the next.
void HandshakeTurns::Unqueue(int32_t at, int32_t step) {
    Address& owner = addresses_[static_cast<size_t>(at)];
    Step& left = steps_[static_cast<size_t>(step)];
    if (left.prior >= 0)
        steps_[static_cast<size_t>(left.prior)].next = left.next;
    else
        owner.first = left.next;
    if (left.next >= 0)
        steps_[static_cast<size_t>(left.next)].prior = left.prior;
    else
        owner.last = left.prior;
    left.next = freeSteps_;
    freeSteps_ = step;
    --owner.count;
    --size_;
    int32_t network = owner.network;
    Network& group = networks_[static_cast<size_t>(network)];
    Count(network, false);
    if (owner.count > 0)
        return;
    bool alone = owner.next == at;
    if (!alone)
        LeaveRing(addresses_, at);
    if (group.turn == at)
        group.turn = alone ? -1 : owner.next;
    DropAddress(at);
    if (group.count > 0)
        return;
    bool last = group.next == network;
    if (!last)
        LeaveRing(networks_, network);
    if (turn_ == network)
        turn_ = last ? -1 : group.next;
    DropNetwork(network);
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
