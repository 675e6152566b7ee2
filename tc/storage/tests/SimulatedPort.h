// A serial port of the storage component's tests: a LinuxSerialDevice whose
// node "/dev/ttyS0" is, under the root prefix of a scratch directory, a link
// to the slave of a simulated controller's pseudo-terminal. The simulator is
// the one the component's modem-line calls reach while the port lives.
#pragma once

#include "platform/kpdsim/KpdSimulator.h"
#include "tc/storage/KpdFwOsi.h"
#include "tc/storage/LinuxSerialDevice.h"
#include "tc/storage/ModemLines.h"
#include "tc/storage/XmodemInterface.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <filesystem>
#include <memory>
#include <string>

namespace storagetest {

// The waits of the component for bytes, with the controller simulated in
// this process: for a reply's first byte and for more of a reply that has
// begun. They end with the bytes, or with none once every simulator is
// quiet (Simulator::Quiet: it has nothing unread, handles nothing, holds
// nothing for its time and writes nothing) and nothing is readable, or at
// the component's own time. Quiet is looked at before the line: what the
// host wrote was taken in and answered by then, and what a simulator wrote
// is readable (a poll of a terminal waits for bytes still crossing it). So
// a reply that cannot come, or the end of one, costs no wait of its own,
// and a reply that is late on a loaded machine is still waited for.
inline int WaitForBytesOrQuiet(int fd, int ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        bool quiet = kpdsim::Simulator::AllQuiet();
        pollfd wait{fd, POLLIN, 0};
        int ready = poll(&wait, 1, quiet ? 0 : 1);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return ready;
        if (ready == 0 && (quiet || Clock::now() >= end))
            return 0;
    }
}

class SimulatedPort {
public:
    explicit SimulatedPort(const kpdsim::Options& options = kpdsim::Options())
        : simulator(options), root("SENTRID_ROOT", scratch.File("root")) {
        std::filesystem::create_directories(scratch.File("root/dev"));
        std::filesystem::create_symlink(simulator.SlavePath(), scratch.File("root/dev/ttyS0"));
        device.SetDevName("/dev/ttyS0");
        kpdsim::Simulator::Install(&simulator);
        SetModemLineCall(kpdsim::Simulator::ModemLine);
        KpdFwOsi::SetFirstByteWait(&WaitForBytesOrQuiet);
        KpdFwOsi::SetSilenceWait(&WaitForBytesOrQuiet);
        XmodemInterface::SetReceiverWait(&WaitForBytesOrQuiet);
    }
    ~SimulatedPort() {
        XmodemInterface::SetReceiverWait(nullptr);
        KpdFwOsi::SetSilenceWait(nullptr);
        KpdFwOsi::SetFirstByteWait(nullptr);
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
