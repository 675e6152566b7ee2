#!/usr/bin/env python3
"""Writes the SMBIOS tables of the memory component's test machines.

Each machine is a directory beside this script holding smbios.bin (and, for
some, the memory-test driver's ovqhxkd.xml, written by hand). The structures
come from the profile generator, platform/machines/tools/make_smbios.py.

    python3 tc/memory/tests/machines/make_fixtures.py NAME OUTPUT

Machines:
- none: no memory arrays at all;
- one-dimm: one 512 MB DIMM;
- two-dimms-one-range: two 512 MB DIMMs interleaved over one range;
- cards-1-and-3: DIMMs on memory boards 1 and 3 only;
- raw-size-8200: a DIMM whose size word 0x8200 counts kilobytes (512 K);
- two-ranges: one 1 GB DIMM mapped to two ranges;
- widths: a DIMM of widths 64/64 (no ECC) before one of 72/64 (ECC);
- small: two 64 MB DIMMs, 128 MB in all, with the dual-channel record on;
- labels: DIMMs whose locators show how labels and module numbers are made.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "..", "platform", "machines", "tools"))
import make_smbios as smb  # noqa: E402

MB = 1024


def table(structures):
    head = [smb.bios(), smb.system("Sarveo TX100 Test Machine", "OR8T00T001", "TX100")]
    tail = [smb.end_of_table()]
    return b"".join(s.to_bytes() for s in head + structures + tail)


def dimm(handle, locator, size_mb=512, bank="", **options):
    return smb.memory_device(handle, 0x1000, locator, bank, size_mb, "5E%06X" % handle,
                             "HD512M266" if size_mb else "", memory_type=0x12, speed=266, **options)


def one_array(dimms, ranges, location=0x03, array=0x1000, slots=None):
    """An array with its DIMMs; ranges: (start K, end K exclusive, [DIMM
    handles]) mapped over the array."""
    structures = [smb.memory_array(array, 4 * 1024 * MB, slots or len(dimms), location=location)]
    structures += dimms
    for index, (start, end, devices) in enumerate(ranges):
        smb.mapped_array(structures, 0x1300 + (array - 0x1000) * 8 + index, array, start, end, devices,
                         map_base=0x1400 + 0x40 * index)
    return structures


def on_array(structure, array):
    """The DIMM moved to another array (its array handle is its first word)."""
    structure.body[0:2] = array.to_bytes(2, "little")
    return structure


def machines():
    return {
        "none": [],
        "one-dimm": one_array([dimm(0x1100, "DIMM 1")], [(0, 512 * MB, [0x1100])]),
        "two-dimms-one-range": one_array([dimm(0x1100, "DIMM 1"), dimm(0x1101, "DIMM 2")],
                                         [(0, 1024 * MB, [0x1100, 0x1101])]),
        "cards-1-and-3":
            one_array([dimm(0x1100, "Board 1 DIMM 1"), dimm(0x1101, "Board 1 DIMM 2")],
                      [(0, 512 * MB, [0x1100]), (512 * MB, 1024 * MB, [0x1101])], location=0x09) +
            one_array([on_array(dimm(0x1102, "Board 3 DIMM 1"), 0x1001)],
                      [(1024 * MB, 1536 * MB, [0x1102])], location=0x09, array=0x1001),
        "raw-size-8200": one_array([dimm(0x1100, "DIMM 1", size_word=0x8200)], [(0, 512, [0x1100])]),
        "two-ranges": one_array([dimm(0x1100, "DIMM 1", size_mb=1024)],
                                [(0, 512 * MB, [0x1100]), (4096 * MB, 4608 * MB, [0x1100])]),
        "widths": one_array([dimm(0x1100, "DIMM 1", widths=(64, 64)), dimm(0x1101, "DIMM 2")],
                            [(0, 512 * MB, [0x1100]), (512 * MB, 1024 * MB, [0x1101])]),
        "small": one_array([dimm(0x1100, "DIMM 1", size_mb=64), dimm(0x1101, "DIMM 2", size_mb=64)],
                           [(0, 64 * MB, [0x1100]), (64 * MB, 128 * MB, [0x1101])]) +
                 [smb.memory_mode(0xD000, dual_channel=True)],
        "labels": one_array([dimm(0x1100, "DIMM01"), dimm(0x1101, "DIMM 01"), dimm(0x1102, "Socket", bank="Left"),
                             dimm(0x1103, "DIMM 12"), dimm(0x1104, "DIMM 3A"), dimm(0x1105, "DIMM B"),
                             dimm(0x1106, "DIMM #"), dimm(0x1107, "XMM", bank="DIMM#4~spare")],
                            [(n * 512 * MB, (n + 1) * 512 * MB, [0x1100 + n]) for n in range(8)]),
    }


def main(argv):
    makers = {name: (lambda structures=structures: table(structures)) for name, structures in machines().items()}
    return smb.write_output(argv, makers)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
