// Identification of the memory component on the test machines: the devices,
// their captions, sizes and DIMM structures, the labels and module numbers
// made from the locators, and the testing sizes from the driver's answer.
#include "tc/memory/tests/MemoryComponentRun.h"

#include "testsupport/SmbiosBytes.h"

#include "platform/jvrcommon/base/FactoryOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "tc/memory/MemoryDevice.h"
#include "tc/memory/TenacoreInfo.h"
#include "tc/memory/memxml.h"
#include "xml/smbdef.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace memorytest;

namespace {

// Expected attributes of one DIMM group. The raw value is the size of one module in K, even when
// the group holds several: two modules of 512 MB still give 524288.
struct ExpectedDevice {
    const char* name;
    const char* caption;
    const char* raw;
    const char* description;
    const char* listWithoutTests;  // "<none>" when absent
};

// One test machine and what its identification must hold. A DIMM mapped into two ranges appears as
// two devices but counts once in totalValue: two-ranges shows its 1024 MB module twice and totals
// 1024 Mbytes.
struct FixtureCase {
    const char* machine;
    std::vector<ExpectedDevice> devices;  // the DIMM groups, in order
    const char* totalValue;
    std::vector<std::string> structures;        // of the total-memory device
    std::vector<std::string> statusProperties;  // its first properties, in order
    const char* ecc;
};

// (The test machines hold no memory statistics: no usage follows.)
const std::vector<std::string> usual = {"eccStatus", "dgInfo1"};

// The driver is absent here, as ComponentRun sets it up, so a DIMM group falls back to the size of
// one module for its testing size and memory0 reports 0. That is why two-dimms-one-range expects
// 512 Mbytes beside a total of 1024, and why raw-size-8200 expects 0 Mbytes: 512 K is less than
// one whole Mbyte.
TEST(MemoryIdentification, EachTestMachineGivesItsDevices) {
    // clang-format off
    const FixtureCase cases[] = {
        {"none", {}, "0 Mbytes", {}, usual, "No"},
        {"one-dimm",
         {{"MEM_DEVICE_0", "System board - DIMM 1 (0 to 512M of 512 MB)", "524288", "512 Mbytes available for testing",
           "<none>"}},
         "512 Mbytes", {"systemBoard"}, usual, "Yes"},
        {"two-dimms-one-range",
         {{"MEM_DEVICE_0", "System board - DIMM 1,2 (0 to 1G of 2 x 512 MB)", "524288",
           "512 Mbytes available for testing", "<none>"}},
         "1024 Mbytes", {"systemBoard"}, usual, "Yes"},
        {"cards-1-and-3",
         {{"MEM_DEVICE_0", "Card 1 - DIMM 1 (0 to 512M of 512 MB)", "524288", "512 Mbytes available for testing",
           "<none>"},
          {"MEM_DEVICE_1", "Card 1 - DIMM 2 (512M to 1G of 512 MB)", "524288", "512 Mbytes available for testing",
           "<none>"},
          {"MEM_DEVICE_2", "Card 3 - DIMM 1 (1G to 1536M of 512 MB)", "524288", "512 Mbytes available for testing",
           "<none>"}},
         "1536 Mbytes", {"card1", "card3"}, usual, "Yes"},
        {"raw-size-8200",
         {{"MEM_DEVICE_0", "System board - DIMM 1 (0 to 512K of 512 KB)", "512", "0 Mbytes available for testing",
           "<none>"}},
         "0 Mbytes", {"systemBoard"}, usual, "Yes"},
        {"two-ranges",
         {{"MEM_DEVICE_0", "System board - DIMM 1 (0 to 512M of 1024 MB)", "1048576",
           "1024 Mbytes available for testing", "<none>"},
          {"MEM_DEVICE_1", "System board - DIMM 1 (4G to 4608M of 1024 MB)", "1048576",
           "1024 Mbytes available for testing", "<none>"}},
         "1024 Mbytes", {"systemBoard"}, usual, "Yes"},
        {"widths",
         {{"MEM_DEVICE_0", "System board - DIMM 1 (0 to 512M of 512 MB)", "524288", "512 Mbytes available for testing",
           "<none>"},
          {"MEM_DEVICE_1", "System board - DIMM 2 (512M to 1G of 512 MB)", "524288",
           "512 Mbytes available for testing", "<none>"}},
         "1024 Mbytes", {"systemBoard"}, usual, "Yes"},
        {"small",
         {{"MEM_DEVICE_0", "System board - DIMM 1 (0 to 64M of 64 MB)", "65536", "64 Mbytes available for testing",
           "<none>"},
          {"MEM_DEVICE_1", "System board - DIMM 2 (64M to 128M of 64 MB)", "65536", "64 Mbytes available for testing",
           "<none>"}},
         "128 Mbytes", {"systemBoard"}, {"eccStatus", "dgInfo1", "dualInfo1"}, "Yes"},
    };
    // clang-format on
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.machine);
        // A fresh component per machine, so no records or totals carry over from the machine
        // before. Its destructor clears pTestComponent before the next one sets it.
        ComponentRun run(Machine(c.machine));
        XmlObject result = run.Identify();
        ASSERT_EQ(result.GetTag(), xmldef::idResult) << result.GetXmlString();

