// Tests that share a serial port, as the engine runs devices' tests at once:
// commPort0's NVRAM checksum test has sent its do-test packet and waits for
// the ACK when the inter-controller link test on commPort1 starts, with
// commPort0 as its partner. The link test waits for the port instead of
// reading the checksum test's answers off the line; both pass. (The
// controller on commPort0 does not answer the link test, whose partner's
// answers count for nothing: an answer on that line is the checksum test's.)
#include "tc/storage/tests/FirmwareRun.h"
#include "tc/storage/PortLocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using storagetest::FirmwareRun;
using storagetest::Outcome;
using storagetest::PartnerPort;

namespace {

// The pause between a do-test packet and the read of its ACK.
const short ackPauseMs = 2000;
const unsigned short linkTestId = 56;
const unsigned short checksumTestId = 14;

// The component's pauses as the simulators take them; the first wait for an
// ACK in the thread that made this launches the link test, then waits for it
// to end (up to a minute), or until it waits for the partner's port while it
// has sent nothing on its own.
class LinkTestDuringAckWait {
public:
    LinkTestDuringAckWait(FirmwareRun& run, kpdsim::Simulator& linkController) {
        current = this;
        this->run = &run;
        controller = &linkController;
        owner = std::this_thread::get_id();
        SetSleepHook(&Pause);
        PortLocks::SetWaitNotice(&Waiting);
    }
    ~LinkTestDuringAckWait() {
        PortLocks::SetWaitNotice(nullptr);
        SetSleepHook(nullptr);
        current = nullptr;
    }
    LinkTestDuringAckWait(const LinkTestDuringAckWait&) = delete;
    LinkTestDuringAckWait& operator=(const LinkTestDuringAckWait&) = delete;

    Outcome LinkOutcome() { return link.valid() ? link.get() : Outcome{"not started", "", "", "", ""}; }

private:
    static void Pause(short ms) {
        kpdsim::Simulator::SleepHook(ms);
        LinkTestDuringAckWait* self = current.load();
        if (!self || ms != ackPauseMs || std::this_thread::get_id() != self->owner || self->link.valid())
            return;
        self->link = std::async(std::launch::async, [self] {
            return self->run->RunOn("commPort1", "KpdIclConnectivityTest", "secPort='commPort0'");
        });
        auto started = std::chrono::steady_clock::now();
        while (self->link.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            auto waited = std::chrono::steady_clock::now() - started;
            if (waited > std::chrono::minutes(1) || (self->partnerWaited && self->controller->Packets().empty()))
                break;
        }
    }
    // A test waits for a port's lock: the link test for commPort0's.
    static void Waiting(const std::string& node) {
        LinkTestDuringAckWait* self = current.load();
        if (self && node == "/dev/ttyS0")
            self->partnerWaited = true;
    }

    static inline std::atomic<LinkTestDuringAckWait*> current{nullptr};
    FirmwareRun* run = nullptr;
    kpdsim::Simulator* controller = nullptr;
    std::thread::id owner;
    std::future<Outcome> link;
    std::atomic<bool> partnerWaited{false};
};

TEST(PortSharingTest, LinkTestWaitsForThePartnersOwnTest) {
    FirmwareRun run(kpdsim::Options(), storagetest::twoLines);
    PartnerPort second(run.port);
    kpdsim::Answer silent = kpdsim::DefaultAnswer(linkTestId);
    silent.ack = kpdsim::AckKind::Missing;
    run.port.simulator.SetAnswer(linkTestId, silent);
    LinkTestDuringAckWait overlap(run, second.simulator);
    Outcome checksum = run.RunOn("commPort0", "KpdVerBPMP1NvramChecksumTest");
    Outcome link = overlap.LinkOutcome();
    EXPECT_EQ(checksum.status, "passed") << checksum.caption;
    EXPECT_EQ(link.status, "passed") << link.caption;
    EXPECT_EQ(run.port.simulator.TestIds(), (std::vector<unsigned short>{checksumTestId, linkTestId}))
        << "one transmission each";
}

}  // namespace
