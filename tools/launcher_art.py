#!/usr/bin/env python3
"""Draws the launcher's pictures as 32-bit TGA files with their own alpha:
the controllers (generic, analog, digital), the memory card, the four disc
verdict icons and the PlayStation brand mark, in the launcher's PlayStation
colours. Standard library only; the build writes them into assets/img/
beside the program, where the launcher loads them.

Usage: launcher_art.py OUTPUT_DIR [NAME.tga ...]   (no names: every picture)
"""
import math
import os
import struct
import sys

# The launcher's PlayStation palette (launcher/launcher_theme.cpp), 0-255.
ACCENT = (46, 125, 255)
OK = (70, 227, 155)
WARN = (245, 178, 60)
FAIL = (241, 82, 82)
TEXT = (232, 236, 245)
TEXT_DIM = (126, 138, 163)
DARK = (10, 12, 20)  # the background

# The hardware's own greys, picked to stand out on the dark panels.
SHELL = (206, 212, 226)
SHELL_EDGE = (112, 122, 146)
RECESS = (182, 189, 206)
KEYS = (150, 158, 178)
INK = (46, 54, 74)
STICK = (74, 84, 108)


# ---- Shapes: a signed distance (negative inside, in pixels) and the box the
# shape lies in; painting looks only there, and one pixel past it for the
# smoothed edge ----

class Shape:
    def __init__(self, distance, bounds):
        self.distance = distance
        self.bounds = bounds  # left, top, right, bottom

    def __call__(self, x, y):
        return self.distance(x, y)


def around(cx, cy, hw, hh):
    return (cx - hw, cy - hh, cx + hw, cy + hh)


def circle(cx, cy, r):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - r, around(cx, cy, r, r))


def box(cx, cy, hw, hh, r=0.0):
    """A rectangle of half sizes hw, hh, its corners rounded by r."""
    def d(x, y):
        qx = abs(x - cx) - (hw - r)
        qy = abs(y - cy) - (hh - r)
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return Shape(d, around(cx, cy, hw, hh))


def segment_distance(ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy or 1.0

    def d(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy))
    return d


def capsule(ax, ay, bx, by, r):
    """A stroke of half width r from (ax, ay) to (bx, by), round ends."""
    along = segment_distance(ax, ay, bx, by)
    return Shape(lambda x, y: along(x, y) - r, (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r))


def arc(cx, cy, radius, start, sweep, r):
    """A stroke of half width r along a circle, from angle start (degrees,
    clockwise from three o'clock as the picture's y runs down) over sweep."""
    a0, span = math.radians(start), math.radians(sweep)
    ends = [(cx + radius * math.cos(a), cy + radius * math.sin(a)) for a in (a0, a0 + span)]

    def d(x, y):
        if (math.atan2(y - cy, x - cx) - a0) % (2 * math.pi) <= span:
            return abs(math.hypot(x - cx, y - cy) - radius) - r
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - r
    return Shape(d, around(cx, cy, radius + r, radius + r))


def polygon(points, r=0.0):
    """A convex polygon listed clockwise on screen, its corners rounded by r
    (the polygon grows by r)."""
    edges = list(zip(points, points[1:] + points[:1]))
    sides = [segment_distance(ax, ay, bx, by) for (ax, ay), (bx, by) in edges]

    def d(x, y):
        edge = min(side(x, y) for side in sides)
        inside = all((x - ax) * (by - ay) - (y - ay) * (bx - ax) <= 0 for (ax, ay), (bx, by) in edges)
        return (-edge if inside else edge) - r
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return Shape(d, (min(xs) - r, min(ys) - r, max(xs) + r, max(ys) + r))


def union(*shapes):
    bounds = tuple(f(s.bounds[i] for s in shapes) for i, f in enumerate((min, min, max, max)))
    return Shape(lambda x, y: min(s(x, y) for s in shapes), bounds)


def minus(shape, cut):
    return Shape(lambda x, y: max(shape(x, y), -cut(x, y)), shape.bounds)


def grown(shape, by):
    left, top, right, bottom = shape.bounds
    return Shape(lambda x, y: shape(x, y) - by, (left - by, top - by, right + by, bottom + by))


# ---- The canvas: straight RGBA in 0..1, painted back to front ----

class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def paint(self, shape, rgb, alpha=1.0):
        """Lays rgb over the picture wherever the shape is, its edge
        smoothed over one pixel."""
        colour = [c / 255.0 for c in rgb]
        left, top, right, bottom = shape.bounds
        for y in range(max(0, int(top) - 1), min(self.h, int(bottom) + 2)):
            for x in range(max(0, int(left) - 1), min(self.w, int(right) + 2)):
                a = alpha * min(1.0, max(0.0, 0.5 - shape(x + 0.5, y + 0.5)))
                if a <= 0.0:
                    continue
                p = self.px[y * self.w + x]
                out_a = a + p[3] * (1.0 - a)
                for i in range(3):
                    p[i] = (colour[i] * a + p[i] * p[3] * (1.0 - a)) / out_a
                p[3] = out_a

    def tga(self):
        """An uncompressed 32-bit TGA, rows from the top, 8 alpha bits."""
        head = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, self.w, self.h, 32, 0x28)
        body = bytearray()
        for r, g, b, a in self.px:
            body += bytes((round(b * 255), round(g * 255), round(r * 255), round(a * 255)))
        return head + bytes(body)


# ---- The pictures ----

