#!/usr/bin/python3
"""Draws the update board's images (101.png ... 105.png) beside this script.

The board is a 454 x 66 strip: background with the bar's groove, the bar's fill, the close
button's four states and the glow that runs along the fill. Only the standard library is used."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "skin", "tools"))
import make_skin_images  # noqa: E402  (its PNG writer)


def write_png(name, width, height, pixels):
    make_skin_images.write_png(os.path.join(HERE, name), width, height, pixels)


def cover(x, y, w, h, radius):
    cx = min(max(x + 0.5, radius), w - radius)
    cy = min(max(y + 0.5, radius), h - radius)
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
    return max(0.0, min(1.0, radius - d + 0.5)), d


def background():
    w, h = 454, 66
    img = []
    for y in range(h):
        row = []
        t = y / (h - 1)
        for x in range(w):
            c, d = cover(x, y, w, h, 8)
            if c <= 0:
                row.append((0, 0, 0, 0))
                continue
            col = (int(34 + 10 * t), int(52 + 8 * t), int(86 + 14 * t))
            if d > 8 - 1.5:
                col = (16, 26, 44)
            # The bar's groove under the fill (x 36..420, y 34..50).
            if 35 <= x <= 421 and 33 <= y <= 51:
                col = (12, 18, 30) if (x in (35, 421) or y in (33, 51)) else (22, 30, 46)
            row.append(col + (int(255 * c),))
        img.append(row)
    return w, h, img


def bar(r, g, b):
    w, h = 385, 17
    img = []
    for y in range(h):
        shade = 1.0 - 0.35 * abs(y - 6) / 10
        img.append([(int(r * shade), int(g * shade), int(b * shade), 255) for _ in range(w)])
    return w, h, img


def close_button():
    w, h = 21, 84
    states = [((70, 86, 118), (210, 220, 235)), ((200, 64, 56), (255, 255, 255)),
              ((140, 36, 30), (235, 235, 235)), ((60, 64, 72), (120, 124, 130))]
    img = []
    for s in range(4):
        back, cross = states[s]
        for y in range(21):
            row = []
            for x in range(21):
                c, _ = cover(x, y, 21, 21, 4)
                col = back
                if 5 <= x <= 15 and 5 <= y <= 15 and (abs(x - y) <= 1 or abs(x + y - 20) <= 1):
                    col = cross
                row.append(col + (int(255 * c),))
            img.append(row)
    return w, h, img


def glow():
    w, h = 69, 17
    img = []
    for y in range(h):
        row = []
        for x in range(w):
            a = math.sin(math.pi * (x + 0.5) / w) ** 2 * (1.0 - abs(y - 8) / 12)
            row.append((255, 255, 255, int(170 * a)))
        img.append(row)
    return w, h, img


for name, (w, h, img) in (("101.png", background()), ("102.png", bar(22, 30, 46)),
                          ("103.png", bar(40, 200, 90)), ("104.png", close_button()),
                          ("105.png", glow())):
    write_png(name, w, h, img)
