// The Super-I/O chip models on the simulated port space, as a profile's
// ports.xml places them: how each vendor's chip enters and leaves its
// configuration state, what its registers and logical devices keep, a
// silent chip, elements that do not read, and the default machine's chip.
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/ports/PortSpace.h"
#include "platform/jvrcommon/ports/SuperIoChip.h"
#include "platform/jvrcommon/qhx.h"

#include "testsupport/BusLogText.h"
#include "testsupport/CaseName.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchMachine.h"

#include <gtest/gtest.h>

namespace {

// The Plug and Play initiation key as the SIS chip wants it at its index
// port, after the key-port bytes.
const char* const sisKey =
    ">279:00 >279:00 >279:86 >279:61 >279:55 >279:55 "
    ">370:6A >370:B5 >370:DA >370:ED >370:F6 >370:FB >370:7D >370:BE >370:DF >370:6F >370:37 >370:1B "
    ">370:0D >370:86 >370:C3 >370:61 >370:B0 >370:58 >370:2C >370:16 >370:8B >370:45 >370:A2 >370:D1 "
    ">370:E8 >370:74 >370:3A >370:9D >370:CE >370:E7 >370:73 >370:39";

struct ChipCase {
    const char* what;
    const char* chips;   // the elements of ports.xml
    std::string script;  // bus accesses, reads with the value they must give
};

const ChipCase chipCases[] = {
    {"SMC needs its key twice and answers only in configuration",
     "<superio vendor='smc' index='0x2E'><register number='0x20' value='0x51'/></superio>",
     // Outside configuration index and data read 0xFF and writes are lost.
     "<2F:FF >2E:20 <2F:FF >2F:77 "
     // One key write does not enter; another byte in between starts over.
     ">2E:55 >2E:20 <2F:FF >2E:55 >2E:01 >2E:55 >2E:20 <2F:FF "
     ">2E:55 >2E:55 >2E:20 <2E:20 <2F:51 "
     // 0xAA leaves; the second one finds the chip outside already.
     ">2E:AA <2F:FF >2E:AA <2F:FF"},
    {"SMC with its own enter and exit ports",
     "<superio vendor='smc' index='0xEA' enter='0xFB' exit='0xF9'>"
     "<register number='0x20' value='0x02'/></superio>",
     ">EA:55 >EA:55 >EA:20 <EB:FF >FB:55 >FB:55 >EA:20 <EB:02 >EA:AA <EB:00 >F9:AA <EB:FF"},
    {"SMC logical devices keep their own registers",
     "<superio vendor='smc' index='0x2E'>"
     "<register device='3' number='0xF0' value='0x38'/><register device='1' number='0xF0' value='0x11'/>"
     "</superio>",
     ">2E:55 >2E:55 >2E:07 >2F:03 >2E:F0 <2F:38 >2F:3B <2F:3B "
     ">2E:07 >2F:01 >2E:F0 <2F:11 >2E:07 <2F:01 >2F:03 >2E:F0 <2F:3B "
     // Chip registers below 0x30 are the same in every device.
     ">2E:22 >2F:5A >2E:07 >2F:01 >2E:22 <2F:5A "
     ">2E:AA >2E:55 >2E:55 >2E:07 <2F:01 >2E:AA"},
    {"SMC second chip opens on 0x55 twice or 0x01 once", "<superio vendor='smc' index='0x370' secondChip='1'/>",
     ">E4:07 <E5:FF >FF:55 >FF:55 >E4:07 >E5:03 >E4:F0 >E5:0C <E5:0C >FD:AA <E5:FF "
     ">FF:01 >E4:F0 <E5:0C >E4:07 <E5:03 >FD:AA <E5:FF"},
    {"Winbond enters on 0x87 twice",
     "<superio vendor='winbond' index='0x4E'><register number='0x20' value='0x52'/></superio>",
     ">4E:55 >4E:55 >4E:20 <4F:FF >4E:87 >4E:87 >4E:20 <4F:52 >4E:AA <4F:FF"},
    {"SIS enters on the key and leaves on exit register bit 1",
     "<superio vendor='sis' index='0x370'><register number='0x20' value='0x86'/>"
     "<register number='0x21' value='0x61'/></superio>",
     ">370:20 <371:FF " + std::string(sisKey) +
         " >370:20 <371:86 >370:21 <371:61 "
         // Register 0x02 reads 0; bit 1 selected at the index port alone
         // does not leave, written to the data port it does.
         ">370:02 <371:00 >370:02 <371:00 >371:01 <371:00 >371:02 >370:20 <371:FF"},
    {"SIS key with a wrong byte does not enter",
     "<superio vendor='sis' index='0x370' key='0x279'><register number='0x20' value='0x86'/></superio>",
     ">279:00 >279:00 >279:86 >279:61 >279:55 >279:55 >370:6A >370:B5 >370:00 " +
         std::string(sisKey).substr(std::string(">279:00 >279:00 >279:86 >279:61 >279:55 >279:55 ").size()) +
         " >370:20 <371:FF"},
    {"SIS key at another chip's index port does not enter",
     "<superio vendor='sis' index='0x3BD'><register number='0x20' value='0x86'/></superio>",
     std::string(sisKey) + " >3BD:20 <3BE:FF"},
    {"VIA answers at 0x3F0 at any time",
     "<superio vendor='via' index='0x370'><register number='0xE0' value='0x3C'/></superio>",
     ">3F0:E0 <3F1:3C >3F0:F0 >3F1:80 <3F1:80 >3F0:E0 <3F1:3C >370:E0 <371:FF"},
    {"National answers at any time",
     "<superio vendor='national' index='0x398'><register number='0x08' value='0x73'/></superio>",
     ">398:08 <399:73 >398:04 >399:01 >399:01 <399:01 <398:04"},
    {"A silent chip reads 0xFF and keeps nothing",
     "<superio vendor='smc' index='0x2E' silent='1'><register number='0x20' value='0x51'/></superio>",
     ">2E:55 >2E:55 >2E:20 <2F:FF <2E:FF >2E:AA"},
    {"Elements that do not read are passed over",
     "<superio vendor='ite' index='0x2E'/>"
     "<superio vendor='smc' index='0x10000'/>"
     "<superio vendor='smc' index='0x2E' silent='2'/>"
     "<superio vendor='smc' index='0x2E'><register number='0x20' value='0x100'/></superio>"
     "<superio vendor='smc' index='0x4E'><register number='0x20' value='0x54'/></superio>",
     ">2E:55 >2E:55 >2E:20 <2F:FF >4E:55 >4E:55 >4E:20 <4F:54 >4E:AA"},
};

class SuperIoChips : public ::testing::TestWithParam<ChipCase>, protected ScratchMachine {
protected:
    void SetUp() override { ResetPortSpace(); }
    void TearDown() override { ResetPortSpace(); }
};

TEST_P(SuperIoChips, AnswerTheirVendorsSequence) {
    const ChipCase& c = GetParam();
    profile.Write("ports.xml", std::string("<ports>") + c.chips + "</ports>");
    EXPECT_EQ(PlayBus(c.script), c.script);
}

INSTANTIATE_TEST_SUITE_P(Vendors, SuperIoChips, ::testing::ValuesIn(chipCases),
                         [](const ::testing::TestParamInfo<ChipCase>& info) {
                             return CaseName(info.index, info.param.what);
                         });

// A chip attached by a test: its state read straight from the model.
TEST(SuperIoChipModel, KeepsItsStateForTests) {
    ScratchMachine machine;
    ResetPortSpace();
    auto chip = std::make_shared<SuperIoChip>(SuperIoChip::Smc(0x2E, 0x2E, 0x2E));
    chip->SetRegister(0xF0, 0x38, 3);
    SuperIoChip::AttachTo(chip);
    EXPECT_EQ(chip->Ports(), (std::vector<uint16_t>{0x2E, 0x2F}));
    PlayBus(">2E:55 >2E:55 >2E:07 >2F:03 >2E:F0 >2F:3B");
    EXPECT_TRUE(chip->InConfiguration());
    EXPECT_EQ(chip->Register(0xF0, 3), 0x3B);
    EXPECT_EQ(chip->Register(0x07), 3);
    EXPECT_EQ(chip->Register(0xF0, 1), 0);
    PlayBus(">2E:AA");
    EXPECT_FALSE(chip->InConfiguration());

    auto national = std::make_shared<SuperIoChip>(SuperIoChip::National(0x398));
    EXPECT_FALSE(national->InConfiguration());  // needs no key, so never "entered"
    EXPECT_EQ((std::make_shared<SuperIoChip>(SuperIoChip::Smc(0xEA, 0xFB, 0xF9))->Ports()),
              (std::vector<uint16_t>{0xEA, 0xEB, 0xF9, 0xFB}));
    ResetPortSpace();
}

TEST(SuperIoChipModel, TheDefaultMachineHasAnLpc47b27xAt2EWithItsPortAt378) {
    ScopedEnv machine("SENTRID_MACHINE", DefaultProfileDirectory());
    ResetPortSpace();
    std::string script =
        "<2F:FF >2E:55 >2E:55 >2E:20 <2F:51 >2E:07 >2F:03 >2E:30 <2F:01 >2E:60 <2F:03 >2E:61 <2F:78 "
        ">2E:F0 <2F:38 >2E:AA <2F:FF <379:7F >378:5A <378:5A";
    EXPECT_EQ(PlayBus(script), script);
    ResetPortSpace();
}

}  // namespace
