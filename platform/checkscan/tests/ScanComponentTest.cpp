// The built libcheckscan.so, loaded with dlopen as the engine loads it, in a
// scratch working directory: its identification of the default machine
// profile and of small profiles of the tests' own, and its catalog.
#include "framework/tests/CallbackRecorder.h"
#include "framework/tests/ComponentDirectory.h"
#include "framework/tests/ComponentLibrary.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/SmbiosBytes.h"
#include "xml/Translator.h"
#include "testsupport/XmlChildren.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using smbiosbytes::Bytes;

// Made on first use and shared by all tests of the program, so the component is loaded once and
// not per test.
ComponentLibrary& Library() {
    static ComponentLibrary library;
    return library;
}

class ScanComponent : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The suite's set-up can run again when tests are repeated; a library already loaded is
        // kept.
        if (!Library().handle) {
            ASSERT_NO_THROW(Library().Load(std::string(COMPONENT_DIR) + "/libcheckscan.so"));
        }
    }

    void SetUp() override {
        ASSERT_NE(Library().handle, nullptr);
        // The earlier directory is remembered because TearDown has to return to it.
        ASSERT_NO_THROW(previousDirectory = EnterComponentDirectory(dir, COMPONENT_DIR, {}));
        TranslatorInitialize("en");
        // Clears what an earlier test recorded before the component is given the callback again.
        CallbackRecorder::Reset();
        Library().initialize("<diagConfig language='en' component='checkscan' debugEnabled='0' factoryEnabled='0'/>");
        Adopt(Library().setCallback(&CallbackRecorder::Callback));
    }
    // Undoes SetUp. The return to the old directory comes here because the fixture's members, the
    // scratch directory among them, are destroyed after TearDown, and the process should not still
    // be standing in it.
    void TearDown() override {
        Library().uninitialize(nullptr);
        TranslatorInitialize("");
        EXPECT_EQ(chdir(previousDirectory.c_str()), 0);
    }

    // Parsing throws on a reply that is not readable XML, so such a reply fails the calling test.
    static XmlObject Reply(const std::string& command) {
        return XmlObject(Adopt(Library().executeXMLCommand(command.c_str())));
    }

    ScratchDir dir;
    // Must stay before `stateDirectory`, whose initializer reads its path. Members are destroyed
    // in reverse order, so the variable is restored before the directory object goes.
    ScratchDir state;
    ScopedEnv stateDirectory{"SENTRID_STATE_DIR", state.path};
    ScopedEnv console{"SENTRID_DEBUG_CONSOLE", std::string()};
    std::string previousDirectory;
};

// The direct `structure` child of that name, or null.
const XmlObject* Structure(const XmlObject& parent, const std::string& name) {
    for (const XmlObject* child : Children(parent, "structure"))
        if (child->GetAttributeValue("name", "") == name)
            return child;
    // Callers assert that the result is not null before they read from it.
    return nullptr;
}

// An element without a name gives an empty entry, so the result has one entry per element and
// shows unnamed ones in a comparison.
std::vector<std::string> Names(const std::vector<const XmlObject*>& elements) {
    std::vector<std::string> names;
    for (const XmlObject* element : elements)
        names.push_back(element->GetAttributeValue("name", ""));
    return names;
}

// "caption = value" of each property of a structure.
std::vector<std::string> CaptionsAndValues(const XmlObject& structure) {
    // The lines keep the order of the document, so the comparisons below also check the order of
    // the properties.
    std::vector<std::string> lines;
    for (const XmlObject* property : Children(structure, "property"))
        lines.push_back(property->GetAttributeValue("caption", "") + " = " + property->GetAttributeValue("value", ""));
    return lines;
}

