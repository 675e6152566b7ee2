// The block devices the boot-CD tools ask about (the boot drive /dev/kvsd
// and the array controller's logical drives /dev/tvrss/*), in place of
// their device nodes: open read-only, ask one of the requests below, close.
// On a simulated machine the profile's "blockdevices.xml" describes them,
// one element per device node:
//   <blockDevices>
//     <device path="/dev/kvsd" heads="255" sectors="63" cylinders="1305"
//             lun="0x00010000" bus="0x02" devfn="0x08" board="0x4091F0A5"/>
//   </blockDevices>
// (numbers in C notation). A node that is not described does not open
// (ENOENT); a request whose attributes the element lacks fails (ENOTTY):
// the geometry needs heads, sectors and cylinders, the logical-volume
// information lun, the controller's location bus and devfn. The real
// machine's devices are never reached through this layer: nothing opens
// there.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <cstdint>

// The disk-geometry request and its answer (the kernel's hd_geometry).
constexpr unsigned long blockGeometryRequest = 0x0301;
struct BlockGeometry {
    unsigned char heads;
    unsigned char sectors;
    unsigned short cylinders;
    unsigned long start;
};
// The array controller driver's logical-volume information (12 bytes).
constexpr unsigned long logicalVolumeInfoRequest = 0x800C4211;
struct LogicalVolumeInfo {
    uint32_t lunId;
    int32_t openCount;
    int32_t partitionCount;
};
static_assert(sizeof(LogicalVolumeInfo) == 12, "the driver answers 12 bytes");
// The array controller's PCI location (8 bytes).
constexpr unsigned long controllerLocationRequest = 0x80084201;
struct ControllerLocation {
    uint8_t bus;
    uint8_t devFn;
    uint16_t reserved;
    uint32_t boardId;
};
static_assert(sizeof(ControllerLocation) == 8, "the driver answers 8 bytes");

// A descriptor of the device node `path` (an absolute name such as
// "/dev/kvsd"), opened read-only; -1 with errno set when it does not open.
JVRCOMMON_API int qhxOpenBlockDevice(const char* path);
// One request; 0 with `answer` filled, else -1 with errno set.
JVRCOMMON_API int qhxBlockDeviceRequest(int descriptor, unsigned long request, void* answer);
JVRCOMMON_API void qhxCloseBlockDevice(int descriptor);
