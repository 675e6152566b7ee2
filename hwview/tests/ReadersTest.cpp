// The readers of the system's files, reached through the root prefix:
// single lines of each format, a whole 2.4-era machine and its golden
// "osHWResources" document, and today's formats.
#include "hwview/HardwareResources.h"
#include "hwview/ResourceViewer.h"
#include "hwview/tests/ViewerText.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The directory comes from a macro that must expand to a string literal. It holds the machine's
// files under "root" and, next to them, the golden document.
const std::string machine24 = std::string(HWVIEW_FIXTURES) + "/machine24";

// A missing golden file reads as an empty string, so it shows up as a failed comparison and not as
// an error of its own.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using Reader = std::function<void(LinuxHardwareResourceViewer&)>;

// One row plants one file, runs one reader and compares the whole viewer as text.
struct ReaderCase {
    const char* name;
    const char* path;  // below the root prefix
    const char* text;
    // The reader is chosen separately from the path, so a row can plant a file its reader doesn't
    // look at, as the missing-file row does.
    Reader read;
    // Each device is its name, then flags in braces, resources in square brackets and strings in
    // angle brackets, closed by a bar. Parts with no content are left out, and an empty text means
    // no device at all.
    const char* expected;
};

// These objects must stay above the table that copies them. Both are built at program start in
// order of definition, and a copy made too early would be an empty function whose call throws.
const Reader hwconf = [](LinuxHardwareResourceViewer& v) { v.GetHWConf(); };
const Reader interrupts = [](LinuxHardwareResourceViewer& v) { v.GetInterrupts(); };
const Reader dma = [](LinuxHardwareResourceViewer& v) { v.GetDMA(); };
// The resource type picks the file as well as the label: ports come from /proc/ioports and memory
// from /proc/iomem.
const Reader ioports = [](LinuxHardwareResourceViewer& v) { v.GetIORange(KjqResIO); };
const Reader iomem = [](LinuxHardwareResourceViewer& v) { v.GetIORange(KjqResMEM); };

