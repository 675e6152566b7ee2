// The simulated port space: models from the profile's ports.xml and from
// tests, one bus access per call delivered and logged in call order (the
// write log of the state directory in that same order), reads that come
// back wrong, and the board ID register as before.
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/machine/MachineState.h"
#include "platform/jvrcommon/ports/PortSpace.h"
#include "platform/jvrcommon/qhx.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ScratchMachine.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

// A device that counts its reads (each answers the next number) and keeps
// every write it is given.
class RecordingModel : public PortModel {
public:
    // Bus calls can come from several threads, so the number handed out and the port noted must
    // change together under the lock.
    uint8_t In(uint16_t port) override {
        std::lock_guard<std::mutex> hold(lock);
        reads.push_back(port);
        return next++;
    }
    void Out(uint16_t port, uint8_t value) override {
        std::lock_guard<std::mutex> hold(lock);
        writes.push_back({port, value});
    }
    // Guards the counter and both lists. The tests read the lists without it, which holds only
    // because their calls have returned and their threads are joined by then.
    std::mutex lock;
    // Starts away from 0xFF, so an answer of the model is not mistaken for the empty bus.
    uint8_t next = 0x10;
    std::vector<uint16_t> reads;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
};

// The port space outlives a single test, so it is reset on both sides: a model or fault left
// behind would answer in the next test.
class PortSpace : public ::testing::Test, protected ScratchMachine {
protected:
    void SetUp() override { ResetPortSpace(); }
    void TearDown() override { ResetPortSpace(); }
};

// The log entry expected for a read. The width is in bytes, so a word read is one entry of width 2
// with the whole 16-bit value.
BusAccess In(uint16_t port, unsigned value, unsigned width = 1) { return {BusAccess::Read, port, width, value}; }
BusAccess Out(uint16_t port, unsigned value) { return {BusAccess::Write, port, 1, value}; }

// A register of size 2 puts its low byte at its address and the high byte one port up. The fault
// on 0x379 stands before the register it acts on and still applies: 0x7F with bit 3 flipped is
// 0x77. Elements that do not read are left out without harm to those around them.
TEST_F(PortSpace, ProfileRegistersAnswerAndTheRestOfTheBusIsEmpty) {
    profile.Write("ports.xml",
                  "<ports>\n"
                  "  <port address='0x0C82' size='2' value='0x0D41'/>\n"
                  "  <port address='0x2E' value='0x55' writable='1'/>\n"
                  "  <port address='0x378' value='0xA5'/>\n"
                  "  <fault port='0x379' mask='0x08'/>\n"
                  "  <port address='0x379' value='0x7F'/>\n"
                  "  <port address='0x300' value='0x1' writable='2'/>\n"
                  "  <fault port='junk' mask='0x08'/>\n"
                  "</ports>\n");
    struct Step {
        const char* what;
        bool write;
        uint16_t port;
        uint8_t value;  // written, or expected
    } steps[] = {
        {"fixed register", false, 0x0C82, 0x41},
        {"its high byte", false, 0x0C83, 0x0D},
        {"a write to a fixed register is dropped", true, 0x0C82, 0x00},
        {"unchanged", false, 0x0C82, 0x41},
        {"writable register", false, 0x2E, 0x55},
        {"write it", true, 0x2E, 0x87},
        {"it keeps the write", false, 0x2E, 0x87},
        {"a fault flips the bits of its mask", false, 0x379, 0x77},
        {"a register that does not read is left out", false, 0x300, 0xFF},
        {"unmapped", false, 0x1234, 0xFF},
        {"a write to an unmapped port goes nowhere", true, 0x1234, 0x00},
        {"still unmapped", false, 0x1234, 0xFF},
    };
    // The steps share one port space and depend on their order. A write step checks nothing
    // itself; the read after it shows whether the write was kept.
    for (const Step& s : steps) {
        if (s.write)
            qhxIoportoutb(s.port, s.value);
        else
            EXPECT_EQ(qhxIoportinb(s.port), s.value) << s.what;
    }
    EXPECT_EQ(qhxIoportinw(0x0C82), 0x0D41);
    // The low byte is the 0x87 written above, and nothing answers at 0x2F for the high byte.
    EXPECT_EQ(qhxIoportinw(0x2E), 0xFF87);
}

TEST_F(PortSpace, EveryCallIsOneAccessDeliveredAndLoggedInOrder) {
    auto model = std::make_shared<RecordingModel>();
    AttachPortModel(0x2E, 2, model);
    ClearBusLog();
    // The entry sequence of a Super-I/O chip writes its key twice.
    qhxIoportoutb(0x2E, 0x87);
    // Merging equal writes would break such a sequence, so both must reach the device and the log.
    qhxIoportoutb(0x2E, 0x87);
    uint8_t first = qhxIoportinb(0x2F);
    uint8_t second = qhxIoportinb(0x2F);
    qhxIoportoutb(0x2F, 0x07);
    qhxIoportoutb(0x30, 0x01);  // past the model
    // The low byte is the model's third answer, 0x12. The high byte comes from port 0x30, past the
    // model, and is 0xFF.
    unsigned short word = qhxIoportinw(0x2F);

    EXPECT_NE(first, second);  // never answered from a cache
    // The write to 0x30 is missing here but stands in the bus log, which records accesses whether
    // or not a device takes them.
    EXPECT_EQ(model->writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x2E, 0x87}, {0x2E, 0x87}, {0x2F, 0x07}}));
    EXPECT_EQ(model->reads, (std::vector<uint16_t>{0x2F, 0x2F, 0x2F}));
    EXPECT_EQ(word, 0xFF12);
    EXPECT_EQ(ReadBusLog(), (std::vector<BusAccess>{Out(0x2E, 0x87), Out(0x2E, 0x87), In(0x2F, 0x10), In(0x2F, 0x11),
                                                    Out(0x2F, 0x07), Out(0x30, 0x01), In(0x2F, 0xFF12, 2)}));
    std::string writes;
    // This file holds writes only, so the three reads leave no line in it.
    ASSERT_TRUE(ReadMachineStateFile("port-writes.log", writes));
    EXPECT_EQ(writes, "0x002E 0x87\n0x002E 0x87\n0x002F 0x07\n0x0030 0x01\n");
    ClearBusLog();
    EXPECT_TRUE(ReadBusLog().empty());
}

