#!/usr/bin/env python3
"""Finds the selected row of the "Registers" dock in a screenshot.

Usage: dock_row.py <screenshot>   -> "x y" of the middle of the selected row

The tree marks its selected row with the style's selection colour across
the whole tree; nothing else in the right half of the window (where the
dock is placed) shows a band of that colour as wide."""
import sys

from panel_row import load

SELECTED = (48, 140, 198)
WIDE = 250


def selected(img, x, y):
    w, _, data = img
    i = (y * w + x) * 3
    return tuple(data[i:i + 3]) == SELECTED


def band(img, y):
    """Left and right end of the first run of WIDE selection pixels in the right half of the row, or None."""
    w, _, _ = img
    run = 0
    for x in range(w // 2, w):
        run = run + 1 if selected(img, x, y) else 0
        if run >= WIDE:
            right = x
            while right + 1 < w and selected(img, right + 1, y):
                right += 1
            return x - run + 1, right
    return None


def main():
    img = load(sys.argv[1])
    _, h, _ = img
    for top in range(h):
        found = band(img, top)
        if found:
            # Text breaks the band; its right end, past the value column, does not.
            edge = found[1] - 2
            bottom = top
            while bottom + 1 < h and selected(img, edge, bottom + 1):
                bottom += 1
            print((found[0] + found[1]) // 2, (top + bottom) // 2)
            return 0
    print("no selected row")
    return 1


if __name__ == "__main__":
    sys.exit(main())
