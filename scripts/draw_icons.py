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


def arc(cx, cy, r_out, r_in, a0, a1):
    """The part of a ring between two angles in degrees, counter-clockwise on
    the screen from the positive x axis (a0 < a1)."""
    def hit(x, y):
        if not r_in <= math.hypot(x - cx, y - cy) <= r_out:
            return False
        a = math.degrees(math.atan2(cy - y, x - cx))
        while a < a0:
            a += 360
        return a <= a1
    return hit


def head(x, y, dx, dy, size):
    """A filled arrowhead whose base centre is (x, y), pointing along (dx, dy)."""
    n = math.hypot(dx, dy) or 1
    dx, dy = dx / n, dy / n
    return poly((x + dx * size, y + dy * size), (x - dy * size * 0.7, y + dx * size * 0.7),
                (x + dy * size * 0.7, y - dx * size * 0.7))


def arc_arrow(cx, cy, r, width, a0, a1, at_end):
    """An arc with an arrowhead at its a1 end (pointing on counter-clockwise)
    or at its a0 end (pointing on clockwise)."""
    a = math.radians(a1 if at_end else a0)
    x, y = cx + r * math.cos(a), cy - r * math.sin(a)
    # Counter-clockwise on the screen: the tangent (-sin, -cos) in y-down coordinates.
    dx, dy = (-math.sin(a), -math.cos(a)) if at_end else (math.sin(a), math.cos(a))
    return [arc(cx, cy, r + width / 2, r - width / 2, a0, a1), head(x, y, dx, dy, width * 2.2)]


