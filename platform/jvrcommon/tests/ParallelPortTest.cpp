// The parallel port model as a profile's ports.xml places it: its EPP and
// ECP registers answering only in the mode that the chip's mode register
// holds, the ECP FIFO and its ECR bits, the data-path ports, the test
// fixture's echo and status lines, and elements that do not read.
#include "platform/jvrcommon/ports/ParallelPort.h"
#include "platform/jvrcommon/ports/PortSpace.h"
#include "platform/jvrcommon/qhx.h"

#include "testsupport/BusLogText.h"
#include "testsupport/CaseName.h"
#include "testsupport/ScratchMachine.h"

#include <gtest/gtest.h>

namespace {

// The SMC chip at 0x2E with its parallel port's mode register (device 3,
// 0xF0) in standard mode.
const std::string chip =
    "<superio vendor='smc' index='0x2E'><register device='3' number='0xF0' value='0x38'/>"
    "</superio>";

// The chip's mode register set to `value`.
std::string Mode(const char* value) {
    return std::string(">2E:55 >2E:55 >2E:07 >2F:03 >2E:F0 >2F:") + value + " >2E:AA ";
}

struct PortCase {
    const char* what;
    std::string ports;   // the elements of ports.xml
    std::string script;  // bus accesses, reads with the value they must give
};

const PortCase portCases[] = {
    {"EPP and ECP ports answer only in their mode", chip + "<parallel base='0x378' superio='0x2E' device='3'/>",
     "<37B:FF <37C:FF <77A:FF >77A:70 <77A:FF " + Mode("39") + "<37C:FF <77A:FF " + Mode("3B") +
         "<37C:FF <77A:15 >77A:70 <77A:71 " + Mode("38") + "<77A:FF"},
    {"without a link the port stays standard", chip + "<parallel base='0x378'/>",
     Mode("39") + "<37C:FF " + Mode("3B") + "<77A:FF"},
    {"a chip register as the mode register",
     "<superio vendor='national' index='0x398'><register number='0x04' value='0x03'/></superio>"
     "<parallel base='0x278' superio='0x398' modeRegister='0x04'/>",
     "<67A:15 >398:04 >399:01 <67A:FF"},
    {"nothing attached: the FIFO keeps what it is sent, up to 16 bytes",
     chip + "<parallel base='0x378' superio='0x2E' device='3'/>",
     Mode("3B") + ">77A:70 >778:01 >778:02 <77A:70 >37A:20 <778:01 <778:02 <77A:71 <778:FF " +
         ">37A:00 >778:03 >778:04 >778:05 >778:06 >778:07 >778:08 >778:09 >778:0A >778:0B >778:0C >778:0D >778:0E "
         ">778:0F >778:10 >778:11 >778:12 <77A:72 >778:13 "
         // A mode of 000 or 001 empties it; in other ECR modes the FIFO is shut.
         ">77A:20 <77A:21 >77A:40 >778:01 <77A:41 <778:FF"},
    {"the fixture takes forward and fills the FIFO in reverse",
     chip + "<parallel base='0x378' superio='0x2E' device='3' attached='fixture'/>",
     Mode("3B") + ">77A:70 >778:11 >778:22 <77A:71 >37A:20 <77A:70 <778:11 <778:22 <77A:71 <778:FF"},
    {"the fixture's EPP echo", chip + "<parallel base='0x378' superio='0x2E' device='3' attached='fixture'/>",
     Mode("39") + ">37B:00 <37B:FF >37C:21 >37C:02 <37C:21 >37A:04 >378:FD <37C:21 <37C:02 <37C:FF "
                  // The first byte after the echo starts a new row.
                  ">37C:33 <37C:33"},
    {"the fixture's status lines and standard echo",
     chip + "<parallel base='0x378' superio='0x2E' device='3' attached='fixture'/>",
     ">37A:05 <379:07 >37A:02 <379:1F >37A:08 <379:E7 "
     // Two bytes on the strobe while the path writes, then the turn-around.
     ">378:5A >37A:09 >37A:08 >378:A5 >37A:09 >37A:08 >378:01 >37A:03 "
     // The path still writes: the lines are not driven.
     ">37A:23 <378:FF <65:80 >65:00 >102:00 <378:5A >37A:21 <378:A5 >37A:23 >37A:21 <378:FF "
     // 0x24 plays the row again; with bit 5 clear the latch reads.
     ">37A:24 <378:5A >37A:04 <378:01"},
    {"the fixture's faults",
     chip + "<parallel base='0x378' superio='0x2E' device='3' attached='fixture'>"
            "<fixture fault='noEcho' mode='ecp'/><fixture fault='wrongByte' mode='epp' pass='1'/></parallel>",
     Mode("39") + ">37C:21 >37C:02 <37C:DE <37C:02 " + Mode("3B") + ">77A:70 >778:11 <77A:71 >37A:20 <77A:71 <778:FF"},
    {"the data-path ports keep what is written", chip + "<parallel base='0x378'/>",
     "<65:80 <102:80 >65:12 >102:34 <65:12 <102:34"},
};

class ParallelPorts : public ::testing::TestWithParam<PortCase>, protected ScratchMachine {
protected:
    void SetUp() override { ResetPortSpace(); }
    void TearDown() override { ResetPortSpace(); }
};

TEST_P(ParallelPorts, AnswerAsTheirModeAndAttachmentSay) {
    const PortCase& c = GetParam();
    profile.Write("ports.xml", "<ports>" + c.ports + "</ports>");
    EXPECT_EQ(PlayBus(c.script), c.script);
}

INSTANTIATE_TEST_SUITE_P(Ports, ParallelPorts, ::testing::ValuesIn(portCases),
                         [](const ::testing::TestParamInfo<PortCase>& info) {
                             return CaseName(info.index, info.param.what);
                         });

// An element that does not read places no port at all.
TEST(ParallelPortElements, ThatDoNotReadArePassedOver) {
    const char* elements[] = {
        "<parallel base='0x378' attached='printer'/>",
        "<parallel base='0x378'><fixture fault='noEcho' mode='spp'/></parallel>",
        "<parallel base='0x378' attached='fixture'><fixture fault='broken' mode='spp'/></parallel>",
        "<parallel base='0x378' attached='fixture'><fixture fault='noEcho' mode='dma'/></parallel>",
        "<parallel base='0x378' attached='fixture'><fixture fault='wrongByte' mode='spp' pass='0'/></parallel>",
        "<parallel base='0x378' attached='fixture'><fixture fault='wrongByte' mode='spp'/></parallel>",
        "<parallel base='0x378' superio='0x4E'/>",
        "<parallel base='0x378' superio='0x2E' modeRegister='0x100'/>",
        "<parallel base='0x378' superio='0x2E' device='x'/>",
    };
    for (const char* element : elements) {
        SCOPED_TRACE(element);
        ScratchMachine machine;
        ResetPortSpace();
        machine.profile.Write("ports.xml", "<ports>" + chip + element + "</ports>");
        EXPECT_EQ(PlayBus(">37A:05 <37A:FF <65:FF"), ">37A:05 <37A:FF <65:FF");
    }
    ResetPortSpace();
}

}  // namespace
