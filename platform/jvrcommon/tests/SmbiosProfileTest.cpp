// The default machine profile's SMBIOS table, decoded from its bytes, and the
// choice of the machine the layer describes.
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/smbios/SmbiosDecoder.h"
#include "platform/jvrcommon/qhx.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "testsupport/FullDescriptorTable.h"
#include "testsupport/ScratchDir.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// A file that cannot be opened gives an empty vector, not an error, because the stream iterators
// then meet at once. Binary mode keeps the bytes unaltered.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pointers lead into the document, which must outlive them. They keep the order in which
// FindObjects gives the structures, and the tests below rely on that when they index the result.
// Types are compared as decimal text, so "17" matches and "0x11" would not.
std::vector<const XmlObject*> OfType(const XmlObject& document, const std::string& type) {
    std::vector<const XmlObject*> found;
    for (const XmlObject* structure : document.FindObjects("structure"))
        if (structure->GetAttributeValue("type") == type)
            found.push_back(structure);
    return found;
}

// Gives the first property of that name, or null when there is none. Value and Raw turn the null
// into text, so only a test for absence needs to call this directly.
const XmlObject* PropertyOf(const XmlObject& structure, const std::string& name) {
    for (const XmlObject* property : structure.FindObjects("property"))
        if (property->GetAttributeValue("name") == name)
            return property;
    return nullptr;
}

// Three outcomes stay apart: "<missing>" for no such property, "<no value>" for a property without
// the attribute, and an empty string for a value that is present but empty.
std::string Value(const XmlObject& structure, const std::string& name) {
    const XmlObject* property = PropertyOf(structure, name);
    return property ? property->GetAttributeValue("value", "<no value>") : "<missing>";
}

std::string Raw(const XmlObject& structure, const std::string& name) {
    const XmlObject* property = PropertyOf(structure, name);
    return property ? property->GetAttributeValue("raw", "<no raw>") : "<missing>";
}

// Sets SENTRID_MACHINE for one test.
class MachineSetting {
public:
    // The variable belongs to the whole process, so the object must exist before the call that
    // chooses the machine. The destructor removes the variable and does not bring back a value it
    // had earlier.
    explicit MachineSetting(const std::string& directory) { setenv("SENTRID_MACHINE", directory.c_str(), 1); }
    ~MachineSetting() { unsetenv("SENTRID_MACHINE"); }
};

class DefaultProfile : public ::testing::Test {
protected:
    // The copy beside the library, where the layer itself looks for it.
    XmlObject document = DecodeSmbiosTable(ReadFile(DefaultProfileDirectory() + "/smbios.bin"));
};

}  // namespace

TEST_F(DefaultProfile, HoldsTheServersStructuresInTableOrder) {
    EXPECT_EQ(document.GetTag(), "structure");
    EXPECT_EQ(document.GetAttributeValue("name"), "smbios");
    const std::pair<const char*, size_t> counts[] = {{"0", 1},  {"1", 1},  {"2", 1},  {"3", 1},  {"4", 2},
                                                     {"7", 6},  {"9", 3},  {"16", 2}, {"17", 8}, {"19", 2},
                                                     {"20", 6}, {"32", 1}, {"127", 1}};
    size_t total = 0;
    for (const auto& count : counts) {
        EXPECT_EQ(OfType(document, count.first).size(), count.second) << "type " << count.first;
        total += count.second;
    }
    // The counts add up to 35. As each listed type has its exact count, an equal total also proves
    // that the document holds no structure of a type outside the list.
    EXPECT_EQ(document.GetNumberOfObjects(), total);
    EXPECT_EQ(document.GetAttributeValue("structCount"), std::to_string(total));
    EXPECT_EQ(document.GetObjectAt(0)->GetAttributeValue("name"), "biosInfo");
    EXPECT_EQ(document.GetObjectAt(total - 1)->GetAttributeValue("type"), "127");
}

