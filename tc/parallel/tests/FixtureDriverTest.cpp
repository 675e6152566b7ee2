// The test fixture's driver on a simulated port with the fixture model:
// its port sequences as the bus sees them, the status-line test's failed
// lines, the three transfers with and without the fixture's faults, the
// control register read at construction and written back at destruction,
// and its stream record.
#include "tc/parallel/Kav901.h"

#include "testsupport/BusLogText.h"
#include "platform/jvrcommon/ports/ParallelPort.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ScratchMachine.h"
#include "platform/jvrcommon/ports/SuperIoChip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

namespace {

const uint16_t base = 0x378;
const uint8_t modeRegister = 0xF0;
const int parallelDevice = 3;
// The chip's mode register with bits 2-0 of each mode.
const uint8_t sppMode = 0x38, eppMode = 0x39, ecpMode = 0x3B;

// Every test operation ends with the data path writing and the fixture
// initialized.
bool EndsReady(const std::string& bus) {
    const std::string end = ">102:80 >37A:20 >37A:22 >37A:23 >37A:21 >37A:21 >37A:20 >37A:20 >37A:08";
    return bus.size() >= end.size() && bus.compare(bus.size() - end.size(), end.size(), end) == 0;
}

class FixtureDriver : public ::testing::Test, protected ScratchMachine {
protected:
    void SetUp() override { ResetPortSpace(); }
    void TearDown() override { ResetPortSpace(); }

    // The port at 0x378 with `attached`, its mode in the SMC chip's
    // register; `setup` gives the fixture its faults.
    void Place(ParallelPortModel::Attached attached, uint8_t mode = sppMode,
               const std::function<void(ParallelPortModel&)>& setup = nullptr) {
        chip = std::make_shared<SuperIoChip>(SuperIoChip::Smc(0x2E, 0x2E, 0x2E));
        chip->SetRegister(modeRegister, mode, parallelDevice);
        SuperIoChip::AttachTo(chip);
        port = std::make_shared<ParallelPortModel>(base, attached);
        port->LinkModeRegister(chip, parallelDevice, modeRegister);
        if (setup)
            setup(*port);
        ParallelPortModel::AttachTo(port);
        ClearBusLog();
    }

    static size_t Count(const std::vector<BusAccess>& log, BusAccess::Direction direction, uint16_t port,
                        int value = -1) {
        return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const BusAccess& access) {
            return access.direction == direction && access.port == port &&
                   (value < 0 || access.value == static_cast<unsigned>(value));
        }));
    }

    std::shared_ptr<SuperIoChip> chip;
    std::shared_ptr<ParallelPortModel> port;
};

// The short sequences, each on its own, as the bus sees them.
TEST_F(FixtureDriver, SequencesGoToThePortsInTheirOrder) {
    struct Case {
        const char* what;
        void (Kav901::*step)();
        const char* bus;
    } cases[] = {
        {"initialization", &Kav901::Kav901Initialization,
         ">37A:20 >37A:22 >37A:23 >37A:21 >37A:21 >37A:20 >37A:20 >37A:08"},
        {"EPP negotiation", &Kav901::Kav901SetEPPmode, ">37A:0C >378:40 >37A:06 >37A:07 >37A:07 >37A:04"},
        {"ECP negotiation", &Kav901::Kav901SetECPmode, ">37A:0C >378:10 >37A:06 >37A:07 >37A:07 >37A:04"},
        {"read path", &Kav901::LPTsetToReadMode, "<65:80 >65:00 <102:80 >102:00"},
        {"write path", &Kav901::LPTsetToWriteMode, "<65:00 >65:80 <102:00 >102:80"},
    };
    Place(ParallelPortModel::Attached::Nothing);
    Kav901 fixture(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearBusLog();
        (fixture.*c.step)();
        EXPECT_EQ(BusLogText(ReadBusLog()), c.bus);
    }
}

// The control register as found, direction bit cleared, goes back on
// destruction; a fixture without a base touches nothing.
TEST_F(FixtureDriver, ReadsTheControlRegisterWhenBuiltAndWritesItBackWhenDestroyed) {
    Place(ParallelPortModel::Attached::Fixture);
    qhxIoportoutb(base + 2, 0xE5);
    ClearBusLog();
    {
        Kav901 fixture(base);
        EXPECT_EQ(fixture.GetSavedControl(), 0xC5);
        fixture.Kav901SppTest();
    }
    std::vector<BusAccess> log = ReadBusLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(BusAccessText(log.front()), "<37A:E5");
    EXPECT_EQ(BusAccessText(log.back()), ">37A:C5");
    EXPECT_EQ(port->ControlLatch(), 0xC5);

    ClearBusLog();
    { Kav901 nothing; }
    EXPECT_TRUE(ReadBusLog().empty());
}

