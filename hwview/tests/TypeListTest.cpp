// The growable list of the model: growth, the validity marker, bounds,
// removal and clearing; devices owning their lists.
#include "hwview/HrvModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using IntList = TTypeList<int>;

// Runs `call` and returns the text it threw, or "" when it threw nothing.
template <class Call>
std::string Thrown(Call call) {
    try {
        // Only a `const char*` is caught; an exception of another type passes through to the
        // caller. The text is copied into a std::string, so callers compare contents and not
        // pointers.
        call();
    } catch (const char* text) {
        return text;
    }
    return "";
}

// Each item's value equals its slot, which the order check in the parameterized test relies on.
void Fill(IntList& list, int n) {
    for (int i = 0; i < n; ++i)
        list.Add(i);
}

// One row: how many items Fill adds, what is then done to the list, and the capacity and count
// expected after it.
struct ListCase {
    const char* name;
    int adds;
    void (*act)(IntList&);
    unsigned capacity;
    unsigned count;
    const char* thrownByListAtCount;  // List(count) afterwards
};

// The capacities grow by a quarter: 64 + 16 = 80, 80 + 20 = 100, 100 + 25 = 125. Each growth row
// adds one item more than the capacity before it holds.
const ListCase listCases[] = {
    {"New", 0, [](IntList&) {}, 64, 0, "Error: Index out of bounds."},
    {"Full", 64, [](IntList&) {}, 64, 64, "Error: Index out of bounds."},
    {"Add65GrowsTo80", 65, [](IntList&) {}, 80, 65, "Error: Index out of bounds."},
    {"Add81GrowsTo100", 81, [](IntList&) {}, 100, 81, "Error: Index out of bounds."},
    {"Add101GrowsTo125", 101, [](IntList&) {}, 125, 101, "Error: Index out of bounds."},
    {"ClearKeeps100", 100, [](IntList& l) { l.Clear(); }, 100, 0, "Error: Index out of bounds."},
    {"RemoveLast", 5, [](IntList& l) { l.Remove(4); }, 64, 4, "Error: Index out of bounds."},
    {"RemoveFirst", 5, [](IntList& l) { l.Remove(0); }, 64, 4, "Error: Index out of bounds."},
    {"RemoveAtCount", 5, [](IntList& l) { l.Remove(5); }, 64, 5, "Error: Index out of bounds."},
    {"RemoveFarOut", 5, [](IntList& l) { l.Remove(1000); }, 64, 5, "Error: Index out of bounds."},
    {"MarkerOverwritten", 5, [](IntList& l) { l.magic = 0; }, 64, 0, "Error: memory corruption."},
};

class TypeListCases : public ::testing::TestWithParam<ListCase> {};

