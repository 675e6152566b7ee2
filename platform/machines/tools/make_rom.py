#!/usr/bin/env python3
"""Writes the ROM image of a machine profile: rom.bin, the bytes of physical
memory from 0xC0000 to 0xFFFFF (option ROMs and the system ROM) that the
boot-CD tools read in place of /dev/mem.

What an image holds:
- the maker's signature "TRESKO" at 0xFFFEA;
- an SMBIOS entry point "_SM_" (with its "_DMI_" part) on a 16-byte
  boundary of 0xF0000 to 0xFFFFF, leading to the structure table that the
  profile's smbios.bin holds, copied into the image;
- a BIOS32 service directory header "_32_" whose entry point the simulated
  ROM answers (platform/jvrcommon/rom/RomCall.h);
- in the first option-ROM window (0xC8000) the system ID: the maker's
  vendor identifier, high byte first, then the model bytes, then the bytes
  0x66 0xEF 0x66 that end the tools' scan; the same ID that the profile's
  ports.xml answers at the system board's ID port 0xC80.

The images:
- default: the default profile's ROM (system ID f0a5410d).
- foreign: the same without the maker's signature.
- badchecksum: a directory header whose checksum is wrong (entry 0xE0110)
  before the good one.
- candidates: two system IDs in the option-ROM windows, the second (model
  6020) followed by 0x66 0xEF 0x66, the first (model 1122) not.
- smallmemory: an SMBIOS table of two 512 MB memory arrays, product
  "Sarveo ML150", and no system ID in the option ROMs.
- noproduct: as smallmemory with no product name.
- lowtable: the default table placed at 0xE8010, outside the system ROM's
  64 KB and not on a page boundary.

    python3 platform/machines/tools/make_rom.py default platform/machines/default/rom.bin
"""

import struct
import sys

import make_smbios

ROM_START = 0xC0000
ROM_SIZE = 0x40000
MAKER_VENDOR_ID = 0xF0A5   # qhxMakerPciVendorId in platform/jvrcommon/qhx.h
SIGNATURE_AT = 0xFFFEA
ENTRY_POINT_AT = 0xF0000
TABLE_AT = 0xF1000
DIRECTORY_AT = 0xFD000
DIRECTORY_ENTRY = 0xFD010
BAD_DIRECTORY_AT = 0xE0100
BAD_DIRECTORY_ENTRY = 0xE0110
OPTION_ROM_AT = 0xC8000
ID_TAIL = bytes([0x66, 0xEF, 0x66])


def put(image, address, data):
    image[address - ROM_START:address - ROM_START + len(data)] = data


def checksum_byte(data):
    return (-sum(data)) & 0xFF


def count_structures(table):
    count, at = 0, 0
    while at + 4 <= len(table):
        length = table[at + 1]
        end = table.index(b"\0\0", at + length) + 2
        count += 1
        if table[at] == 127:
            break
        at = end
    return count


def entry_point(table, address):
    """The 31-byte SMBIOS 2.x entry point of a table at `address`."""
    dmi = bytearray(b"_DMI_" + bytes(1) + struct.pack("<HIHB", len(table), address, count_structures(table), 0x24))
    dmi[5] = checksum_byte(dmi)
    head = bytearray(b"_SM_" + bytes([0, 0x1F, 2, 4]) + struct.pack("<H", 0) + bytes(6))
    entry = head + dmi
    entry[4] = checksum_byte(entry)
    return bytes(entry)


def directory(entry, good=True):
    header = bytearray(b"_32_" + struct.pack("<I", entry) + bytes([0, 1, 0]) + bytes(5))
    header[10] = checksum_byte(header)
    if not good:
        header[10] = (header[10] + 1) & 0xFF
    return bytes(header)


def system_id(model):
    return struct.pack(">H", MAKER_VENDOR_ID) + model


def image(table=None, table_at=TABLE_AT, signature=b"TRESKO", ids=((0x100, bytes([0x41, 0x0D]), True),),
          bad_directory=False):
    rom = bytearray(ROM_SIZE)
    put(rom, OPTION_ROM_AT, bytes([0x55, 0xAA, 0x40]))
    for offset, model, ends in ids:
        put(rom, OPTION_ROM_AT + offset, system_id(model) + (ID_TAIL if ends else b""))
    table = make_smbios.machine() if table is None else table
    put(rom, table_at, table)
    put(rom, ENTRY_POINT_AT, entry_point(table, table_at))
    if bad_directory:
        put(rom, BAD_DIRECTORY_AT, directory(BAD_DIRECTORY_ENTRY, good=False))
    put(rom, DIRECTORY_AT, directory(DIRECTORY_ENTRY))
    put(rom, SIGNATURE_AT, signature)
    return bytes(rom)


def small_table(product):
    structures = [make_smbios.bios(), make_smbios.system(product=product)]
    structures.append(make_smbios.array_mapped_address(0x1300, 0, 512 * 1024 - 1, 0x1000, 1))
    structures.append(make_smbios.array_mapped_address(0x1301, 512 * 1024, 1024 * 1024 - 1, 0x1001, 1))
    structures.append(make_smbios.end_of_table())
    return b"".join(s.to_bytes() for s in structures)


IMAGES = {
    "default": lambda: image(),
    "foreign": lambda: image(signature=b"OTHERX"),
    "badchecksum": lambda: image(bad_directory=True),
    "candidates": lambda: image(ids=((0x10, bytes([0x11, 0x22]), False), (0x4400 + 0x20, bytes([0x60, 0x20]), True))),
    "smallmemory": lambda: image(table=small_table("Sarveo ML150"), ids=()),
    "noproduct": lambda: image(table=small_table(""), ids=()),
    "lowtable": lambda: image(table_at=0xE8010),
}


def main(argv):
    return make_smbios.write_output(argv, IMAGES)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
