#!/usr/bin/env python3
"""Draws the two 18x18 tool bitmaps (resources 468 and 469) in the old
button style: glyphs on a light grey (192, 192, 192) ground, which the viewer
replaces by the system's button-face colour or by white when it loads them.
The PNGs are committed under resources/icons/ and embedded by the build."""
import os
import struct
import zlib

SIZE = 18
GROUND = (192, 192, 192, 255)
INK = (32, 32, 32, 255)
ACCENT = (0, 96, 192, 255)


def magnifier(x, y):
    d = ((x - 7) ** 2 + (y - 7) ** 2) ** 0.5
    if 3.5 <= d <= 5.5:
        return INK
    if d < 3.5:
        return ACCENT
    if 11 <= x <= 15 and 11 <= y <= 15 and abs(x - y) <= 1:
        return INK
    return GROUND


def ruler(x, y):
    if 6 <= y <= 11 and 1 <= x <= 16:
        if y == 6 or y == 11 or x == 1 or x == 16:
            return INK
        if y <= 8 and x % 3 == 1:
            return INK
        return ACCENT if y >= 10 else GROUND
    return GROUND


def write_png(path, pixel):
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(SIZE)) for y in range(SIZE))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")
    write_png(os.path.join(out, "468.png"), magnifier)
    write_png(os.path.join(out, "469.png"), ruler)


if __name__ == "__main__":
    main()
