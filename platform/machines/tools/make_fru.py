#!/usr/bin/env python3
"""Writes the FRU EEPROM images of the default profile's management
processor (platform/tzkci): 256 bytes each, a common header, info areas with
their end marker, padding and checksum, and a multi-record area.

- fru/chassis-0e.bin: the own chassis's EEPROM at I2C address 0x0E: chassis,
  board and product areas and two records;
- fru/blade-02.bin: a blade's EEPROM at 0x02: board and product areas;
- fru/remote-0002-0e.bin: the controller's copy of the EEPROM at 0x0E of the
  remote chassis at ICMB address 0x0002: chassis and product areas.

    python3 platform/machines/tools/make_fru.py platform/machines/default/fru
"""

import os
import sys

TEXT = 3
BCD_PLUS = 1
BINARY = 0


def checksum(data):
    return (-sum(data)) & 0xFF


def field(value, mode=TEXT):
    data = value.encode("ascii") if isinstance(value, str) else bytes(value)
    assert len(data) <= 0x3F
    return bytes([mode << 6 | len(data)]) + data


def info_area(fixed, fields):
    """An info area: version 1, the length byte, the rest of the fixed header,
    the fields, the end marker, zeros to 8-byte units and the checksum."""
    body = bytearray([1, 0]) + bytes(fixed)
    for f in fields:
        body += f
    body.append(0xC1)
    size = (len(body) + 1 + 7) // 8 * 8
    body += bytes(size - len(body))
    body[1] = size // 8
    body[-1] = checksum(body[:-1])
    return bytes(body)


def records(items):
    out = bytearray()
    for i, (record_id, data) in enumerate(items):
        head = bytearray([record_id, 0x02 | (0x80 if i == len(items) - 1 else 0), len(data), checksum(data)])
        head.append(checksum(head))
        out += head + bytes(data)
    return bytes(out)


def image(chassis=None, board=None, product=None, multi=None):
    eeprom = bytearray(256)
    offsets = [0, 0, 0, 0, 0]
    at = 8
    for k, area in ((1, chassis), (2, board), (3, product), (4, multi)):
        if area is None:
            continue
        assert at + len(area) <= 256
        eeprom[at:at + len(area)] = area
        offsets[k] = at // 8
        at = (at + len(area) + 7) // 8 * 8
    header = bytearray([1] + offsets + [0])
    header.append(checksum(header))
    eeprom[0:8] = header
    return bytes(eeprom)


def chassis_eeprom():
    chassis = info_area([0x17], [field("CH-2200-01"), field("CZ24510A7Q"), field([0x42, 0xB1, 0x90], BCD_PLUS)])
    board = info_area([0, 0x40, 0x2A, 0x7C],
                      [field("Rackline"), field("Chassis Backplane"), field("BP0000417"), field("412-0031"),
                       field([0x01], BINARY), field("A02"), field("")])
    product = info_area([0],
                        [field("Rackline"), field("R2200 Rack Chassis"), field("R2200"), field("1.4"),
                         field("CZ24510A7Q"), field("RACK-A"), field([0x01], BINARY)])
    multi = records([(0xC0, [0x11, 0x22, 0x33, 0x44]), (0xC1, b"RACK-A01")])
    return image(chassis, board, product, multi)


def blade_eeprom():
    board = info_area([0, 0x10, 0x2B, 0x7C],
                      [field("Rackline"), field("B10 Blade"), field("BL0000912"), field("412-0107"),
                       field([0x02], BINARY), field("B01"), field("")])
    product = info_area([0],
                        [field("Rackline"), field("B10 Server Blade"), field("B10"), field("2.1"),
                         field("CZ24513B2M"), field(""), field([0x02], BINARY)])
    return image(board=board, product=product)


def remote_eeprom():
    chassis = info_area([0x17], [field("CH-2200-01"), field("CZ24519F3R"), field([0x42, 0xB1, 0x90], BCD_PLUS)])
    product = info_area([0],
                        [field("Rackline"), field("R2200 Rack Chassis"), field("R2200"), field("1.4"),
                         field("CZ24519F3R"), field("RACK-B"), field([0x01], BINARY)])
    return image(chassis=chassis, product=product)


def main():
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    for name, data in (("chassis-0e.bin", chassis_eeprom()), ("blade-02.bin", blade_eeprom()),
                       ("remote-0002-0e.bin", remote_eeprom())):
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
