// The resource viewer's model of the machine: devices, the resources they
// occupy (interrupt lines, DMA channels, I/O-port and memory ranges), the
// drivers named for them and their key/value strings. Records keep fixed
// widths, as the registry interface copies them out to its callers; every
// text is cut to its field.
#pragma once

#include "hwview/TTypeList.h"
#include "hwview/hwview_api.h"

#include <cstddef>
#include <cstdint>

enum KjqHwResCode : int32_t {
    KjqResUnknown = 0,
    KjqResIRQ = 1,
    KjqResDMA = 2,
    KjqResIO = 3,
    KjqResMEM = 4,
};

// Short names of the resource types, indexed by KjqHwResCode.
extern "C" HWVIEW_API const char* const KjqHwResDescr[5];

// "-DNF-".
extern "C" HWVIEW_API const char StringNotAssigned[6];

struct HWVIEW_API HrvResource {
    HrvResource() = default;
    HrvResource(KjqHwResCode type, uint32_t start, uint32_t end) : type(type), start(start), end(end) {}

    // The short name of the type, "Unknown" for a code out of range.
    const char* GetTypeDescr() const;

    KjqHwResCode type = KjqResUnknown;
    uint32_t reserved = 0;
    uint32_t start = 0;
    uint32_t end = 0;  // last address of an I/O or memory range; 0 for the others
};
static_assert(sizeof(HrvResource) == 16, "a resource is four 32-bit words");

struct HrvDeviceDriver {
    char name[256];
    char description[256];
};
static_assert(sizeof(HrvDeviceDriver) == 512, "a driver record is 512 bytes");

struct KeyNameString {
    char key[256];
    char value[1024];
};
static_assert(sizeof(KeyNameString) == 1280, "a key/value record is 1280 bytes");

struct HrvDeviceInfo {
    char name[256];
    bool systemDevice;
    bool phantomDevice;
};
static_assert(sizeof(HrvDeviceInfo) == 258, "a device record is 258 bytes");

// Copies at most size - 1 bytes of `text` and a NUL into `out` (nothing
// when size is below 1); returns the number of bytes copied.
HWVIEW_API size_t CopyBounded(char* out, size_t size, const char* text);

template <size_t N>
size_t CopyField(char (&field)[N], const char* text) {
    return CopyBounded(field, N, text);
}

HWVIEW_API HrvDeviceDriver* NewDriver(const char* name);
HWVIEW_API KeyNameString* NewKeyNameString(const char* key, const char* value);

// One device. It owns every resource, driver and string in its lists.
class HWVIEW_API HrvDevice {
public:
    HrvDevice();
    explicit HrvDevice(const char* name);
    ~HrvDevice();
    // A copy gets copies of the other device's resources, drivers and
    // strings, never a share of them.
    HrvDevice(const HrvDevice& other);
    HrvDevice& operator=(const HrvDevice& other);

    char name[256];
    bool systemDevice = false;
    bool phantomDevice = false;
    TTypeList<HrvResource*> resources;
    TTypeList<HrvDeviceDriver*> drivers;
    TTypeList<KeyNameString*> strings;

private:
    void DeleteContents();
};

// Empty lists offered to the library's users; nothing in the library fills
// or reads them.
HWVIEW_API extern TTypeList<HrvDevice> DeviceListProxy;
HWVIEW_API extern TTypeList<HrvResource> ResourceListProxy;
