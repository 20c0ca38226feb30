#!/usr/bin/env python3
"""Finds a script-built row in a screenshot of the User Control Panel.

Usage: panel_row.py <screenshot> input          -> "x y" of the Python console's input line
       panel_row.py <screenshot> find           -> "x y" of the first row's value cell
       panel_row.py <screenshot> differs <before> <x> <y>
                                                 -> 0 when that row looks different

The panel marks group rows (which hold no value) with a grey band across the
tree; the first control of the group is the row right below it. The
console's input line is the lowest white band of the window."""
import subprocess
import sys

GROUP = (202, 202, 202)


def load(path):
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, check=True, text=True).stdout
    w, h = map(int, size.split())
    return w, h, data


def pixel(img, x, y):
    w, _, data = img
    i = (y * w + x) * 3
    return tuple(data[i:i + 3])


def group_band(img):
    """Left, right, top and bottom of the first long grey band in the right half."""
    w, h, _ = img
    for y in range(h):
        run = 0
        for x in range(w // 2, w):
            run = run + 1 if pixel(img, x, y) == GROUP else 0
            if run >= 100:
                left = x - run + 1
                right = x
                while right + 1 < w and pixel(img, right + 1, y) == GROUP:
                    right += 1
                bottom = y
                while bottom + 1 < h and pixel(img, right - 10, bottom + 1) == GROUP:
                    bottom += 1
                return left, right, y, bottom
    return None


def white_run(img, y):
    """Left end of the first run of 300 white pixels in the row, or None."""
    w, _, _ = img
    run = 0
    for x in range(w):
        run = run + 1 if pixel(img, x, y) == (255, 255, 255) else 0
        if run >= 300:
            return x - run + 1
    return None


def console_input(path):
    img = load(path)
    _, h, _ = img
    for bottom in range(h - 1, 0, -1):
        left = white_run(img, bottom)
        if left is not None:
            top = bottom
            while top > 0 and white_run(img, top - 1) is not None:
                top -= 1
            print(left + 100, (top + bottom) // 2)
            return 0
    print("no input line")
    return 1


def find(path):
    band = group_band(load(path))
    if not band:
        print("no group row")
        return 1
    left, right, top, bottom = band
    print(right - 40, bottom + (bottom - top + 1) // 2 + 1)
    return 0


def differs(path, before, x, y):
    a, b = load(path), load(before)
    changed = sum(pixel(a, i, j) != pixel(b, i, j) for j in range(y - 5, y + 6) for i in range(x - 120, x + 40))
    print(f"{changed} pixels of the row changed")
    return 0 if changed > 20 else 1


if __name__ == "__main__":
    if sys.argv[2] == "input":
        sys.exit(console_input(sys.argv[1]))
    if sys.argv[2] == "find":
        sys.exit(find(sys.argv[1]))
    sys.exit(differs(sys.argv[1], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])))