# The controller panel fits its picture into 120 x 78; drawn at twice that.
PAD_W, PAD_H = 240, 156


def pad(sticks):
    c = Canvas(PAD_W, PAD_H)
    shoulders = union(box(64, 24, 30, 12, 9), box(176, 24, 30, 12, 9))
    c.paint(grown(shoulders, 2), SHELL_EDGE)
    c.paint(shoulders, KEYS)
    shell = union(box(120, 66, 94, 38, 32), capsule(54, 74, 40, 126, 28), capsule(186, 74, 200, 126, 28))
    c.paint(grown(shell, 2.5), SHELL_EDGE)
    c.paint(shell, SHELL)
    # The direction pad, a cross in its round recess.
    c.paint(circle(58, 66, 27), RECESS)
    c.paint(union(box(58, 66, 20, 7, 2.5), box(58, 66, 7, 20, 2.5)), INK)
    # Four face buttons in theirs.
    c.paint(circle(182, 66, 29), RECESS)
    for (dx, dy), colour in zip(((0, -16), (16, 0), (0, 16), (-16, 0)), (OK, FAIL, ACCENT, WARN)):
        c.paint(circle(182 + dx, 66 + dy, 8.5), colour)
    # Select and Start.
    c.paint(capsule(96, 50, 106, 50, 4), KEYS)
    c.paint(capsule(134, 50, 144, 50, 4), KEYS)
    if sticks:
        c.paint(circle(120, 82, 3.5), FAIL)  # the analog light
        for x in (90, 150):
            c.paint(circle(x, 104, 20), INK)
            c.paint(circle(x, 104, 13.5), STICK)
            c.paint(arc(x, 104, 9, 200, 100, 1.5), TEXT_DIM)
    return c


def memcard():
    # The save panel keeps a 37 x 41 place for it; drawn at four times that.
    c = Canvas(148, 164)
    card = polygon([(16, 16), (112, 16), (132, 36), (132, 148), (16, 148)], 8)
    c.paint(grown(card, 2.5), SHELL_EDGE)
    c.paint(card, SHELL)
    # The contacts along the top edge.
    c.paint(box(66, 26, 44, 12, 4), INK)
    for i in range(8):
        c.paint(box(33 + i * 9.5, 26, 3, 8, 1), WARN)
    # The label, with two lines of writing.
    c.paint(box(74, 96, 54, 46, 8), ACCENT)
    c.paint(capsule(42, 82, 106, 82, 4), TEXT)
    c.paint(capsule(42, 102, 88, 102, 4), TEXT, 0.7)
    return c


ICON = 48  # shown at about one and a third text lines


def verdict(kind):
    c = Canvas(ICON, ICON)
    mid = ICON / 2
    if kind == "ok":
        c.paint(circle(mid, mid, 22), OK)
        c.paint(union(capsule(13.5, 25, 20.5, 32, 3.6), capsule(20.5, 32, 34.5, 16.5, 3.6)), DARK)
    elif kind == "warn":
        c.paint(polygon([(mid, 5), (42, 38), (6, 38)], 4), WARN)
        c.paint(capsule(mid, 17, mid, 27, 3.2), DARK)
        c.paint(circle(mid, 34, 3.4), DARK)
    elif kind == "bad":
        c.paint(circle(mid, mid, 22), FAIL)
        c.paint(union(capsule(16, 16, 32, 32, 3.6), capsule(32, 16, 16, 32, 3.6)), TEXT)
    else:  # no disc, or one nobody knows: a question
        c.paint(minus(circle(mid, mid, 22), circle(mid, mid, 18.5)), TEXT_DIM)
        c.paint(union(arc(mid, 19, 7, 180, 250, 3), capsule(mid + 0.5, 26, mid, 28.5, 3)), TEXT_DIM)
        c.paint(circle(mid, 35.5, 3.2), TEXT_DIM)
    return c


def brand():
    """A disc: a pale face, the blue band of its data, a hub and a hole."""
    c = Canvas(64, 64)
    hole = circle(32, 32, 5.5)
    c.paint(minus(circle(32, 32, 30), hole), SHELL)
    c.paint(minus(circle(32, 32, 26), circle(32, 32, 13)), ACCENT)
    c.paint(arc(32, 32, 19.5, 200, 70, 2.5), TEXT, 0.55)  # a glint
    c.paint(minus(circle(32, 32, 11), hole), KEYS)
    return c


PICTURES = {
    "pad.tga": lambda: pad(False),  # the generic controller, a digital one
    "pad_analog.tga": lambda: pad(True),
    "pad_digital.tga": lambda: pad(False),
    "memcard.tga": memcard,
    "verdict_ok.tga": lambda: verdict("ok"),
    "verdict_warn.tga": lambda: verdict("warn"),
    "verdict_bad.tga": lambda: verdict("bad"),
    "verdict_none.tga": lambda: verdict("none"),
    "brand_psx.tga": brand,
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out, names = sys.argv[1], sys.argv[2:] or list(PICTURES)
    unknown = [n for n in names if n not in PICTURES]
    if unknown:
        sys.exit("launcher_art.py: no drawing for %s (known: %s)" % (", ".join(unknown), ", ".join(PICTURES)))
    os.makedirs(out, exist_ok=True)
    for name in names:
        # Written under a temporary name and renamed, so that an interrupted
        # build never leaves a half picture the next build takes as done.
        path = os.path.join(out, name)
        with open(path + ".tmp", "wb") as f:
            f.write(PICTURES[name]().tga())
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
