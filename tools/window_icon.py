#!/usr/bin/env python3
"""Draws the program's window icon, a 64 x 64 RGBA PNG: a rounded indigo
tile with a pale ring and its tail (a "Q") around a gold diamond. Standard
library only; the build writes it as assets/quorvane.png beside the program.

Usage: window_icon.py OUTPUT.png
"""
import math
import struct
import sys
import zlib

SIZE = 64


def coverage(inside, x, y, samples=4):
    """Fraction of the pixel (x, y) for which inside(px, py) holds."""
    hits = 0
    for j in range(samples):
        for i in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def tile(px, py):
    """A square of side 60 centred in the icon, corners rounded by 12."""
    r, lo, hi = 12.0, 2.0, SIZE - 2.0
    cx = min(max(px, lo + r), hi - r)
    cy = min(max(py, lo + r), hi - r)
    return lo <= px <= hi and lo <= py <= hi and (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def ring(px, py):
    d = math.hypot(px - 30.0, py - 30.0)
    return 12.5 <= d <= 19.5


def tail(px, py):
    # A stroke from the ring's lower right towards the corner.
    ax, ay, bx, by = 38.0, 38.0, 50.0, 50.0
    t = max(0.0, min(1.0, ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)))
    return math.hypot(px - (ax + t * (bx - ax)), py - (ay + t * (by - ay))) <= 3.5


def diamond(px, py):
    return abs(px - 30.0) + abs(py - 30.0) <= 7.0


def blend(under, over, a):
    return tuple(round(u + (o - u) * a) for u, o in zip(under, over))


def draw():
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            a_tile = coverage(tile, x, y)
            rgb = (46, 38, 112)  # indigo
            rgb = blend(rgb, (232, 228, 255), coverage(lambda u, v: ring(u, v) or tail(u, v), x, y))
            rgb = blend(rgb, (246, 190, 64), coverage(diamond, x, y))
            row += bytes(rgb) + bytes([round(255 * a_tile)])
        rows.append(bytes([0]) + bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(draw(), 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