        std::vector<std::string> expectedNames;
        for (const ExpectedDevice& device : c.devices)
            expectedNames.push_back(device.name);
        // The total-memory device follows the groups and exists without them: the machine none
        // expects memory0 alone.
        expectedNames.push_back("memory0");
        EXPECT_EQ(Names(result, xmldef::device), expectedNames);

        for (const ExpectedDevice& expected : c.devices) {
            const XmlObject* device = Named(result, xmldef::device, expected.name);
            EXPECT_EQ(Attribute(device, xmldef::class_x), "memoryDevice");
            EXPECT_EQ(Attribute(device, xmldef::caption), expected.caption);
            EXPECT_EQ(Attribute(device, smbdef::raw), expected.raw);
            EXPECT_EQ(Attribute(device, xmldef::description), expected.description);
            EXPECT_EQ(Attribute(device, xmldef::listWithoutTests), expected.listWithoutTests);
            EXPECT_EQ(Attribute(device, xmldef::testOnly), "1");
            EXPECT_EQ(Attribute(device, xmldef::category), "Memory");
            EXPECT_EQ(Attribute(device, xmldef::component), "libcheckram.so");
        }

        const XmlObject* total = Named(result, xmldef::device, "memory0");
        ASSERT_NE(total, nullptr);
        EXPECT_EQ(Attribute(total, xmldef::caption), "Total memory");
        EXPECT_EQ(Attribute(total, xmldef::description), "0 Mbytes available for testing");
        EXPECT_EQ(Attribute(total, xmldef::value), c.totalValue);
        // Without a driver, 0 Mbytes does not hide the tests. The attribute is expected where a
        // driver answered and nothing of the device lies in its window.
        EXPECT_EQ(Attribute(total, xmldef::listWithoutTests), "<none>");
        EXPECT_EQ(Names(*total, xmldef::structure), c.structures);
        std::vector<std::string> properties = Names(*total, xmldef::property);
        // Guards the iterator arithmetic below: begin() plus the expected count must not pass the
        // end.
        ASSERT_GE(properties.size(), c.statusProperties.size());
        // Just the leading properties are compared, so further ones may follow, but the order of
        // these is fixed.
        EXPECT_EQ(std::vector<std::string>(properties.begin(), properties.begin() + c.statusProperties.size()),
                  c.statusProperties);
        EXPECT_EQ(Attribute(Named(*total, xmldef::property, "eccStatus"), xmldef::value), c.ecc);
        // No health driver on the test machines.
        EXPECT_EQ(Named(*total, xmldef::structure, "tenacoreMemory"), nullptr);
    }
}

TEST(MemoryIdentification, DimmStructuresListEveryRecordByBoard) {
    ComponentRun run(Machine("cards-1-and-3"));
    XmlObject result = run.Identify();
    const XmlObject* total = Named(result, xmldef::device, "memory0");
    ASSERT_NE(total, nullptr);
    const XmlObject* card1 = Named(*total, xmldef::structure, "card1");
    const XmlObject* card3 = Named(*total, xmldef::structure, "card3");
    ASSERT_NE(card1, nullptr);
    ASSERT_NE(card3, nullptr);
    EXPECT_EQ(Attribute(card1, xmldef::caption), "Card 1");
    // A property is named after the board and the index of the record, and that index runs on
    // across boards: the first module on card 3 is the third record overall, so it is
    // memDevice3_2.
    EXPECT_EQ(Names(*card1, xmldef::property), (std::vector<std::string>{"memDevice1_0", "memDevice1_1"}));
    EXPECT_EQ(Names(*card3, xmldef::property), (std::vector<std::string>{"memDevice3_2"}));
    const XmlObject* module = Named(*card3, xmldef::property, "memDevice3_2");
    EXPECT_EQ(Attribute(module, xmldef::caption), "DIMM 1 (DDR)");
    EXPECT_EQ(Attribute(module, xmldef::value), "512 MB");  // cards show the size alone
    // The name, caption and value checked above are the whole set.
    EXPECT_EQ(module->GetNumberOfAttributes(), 3u);

    // This second run points SENTRID_MACHINE, pTestComponent and the driver port at its own, so
    // the first run must not identify again from here on.
    ComponentRun board(Machine("one-dimm"));
    // Replaces the reply that total, card1, card3 and module point into; none of them may be used
    // afterwards.
    result = board.Identify();
    const XmlObject* systemBoard = Named(*Named(result, xmldef::device, "memory0"), xmldef::structure, "systemBoard");
    ASSERT_NE(systemBoard, nullptr);
    EXPECT_EQ(Attribute(systemBoard, xmldef::caption), "System board");
    const XmlObject* dimm = Named(*systemBoard, xmldef::property, "memDevice0_0");
    EXPECT_EQ(Attribute(dimm, xmldef::caption), "DIMM 1 (DDR)");
    EXPECT_EQ(Attribute(dimm, xmldef::value), "512 MB (266 MT/s)");
    EXPECT_EQ(dimm->GetNumberOfAttributes(), 3u);
}

