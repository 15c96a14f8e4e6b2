#!/usr/bin/python3
"""Draws the skin's images (message box and login window parts, the wait spinner, the title bars'
and the player toolbar's glyphs) as PNG files.

Run from anywhere: writes into the skin folder beside this tools folder. Only the standard
library is used (zlib for the PNG data)."""
import math
import os
import struct
import zlib

SKIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def write_png(path, width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a)."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def canvas(w, h, fill=(0, 0, 0, 0)):
    return [[fill for _ in range(w)] for _ in range(h)]


def rounded_box(w, h, radius, top, bottom, border=None):
    """A vertical gradient box with round corners (anti-aliased) and an optional border colour."""
    img = canvas(w, h)
    for y in range(h):
        t = y / max(1, h - 1)
        col = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
        for x in range(w):
            # distance outside the rounded rectangle
            cx = min(max(x + 0.5, radius), w - radius)
            cy = min(max(y + 0.5, radius), h - radius)
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            cover = max(0.0, min(1.0, radius - d + 0.5)) if radius else 1.0
            if cover <= 0:
                continue
            c = col
            if border and d > radius - 1.5:
                c = border
            if border and (x == 0 or y == 0 or x == w - 1 or y == h - 1) and radius == 0:
                c = border
            img[y][x] = (c[0], c[1], c[2], int(255 * cover))
    return img


def close_glyph(size, bg, fg):
    img = canvas(size, size, bg)
    c = (size - 1) / 2.0
    half = size * 0.22
    for y in range(size):
        for x in range(size):
            # distance to the two diagonals, within the glyph's square
            if abs(x - c) > half + 1 or abs(y - c) > half + 1:
                continue
            d1 = abs((x - c) - (y - c)) / math.sqrt(2)
            d2 = abs((x - c) + (y - c)) / math.sqrt(2)
            cover = max(0.0, min(1.0, 1.6 - min(d1, d2)))
            if cover > 0:
                b = img[y][x]
                img[y][x] = tuple(int(b[i] + (fg[i] - b[i]) * cover) for i in range(3)) + (max(b[3], int(255 * cover)),)
    return img


def spinner(frame, size=48, dots=8):
    """Eight dots on a ring; the head dot (at the frame's position) is darkest, the tail fades."""
    img = canvas(size, size)
    c = (size - 1) / 2.0
    ring = size * 0.34
    dot = size * 0.09
    for y in range(size):
        for x in range(size):
            best = None
            for i in range(dots):
                ang = 2 * math.pi * i / dots - math.pi / 2
                dx, dy = c + ring * math.cos(ang), c + ring * math.sin(ang)
                d = math.hypot(x - dx, y - dy)
                cover = max(0.0, min(1.0, dot - d + 0.5))
                if cover <= 0:
                    continue
                age = (frame - i) % dots  # 0 = head
                alpha = int(255 * cover * (1.0 - age * 0.11))
                shade = 40 + age * 22
                if best is None or alpha > best[3]:
                    best = (shade, shade + 60 if shade + 60 < 256 else 255, 230, alpha)
            if best:
                img[y][x] = best
    return img


def app_icon(size):
    """The program's icon (resource 131): a blue tile with a white phone screen."""
    img = rounded_box(size, size, 9, (66, 146, 240), (30, 96, 190))
    for y in range(10, size - 8):
        for x in range(16, size - 16):
            img[y][x] = (255, 255, 255, 255) if y < size - 14 else (200, 220, 250, 255)
    return img


def min_glyph(size, bg, fg):
    img = canvas(size, size, bg)
    half = size * 0.22
    c = (size - 1) / 2.0
    for y in range(size):
        for x in range(size):
            if abs(x - c) <= half and abs(y - (c + 1)) <= 0.8:
                img[y][x] = fg + (255,)
    return img


def combo_box(w, h, border):
    """The saved-accounts box: white with a border, a down arrow in its right 30 pixels."""
    img = rounded_box(w, h, 3, (255, 255, 255), (255, 255, 255), border=border)
    cx, top = w - 15, h // 2 - 3
    for row in range(6):
        for x in range(cx - 6 + row, cx + 6 - row):
            img[top + row][x] = (110, 110, 110, 255)
    return img


def check_box(selected):
    """A 14-pixel check box at the left of a 24 x 18 image; ticked: blue with a white tick."""
    img = canvas(24, 18)
    for y in range(2, 16):
        for x in range(1, 15):
            edge = x in (1, 14) or y in (2, 15)
            if selected:
                img[y][x] = (45, 123, 216, 255)
            else:
                img[y][x] = (150, 150, 150, 255) if edge else (255, 255, 255, 255)
    if selected:
        for x, y in ((4, 9), (5, 10), (6, 11), (7, 12), (8, 11), (9, 10), (10, 9), (11, 8), (12, 7)):
            img[y][x] = img[y - 1][x] = (255, 255, 255, 255)
    return img


