// The controllers in object streams: every vendor class goes out and comes
// back as an IOController pointer with its fields (the LPT base is not
// streamed: 0x378 after a read), the record's layout, the id string cut to
// 79 characters, and a stored count above 80 refused; the parallel device
// with its controller.
#include "platform/jvrcommon/base/JvrError.h"
#include "tc/parallel/ParallelComponent.h"
#include "tc/parallel/ParallelTests.h"
#include "tc/parallel/SuperIoTables.h"
#include "tc/parallel/VendorControllers.h"

#include "testsupport/CaseName.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ScratchMachine.h"
#include "platform/jvrcommon/ports/SuperIoChip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Save(const IOController* controller, const std::string& path) {
    {
        optstream out(path.c_str());
        out << static_cast<const Persistent*>(controller);
    }
    return ReadBytes(path);
}

std::unique_ptr<IOController> Load(const std::string& path) {
    iptstream in(path.c_str());
    IOController* controller = nullptr;
    try {
        in >> controller;
    } catch (...) {
        delete controller;  // read in part
        throw;
    }
    return std::unique_ptr<IOController>(controller);
}

std::string Little(uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i)
        text += static_cast<char>(value >> (8 * i));
    return text;
}

struct StreamCase {
    const char* className;
    std::function<IOController*()> make;
    // The chip whose saved registers the controller holds when streamed.
    std::function<std::shared_ptr<SuperIoChip>()> chip;
    std::string added;  // the class's own fields in the record
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.className; }

std::shared_ptr<SuperIoChip> WithRegister(SuperIoChip::Setup setup, uint8_t number, uint8_t value, int device = -1) {
    auto chip = std::make_shared<SuperIoChip>(setup);
    chip->SetRegister(number, value, device);
    return chip;
}

const StreamCase streamCases[] = {
    {"NationalIOController", [] { return new NationalIOController(5, 0x398); },
     [] {
         auto chip = WithRegister(SuperIoChip::National(0x398), 0x04, 0x12);
         chip->SetRegister(0x02, 0x9C);
         return chip;
     },
     std::string("\x12\x9C", 2)},
    {"SMCIOController", [] { return new SMCIOController(0x30, 0xEA, 0xFB, 0xF9); },
     [] { return WithRegister(SuperIoChip::Smc(0xEA, 0xFB, 0xF9), 0xF0, 0x3A, 3); },
     // mode register, second chip, enter, exit, the two decode words
     "\x3A" + std::string(1, '\0') + Little(0xFB, 2) + Little(0xF9, 2) + Little(0, 2) + Little(0, 2)},
    {"WINBONDIOController", [] { return new WINBONDIOController(0x71, 0x4E, 0x4E, 0x4E); },
     [] { return WithRegister(SuperIoChip::Winbond(0x4E, 0x4E, 0x4E), 0xF0, 0x5B, 1); },
     "\x5B" + std::string(1, '\0') + Little(0x4E, 2) + Little(0x4E, 2)},
    {"SISIOController", [] { return new SISIOController(0x51, 0x3BD, 0x279, 0x0202); },
     [] { return WithRegister(SuperIoChip::Sis(0x3BD, 0x279), 0xF0, 0x4B, 3); },
     "\x4B" + std::string(1, '\0') + Little(0x279, 2) + Little(0x0202, 2)},
    {"VIAIOController", [] { return new VIAIOController(0x60, 0x370); },
     [] {
         auto chip = WithRegister(SuperIoChip::Via(), 0xE2, 0x11);
         chip->SetRegister(0xF0, 0xA0);
         return chip;
     },
     // register 0xE2, spare, register 0xF0
     std::string("\x11", 1) + std::string(1, '\0') + "\xA0"},
};

class ControllerStreams : public ::testing::TestWithParam<StreamCase>, protected ScratchMachine {
protected:
    void SetUp() override { ResetPortSpace(); }
    void TearDown() override { ResetPortSpace(); }
    ScratchDir dir;
};

