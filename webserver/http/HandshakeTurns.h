// The order in which the handshake threads take the queued steps of TLS
// handshakes: in turn by client network (IPv4 /24; the server takes IPv4
// clients only) and, within a network, in turn by client address; one
// address's steps in the order they came. So a burst from one address, or
// from many addresses of one network, delays that address and network,
// never the others: a step of any other network waits at most one turn of
// each network that has steps queued. Below a full queue every step waits
// its turn, however many its address or network has queued. A full queue
// gives way from its largest share: the newest step of the network that
// holds the most steps (within it, of the address that holds the most)
// leaves, which is the step that came when its network or address holds
// as many as any. So a step is refused only where its network and address
// hold as many steps as any, and never while another network holds more.
// The tables are fixed when the queue is made, sized for as many steps as
// it holds: what a client queues goes with its steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <openssl/types.h>
#include <vector>

struct HandshakeJob {
    int socket;
    SSL* tls;
};

// How a step was queued: at once, in place of another step (which gave
// way), or not at all (the queue is full and the step's network and address
// hold as many as any).
enum class HandshakeQueued { Queued, Displaced, QueueFull };

class HandshakeTurns {
public:
    // A queue of at most `most` steps.
    explicit HandshakeTurns(size_t most);
    // Queues the step of a client address (IPv4, network order) behind the
    // address's earlier ones. When the step is Displaced, *displaced is the
    // step that left the queue for it: no thread takes that one.
    HandshakeQueued Push(uint32_t address, const HandshakeJob& job, HandshakeJob* displaced);
    // Takes the next step in turn; false when none is queued.
    bool Pop(HandshakeJob* job);
    size_t Size() const { return size_; }

private:
    // Records by index in fixed tables; -1 is none.
    struct Step {
        HandshakeJob job;
        int32_t prior;  // the address's step before it
        int32_t next;   // the address's next step, or the next free record
    };
    struct Address {
        uint32_t key;
        int32_t first, last;  // its steps, oldest first
        uint32_t count;
        int32_t prior, next;  // the ring of its network's addresses
        int32_t network;
        int32_t chain;  // the next record of its hash bucket, or the next free one
    };
    struct Network {
        uint32_t key;         // the address's first three bytes
        int32_t turn;         // the address whose turn is next
        int32_t prior, next;  // the ring of networks with steps queued
        int32_t chain;
        uint32_t count;               // its steps queued
        int32_t likePrior, likeNext;  // the networks that hold as many steps
    };
    int32_t FindAddress(uint32_t key) const;
    int32_t FindNetwork(uint32_t key) const;
    size_t Bucket(uint32_t key) const;
    void Count(int32_t network, bool more);
    int32_t AddressHoldingMost(int32_t network) const;
    void Unqueue(int32_t at, int32_t step);
    void DropAddress(int32_t at);
    void DropNetwork(int32_t at);

    size_t size_ = 0;
    uint64_t hashKey_;
    std::vector<Step> steps_;
    std::vector<Address> addresses_;
    std::vector<Network> networks_;
    std::vector<int32_t> addressBuckets_, networkBuckets_;
    // The networks by the steps they hold (index: steps), and the most any
    // holds.
    std::vector<int32_t> holding_;
    uint32_t mostHeld_ = 0;
    int32_t freeSteps_ = -1, freeAddresses_ = -1, freeNetworks_ = -1;
    int32_t turn_ = -1;  // the network whose turn is next
};
