#!/usr/bin/env python3
"""Writes the SMBIOS table of a machine profile.

The output is a raw structure table, the same bytes Linux exposes as
/sys/firmware/dmi/tables/DMI: structures one after another, each a header
(type, length, handle), its formatted area and its string set, ending with the
end-of-table structure (type 127).

The machines:
- default: a 1U two-socket rack server with 24-core processors, eight DIMM
  slots (six 16 GB DDR4 RDIMMs installed, two empty), three PCIe slots;
- cartridge: a 4U four-socket server (two sockets populated) whose memory
  sits on memory cartridges: cartridges 1 and 2 mirrored (four 1 GB DDR
  modules each, over one range), cartridges 3 and 4 with two modules each.

    python3 platform/machines/tools/make_smbios.py platform/machines/default/smbios.bin
    python3 platform/machines/tools/make_smbios.py cartridge platform/machines/cartridge/smbios.bin

The structure builders are shared with the memory component's test machines
(tc/memory/tests/machines/make_fixtures.py).
"""

import os
import struct
import sys
import uuid


class Structure:
    """One SMBIOS structure: formatted area built field by field."""

    def __init__(self, type_, handle):
        self.type = type_
        self.handle = handle
        self.body = bytearray()
        self.strings = []

    def string(self, text):
        """Adds a string field: its number in the string set, 0 for none."""
        if not text:
            self.body += bytes([0])
            return self
        if text not in self.strings:
            self.strings.append(text)
        self.body += bytes([self.strings.index(text) + 1])
        return self

    def byte(self, value):
        self.body += struct.pack("<B", value)
        return self

    def word(self, value):
        self.body += struct.pack("<H", value)
        return self

    def dword(self, value):
        self.body += struct.pack("<I", value)
        return self

    def qword(self, value):
        self.body += struct.pack("<Q", value)
        return self

    def raw(self, data):
        self.body += data
        return self

    def to_bytes(self):
        length = 4 + len(self.body)
        out = struct.pack("<BBH", self.type, length, self.handle) + bytes(self.body)
        if self.strings:
            for text in self.strings:
                out += text.encode("ascii") + b"\0"
            out += b"\0"
        else:
            out += b"\0\0"
        return out


def smbios_uuid(text):
    """UUID bytes as SMBIOS 2.6 and later store them: the first three fields
    little-endian."""
    return uuid.UUID(text).bytes_le


VENDOR = "Orvane"
SERIAL = "OR8N31A0Q7"
KB_PER_GB = 1024 * 1024


def bios():
    s = Structure(0, 0x0000)
    s.string(VENDOR)                   # vendor
    s.string("R38 v2.52")              # BIOS version
    s.word(0xF000)                     # starting address segment
    s.string("03/14/2023")             # release date
    s.byte(0xFF)                       # ROM size: see the extended size
    # characteristics: PCI, plug and play, upgradeable, shadowing, boot from
    # CD, selectable boot, EDD
    s.qword(sum(1 << bit for bit in (7, 9, 11, 12, 15, 16, 19)))
    s.byte(0x03)                       # extension byte 1: ACPI, USB legacy
    s.byte(0x0B)                       # extension byte 2: BIOS boot, network boot, UEFI
    s.byte(2)                          # system BIOS major release
    s.byte(52)                         # system BIOS minor release
    s.byte(2)                          # embedded controller major release
    s.byte(10)                         # embedded controller minor release
    s.word(64)                         # extended ROM size: 64 MB
    return s


def system(product="Sarveo RX2200 Gen3", serial=SERIAL, sku="RX2200G3-8SFF"):
    s = Structure(1, 0x0100)
    s.string(VENDOR)
    s.string(product)
    s.string("")                       # version
    s.string(serial)
    s.raw(smbios_uuid("30373939-3631-4d32-3232-3033304c3752"))
    s.byte(0x06)                       # wake-up type: power switch
    s.string(sku)                      # SKU number
    s.string("Sarveo")                 # family
    return s


def baseboard():
    s = Structure(2, 0x0200)
    s.string(VENDOR)
    s.string("RX2200 Gen3 System Board")
    s.string("A02")
    s.string("PWBX3C91A7")
    s.string("")                       # asset tag
    s.byte(0x09)                       # features: hosting board, replaceable
    s.string("")                       # location in chassis
    s.word(0x0300)                     # chassis handle
    s.byte(0x0A)                       # board type: motherboard
    s.byte(0)                          # contained object handles
    return s


