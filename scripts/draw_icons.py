#!/usr/bin/env python3
"""Draws the widget kit's glyphs: black shapes on a transparent ground, one
64x64 PNG per resource id under resources/icons/. Run again after changing a
glyph; the PNGs are committed and embedded by the build."""
import math
import os
import struct
import sys
import zlib

SIZE = 64
SS = 4  # samples per pixel per axis


def inside_polygon(x, y, pts):
    hit = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def seg_dist(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy or 1)
    t = max(0.0, min(1.0, t))
    px, py = ax + t * dx, ay + t * dy
    return math.hypot(x - px, y - py)


# Shapes: functions (x, y) -> bool, in a 0..64 coordinate space.
def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def frame(x0, y0, x1, y1, t):
    return lambda x, y: (x0 <= x < x1 and y0 <= y < y1) and not (x0 + t <= x < x1 - t and y0 + t <= y < y1 - t)


def poly(*pts):
    return lambda x, y: inside_polygon(x, y, pts)


def line(points, width):
    segs = list(zip(points, points[1:]))
    return lambda x, y: any(seg_dist(x, y, a, b) <= width / 2 for a, b in segs)


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in <= math.hypot(x - cx, y - cy) <= r_out


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r



GLYPHS = {
    # Logo on a light ground, and on a dark one: a ring with a diagonal bar.
    1200: [ring(32, 32, 28, 20), line([(22, 42), (50, 14)], 8)],
    1448: [ring(32, 32, 28, 22), line([(24, 40), (48, 16)], 6), disc(32, 32, 5)],
    # Layout picker: a 2x2 grid of cells.
    1236: [frame(6, 10, 58, 54, 4), rect(30, 10, 34, 54), rect(6, 30, 58, 34)],
    # Ticked and unticked boxes.
    1362: [frame(10, 10, 54, 54, 4), line([(18, 33), (28, 43), (47, 21)], 6)],
    1363: [frame(10, 10, 54, 54, 4)],
    # "More": a double chevron.
    1393: [line([(16, 18), (30, 32), (16, 46)], 6), line([(34, 18), (48, 32), (34, 46)], 6)],
    # Drop-down arrow, half a unit wide (see WIDTHS).
    1394: [poly((4, 24), (28, 24), (16, 40))],
    # Scroll bar thumbs, horizontal (ends, grip) and vertical (ends, grip).
    1569: [rect(4, 16, 60, 48)],
    1570: [rect(22, 20, 26, 44), rect(30, 20, 34, 44), rect(38, 20, 42, 44)],
    1571: [rect(16, 4, 48, 60)],
    1572: [rect(20, 22, 44, 26), rect(20, 30, 44, 34), rect(20, 38, 44, 42)],
    # Items of the standard and views toolbars.
    974: [poly((42, 14), (42, 50), (16, 32)), rect(46, 14, 52, 50)],  # Previous study
    975: [poly((22, 14), (22, 50), (48, 32)), rect(12, 14, 18, 50)],  # Next study
    952: [poly((18, 8), (46, 8), (46, 56), (32, 44), (18, 56))],  # Bookmark
    978: [ring(32, 34, 20, 14), poly((4, 22), (26, 22), (15, 8))],  # Restore
    973: [poly((6, 14), (26, 14), (30, 20), (58, 20), (58, 52), (6, 52))],  # Patient folder
    985: [frame(14, 6, 50, 58, 4), rect(20, 18, 44, 22), rect(20, 28, 44, 32), rect(20, 38, 38, 42)],  # Report panel
    1314: [rect(8 + 17 * i, 8 + 17 * j, 22 + 17 * i, 22 + 17 * j) for i in range(3) for j in range(3)],  # Tiles matrix
    1313: [frame(6, 10, 58, 54, 4), rect(22, 10, 26, 54), rect(38, 10, 42, 54), rect(6, 30, 58, 34)],  # Grids matrix
    1508: [rect(8, 8, 29, 29), rect(35, 8, 56, 29), rect(8, 35, 29, 56), frame(35, 35, 56, 56, 4)],  # Grid fill modes
    1528: [ring(32, 26, 14, 9), rect(14, 28, 50, 56)],  # Lock grid lines
    1246: [ring(32, 32, 26, 20), lambda x, y: math.hypot(x - 32, y - 32) <= 20 and x < 32],  # Reset window/level
    1242: [rect(14, 16, 20, 48), disc(32, 26, 3.5), disc(32, 40, 3.5), rect(44, 16, 50, 48)],  # Actual size
    1243: [line([(6, 22), (6, 6), (22, 6)], 5), line([(42, 6), (58, 6), (58, 22)], 5),
           line([(58, 42), (58, 58), (42, 58)], 5), line([(22, 58), (6, 58), (6, 42)], 5)],  # Reset size
    1244: [rect(30, 4, 34, 60), rect(4, 30, 60, 34), ring(32, 32, 15, 10)],  # Reset position
    1245: [ring(32, 32, 22, 16), poly((42, 2), (58, 14), (40, 22))],  # Reset orientation
    941: [poly((18, 6), (18, 50), (28, 40), (36, 58), (43, 55), (35, 37), (49, 37))],  # Default mode
    988: [ring(26, 26, 18, 12), line([(39, 39), (56, 56)], 8)],  # Zoom
    961: [line([(24, 40), (24, 14), (34, 6), (44, 14), (44, 48), (32, 58), (18, 48), (18, 20)], 4)],  # Attach to report
    965: [ring(22, 32, 14, 9), ring(42, 32, 14, 9)],  # Link
    996: [frame(8, 12, 56, 52, 4), lambda x, y: math.hypot(x - 32, y - 32) <= 11 and x < 32,
          ring(32, 32, 11, 8)],  # ROI with W/L
    958: [line([(16, 4), (16, 48), (60, 48)], 6), line([(4, 16), (48, 16), (48, 60)], 6)],  # Cropping
    1251: [line([(12, 12), (52, 52)], 8), line([(52, 12), (12, 52)], 8)],  # Magic X
    948: [disc(12, 16, 4), rect(22, 14, 56, 19), disc(12, 32, 4), rect(22, 30, 56, 35), disc(12, 48, 4),
          rect(22, 46, 56, 51)],  # Annotation list
    1511: [lambda x, y: 0.8 <= ((x - 32) / 27) ** 2 + ((y - 32) / 15) ** 2 <= 1.0, disc(32, 32, 8)],  # Presentation state
}


# Glyphs narrower than they are high: width in pixels of the 64-pixel height.
WIDTHS = {1394: 32}


def render(shapes, width=SIZE):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type none
        for px in range(width):
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    if any(s(x, y) for s in shapes):
                        hits += 1
            row += bytes([0, 0, 0, round(255 * hits / (SS * SS))])
        rows.append(bytes(row))
    return b"".join(rows)


def write_png(path, raw, width=SIZE):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, SIZE, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")
    os.makedirs(out, exist_ok=True)
    only = {int(a) for a in sys.argv[1:]}
    for number, shapes in GLYPHS.items():
        if only and number not in only:
            continue
        width = WIDTHS.get(number, SIZE)
        write_png(os.path.join(out, f"{number}.png"), render(shapes, width), width)


if __name__ == "__main__":
    main()