// The default profile: its processors, PCI functions, USB list, operating
// system and kernel files, as the survey reads them.
TEST_F(ScanComponent, IdentifiesTheDefaultProfile) {
    // Has to be set before the command is sent, because the component gathers its structures while
    // it runs the command.
    ScopedEnv machine("SENTRID_MACHINE", std::string(MACHINE_PROFILES) + "/default");
    XmlObject reply = Reply("<id/>");
    ASSERT_EQ(reply.GetTag(), "idResult") << reply.GetXmlString();
    // The component adds "smbios" on its own before the others; the rest follow the order of its
    // table of sources.
    EXPECT_EQ(Names(Children(reply, "structure")),
              (std::vector<std::string>{"smbios", "systemSummary", "pciSummary", "osHWResources", "osUSBResources",
                                        "miscOSInfo"}));

    const XmlObject* summary = Structure(reply, "systemSummary");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->GetXpathValue("structure[@name='operatingSystem']/property[@name='osCommercialName']/@value",
                                     ""),
              "Debian GNU/Linux");
    const XmlObject* smbios = Structure(reply, "smbios");
    ASSERT_NE(smbios, nullptr);
    EXPECT_EQ(smbios->GetXpathValue("structure[@name='sysInfo']/property[@name='productName']/@value", ""),
              "Sarveo RX2200 Gen3");

    // One device per processor package, with what the survey's rows read.
    std::vector<const XmlObject*> devices = Children(reply, "device");
    // The framework numbers names from 0 and the component numbers captions from 1, so "cpu0" is
    // captioned "Processor 1". The assertion also guards the loop, which reads the devices by
    // index.
    ASSERT_EQ(Names(devices), (std::vector<std::string>{"cpu0", "cpu1"})) << reply.GetXmlString();
    for (unsigned i = 0; i < devices.size(); ++i) {
        const XmlObject& cpu = *devices[i];
        EXPECT_EQ(cpu.GetAttributeValue("class", ""), "CPU");
        EXPECT_EQ(cpu.GetAttributeValue("caption", ""), "Processor " + std::to_string(i + 1));
        EXPECT_EQ(cpu.GetAttributeValue("description", ""), "Intel(R) Xeon(R) Gold 6248R CPU @ 3.00GHz");
        // The order is that of the device's field table. "Speed" is the SMBIOS current speed,
        // reported under a shorter name.
        EXPECT_EQ(CaptionsAndValues(cpu),
                  (std::vector<std::string>{"Socket = Proc " + std::to_string(i + 1),
                                            "Manufacturer = Intel(R) Corporation", "Speed = 3000 MHz",
                                            "Maximum Speed = 4000 MHz", "Cores = 24", "Threads = 48"}));
        EXPECT_TRUE(Children(cpu, "test").empty());
    }

    // The functions of pci/, named by address, with the profile's names.
    const XmlObject* pci = Structure(reply, "pciSummary");
    ASSERT_NE(pci, nullptr);
    std::vector<const XmlObject*> functions = Children(*pci, "structure");
    // Bus, device and function follow the prefix as two hexadecimal digits each: bus 0, device 20,
    // function 0 gives 00, 14, 00.
    ASSERT_EQ(Names(functions), (std::vector<std::string>{"PCIDevice001400", "PCIDevice020000"}));
    EXPECT_EQ(functions[0]->GetProperty("friendlyName"), "USB 3.0 xHCI Host Controller");
    EXPECT_EQ(functions[0]->GetProperty("vendorID") + ":" + functions[0]->GetProperty("deviceID"), "F0A5:0A14");
    EXPECT_EQ(functions[0]->GetProperty("classCode"), "0C0330");
    EXPECT_EQ(functions[1]->GetProperty("friendlyName"), "Embedded VGA Controller");
    EXPECT_EQ(functions[1]->GetProperty("classCode"), "030000");

    const XmlObject* hardware = Structure(reply, "osHWResources");
    ASSERT_NE(hardware, nullptr);
    EXPECT_NE(Structure(*hardware, "PS2Mouse"), nullptr);

    const XmlObject* usb = Structure(reply, "osUSBResources");
    ASSERT_NE(usb, nullptr);
    // The bus keeps the list's leading zero, and the number follows without padding.
    ASSERT_EQ(Names(Children(*usb, "structure")), std::vector<std::string>{"usbDevice01_1"});
    const XmlObject* hub = Structure(*usb, "usbDevice01_1");
    EXPECT_EQ(hub->GetAttributeValue("caption", ""), "xHCI Host Controller");
    // Letters in the identifiers are raised to upper case, and the component appends the unit to
    // the speed.
    EXPECT_EQ(CaptionsAndValues(*hub),
              (std::vector<std::string>{"Vendor ID = 1D6B", "Product ID = 0002", "Manufacturer = Linux xhci-hcd",
                                        "Speed = 480 Mbit/s"}));

    const XmlObject* misc = Structure(reply, "miscOSInfo");
    ASSERT_NE(misc, nullptr);
    EXPECT_EQ(Names(Children(*misc, "structure")),
              (std::vector<std::string>{"kernelModules", "ProcessInfo", "fsMounts"}));
    EXPECT_EQ(misc->GetXpathValue("structure[@name='kernelModules']/property[@name='xhci_pci']/@value", ""), "24576");
    EXPECT_EQ(CaptionsAndValues(*Structure(*misc, "ProcessInfo")),
              (std::vector<std::string>{"Processes = 318", "Running = 2"}));
    std::vector<std::string> mounts = CaptionsAndValues(*Structure(*misc, "fsMounts"));
    // Stops the test before the fourth entry is read from a shorter list.
    ASSERT_EQ(mounts.size(), 6u);
    // The caption is the mount point; the value is the file system type and then the device.
    EXPECT_EQ(mounts[3], "/ = ext4 /dev/kvsd1");
}

