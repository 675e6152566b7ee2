#!/usr/bin/env python3
"""Writes the CMOS image of a machine profile: 256 bytes, byte i at flat
index i, as the "qhx" CMOS calls read them.

The images:
- default: a healthy machine: the clock registers at a fixed time on a
  whole minute (binary coded decimal, 24-hour mode; byte 0, the seconds, is
  0, what the process component's CMOS byte check expects there by
  default), status registers A to D as a running clock
  leaves them, and the POST error area clean: signature bytes 0x38 = 0 and
  0x3F = 0xAA around six error bytes 0x39 to 0x3E, all 0 (no error).

    python3 platform/machines/tools/make_cmos.py default platform/machines/default/cmos.bin
"""

import sys

import make_smbios

POST_SIGNATURE_LOW = 0x38
POST_ERRORS = range(0x39, 0x3F)
POST_SIGNATURE_HIGH = 0x3F


def default():
    image = bytearray(256)
    # seconds, alarm, minutes, alarm, hours, alarm, weekday, day, month, year
    image[0x00:0x0A] = bytes([0x00, 0x00, 0x15, 0x00, 0x09, 0x00, 0x02, 0x14, 0x12, 0x26])
    image[0x0A] = 0x26   # status A: 32.768 kHz time base, 1024 Hz rate
    image[0x0B] = 0x02   # status B: 24-hour mode, BCD
    image[0x0C] = 0x00   # status C: no interrupt pending
    image[0x0D] = 0x80   # status D: the clock's battery is good
    image[0x32] = 0x20   # century
    image[POST_SIGNATURE_LOW] = 0x00
    for index in POST_ERRORS:
        image[index] = 0x00
    image[POST_SIGNATURE_HIGH] = 0xAA
    return bytes(image)


IMAGES = {"default": default}


def main(argv):
    return make_smbios.write_output(argv, IMAGES)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