TEST_F(DefaultProfile, BiosAndSystemIdentifyTheServer) {
    const XmlObject& bios = *OfType(document, "0").at(0);
    EXPECT_EQ(bios.GetAttributeValue("handle"), "0x0000");
    EXPECT_EQ(Value(bios, "vendor"), "Orvane");
    EXPECT_EQ(Value(bios, "biosVersion"), "R38 v2.52");
    EXPECT_EQ(Value(bios, "biosReleaseDate"), "03/14/2023");
    EXPECT_EQ(Value(bios, "size"), "64 MB");  // from the extended ROM size
    // The raw size counts kilobytes: 10000H is 65536 KB, which is 64 MB.
    EXPECT_EQ(Raw(bios, "size"), "10000H");
    EXPECT_EQ(Value(bios, "majorVersion"), "2");
    EXPECT_EQ(Value(bios, "minorVersion"), "52");

    const XmlObject& system = *OfType(document, "1").at(0);
    EXPECT_EQ(system.GetAttributeValue("name"), "sysInfo");
    EXPECT_EQ(Value(system, "manufacturer"), "Orvane");
    EXPECT_EQ(Value(system, "productName"), "Sarveo RX2200 Gen3");
    EXPECT_EQ(Value(system, "serialNumber"), "OR8N31A0Q7");
    EXPECT_EQ(Value(system, "universalUniqueID"), "30373939-3631-4D32-3232-3033304C3752");
    EXPECT_EQ(Value(system, "wakeUpType"), "Power Switch");
    EXPECT_EQ(Value(system, "family"), "Sarveo");
    // An empty value, not "<missing>": the structure has the version field, but it gives no text.
    EXPECT_EQ(Value(system, "version"), "");

    const XmlObject& chassis = *OfType(document, "3").at(0);
    EXPECT_EQ(Value(chassis, "chassisType"), "Rack Mount Chassis");
    EXPECT_EQ(Value(chassis, "assetTagNumber"), "IT-ASSET-0042");
    EXPECT_EQ(Value(chassis, "height"), "1 U");
    EXPECT_EQ(Value(chassis, "skuNumber"), "RX2200G3-8SFF");
    EXPECT_EQ(Value(*OfType(document, "2").at(0), "boardType"), "Motherboard");
}

TEST_F(DefaultProfile, ProcessorsAndTheirCaches) {
    std::vector<const XmlObject*> processors = OfType(document, "4");
    ASSERT_EQ(processors.size(), 2u);
    const XmlObject& second = *processors[1];
    EXPECT_EQ(second.GetAttributeValue("handle"), "0x0401");
    EXPECT_EQ(Value(second, "socketDesignation"), "Proc 2");
    EXPECT_EQ(Value(second, "family"), "Xeon");
    EXPECT_EQ(Raw(second, "family"), "B3H");
    EXPECT_EQ(Value(second, "processorVersion"), "Intel(R) Xeon(R) Gold 6248R CPU @ 3.00GHz");
    EXPECT_EQ(Value(second, "socketPopulated"), "true");
    EXPECT_EQ(Value(second, "cpuStatus"), "Enabled");
    EXPECT_EQ(Value(second, "currentSpeed"), "3000 MHz");
    // The raw forms are hexadecimal with an H behind them: BB8H is 3000, the same number as the
    // decoded MHz.
    EXPECT_EQ(Raw(second, "currentSpeed"), "BB8H");
    EXPECT_EQ(Value(second, "externalClock"), "100 MHz");
    EXPECT_EQ(Value(second, "cpuidStdLv1eax"), "00050657");
    EXPECT_EQ(Value(second, "socket"), "Socket LGA3647-1");
    EXPECT_EQ(Value(second, "coreCount"), "24");
    EXPECT_EQ(Value(second, "threadCount"), "48");
    // The property holds the handle of a cache structure, not a size. The search below follows it
    // to the type 7 structure with that handle, so it does not depend on where the cache stands in
    // the table.
    EXPECT_EQ(Value(second, "l3cache"), "0x0705");

    // The L3 cache's size word counts 64 KB units; raw gives kilobytes.
    std::vector<const XmlObject*> caches = OfType(document, "7");
    const XmlObject* l3 = nullptr;
    for (const XmlObject* cache : caches)
        if (cache->GetAttributeValue("handle") == "0x0705")
            l3 = cache;
    ASSERT_NE(l3, nullptr);
    EXPECT_EQ(Value(*l3, "cacheLevel"), "L3");
    EXPECT_EQ(Value(*l3, "installedCacheSize"), "36608 KB");
    // 8F00H is 36608 KB, or 572 units of 64 KB. That is 35.75 MB, no whole number of megabytes,
    // and the decoded value stays in KB.
    EXPECT_EQ(Raw(*l3, "installedCacheSize"), "8F00H");
    EXPECT_EQ(Value(*l3, "operationalMode"), "Write Back");
    EXPECT_EQ(Value(*l3, "sysCacheType"), "Unified");
    EXPECT_EQ(Value(*l3, "errorCorrectionType"), "Multi-bit ECC");
}

