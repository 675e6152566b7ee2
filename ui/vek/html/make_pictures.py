#!/usr/bin/env python3
"""Writes the small pictures of the diagnostics pages (GIF, four colours):
the animated hourglass of the Loading page, the two icons of the
registration list, the rounded corners of the header's tabs (plain and
highlighted), the condition pictures of the legend and the status page's
failure mark into diagnostics/; the background tile of the web server's
own status pages into the html directory itself (served at "/"). Run it to
remake them: python3 make_pictures.py <html dir>."""
import struct
import sys


def lzw_codes(pixels):
    # Codes of width 3 (minimum code size 2): a clear code before every two
    # pixels keeps the table from growing, so no code ever widens.
    codes = []
    for n in range(0, len(pixels), 2):
        codes.append(4)
        codes.extend(pixels[n:n + 2])
    codes.append(5)
    out, bits, count = bytearray(), 0, 0
    for code in codes:
        bits |= code << count
        count += 3
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    return bytes(out)


def image_block(width, height, rows, delay=None):
    block = b""
    if delay is not None:
        block += b"\x21\xF9\x04\x00" + struct.pack("<H", delay) + b"\x00\x00"
    block += b"\x2C" + struct.pack("<HHHH", 0, 0, width, height) + b"\x00"
    data = lzw_codes([c for row in rows for c in row])
    block += b"\x02"
    for n in range(0, len(data), 255):
        piece = data[n:n + 255]
        block += bytes([len(piece)]) + piece
    return block + b"\x00"


def gif(width, height, palette, frames, delay=None):
    head = b"GIF89a" + struct.pack("<HH", width, height) + b"\xF1\x00\x00"
    head += b"".join(bytes(c) for c in palette)
    if delay is not None:
        head += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    return head + b"".join(image_block(width, height, f, delay) for f in frames) + b"\x3B"


def grid(text):
    return [[int(c) for c in line] for line in text.strip().split()]


WHITE, BLUE, SAND, DARK = (255, 255, 255), (0, 102, 153), (230, 180, 60), (60, 60, 60)

hourglass_top = grid("""
3333333333333333 0311111111111130 0031222222221300 0003122222213000
0000312222130000 0000031221300000 0000003113000000 0000000310000000
0000000130000000 0000003113000000 0000031111300000 0000311111130000
0003111111113000 0031111111111300 0311111111111130 3333333333333333""")
hourglass_bottom = grid("""
3333333333333333 0311111111111130 0031111111111300 0003111111113000
0000311111130000 0000031111300000 0000003113000000 0000000320000000
0000000230000000 0000003223000000 0000032222300000 0000322222230000
0003222222223000 0032222222222300 0322222222222230 3333333333333333""")

def icon(mark):
    rows = [[1] * 16 for _ in range(16)]
    for y, line in enumerate(mark):
        for x, c in enumerate(line):
            if c:
                rows[y + 3][x + 3] = c
    return rows

diag = [[0] * 10 for _ in range(10)]
for y in range(10):
    for x in range(10):
        if 4 <= x <= 5 or 4 <= y <= 5:
            diag[y][x] = 2
gear = [[0] * 10 for _ in range(10)]
for y in range(10):
    for x in range(10):
        d = (x - 4.5) ** 2 + (y - 4.5) ** 2
        if 6 <= d <= 22 or (d <= 26 and (x in (4, 5) or y in (4, 5))):
            gear[y][x] = 2

def corner(right):
    # An 8 x 25 tab corner: the tab's colour (1) with the top corner
    # rounded off into white (0).
    rows = []
    for y in range(25):
        row = []
        for x in range(8):
            dx = (x if right else 7 - x)
            row.append(0 if y < 8 and (dx - 0) ** 2 + (8 - y) ** 2 > 64 and dx > 0 else 1)
        rows.append(row)
    return rows


def dot(shape):
    # A 9 x 9 condition picture: a disc (1) with a mark (2).
    rows = [[0] * 9 for _ in range(9)]
    for y in range(9):
        for x in range(9):
            if (x - 4) ** 2 + (y - 4) ** 2 <= 18:
                rows[y][x] = 1
    for y, x in shape:
        rows[y][x] = 2
    return rows


tick = [(4, 2), (5, 3), (6, 4), (5, 5), (4, 6), (3, 7)]
cross = [(2, 2), (3, 3), (4, 4), (5, 5), (6, 6), (2, 6), (3, 5), (5, 3), (6, 2)]
question = [(2, 3), (2, 4), (2, 5), (3, 6), (4, 5), (5, 4), (7, 4)]
information = [(2, 4), (4, 4), (5, 4), (6, 4)]
BLACK, GREEN, RED, GREY = (0, 0, 0), (0, 150, 60), (200, 30, 30), (140, 140, 140)

pictures = {
    "tableft.gif": gif(8, 25, [WHITE, BLACK, WHITE, DARK], [corner(False)]),
    "tabright.gif": gif(8, 25, [WHITE, BLACK, WHITE, DARK], [corner(True)]),
    "hitableft.gif": gif(8, 25, [WHITE, BLUE, WHITE, DARK], [corner(False)]),
    "hitabright.gif": gif(8, 25, [WHITE, BLUE, WHITE, DARK], [corner(True)]),
    "ok.gif": gif(9, 9, [WHITE, GREEN, WHITE, DARK], [dot(tick)]),
    "failed.gif": gif(9, 9, [WHITE, RED, WHITE, DARK], [dot(cross)]),
    "unknown.gif": gif(9, 9, [WHITE, GREY, WHITE, DARK], [dot(question)]),
    "info.gif": gif(9, 9, [WHITE, BLUE, WHITE, DARK], [dot(information)]),
    "hourglassani.gif": gif(16, 16, [WHITE, (120, 120, 120), SAND, DARK], [hourglass_top, hourglass_bottom], 50),
    "diagnostics.gif": gif(16, 16, [WHITE, BLUE, WHITE, DARK], [icon(diag)]),
    "diagconfig.gif": gif(16, 16, [WHITE, (110, 110, 110), WHITE, DARK], [icon(gear)]),
}

def background_tile():
    # A 32 x 32 tile of the page colour (0) with a faint diagonal line (1).
    return [[1 if (x + y) % 32 == 0 else 0 for x in range(32)] for y in range(32)]


server_pictures = {
    "webbum.gif": gif(32, 32, [WHITE, (232, 240, 246), WHITE, WHITE], [background_tile()]),
}
directory = sys.argv[1] if len(sys.argv) > 1 else "."
for folder, group in (("diagnostics", pictures), (".", server_pictures)):
    for name, data in group.items():
        with open(f"{directory}/{folder}/{name}", "wb") as out:
            out.write(data)
