// The machine's USB device list: the kernel's "/proc/bus/usb/devices", on a
// profile its copy "root/proc/bus/usb/devices".
#include "platform/jvrcommon/qhx.h"

#include "platform/outside/FixedPath.h"
#include "platform/jvrcommon/machine/MachineProfile.h"

#include <cstdint>
#include <vector>

namespace {
const char* const usbDevicesPath = "/proc/bus/usb/devices";
}  // namespace

bool qhxReadUsbDevices(std::string& text) {
    std::vector<uint8_t> bytes;
    if (!ReadMachineFile(CurrentMachine(), ProfileRootName(usbDevicesPath), FixedPath(usbDevicesPath), bytes))
        return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}
