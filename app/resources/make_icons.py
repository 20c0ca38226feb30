#!/usr/bin/env python3
"""Draws the window's icons, splash and logo as plain PNG files (and the
window icon as an ICO), using nothing but the standard library. Run it from
this folder; its output is committed beside it."""
import math
import struct
import zlib

COLOURS = {
    "black": (20, 20, 20), "brown": (139, 69, 19), "red": (220, 30, 30), "orange": (255, 140, 0),
    "yellow": (240, 220, 0), "green": (30, 170, 50), "blue": (30, 80, 220), "violet": (150, 60, 200),
    "gray": (140, 140, 140), "white": (250, 250, 250),
}


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[bg for _ in range(w)] for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c if len(c) == 4 else c + (255,)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(int(y0), int(y1)):
            for x in range(int(x0), int(x1)):
                self.set(x, y, c)

    def circle(self, cx, cy, r, c, inner=0):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if inner <= d <= r:
                    self.set(x, y, c)

    def polygon(self, pts, c):
        for y in range(self.h):
            for x in range(self.w):
                if inside(pts, x + 0.5, y + 0.5):
                    self.set(x, y, c)

    def png(self):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.px)
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

    def ico(self):
        rows = b"".join(b"".join(bytes((p[2], p[1], p[0], p[3])) for p in row) for row in reversed(self.px))
        mask = b"\0" * (((self.w + 31) // 32) * 4 * self.h)
        dib = struct.pack("<IiiHHIIiiII", 40, self.w, self.h * 2, 1, 32, 0, len(rows) + len(mask), 0, 0, 0, 0)
        image = dib + rows + mask
        return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", self.w, self.h, 0, 0, 1, 32, len(image), 22) + image


def inside(pts, x, y):
    hit = False
    for i in range(len(pts)):
        (x0, y0), (x1, y1) = pts[i], pts[i - 1]
        if (y0 > y) != (y1 > y) and x < (x1 - x0) * (y - y0) / (y1 - y0) + x0:
            hit = not hit
    return hit


def star(cx, cy, r):
    return [(cx + (r if i % 2 == 0 else r * 0.45) * math.sin(i * math.pi / 5),
             cy - (r if i % 2 == 0 else r * 0.45) * math.cos(i * math.pi / 5)) for i in range(10)]


def shape_icon(shape, colour):
    c = Canvas(24, 24)
    rgb = COLOURS[colour]
    if shape == "circle":
        c.circle(12, 12, 10, rgb)
    elif shape == "square":
        c.rect(3, 3, 21, 21, rgb)
    elif shape == "star":
        c.polygon(star(12, 13, 11), rgb)
    else:
        c.polygon([(12, 2), (22, 21), (2, 21)], rgb)
    return c


# Command icons: a rounded tile of one colour with a white sign on it.
def tile(rgb):
    c = Canvas(24, 24)
    c.rect(2, 3, 22, 21, rgb)
    c.rect(3, 2, 21, 22, rgb)
    return c


WHITE = (255, 255, 255)
SIGNS = {
    "play": ((30, 150, 60), lambda c: c.polygon([(8, 6), (18, 12), (8, 18)], WHITE)),
    "pause": ((200, 150, 0), lambda c: (c.rect(7, 6, 10, 18, WHITE), c.rect(14, 6, 17, 18, WHITE))),
    "stop": ((200, 40, 40), lambda c: c.rect(7, 7, 17, 17, WHITE)),
    "reset": ((90, 90, 90), lambda c: c.circle(12, 12, 7, WHITE, 4)),
    "default": ((60, 110, 200), lambda c: c.polygon([(12, 5), (19, 12), (12, 19), (5, 12)], WHITE)),
    "auto": ((170, 60, 170), lambda c: c.polygon([(12, 5), (18, 18), (6, 18)], WHITE)),
    "preview": ((40, 140, 160), lambda c: c.circle(12, 12, 6, WHITE)),
    "snapshot": ((50, 50, 60), lambda c: (c.rect(5, 8, 19, 17, WHITE), c.circle(12, 12.5, 3, (50, 50, 60)))),
    "grab": ((70, 100, 60), lambda c: c.rect(6, 6, 18, 18, WHITE)),
    "halfpress": ((120, 80, 40), lambda c: c.rect(6, 11, 18, 17, WHITE)),
    "record": ((60, 60, 60), lambda c: c.circle(12, 12, 6, (230, 30, 30))),
    "zoomin": ((60, 90, 150), lambda c: (c.rect(6, 11, 18, 13, WHITE), c.rect(11, 6, 13, 18, WHITE))),
    "zoomout": ((60, 90, 150), lambda c: c.rect(6, 11, 18, 13, WHITE)),
    "fullscreen": ((80, 80, 120), lambda c: (c.rect(5, 5, 19, 7, WHITE), c.rect(5, 17, 19, 19, WHITE),
                                             c.rect(5, 5, 7, 19, WHITE), c.rect(17, 5, 19, 19, WHITE))),
    "info": ((40, 100, 200), lambda c: (c.rect(11, 10, 13, 18, WHITE), c.rect(11, 6, 13, 8, WHITE))),
    "register": ((100, 60, 140), lambda c: [c.rect(6, y, 18, y + 2, WHITE) for y in (6, 10, 14)]),
    "presets": ((140, 100, 40), lambda c: [c.rect(6, y, 18, y + 2, WHITE) for y in (7, 15)]),
    "options": ((90, 110, 90), lambda c: c.circle(12, 12, 7, WHITE, 3)),
    "log": ((110, 110, 70), lambda c: [c.rect(6, y, 14 + (y % 4), y + 1, WHITE) for y in (6, 9, 12, 15)]),
    "graphs": ((30, 120, 120), lambda c: [c.rect(x, 18 - h, x + 3, 18, WHITE) for x, h in ((6, 5), (11, 10), (16, 7))]),
    "watch": ((150, 70, 70), lambda c: (c.circle(12, 12, 7, WHITE, 5), c.rect(11, 8, 13, 13, WHITE))),
    "magnify": ((70, 70, 150), lambda c: (c.circle(10, 10, 5, WHITE, 3), c.polygon([(13, 14), (14, 13), (19, 18), (18, 19)], WHITE))),
    "navigate": ((50, 130, 90), lambda c: c.polygon([(12, 5), (16, 12), (12, 19), (8, 12)], WHITE)),
    "control": ((130, 90, 30), lambda c: [c.rect(x, 6, x + 2, 18, WHITE) for x in (7, 11, 15)]),
    "imgcontrol": ((30, 90, 130), lambda c: (c.rect(6, 7, 18, 17, WHITE), c.rect(8, 9, 16, 15, (30, 90, 130)))),
    "script_control": ((60, 60, 100), lambda c: c.polygon([(6, 12), (11, 7), (11, 17)], WHITE)),
    "bug": ((120, 40, 40), lambda c: c.circle(12, 13, 5, WHITE)),
    "q_and_a": ((40, 120, 160), lambda c: c.circle(12, 12, 6, WHITE, 3)),
    "homepage": ((40, 110, 60), lambda c: (c.polygon([(12, 5), (19, 12), (5, 12)], WHITE), c.rect(8, 12, 16, 19, WHITE))),
    "wizard": ((110, 50, 150), lambda c: c.polygon(star(12, 12, 7), WHITE)),
    "reg_ro": ((40, 110, 40), lambda c: c.rect(8, 8, 16, 16, WHITE)),
    "reg_rw": ((40, 40, 140), lambda c: c.rect(8, 8, 16, 16, WHITE)),
    "reg_wo": ((140, 40, 40), lambda c: c.rect(8, 8, 16, 16, WHITE)),
}

# The user control panel's two toggles, drawn for each of their states.
PANEL = {
    "navigate_minus": ((50, 130, 90), lambda c: c.rect(6, 11, 18, 13, WHITE)),
    "navigate_plus": ((50, 130, 90), lambda c: (c.rect(6, 11, 18, 13, WHITE), c.rect(11, 6, 13, 18, WHITE))),
    "nav_refresh_red": ((200, 40, 40), lambda c: (c.circle(12, 12, 7, WHITE, 4), c.polygon([(15, 4), (20, 9), (14, 10)], WHITE))),
    "nav_refresh_green": ((30, 150, 60), lambda c: (c.circle(12, 12, 7, WHITE, 4), c.polygon([(15, 4), (20, 9), (14, 10)], WHITE))),
}

PAGES = ["ae", "binning", "blacklevel", "color", "component", "context", "demosaic", "driver", "effects",
         "exposure", "focus", "gamma", "gears", "greenbalance", "histogram", "jpeg", "lens", "noise",
         "overlay", "panzoom", "record", "saturation", "save", "sequencer", "size", "stereo", "still",
         "testpattern", "text", "tilt", "uvc", "videoout", "wb"]


def page_icon(i):
    hue = i / len(PAGES)
    rgb = tuple(int(128 + 100 * math.sin(2 * math.pi * (hue + k / 3))) for k in range(3))
    c = tile(rgb)
    [c.circle, lambda *a: c.rect(7, 7, 17, 17, WHITE), lambda *a: c.polygon(star(12, 12, 7), WHITE)][i % 3](12, 12, 5, WHITE)
    return c


def bars(w, h):
    """Colour bars with a dark band: the splash and the logo."""
    c = Canvas(w, h, (25, 30, 45, 255))
    names = ["white", "yellow", "blue", "green", "red", "violet", "orange", "gray"]
    bw = w // len(names)
    for i, n in enumerate(names):
        c.rect(i * bw, h * 2 // 3, (i + 1) * bw, h, COLOURS[n])
    c.polygon(star(w / 2, h / 3, h / 4), (230, 230, 240))
    return c


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    for shape in ("circle", "square", "star", "triangle"):
        for colour in COLOURS:
            write("%s_%s.png" % (shape, colour), shape_icon(shape, colour).png())
    for name, (rgb, sign) in SIGNS.items():
        c = tile(rgb)
        sign(c)
        write(name + ".png", c.png())
    for name, (rgb, sign) in PANEL.items():
        c = tile(rgb)
        sign(c)
        write("images/%s.png" % name, c.png())
    for i, name in enumerate(PAGES):
        write("images/%s.png" % name, page_icon(i).png())
    write("splash-vistrelx.png", bars(360, 200).png())
    write("Norvane-white-154x48.png", bars(154, 48).png())
    icon = tile((40, 80, 160))
    icon.polygon(star(12, 12, 8), WHITE)
    big = Canvas(32, 32)
    for y in range(32):
        for x in range(32):
            big.px[y][x] = icon.px[y * 24 // 32][x * 24 // 32]
    write("VistrelX.ico", big.ico())


if __name__ == "__main__":
    main()