TEST_F(FixtureDriver, StatusLinesNameTheFailedLine) {
    struct Case {
        const char* what;
        ParallelPortModel::Attached attached;
        uint8_t stuckMask, stuckValue;  // of the status register
        int result;
        unsigned short line;
    } cases[] = {
        {"the fixture", ParallelPortModel::Attached::Fixture, 0, 0, 1, 0xBEEF},
        {"nothing attached", ParallelPortModel::Attached::Nothing, 0, 0, 0, 0x08},
        {"error line high after 0x05", ParallelPortModel::Attached::Fixture, 0x08, 0x08, 0, 0x08},
        {"error line low after 0x02: 0x10 read", ParallelPortModel::Attached::Fixture, 0x08, 0x00, 0, 0x10},
        {"select line low: 0x08 read", ParallelPortModel::Attached::Fixture, 0x10, 0x00, 0, 0},
        {"paper end high", ParallelPortModel::Attached::Fixture, 0x20, 0x20, 0, 0x20},
        {"ack high", ParallelPortModel::Attached::Fixture, 0x40, 0x40, 0, 0x40},
        {"busy high over ack", ParallelPortModel::Attached::Fixture, 0xC0, 0xC0, 0, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetPortSpace();
        Place(c.attached, sppMode, [&](ParallelPortModel& model) { model.SetStuckBits(1, c.stuckMask, c.stuckValue); });
        Kav901 fixture(base);
        unsigned short line = 0xBEEF;
        EXPECT_EQ(fixture.Kav901StatusLinesTest(&line), c.result);
        EXPECT_EQ(line, c.line);
        EXPECT_TRUE(EndsReady(BusLogText(ReadBusLog())));
        // The second step runs only when the first passed.
        EXPECT_EQ(Count(ReadBusLog(), BusAccess::Read, base + 1), c.line == 0x08 ? 1u : 2u);
    }
}

// Each transfer in its mode, with the fixture's faults. The mode register
// decides which of the port's registers answer.
TEST_F(FixtureDriver, TransfersPassOnlyWhenTheFixtureEchoesInTheMode) {
    using Attached = ParallelPortModel::Attached;
    struct Case {
        const char* what;
        Attached attached;
        uint8_t mode;
        int (Kav901::*transfer)();
        std::function<void(ParallelPortModel&)> setup;
        int result;
    } cases[] = {
        {"SPP with the fixture", Attached::Fixture, sppMode, &Kav901::Kav901SppTest, nullptr, 1},
        {"SPP without it", Attached::Nothing, sppMode, &Kav901::Kav901SppTest, nullptr, 0},
        {"SPP, no echo", Attached::Fixture, sppMode, &Kav901::Kav901SppTest,
         [](ParallelPortModel& m) { m.Fixture()->SetNoEcho(ParallelFixture::Spp); }, 0},
        {"SPP, a wrong byte in pass 5", Attached::Fixture, sppMode, &Kav901::Kav901SppTest,
         [](ParallelPortModel& m) { m.Fixture()->SetWrongByte(ParallelFixture::Spp, 5); }, 0},
        {"SPP, the fault in another mode", Attached::Fixture, sppMode, &Kav901::Kav901SppTest,
         [](ParallelPortModel& m) { m.Fixture()->SetNoEcho(ParallelFixture::Epp); }, 1},
        {"EPP with the fixture", Attached::Fixture, eppMode, &Kav901::Kav901EppTest, nullptr, 1},
        {"EPP in standard mode", Attached::Fixture, sppMode, &Kav901::Kav901EppTest, nullptr, 0},
        {"EPP in ECP mode", Attached::Fixture, ecpMode, &Kav901::Kav901EppTest, nullptr, 0},
        {"EPP without the fixture", Attached::Nothing, eppMode, &Kav901::Kav901EppTest, nullptr, 0},
        {"EPP, no echo", Attached::Fixture, eppMode, &Kav901::Kav901EppTest,
         [](ParallelPortModel& m) { m.Fixture()->SetNoEcho(ParallelFixture::Epp); }, 0},
        {"EPP, a wrong byte in pass 3", Attached::Fixture, eppMode, &Kav901::Kav901EppTest,
         [](ParallelPortModel& m) { m.Fixture()->SetWrongByte(ParallelFixture::Epp, 3); }, 0},
        {"ECP with the fixture", Attached::Fixture, ecpMode, &Kav901::Kav901EcpTest, nullptr, 1},
        {"ECP in EPP mode", Attached::Fixture, eppMode, &Kav901::Kav901EcpTest, nullptr, 0},
        {"ECP without the fixture", Attached::Nothing, ecpMode, &Kav901::Kav901EcpTest, nullptr, 0},
        {"ECP, no echo", Attached::Fixture, ecpMode, &Kav901::Kav901EcpTest,
         [](ParallelPortModel& m) { m.Fixture()->SetNoEcho(ParallelFixture::Ecp); }, 0},
        {"ECP, a wrong byte", Attached::Fixture, ecpMode, &Kav901::Kav901EcpTest,
         [](ParallelPortModel& m) { m.Fixture()->SetWrongByte(ParallelFixture::Ecp, 1); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetPortSpace();
        Place(c.attached, c.mode, c.setup);
        Kav901 fixture(base);
        EXPECT_EQ((fixture.*c.transfer)(), c.result);
        EXPECT_TRUE(EndsReady(BusLogText(ReadBusLog())));
        // Twice in a row gives the same: nothing of the first stays behind.
        EXPECT_EQ((fixture.*c.transfer)(), c.result);
    }
}

// A wrong byte ends its pass; the next pass starts from the first byte and
// the passes after it still run.
TEST_F(FixtureDriver, AWrongByteEndsOnlyItsPass) {
    struct Case {
        const char* what;
        ParallelFixture::Mode mode;
        uint8_t chipMode;
        int (Kav901::*transfer)();
        uint16_t readPort;
        const char* recovery;
    } cases[] = {
        {"SPP", ParallelFixture::Spp, sppMode, &Kav901::Kav901SppTest, base, ">37A:24 >378:00 >37A:00"},
        {"EPP", ParallelFixture::Epp, eppMode, &Kav901::Kav901EppTest, base + 4, ">37A:04 >378:FD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetPortSpace();
        Place(ParallelPortModel::Attached::Fixture, c.chipMode,
              [&](ParallelPortModel& m) { m.Fixture()->SetWrongByte(c.mode, 2); });
        Kav901 fixture(base);
        EXPECT_EQ((fixture.*c.transfer)(), 0);
        std::vector<BusAccess> log = ReadBusLog();
        // Pass 1 whole, one byte of pass 2, passes 3 to 5 whole.
        EXPECT_EQ(Count(log, BusAccess::Read, c.readPort), 14u + 1u + 3u * 14u);
        std::string bus = BusLogText(log);
        size_t first = bus.find(c.recovery);
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(bus.find(c.recovery, first + 1), std::string::npos);  // once
    }
}

// The write step writes the FIFO only when the ECR reads empty; it passes
// all the same, and the read step then fails.
TEST_F(FixtureDriver, EcpWritesNothingWhenTheFifoDoesNotReadEmpty) {
    Place(ParallelPortModel::Attached::Fixture, ecpMode);
    SetPortReadFault(base + 0x402, 0x01);
    Kav901 fixture(base);
    EXPECT_EQ(fixture.Kav901EcpWriteFifo(), 1);
    EXPECT_EQ(Count(ReadBusLog(), BusAccess::Write, base + 0x400), 0u);
    EXPECT_EQ(fixture.Kav901EcpReadFifo(), 0);
    // All fourteen bytes are read, whatever they hold.
    EXPECT_EQ(Count(ReadBusLog(), BusAccess::Read, base + 0x400), 14u);

    SetPortReadFault(base + 0x402, 0);
    ClearBusLog();
    EXPECT_EQ(fixture.Kav901EcpTest(), 1);
    EXPECT_EQ(Count(ReadBusLog(), BusAccess::Write, base + 0x400), 14u);
}

TEST(FixtureDriverStream, KeepsTheBaseAndTheSavedControl) {
    ScratchMachine machine;
    ResetPortSpace();
    auto port = std::make_shared<ParallelPortModel>(0x278);
    ParallelPortModel::AttachTo(port);
    qhxIoportoutb(0x27A, 0x2C);
    ScratchDir dir;
    {
        Kav901 fixture(0x278);
        optstream out(dir.File("fixture").c_str());
        out << static_cast<const Persistent*>(&fixture);
    }
    ClearBusLog();
    {
        Kav901* back = nullptr;
        iptstream in(dir.File("fixture").c_str());
        in >> back;
        std::unique_ptr<Kav901> owned(back);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetBaseAddress(), 0x278);
        EXPECT_EQ(back->GetSavedControl(), 0x0C);
        EXPECT_TRUE(ReadBusLog().empty());  // reading touches no port
    }
    ResetPortSpace();
}

}  // namespace
