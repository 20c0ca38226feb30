#!/usr/bin/env python3
"""Checks the colours of the simulated board's scene in the "Main" view.

Usage: view_bars.py <screenshot>   -> 0 when the eight bars (white, yellow,
                                      cyan, green, magenta, red, blue, black,
                                      at three quarters of full scale) show
                                      their colours and the grey bar and the
                                      ramp below the bars are grey

The image is found from a point inside it (the middle of the view of a
window placed at 0, 0 and sized 900 x 640) out to the view's white
background; the bars fill its top three quarters, the ramp the rest."""
import sys

from panel_row import load, pixel

INSIDE = (560, 330)
BACKGROUND = (255, 255, 255)
STRONG = [(1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0), (1, 0, 1), (1, 0, 0), (0, 0, 1), (0, 0, 0)]


def edge(img, step):
    x, y = INSIDE
    w, h, _ = img
    while 0 <= x + step[0] < w and 0 <= y + step[1] < h and pixel(img, x + step[0], y + step[1]) != BACKGROUND:
        x, y = x + step[0], y + step[1]
    return x, y


def grey(rgb):
    return max(rgb) - min(rgb) <= 2


def faults(img):
    if pixel(img, *INSIDE) == BACKGROUND:
        return ["no image in the view"]
    left, top = edge(img, (-1, 0))[0], edge(img, (0, -1))[1]
    right, bottom = edge(img, (1, 0))[0], edge(img, (0, 1))[1]
    width, height = right - left + 1, bottom - top + 1
    found = []
    for i, strong in enumerate(STRONG):
        rgb = pixel(img, left + width * (2 * i + 1) // 16, top + height * 3 // 8)
        if any(v < 150 if s else v > 40 for v, s in zip(rgb, strong)):
            found.append("bar %d is %s" % (i, rgb))
        elif strong[0] == strong[1] == strong[2] and not grey(rgb):
            found.append("bar %d is not grey: %s" % (i, rgb))
    for x in range(left + width // 10, right, width // 5):
        rgb = pixel(img, x, top + height * 7 // 8)
        if not grey(rgb):
            found.append("the ramp at %d is %s" % (x - left, rgb))
    return found


def main():
    found = faults(load(sys.argv[1]))
    print("; ".join(found) if found else "the bars in their colours over a grey ramp")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