// A small machine: one populated socket beside an empty one and a
// processor that is no central processor, two PCI functions, a USB list of
// two devices, a mount point with a blank; no process list and no
// hardware-resource file.
TEST_F(ScanComponent, IdentifiesWhatASmallProfileHolds) {
    // Declared before the variable that points to it, so the variable is restored before the
    // directory object is destroyed.
    ScratchDir profile;
    ScopedEnv machine("SENTRID_MACHINE", profile.path);
    // The string fields are numbers into the text list, counted from 1: 1 is "CPU 1", 2 is
    // "Maker", 3 is the version. Clocks are stored low byte first: 0x10, 0x0E is 0x0E10 = 3600 and
    // 0xC4, 0x09 is 0x09C4 = 2500.
    auto processor = [](uint16_t handle, uint8_t type, uint8_t status, const char* version) {
        // Socket, type, family, maker, id (8), version, voltage, clocks
        // (external, maximum, current), status.
        return smbiosbytes::Structure(4, handle, {1, type, 0xB3, 2,   0, 0,    0,    0,    0,    0,     0,
                                                  0, 3,    0x8C, 100, 0, 0x10, 0x0E, 0xC4, 0x09, status},
                                      {"CPU 1", "Maker", version});
    };
    // Bit 6 of the status marks a populated socket: 0x41 has it set, 0x00 does not. Type 3 is a
    // central processor and type 6 a video processor, so only the first structure may become a
    // device.
    Bytes table = smbiosbytes::Join({processor(0x400, 3, 0x41, "Model A 2.5GHz"), processor(0x401, 3, 0x00, "Empty"),
                                     processor(0x402, 6, 0x41, "Video Processor"), smbiosbytes::EndOfTable()});
    // Built from iterators because the table contains zero bytes, at which a C string would end.
    profile.Write("smbios.bin", std::string(table.begin(), table.end()));
    // Makes a PCI configuration space of 256 bytes that is zero but for the fields set here.
    // Vendor and device are stored low byte first, so 0x8086 becomes 0x86, 0x80.
    auto space = [](uint16_t vendor, uint16_t device) {
        std::string bytes(256, '\0');
        bytes[0] = static_cast<char>(vendor), bytes[1] = static_cast<char>(vendor >> 8);
        bytes[2] = static_cast<char>(device), bytes[3] = static_cast<char>(device >> 8);
        // The base class of the class code; 0x02 is a network controller.
        bytes[11] = 0x02;
        return bytes;
    };
    // The file name is the function's address: bus, device and function in hexadecimal.
    profile.Write("pci/00:1f.3", space(0x8086, 0x1572));
    profile.Write("pci/3a:00.1", space(0x10de, 0x2204));
    // The first device has no string lines and tests the fallback caption. The second has both,
    // with characters that XML must escape. The blanks after "Dev#=" are the padding that the
    // reader has to skip.
    profile.Write("root/proc/bus/usb/devices",
                  "T:  Bus=02 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=5000 MxCh= 2\n"
                  "P:  Vendor=1d6b ProdID=0003 Rev= 6.01\n"
                  "T:  Bus=02 Lev=01 Prnt=01 Port=00 Cnt=01 Dev#=  3 Spd=12  MxCh= 0\n"
                  "P:  Vendor=046d ProdID=c077 Rev=72.00\n"
                  "S:  Manufacturer=Logi <tech> & Co\n"
                  "S:  Product=USB Optical Mouse\n");
    // In this file a blank within a path is written as the octal escape \040. The second line
    // lacks the other fields and must not become a mount.
    profile.Write("root/proc/mounts", "/dev/sdb1 /mnt/my\\040disk vfat rw 0 0\nbroken-line\n");

    XmlObject reply = Reply("<id/>");
    std::vector<const XmlObject*> devices = Children(reply, "device");
    // The empty socket and the video processor are passed over before a device is made, so they
    // use up no number.
    ASSERT_EQ(Names(devices), std::vector<std::string>{"cpu0"}) << reply.GetXmlString();
    EXPECT_EQ(devices[0]->GetAttributeValue("description", ""), "Model A 2.5GHz");
    // This is the current clock from the bytes above, 0x09C4 = 2500, and not the maximum of 3600.
    EXPECT_EQ(devices[0]->GetProperty("speed"), "2500 MHz");

    const XmlObject* pci = Structure(reply, "pciSummary");
    ASSERT_NE(pci, nullptr);
    std::vector<const XmlObject*> functions = Children(*pci, "structure");
    // The address "00:1f.3" becomes 00, 1f, 03 and "3a:00.1" becomes 3a, 00, 01; the digits of the
    // name stay in lower case.
    ASSERT_EQ(Names(functions), (std::vector<std::string>{"PCIDevice001f03", "PCIDevice3a0001"}));
    EXPECT_EQ(functions[1]->GetProperty("vendorID") + ":" + functions[1]->GetProperty("deviceID"), "10DE:2204");

    const XmlObject* usb = Structure(reply, "osUSBResources");
    ASSERT_NE(usb, nullptr);
    ASSERT_EQ(Names(Children(*usb, "structure")), (std::vector<std::string>{"usbDevice02_1", "usbDevice02_3"}));
    const XmlObject* root = Structure(*usb, "usbDevice02_1");
    // Without a product text the caption is made from the identifiers, already in upper case.
    EXPECT_EQ(root->GetAttributeValue("caption", ""), "USB device 1D6B:0003");
    // A property that is absent reads as an empty text.
    EXPECT_EQ(root->GetProperty("manufacturer"), "");
    const XmlObject* mouse = Structure(*usb, "usbDevice02_3");
    EXPECT_EQ(mouse->GetAttributeValue("caption", ""), "USB Optical Mouse");
    // The maker's "<", ">" and "&" must come through writing and parsing the reply unchanged.
    EXPECT_EQ(CaptionsAndValues(*mouse),
              (std::vector<std::string>{"Vendor ID = 046D", "Product ID = C077", "Manufacturer = Logi <tech> & Co",
                                        "Speed = 12 Mbit/s"}));

    // Only what the profile has: the mounts, escapes undone.
    const XmlObject* misc = Structure(reply, "miscOSInfo");
    ASSERT_NE(misc, nullptr);
    // Kernel modules and process information are left out, not reported as empty structures.
    EXPECT_EQ(Names(Children(*misc, "structure")), std::vector<std::string>{"fsMounts"});
    EXPECT_EQ(CaptionsAndValues(*Structure(*misc, "fsMounts")),
              std::vector<std::string>{"/mnt/my disk = vfat /dev/sdb1"});
    // The profile has no file for these resources, yet the structure itself is expected.
    EXPECT_NE(Structure(reply, "osHWResources"), nullptr);
}