def half_disc(cx, cy, r):
    """The right half of a disc: a breast seen from the side, chest wall left."""
    return lambda x, y: x >= cx and math.hypot(x - cx, y - cy) <= r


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
    # The grid fill modes, cells as the page gets them: left empty, one series
    # reused along the diagonal, the selected study's column, every study.
    1503: [frame(8, 8, 29, 29, 4), frame(35, 8, 56, 29, 4), frame(8, 35, 29, 56, 4), frame(35, 35, 56, 56, 4)],
    1504: [rect(8, 8, 29, 29), frame(35, 8, 56, 29, 4), frame(8, 35, 29, 56, 4), rect(35, 35, 56, 56),
           line([(30, 30), (34, 34)], 4)],
    1505: [rect(8, 8, 29, 29), frame(35, 8, 56, 29, 4), rect(8, 35, 29, 56), frame(35, 35, 56, 56, 4)],
    1506: [rect(8, 8, 29, 29), rect(35, 8, 56, 29), rect(8, 35, 29, 56), rect(35, 35, 56, 56)],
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
    # Annotation tools.
    943: [line([(12, 52), (52, 12)], 5), line([(5, 45), (19, 59)], 5), line([(45, 5), (59, 19)], 5),
          line([(26, 38), (32, 44)], 4), line([(38, 26), (44, 32)], 4)],  # Measure distance
    995: [line([(10, 54), (58, 54)], 5), line([(10, 54), (40, 8)], 5), arc(10, 54, 24, 19, 0, 57)],  # Measure angle
    987: [rect(6, 14, 12, 50), rect(24, 14, 30, 50), rect(6, 29, 30, 35),
          line([(40, 14), (40, 42), (45, 48), (53, 48), (58, 42), (58, 14)], 6)],  # Hounsfield value
    994: [lambda x, y: 0.72 <= ((x - 32) / 27) ** 2 + ((y - 32) / 21) ** 2 <= 1.0, rect(30, 24, 34, 40),
          rect(24, 30, 40, 34)],  # Region of interest
    993: [line([(14, 40), (8, 24), (18, 10), (34, 14), (44, 8), (56, 18), (52, 34), (58, 48), (42, 56), (26, 50),
                (14, 40)], 5)],  # Free region
    950: [line([(56, 56), (20, 20)], 6), poly((8, 8), (34, 14), (14, 34))],  # Pointer
    944: [rect(12, 8, 52, 15), rect(28, 8, 36, 52), rect(20, 50, 44, 56)],  # Text
    945: [rect(14, 4, 40, 16), rect(14, 24, 40, 36), rect(14, 44, 40, 56), line([(44, 30), (58, 30)], 4),
          rect(54, 22, 60, 38)],  # Spine labeling
    # Toolbox.
    1241: [frame(4, 4, 60, 60, 4), line([(20, 44), (44, 20)], 5), head(44, 20, 1, -1, 10),
           head(20, 44, -1, 1, 10)],  # Fit to window
    1250: [frame(6, 6, 40, 40, 5), line([(38, 38), (58, 58)], 9), disc(23, 23, 6)],  # Magic glass
    1247: [frame(8, 8, 56, 56, 4), poly((8, 56), (56, 8), (56, 56))],  # Invert grayscale
    1379: [lambda x, y: 0.72 <= ((x - 28) / 24) ** 2 + ((y - 38) / 15) ** 2 <= 1.0, disc(28, 38, 7),
           rect(47, 2, 53, 24), rect(39, 10, 61, 16)],  # Create presentation state
    # Orientation.
    962: [poly((4, 32), (26, 12), (26, 52)), line([(60, 32), (38, 12), (38, 52), (60, 32)], 4),
          rect(30, 4, 34, 60)],  # Flip horizontally
    953: [poly((32, 4), (12, 26), (52, 26)), line([(32, 60), (12, 38), (52, 38), (32, 60)], 4),
          rect(4, 30, 60, 34)],  # Flip vertically
    982: arc_arrow(32, 34, 20, 7, -240, 60, False),  # Rotate right
    981: arc_arrow(32, 34, 20, 7, -240, 60, True),  # Rotate left
    # Mammography.
    1364: [half_disc(8, 32, 22), line([(40, 6), (58, 6), (58, 24)], 5), line([(58, 40), (58, 58), (40, 58)], 5)],  # Fit to breast
    1366: [half_disc(4, 32, 22), line([(60, 32), (38, 32)], 6), head(38, 32, -1, 0, 10)],  # Anatomy snap
    1370: [frame(6, 6, 58, 58, 4), disc(32, 32, 9), line([(32, 13), (32, 18)], 4), line([(32, 46), (32, 51)], 4),
           line([(13, 32), (18, 32)], 4), line([(46, 32), (51, 32)], 4)],  # Enhanced ROI
    1371: [arc(8, 32, 28, 23, -90, 90), lambda x, y: x >= 8 and y >= 32 and math.hypot(x - 8, y - 32) <= 23,
           rect(8, 4, 12, 60)],  # Invert breast image
    1372: [arc(8, 32, 28, 23, -90, 90), arc(8, 32, 16, 12, -80, -50), arc(8, 32, 16, 12, -25, 5),
           arc(8, 32, 16, 12, 30, 60), rect(4, 4, 8, 60)],  # Skin line
    # Layout.
    1260: [frame(4, 10, 46, 52, 4), rect(23, 10, 27, 52), rect(4, 29, 46, 33), rect(49, 34, 55, 62),
           rect(38, 45, 63, 51)],  # Create layout
    1237: [frame(4, 6, 50, 50, 4), rect(25, 6, 29, 50), rect(4, 26, 50, 30), line([(34, 54), (56, 32)], 9),
           poly((26, 62), (29, 49), (38, 58))],  # Layout edit mode
    # Window/level.
    999: [frame(4, 8, 60, 56, 4), rect(4, 8, 60, 18), ring(32, 37, 13, 9),
          lambda x, y: x < 32 and math.hypot(x - 32, y - 37) <= 9],  # Window/level window
    1414: [line([(8, 8), (48, 8), (56, 16), (56, 56), (8, 56), (8, 8)], 5), rect(18, 8, 42, 24),
           frame(16, 34, 48, 56, 4)],  # Save window/level
    # Cine.
    942: [poly((18, 10), (18, 54), (54, 32))],  # Play
    960: [rect(14, 14, 50, 50)],  # Stop
    954: [poly((12, 12), (12, 52), (40, 32)), rect(44, 12, 51, 52)],  # Next frame
    955: [poly((52, 12), (52, 52), (24, 32)), rect(13, 12, 20, 52)],  # Previous frame
    # Toolbar manager: move down, move up, put into the list on the left.
    1415: [rect(27, 6, 37, 34), poly((10, 32), (54, 32), (32, 58))],
    1416: [rect(27, 30, 37, 58), poly((10, 32), (54, 32), (32, 6))],
    1417: [rect(30, 27, 58, 37), poly((32, 10), (32, 54), (6, 32))],
    # The toolbar manager's watermark: two toolbar rows of buttons, a drop-down.
    1447: [frame(4, 8, 60, 30, 3), rect(9, 13, 21, 25), rect(25, 13, 37, 25), poly((43, 16), (55, 16), (49, 23)),
           frame(4, 34, 60, 56, 3), rect(9, 39, 21, 51), rect(25, 39, 37, 51), rect(41, 39, 53, 51)],
    # The thumbnail panel's sections and status icons.
    956: [lambda x, y: 0.8 <= ((x - 32) / 27) ** 2 + ((y - 32) / 15) ** 2 <= 1.0, disc(32, 32, 8),
          rect(6, 52, 58, 58)],  # Presentation-state section
    1490: [frame(8, 8, 56, 56, 5), disc(32, 32, 9)],  # A presentation state
    1494: [poly((32, 6), (39, 24), (58, 24), (43, 36), (49, 56), (32, 44), (15, 56), (21, 36), (6, 24), (25, 24))],  # A key image
    1619: [line([(12, 52), (46, 18)], 8), poly((46, 8), (56, 18), (50, 24), (40, 14)), rect(8, 54, 24, 58)],  # Modified
    1492: [rect(10, 22, 44, 56), disc(27, 15, 8), disc(51, 39, 8)],  # Made by a plug-in (a puzzle piece)
    # A series partly looked at (a ring, its left half filled), not looked
    # at from the image shown (an open ring), shown in a cell of a page on
    # the screen (a cell's frame around a filled cell).
    1529: [ring(32, 32, 24, 18), lambda x, y: x < 32 and math.hypot(x - 32, y - 32) <= 24],
    1530: [ring(32, 32, 24, 18)],
    1531: [frame(8, 8, 56, 56, 5), rect(20, 20, 44, 44)],
    922: [ring(32, 32, 26, 20), rect(29, 16, 35, 34), rect(29, 30, 46, 36)],  # Queued for sending
    925: [rect(28, 26, 36, 58), poly((12, 30), (52, 30), (32, 6))],  # Sending
    1640: [rect(28, 26, 36, 46), poly((12, 30), (52, 30), (32, 6)), rect(8, 52, 56, 58)],  # Saved at closing
    1643: [frame(4, 12, 60, 54, 5), ring(32, 33, 13, 8), rect(20, 6, 36, 14)],  # Capture at closing
    # The settings window: a page of the tree (a sheet with lines), the
    # default button (back to the built-in value: a turning arrow), the
    # inherit button (follows "Default": a closed chain; not: the chain open).
    998: [frame(14, 6, 50, 58, 4), rect(20, 18, 44, 22), rect(20, 28, 44, 32), rect(20, 38, 44, 42), rect(20, 48, 36, 52)],
    1554: arc_arrow(32, 32, 19, 7, 60, 350, True),
    1558: [ring(22, 32, 14, 8), ring(42, 32, 14, 8)],
    1559: [ring(16, 32, 12, 6), ring(48, 32, 12, 6), rect(29, 30, 35, 34)],
    # Record macro (the macro creator's watermark): a record dot in a ring.
    963: [ring(32, 32, 28, 22), disc(32, 32, 14)],
    # The audio input level: seven rising bars, as many of them filled as the
    # level reaches, the others drawn as outlines.
    **{1632 + k: [(rect if i < k else lambda *box: frame(*box, 2))(4 + 8 * i, 52 - 7 * i, 10 + 8 * i, 60)
                  for i in range(7)] for k in range(8)},
    # The caption's pin: lying, not pinned; upright, pinned (the window stays above).
    1631: [rect(48, 20, 54, 44), rect(32, 25, 48, 39), rect(26, 16, 32, 48), line([(26, 32), (6, 32)], 4)],
    1630: [rect(20, 6, 44, 12), rect(25, 12, 39, 30), rect(16, 30, 48, 36), line([(32, 36), (32, 58)], 4)],
}