TEST(MemoryIdentification, EmptySlotsAreListedButGetNoDevice) {
    ComponentRun run(Profile("default"));
    XmlObject result = run.Identify();
    EXPECT_EQ(Names(result, xmldef::device), (std::vector<std::string>{"MEM_DEVICE_0", "MEM_DEVICE_1", "memory0"}));
    const XmlObject* systemBoard = Named(*Named(result, xmldef::device, "memory0"), xmldef::structure, "systemBoard");
    ASSERT_NE(systemBoard, nullptr);
    EXPECT_EQ(systemBoard->GetNumberOfObjects(), 8u);
    EXPECT_EQ(Attribute(Named(*systemBoard, xmldef::property, "memDevice0_7"), xmldef::value), "No Module Installed");
    // Empty slots count as records, so 8 here although 6 modules make up the total.
    EXPECT_EQ(run.component.GetMemDeviceCount(), 8u);
    // Six modules of 16 GB, in K: 6 * 16 * 1024 * 1024 is 100663296, and divided by 1024 that is
    // the 98304 Mbytes below.
    EXPECT_EQ(run.component.GetTotalMemoryKbytes(), 6u * 16 * 1024 * 1024);
    EXPECT_EQ(run.component.GetTotalMemory(), "98304 Mbytes");
    EXPECT_EQ(run.component.GetProcessorCount(), 2u);
    EXPECT_EQ(run.component.GetProcessorIndex(1), 1u);
}

TEST(MemoryIdentification, CartridgeServerShowsCardsTenacoreAndDualChannel) {
    // The flags outlive a component, so one set by an earlier identification in this process would
    // make its setting visible here too, and configuredForRaid is expected to be absent below.
    for (std::atomic<bool>& flag : SupportedFlag)
        flag = false;
    ComponentRun run(Profile("cartridge"));
    XmlObject result = run.Identify();
    EXPECT_EQ(Names(result, xmldef::device),
              (std::vector<std::string>{"MEM_DEVICE_0", "MEM_DEVICE_1", "MEM_DEVICE_2", "memory0"}));
    // A group can span cards. The caption lists the cards, then each DIMM number once, so cards 1
    // and 2 with DIMM 1 to 4 stand for the 8 modules counted at the end.
    EXPECT_EQ(Attribute(Named(result, xmldef::device, "MEM_DEVICE_0"), xmldef::caption),
              "Card 1,2 - DIMM 1,2,3,4 (0 to 4G of 8 x 1024 MB)");
    EXPECT_EQ(Attribute(Named(result, xmldef::device, "MEM_DEVICE_2"), xmldef::caption),
              "Card 4 - DIMM 1,2 (6G to 8G of 2 x 1024 MB)");
    const XmlObject* total = Named(result, xmldef::device, "memory0");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(Names(*total, xmldef::structure),
              (std::vector<std::string>{"card1", "card2", "card3", "card4", "tenacoreMemory"}));
    EXPECT_EQ(Attribute(Named(*total, xmldef::property, "dualInfo1"), xmldef::value), "Yes");
    const XmlObject* tenacore = Named(*total, xmldef::structure, "tenacoreMemory");
    EXPECT_EQ(Attribute(tenacore, xmldef::techDetail), "1");
    // A capability that was not reported supported has no property, hence the missing element. Hot
    // add is there with the value No: being supported makes a setting visible, whether or not it
    // is on.
    EXPECT_EQ(Attribute(Named(*tenacore, xmldef::property, "configuredForRaid"), xmldef::value), "<no element>");
    EXPECT_EQ(Attribute(Named(*tenacore, xmldef::property, "configuredForHotAdd"), xmldef::value), "No");
    EXPECT_EQ(Attribute(Named(*tenacore, xmldef::property, "numberOfModules"), xmldef::value), "12");
    // Without a driver the processors' structures are still counted.
    EXPECT_EQ(run.component.GetProcessorCount(), 2u);
}

