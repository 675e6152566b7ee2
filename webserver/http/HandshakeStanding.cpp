// The standing of client addresses by the handshakes they finished and
// abandoned: counts that halve with time, in a fixed table of records.
#include "webserver/http/HandshakeStanding.h"

#include <algorithm>
#include <random>

namespace {
// A count stops here: a flood is as doubtful at this count as at any, and
// forgotten as soon.
constexpr uint16_t CountMost = 1024;
// Fewer abandoned handshakes than this never make an address doubtful: a
// browser drops one now and then.
constexpr uint16_t AbandonedAllowed = 2;
}  // namespace

HandshakeStanding::HandshakeStanding()
    : hashKey_(std::random_device()() | static_cast<uint64_t>(std::random_device()()) << 32),
      records_(StandingPlaces) {}

size_t HandshakeStanding::Slot(uint32_t key) const {
    uint64_t mixed = (key ^ hashKey_) * 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 29;
    return static_cast<size_t>(mixed % records_.size());
}

// The counts halve once for every half-life passed since they last did.
void HandshakeStanding::Age(Record* record, int64_t now) {
    int64_t halvings = (now - record->since) / StandingHalfLife;
    if (halvings <= 0)
        return;
    int shift = static_cast<int>(std::min<int64_t>(halvings, 16));
    record->finished = static_cast<uint16_t>(record->finished >> shift);
    record->abandoned = static_cast<uint16_t>(record->abandoned >> shift);
    record->since += halvings * StandingHalfLife;
}

void HandshakeStanding::Count(uint32_t address, int64_t now, bool finished) {
    Record& record = records_[Slot(address)];
    if (record.key != address) {
        Age(&record, now);
        if (record.finished > 0)
            return;
        record = Record{address, 0, 0, now};
    }
    Age(&record, now);
    uint16_t& count = finished ? record.finished : record.abandoned;
    if (count < CountMost)
        ++count;
}

// The address's counts as of now; false when it has none.
bool HandshakeStanding::Counts(uint32_t address, int64_t now, Record* record) const {
    *record = records_[Slot(address)];
    if (record->key != address)
        return false;
    Age(record, now);
    return true;
}

bool HandshakeStanding::Doubtful(uint32_t address, int64_t now) const {
    Record record;
    return Counts(address, now, &record) && record.abandoned >= AbandonedAllowed && record.abandoned > record.finished;
}

bool HandshakeStanding::Proven(uint32_t address, int64_t now) const {
    Record record;
    return Counts(address, now, &record) && record.finished > record.abandoned;
}