// In the first row both blocks have the same description, so the second joins the first device:
// the drivers become "net5;extra" and its strings are appended. In the interrupt rows a numbered
// line without an owner adds nothing, and "PCIe PME, pciehp" splits only at the comma. A range two
// levels deep is marked {P} below Acme Display, but not below Kernel code, which carries {S}.
// Ranges of 0-0, or beyond 32 bits such as 100000000-27fffffff, are dropped.
const ReaderCase readerCases[] = {
    {"HwconfBlock", "/etc/sysconfig/hwconf",
     "-\nclass: NETWORK\nbus: PCI\ndevice: eth0\ndriver: net5\ndesc: \"Acme Corp.|Fast Ethernet\"\n-\n"
     "class: OTHER\ndriver: extra\ndesc: \"Acme Corp.|Fast Ethernet\"\n",
     hwconf,
     "Acme Corp. Fast Ethernet(net5;extra)<class=NETWORK;bus=PCI;device=eth0;driver=net5;class=OTHER;driver=extra>|"},
    {"HwconfWithoutDescLeavesNothing", "/etc/sysconfig/hwconf", "-\nclass: FLOPPY\ndriver: unknown\n-\n", hwconf, ""},
    {"HwconfEmptyDescLeavesNothing", "/etc/sysconfig/hwconf", "-\nclass: X\ndesc: \"\"\n", hwconf, ""},
    {"HwconfLastDescWinsAndQuoteAtOneEndStays", "/etc/sysconfig/hwconf",
     "desc: first\nnote: \"open\nother: close\"\nbare:\ndesc: \"Mouse (PS/2)\n", hwconf,
     "\"Mouse (PS/2)<note=\"open;other=close\">|"},
    {"InterruptsOwnersSplitAtCommas", "/proc/interrupts",
     "           CPU0       \n  9:         12          XT-PIC  acpi, eth0\n NMI:          0\n"
     "  2:          0          XT-PIC  cascade\n",
     interrupts, "acpi[IRQ 9]|eth0[IRQ 9]|cascade[IRQ 2]|"},
    {"InterruptsWithoutOwnerGiveNothing", "/proc/interrupts", "           CPU0\n  3:          0          XT-PIC\n",
     interrupts, ""},
    {"InterruptsOfTodaysKernel", "/proc/interrupts",
     "            CPU0       CPU1       CPU2       CPU3       \n"
     "   0:         39          0          0          0   IO-APIC   2-edge      timer\n"
     "   8:          0          0          1          0   IO-APIC   8-edge      rtc0\n"
     "   9:          0          4          0          0   IO-APIC   9-fasteoi   acpi\n"
     "  16:          0          0          0          0   IO-APIC  16-fasteoi   ehci_hcd:usb1, i801_smbus\n"
     "  24:          0          0          0          0  PCI-MSI 65536-edge      PCIe PME, pciehp\n"
     "  25:          0          0          0          0  IR-PCI-MSI 327680-edge      xhci_hcd\n"
     "  26:          0          0          0          0   IO-APIC  17-fasteoi\n"
     " NMI:          0          0          0          0   Non-maskable interrupts\n"
     " LOC:   12345678   12345678   12345678   12345678   Local timer interrupts\n"
     " ERR:          0\n",
     interrupts,
     "timer[IRQ 0]|rtc0[IRQ 8]|acpi[IRQ 9]|ehci_hcd:usb1[IRQ 16]|i801_smbus[IRQ 16]|PCIe PME[IRQ 24]|"
     "pciehp[IRQ 24]|xhci_hcd[IRQ 25]|"},
    {"DmaChannel", "/proc/dma", " 4: cascade\n 2: floppy disk\nbad line\n", dma, "cascade[DMA 4]|floppy disk[DMA 2]|"},
    {"MemoryMapSystemAndKernel", "/proc/iomem", "00100000-1fffffff : System RAM\n  00100000-002766c5 : Kernel code\n",
     iomem, "System RAM{S}[MEM 100000-1fffffff]|Kernel code{S}[MEM 100000-2766c5]|"},
    {"ReservedButNotReservedArea", "/proc/iomem", "fec00000-fec00fff : reserved\nf0000000-f0ffffff : reserved area\n",
     iomem, "reserved{S}[MEM fec00000-fec00fff]|reserved area[MEM f0000000-f0ffffff]|"},
    {"NestedTwoDeepIsPhantom", "/proc/iomem",
     "e0000000-efffffff : PCI Bus #01\n  e0000000-e7ffffff : Acme Display\n    e0000000-e0ffffff : vesafb\n"
     "  e8000000-e8ffffff : Acme Other\n",
     iomem,
     "PCI Bus #01{S}[MEM e0000000-efffffff]|Acme Display[MEM e0000000-e7ffffff]|vesafb{P}[MEM e0000000-e0ffffff]|"
     "Acme Other[MEM e8000000-e8ffffff]|"},
    {"NestedUnderSystemIsNoPhantom", "/proc/iomem",
     "00100000-1fffffff : System RAM\n  00100000-002766c5 : Kernel code\n    00100000-00100fff : inner\n", iomem,
     "System RAM{S}[MEM 100000-1fffffff]|Kernel code{S}[MEM 100000-2766c5]|inner[MEM 100000-100fff]|"},
    {"IoPortsNestedAndLinesWithoutColon", "/proc/ioports",
     "0000-001f : dma1\nno colon here\n0170-0177 : ide1\n  0170-0177 : ide1\n", ioports,
     "dma1[I/O 0-1f]|ide1[I/O 170-177]|"},
    {"RangesBeyond32BitsAndHiddenRangesAreLeftOut", "/proc/iomem",
     "00000000-00000000 : Reserved\n00000000-00000000 : System RAM\n100000000-27fffffff : System RAM\n"
     "  1c3000000-1c3ffffff : Kernel code\n000a0000-000bffff : PCI Bus 0000:00\n",
     iomem, "PCI Bus 0000:00{S}[MEM a0000-bffff]|"},
    {"IrqIsNoRangeType", "/proc/ioports", "0000-001f : dma1\n",
     [](LinuxHardwareResourceViewer& v) { v.GetIORange(KjqResIRQ); }, ""},
    {"MissingFileGivesNothing", "/proc/other", "", interrupts, ""},
};

class ReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderCases, DevicesAndResources) {
    const ReaderCase& c = GetParam();
    ScratchDir root;
    // The rows give absolute paths as the readers know them. Dropping the slash turns "/proc/dma"
    // into "proc/dma", a name below the scratch directory.
    root.Write(std::string(c.path).substr(1), c.text);
    // The prefix must be set before the reader runs, or it would read the files of the machine the
    // test runs on.
    ScopedEnv prefix("SENTRID_ROOT", root.path);
    // The Empty tag builds a viewer that has read nothing, so the text compared below comes from
    // the row's reader alone.
    LinuxHardwareResourceViewer viewer{LinuxHardwareResourceViewer::Empty{}};
    c.read(viewer);
    EXPECT_EQ(ViewerText(viewer), c.expected);
    // Reading a kernel file again adds no resource (the hardware list adds
    // its strings again by design).
    if (std::string(c.path) != "/etc/sysconfig/hwconf") {
        c.read(viewer);
        EXPECT_EQ(ViewerText(viewer), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderCases, ::testing::ValuesIn(readerCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

TEST(Readers, LongLinesAndFieldsAreCut) {
    ScratchDir root;
    // Longer than both limits at work here, the 511 characters of a line piece and the 255 of a
    // name.
    std::string longName(600, 'n');
    root.Write("proc/dma", "3: " + longName + "\n");
    // The note line is 6 + 490 + 1 = 497 characters and fits into one piece of 511, so its value
    // arrives whole although it is far longer than a name may be. Only the description is cut.
    root.Write("etc/sysconfig/hwconf", "desc: " + std::string(300, 'd') + "\nnote: " + std::string(490, 'v') + "\n");
    ScopedEnv prefix("SENTRID_ROOT", root.path);
    LinuxHardwareResourceViewer viewer{LinuxHardwareResourceViewer::Empty{}};
    viewer.GetHWConf();
    viewer.GetDMA();
    // The DMA line has 604 characters, so a second piece of 93 follows the first. It holds no
    // colon and must not become a third device. The count is asserted because the indexes below
    // rely on it, and the order of the two reads decides which device is first.
    ASSERT_EQ(viewer.devices.Count(), 2u);
    EXPECT_EQ(std::string(viewer.devices[0]->name), std::string(255, 'd'));
    EXPECT_EQ(std::string(viewer.devices[0]->strings[0]->value), std::string(490, 'v'));
    // The DMA line arrives in pieces of 511 characters; the first names the
    // device, cut to its field.
    EXPECT_EQ(std::string(viewer.devices[1]->name), std::string(255, 'n'));
}

TEST(Readers, MachineOfThe24EraReadTwiceAddsNothing) {
    ScopedEnv prefix("SENTRID_ROOT", machine24 + "/root");
    LinuxHardwareResourceViewer viewer{LinuxHardwareResourceViewer::Empty{}};
    // Read once and outside the lambda, because a second reading would append its strings again.
    // It comes first so that the kernel's owners can be matched with its devices.
    viewer.GetHWConf();
    auto readKernelFiles = [&] {
        viewer.GetInterrupts();
        viewer.GetDMA();
        viewer.GetIORange(KjqResIO);
        viewer.GetIORange(KjqResMEM);
    };
    readKernelFiles();
    // Taken after a full first round, so a resource named in more than one file is already settled
    // before the comparison.
    const std::string once = ViewerText(viewer);
    readKernelFiles();
    EXPECT_EQ(ViewerText(viewer), once);
}

TEST(Readers, MachineOfThe24EraSnapshot) {
    ScopedEnv prefix("SENTRID_ROOT", machine24 + "/root");
    // Without the Empty tag the constructor itself reads the machine, so the prefix has to be in
    // place by this line.
    LinuxHardwareResourceViewer viewer;
    const std::string text = ViewerText(viewer);
    // The keyboard took over the controller sharing its port range: both
    // flags and the controller's interrupt.
    EXPECT_NE(text.find("|keyboard{SP}[IRQ 1;I/O 60-6f;I/O 80-80;IRQ 12]|"), std::string::npos) << text;
    // The controller's resources now belong to the keyboard, so it must not remain as a device of
    // its own. The full text is printed on failure because a failed search alone wouldn't show
    // what was there.
    EXPECT_EQ(text.find("PS/2 System controller"), std::string::npos) << text;
    EXPECT_EQ(text.find("Acme Corp. USB"), std::string::npos) << text;
    // The kernel's owners found the hardware list's devices.
    EXPECT_NE(text.find("Acme Corp. IDE controller[IRQ 14;IRQ 15;I/O 170-177;I/O 1f0-1f7;I/O 376-376;I/O 3f6-3f6]"),
              std::string::npos)
        << text;
}

TEST(Readers, ResourceDocumentMatchesItsGoldenFile) {
    ScopedEnv prefix("SENTRID_ROOT", machine24 + "/root");
    // The snapshot outlives a single call, so one taken earlier under another prefix would be
    // described instead. The second shutdown keeps this machine's snapshot from reaching later
    // tests.
    RegistryDeviceShutdown();
    const std::string document = qhxGetHWResourceInfo();
    RegistryDeviceShutdown();
    // Setting the variable to a non-empty text replaces the golden file before the comparison,
    // which then matches what was just written. Such a run proves nothing, so the changed file has
    // to be read by hand. The temporary stream closes at the end of its statement, before the file
    // is read back.
    if (const char* update = std::getenv("HWVIEW_UPDATE_GOLDEN"); update && *update)
        std::ofstream(machine24 + "/osHWResources.xml", std::ios::binary) << document;
    EXPECT_EQ(document, ReadFile(machine24 + "/osHWResources.xml"));
}

// The host bridge has only a memory range, while the Ethernet controller collects an interrupt,
// ports and memory. The two blanks in a row in the first name belong to the expected text and must
// not be tidied.
TEST(Readers, PciListGivesOneDevicePerFunction) {
    ScopedEnv prefix("SENTRID_ROOT", machine24 + "/root");
    LinuxHardwareResourceViewer viewer{LinuxHardwareResourceViewer::Empty{}};
    // This reader runs alone, so no resource in the expected text can have come from the kernel's
    // other files.
    viewer.GetPCIDeviceResources();
    EXPECT_EQ(ViewerText(viewer),
              "Acme Corp. 440BX Host bridge  Host bridge[MEM e8000000-ebffffff]|"
              "Acme Corp. Ethernet controller[IRQ 11;I/O d000-d07f;MEM febfe000-febfefff]|");
}

}  // namespace