TEST_P(ControllerStreams, GoOutAndComeBackAsIOControllers) {
    const StreamCase& c = GetParam();
    std::unique_ptr<IOController> controller(c.make());
    SuperIoChip::AttachTo(c.chip());
    controller->SaveRegisters();
    controller->SetIdString("Chip  name");
    controller->SetIRSupport(true);
    controller->SetIRPort(2);
    controller->SetComBaseAddress(0x2F8);
    controller->SetLPTBaseAddress(0x278);

    std::string bytes = Save(controller.get(), dir.File("first"));
    // The record: type, index, data, COM base, IR support, IR port, the id
    // string's count and characters, then the class's own fields.
    std::string name(IOController::idStringSize, '\0');
    std::memcpy(&name[0], "Chip  name", 10);
    std::string record = std::string(1, static_cast<char>(controller->GetControllerType())) +
                         Little(controller->GetIndexRegisterAddress(), 2) +
                         Little(controller->GetDataRegisterAddress(), 2) + Little(0x2F8, 2) + "\x01" + Little(2, 4) +
                         Little(80, 4) + name + c.added;
    ASSERT_GE(bytes.size(), record.size());
    EXPECT_EQ(bytes.substr(bytes.size() - record.size()), record);
    EXPECT_NE(bytes.find(c.className), std::string::npos);

    std::unique_ptr<IOController> back = Load(dir.File("first"));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->GetRealClassName(), c.className);
    EXPECT_EQ(back->GetControllerType(), controller->GetControllerType());
    EXPECT_EQ(back->GetIndexRegisterAddress(), controller->GetIndexRegisterAddress());
    EXPECT_EQ(back->GetDataRegisterAddress(), controller->GetDataRegisterAddress());
    EXPECT_EQ(back->GetComBaseAddress(), 0x2F8);
    EXPECT_EQ(back->GetLPTBaseAddress(), 0x378);  // not in the record
    EXPECT_STREQ(back->GetIdString(), "Chip  name");
    EXPECT_TRUE(back->DoesControllerSupportIR());
    EXPECT_EQ(back->GetIRPort(), 2);
    EXPECT_EQ(Save(back.get(), dir.File("second")), bytes);
}

INSTANTIATE_TEST_SUITE_P(Vendors, ControllerStreams, ::testing::ValuesIn(streamCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             return CaseName(info.index, info.param.className);
                         });

TEST(ControllerIdString, KeepsAtMost79Characters) {
    struct {
        size_t length;
        size_t kept;
    } cases[] = {{0, 0}, {1, 1}, {78, 78}, {79, 79}, {80, 79}, {200, 79}};
    for (const auto& c : cases) {
        std::string name;
        for (size_t i = 0; i < c.length; ++i)
            name += static_cast<char>('A' + i % 26);
        NationalIOController controller(2, 0x2E);
        controller.SetIdString("a longer name that goes first");
        controller.SetIdString(name.c_str());
        EXPECT_EQ(std::string(controller.GetIdString()), name.substr(0, c.kept)) << c.length;
    }
}

class ControllerStreamRecords : public ::testing::Test {
protected:
    ScratchDir dir;

    // The stream of a named controller with the id string's count replaced.
    std::string WithCount(uint32_t count, const std::string& characters) {
        SMCIOController controller(0x45, 0x2E, 0x2E, 0x2E);
        controller.SetIdString("SMC  LPC47B27x");
        std::string bytes = Save(&controller, dir.File("original"));
        std::string::size_type at = bytes.find(Little(80, 4) + "SMC  LPC47B27x");
        EXPECT_NE(at, std::string::npos);
        std::string tail = bytes.substr(at + 4 + 80);
        return bytes.substr(0, at) + Little(count, 4) + characters + tail;
    }
};

TEST_F(ControllerStreamRecords, ACountAbove80IsRefused) {
    std::string bytes = WithCount(81, std::string(81, 'x'));
    std::ofstream(dir.File("long"), std::ios::binary) << bytes;
    EXPECT_THROW(Load(dir.File("long")), std::runtime_error);
    std::ofstream(dir.File("huge"), std::ios::binary) << WithCount(0xFFFFFFFF, "");
    EXPECT_THROW(Load(dir.File("huge")), std::runtime_error);
}

