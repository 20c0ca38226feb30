#!/usr/bin/env python3
"""Looks for the demo image binned two by two (160 x 120, bars 20 wide).

Usage: binned_box.py <screenshot> box  -> prints the image's left and top on the screen
       binned_box.py <BMP file> still  -> 0 when the file is the binned image's
                                          pixels 21, 11 to 57, 31: yellow, then cyan

The image's first row is the first one whose 20-pixel black run (the last bar)
has the seven bars before it in the demo's colours."""
import sys

from bars import PRIMARIES, colour, load

BAR, WIDTH = 20, 160


def bar_fits(img, x, y, want):
    rgb = colour(img, x, y, 4)
    return not any((v < 100) if strong else (v > 80) for v, strong in zip(rgb, want))


def image_box(img):
    w, h, data = img
    for y in range(0, h - 40):
        run = 0
        for x in range(0, w + 1):
            i = (y * w + x) * 3
            if x < w and data[i:i + 3] == b"\0\0\0":
                run += 1
                continue
            left = x - WIDTH
            if BAR - 2 <= run <= BAR + 2 and left >= 0 and \
                    all(bar_fits(img, left + BAR * k + 8, y + 30, PRIMARIES[k]) for k in range(8)):
                return left, y
            run = 0
    return None


def still(path):
    img = load(path)
    if img[:2] != (37, 21):
        return "the still is %dx%d, not 37x21" % img[:2]
    if not bar_fits(img, 8, 8, PRIMARIES[1]) or not bar_fits(img, 28, 8, PRIMARIES[2]):
        return "not the binned bars: %s then %s" % ([round(v) for v in colour(img, 8, 8, 4)],
                                                    [round(v) for v in colour(img, 28, 8, 4)])
    return None


def main():
    if sys.argv[2] == "box":
        box = image_box(load(sys.argv[1]))
        fault = None if box else "no binned image in the view"
        if box:
            print("%d %d" % box)
    else:
        fault = still(sys.argv[1])
    if fault:
        print(fault)
    sys.exit(1 if fault else 0)


if __name__ == "__main__":
    main()
