// Records and devices of the resource viewer's model.
#include "hwview/HrvModel.h"

#include <cstring>

// Holds the model's shared texts and the copying and ownership rules of its records. Text enters
// the fixed-width fields through one bounded copy that ends it with a NUL. Devices own their
// records through pointers, so copying a device clones each record and destroying it releases
// them.
const char* const KjqHwResDescr[5] = {"Unknown", "IRQ", "DMA", "I/O", "MEM"};
const char StringNotAssigned[6] = "-DNF-";

TTypeList<HrvDevice> DeviceListProxy;
TTypeList<HrvResource> ResourceListProxy;

const char* HrvResource::GetTypeDescr() const {
    return type >= KjqResUnknown && type <= KjqResMEM ? KjqHwResDescr[type] : KjqHwResDescr[KjqResUnknown];
}

// A null text gives an empty string. With size 4, "serial" is stored as "ser" and 3 is returned.
size_t CopyBounded(char* out, size_t size, const char* text) {
    if (!out || size < 1)
        return 0;
    size_t length = text ? strnlen(text, size - 1) : 0;
    if (length)
        std::memcpy(out, text, length);
    out[length] = '\0';
    return length;
}

HrvDeviceDriver* NewDriver(const char* name) {
    auto* driver = new HrvDeviceDriver;
    CopyField(driver->name, name);
    driver->description[0] = '\0';
    return driver;
}

KeyNameString* NewKeyNameString(const char* key, const char* value) {
    auto* string = new KeyNameString;
    CopyField(string->key, key);
    CopyField(string->value, value);
    return string;
}

HrvDevice::HrvDevice() { name[0] = '\0'; }

HrvDevice::HrvDevice(const char* deviceName) { CopyField(name, deviceName); }

HrvDevice::~HrvDevice() { DeleteContents(); }

// Delegating first gives the assignment empty lists to clear, and lets the destructor run if a
// later allocation throws.
HrvDevice::HrvDevice(const HrvDevice& other) : HrvDevice() { *this = other; }

HrvDevice& HrvDevice::operator=(const HrvDevice& other) {
    // Without this test, assigning a device to itself would delete the very records about to be
    // copied.
    if (this == &other)
        return *this;
    DeleteContents();
    std::memcpy(name, other.name, sizeof name);
    systemDevice = other.systemDevice;
    phantomDevice = other.phantomDevice;
    const HrvDevice& from = other;
    // Null entries are skipped, so the copy can have fewer entries than the source.
    for (unsigned i = 0; i < from.resources.Count(); ++i)
        if (from.resources[i])
            resources.Add(new HrvResource(*from.resources[i]));
    for (unsigned i = 0; i < from.drivers.Count(); ++i)
        if (from.drivers[i])
            drivers.Add(new HrvDeviceDriver(*from.drivers[i]));
    for (unsigned i = 0; i < from.strings.Count(); ++i)
        if (from.strings[i])
            strings.Add(new KeyNameString(*from.strings[i]));
    return *this;
}

void HrvDevice::DeleteContents() {
    DeleteAllListItems(resources);
    DeleteAllListItems(drivers);
    DeleteAllListItems(strings);
}
