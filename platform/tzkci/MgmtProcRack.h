// The rack behind the simulated management processor: the chassis of the
// chain with their ICMB addresses and neighbours, their blades, the health
// records of their power and network components and their SRAM, read from
// the machine profile's "mgmtproc.txt" (platform/machines/README.md). The
// first chassis listed is the one whose controller the channel reaches.
//
// It answers the OEM requests (netFn 0x30) of a chassis controller: direct
// component and health reads (command 4) and the local controller's copies
// of remote chassis (command 6); and the support layer's SRAM reads and
// writes, which come over a connection of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tzkci {
namespace rack {

// Where a request went: the own controller, or across the ICMB to the bridge
// of the chassis at `icmb`.
struct Route {
    bool bridged = false;
    uint16_t icmb = 0;
};

// Reads the rack from the profile (at each start of the simulator).
void Load();

// The answer to an OEM request; false when netFn/cmd is not the rack's.
bool Answer(const Route& route, int netFn, int cmd, const uint8_t* data, size_t length, uint8_t& completion,
            std::vector<uint8_t>& answer);

// SRAM requests of the support layer (TzkCiSram.cpp): the reply to one.
std::vector<uint8_t> Sram(const uint8_t* request, size_t length);

}  // namespace rack

// What tests see of the rack's traffic.
class __attribute__((visibility("default"))) RackSim {
public:
    struct Request {
        bool bridged;
        uint16_t icmb;  // the bridge's ICMB address when bridged
        int cmd;
        std::vector<uint8_t> data;
    };
    // The OEM requests answered since the last Forget, in order.
    static std::vector<Request> Requests();
    static void Forget();
    // A chassis's SRAM of one instance as it stands (empty: none).
    static std::vector<uint8_t> SramOf(uint16_t icmb, int instance);
};

}  // namespace tzkci
