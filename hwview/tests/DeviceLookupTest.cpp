// Finding the device of a name, the duplicate checks and merging devices
// that share an I/O range.
#include "hwview/ResourceViewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how the viewer finds a device by name, recognises duplicate resources and merges devices
// that share an I/O range. The viewers are made with the Empty constructor, so the devices are
// exactly those a test adds and no system file is read. Lookup and duplicate checks run from
// tables, one test per row; the merge tests build their devices with AddDevice and compare the
// outcome as text through Resources. Devices added to a viewer belong to it and go with it.
struct DeviceSpec {
    const char* name;
    std::vector<std::pair<const char*, const char*>> strings;
};

struct LookupCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* caseName;
    std::vector<DeviceSpec> devices;
    const char* lookup;
    int expectedIndex;  // index of the device found; the count when one is made
};

// A row whose index equals its number of devices expects a new one. "eth" begins "eth0", so
// DevicePrefix finds index 0; "eth0x" does not, so that row expects a new device at index 1. The
// rows with two devices show that list order decides, not the kind of match: an earlier prefix
// wins over a later exact name, and an empty driver value begins any name.
const LookupCase lookupCases[] = {
    {"ExactName", {{"eth0", {}}}, "eth0", 0},
    {"UnknownNameMakesOne", {{"eth0", {}}}, "eth1", 1},
    {"DevicePrefix", {{"Acme NIC", {{"device", "eth"}}}}, "eth0", 0},
    {"DriverPrefix", {{"Acme IDE", {{"driver", "ide"}}}}, "ide1", 0},
    {"OtherKeysDoNotMatch", {{"Acme", {{"class", "ide"}}}}, "ide1", 1},
    {"KeysAreCaseSensitive", {{"Acme", {{"Device", "ide"}}}}, "ide1", 1},
    {"ValueLongerThanNameFails", {{"Acme", {{"device", "eth0x"}}}}, "eth0", 1},
    {"EmptyDriverMatchesEverything", {{"Acme", {{"driver", ""}}}, {"timer", {}}}, "timer", 0},
    {"EarlierPrefixBeatsLaterExactName", {{"Acme NIC", {{"device", "eth0"}}}, {"eth0", {}}}, "eth0", 0},
    {"ExactNameOfEarlierBeatsPrefixOfLater", {{"eth0", {}}, {"Acme", {{"device", "eth"}}}}, "eth0", 0},
    {"NameIsCaseSensitive", {{"ETH0", {}}}, "eth0", 1},
};

class LookupCases : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupCases, ListOrderDecides) {
    const LookupCase& c = GetParam();
    LinuxHardwareResourceViewer viewer{LinuxHardwareResourceViewer::Empty{}};
    for (const DeviceSpec& spec : c.devices) {
        auto* device = new HrvDevice(spec.name);
        for (const auto& string : spec.strings)
            device->strings.Add(NewKeyNameString(string.first, string.second));
        viewer.devices.Add(device);
    }
    HrvDevice* found = viewer.GetDevicePtr(c.lookup);
    // Stops the test before the indexing below, which throws when the index is out of bounds.
    ASSERT_LT(static_cast<unsigned>(c.expectedIndex), viewer.devices.Count());
    EXPECT_EQ(found, viewer.devices[c.expectedIndex]);
    // The comparison adds one exactly when a device had to be made: one device and index 1 give a
    // count of 2, one device and index 0 give 1.
    EXPECT_EQ(viewer.devices.Count(), c.devices.size() + (static_cast<size_t>(c.expectedIndex) == c.devices.size()));
    // Asking again finds the same device and makes none.
    EXPECT_EQ(viewer.GetDevicePtr(c.lookup), found);
    EXPECT_EQ(viewer.devices.Count(), c.devices.size() + (static_cast<size_t>(c.expectedIndex) == c.devices.size()));
}

INSTANTIATE_TEST_SUITE_P(DeviceLookup, LookupCases, ::testing::ValuesIn(lookupCases),
                         [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.caseName; });

struct DuplicateCase {
    const char* name;
    KjqHwResCode type;
    unsigned start, end;
    // Chooses the overload: when false, only type and start are passed and the row's end is
    // unused.
    bool withEnd;
    bool duplicate;
};

// Each row is checked against a list holding IRQ 5 with end 99 and the I/O range 0x3f8 to 0x3ff.
// The first row matches although its end is 0, because the overload without an end compares none;
// the range ending at 0x3fe differs and is no duplicate.
const DuplicateCase duplicateCases[] = {
    {"IrqByStartWhateverItsEnd", KjqResIRQ, 5, 0, false, true},
    {"OtherIrq", KjqResIRQ, 6, 0, false, false},
    {"DmaIsNotIrq", KjqResDMA, 5, 0, false, false},
    {"SameIoRange", KjqResIO, 0x3f8, 0x3ff, true, true},
    {"IoRangeWithOtherEnd", KjqResIO, 0x3f8, 0x3fe, true, false},
    {"MemIsNotIo", KjqResMEM, 0x3f8, 0x3ff, true, false},
};

class DuplicateCases : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(DuplicateCases, TypeStartAndEnd) {
    const DuplicateCase& c = GetParam();
    TTypeList<HrvResource*> list;
    list.Add(new HrvResource(KjqResIRQ, 5, 99));
    list.Add(new HrvResource(KjqResIO, 0x3f8, 0x3ff));
    bool found = c.withEnd ? LinuxHardwareResourceViewer::IsDuplicateResource(list, c.type, c.start, c.end)
                           : LinuxHardwareResourceViewer::IsDuplicateResource(list, c.type, c.start);
    EXPECT_EQ(found, c.duplicate);
    // The list's destructor frees its array but not the resources it points to. EXPECT_EQ lets the
    // test continue after a mismatch, so this still runs.
    DeleteAllListItems(list);
}