TEST(MemoryIdentification, CatalogHoldsOneUnnumberedDimmDevice) {
    ComponentRun run(Machine("one-dimm"));
    XmlObject catalog = run.Command(xmldef::catalog);
    ASSERT_EQ(catalog.GetTag(), xmldef::catResult) << catalog.GetXmlString();
    // The name stops at the underscore because a catalog entry carries no instance number;
    // identification produces MEM_DEVICE_0 and up.
    ASSERT_EQ(Names(catalog, xmldef::device), (std::vector<std::string>{"MEM_DEVICE_"}));
    const XmlObject* device = Named(catalog, xmldef::device, "MEM_DEVICE_");
    EXPECT_EQ(Attribute(device, xmldef::class_x), "memoryDevice");
    EXPECT_EQ(Attribute(device, xmldef::caption), "DIMM");
    EXPECT_EQ(Attribute(device, xmldef::description), "Memory");
    EXPECT_EQ(Attribute(device, xmldef::category), "Memory");
    EXPECT_EQ(Attribute(device, xmldef::listWithoutTests), "1");
    EXPECT_EQ(Attribute(device, xmldef::component), "libcheckram.so");
    // The identified groups carry testOnly and raw, but the catalog entry must not.
    EXPECT_EQ(Attribute(device, xmldef::testOnly), "<none>");
    EXPECT_EQ(Attribute(device, smbdef::raw), "<none>");
}

TEST(MemoryIdentification, SecondIdentificationGivesTheSameTotals) {
    ComponentRun run(Machine("widths"));
    XmlObject first = run.Identify();
    // A copy taken now, since the second identification works the total out again. Adding to the
    // old one would give 2048 Mbytes for this machine.
    uint32_t firstTotal = run.component.GetTotalMemoryKbytes();
    XmlObject second = run.Identify();
    EXPECT_EQ(run.component.GetTotalMemoryKbytes(), firstTotal);
    EXPECT_EQ(run.component.GetTotalMemory(), "1024 Mbytes");
    EXPECT_EQ(Names(second, xmldef::device), Names(first, xmldef::device));
    // Lengths are compared, not texts: a structure or property added a second time would make the
    // reply longer.
    EXPECT_EQ(Named(second, xmldef::device, "memory0")->GetXmlString().size(),
              Named(first, xmldef::device, "memory0")->GetXmlString().size());
    EXPECT_TRUE(run.component.IsEccMemoryInstalled());
    // The records and the reply live only while an identification runs.
    EXPECT_EQ(run.component.GetMemDevice(0), nullptr);
    EXPECT_EQ(run.component.GetAvailabilityReply(), nullptr);
    // The count outlives the records, so a nonzero count does not mean that GetMemDevice has
    // something to return.
    EXPECT_EQ(run.component.GetMemDeviceCount(), 2u);
}

TEST(MemoryIdentification, CacheSizeAndLowSystemBoardMemory) {
    struct Case {
        std::string machine;
        uint32_t maxCacheSize;
        bool lowSystemBoardMemory;
    } cases[] = {
        {Profile("default"), 36608u * 1024, false},  // the largest installed cache, L3
        {Machine("one-dimm"), 4096, false},          // no cache structures
        {Machine("raw-size-8200"), 4096, true},      // 512 K on the system board
        {Machine("none"), 4096, true},
    };
    for (const Case& c : cases) {
        ComponentRun run(c.machine);
        run.Identify();
        auto* total = dynamic_cast<MemoryDevice*>(run.component.FindDevice("memory0"));
        ASSERT_NE(total, nullptr) << c.machine;
        // The cases place the limit somewhere between 512 K and 512 MB without fixing it. A
        // machine with no memory counts as low.
        EXPECT_EQ(total->lowSystemBoardMemory, c.lowSystemBoardMemory) << c.machine;
        // The machine none has no DIMM group, so the 4096 in its row is not compared.
        if (auto* group = dynamic_cast<MemoryDevice*>(run.component.FindDevice("MEM_DEVICE_0"))) {
            EXPECT_EQ(group->maxCacheSize, c.maxCacheSize) << c.machine;
        }
    }
}