// A record of 80 characters without a terminator, as another writer could
// leave it, reads as 79 like a name given to SetIdString; a shorter count
// leaves the rest empty.
TEST_F(ControllerStreamRecords, ShorterAndUnterminatedNamesReadSafely) {
    std::ofstream(dir.File("full"), std::ios::binary) << WithCount(80, std::string(80, 'n'));
    std::unique_ptr<IOController> full = Load(dir.File("full"));
    EXPECT_EQ(std::string(full->GetIdString()), std::string(79, 'n'));

    std::ofstream(dir.File("short"), std::ios::binary) << WithCount(3, "SMC");
    std::unique_ptr<IOController> shorter = Load(dir.File("short"));
    EXPECT_STREQ(shorter->GetIdString(), "SMC");
    EXPECT_EQ(static_cast<SMCIOController*>(shorter.get())->GetConfigurationEnterPort(), 0x2E);
}

}  // namespace

namespace {

// The parallel device streams its controller by pointer after IRQ, DMA and
// base; read back, the controller takes the device's base as its LPT base.
TEST(ParallelDeviceStream, ADeviceWithItsControllerRoundTrips) {
    ScratchDir dir;
    ParallelDevice device("lpt");
    device.SetBaseAddress(0x278);
    auto* controller = new SMCIOController(0x45, 0x2E, 0x2E, 0x2E);
    controller->SetIdString("SMC  LPC47B27x");
    controller->SetLPTBaseAddress(0x278);
    device.SetIOController(controller);
    {
        optstream out(dir.File("device").c_str());
        out << static_cast<const Persistent*>(&device);
    }
    std::string bytes = ReadBytes(dir.File("device"));
    EXPECT_NE(bytes.find(Little(0xFFFFFFFF, 4) + Little(0xFFFFFFFF, 4) + Little(0x278, 4)), std::string::npos);

    ParallelDevice* back = nullptr;
    {
        iptstream in(dir.File("device").c_str());
        in >> back;
    }
    std::unique_ptr<ParallelDevice> owned(back);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetName(), "lpt");
    EXPECT_EQ(back->GetBaseAddress(), 0x278);
    EXPECT_EQ(back->GetIRQ(), -1);
    EXPECT_EQ(back->GetDMA(), -1);
    ASSERT_NE(back->GetIOController(), nullptr);
    EXPECT_STREQ(back->GetIOController()->GetRealClassName(), "SMCIOController");
    EXPECT_STREQ(back->GetIOController()->GetIdString(), "SMC  LPC47B27x");
    EXPECT_EQ(back->GetIOController()->GetLPTBaseAddress(), 0x278);

    // A copy holds a controller of its own.
    ParallelDevice copy(*back);
    ASSERT_NE(copy.GetIOController(), nullptr);
    EXPECT_NE(copy.GetIOController(), back->GetIOController());
    EXPECT_EQ(copy.GetIOController()->GetLPTBaseAddress(), 0x278);
}

}  // namespace

namespace {

// A device read back without a controller has no chip to switch modes
// with: its modes test raises an error before it touches a port.
TEST(ParallelDeviceStream, AModesTestWithoutAControllerRaisesAnError) {
    ScratchMachine machine;
    ScratchDir dir;
    ResetPortSpace();
    ParallelDevice device("lpt");
    device.SetBaseAddress(0x378);
    {
        optstream out(dir.File("device").c_str());
        out << static_cast<const Persistent*>(&device);
    }
    ParallelDevice* back = nullptr;
    {
        iptstream in(dir.File("device").c_str());
        in >> back;
    }
    std::unique_ptr<ParallelDevice> owned(back);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetIOController(), nullptr);
    ModesTest test(back);
    ClearBusLog();
    try {
        test.DoRun(XmlObject("<runTest/>"));
        ADD_FAILURE() << "no error raised";
    } catch (const JvrError& error) {
        EXPECT_EQ(error.GetCaption(), "No Super-I/O controller known for the port");
        EXPECT_EQ(error.GetDetails(), "");
    }
    EXPECT_TRUE(ReadBusLog().empty());
    ResetPortSpace();
}

}  // namespace
