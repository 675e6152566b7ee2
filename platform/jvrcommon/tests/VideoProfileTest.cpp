// What the video component reads of a machine: the PCI summary over profile
// spaces, the default profile's pointing device and controllers, the USB
// list, the probe's stand-in, and the common library's random numbers.
#include "platform/jvrcommon/base/JvrRandom.h"
#include "xml/XmlObject.h"
#include "platform/jvrcommon/qhx.h"

#include "testsupport/RunProgram.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ScratchMachine.h"
#include "testsupport/SmbiosBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using smbiosbytes::Bytes;

// One PCI function of a made-up machine. The address doubles as the file name under pci/, and the
// low 24 bits of the class code are what goes into the configuration space.
struct Space {
    const char* address;  // "bb:dd.f"
    uint16_t vendor, device;
    uint32_t classCode;
};

// Builds a 256-byte configuration space that is zero except for the ids and the class code. PCI
// stores these low byte first, so class 0x0C0330 becomes 30 03 0C at offsets 9 to 11.
std::string ConfigSpace(const Space& s) {
    std::string bytes(256, '\0');
    bytes[0] = static_cast<char>(s.vendor), bytes[1] = static_cast<char>(s.vendor >> 8);
    bytes[2] = static_cast<char>(s.device), bytes[3] = static_cast<char>(s.device >> 8);
    bytes[9] = static_cast<char>(s.classCode), bytes[10] = static_cast<char>(s.classCode >> 8);
    bytes[11] = static_cast<char>(s.classCode >> 16);
    return bytes;
}

// A slot record (type 9) at a bus address.
Bytes SlotRecord(uint16_t handle, uint16_t slotId, uint8_t bus, uint8_t devfn) {
    // The slot number is split low byte first. The last two bytes are the address that ties the
    // record to a card: the bus, then device and function packed as device * 8 + function.
    return smbiosbytes::Structure(9, handle,
                                  {1, 0xB6, 0x0D, 4, 4, static_cast<uint8_t>(slotId), static_cast<uint8_t>(slotId >> 8),
                                   0x04, 0x01, 0, 0, bus, devfn},
                                  {"PCIe Slot"});
}

// The summary's structures as "bus:device.function classCode friendlyName
// slot vendor device" lines.
std::vector<std::string> SummaryLines() {
    // The structures are read through pointers into this object, so it has to outlive the loop;
    // the lines themselves are separate strings. Their order is the summary's own, which makes the
    // comparisons check the order too.
    XmlObject summary(qhxGetPCISummary());
    std::vector<std::string> lines;
    for (XmlObject* s : summary.FindObjects("structure"))
        lines.push_back(s->GetProperty("bus") + ":" + s->GetProperty("device") + "." + s->GetProperty("function") +
                        " " + s->GetProperty("classCode") + " " + s->GetProperty("friendlyName") + " [" +
                        s->GetProperty("slotNumber") + "] " + s->GetProperty("vendorID") + " " +
                        s->GetProperty("deviceID"));
    return lines;
}

// Addresses are hexadecimal in the file names and decimal in the summary: 82:1f.7 is expected as
// 130:31.7. The first case lists 02:00.0 before 00:14.0 and expects them back in address order.
TEST(PciSummary, OneStructurePerFunctionOfTheProfile) {
    struct Case {
        const char* what;
        std::vector<Space> spaces;
        const char* names;  // null: no names file
        Bytes smbios;
        std::vector<std::string> expected;
    } cases[] = {
        {"VGA and USB controllers, named",
         {{"02:00.0", 0xF0A5, 0x0533, 0x030000}, {"00:14.0", 0xF0A5, 0x0A14, 0x0C0330}},
         "f0a5:0533 Embedded VGA Controller\nf0a5:0a14 USB Host\n",
         {},
         {"0:20.0 0C0330 USB Host [] F0A5 0A14", "2:0.0 030000 Embedded VGA Controller [] F0A5 0533"}},
        {"five graphics controllers",
         {{"01:00.0", 0x1111, 0x0001, 0x030000},
          {"02:00.0", 0x1111, 0x0002, 0x030000},
          {"03:00.0", 0x1111, 0x0003, 0x030200},
          {"81:00.0", 0x1111, 0x0004, 0x038000},
          {"82:1f.7", 0x1111, 0x0005, 0x030000}},
         "1111:0003 Three\r\n# a comment line\nnot a name line\n",
         {},
         {"1:0.0 030000 PCI device 1111:0001 [] 1111 0001", "2:0.0 030000 PCI device 1111:0002 [] 1111 0002",
          "3:0.0 030200 Three [] 1111 0003", "129:0.0 038000 PCI device 1111:0004 [] 1111 0004",
          "130:31.7 030000 PCI device 1111:0005 [] 1111 0005"}},
        {"a slot record at the card's address",
         {{"5d:00.0", 0x2222, 0x0010, 0x030000}, {"5e:00.0", 0x2222, 0x0011, 0x030000}},
         "",
         smbiosbytes::Join(
             {SlotRecord(0x900, 3, 0x5D, 0x00), SlotRecord(0x901, 4, 0xFF, 0xFF), smbiosbytes::EndOfTable()}),
         {"93:0.0 030000 PCI device 2222:0010 [3] 2222 0010", "94:0.0 030000 PCI device 2222:0011 [] 2222 0011"}},
        {"no names file",
         {{"00:02.0", 0x3333, 0x4444, 0x030000}},
         nullptr,
         {},
         {"0:2.0 030000 PCI device 3333:4444 [] 3333 4444"}},
        {"no pci folder", {}, nullptr, {}, {}},
    };
    for (const Case& c : cases) {
        // Built anew inside the loop, so that the names or slot records of one case are not there
        // for the next.
        ScratchMachine machine;
        for (const Space& s : c.spaces)
            machine.profile.Write(std::string("pci/") + s.address, ConfigSpace(s));
        // Cases with one space or none go without the stray file; writing it for the last case
        // would create the pci folder that must be absent there.
        if (c.spaces.size() > 1)
            machine.profile.Write("pci/not-a-space", "x");  // other files are passed over
        // Null and "" differ: null leaves the file out, "" writes an empty one. Both must lead to
        // the fallback name "PCI device vendor:device".
        if (c.names)
            machine.profile.Write("pcinames", c.names);
        if (!c.smbios.empty())
            machine.profile.Write("smbios.bin", std::string(c.smbios.begin(), c.smbios.end()));
        EXPECT_EQ(c.expected, SummaryLines()) << c.what;

        // Completing a summary that was read from a profile must add nothing, so the text before
        // and after has to be the same.
        XmlObject summary(qhxGetPCISummary());
        XmlObject completed = summary;
        GetOS_PCIInfo(completed);
        EXPECT_EQ(summary.GetXmlString(), completed.GetXmlString()) << c.what;
    }
}

