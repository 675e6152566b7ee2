// The controller link and the base exchange against the simulated
// controller: reads and writes with their time-outs, the modem lines of
// reset and diagnostics mode, and the base firmware test's passes and
// failures.
#include "tc/storage/tests/SimulatedPort.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "tc/storage/KpdBaseTest.h"
#include "tc/storage/KpdFwOsi.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>

using storagetest::SimulatedPort;

namespace {

std::atomic<int> sleptMs{0};
void RecordSleep(short ms) { sleptMs += ms; }

class SleepRecorder {
public:
    SleepRecorder() {
        sleptMs = 0;
        SetSleepHook(RecordSleep);
    }
    ~SleepRecorder() { SetSleepHook(nullptr); }
};

kpdsim::Options Firmware() { return kpdsim::Options(); }

// The waits for room on the line that the link asks for, answered at once
// with the line's state then, as it would be at the wait's end: a full
// port stays full while its reader is paused.
std::atomic<int> writableWaitMs{0};
int RecordWritableWait(int fd, int ms) {
    writableWaitMs += ms;
    pollfd wait{fd, POLLOUT, 0};
    return poll(&wait, 1, 0);
}

class WritableWaitRecorder {
public:
    WritableWaitRecorder() {
        writableWaitMs = 0;
        KpdFwOsi::SetWritableWait(RecordWritableWait);
    }
    ~WritableWaitRecorder() { KpdFwOsi::SetWritableWait(nullptr); }
};

TEST(ControllerLink, ReceiveTakesAtMostTheSizeAndLeavesTheRest) {
    kpdsim::Options options = Firmware();
    for (int i = 0; i < 20; ++i)
        options.staleBytes.push_back(static_cast<unsigned char>(i));
    SimulatedPort port(options);
    port.device.Open();
    KpdFwOsi link(&port.device);
    unsigned char buffer[1024] = {};
    unsigned int count = 99;
    link.RecvBytes(buffer, &count, 13);
    EXPECT_EQ(count, 13u);
    EXPECT_EQ(buffer[12], 12);
    link.RecvBytes(buffer, &count, 1024);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(buffer[0], 13);
    link.RecvBytes(buffer, &count, 1024);
    EXPECT_EQ(count, 0u) << "silence for 1 s";
}

// A controller that trickles a byte every 100 ms never leaves the line
// silent for long: a drain of the whole buffer still ends within its bound
// (about 1.4 s) and leaves the rest of the trickle on the line, where one
// that waited for silence would read all of it for 30 s.
TEST(ControllerLink, ReceiveFromATricklingLineEndsWithinItsBound) {
    kpdsim::Options options = Firmware();
    options.staleBytes.assign(300, 0x55);
    options.pacingMicros = 1;
    options.gapEvery = 1;
    options.gapMs = 100;
    SimulatedPort port(options);
    port.device.Open();
    KpdFwOsi link(&port.device);
    unsigned char buffer[1024] = {};
    unsigned int count = 0;
    link.RecvBytes(buffer, &count, sizeof buffer);
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 150u) << "the read went on for 15 s or more of the trickle";
}

TEST(ControllerLink, ClosedPortIsAnOpenErrorAndDescriptorZeroIsNot) {
    SimulatedPort port;
    KpdFwOsi link(&port.device);
    unsigned char buffer[19] = {};
    unsigned int count = 19;
    EXPECT_THROW(link.SendBytes(buffer, &count), JvrError);
    EXPECT_THROW(link.RecvBytes(buffer, &count, 19), JvrError);
    link.ResetController();  // nothing to reset
    EXPECT_TRUE(port.simulator.ModemLineLog().empty());

    // The port on descriptor 0, as a daemon without standard input has it.
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    port.device.Open();
    EXPECT_EQ(port.device.GetDeviceFileDescriptor(), 0);
    count = 19;
    EXPECT_NO_THROW(link.SendBytes(buffer, &count));
    EXPECT_EQ(count, 19u);
    port.device.Close();
    dup2(saved, 0);
    close(saved);
}

