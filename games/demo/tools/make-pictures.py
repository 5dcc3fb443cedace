#!/usr/bin/env python3
"""Draws the demo game's pictures (PNG) into games/demo/src. Run it after changing a picture;
its output is committed so that the demo needs nothing but the engine."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "src")

# A 5x7 pixel font for the few capitals the pictures need.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    " ": ["00000"] * 7,
}


def write_png(name, width, height, pixels):
    """pixels: list of rows of (r, g, b, a)."""
    raw = b"".join(b"\0" + b"".join(struct.pack("4B", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(png)


def canvas(width, height, colour):
    return [[colour] * width for _ in range(height)]


def text(pixels, word, left, top, scale, colour):
    for i, letter in enumerate(word):
        for y, row in enumerate(FONT[letter]):
            for x, bit in enumerate(row):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            pixels[top + y * scale + dy][left + (i * 6 + x) * scale + dx] = colour


def title():
    w, h = 800, 600
    px = [[(20 + y * 40 // h, 24 + y * 20 // h, 70 + y * 90 // h, 255)] * w for y in range(h)]
    px = [list(row) for row in px]
    for i in range(60):  # a few stars
        x, y = (i * 337) % w, (i * 211) % (h // 2)
        px[y][x] = (255, 255, 220, 255)
    text(px, "KADRELL", (w - 7 * 6 * 12) // 2, 160, 12, (250, 235, 190, 255))
    write_png("title.png", w, h, px)


def button(name, face, edge):
    w, h = 240, 64
    px = canvas(w, h, edge[:3] + (0,))
    for y in range(h):
        for x in range(w):
            # Rounded corners of radius 12, a 3-pixel edge.
            cx = min(max(x, 12), w - 13)
            cy = min(max(y, 12), h - 13)
            d = math.hypot(x - cx, y - cy)
            if d <= 12:
                px[y][x] = edge if d > 9 or x < 3 or y < 3 or x > w - 4 or y > h - 4 else face
    text(px, "START", (w - 5 * 6 * 5) // 2 + 3, (h - 7 * 5) // 2, 5, (255, 255, 255, 255))
    write_png(name, w, h, px)


def scene():
    w, h = 800, 600
    px = []
    for y in range(h):
        row = []
        for x in range(w):
            hill = 420 + 40 * math.sin(x / 90.0) + 20 * math.sin(x / 37.0)
            if y > hill:
                row.append((40, 110 + (y - 420) // 4, 50, 255))
            else:
                row.append((110 + y // 6, 170 + y // 8, 235, 255))
        px.append(row)
    write_png("scene.png", w, h, px)


def night():
    w, h = 800, 600
    px = []
    for y in range(h):
        row = []
        for x in range(w):
            hill = 420 + 40 * math.sin(x / 90.0) + 20 * math.sin(x / 37.0)
            if y > hill:
                row.append((16, 40 + (y - 420) // 6, 30, 255))
            else:
                row.append((20 + y // 12, 24 + y // 12, 60 + y // 6, 255))
        px.append(row)
    for i in range(80):  # stars above the hills
        x, y = (i * 389) % w, (i * 157) % 360
        px[y][x] = (255, 255, 230, 255)
    for y in range(60, 140):  # the moon
        for x in range(580, 660):
            if math.hypot(x - 620, y - 100) <= 36:
                px[y][x] = (250, 245, 210, 255)
    write_png("night.png", w, h, px)


def back_button():
    """The small button in the message window that steps back a page."""
    w, h = 64, 24
    px = canvas(w, h, (60, 40, 90, 0))
    for y in range(h):
        for x in range(w):
            cx = min(max(x, 6), w - 7)
            cy = min(max(y, 6), h - 7)
            if math.hypot(x - cx, y - cy) <= 6:
                px[y][x] = (60, 40, 90, 220)
    text(px, "BACK", (w - 4 * 6 * 2) // 2 + 1, (h - 7 * 2) // 2, 2, (255, 240, 200, 255))
    write_png("back.png", w, h, px)


def window(name, w, h, colour):
    """A rounded translucent panel for text."""
    px = canvas(w, h, colour[:3] + (0,))
    for y in range(h):
        for x in range(w):
            cx = min(max(x, 10), w - 11)
            cy = min(max(y, 10), h - 11)
            if math.hypot(x - cx, y - cy) <= 10:
                px[y][x] = colour
    write_png(name, w, h, px)


def glyph():
    """The click-wait mark: a small triangle pointing down."""
    w, h = 16, 12
    px = canvas(w, h, (255, 230, 150, 0))
    for y in range(h):
        for x in range(w):
            if abs(x + 0.5 - w / 2) <= (h - y) * w / (2 * h):
                px[y][x] = (255, 230, 150, 255)
    write_png("glyph.png", w, h, px)


def star():
    size = 96
    # Transparent pixels keep the star's colour, so filtered edges do not darken.
    px = canvas(size, size, (255, 210, 60, 0))
    c = size / 2
    for y in range(size):
        for x in range(size):
            angle = math.atan2(y + 0.5 - c, x + 0.5 - c)
            radius = math.hypot(x + 0.5 - c, y + 0.5 - c)
            limit = 22 + 24 * (0.5 + 0.5 * math.cos(5 * angle))
            if radius <= limit:
                px[y][x] = (255, 210, 60, 255)
    write_png("star.png", size, size, px)


if __name__ == "__main__":
    title()
    button("button.png", (40, 120, 140, 255), (200, 230, 240, 255))
    button("button_over.png", (220, 140, 40, 255), (255, 240, 200, 255))
    scene()
    night()
    window("window.png", 760, 150, (10, 16, 40, 190))
    window("namebox.png", 180, 40, (60, 40, 90, 220))
    back_button()
    glyph()
    star()
