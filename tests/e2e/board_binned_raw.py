#!/usr/bin/env python3
"""The raw sensor camera of the demonstration board, binned two by two.

Usage: board_binned_raw.py <screenshot> box
           -> prints the binned image's left and top on the screen
       board_binned_raw.py <whole RAW> <its description> <box RAW> <its description> <x> <y> <w> <h>
           -> 0 when the box RAW is the sensor region under the shown box
              x, y, w, h (in binned pixels): 2w x 2h of the whole still at 2x, 2y
       board_binned_raw.py <whole RAW> <its description> <noise results> noise <x> <y> <w> <h>
           -> 0 when the raw noise measurement's channel signals are the
              means of the Bayer channels of that region of the whole still

The scene's rows start with eight bars, 240 sensor pixels and so 120 binned
pixels wide, the first grey and the second yellow: the first yellow pixel of
the screenshot, read row by row, is the image's pixel 120, 0."""
import struct
import sys

from bars import load

BAR = 120


def yellow(data, i):
    r, g, b = data[i], data[i + 1], data[i + 2]
    return r > 150 and g > 150 and b < 80


def image_box(img):
    w, h, data = img
    for y in range(h):
        for x in range(w):
            if yellow(data, (y * w + x) * 3):
                return (x - BAR, y) if x >= BAR else None
    return None


def sizes(description):
    """The first Width and Height of a still's description: the RAW file's."""
    found = {}
    with open(description, encoding="utf-8", errors="replace") as f:
        for line in f:
            key, _, value = line.strip("/ \t\n").partition("=")
            key = key.strip()
            if key in ("Width", "Height") and key not in found:
                found[key] = int(value)
    return found.get("Width"), found.get("Height")


def samples(path, width, height):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != 2 * width * height:
        return None
    return struct.unpack("<%dH" % (width * height), data)


def compare(whole_raw, whole_info, box_raw, box_info, x, y, w, h):
    W, H = sizes(whole_info)
    bw, bh = sizes(box_info)
    if (bw, bh) != (2 * w, 2 * h):
        return "the box RAW is %sx%s, not %dx%d: the sensor pixels under the %dx%d box" % (bw, bh, 2 * w, 2 * h, w, h)
    whole, box = samples(whole_raw, W, H), samples(box_raw, bw, bh)
    if whole is None or box is None:
        return "a RAW file does not hold its description's %dx%d or %dx%d samples" % (W, H, bw, bh)
    for row in range(bh):
        start = (2 * y + row) * W + 2 * x
        want = whole[start:start + bw]
        got = box[row * bw:(row + 1) * bw]
        if got != want:
            col = next(i for i in range(bw) if got[i] != want[i])
            return "box RAW pixel %d, %d is %d, the whole still's %d, %d is %d" % (
                col, row, got[col], 2 * x + col, 2 * y + row, want[col])
    return None


def signals(results):
    """The signal's full range and the Signal column of the noise results'
    channel rows."""
    full, out, rows = None, [], False
    with open(results, encoding="utf-8", errors="replace") as f:
        for line in f:
            head, _, value = line.strip().partition("Signal Full Range =")
            if value:
                full = int(value)
            cells = line.strip().split("\t")
            if cells[0] == "Channel":
                rows = True
            elif rows and len(cells) > 2:
                out.append(float(cells[1]))
            elif rows:
                break
    return full, out


def black_level(description):
    with open(description, encoding="utf-8", errors="replace") as f:
        for line in f:
            key, _, value = line.strip("/ \t\n").partition("=")
            if key.strip() == "Black level":
                return int(value)
    return 0


def compare_noise(whole_raw, whole_info, results, x, y, w, h):
    W, H = sizes(whole_info)
    whole = samples(whole_raw, W, H)
    if whole is None:
        return "the whole RAW does not hold its description's %dx%d samples" % (W, H)
    sums = [0] * 4
    for row in range(2 * y, 2 * y + 2 * h):
        for col in range(2 * x, 2 * x + 2 * w):
            sums[(row % 2) * 2 + col % 2] += whole[row * W + col]
    # The raw image measured has the black level taken off and is stretched
    # back to the full range.
    full, got = signals(results)
    black = black_level(whole_info)
    if not full or full <= black:
        return "the results give no signal range above the black level %d" % black
    means = sorted((s / (w * h) - black) * full / (full - black) for s in sums)
    got.sort()
    print("signals %s, region means %s" % (" ".join("%.1f" % v for v in got), " ".join("%.1f" % v for v in means)))
    if len(got) != 4 or any(abs(a - b) > 1 + 0.005 * b for a, b in zip(got, means)):
        return "the box's noise signals are not the region's channel means"
    return None


def main():
    if len(sys.argv) == 3 and sys.argv[2] == "box":
        box = image_box(load(sys.argv[1]))
        if box:
            print("%d %d" % box)
            sys.exit(0)
        print("no binned bars in the view")
        sys.exit(1)
    check = compare_noise if sys.argv[4] == "noise" else compare
    fault = check(*sys.argv[1:4], *([] if check is compare_noise else sys.argv[4:5]), *map(int, sys.argv[5:9]))
    if fault:
        print(fault)
    sys.exit(1 if fault else 0)


if __name__ == "__main__":
    main()
