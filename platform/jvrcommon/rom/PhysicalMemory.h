// Physical memory of the machine as the boot-CD tools read it, in place of
// /dev/mem: on a simulated machine the profile's "rom.bin" holds the bytes
// from 0xC0000 to 0xFFFFF (option ROMs and the system ROM; bytes past a
// shorter file read 0), and every other address below 4 GB reads 0, as RAM
// that nothing wrote would. The real machine's memory is never reached
// through this layer: there it is absent.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <cstddef>
#include <cstdint>

// Where the profile's ROM image starts and how long it can be.
constexpr uint32_t physicalRomStart = 0xC0000;
constexpr uint32_t physicalRomSize = 0x40000;

// True when the machine's physical memory can be read (a simulated machine).
JVRCOMMON_API bool qhxPhysicalMemoryPresent();

// Copies `length` bytes from physical `address` into `buffer`. False, with
// nothing copied, when the memory is absent or the range ends above 4 GB.
JVRCOMMON_API bool qhxReadPhysicalMemory(uint32_t address, void* buffer, size_t length);