TEST(ControllerLink, SendOnAFullPortGivesUpAfterItsWait) {
    kpdsim::Options options = Firmware();
    options.paused = true;
    SimulatedPort port(options);
    port.device.Open();
    int fd = port.device.GetDeviceFileDescriptor();
    unsigned char filler[4096] = {};
    while (write(fd, filler, sizeof filler) > 0) {
    }
    KpdFwOsi link(&port.device);
    unsigned char packet[19] = {};
    unsigned int count = 19;
    {
        WritableWaitRecorder waits;
        link.SendBytes(packet, &count);
    }
    EXPECT_EQ(writableWaitMs.load(), 5000);
    EXPECT_EQ(count, 19u);
    port.simulator.SetPaused(false);
}

TEST(ControllerLink, ResetAndDiagnosticsModeDriveTheModemLines) {
    SleepRecorder sleeps;
    SimulatedPort port;
    KpdFwOsi link(&port.device);
    link.Open();
    EXPECT_EQ(port.simulator.ModemLineLog(), (std::vector<std::string>{"DTR off", "RTS on"}));
    EXPECT_FALSE(port.simulator.InBootMode());
    link.ResetController();
    EXPECT_EQ(port.simulator.ModemLineLog(),
              (std::vector<std::string>{"DTR off", "RTS on", "DTR on", "RTS on", "DTR off"}));
    EXPECT_EQ(sleptMs.load(), 5000);
    EXPECT_TRUE(port.simulator.InBootMode());
    link.SetControllerDiagsMode();
    EXPECT_EQ(port.simulator.ModemLineLog().size(), 7u);
    EXPECT_EQ(port.simulator.ModemLineLog().back(), "RTS on");
}

std::string RunBaseTest(SimulatedPort& port) {
    KpdBaseTest test(&port.device);
    try {
        return test.DoRun(XmlObject()) ? "passed" : "false";
    } catch (const JvrError& error) {
        return error.GetCaption();
    }
}

TEST(BaseExchange, TableOfControllers) {
    struct Case {
        const char* what;
        void (*set)(kpdsim::Options&);
        const char* result;
        unsigned int left = 0;  // bytes still on the line afterwards
    } cases[] = {
        {"answers", [](kpdsim::Options&) {}, "passed"},
        {"stale bytes first",
         [](kpdsim::Options& o) {
             o.staleBytes = {0x11, 0x22, 0x02, 0x08};
         },
         "passed"},
        {"paced at 57600 with gaps",
         [](kpdsim::Options& o) {
             o.pacingMicros = 173.6;
             o.gapEvery = 6;
             o.gapMs = 4;
         },
         "passed"},
        {"no ACK", [](kpdsim::Options& o) { o.noAck = true; }, "No valid ACK received"},
        {"garbled ACK", [](kpdsim::Options& o) { o.garbledAck = true; }, "No valid ACK received"},
        {"bad test-done CRC", [](kpdsim::Options& o) { o.badTestDoneCrc = true; }, "Did not recieve valid response"},
        {"short test-done", [](kpdsim::Options& o) { o.shortTestDone = true; }, "Did not recieve valid response"},
        {"bytes after the test-done",
         [](kpdsim::Options& o) {
             o.trailingBytes = {0xEE, 0xEE, 0xEE};
         },
         "passed", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kpdsim::Options options = Firmware();
        c.set(options);
        SimulatedPort port(options);
        EXPECT_EQ(RunBaseTest(port), c.result);
        EXPECT_EQ(port.simulator.TestIds(), std::vector<unsigned short>{2});
        // The line is drained on failure and quiet after a pass.
        KpdFwOsi link(&port.device);
        unsigned char rest[1024];
        unsigned int count = 0;
        link.RecvBytes(rest, &count, sizeof rest);
        EXPECT_EQ(count, c.left);
    }
}

}  // namespace
