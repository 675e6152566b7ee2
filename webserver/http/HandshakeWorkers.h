// The TLS handshakes of connections that wait in an accept thread's wait
// set, made by a few threads of their own: one step of a handshake (as far
// as the non-blocking socket lets it go) per turn, so that the key exchange
// of a crowd of clients never holds the accept thread, nor the clients that
// come after them. The steps are taken in turn by network and address
// (HandshakeTurns.h), so that a burst from one address or network keeps
// only that address and network waiting; a full queue gives way from the
// network that holds the most. The steps of proven addresses
// (HandshakeStanding.h) wait in a queue of their own that the threads take
// first; those of doubtful addresses in another, taken by one thread of
// their own that runs only when the processors have nothing else to run. A first step (the hello) whose client has
// ended its side by the time a thread takes it fails unmade. The threads start with the first handshake. A connection
// whose step could not be queued, or whose step gave way to another, is the caller's to close; the accept thread never
// waits for room.
#pragma once

#include "webserver/http/HandshakeTurns.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <openssl/types.h>
#include <thread>
#include <vector>

// How a step of a handshake ended.
enum class HandshakeStep { Done, WantsInput, WantsOutput, Failed };
// The claim of a client address on the handshake threads, by how its
// handshakes ended lately (HandshakeStanding.h).
enum class HandshakeClaim { Proven, Unknown, Doubtful };

class HandshakeWorkers {
public:
    struct Result {
        int socket;
        HandshakeStep step;
    };

    HandshakeWorkers();
    // Lets the steps under way end and stops the threads; the sessions of
    // queued and made steps stay their owner's.
    ~HandshakeWorkers();
    HandshakeWorkers(const HandshakeWorkers&) = delete;
    HandshakeWorkers& operator=(const HandshakeWorkers&) = delete;

    // Readable while results wait; -1 when none could be made (then no step
    // is queued).
    int WakeDescriptor() const { return wake_; }
    // Queues the next step of the session's handshake on its non-blocking
    // socket, for the client address (IPv4, network order), with the
    // address's claim; QueueFull also
    // when no thread could run it. Displaced: the step queued in place of
    // the step of *displaced (a socket), whose session no thread takes; its
    // connection is the caller's again. The caller leaves a queued session
    // alone until its result was taken.
    HandshakeQueued Queue(int socket, SSL* tls, uint32_t address, HandshakeClaim claim, int* displaced);
    // The steps that ended since the last call.
    std::vector<Result> Take();

private:
    void Run(bool doubtful);

    int wake_;
    std::mutex lock_;
    std::condition_variable work_;
    HandshakeTurns proven_;  // the steps of proven addresses
    HandshakeTurns queue_;
    HandshakeTurns doubtful_;  // the steps of doubtful addresses
    std::condition_variable doubtfulWork_;
    size_t made_ = 0;              // the threads of the other steps
    bool doubtfulThread_ = false;  // the doubtful steps have their thread
    std::vector<Result> results_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// The threads that make handshakes, per accept thread (and one more for
// the steps of doubtful addresses).
constexpr size_t HandshakeThreads = 4;
// The handshake steps waiting for a thread at most: as many as connections
// may wait (WaitingConnectionsMost), each of which has one step queued at
// most. Past them the newest step of the network that holds the most gives
// way.
constexpr size_t HandshakeQueueMost = 8192;
// The steps of the handshake queues made from now on (0: HandshakeQueueMost);
// tests fill a small one.
void SetHandshakeQueueSize(size_t steps);
