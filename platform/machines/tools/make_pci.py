#!/usr/bin/env python3
"""Writes the PCI configuration spaces of a machine profile: 256 bytes each,
the bytes Linux exposes as /sys/bus/pci/devices/<address>/config.

The spaces:
- cartridge-led: the memory LED controller of the cartridge server
  (pci/00:10.0: bus 0, device 16, function 0): the maker's vendor id and the
  device id 0xB200 in register 0, the cartridge LED registers 0x94 to 0x9C
  (16 bits each), the DIMM status registers 0xC8 (32 bits) and 0xCC (8 bits),
  all LEDs off; the bits beside the LED fields hold values of their own.
- default-vga: the default server's embedded VGA controller (pci/02:00.0):
  class 030000, the maker's vendor id and the device id 0x0533.
- default-usb: the default server's USB 3 host controller (pci/00:14.0):
  class 0C0330, the maker's vendor id and the device id 0x0A14.

    python3 platform/machines/tools/make_pci.py cartridge-led platform/machines/cartridge/pci/00:10.0
    python3 platform/machines/tools/make_pci.py default-vga platform/machines/default/pci/02:00.0
    python3 platform/machines/tools/make_pci.py default-usb platform/machines/default/pci/00:14.0
"""

import struct
import sys

import make_smbios

MAKER_VENDOR_ID = 0xF0A5   # qhxMakerPciVendorId in platform/jvrcommon/qhx.h


def cartridge_led():
    space = bytearray(256)
    struct.pack_into("<HH", space, 0x00, MAKER_VENDOR_ID, 0xB200)
    struct.pack_into("<HH", space, 0x04, 0x0006, 0x0210)   # command: memory, bus master; status
    struct.pack_into("<I", space, 0x08, 0x08800002)        # class: other system peripheral; revision 2
    struct.pack_into("<HH", space, 0x2C, MAKER_VENDOR_ID, 0x00B2)  # subsystem
    for cartridge in range(5):
        struct.pack_into("<H", space, 0x94 + 2 * cartridge, 0x8001 + cartridge)
    struct.pack_into("<I", space, 0xC8, 0x00000000)
    struct.pack_into("<B", space, 0xCC, 0x00)
    return bytes(space)


def plain_function(device_id, class_code, revision):
    """A function with its ids, command and status, and class code."""
    space = bytearray(256)
    struct.pack_into("<HH", space, 0x00, MAKER_VENDOR_ID, device_id)
    struct.pack_into("<HH", space, 0x04, 0x0007, 0x0010)   # command: I/O, memory, bus master; status
    struct.pack_into("<I", space, 0x08, (class_code << 8) | revision)
    struct.pack_into("<HH", space, 0x2C, MAKER_VENDOR_ID, device_id)  # subsystem
    return bytes(space)


def default_vga():
    return plain_function(0x0533, 0x030000, 0x41)


def default_usb():
    return plain_function(0x0A14, 0x0C0330, 0x10)


SPACES = {"cartridge-led": cartridge_led, "default-vga": default_vga, "default-usb": default_usb}


def main(argv):
    return make_smbios.write_output(argv, SPACES)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
