#!/usr/bin/env python3
"""Finds a toolbar button by its picture, a square of one colour, in a screenshot.

Usage: button_at.py <screenshot> <red> <green> <blue>  -> "x y" of the middle of the square

Nothing else on the screen is drawn in that exact colour; a button scaled,
greyed or not yet shown has too few of its pixels."""
import sys

from panel_row import load

ENOUGH = 100


def main():
    img = load(sys.argv[1])
    w, h, data = img
    colour = bytes(int(c) for c in sys.argv[2:5])
    xs, ys = [], []
    for y in range(h):
        row = data[y * w * 3:(y + 1) * w * 3]
        at = row.find(colour)
        while at >= 0:
            if at % 3 == 0:
                xs.append(at // 3)
                ys.append(y)
            at = row.find(colour, at + 1)
    if len(xs) < ENOUGH:
        print(f"{len(xs)} pixels of the button's colour")
        return 1
    print((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