# The session's pointers (80-87, one per session colour, in the colour
# table's order) and the same with the mark of the reader holding control
# (88-95): an arrow in the reader's colour with a dark edge, the holder's
# with a ring at its upper right. Layers of (shapes, colour), later on top.
POINTER = [(8, 4), (8, 52), (20, 41), (29, 60), (37, 56), (28, 38), (44, 38)]
POINTER_COLOURS = [(0, 200, 0), (230, 0, 0), (255, 225, 0), (0, 90, 255),
                   (255, 140, 0), (160, 60, 220), (0, 190, 190), (255, 105, 180)]
EDGE = (16, 16, 16)
COLOURED = {}
for k, rgb in enumerate(POINTER_COLOURS):
    arrow = [([poly(*POINTER)], rgb), ([line(POINTER + [POINTER[0]], 4)], EDGE)]
    COLOURED[80 + k] = arrow
    COLOURED[88 + k] = arrow + [([ring(49, 15, 14, 4)], EDGE), ([ring(49, 15, 12, 6)], rgb)]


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


def render_layers(layers, width=SIZE):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(width):
            r = g = b = a = 0.0
            for shapes, rgb in layers:
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        x = px + (sx + 0.5) / SS
                        y = py + (sy + 0.5) / SS
                        if any(s(x, y) for s in shapes):
                            hits += 1
                cover = hits / (SS * SS)
                if cover == 0:
                    continue
                # "over" with straight alpha
                out = cover + a * (1 - cover)
                r = (rgb[0] * cover + r * a * (1 - cover)) / out
                g = (rgb[1] * cover + g * a * (1 - cover)) / out
                b = (rgb[2] * cover + b * a * (1 - cover)) / out
                a = out
            row += bytes([round(r), round(g), round(b), round(255 * a)])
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
    for number, layers in COLOURED.items():
        if only and number not in only:
            continue
        write_png(os.path.join(out, f"{number}.png"), render_layers(layers), SIZE)


if __name__ == "__main__":
    main()