TEST_F(PortSpace, AReadFaultChangesWhatComesBackNotWhatTheDeviceSees) {
    auto model = std::make_shared<RecordingModel>();
    AttachPortModel(0x378, 3, model);
    SetPortReadFault(0x379, 0x81);
    EXPECT_EQ(qhxIoportinb(0x379), 0x10 ^ 0x81);
    EXPECT_EQ(model->reads, std::vector<uint16_t>{0x379});
    // The log records what the caller got, 0x10 ^ 0x81 = 0x91, and not what the device answered.
    EXPECT_EQ(ReadBusLog().back(), In(0x379, 0x91));
    SetPortReadFault(0x379, 0);
    // A mask of 0 lifts the fault. The answer 0x11 also shows that the faulty read took just one
    // number from the device.
    EXPECT_EQ(qhxIoportinb(0x379), 0x11);
}

TEST_F(PortSpace, ResetDropsModelsFaultsAndTheLog) {
    AttachPortModel(0x80, 1, std::make_shared<RecordingModel>());
    SetPortReadFault(0x81, 0x01);
    qhxIoportoutb(0x80, 1);
    ResetPortSpace();
    // Checked before the reads below, since they add entries of their own.
    EXPECT_TRUE(ReadBusLog().empty());
    EXPECT_EQ(qhxIoportinb(0x80), 0xFF);
    EXPECT_EQ(qhxIoportinb(0x81), 0xFF);
}

TEST_F(PortSpace, ARangeEndsAtTheTopOfTheSpace) {
    auto model = std::make_shared<RecordingModel>();
    // Eight ports are asked for, but only 0xFFFE and 0xFFFF exist. The range is cut there and does
    // not wrap round to port 0.
    AttachPortModel(0xFFFE, 8, model);
    EXPECT_EQ(qhxIoportinb(0xFFFF), 0x10);
    EXPECT_EQ(qhxIoportinb(0x0000), 0xFF);
    EXPECT_EQ(qhxIoportinw(0xFFFF), 0xFF11);  // the high byte is port 0
}

// Eight threads at once, each on a port of its own: the device and the log
// see every thread's accesses in that thread's order.
TEST_F(PortSpace, ThreadsKeepTheirOwnOrder) {
    auto model = std::make_shared<RecordingModel>();
    AttachPortModel(0x100, 8, model);
    ClearBusLog();
    const int threads = 8, writes = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            // The count runs to 499 and the port takes a byte, so the values start again at 0
            // after 255. The checks below wrap their counters in the same way.
            for (int i = 0; i < writes; ++i)
                qhxIoportoutb(static_cast<unsigned short>(0x100 + t), static_cast<unsigned char>(i));
        });
    for (std::thread& worker : workers)
        worker.join();

    std::vector<BusAccess> log = ReadBusLog();
    // Holds only while the log has room for all 4000 accesses; a smaller busLogCapacity would drop
    // the oldest.
    ASSERT_EQ(log.size(), static_cast<size_t>(threads * writes));
    // Equal sizes are needed before the loop uses one index for both lists.
    ASSERT_EQ(model->writes.size(), log.size());
    // The next value due from each thread, kept apart for the log and the device. Threads may
    // interleave freely, but each one's values must come in sequence, and the port tells whose
    // access it is: 0x103 is thread 3.
    std::vector<int> nextInLog(threads, 0), nextAtDevice(threads, 0);
    for (size_t i = 0; i < log.size(); ++i) {
        int t = log[i].port - 0x100;
        ASSERT_EQ(log[i].value, static_cast<unsigned>(nextInLog[t]++ & 0xFF)) << "thread " << t;
        int d = model->writes[i].first - 0x100;
        ASSERT_EQ(model->writes[i].second, static_cast<uint8_t>(nextAtDevice[d]++)) << "thread " << d;
        EXPECT_EQ(model->writes[i].first, log[i].port);  // the log is the device's order
    }
}

TEST_F(PortSpace, TheLogKeepsTheLatestAccesses) {
    // Three accesses more than the log holds push out the values 0, 1 and 2, so the oldest one
    // left is 3.
    for (size_t i = 0; i < busLogCapacity + 3; ++i)
        qhxIoportoutb(0x80, static_cast<unsigned char>(i));
    std::vector<BusAccess> log = ReadBusLog();
    ASSERT_EQ(log.size(), busLogCapacity);
    EXPECT_EQ(log.front(), Out(0x80, 3));
}

TEST(DefaultProfilePortSpace, TheBoardIdRegisterAnswersAsBefore) {
    ScopedEnv machine("SENTRID_MACHINE", DefaultProfileDirectory());
    // Comes after the profile setting, so that nothing placed under an earlier profile answers the
    // reads below.
    ResetPortSpace();
    EXPECT_EQ(qhxIoportinw(0x0C82), 0x0D41);
    EXPECT_EQ(qhxIoportinb(0x0C82), 0x41);
    EXPECT_EQ(qhxIoportinb(0x0C83), 0x0D);
    EXPECT_EQ(qhxIoportinb(0x70), 0xFF);
}

}  // namespace
