#!/usr/bin/env python3
"""Draws the Tolvenar mark and writes the icon files under ui/.

A one-off asset generator: its outputs are committed, nothing runs it at build time.
Python standard library only; PNG, ICO and ICNS are written by hand.

The mark: a rounded slate tile with a teal diamond outline around a small gold diamond,
drawn from signed distances with one pixel of smoothing, so every size is drawn natively.

    python3 tools/make_icons.py            # writes into ui/ beside this folder
    python3 tools/make_icons.py OUT_DIR    # writes OUT_DIR/icon.png and OUT_DIR/icons/*
"""

import math
import os
import struct
import sys
import zlib

TILE_TOP = (0x1F, 0x29, 0x3A)
TILE_BOTTOM = (0x10, 0x15, 0x1E)
TILE_EDGE = (0x35, 0x46, 0x5E)
TEAL = (0x3E, 0xE0, 0xC5)
GOLD = (0xF5, 0xB9, 0x42)


def clamp01(x):
    return 0.0 if x < 0.0 else 1.0 if x > 1.0 else x


def rounded_box(x, y, half, radius):
    """Signed distance to a square of half side `half` with corner radius `radius`."""
    qx = abs(x) - half + radius
    qy = abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def diamond(x, y, r):
    """Signed distance to a square turned 45 degrees with half diagonal `r`."""
    return (abs(x) + abs(y) - r) / math.sqrt(2.0)


def over(dst, rgb, alpha):
    """Composites a straight-alpha colour over a straight-alpha pixel."""
    dr, dg, db, da = dst
    out_a = alpha + da * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * da * (1.0 - alpha)) / out_a
    return (mix(rgb[0], dr), mix(rgb[1], dg), mix(rgb[2], db), out_a)


def render(size):
    """RGBA rows (bytes), top to bottom."""
    px = 2.0 / size  # one pixel in the [-1, 1] drawing space
    rows = []
    for j in range(size):
        y = -1.0 + (j + 0.5) * px
        row = bytearray()
        for i in range(size):
            x = -1.0 + (i + 0.5) * px
            pixel = (0.0, 0.0, 0.0, 0.0)

            tile = rounded_box(x, y, 0.92, 0.40)
            t = clamp01((y + 0.92) / 1.84)
            fill = tuple(TILE_TOP[k] + (TILE_BOTTOM[k] - TILE_TOP[k]) * t for k in range(3))
            pixel = over(pixel, fill, clamp01(0.5 - tile / px))
            # A faint rim so the tile reads on a black background.
            rim_width = max(px, 0.035)
            rim = abs(tile + rim_width / 2) - rim_width / 2
            pixel = over(pixel, TILE_EDGE, 0.6 * clamp01(0.5 - rim / px) * clamp01(0.5 - tile / px))

            stroke = max(0.13, 1.6 * px)
            ring = abs(diamond(x, y, 0.62)) - stroke / 2
            pixel = over(pixel, TEAL, clamp01(0.5 - ring / px))

            core = diamond(x, y, max(0.24, 2.5 * px))
            pixel = over(pixel, GOLD, clamp01(0.5 - core / px))

            r, g, b, a = pixel
            row += bytes((round(r), round(g), round(b), round(a * 255)))
        rows.append(bytes(row))
    return rows


def png(rows, size):
    """An 8-bit RGBA PNG, non-interlaced, every row with filter type 0."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An icon file with one 32-bit PNG entry per (size, png bytes)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, blob in images:
        edge = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return out + data


ICNS_TYPES = [  # element type, pixel size (all PNG payloads)
    (b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256),
    (b"ic09", 512), (b"ic11", 32), (b"ic12", 64), (b"ic13", 256), (b"ic14", 512),
]


def icns(pngs):
    body = b""
    for kind, size in ICNS_TYPES:
        blob = pngs[size]
        body += kind + struct.pack(">I", 8 + len(blob)) + blob
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "ui")
    icons_dir = os.path.join(out_dir, "icons")
    os.makedirs(icons_dir, exist_ok=True)

    sizes = sorted({16, 24, 32, 48, 64, 128, 256, 512})
    pngs = {size: png(render(size), size) for size in sizes}

    def write(path, data):
        with open(path, "wb") as f:
            f.write(data)

    write(os.path.join(out_dir, "icon.png"), pngs[128])
    write(os.path.join(icons_dir, "32x32.png"), pngs[32])
    write(os.path.join(icons_dir, "128x128.png"), pngs[128])
    write(os.path.join(icons_dir, "128x128@2x.png"), pngs[256])
    write(os.path.join(icons_dir, "icon.icns"), icns(pngs))
    write(os.path.join(icons_dir, "icon.ico"),
          ico([(size, pngs[size]) for size in (16, 24, 32, 48, 64, 256)]))


if __name__ == "__main__":
    main()
