#!/usr/bin/env python3
"""Mean brightness of the image area in a screenshot of the window.

Usage: view_mean.py <screenshot>          -> prints the mean luma (0 to 255)
       view_mean.py <screenshot> bright   -> 0 when the area shows a live
                                             image (many levels, coloured,
                                             not black)

The area is a box inside the "Main" view of a window placed at 0, 0 and
sized 900 x 640, below its menus and toolbars and right of the "Info" dock,
which a fresh settings store shows on the left."""
import subprocess
import sys

X0, Y0, X1, Y1 = 260, 140, 860, 460


def rgb(path):
    return subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (X1 - X0, Y1 - Y0, X0, Y0), "-depth", "8",
                           "rgb:-"], capture_output=True, check=True).stdout


def box(path):
    data = rgb(path)
    return [0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2] for i in range(0, len(data) - 2, 3)]


def colourful(path):
    """The share of the box whose channels differ widely."""
    data = rgb(path)
    pixels = [data[i:i + 3] for i in range(0, len(data) - 2, 3)]
    return sum(1 for p in pixels if max(p) - min(p) > 60) / len(pixels)


def main():
    luma = box(sys.argv[1])
    mean = sum(luma) / len(luma)
    if len(sys.argv) > 2 and sys.argv[2] == "bright":
        levels = len({int(v) // 8 for v in luma})
        # The board's scene has coloured bars; a dialog over the view, or the
        # pixels a closed one leaves until a busy window repaints, are grey.
        coloured = colourful(sys.argv[1])
        print("mean %.1f, %d levels, %.3f coloured" % (mean, levels, coloured))
        return 0 if mean > 20 and levels >= 4 and coloured >= 0.05 else 1
    print("%.1f" % mean)
    return 0


if __name__ == "__main__":
    sys.exit(main())