def title_glyph(kind, size=16, box=10, fg=(255, 255, 255)):
    """The title bars' window buttons: one box of box x box pixels in the middle of the image,
    drawn with one-pixel lines, so that minimise, maximise, restore and close look alike."""
    img = canvas(size, size)
    lo = (size - box) // 2
    hi = lo + box - 1

    def put(x, y, cover=1.0):
        a = max(img[y][x][3], int(round(255 * max(0.0, min(1.0, cover)))))
        if a:
            img[y][x] = fg + (a,)

    if kind == "min":
        for x in range(lo, hi + 1):
            put(x, lo + box // 2)
    elif kind == "max":
        for i in range(lo, hi + 1):
            put(i, lo), put(i, hi), put(lo, i), put(hi, i)
    elif kind == "restore":
        # The front window lower left, the one behind it showing above and to the right.
        f = box - 2
        for i in range(f):
            put(lo + i, lo + 2), put(lo + i, hi), put(lo, lo + 2 + i), put(lo + f - 1, lo + 2 + i)
        for i in range(2, box):
            put(lo + i, lo)
        for i in range(0, box - 2):
            put(hi, lo + i)
    elif kind == "close":
        # Two diagonals of the box, anti-aliased.
        for y in range(lo, hi + 1):
            for x in range(lo, hi + 1):
                u, v = x - lo, y - lo
                d = min(abs(u - v), abs(u + v - (box - 1))) / math.sqrt(2)
                put(x, y, 1.15 - d)
    return img


def title_images():
    for kind in ("min", "max", "restore", "close"):
        write_png(os.path.join(SKIN, "title", "%s.png" % kind), 16, 16, title_glyph(kind))


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy) if (dx or dy) else 0.0
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def toolbar_glyph(kind, size=16, fg=(230, 233, 239)):
    """The player toolbar's buttons where the window is too narrow for their labels: one glyph
    per button in a size x size image, lines about 1.5 pixels wide, anti-aliased by sampling."""
    w = 1.5 / 2  # half a line's width
    segs, rings, discs, boxes = [], [], [], []  # (ax, ay, bx, by), (cx, cy, r), (cx, cy, r), (l, t, r, b)

    def outline(l, t, r, b):
        segs.extend([(l, t, r, t), (r, t, r, b), (r, b, l, b), (l, b, l, t)])

    if kind == "back":  # a triangle pointing left
        segs.extend([(4, 8, 12, 3.5), (12, 3.5, 12, 12.5), (12, 12.5, 4, 8)])
    elif kind == "home":  # a circle
        rings.append((8, 8, 4.8))
    elif kind == "clean":  # the recent tasks' square, swept: a square and a line across it
        outline(3.5, 3.5, 12.5, 12.5)
        segs.append((5.5, 10.5, 10.5, 5.5))
    elif kind in ("vol_min", "vol_add"):  # a speaker and a minus or plus
        segs.extend([(1.5, 6, 4, 6), (4, 6, 7.5, 3), (7.5, 3, 7.5, 13), (7.5, 13, 4, 10), (4, 10, 1.5, 10),
                     (1.5, 10, 1.5, 6)])
        segs.append((10, 8, 14.5, 8))
        if kind == "vol_add":
            segs.append((12.25, 5.75, 12.25, 10.25))
    elif kind == "orient":  # a tall and a wide screen over one another
        outline(2.5, 1.5, 8.5, 11.5)
        outline(5.5, 8.5, 14.5, 14.5)
    elif kind == "qinxi":  # three sliders
        for y, knob in ((4, 10), (8, 5), (12, 9)):
            segs.append((2, y, 14, y))
            discs.append((knob, y, 2.0))
    elif kind == "snap":  # a camera
        outline(1.5, 4.5, 14.5, 13.5)
        segs.extend([(5, 4.5, 6.5, 2.5), (6.5, 2.5, 9.5, 2.5), (9.5, 2.5, 11, 4.5)])
        rings.append((8, 9, 2.6))
    elif kind == "arrange":  # four tiles
        for l, t in ((2, 2), (9, 2), (2, 9), (9, 9)):
            boxes.append((l, t, l + 5, t + 5))
    elif kind == "more":  # three dots
        for x in (3.5, 8, 12.5):
            discs.append((x, 8, 1.8))

    def inside(x, y):
        for a in segs:
            if seg_dist(x, y, *a) <= w:
                return True
        for cx, cy, r in rings:
            if abs(math.hypot(x - cx, y - cy) - r) <= w:
                return True
        for cx, cy, r in discs:
            if math.hypot(x - cx, y - cy) <= r:
                return True
        for l, t, r, b in boxes:
            if l <= x <= r and t <= y <= b:
                return True
        return False

    img = canvas(size, size)
    n = 4  # samples per pixel and direction
    for y in range(size):
        for x in range(size):
            hits = sum(inside(x + (i + 0.5) / n, y + (j + 0.5) / n) for i in range(n) for j in range(n))
            if hits:
                img[y][x] = fg + (int(round(255.0 * hits / (n * n))),)
    return img


