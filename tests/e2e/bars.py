#!/usr/bin/env python3
"""Looks for the demo image's bars in a screenshot of the window.

Usage: bars.py <screenshot> playing   -> 0 when the eight bars are there in order
       bars.py <image file> saved     -> 0 when the file is the demo image itself
       bars.py <screenshot> grey      -> 0 when they are there in shades of grey
       bars.py <screenshot> stopped <playing screenshot>
                                      -> 0 when the places of the bars are empty
       bars.py <screenshot> box       -> prints the image's left and top on the screen

The eight bars (white, yellow, cyan, green, magenta, red, blue, black) get
darker from left to right: the black bar, which ends each row of the image, is
found and the others sampled from its place; each bar then shows its own
primaries strong and the others weak."""
import subprocess
import sys

BAR, WIDTH = 40, 320


def load(path):
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, check=True, text=True).stdout
    w, h = map(int, size.split())
    return w, h, data


def luma(img, x0, y0, n=8):
    w, _, data = img
    total = 0
    for y in range(y0, y0 + n):
        for x in range(x0, x0 + n):
            i = (y * w + x) * 3
            total += 0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2]
    return total / (n * n)


def image_box(img):
    """Left and top of the image: the right end of the first long black run."""
    w, h, data = img
    for y in range(40, h):
        run = 0
        for x in range(0, w + 1):
            i = (y * w + x) * 3
            if x < w and data[i:i + 3] == b"\0\0\0" and run >= 0:
                run += 1
                continue
            if BAR - 4 <= run < 2 * BAR + 8 and x - WIDTH >= 0:
                return x - WIDTH, y
            run = 0
    return None


# Red, green, blue of each bar: strong (1) or weak (0).
PRIMARIES = [(1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0), (1, 0, 1), (1, 0, 0), (0, 0, 1), (0, 0, 0)]


def colour(img, x0, y0, n=8):
    w, _, data = img
    sums = [0, 0, 0]
    for y in range(y0, y0 + n):
        for x in range(x0, x0 + n):
            i = (y * w + x) * 3
            for c in range(3):
                sums[c] += data[i + c]
    return [v / (n * n) for v in sums]


def wrong_colours(img, box):
    left, top = box
    wrong = []
    for i, want in enumerate(PRIMARIES):
        rgb = colour(img, left + BAR * i + 16, top + 60)
        if any((v < 100) if strong else (v > 80) for v, strong in zip(rgb, want)):
            wrong.append((i, [round(v) for v in rgb]))
    return wrong


def levels(img, box):
    left, top = box
    return [luma(img, left + BAR * i + 16, top + 60) for i in range(8)]


def playing(path):
    img = load(path)
    box = image_box(img)
    if not box:
        return None, "no image in the view"
    return box, bars_fault(img, box)


def saved(path):
    img = load(path)
    if img[:2] != (WIDTH, 240):
        return "the image is %dx%d" % img[:2]
    return bars_fault(img, (0, 0))


def bars_fault(img, box):
    v = levels(img, box)
    if v[0] < 120 or v[7] > 30:
        return "the bars are not there: %s" % [round(x) for x in v]
    if any(v[i + 1] > v[i] + 12 for i in range(7)):
        return "the bars are not in their order: %s" % [round(x) for x in v]
    wrong = wrong_colours(img, box)
    if wrong:
        return "bars of the wrong colour (index, rgb): %s" % wrong
    return None


def grey(path):
    img = load(path)
    box = image_box(img)
    if not box:
        return None, "no image in the view"
    left, top = box
    rgbs = [colour(img, left + BAR * i + 16, top + 60) for i in range(8)]
    tinted = [(i, [round(v) for v in rgb]) for i, rgb in enumerate(rgbs) if max(rgb) - min(rgb) > 6]
    if tinted:
        return box, "bars still in colour (index, rgb): %s" % tinted
    if rgbs[0][0] - rgbs[7][0] < 100:
        return box, "the bars are not there: %s" % [round(rgb[0]) for rgb in rgbs]
    return box, None


def main():
    if sys.argv[2] == "playing":
        _, fault = playing(sys.argv[1])
    elif sys.argv[2] == "saved":
        fault = saved(sys.argv[1])
    elif sys.argv[2] == "grey":
        _, fault = grey(sys.argv[1])
    elif sys.argv[2] == "box":
        box, fault = playing(sys.argv[1])
        if not fault:
            print("%d %d" % box)
    else:
        box, fault = playing(sys.argv[3])
        if not fault:
            after = levels(load(sys.argv[1]), box)
            fault = "the bars are still shown" if max(after) - min(after) > 12 else None
    if fault:
        print(fault)
    sys.exit(1 if fault else 0)


if __name__ == "__main__":
    main()
