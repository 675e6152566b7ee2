// Simulated block devices described by the profile's blockdevices.xml.
#include "platform/jvrcommon/machine/BlockDevices.h"

#include "platform/jvrcommon/machine/MachineProfile.h"
#include "xml/XmlObject.h"
#include "xml/smbdef.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

namespace blockxml {
const char* const file = "blockdevices.xml";
const char* const device = "device";
const char* const path = "path";
const char* const heads = "heads";
const char* const sectors = "sectors";
const char* const cylinders = "cylinders";
const char* const lun = "lun";
const char* const bus = "bus";
const char* const devfn = "devfn";
const char* const board = "board";
}  // namespace blockxml

const int firstDescriptor = 1000;

// Guards the map and the counter below.
std::mutex devicesLock;
std::map<int, XmlObject> openDevices;
// Only counts up, so a closed descriptor is not handed out again and later requests on it fail
// with EBADF.
int nextDescriptor = firstDescriptor;

// The attribute as a number; false when it is missing or not one.
bool Number(const XmlObject& element, const char* name, unsigned long& number) {
    const XmlAttribute* attribute = element.FindAttribute(name);
    if (!attribute)
        return false;
    std::string text = attribute->GetValue();
    char* end = nullptr;
    // Base 0 reads C notation: "0x02" gives 2, "63" gives 63 and "010" gives 8.
    number = std::strtoul(text.c_str(), &end, 0);
    // The empty text is tested apart because strtoul also leaves end at the terminator there; text
    // after the digits, as in "63k", stops end early and is refused.
    return !text.empty() && *end == '\0' && number <= 0xFFFFFFFFul;
}

}  // namespace

int qhxOpenBlockDevice(const char* path) {
    std::string text;
    // Read outside the try, so the error for an unreadable file reaches the caller, whereas a
    // std::exception from parsing ends as ENOENT like an undescribed path.
    if (path && ReadProfileText(blockxml::file, text)) {
        try {
            XmlObject document(text);
            for (const XmlObject* device = document.BeginObjects(); device != document.EndObjects(); ++device)
                if (device->CompareTag(blockxml::device) == 0 && device->GetAttributeValue(blockxml::path) == path) {
                    std::lock_guard<std::mutex> hold(devicesLock);
                    openDevices[nextDescriptor] = *device;
                    return nextDescriptor++;
                }
        } catch (const std::exception&) {
        }
    }
    errno = ENOENT;
    return -1;
}

int qhxBlockDeviceRequest(int descriptor, unsigned long request, void* answer) {
    // Held to the end, so that a close on another thread cannot erase the element while device
    // refers to it.
    std::lock_guard<std::mutex> hold(devicesLock);
    auto found = openDevices.find(descriptor);
    if (found == openDevices.end() || !answer) {
        errno = EBADF;
        return -1;
    }
    const XmlObject& device = found->second;
    unsigned long a = 0, b = 0, c = 0;
    // A missing or malformed attribute makes the condition false; the later ones ask for other
    // request numbers, so control reaches ENOTTY.
    if (request == blockGeometryRequest && Number(device, blockxml::heads, a) && Number(device, blockxml::sectors, b) &&
        Number(device, blockxml::cylinders, c)) {
        BlockGeometry geometry{static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                               static_cast<unsigned short>(c), 0};
        std::memcpy(answer, &geometry, sizeof geometry);
        return 0;
    }
    if (request == logicalVolumeInfoRequest && Number(device, blockxml::lun, a)) {
        LogicalVolumeInfo info{static_cast<uint32_t>(a), 1, 1};
        // The buffer's size is not passed in: the caller must provide room for the whole structure
        // of its request, 12 bytes here.
        std::memcpy(answer, &info, sizeof info);
        return 0;
    }
    if (request == controllerLocationRequest && Number(device, blockxml::bus, a) &&
        Number(device, blockxml::devfn, b)) {
        // The result is ignored because board is optional: without the attribute c keeps its 0.
        Number(device, blockxml::board, c);
        ControllerLocation location{static_cast<uint8_t>(a), static_cast<uint8_t>(b), 0, static_cast<uint32_t>(c)};
        std::memcpy(answer, &location, sizeof location);
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

void qhxCloseBlockDevice(int descriptor) {
    std::lock_guard<std::mutex> hold(devicesLock);
    openDevices.erase(descriptor);
}