TOOLBAR_GLYPHS = ("back", "home", "clean", "vol_min", "vol_add", "orient", "qinxi", "snap", "arrange", "more")


def toolbar_images():
    for kind in TOOLBAR_GLYPHS:
        write_png(os.path.join(SKIN, "toolbar", "%s.png" % kind), 16, 16, toolbar_glyph(kind))


def login_images():
    d = os.path.join(SKIN, "login")
    for state, top, bottom in (("normal", (66, 146, 240), (38, 110, 210)), ("hot", (92, 168, 250), (56, 130, 228)),
                               ("pushed", (30, 96, 190), (24, 80, 170))):
        write_png(os.path.join(d, "btn_login_%s.png" % state), 40, 36, rounded_box(40, 36, 4, top, bottom))
    for state, bg in (("normal", (0, 0, 0, 0)), ("hot", (255, 255, 255, 60)), ("pushed", (0, 0, 0, 60))):
        write_png(os.path.join(d, "min_%s.png" % state), 34, 34, min_glyph(34, bg, (255, 255, 255)))
    write_png(os.path.join(d, "combo_normal.png"), 60, 36, combo_box(60, 36, (200, 200, 200)))
    write_png(os.path.join(d, "combo_hot.png"), 60, 36, combo_box(60, 36, (45, 123, 216)))
    write_png(os.path.join(d, "check_normal.png"), 24, 18, check_box(False))
    write_png(os.path.join(d, "check_selected.png"), 24, 18, check_box(True))
    write_png(os.path.join(d, "del_normal.png"), 20, 20, close_glyph(20, (0, 0, 0, 0), (140, 140, 140)))
    write_png(os.path.join(d, "del_hot.png"), 20, 20, close_glyph(20, (0, 0, 0, 0), (232, 17, 35)))


def main():
    write_png(os.path.join(SKIN, "msgbox", "title_bg.png"), 8, 34,
              [[(int(45 + y * 0.6), int(123 + y * 0.8), int(216 - y * 0.5), 255)] * 8 for y in range(34)])
    for state, bg in (("normal", (0, 0, 0, 0)), ("hot", (232, 17, 35, 255)), ("pushed", (170, 10, 25, 255))):
        write_png(os.path.join(SKIN, "msgbox", "close_%s.png" % state), 34, 34, close_glyph(34, bg, (255, 255, 255)))
    for state, top, bottom in (("normal", (66, 146, 240), (38, 110, 210)), ("hot", (92, 168, 250), (56, 130, 228)),
                               ("pushed", (30, 96, 190), (24, 80, 170))):
        write_png(os.path.join(SKIN, "msgbox", "btn_ok_%s.png" % state), 84, 30, rounded_box(84, 30, 4, top, bottom))
    # A confirm button that can no longer be pressed: grey, without the blue of the live one.
    write_png(os.path.join(SKIN, "msgbox", "btn_ok_disabled.png"), 84, 30,
              rounded_box(84, 30, 4, (226, 229, 234), (210, 214, 220), border=(196, 200, 207)))
    for state, top, bottom in (("normal", (250, 250, 250), (232, 232, 232)), ("hot", (255, 255, 255), (240, 244, 250)),
                               ("pushed", (220, 220, 220), (205, 205, 205))):
        write_png(os.path.join(SKIN, "msgbox", "btn_cancel_%s.png" % state), 84, 30,
                  rounded_box(84, 30, 4, top, bottom, border=(190, 190, 190)))
    for i in range(8):
        write_png(os.path.join(SKIN, "wait", "%02d.png" % i), 48, 48, spinner(i))
    write_png(os.path.join(SKIN, "icon", "131.png"), 48, 48, app_icon(48))
    login_images()
    title_images()
    toolbar_images()


if __name__ == "__main__":
    main()