TEST_P(TypeListCases, CapacityCountAndAccess) {
    const ListCase& c = GetParam();
    IntList list;
    Fill(list, c.adds);
    c.act(list);
    EXPECT_EQ(list.capacity, c.capacity);
    // MarkerOverwritten expects 0 here although five items were added: with a wrong marker the
    // list reports itself as empty.
    EXPECT_EQ(list.Count(), c.count);
    // Count() is the first slot past the end. With the marker overwritten this becomes List(0),
    // and the marker's text is expected instead of the bounds text.
    EXPECT_EQ(Thrown([&] { list.List(list.Count()); }), c.thrownByListAtCount);
    if (list.magic != IntList::validMarker) {
        EXPECT_EQ(Thrown([&] { list.List(0); }), "Error: memory corruption.");
        EXPECT_EQ(Thrown([&] { list[0]; }), "Error: memory corruption.");
        list.magic = IntList::validMarker;  // so the destructor's view is sound
        return;
    }
    // The items that are left keep their order.
    int expected = std::string(c.name) == "RemoveFirst" ? 1 : 0;
    // Only RemoveFirst shifts the values: 0 to 4 without slot 0 leaves 1, 2, 3, 4, so slot i holds
    // i + 1. A cleared list skips the loop.
    for (unsigned i = 0; i < list.Count(); ++i, ++expected)
        EXPECT_EQ(list[i], expected) << "slot " << i;
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(TypeList, TypeListCases, ::testing::ValuesIn(listCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

TEST(TypeList, RemovedPointerStaysValidAndOwnedByCaller) {
    TTypeList<HrvResource*> list;
    auto* kept = new HrvResource(KjqResIRQ, 5, 0);
    list.Add(new HrvResource(KjqResIRQ, 4, 0));
    list.Add(kept);
    list.Remove(1);
    EXPECT_EQ(list.Count(), 1u);
    // Remove only took the pointer out; the object must still be alive to be read here.
    EXPECT_EQ(kept->start, 5u);
    // The list no longer knows this object, so DeleteAllListItems below frees only the other one.
    delete kept;
    DeleteAllListItems(list);
}

TEST(TypeList, DeleteAllListItemsSkipsNullsAndEmptiesTheList) {
    TTypeList<KeyNameString*> list;
    list.Add(nullptr);
    list.Add(NewKeyNameString("class", "NETWORK"));
    list.Add(nullptr);
    list.Add(NewKeyNameString("bus", "PCI"));
    DeleteAllListItems(list);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.capacity, 64u);
}

TEST(TypeList, RecordsKeepTheirWidthsAndCutLongTexts) {
    std::string longText(2000, 'k');
    KeyNameString* string = NewKeyNameString(longText.c_str(), longText.c_str());
    // 255 characters and the terminating null make 256 bytes; the value's 1023 make 1024.
    EXPECT_EQ(std::strlen(string->key), 255u);
    EXPECT_EQ(std::strlen(string->value), 1023u);
    delete string;
    HrvDeviceDriver* driver = NewDriver(longText.c_str());
    EXPECT_EQ(std::strlen(driver->name), 255u);
    EXPECT_STREQ(driver->description, "");
    delete driver;
    HrvDevice device(longText.c_str());
    EXPECT_EQ(std::strlen(device.name), 255u);
    EXPECT_STREQ(StringNotAssigned, "-DNF-");
    // Five characters and the null. The size also shows an array, as a pointer would give its own
    // size.
    EXPECT_EQ(sizeof StringNotAssigned, 6u);
    EXPECT_STREQ(KjqHwResDescr[KjqResIO], "I/O");
    EXPECT_EQ(DeviceListProxy.Count(), 0u);
    EXPECT_EQ(ResourceListProxy.Count(), 0u);
}

// A device destroys its resources, drivers and strings (the sanitizer build
// reports any it leaves behind); a copy owns copies of them.
TEST(TypeList, DeviceOwnsItsListsAndCopiesThemDeeply) {
    auto* device = new HrvDevice("eth0");
    device->resources.Add(new HrvResource(KjqResIO, 0xd000, 0xd07f));
    device->drivers.Add(NewDriver("net5"));
    device->strings.Add(NewKeyNameString("class", "NETWORK"));
    device->systemDevice = true;
    HrvDevice copy(*device);
    // The original goes first, so the checks below would read freed memory if the copy shared its
    // pointers.
    delete device;
    ASSERT_EQ(copy.resources.Count(), 1u);
    EXPECT_EQ(copy.resources[0]->end, 0xd07fu);
    EXPECT_STREQ(copy.drivers[0]->name, "net5");
    EXPECT_STREQ(copy.strings[0]->value, "NETWORK");
    EXPECT_TRUE(copy.systemDevice);

    // A value list of devices grows by copying them.
    TTypeList<HrvDevice> devices;
    // One more than the first capacity of 64, so the devices are moved to larger storage once.
    for (int i = 0; i < 65; ++i)
        devices.Add(copy);
    EXPECT_EQ(devices.capacity, 80u);
    EXPECT_STREQ(devices[64].strings[0]->key, "class");
    // Each element needs its own string object; a shared one would be deleted by two devices.
    EXPECT_NE(devices[0].strings[0], devices[1].strings[0]);
}

}  // namespace
