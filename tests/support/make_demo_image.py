#!/usr/bin/env python3
"""Writes the demo raw frame of the data home: a 320 x 240 GRBG Bayer mosaic
of 10-bit samples in 16-bit little-endian words (colour bars over a grey
ramp), with the "_info.txt" side file that tells the image-file camera its
size, type, depth and phase.

Usage: make_demo_image.py [folder]   (default: data/images beside tests/)
"""
import os
import struct
import sys

WIDTH, HEIGHT, FULL = 320, 240, 1023
# White, yellow, cyan, green, magenta, red, blue, black at three quarters.
BARS = [(1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0), (1, 0, 1), (1, 0, 0), (0, 0, 1), (0, 0, 0)]


def colour(x, y):
    if y < HEIGHT * 3 // 4:
        r, g, b = BARS[x * len(BARS) // WIDTH]
        return tuple(v * FULL * 3 // 4 for v in (r, g, b))
    level = x * FULL // (WIDTH - 1)
    return level, level, level


def sample(x, y):
    r, g, b = colour(x, y)
    if y % 2 == 0:
        return g if x % 2 == 0 else r
    return b if x % 2 == 0 else g


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "data", "images")
    os.makedirs(folder, exist_ok=True)
    words = [sample(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
    with open(os.path.join(folder, "demo_bayer.raw"), "wb") as f:
        f.write(struct.pack("<%dH" % len(words), *words))
    with open(os.path.join(folder, "demo_bayer_info.txt"), "w") as f:
        f.write("Width = %d\nHeight = %d\nFormat = Bayer 10\noutput = 16\nGRBG\n" % (WIDTH, HEIGHT))


if __name__ == "__main__":
    main()