def chassis():
    s = Structure(3, 0x0300)
    s.string(VENDOR)
    s.byte(0x17)                       # rack mount chassis
    s.string("")
    s.string(SERIAL)
    s.string("IT-ASSET-0042")
    s.byte(0x03)                       # boot-up state: safe
    s.byte(0x03)                       # power supply state: safe
    s.byte(0x03)                       # thermal state: safe
    s.byte(0x03)                       # security status: none
    s.dword(0)                         # OEM defined
    s.byte(1)                          # height: 1U
    s.byte(2)                          # power cords
    s.byte(0)                          # contained elements
    s.byte(3)                          # element record length
    s.string("RX2200G3-8SFF")          # SKU number
    return s


def cache(handle, designation, level, installed_kb, max_kb, cache_type, ways):
    def size_word(kb):
        return kb if kb < 0x8000 else 0x8000 | (kb // 64)

    s = Structure(7, handle)
    s.string(designation)
    # configuration: level, not socketed, internal, enabled, write back
    s.word((level - 1) | 0x0080 | (0x01 << 8))
    s.word(size_word(max_kb))
    s.word(size_word(installed_kb))
    s.word(0x0020)                     # supported SRAM: synchronous
    s.word(0x0020)                     # current SRAM: synchronous
    s.byte(0)                          # speed: unknown
    s.byte(0x06 if level > 1 else 0x05)  # error correction: multi-bit / single-bit ECC
    s.byte(cache_type)
    s.byte(ways)                       # associativity
    return s


def processor(handle, socket, cache_handles, serial, populated=True):
    s = Structure(4, handle)
    s.string(socket)
    s.byte(0x03)                       # central processor
    s.byte(0xB3)                       # family: Xeon
    s.string("Intel(R) Corporation")
    s.dword(0x00050657)                # processor ID: CPUID 1 EAX
    s.dword(0xBFEBFBFF)                # processor ID: CPUID 1 EDX
    s.string("Intel(R) Xeon(R) Gold 6248R CPU @ 3.00GHz")
    s.byte(0x8C)                       # voltage: 1.2 V
    s.word(100)                        # external clock, MHz
    s.word(4000)                       # max speed, MHz
    s.word(3000)                       # current speed, MHz
    s.byte(0x41 if populated else 0x00)  # status: socket populated, enabled / empty
    s.byte(0x36)                       # upgrade: socket LGA3647-1
    for cache_handle in cache_handles:
        s.word(cache_handle)
    s.string(serial)
    s.string("")                       # asset tag
    s.string("")                       # part number
    s.byte(24)                         # cores
    s.byte(24)                         # cores enabled
    s.byte(48)                         # threads
    s.word(0x00EC)                     # characteristics: 64-bit, multi-core, HT, execute protection, virtualization, power/perf control
    s.word(0x00B3)                     # family 2
    s.word(24)                         # core count 2
    s.word(24)                         # cores enabled 2
    s.word(48)                         # thread count 2
    return s


def slot(handle, designation, slot_type, width, in_use, slot_id, bus, devfn):
    s = Structure(9, handle)
    s.string(designation)
    s.byte(slot_type)
    s.byte(width)
    s.byte(0x04 if in_use else 0x03)   # current usage: in use / available
    s.byte(0x04)                       # length: long
    s.word(slot_id)
    s.byte(0x04)                       # characteristics 1: 3.3 V
    s.byte(0x01)                       # characteristics 2: PME
    s.word(0x0000 if in_use else 0xFFFF)  # segment group
    s.byte(bus)
    s.byte(devfn)
    return s


def memory_array(handle, max_kb, slots, location=0x03, correction=0x06):
    """location 0x03: the system board; 0x09: a proprietary memory card."""
    s = Structure(16, handle)
    s.byte(location)
    s.byte(0x03)                       # use: system memory
    s.byte(correction)                 # error correction: 0x06 multi-bit ECC, 0x03 none
    s.dword(max_kb)                    # maximum capacity, KB
    s.word(0xFFFE)                     # no error information structure
    s.word(slots)
    s.qword(0)                         # extended maximum capacity (unused)
    return s


def memory_device(handle, array, locator, bank, size_mb, serial, part,
                  size_word=None, widths=(72, 64), memory_type=0x1A, speed=2933):
    """A DIMM slot. The size word is size_mb unless size_word gives it
    (bit 15 set: kilobytes); widths are total and data width in bits;
    memory_type 0x1A is DDR4, 0x12 DDR."""
    size = size_mb if size_word is None else size_word
    installed = size > 0
    s = Structure(17, handle)
    s.word(array)
    s.word(0xFFFE)                     # no error information structure
    s.word(widths[0] if installed else 0xFFFF)  # total width
    s.word(widths[1] if installed else 0xFFFF)  # data width
    s.word(size)                       # size; 0 = no module installed
    s.byte(0x09)                       # form factor: DIMM
    s.byte(0)                          # not part of a set
    s.string(locator)
    s.string(bank)
    s.byte(memory_type if installed else 0x02)  # type / unknown
    s.word(0x2080 if installed else 0x0004)  # detail: synchronous registered / unknown
    s.word(speed if installed else 0)  # speed, MT/s
    s.string("Hynelix" if installed else "")
    s.string(serial)
    s.string("")                       # asset tag
    s.string(part)
    s.byte(0x02 if installed else 0)   # attributes: rank 2
    s.dword(0)                         # extended size (unused)
    s.word(speed if installed else 0)  # configured memory speed
    s.word(1200 if installed else 0)   # minimum voltage, mV
    s.word(1200 if installed else 0)   # maximum voltage, mV
    s.word(1200 if installed else 0)   # configured voltage, mV
    return s


def array_mapped_address(handle, start_kb, end_kb, array, width):
    s = Structure(19, handle)
    s.dword(start_kb)
    s.dword(end_kb)
    s.word(array)
    s.byte(width)                      # partition width: devices in the partition
    return s


def device_mapped_address(handle, start_kb, end_kb, device, array_map, position):
    s = Structure(20, handle)
    s.dword(start_kb)
    s.dword(end_kb)
    s.word(device)
    s.word(array_map)
    s.byte(1)                          # partition row position
    s.byte(position)                   # interleave position
    s.byte(1)                          # interleaved data depth
    return s


def memory_mode(handle, dual_channel):
    """The maker's memory-mode record (type 208): one byte of mode bits, bit 0
    set in dual-channel mode (layout in platform/jvrcommon/smbios/SmbiosDecoder.h)."""
    s = Structure(208, handle)
    s.byte(0x01 if dual_channel else 0x00)
    return s


def mapped_array(structures, array_map, array, start_kb, end_kb, devices, map_base=0x1400):
    """The type 19 structure of an array's range and a type 20 structure per
    device mapped over all of it (devices: handles, in interleave order; the
    type 20 handles are map_base plus the device's number from 0x1100)."""
    structures.append(array_mapped_address(array_map, start_kb, end_kb - 1, array, len(devices)))
    for position, device in enumerate(devices):
        structures.append(device_mapped_address(map_base + device - 0x1100, start_kb, end_kb - 1,
                                                device, array_map, position + 1))


def boot_information():
    s = Structure(32, 0x2000)
    s.raw(bytes(6))                    # reserved
    s.byte(0)                          # no errors detected
    return s


def end_of_table():
    return Structure(127, 0x7F00)


def machine():
    structures = [bios(), system(), baseboard(), chassis()]

    dimm_serials = iter("3A5C91F0 3A5C9207 3A5C91E2 3A5C9244 3A5D0B18 3A5D0B5F".split())
    for cpu in (0, 1):
        caches = (0x0700 + 3 * cpu, 0x0701 + 3 * cpu, 0x0702 + 3 * cpu)
        structures.append(processor(0x0400 + cpu, "Proc %d" % (cpu + 1), caches,
                                    "5F3C2E8B%08X" % (0x1D4A0 + cpu)))
        structures.append(cache(caches[0], "L1-Cache", 1, 1536, 1536, 0x04, 0x07))
        structures.append(cache(caches[1], "L2-Cache", 2, 24576, 24576, 0x05, 0x08))
        structures.append(cache(caches[2], "L3-Cache", 3, 36608, 36608, 0x05, 0x0E))

    structures.append(slot(0x0900, "PCIe Slot 1", 0xB6, 0x0D, True, 1, 0x5D, 0x00))
    structures.append(slot(0x0901, "PCIe Slot 2", 0xB5, 0x0B, False, 2, 0xFF, 0xFF))
    structures.append(slot(0x0902, "PCIe Slot 3", 0xB6, 0x0D, True, 3, 0xAE, 0x00))

    # Six of eight slots hold 16 GB modules; each processor's modules are
    # interleaved over one range.
    dimm = 0x1100
    start_kb = 0
    for cpu, installed in ((0, 4), (1, 2)):
        array = 0x1000 + cpu
        structures.append(memory_array(array, 768 * KB_PER_GB, 4))
        devices = []
        for n in range(4):
            present = n < installed
            structures.append(memory_device(
                dimm, array, "PROC %d DIMM %d" % (cpu + 1, n + 1),
                "P%d-Channel %s" % (cpu + 1, "ABCD"[n]),
                16384 if present else 0,
                next(dimm_serials) if present else "",
                "HX4R16G2933R" if present else ""))
            if present:
                devices.append(dimm)
            dimm += 1
        end_kb = start_kb + installed * 16 * KB_PER_GB
        mapped_array(structures, 0x1300 + cpu, array, start_kb, end_kb, devices)
        start_kb = end_kb

    structures.append(boot_information())
    structures.append(end_of_table())
    return b"".join(s.to_bytes() for s in structures)


def cartridge_machine():
    structures = [bios(), system("Sarveo CX8500 Cartridge Server", "OR8C52B1K4", "CX8500-4P"),
                  baseboard(), chassis()]

    for cpu in range(4):
        caches = (0x0700 + 3 * cpu, 0x0701 + 3 * cpu, 0x0702 + 3 * cpu)
        structures.append(processor(0x0400 + cpu, "Proc %d" % (cpu + 1), caches,
                                    "5F3C2E8C%08X" % (0x2B110 + cpu), populated=cpu < 2))
        structures.append(cache(caches[0], "L1-Cache", 1, 1536, 1536, 0x04, 0x07))
        structures.append(cache(caches[1], "L2-Cache", 2, 24576, 24576, 0x05, 0x08))
        structures.append(cache(caches[2], "L3-Cache", 3, 36608, 36608, 0x05, 0x0E))

    # Four memory cartridges of eight slots; 1 and 2 mirror each other over
    # one range, 3 and 4 have a range each.
    populated = {1: 4, 2: 4, 3: 2, 4: 2}
    ranges = {1: (0, 4), 2: (0, 4), 3: (4, 6), 4: (6, 8)}   # GB
    serials = iter("7C10%04X" % n for n in range(64))
    dimm = 0x1100
    for cartridge in range(1, 5):
        array = 0x1000 + cartridge - 1
        structures.append(memory_array(array, 16 * KB_PER_GB, 8, location=0x09))
        devices = []
        for n in range(8):
            present = n < populated[cartridge]
            structures.append(memory_device(
                dimm, array, "DIMM %d" % (n + 1), "Cartridge %d" % cartridge,
                1024 if present else 0, next(serials) if present else "",
                "HD1G266R" if present else "", memory_type=0x12, speed=266))
            if present:
                devices.append(dimm)
            dimm += 1
        start_gb, end_gb = ranges[cartridge]
        mapped_array(structures, 0x1300 + cartridge - 1, array, start_gb * KB_PER_GB, end_gb * KB_PER_GB,
                     devices)

    structures.append(memory_mode(0xD000, dual_channel=True))
    structures.append(boot_information())
    structures.append(end_of_table())
    return b"".join(s.to_bytes() for s in structures)


MACHINES = {"default": machine, "cartridge": cartridge_machine}


def write_output(argv, makers, default=None):
    """The generators' command line, "[NAME] OUTPUT": writes what the maker
    of that name returns to OUTPUT (NAME may be left out when there is a
    default)."""
    if default and len(argv) == 2:
        argv = [argv[0], default, argv[1]]
    if len(argv) != 3 or argv[1] not in makers:
        names = "{%s}" % ",".join(sorted(makers))
        sys.stderr.write("usage: %s %s OUTPUT\n" % (os.path.basename(argv[0]), "[%s]" % names if default else names))
        return 2
    with open(argv[2], "wb") as out:
        out.write(makers[argv[1]]())
    return 0


def main(argv):
    return write_output(argv, MACHINES, default="default")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
