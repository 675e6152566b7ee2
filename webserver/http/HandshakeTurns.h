// The order in which the handshake threads take the queued steps of TLS
// handshakes: in turn by client network (IPv4 /24; the server takes IPv4
// clients only) and, within a network, in turn by client address; one
// address's steps in the order they came. So a burst from one address, or
// from many addresses of one network, delays that address and network,
// never the others: a step of any other network waits at most one turn of
// each network that has steps queued. Below a full queue every step waits
// its turn, however many its address or network has queued. A full queue
// gives way from its largest share (ClientShares.h): the newest step of the
// address that holds the most of the network that holds the most leaves,
// and a step whose network and address would hold as many as any is
// refused. The tables are fixed when the queue is made, sized for as many
// steps as it holds: what a client queues goes with its steps.
#pragma once

#include "webserver/http/ClientShares.h"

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
    size_t Size() const { return shares_.Size(); }

private:
    // Records by index in a fixed table; -1 is none.
    struct Step {
        HandshakeJob job;
        int32_t prior;  // the address's step before it
        int32_t next;   // the address's next step, or the next free record
    };
    struct Steps {
        int32_t first, last;  // an address's steps, oldest first
    };
    void Unqueue(int32_t at, int32_t step);

    ClientShares shares_;
    std::vector<Step> steps_;
    std::vector<Steps> queued_;  // by the address's record in the shares
    int32_t freeSteps_ = -1;
};
