// The registry-style calls over one snapshot of the machine's devices.
#include "hwview/HardwareResources.h"
#include "hwview/ResourceViewer.h"

#include "xml/StringTranslator.h"
#include "xml/TextHelpers.h"

#include <cstring>

namespace {

// Serves indexed queries from one lazily made snapshot. The agent owns the viewer, and a second
// pointer to that viewer is what the queries read. Each query goes through a guard that turns
// exceptions into a failure value, and the indexed ones resolve their device first, which takes
// the snapshot if there is none. Results are copied into the caller's buffers, so they outlive a
// shutdown.
HardwareResourceViewAgent* agent = nullptr;
VHardwareResourceViewer* deviceList = nullptr;
// The interface's own translator; this library loads no catalog into it.
StringTranslator registryTranslator;
// Shared by all calls for a type description, which is why each result lasts only until the next
// one; texts are cut to 31 characters.
char typeDescription[32];

// The device at `index`, or null without a snapshot or for a bad index.
HrvDevice* DeviceAt(unsigned index) {
    // The snapshot check must come first, as it sets the pointer that the index test reads.
    if (!RegistryDeviceInitCheck() || index >= deviceList->devices.Count())
        return nullptr;
    return deviceList->devices[index];
}

// Runs `call`; a throw from the model's lists (or a failed allocation)
// answers `failed` instead of leaving the plain interface.
template <class Result, class Call>
Result Guarded(Result failed, Call call) {
    try {
        return call();
    } catch (...) {
        return failed;
    }
}

}  // namespace

HardwareResourceViewAgent::HardwareResourceViewAgent() : viewer(new LinuxHardwareResourceViewer) {}

HardwareResourceViewAgent::~HardwareResourceViewAgent() {
    delete viewer;
    viewer = nullptr;
}

void RegistryDeviceInit() {
    // If reading the machine throws, the agent stays null and a later call tries again.
    if (!agent)
        agent = new HardwareResourceViewAgent;
    deviceList = agent->viewer;
}

void RegistryDeviceShutdown() {
    // Deleting null does nothing, so a shutdown without a snapshot or a repeated one is harmless.
    delete agent;
    agent = nullptr;
    // This pointer must be cleared with the agent, because the init check looks only at it and
    // would otherwise accept a deleted viewer.
    deviceList = nullptr;
}

bool RegistryDeviceInitCheck() {
    if (!deviceList)
        RegistryDeviceInit();
    return deviceList != nullptr;
}

int GetRegDeviceCount() {
    // A result of 0 can mean an empty list or a failed snapshot.
    return Guarded(0, [] { return RegistryDeviceInitCheck() ? static_cast<int>(deviceList->devices.Count()) : 0; });
}

bool GetRegDevice(unsigned index, HrvDeviceInfo* info) {
    return Guarded(false, [&] {
        HrvDevice* device = DeviceAt(index);
        if (!device || !info)
            return false;
        // Copies the whole 256-byte field, including whatever follows the NUL.
        std::memcpy(info->name, device->name, sizeof info->name);
        info->systemDevice = device->systemDevice;
        info->phantomDevice = device->phantomDevice;
        return true;
    });
}

int GetRegResourceCount(unsigned index) {
    return Guarded(0, [&] {
        HrvDevice* device = DeviceAt(index);
        return device ? static_cast<int>(device->resources.Count()) : 0;
    });
}

bool GetRegResource(unsigned index, unsigned resourceIndex, HrvResource* out) {
    return Guarded(false, [&] {
        HrvDevice* device = DeviceAt(index);
        if (!device || !out || resourceIndex >= device->resources.Count())
            return false;
        const HrvResource& resource = *device->resources[resourceIndex];
        out->type = resource.type;
        out->reserved = resource.reserved;
        out->start = resource.start;
        // For other types the caller's end field keeps its former value.
        if (resource.type == KjqResIO || resource.type == KjqResMEM)
            out->end = resource.end;
        return true;
    });
}

int GetRegStringCount(unsigned index) {
    return Guarded(0, [&] {
        HrvDevice* device = DeviceAt(index);
        return device ? static_cast<int>(device->strings.Count()) : 0;
    });
}

bool GetRegString(unsigned index, unsigned stringIndex, int size, char* key, char* value) {
    return Guarded(false, [&] {
        HrvDevice* device = DeviceAt(index);
        // Rejecting sizes below 1 here keeps a negative size from becoming a huge one in the casts
        // below.
        if (!device || stringIndex >= device->strings.Count() || size < 1 || !key || !value)
            return false;
        const KeyNameString& string = *device->strings[stringIndex];
        CopyBounded(key, static_cast<size_t>(size), string.key);
        // One size serves both buffers: 256 holds any key, but the longest value needs 1024.
        CopyBounded(value, static_cast<size_t>(size), string.value);
        return true;
    });
}

bool GetRegKeyString(unsigned index, int size, const char* key, char* value) {
    return Guarded(false, [&] {
        HrvDevice* device = DeviceAt(index);
        if (!device || size < 1 || !key || !value)
            return false;
        // The first match in list order wins; later strings with the same key are reachable only
        // by index.
        for (unsigned i = 0; i < device->strings.Count(); ++i) {
            const KeyNameString& string = *device->strings[i];
            if (compare_nocase(string.key, key) == 0) {
                CopyBounded(value, static_cast<size_t>(size), string.value);
                return true;
            }
        }
        return false;
    });
}

int GetRegDriverCount(unsigned index) {
    return Guarded(0, [&] {
        HrvDevice* device = DeviceAt(index);
        return device ? static_cast<int>(device->drivers.Count()) : 0;
    });
}

bool GetRegDriver(unsigned index, unsigned driverIndex, HrvDeviceDriver* out) {
    return Guarded(false, [&] {
        HrvDevice* device = DeviceAt(index);
        if (!device || !out || driverIndex >= device->drivers.Count())
            return false;
        std::memcpy(out, device->drivers[driverIndex], sizeof *out);
        return true;
    });
}

const char* GetResourceTypeDescr(int type) {
    // The cast makes the guard's result type const char*; a bare nullptr would be deduced as its
    // own type.
    return Guarded(static_cast<const char*>(nullptr), [&] {
        // Codes outside 1 to 4, such as 0, -1 or 9, use the "Unknown" entry, so the table is never
        // indexed out of bounds.
        const char* shortName = type >= KjqResIRQ && type <= KjqResMEM ? KjqHwResDescr[type] : KjqHwResDescr[0];
        // Translate's text is copied into the static buffer so that the returned pointer stays
        // valid after this call.
        CopyField(typeDescription, registryTranslator.Translate(shortName).c_str());
        return static_cast<const char*>(typeDescription);
    });
}
