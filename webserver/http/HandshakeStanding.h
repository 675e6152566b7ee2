// How the TLS handshakes of each client address ended lately: those it
// abandoned (begun, with the server's key exchange made, and never
// finished: the client went, failed or ran out of time) and those it
// finished, each count halved every StandingHalfLife so that what an
// address did stops counting within seconds. An address that abandons
// more than it finishes is doubtful: its handshake steps wait behind those
// of every other address and take one handshake thread at most
// (HandshakeWorkers.h), so that a flood of hellos that are never finished
// costs the key exchanges of the addresses that finish theirs nothing,
// while a crowd behind one address that finishes its handshakes keeps its
// claim. The records are a fixed table, found by a hash with a key drawn
// when it is made; a newcomer takes the place of what its slot held
// (which is then as an address never seen: not doubtful).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int64_t StandingHalfLife = 2000;  // milliseconds
constexpr size_t StandingPlaces = 16384;

class HandshakeStanding {
public:
    HandshakeStanding();
    // A handshake of the address (IPv4, network order) was finished, or
    // abandoned, at `now` (OSMonotonicMilliseconds).
    void Finished(uint32_t address, int64_t now) { Count(address, now, true); }
    void Abandoned(uint32_t address, int64_t now) { Count(address, now, false); }
    bool Doubtful(uint32_t address, int64_t now) const;

private:
    struct Record {
        uint32_t key = 0;
        uint16_t finished = 0, abandoned = 0;
        int64_t since = 0;  // when the counts were last halved
    };
    size_t Slot(uint32_t key) const;
    void Count(uint32_t address, int64_t now, bool finished);
    static void Age(Record* record, int64_t now);

    uint64_t hashKey_;
    std::vector<Record> records_;
};