TEST(HardwareResources, TheDefaultProfileHasAPs2MouseAndItsVideoAndUsbControllers) {
    ScopedEnv machine{"SENTRID_MACHINE", std::string(MACHINE_PROFILES) + "/default"};
    XmlObject resources(qhxGetHWResourceInfo());
    // The query finds the matching property, not the structure that holds it, which is why the bus
    // is read from the parent object.
    std::vector<XmlObject*> mouse = resources.FindMatchingObjects("structure/property", "@name='class' @value='MOUSE'");
    ASSERT_EQ(1u, mouse.size());
    EXPECT_EQ("PSAUX", mouse[0]->GetParentObject()->GetProperty("bus"));

    std::vector<std::string> lines = SummaryLines();
    EXPECT_EQ((std::vector<std::string>{"0:20.0 0C0330 USB 3.0 xHCI Host Controller [] F0A5 0A14",
                                        "2:0.0 030000 Embedded VGA Controller [] F0A5 0533"}),
              lines);
    std::string usb;
    ASSERT_TRUE(qhxReadUsbDevices(usb));
    EXPECT_NE(std::string::npos, usb.find("S:  Product=xHCI Host Controller"));
}

TEST(UsbDevices, TheProfileFileUnderRootElseNone) {
    ScratchMachine machine;
    std::string text = "unchanged";
    // The machine has no USB list yet, and that must be reported as a failure rather than as an
    // empty list.
    EXPECT_FALSE(qhxReadUsbDevices(text));
    machine.profile.Write("root/proc/bus/usb/devices", "S:  Product=USB Optical Mouse\n");
    ASSERT_TRUE(qhxReadUsbDevices(text));
    // An exact match: the text read replaces what the string held before and is not appended to
    // it.
    EXPECT_EQ("S:  Product=USB Optical Mouse\n", text);
}

TEST(Gfxsense, PrintsTheProfileLinesOrNothingAndExitsZero) {
    ScratchDir dir;
    dir.Write("with/gfxsense.txt", "VESAVERSION: 3.0\nMONSERIAL: 000171\n");
    // The marker only makes the folder exist, so that this profile is present but has no
    // gfxsense.txt.
    dir.Write("without/marker", "");
    struct Case {
        const char* profile;
        const char* expected;
    } cases[] = {{"with", "VESAVERSION: 3.0\nMONSERIAL: 000171\n"}, {"without", ""}};
    for (const Case& c : cases) {
        ProgramOutput run = RunProgram(GFXSENSE_PROGRAM, {}, {{"SENTRID_MACHINE", dir.File(c.profile)}});
        EXPECT_EQ(0, run.status) << c.profile;
        EXPECT_EQ(c.expected, run.text) << c.profile;
    }
}

// With ten possible values, 2000 draws make it practically certain that each turns up, and the
// fixed seed makes every run draw the same ones.
TEST(RandomNumbers, ASeedRepeatsAndEveryNumberStaysWithinTheBoundBothIncluded) {
    cRandomNumber first(1234), second(1234);
    std::set<unsigned> seen;
    for (int i = 0; i < 2000; ++i) {
        unsigned a = first.GetRandomNumber(9);
        EXPECT_EQ(a, second.GetRandomNumber(9));
        EXPECT_LE(a, 9u);
        seen.insert(a);
    }
    EXPECT_EQ(10u, seen.size());  // 0 and 9 included
    cRandomNumber zero(7);
    // A bound of 0 leaves 0 as the only possible result.
    EXPECT_EQ(0u, zero.GetRandomNumber(0));
}

unsigned FixedSeed() { return 99; }

TEST(RandomNumbers, TheClockSeedComesFromTheHookWhileOneIsSet) {
    // The hook is set only while the two generators are constructed. The draws come after it is
    // cleared, so they agree only if the clock seed was taken in the constructor.
    SetRandomSeedHook(FixedSeed);
    cRandomNumber hooked(RAND_FR_CLOCK), seeded(99);
    SetRandomSeedHook(nullptr);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(seeded.GetRandomNumber(1000), hooked.GetRandomNumber(1000));
}

}  // namespace
