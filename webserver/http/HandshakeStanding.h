// How the TLS handshakes of each client address ended lately: those it
// abandoned (begun, with the server's key exchange made, and never
// finished: the client went, failed or ran out of time) and those it
// finished, each count halved every StandingHalfLife so that what an
// address did fades. An address that abandons more than it finishes is
// doubtful: its handshake steps are made by a thread of their own that runs
// only on idle processors (HandshakeWorkers.h), so that a flood of hellos
// that are never finished costs the key exchanges of the addresses that
// finish theirs nothing, while a crowd behind one address that finishes its
// handshakes keeps its claim. An address that finishes more than it
// abandons is proven: the waiting connections keep its connections over
// those of unproven addresses (WaitingConnections.h). The records are a
// fixed table, found by a hash with a key drawn when it is made; a
// newcomer takes the place of what its slot held unless that is an address
// with finished handshakes still counted (the newcomer is then as an
// address never seen: neither doubtful nor proven).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int64_t StandingHalfLife = 8000;  // milliseconds
constexpr size_t StandingPlaces = 16384;

class HandshakeStanding {
public:
    HandshakeStanding();
    // A handshake of the address (IPv4, network order) was finished, or
    // abandoned, at `now` (OSMonotonicMilliseconds).
    void Finished(uint32_t address, int64_t now) { Count(address, now, true); }
    void Abandoned(uint32_t address, int64_t now) { Count(address, now, false); }
    bool Doubtful(uint32_t address, int64_t now) const;
    bool Proven(uint32_t address, int64_t now) const;

private:
    struct Record {
        uint32_t key = 0;
        uint16_t finished = 0, abandoned = 0;
        int64_t since = 0;  // when the counts were last halved
    };
    size_t Slot(uint32_t key) const;
    bool Counts(uint32_t address, int64_t now, Record* record) const;
    void Count(uint32_t address, int64_t now, bool finished);
    static void Age(Record* record, int64_t now);

    uint64_t hashKey_;
    std::vector<Record> records_;
};