TEST(MemoryIdentification, TablesKeepTheirCapacities) {
    using namespace smbiosbytes;
    // Nine populated sockets and 130 DIMMs of 512 MB in one array, none
    // mapped.
    std::vector<Bytes> parts;
    for (uint16_t socket = 0; socket < 9; ++socket) {
        Bytes processor(21, 0);
        // The body leaves out the four-byte structure header, so offset 0x18 of the processor
        // structure is index 20 here, the last of the 21 bytes. The value marks the socket as
        // populated, without which the processor would not test the limit.
        processor[0x18 - 4] = 0x41;
        parts.push_back(Structure(4, static_cast<uint16_t>(0x400 + socket), processor));
    }
    // The handle 0x1000 is what the DIMMs below refer to, and the body ends in the slot count,
    // 130, low byte first.
    parts.push_back(Structure(16, 0x1000, {3, 3, 6, 0, 0, 0, 0x40, 0xFE, 0xFF, 130, 0}));
    // Each body begins with the array's handle, 0x1000 with the low byte first. The bytes 0x00,
    // 0x02 are the size, 0x200 or 512 MB, and the 1 near the end selects the first string, the
    // locator "DIMM 1" to "DIMM 130".
    for (uint16_t n = 0; n < 130; ++n)
        parts.push_back(Structure(17, static_cast<uint16_t>(0x1100 + n),
                                  {0x00, 0x10, 0xFE, 0xFF, 72, 0, 64, 0, 0x00, 0x02, 9, 0, 1, 0, 0x12},
                                  {"DIMM " + std::to_string(n + 1)}));
    parts.push_back(EndOfTable());
    Bytes table;
    for (const Bytes& part : parts)
        table.insert(table.end(), part.begin(), part.end());
    // This directory serves as the machine, so smbios.bin has to be written before the
    // identification reads it. Being declared before run, it is also destroyed after it.
    ScratchDir profile;
    profile.Write("smbios.bin", std::string(table.begin(), table.end()));

    ComponentRun run(profile.path);
    XmlObject result = run.Identify();
    // Nine processors were offered and eight are kept, so 7 is the last index that can be asked
    // for.
    EXPECT_EQ(run.component.GetProcessorCount(), 8u);
    EXPECT_EQ(run.component.GetProcessorIndex(7), 7u);
    EXPECT_EQ(run.component.GetMemDeviceCount(), 128u);
    // The two DIMMs past the capacity add nothing: 128 modules of 512 MB are 64 GB, or 67108864 K.
    EXPECT_EQ(run.component.GetTotalMemoryKbytes(), 128u * 512 * 1024);
    // Unmapped DIMMs share the range 0 to 0: one group of all 128.
    EXPECT_EQ(Attribute(Named(result, xmldef::device, "MEM_DEVICE_0"), xmldef::caption).substr(0, 29),
              "System board - DIMM 1,2,3,4,5");
    auto* group = dynamic_cast<MemoryDevice*>(run.component.FindDevice("MEM_DEVICE_0"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->moduleCount, 64);  // the rest left out of the module list
    // The size text counts the whole group, not just the 64 modules listed.
    EXPECT_EQ(group->sizeText, "128 x 512 MB");
    const XmlObject* systemBoard = Named(*Named(result, xmldef::device, "memory0"), xmldef::structure, "systemBoard");
    ASSERT_NE(systemBoard, nullptr);
    EXPECT_EQ(systemBoard->GetNumberOfObjects(), 128u);
}

// Records of the labels machine: DIMM01, DIMM 01, Socket (bank Left),
// DIMM 12, DIMM 3A, DIMM B, DIMM #, XMM (bank DIMM#4~spare).
TEST(MemoryDiscovery, LabelsAndModuleNumbersFromTheLocators) {
    ComponentRun run(Machine("labels"));
    // Called directly rather than through Identify, because the records are gone once an
    // identification has ended and this test reads them.
    run.component.GetMemoryInfoFromSMBIOS();
    // Expected values in record order. The third record, whose locator and bank name no DIMM, gets
    // the label DIMM 3, which matches its position. The last takes its label from the bank: the
    // text from ~ on is cut and a blank goes in after DIMM, which leaves "DIMM #4" with the #
    // still in the module text but not in the number.
    struct Case {
        const char* label;
        const char* moduleText;
        int moduleNumber;
    } cases[] = {
        {"DIMM 01", "01", 1}, {"DIMM 1", "1", 1}, {"DIMM 3", "3", 3}, {"DIMM 12", "12", 12},
        {"DIMM 3A", "3A", 3}, {"DIMM B", "B", 2}, {"DIMM #", "#", 9}, {"DIMM #4", "#4", 4},
    };
    // The loop indexes cases by record number, so a different count has to stop the test here.
    ASSERT_EQ(run.component.GetMemDeviceCount(), 8u);
    for (unsigned i = 0; i < 8; ++i) {
        const MemDevice* record = run.component.GetMemDevice(i);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->label, cases[i].label) << i;
        EXPECT_EQ(record->moduleText, cases[i].moduleText) << i;
        EXPECT_EQ(record->moduleNumber, cases[i].moduleNumber) << i;
        // Board 0 is the system board, the 0 in names such as memDevice0_0.
        EXPECT_EQ(record->boardNumber, 0) << i;
    }
}

