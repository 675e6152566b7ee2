// A serial port of the storage component's tests: a LinuxSerialDevice whose
// node "/dev/ttyS0" is, under the root prefix of a scratch directory, a link
// to the slave of a simulated controller's pseudo-terminal. The simulator is
// the one the component's modem-line calls reach while the port lives.
#pragma once

#include "platform/kpdsim/KpdSimulator.h"
#include "tc/storage/LinuxSerialDevice.h"
#include "tc/storage/ModemLines.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace storagetest {

class SimulatedPort {
public:
    explicit SimulatedPort(const kpdsim::Options& options = kpdsim::Options())
        : simulator(options), root("SENTRID_ROOT", scratch.File("root")) {
        std::filesystem::create_directories(scratch.File("root/dev"));
        std::filesystem::create_symlink(simulator.SlavePath(), scratch.File("root/dev/ttyS0"));
        device.SetDevName("/dev/ttyS0");
        kpdsim::Simulator::Install(&simulator);
        SetModemLineCall(kpdsim::Simulator::ModemLine);
    }
    ~SimulatedPort() {
        SetModemLineCall(nullptr);
        kpdsim::Simulator::Install(nullptr);
    }
    SimulatedPort(const SimulatedPort&) = delete;
    SimulatedPort& operator=(const SimulatedPort&) = delete;

    ScratchDir scratch;
    kpdsim::Simulator simulator;
    LinuxSerialDevice device{std::string("commPort0")};

private:
    ScopedEnv root;
};

// A second simulated controller, linked at "/dev/ttyS1" under the root
// prefix of a SimulatedPort; its modem lines and pauses reach it beside the
// first one's.
class PartnerPort {
public:
    explicit PartnerPort(SimulatedPort& first, const kpdsim::Options& options = kpdsim::Options())
        : simulator(options) {
        std::filesystem::create_symlink(simulator.SlavePath(), first.scratch.File("root/dev/ttyS1"));
        kpdsim::Simulator::Install(&simulator);
    }
    ~PartnerPort() { kpdsim::Simulator::Uninstall(&simulator); }
    PartnerPort(const PartnerPort&) = delete;
    PartnerPort& operator=(const PartnerPort&) = delete;

    kpdsim::Simulator simulator;
};

// The descriptors the process holds.
inline size_t OpenDescriptorCount() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

}  // namespace storagetest