// A profile without any file: no processors, no USB list, no kernel files;
// the reply still holds what every machine has.
TEST_F(ScanComponent, AnEmptyProfileGivesNoDevices) {
    ScratchDir profile;
    ScopedEnv machine("SENTRID_MACHINE", profile.path);
    XmlObject reply = Reply("<id/>");
    EXPECT_TRUE(Children(reply, "device").empty()) << reply.GetXmlString();
    // The USB and miscellaneous structures are missing here: their sources return an empty element
    // when there is nothing to report, and the component adds only elements that are not empty.
    EXPECT_EQ(Names(Children(reply, "structure")),
              (std::vector<std::string>{"smbios", "systemSummary", "pciSummary", "osHWResources"}));
    // The PCI summary itself is still reported, only without functions in it.
    EXPECT_TRUE(Children(*Structure(reply, "pciSummary"), "structure").empty());
}

// The catalog names the processor device class, without tests.
TEST_F(ScanComponent, CatalogHasTheProcessorClass) {
    // No machine profile is set, because the catalog is made from a prototype device and reads no
    // machine data.
    XmlObject reply = Reply("<catalog/>");
    ASSERT_EQ(reply.GetTag(), "catResult") << reply.GetXmlString();
    std::vector<const XmlObject*> devices = Children(reply, "device");
    // One entry stands for the class, however many processors a machine has.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->GetAttributeValue("class", ""), "CPU");
    EXPECT_TRUE(Children(*devices[0], "test").empty());
}

}  // namespace