TEST_F(DefaultProfile, MemoryArraysDevicesAndMappings) {
    std::vector<const XmlObject*> arrays = OfType(document, "16");
    ASSERT_EQ(arrays.size(), 2u);
    EXPECT_EQ(Raw(*arrays[0], "use"), "3");
    EXPECT_EQ(Value(*arrays[0], "use"), "System Memory");
    EXPECT_EQ(Raw(*arrays[0], "location"), "3");
    EXPECT_EQ(Value(*arrays[0], "maxCapacity"), "768 GB");
    EXPECT_EQ(Value(*arrays[0], "memoryErrorCorrection"), "Multi-bit ECC");
    EXPECT_EQ(Value(*arrays[0], "numberOfMemoryDevices"), "4");

    std::vector<const XmlObject*> dimms = OfType(document, "17");
    ASSERT_EQ(dimms.size(), 8u);
    const XmlObject& first = *dimms[0];
    EXPECT_EQ(first.GetAttributeValue("handle"), "0x1100");
    // A memory device names its array by handle. The first device belongs to the first array and
    // the last one, checked further down, to the second.
    EXPECT_EQ(first.GetAttributeValue("arrayHandle"), arrays[0]->GetAttributeValue("handle"));
    EXPECT_EQ(Value(first, "deviceLocator"), "PROC 1 DIMM 1");
    EXPECT_EQ(Value(first, "bankLocator"), "P1-Channel A");
    EXPECT_EQ(Value(first, "size"), "16384 MB");
    EXPECT_EQ(Raw(first, "size"), "4000H");
    EXPECT_EQ(Value(first, "memoryType"), "DDR4");
    EXPECT_EQ(Value(first, "formFactor"), "DIMM");
    EXPECT_EQ(Value(first, "typeDetail"), "Synchronous Registered (Buffered)");
    EXPECT_EQ(Value(first, "speed"), "2933 MT/s");
    EXPECT_EQ(Value(first, "totalWidth"), "72 bits");
    EXPECT_EQ(Value(first, "dataWidth"), "64 bits");
    EXPECT_EQ(Value(first, "rank"), "2");

    // Processor 2's last two slots are empty.
    const XmlObject& empty = *dimms[7];
    EXPECT_EQ(empty.GetAttributeValue("arrayHandle"), arrays[1]->GetAttributeValue("handle"));
    EXPECT_EQ(Value(empty, "deviceLocator"), "PROC 2 DIMM 4");
    EXPECT_EQ(Value(empty, "size"), "No Module Installed");
    // An empty slot still has its structure and its size property, with raw 0. It therefore counts
    // among the eight devices but adds nothing to the sum below.
    EXPECT_EQ(Raw(empty, "size"), "0");
    EXPECT_EQ(Value(empty, "speed"), "Unknown");

    // Installed memory: sizes of the system-memory arrays' devices, as the
    // raw words count them (megabytes here).
    unsigned long megabytes = 0;
    // Raw texts such as "4000H" carry no 0x prefix, so one is put in front. strtoul then stops at
    // the H: "0x4000H" gives 16384, and "0x0" for an empty slot gives 0.
    for (const XmlObject* dimm : dimms)
        megabytes += std::strtoul(("0x" + Raw(*dimm, "size")).c_str(), nullptr, 16);
    EXPECT_EQ(megabytes, 6u * 16384);

    // Processor 2's modules are interleaved over 64 GB to 96 GB (kilobytes).
    std::vector<const XmlObject*> mappings = OfType(document, "20");
    ASSERT_EQ(mappings.size(), 6u);
    const XmlObject& last = *mappings[5];
    // Only the six filled slots have a mapping. The filled slots come first in table order, so
    // mapping 5 belongs to device 5, the second module of processor 2.
    EXPECT_EQ(Value(last, "MemDeviceHandle"), dimms[5]->GetAttributeValue("handle"));
    // Addresses count kilobytes and the end is inclusive. 4000000H is 67108864 KB, or 64 GB, and
    // 5FFFFFFH is the last kilobyte below 96 GB. The first array's range ends at 3FFFFFFH,
    // directly before this start.
    EXPECT_EQ(Value(last, "StartAddr"), "4000000H");
    EXPECT_EQ(Value(last, "EndAddr"), "5FFFFFFH");
    EXPECT_EQ(Value(last, "InterleavePosition"), "2");
    EXPECT_EQ(Value(*OfType(document, "19").at(0), "EndAddr"), "3FFFFFFH");
}

TEST_F(DefaultProfile, SlotsAndBootStatus) {
    std::vector<const XmlObject*> slots = OfType(document, "9");
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(Value(*slots[0], "slotDesignation"), "PCIe Slot 1");
    EXPECT_EQ(Value(*slots[0], "slotType"), "PCI Express Gen 3 x16");
    EXPECT_EQ(Value(*slots[0], "CurrentUsage"), "In Use");
    EXPECT_EQ(Value(*slots[0], "slotID"), "1");
    EXPECT_EQ(Value(*slots[0], "bus"), "5D");
    EXPECT_EQ(Value(*slots[1], "CurrentUsage"), "Available");
    // A slot that is not in use has no bus property at all, so the lookup must give null and not
    // an empty or zero value.
    EXPECT_EQ(PropertyOf(*slots[1], "bus"), nullptr);
    EXPECT_EQ(Value(*OfType(document, "32").at(0), "BootStatus"), "No errors detected");
}