// The text from a ~ or : on is cut, together with the blanks before it. If the fifth character is
// not a blank, one is inserted after the fourth, whatever the word, so "Cartridge 1" is split too;
// the two letters of "AB" are too short for that. A leading 0 or # of the number goes when the
// blank was already there: "DIMM 01" becomes "DIMM 1", while "DIMM01" keeps its zero.
TEST(MemoryDiscovery, FormatBankDimmStringCases) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"DIMM1", "DIMM 1"},
        {"DIMM01", "DIMM 01"},  // the last step measures before the blank
        {"DIMM 01", "DIMM 1"},
        {"DIMM #3", "DIMM 3"},
        {"DIMM 3 ~ spare", "DIMM 3"},
        {"DIMM 2:A", "DIMM 2"},
        {"Cartridge 1", "Cart ridge 1"},
        {"   ~x", ""},
        {"AB", "AB"},
        {"DIMM", "DIMM "},
        {"", ""},
        // A full buffer loses its last character to the blank.
        {"DIMM" + std::string(27, 'x'), "DIMM " + std::string(26, 'x')},
    };
    for (const Case& c : cases) {
        // The zeroed buffer and the copy limit of one less than its size keep the text terminated,
        // even in the last case, whose 31 characters fill it. The formatting then works in place
        // within the size it is given.
        char buffer[MemoryTestComponent::labelBufferSize] = {};
        std::strncpy(buffer, c.text.c_str(), sizeof buffer - 1);
        MemoryTestComponent::FormatBankDimmString(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.expected) << c.text;
    }
}

// The module text is the last word of the label, with trailing blanks ignored, or the whole label
// if it is one word. The number is taken from its leading digits, so 3A gives 3. Without digits, B
// gives 2 and a lone # gives 9. An empty or blank label counts as module 1.
TEST(MemoryDiscovery, ModuleNumbersFromLabels) {
    struct Case {
        const char* label;
        const char* moduleText;
        int moduleNumber;
    } cases[] = {
        {"DIMM 12", "12", 12}, {"DIMM 3A", "3A", 3}, {"DIMM B", "B", 2},   {"DIMM #", "#", 9}, {"DIMM 1A", "1A", 1},
        {"", "1", 1},          {"   ", "1", 1},      {"DIMM 7  ", "7", 7}, {"9", "9", 9},
    };
    for (const Case& c : cases) {
        // A new record with just the label set, so that text and number can come from nowhere
        // else.
        MemDevice record;
        record.label = c.label;
        MemoryTestComponent::SetModuleNumber(&record);
        EXPECT_EQ(record.moduleText, c.moduleText) << c.label;
        EXPECT_EQ(record.moduleNumber, c.moduleNumber) << c.label;
    }
}

// A driver window laid over a test machine, with the testing sizes that must follow from it.
struct WindowCase {
    const char* what;
    const char* machine;
    OvqhxkdProfile driver;
    // Devices left out of this list are not checked for their description.
    std::vector<std::pair<std::string, std::string>> descriptions;  // device, description
    // The complete list: a device not named here must lack listWithoutTests.
    std::vector<std::string> withoutTests;
};

