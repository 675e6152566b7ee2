// Finding the device a name belongs to, keeping a device from holding the
// same resource twice, and merging devices that occupy the same I/O range.
#include "hwview/ResourceViewer.h"

#include <cstring>

namespace {

// Matches names to devices and folds together devices that claim the same I/O range. Lookup
// compares a name with each device's own name and then with its "device" and "driver" strings, and
// appends a new device when none fits. The duplicate checks compare resource records, and the
// merge pass uses them to leave one device per shared range. The device list holds owning
// pointers, so a device taken out of it is deleted here.
bool NameMatches(HrvDevice& device, const char* name) {
    if (std::strcmp(device.name, name) == 0)
        return true;
    for (unsigned i = 0; i < device.strings.Count(); ++i) {
        const KeyNameString* string = device.strings[i];
        if (std::strcmp(string->key, "device") != 0 && std::strcmp(string->key, "driver") != 0)
            continue;
        // The stored value only has to be a prefix of the name: value "eth0" accepts name
        // "eth0:1", but value "eth0:1" does not accept name "eth0".
        if (std::strncmp(name, string->value, std::strlen(string->value)) == 0)
            return true;
    }
    return false;
}

bool SameResource(const HrvResource& a, const HrvResource& b) {
    if (a.type != b.type || a.start != b.start)
        return false;
    // The end counts only for ranges. Two IRQ 5 records are the same whatever their ends, while
    // I/O 0x3F8-0x3FF and 0x3F8-0x3F9 differ.
    return (a.type != KjqResIO && a.type != KjqResMEM) || a.end == b.end;
}

}  // namespace

HrvDevice* LinuxHardwareResourceViewer::GetDevicePtr(const char* name) {
    for (unsigned i = 0; i < devices.Count(); ++i)
        if (NameMatches(*devices[i], name))
            return devices[i];
    auto* device = new HrvDevice(name);
    try {
        devices.Add(device);
    } catch (...) {
        // The list has not taken the device when Add throws, so it is freed here before the error
        // goes on.
        delete device;
        throw;
    }
    return device;
}

bool LinuxHardwareResourceViewer::IsDuplicateResource(TTypeList<HrvResource*>& list, KjqHwResCode type,
                                                      unsigned start) {
    for (unsigned i = 0; i < list.Count(); ++i)
        if (list[i]->type == type && list[i]->start == start)
            return true;
    return false;
}

bool LinuxHardwareResourceViewer::IsDuplicateResource(TTypeList<HrvResource*>& list, KjqHwResCode type, unsigned start,
                                                      unsigned end) {
    for (unsigned i = 0; i < list.Count(); ++i)
        if (list[i]->type == type && list[i]->start == start && list[i]->end == end)
            return true;
    return false;
}

// Only I/O ranges equal at both ends count; 0x60-0x6F and 0x60-0x64 overlap but give false.
bool LinuxHardwareResourceViewer::DuplicateResourceScan(HrvDevice& a, HrvDevice& b) {
    for (unsigned i = 0; i < a.resources.Count(); ++i) {
        const HrvResource& ra = *a.resources[i];
        if (ra.type != KjqResIO)
            continue;
        for (unsigned j = 0; j < b.resources.Count(); ++j) {
            const HrvResource& rb = *b.resources[j];
            if (rb.type == KjqResIO && rb.start == ra.start && rb.end == ra.end)
                return true;
        }
    }
    return false;
}

void LinuxHardwareResourceViewer::MergeDevices(HrvDevice& a, HrvDevice& b) {
    a.systemDevice = a.systemDevice || b.systemDevice;
    a.phantomDevice = a.phantomDevice || b.phantomDevice;
    // Candidates are compared only with what the first device held at the start, not with copies
    // appended by this loop.
    const unsigned before = a.resources.Count();
    for (unsigned j = 0; j < b.resources.Count(); ++j) {
        const HrvResource& candidate = *b.resources[j];
        bool known = false;
        for (unsigned i = 0; i < before && !known; ++i)
            known = SameResource(*a.resources[i], candidate);
        if (known)
            continue;
        // A copy is added because the second device still owns its record and frees it when
        // deleted.
        auto* copy = new HrvResource(candidate);
        try {
            a.resources.Add(copy);
        } catch (...) {
            delete copy;
            throw;
        }
    }
}

void LinuxHardwareResourceViewer::MergeByResourceUsage() {
    // Written as i + 1 < Count() because Count() - 1 would wrap around on an empty unsigned count.
    for (unsigned i = 0; i + 1 < devices.Count(); ++i) {
        for (unsigned j = i + 1; j < devices.Count();) {
            if (!DuplicateResourceScan(*devices[i], *devices[j])) {
                ++j;
                continue;
            }
            HrvDevice* merged = devices[j];
            MergeDevices(*devices[i], *merged);
            // After the removal the next device sits at j, so j stays as it is.
            devices.Remove(j);
            delete merged;
        }
    }
}
