// A dispatcher server whose simulated management processor stands in a rack
// of the test's own making, and what the rack tests read back from it.
#pragma once

#include "tc/rack/TZKCHIF/ipmb/tests/TzkCiFixture.h"
#include "platform/tzkci/MgmtProcRack.h"
#include "tc/rack/TZKCHIF/ipmb/mibtable.h"

#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A "rack-chassis" line of the profile.
inline std::string ChassisLine(uint16_t icmb, uint16_t prev, uint16_t next, int recordId, const std::string& serial) {
    char line[160];
    snprintf(line, sizeof line, "rack-chassis 0x%04x 0x%04x 0x%04x %d 0x0b 0x1234 1 0x05 2 %s\n", icmb, prev, next,
             recordId, serial.c_str());
    return line;
}

inline std::string ByteWords(const Bytes& bytes) {
    std::string words;
    char word[8];
    for (uint8_t byte : bytes) {
        snprintf(word, sizeof word, " 0x%02x", byte);
        words += word;
    }
    return words;
}

// The requests the rack answered since the last Forget, as (bridged, ICMB,
// command, data).
struct SeenRequest {
    bool bridged;
    uint16_t icmb;
    int cmd;
    Bytes data;
    bool operator==(const SeenRequest& other) const {
        return bridged == other.bridged && icmb == other.icmb && cmd == other.cmd && data == other.data;
    }
};

inline std::ostream& operator<<(std::ostream& out, const SeenRequest& request) {
    out << (request.bridged ? "bridged " : "local ") << std::hex << request.icmb << " cmd " << request.cmd << " {";
    for (uint8_t byte : request.data)
        out << " " << int(byte);
    return out << " }" << std::dec;
}

inline std::vector<SeenRequest> SeenRequests() {
    std::vector<SeenRequest> seen;
    for (const tzkci::RackSim::Request& request : tzkci::RackSim::Requests())
        seen.push_back({request.bridged, request.icmb, request.cmd, request.data});
    return seen;
}

// A server on a rack: the profile's base lines and the rack's lines.
class RackServer : public DispatcherServer {
protected:
    explicit RackServer(std::string rackLines) : rackLines(std::move(rackLines)) {}

    std::string Profile() const override { return DispatcherServer::Profile() + rackLines; }

    void SetUp() override {
        DispatcherServer::SetUp();
        tzkci::RackSim::Forget();
        savedCached = set_cached_health(1);
    }

    void TearDown() override {
        set_cached_health(savedCached);
        DispatcherServer::TearDown();
    }

    std::string rackLines;
    int savedCached = 1;
};

// Chassis 0x0200 (B) is the own one; the chain runs A, B, C.
inline std::string ChainBAC() {
    return ChassisLine(0x0200, 0x0100, 0x0300, 2, "SERIAL-B") + ChassisLine(0x0100, 0x0000, 0x0200, 1, "SERIAL-A") +
           ChassisLine(0x0300, 0x0200, 0x0000, 3, "SERIAL-C");
}