// A device's size is the part of its address range inside the window. On cards-1-and-3 the ranges
// are 0 to 512M, 512M to 1G and 1G to 1536M, so a window of 768 MB gives 512, 256 and 0, and
// memory0 the sum, 768. Two modules sharing a range count it once: 256 MB of window gives 256, not
// 512. A device with 0 is listed without tests, but not when there is no driver to ask.
TEST(MemoryTestingSizes, TakenFromTheDriversAnswer) {
    // Window takes K, so this is the number of K in one Mbyte. The largest value, 4096 * mb, is
    // 4194304 and fits in 32 bits.
    const uint32_t mb = 1024;
    const WindowCase cases[] = {
        {"window over part of the second range",
         "cards-1-and-3",
         Window(0, 768 * mb),
         {{"MEM_DEVICE_0", "512 Mbytes available for testing"},
          {"MEM_DEVICE_1", "256 Mbytes available for testing"},
          {"MEM_DEVICE_2", "0 Mbytes available for testing"},
          {"memory0", "768 Mbytes available for testing"}},
         {"MEM_DEVICE_2"}},
        {"window across the low and the high list",
         "cards-1-and-3",
         Window(0, 1536 * mb),
         {{"MEM_DEVICE_2", "512 Mbytes available for testing"}, {"memory0", "1536 Mbytes available for testing"}},
         {}},
        {"group: the range, once",
         "two-dimms-one-range",
         Window(0, 256 * mb),
         {{"MEM_DEVICE_0", "256 Mbytes available for testing"}, {"memory0", "256 Mbytes available for testing"}},
         {}},
        {"second range inside the window",
         "two-ranges",
         Window(4096 * mb, 512 * mb),
         {{"MEM_DEVICE_0", "0 Mbytes available for testing"}, {"MEM_DEVICE_1", "512 Mbytes available for testing"}},
         {"MEM_DEVICE_0"}},
        {"first range inside the window",
         "two-ranges",
         Window(0, 512 * mb),
         {{"MEM_DEVICE_0", "512 Mbytes available for testing"}, {"MEM_DEVICE_1", "0 Mbytes available for testing"}},
         {"MEM_DEVICE_1"}},
        {"no driver",
         "two-dimms-one-range",
         OvqhxkdProfile(),
         {{"MEM_DEVICE_0", "512 Mbytes available for testing"}, {"memory0", "0 Mbytes available for testing"}},
         {}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.what);
        ComponentRun run(Machine(c.machine));
        // Replaces the absent driver from the constructor. It has to come before Identify, which
        // is when the driver is queried.
        run.UseDriver(c.driver);
        XmlObject result = run.Identify();
        for (const auto& expected : c.descriptions)
            EXPECT_EQ(Attribute(Named(result, xmldef::device, expected.first), xmldef::description), expected.second)
                << expected.first;
        // Goes through the devices of the reply rather than the expected ones, so memory0 and
        // devices without a listed description are covered as well.
        for (const std::string& name : Names(result, xmldef::device)) {
            bool without = std::find(c.withoutTests.begin(), c.withoutTests.end(), name) != c.withoutTests.end();
            EXPECT_EQ(Attribute(Named(result, xmldef::device, name), xmldef::listWithoutTests),
                      without ? "1" : "<none>")
                << name;
        }
    }
}

TEST(MemoryTestingSizes, PaeAndFactoryTotalComeWithTheDriver) {
    ComponentRun run(Machine("two-dimms-one-range"));
    // This switch is not part of the run and does not end with it, so the test turns it off again
    // below.
    EnableFactoryOutput(true);
    run.UseDriver(Window(0, 256 * 1024, true));
    XmlObject result = run.Identify();
    const XmlObject* total = Named(result, xmldef::device, "memory0");
    EXPECT_EQ(Attribute(Named(*total, xmldef::property, "dgInfo1"), xmldef::value), "Yes");
    const XmlObject* factory = Named(*total, xmldef::property, "TotalMemory");
    EXPECT_EQ(Attribute(factory, xmldef::caption), "Total System Memory");
    // The factory total is the testable memory, the 256 MB of the window, not the 1024 MB
    // installed.
    EXPECT_EQ(Attribute(factory, xmldef::value), "256 Mbytes");

    // Nothing testable: no factory total.
    run.UseDriver(Window(2048 * 1024, 2048));
    // The window starts at 2048 MB, above the 0 to 1G range of the DIMMs, so none of their memory
    // lies in it. The assignment also ends the use of total and factory, which point into the old
    // reply.
    result = run.Identify();
    EXPECT_EQ(Named(*Named(result, xmldef::device, "memory0"), xmldef::property, "TotalMemory"), nullptr);
    // This window has PAE off, so the Yes of the first identification must not linger in the
    // component.
    EXPECT_FALSE(run.component.IsPaeEnabled());
    EnableFactoryOutput(false);
    // The same window gave a total at the start, so its absence now comes from the factory output
    // being off.
    run.UseDriver(Window(0, 256 * 1024, true));
    result = run.Identify();
    EXPECT_EQ(Named(*Named(result, xmldef::device, "memory0"), xmldef::property, "TotalMemory"), nullptr);
}