INSTANTIATE_TEST_SUITE_P(DeviceLookup, DuplicateCases, ::testing::ValuesIn(duplicateCases),
                         [](const ::testing::TestParamInfo<DuplicateCase>& info) { return info.param.name; });

// Each resource is copied to the heap because the device's list holds pointers; the finished
// device then passes to the viewer.
HrvDevice* AddDevice(LinuxHardwareResourceViewer& viewer, const char* name, std::vector<HrvResource> resources,
                     bool system = false, bool phantom = false) {
    auto* device = new HrvDevice(name);
    for (const HrvResource& r : resources)
        device->resources.Add(new HrvResource(r));
    device->systemDevice = system;
    device->phantomDevice = phantom;
    viewer.devices.Add(device);
    return device;
}

// Writes the resources in list order with decimal bounds, so a comparison also checks their order:
// 0x3f8 to 0x3ff reads "I/O 1016-1023;".
std::string Resources(HrvDevice& device) {
    std::string text;
    for (unsigned i = 0; i < device.resources.Count(); ++i) {
        const HrvResource& r = *device.resources[i];
        text += std::string(r.GetTypeDescr()) + " " + std::to_string(r.start) + "-" + std::to_string(r.end) + ";";
    }
    return text;
}

// The two devices share a memory range as well as the interrupt; neither is enough to merge them.
TEST(DeviceMerge, SharedInterruptAloneMergesNothing) {
    LinuxHardwareResourceViewer viewer{LinuxHardwareResourceViewer::Empty{}};
    AddDevice(viewer, "a", {{KjqResIRQ, 9, 0}, {KjqResMEM, 0x1000, 0x1fff}});
    AddDevice(viewer, "b", {{KjqResIRQ, 9, 0}, {KjqResMEM, 0x1000, 0x1fff}});
    viewer.MergeByResourceUsage();
    EXPECT_EQ(viewer.devices.Count(), 2u);
}

// The first and third devices share I/O range 0x3f8 to 0x3ff, with an unrelated one between them.
// Each brings one flag, so the survivor must end with both. Its own resources stay in front and
// the missing ones follow in the order of the merged device.
TEST(DeviceMerge, SharedIoRangeMergesIntoTheEarlierWithFlagsAndMissingResources) {
    LinuxHardwareResourceViewer viewer{LinuxHardwareResourceViewer::Empty{}};
    AddDevice(viewer, "serial", {{KjqResIO, 0x3f8, 0x3ff}, {KjqResIRQ, 4, 0}, {KjqResMEM, 0x1000, 0x1fff}}, false,
              true);
    AddDevice(viewer, "other", {{KjqResIRQ, 1, 0}});
    AddDevice(viewer, "ttyS0",
              {{KjqResIRQ, 4, 7}, {KjqResIO, 0x3f8, 0x3ff}, {KjqResMEM, 0x1000, 0x2fff}, {KjqResDMA, 2, 0}}, true);
    viewer.MergeByResourceUsage();
    ASSERT_EQ(viewer.devices.Count(), 2u);
    HrvDevice& survivor = *viewer.devices[0];
    EXPECT_STREQ(survivor.name, "serial");
    EXPECT_TRUE(survivor.systemDevice);
    EXPECT_TRUE(survivor.phantomDevice);
    // The IRQ equal in start is not copied; the memory range equal only in
    // start is.
    EXPECT_EQ(Resources(survivor), "I/O 1016-1023;IRQ 4-0;MEM 4096-8191;MEM 4096-12287;DMA 2-0;");
    EXPECT_STREQ(viewer.devices[1]->name, "other");
}

// B and C have no range in common, but each shares a different one with A. TTypeList::Remove moves
// later items down, so once B is taken out C sits at B's old index; a scan that simply stepped on
// would pass over it.
TEST(DeviceMerge, TwoLaterDevicesBothMergeIntoTheFirst) {
    LinuxHardwareResourceViewer viewer{LinuxHardwareResourceViewer::Empty{}};
    AddDevice(viewer, "A", {{KjqResIO, 0x60, 0x6f}, {KjqResIO, 0x170, 0x177}});
    AddDevice(viewer, "B", {{KjqResIO, 0x60, 0x6f}, {KjqResIRQ, 1, 0}});
    AddDevice(viewer, "C", {{KjqResIO, 0x170, 0x177}, {KjqResIRQ, 15, 0}});
    viewer.MergeByResourceUsage();
    ASSERT_EQ(viewer.devices.Count(), 1u);
    EXPECT_STREQ(viewer.devices[0]->name, "A");
    EXPECT_EQ(Resources(*viewer.devices[0]), "I/O 96-111;I/O 368-375;IRQ 1-0;IRQ 15-0;");
}

// Runs the merge on zero devices and then on one. Count() is unsigned, so a loop bound of count
// minus one would wrap around on the empty list.
TEST(DeviceMerge, FewerThanTwoDevicesIsNothingToDo) {
    LinuxHardwareResourceViewer viewer{LinuxHardwareResourceViewer::Empty{}};
    viewer.MergeByResourceUsage();
    AddDevice(viewer, "A", {{KjqResIO, 0x60, 0x6f}});
    viewer.MergeByResourceUsage();
    EXPECT_EQ(viewer.devices.Count(), 1u);
}

}  // namespace
