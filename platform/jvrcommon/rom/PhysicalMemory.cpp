// Physical memory of a simulated machine: the profile's ROM image below
// 1 MB, zeros elsewhere.
#include "platform/jvrcommon/rom/PhysicalMemory.h"

#include "platform/jvrcommon/machine/MachineProfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
const char* const romImageFile = "rom.bin";
const uint64_t addressSpace = uint64_t(1) << 32;
}  // namespace

bool qhxPhysicalMemoryPresent() { return CurrentMachine().kind != MachineSource::RealMachine; }

bool qhxReadPhysicalMemory(uint32_t address, void* buffer, size_t length) {
    MachineSource source = CurrentMachine();
    // The sum is taken in 64 bits: address 0xFFFFFFFF with length 1 ends exactly at 4 GB and
    // passes, while a 32-bit sum would wrap to 0.
    if (source.kind == MachineSource::RealMachine || !buffer || uint64_t(address) + length > addressSpace)
        return false;
    auto* out = static_cast<uint8_t*>(buffer);
    // Zeroing first lets the later returns leave correct contents for whatever the image does not
    // cover.
    std::memset(out, 0, length);

    // Clips the request to the ROM window: 0x20 bytes from 0xBFFF0 leave 0xC0000 to 0xC0010, which
    // land at buffer offsets 0x10 to 0x1F.
    uint64_t first = std::max<uint64_t>(address, physicalRomStart);
    uint64_t end = std::min<uint64_t>(uint64_t(address) + length, uint64_t(physicalRomStart) + physicalRomSize);
    if (first >= end)
        return true;
    std::vector<uint8_t> image;
    if (!ReadMachineFile(source, romImageFile, "", image))
        return true;  // a machine without a ROM image: its memory reads 0
    for (uint64_t at = first; at < end && at - physicalRomStart < image.size(); ++at)
        out[at - address] = image[at - physicalRomStart];
    return true;
}