TEST(QhxSmbios, NamedProfileIsReadAsXmlText) {
    MachineSetting setting(DefaultProfileDirectory());
    XmlObject document;
    // The function returns text, so parsing it again checks that the written XML carries the same
    // structures as the decoder's document.
    document.Parse(qhxGetSmbiosInfo().c_str());
    std::vector<const XmlObject*> systems = OfType(document, "1");
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_EQ(Value(*systems[0], "serialNumber"), "OR8N31A0Q7");
    EXPECT_EQ(OfType(document, "17").size(), 8u);
}

TEST(QhxSmbios, ProfileWithoutTableGivesAnEmptyDocument) {
    ScratchDir profile;
    // The scratch directory holds no smbios.bin. A named profile is still taken as the machine,
    // and the result is an empty root, not the default profile's table.
    MachineSetting setting(profile.path);
    XmlObject document;
    document.Parse(qhxGetSmbiosInfo().c_str());
    EXPECT_EQ(document.GetAttributeValue("name"), "smbios");
    EXPECT_EQ(document.GetNumberOfObjects(), 0u);
}

TEST(MachineChoice, SettingThenRealMachineThenDefault) {
    ScratchDir real;
    std::string table = real.File("DMI");
    std::string missing = real.File("none");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // first choice. Its content is no valid table: the choice depends on the file being there, not
    // on what it holds.
    std::ofstream(table) << "x";

    MachineSource named = ChooseMachine("/profiles/lab1", table, "/lib/machines/default");
    EXPECT_EQ(named.kind, MachineSource::NamedProfile);
    EXPECT_EQ(named.directory, "/profiles/lab1");

    // An empty setting counts as no setting, just like the null pointer below. Only then does the
    // table's existence decide between the real machine and the default profile.
    MachineSource realMachine = ChooseMachine("", table, "/lib/machines/default");
    EXPECT_EQ(realMachine.kind, MachineSource::RealMachine);
    EXPECT_EQ(ChooseMachine(nullptr, table, "/d").kind, MachineSource::RealMachine);

    MachineSource fallback = ChooseMachine(nullptr, missing, "/lib/machines/default");
    EXPECT_EQ(fallback.kind, MachineSource::DefaultProfile);
    EXPECT_EQ(fallback.directory, "/lib/machines/default");
    EXPECT_EQ(fallback.Describe(), "default profile /lib/machines/default");
}

TEST(MachineChoice, DefaultProfileLiesBesideTheLibrary) {
    std::string directory = DefaultProfileDirectory();
    // 17 is the length of "/machines/default", so this compares the end of the path and leaves the
    // library's own location open.
    EXPECT_EQ(directory.substr(directory.size() - 17), "/machines/default");
    EXPECT_FALSE(ReadFile(directory + "/smbios.bin").empty());
}

// On the real machine as in a profile, a table that is missing is no data
// and one that cannot be read for a shortage or a directory in its place
// is an error naming it, never a missing table.
TEST(MachineChoice, ARealTableThatCannotBeReadIsAnErrorNotAMissingOne) {
    ScratchDir real;
    MachineSource machine = ChooseMachine("", real.Write("DMI", "table"), "/d");
    ASSERT_EQ(machine.kind, MachineSource::RealMachine);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadMachineFile(machine, "smbios.bin", real.File("DMI"), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "table");
    // A missing file is reported by the return value alone. The two cases after this one exist on
    // disk but cannot be read, and those must throw.
    EXPECT_FALSE(ReadMachineFile(machine, "smbios.bin", real.File("none"), bytes));

    const std::string table = real.File("DMI");
    // The lambda reports by number: 0 for the expected error, 1 when nothing was thrown, 2 for an
    // error with other texts. A caption or detail that changes therefore shows up as 2.
    int code = InFullDescriptorTable([&] {
        std::vector<uint8_t> read;
        try {
            ReadMachineFile(machine, "smbios.bin", table, read);
            return 1;
        } catch (const JvrError& error) {
            return error.GetCaption() == "Machine data unreadable" &&
                           error.GetDetails() == table + ": Too many open files"
                       ? 0
                       : 2;
        }
    });
    EXPECT_EQ(code, 0);
    // On Linux a directory can be opened for reading and fails only at the read itself. This case
    // therefore reaches a later step than the failed open above.
    std::filesystem::create_directories(real.File("directory"));
    try {
        ReadMachineFile(machine, "smbios.bin", real.File("directory"), bytes);
        // Without this line, a call that returns normally would skip the catch block and let the
        // test pass.
        ADD_FAILURE() << "a directory read as no table";
    } catch (const JvrError& error) {
        EXPECT_EQ(error.GetDetails(), real.File("directory") + ": Is a directory");
    }
}
