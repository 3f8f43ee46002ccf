#!/usr/bin/env python3
"""Writes windows/resources/quorl.ico: one 32x32, 16-colour icon for the Quorl saver.

The picture is a miniature of what the saver shows: on black, trails of
outline figures whose corners swing along curves, the colour changing from
figure to figure, inside a thin silver frame. Everything is drawn with small
integer routines below, so the output is byte-identical on every run.

Usage: tools/make-icon.py [output path]   (default: windows/resources/quorl.ico)
"""
import os
import struct
import sys

SIZE = 32

# The standard 16-colour Windows VGA palette, as (R, G, B), in index order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREY, SILVER, WHITE = 0, 8, 7, 15

# Each trail: (path of first corner, path of second corner, colours oldest
# first). A path is three control points of a quadratic curve, so the
# corners swing along arcs and the figures change shape as they go, as the
# saver's swinging corners make them do.
# Big trail of ellipses sweeping from lower left to upper right, tall ones
# turning into wide ones, colours running along a ramp: dark green, lime,
# aqua, blue, fuchsia, red, yellow.
ELLIPSES = (((3, 20), (2, 8), (18, 3)), ((10, 29), (12, 12), (29, 11)),
            [2, 10, 14, 12, 13, 9, 11])
# Small trail of rectangles in the free corner, on a grey ramp.
RECTS = (((18, 21), (22, 18), (25, 16)), ((23, 28), (27, 27), (29, 24)),
         [GREY, SILVER, WHITE])

pixels = [[BLACK] * SIZE for _ in range(SIZE)]  # pixels[y][x], y=0 is top


def plot(x, y, c):
    # Keep figures inside the silver frame (rows/columns 1..30).
    if 1 <= x < SIZE - 1 and 1 <= y < SIZE - 1:
        pixels[y][x] = c


def rect(x0, y0, x1, y1, c):
    # Outline of the box with corners (x0,y0) and (x1,y1), both inclusive.
    x0, x1, y0, y1 = min(x0, x1), max(x0, x1), min(y0, y1), max(y0, y1)
    for x in range(x0, x1 + 1):
        plot(x, y0, c)
        plot(x, y1, c)
    for y in range(y0, y1 + 1):
        plot(x0, y, c)
        plot(x1, y, c)


def ellipse(x0, y0, x1, y1, c):
    # Outline of the ellipse fitted to the same box: the pixels inside it
    # that have a 4-neighbour outside. Doubled coordinates keep the centre
    # and the test in exact integers, even for boxes of even size.
    x0, x1, y0, y1 = min(x0, x1), max(x0, x1), min(y0, y1), max(y0, y1)
    a, b = x1 - x0 + 1, y1 - y0 + 1            # diameters, in pixels

    def inside(x, y):
        dx, dy = 2 * x - x0 - x1, 2 * y - y0 - y1
        return dx * dx * b * b + dy * dy * a * a <= a * a * b * b

    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if inside(x, y) and not all(inside(x + i, y + j) for i, j in
                                        ((1, 0), (-1, 0), (0, 1), (0, -1))):
                plot(x, y, c)


def curve(p0, p1, p2, t, n):
    # Point t of n on the quadratic Bezier p0-p1-p2, in exact integers.
    return [((n - t) ** 2 * a + 2 * t * (n - t) * b + t * t * c) // (n * n)
            for a, b, c in zip(p0, p1, p2)]


def trail(shape, first, second, colours):
    # Oldest figure first, so the newest ends up on top.
    n = len(colours) - 1
    for t, colour in enumerate(colours):
        shape(*curve(*first, t, n), *curve(*second, t, n), colour)


def draw():
    trail(ellipse, *ELLIPSES)
    trail(rect, *RECTS)
    # A thin silver frame keeps the black square visible on dark desktops.
    for k in range(SIZE):
        pixels[0][k] = pixels[SIZE - 1][k] = SILVER
        pixels[k][0] = pixels[k][SIZE - 1] = SILVER


def ico_bytes():
    # XOR bitmap: 4 bits per pixel, rows stored bottom-up, 16 bytes per row.
    xor = b"".join(
        bytes(row[x] << 4 | row[x + 1] for x in range(0, SIZE, 2))
        for row in reversed(pixels))
    andmask = bytes(SIZE * SIZE // 8)          # all zero: fully opaque
    palette = b"".join(struct.pack("<4B", b, g, r, 0) for r, g, b in PALETTE)
    # BITMAPINFOHEADER; height is doubled because XOR and AND masks stack.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0,
                         len(xor) + len(andmask), 0, 0, 0, 0)
    image = header + palette + xor + andmask
    # ICONDIR (reserved, type 1 = icon, one image) + one ICONDIRENTRY.
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4,
                        len(image), 6 + 16)
    return icondir + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "windows", "resources", "quorl.ico")
    draw()
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    with open(out, "wb") as f:
        f.write(ico_bytes())


if __name__ == "__main__":
    main()