// A port whose device node opens as descriptor 0 (a daemon without standard
// input) or fails the query, recording what was closed.
class ScriptedPort : public MemDriverPort {
public:
    // Takes the place of the simulated driver that the ComponentRun installed. The destructor
    // withdraws the port, because the pointer would otherwise outlive the object.
    explicit ScriptedPort(int queryAnswer) : queryAnswer(queryAnswer) { UseMemDriverPort(this); }
    ~ScriptedPort() override { UseMemDriverPort(nullptr); }
    int Open(const char*, int) override { return 0; }
    // The request code is ignored and the argument is taken to be a qhxMemData, so this port suits
    // tests that send nothing else. A negative queryAnswer fails as ioctl does, with -1 and errno
    // set.
    int Ioctl(int descriptor, unsigned long, void* argument) override {
        queried = descriptor;
        if (queryAnswer < 0) {
            errno = EBUSY;
            return -1;
        }
        auto* record = static_cast<qhxMemData*>(argument);
        // A single low block at address 0; the other fields stay as the caller set them.
        record->lowBlockCount = 1;
        record->lowBlocks[0] = 0;
        return 0;
    }
    int Close(int descriptor) override {
        closed.push_back(descriptor);
        return 0;
    }

    int queryAnswer;
    // Starts at -1 because 0 is the descriptor under test and must not look queried beforehand.
    int queried = -1;
    std::vector<int> closed;
};

TEST(MemoryTestingSizes, DescriptorZeroIsQueriedAndClosed) {
    ComponentRun run(Machine("one-dimm"));
    {
        // Declared after run, whose constructor installs a port of its own that would replace this
        // one.
        ScriptedPort port(0);
        XmlObject result = run.Identify();
        EXPECT_EQ(port.queried, 0);
        // The availability query's open and the LED controller probe's.
        EXPECT_EQ(port.closed, (std::vector<int>{0, 0}));
        // One block of 2048 K is 2 Mbytes of the 512 MB DIMM.
        EXPECT_EQ(Attribute(Named(result, xmldef::device, "MEM_DEVICE_0"), xmldef::description),
                  "2 Mbytes available for testing");
    }
    {
        // A failed query is no answer: the DIMM keeps its size.
        ScriptedPort port(-1);
        XmlObject result = run.Identify();
        // The descriptor is closed after a failed query as well; otherwise it would stay open in a
        // long-lived process.
        EXPECT_EQ(port.closed, (std::vector<int>{0, 0}));
        EXPECT_EQ(Attribute(Named(result, xmldef::device, "MEM_DEVICE_0"), xmldef::description),
                  "512 Mbytes available for testing");
    }
}

// An identification whose open of the driver's node finds no descriptor
// (or no memory) left knows nothing of the memory: it says so, never that
// no memory can be tested.
class ShortPort : public MemDriverPort {
public:
    // The error is kept as a value and set again at each open, since errno may change between
    // calls.
    explicit ShortPort(int error) : error(error) { UseMemDriverPort(this); }
    ~ShortPort() override { UseMemDriverPort(nullptr); }
    int Open(const char*, int) override {
        errno = error;
        return -1;
    }
    int Ioctl(int, unsigned long, void*) override { return -1; }
    int Close(int) override { return 0; }
    int error;
};

TEST(MemoryTestingSizes, AnIdentificationWithoutDescriptorsNamesTheShortage) {
    ComponentRun run(Machine("two-dimms-one-range"));
    for (int error : {EMFILE, ENFILE, ENOMEM}) {
        SCOPED_TRACE(std::strerror(error));
        // Made anew in each round, so that one port is withdrawn before the next is installed,
        // while the component stays the same.
        ShortPort port(error);
        std::string reply;
        // The shortage may be told in the reply or by a JvrError. Both end up as text in reply, so
        // the checks below hold for either.
        try {
            reply = run.Identify().GetXmlString();
        } catch (const JvrError& raised) {
            reply = raised.GetCaption() + ": " + raised.GetDetails();
        }
        // No device may state a testing size, not even 0 Mbytes, since nothing is known of the
        // memory.
        EXPECT_EQ(reply.find("Mbytes available for testing"), std::string::npos) << reply;
        // The text must name the device node and the system's own words for the error, so the
        // three shortages can be told apart.
        EXPECT_NE(reply.find(std::string(QHX_MEM_DEVICE_PATH) + ": " + std::strerror(error)), std::string::npos)
            << reply;
    }
    // A node that is not there is a machine without the driver.
    ShortPort missing(ENOENT);
    // The same component answers in full after the three shortages. Named returns a pointer into
    // the temporary reply, which lives until the end of this expression, and Attribute copies the
    // text out before that.
    EXPECT_EQ(Attribute(Named(run.Identify(), xmldef::device, "memory0"), xmldef::description),
              "0 Mbytes available for testing");
}

}  // namespace
