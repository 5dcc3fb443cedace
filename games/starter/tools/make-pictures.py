#!/usr/bin/env python3
"""Draws the starter game's pictures (PNG) into games/starter/src. Run it after changing a
picture; its output is committed, and `kadrell --new` writes it into every new game. Replace
any picture with your own of the same size and name."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "src")

# A 5x7 pixel font for the capitals of the labels.
FONT = {
    "A": "01110 10001 10001 11111 10001 10001 10001", "B": "11110 10001 10001 11110 10001 10001 11110",
    "C": "01111 10000 10000 10000 10000 10000 01111", "D": "11110 10001 10001 10001 10001 10001 11110",
    "E": "11111 10000 10000 11110 10000 10000 11111", "F": "11111 10000 10000 11110 10000 10000 10000",
    "G": "01111 10000 10000 10011 10001 10001 01111", "H": "10001 10001 10001 11111 10001 10001 10001",
    "I": "01110 00100 00100 00100 00100 00100 01110", "K": "10001 10010 10100 11000 10100 10010 10001",
    "L": "10000 10000 10000 10000 10000 10000 11111", "M": "10001 11011 10101 10101 10001 10001 10001",
    "N": "10001 11001 10101 10011 10001 10001 10001", "O": "01110 10001 10001 10001 10001 10001 01110",
    "P": "11110 10001 10001 11110 10000 10000 10000", "Q": "01110 10001 10001 10001 10101 10010 01101",
    "R": "11110 10001 10001 11110 10100 10010 10001", "S": "01111 10000 10000 01110 00001 00001 11110",
    "T": "11111 00100 00100 00100 00100 00100 00100", "U": "10001 10001 10001 10001 10001 10001 01110",
    "V": "10001 10001 10001 10001 10001 01010 00100", "W": "10001 10001 10001 10101 10101 10101 01010",
    "X": "10001 10001 01010 00100 01010 10001 10001", "Y": "10001 10001 01010 00100 00100 00100 00100",
    "1": "00100 01100 00100 00100 00100 00100 01110", "2": "01110 10001 00001 00110 01000 10000 11111",
    "3": "11110 00001 00001 01110 00001 00001 11110", " ": "00000 00000 00000 00000 00000 00000 00000",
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


def text(px, word, left, top, scale, colour):
    for i, letter in enumerate(word):
        for y, row in enumerate(FONT[letter].split()):
            for x, bit in enumerate(row):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            px[top + y * scale + dy][left + (i * 6 + x) * scale + dx] = colour


def centred(px, word, width, height, scale, colour):
    text(px, word, (width - (len(word) * 6 - 1) * scale) // 2, (height - 7 * scale) // 2, scale, colour)


def panel(w, h, colour, radius=10):
    """A rounded rectangle; transparent pixels keep its colour so filtered edges do not darken."""
    px = canvas(w, h, colour[:3] + (0,))
    for y in range(h):
        for x in range(w):
            cx = min(max(x, radius), w - radius - 1)
            cy = min(max(y, radius), h - radius - 1)
            if math.hypot(x - cx, y - cy) <= radius:
                px[y][x] = colour
    return px


def gradient(name, top, bottom, shapes=None):
    w, h = 800, 600
    px = [[tuple(top[i] + (bottom[i] - top[i]) * y // h for i in range(3)) + (255,)] * w for y in range(h)]
    px = [list(row) for row in px]
    if shapes:
        shapes(px, w, h)
    return px, w, h


def title():
    px, w, h = gradient("title.png", (30, 40, 90), (120, 80, 120))
    text(px, "MY GAME", (w - 41 * 12) // 2, 140, 12, (250, 235, 190, 255))
    write_png("title.png", w, h, px)


def room():
    def shapes(px, w, h):
        for y in range(430, h):  # the floor
            for x in range(w):
                px[y][x] = (120, 90, 60, 255)
        for y in range(80, 300):  # a window with the sky behind it
            for x in range(480, 700):
                px[y][x] = (150, 200, 240, 255) if (x - 480) % 110 > 6 and (y - 80) % 110 > 6 else (90, 60, 40, 255)
    px, w, h = gradient("room.png", (230, 215, 190), (200, 180, 150), shapes)
    write_png("room.png", w, h, px)


def street():
    def shapes(px, w, h):
        for i in range(6):  # houses along the street
            left, top = 20 + i * 130, 220 + (i * 37) % 90
            for y in range(top, 460):
                for x in range(left, left + 110):
                    px[y][x] = (70 + i * 12, 60 + i * 5, 90, 255)
        for y in range(460, h):
            for x in range(w):
                px[y][x] = (60, 60, 70, 255)
    px, w, h = gradient("street.png", (250, 150, 90), (90, 60, 110), shapes)
    write_png("street.png", w, h, px)


def character(name, colour):
    """A stand-in for a character picture: head and shoulders, 240 x 400."""
    w, h = 240, 400
    px = canvas(w, h, colour[:3] + (0,))
    for y in range(h):
        for x in range(w):
            head = math.hypot(x - 120, y - 90) <= 60
            body = y >= 160 and abs(x - 120) <= 40 + (y - 160) * 0.4
            if head or body:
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


def button(name, word, w=240, h=56, face=(40, 90, 140, 235)):
    px = panel(w, h, face, 12)
    scale = 4 if (len(word) * 6 - 1) * 4 <= w - 24 else 3
    centred(px, word, w, h, scale, (255, 255, 255, 255))
    write_png(name, w, h, px)


def labelled_panel(name, w, h, heading, labels=()):
    px = panel(w, h, (10, 16, 40, 225), 16)
    text(px, heading, 40, 30, 6, (250, 235, 190, 255))
    for i, label in enumerate(labels):
        text(px, label, 40, 140 + i * 80, 4, (230, 230, 240, 255))
    write_png(name, w, h, px)


def thumbnail_frame():
    """A slot: room for a 160 x 90 thumbnail on its left and the date on its right."""
    px = panel(560, 110, (40, 60, 100, 235), 10)
    write_png("slot.png", 560, 110, px)
    empty = canvas(160, 90, (20, 24, 40, 255))
    centred(empty, "EMPTY", 160, 90, 3, (140, 140, 160, 255))
    write_png("noslot.png", 160, 90, empty)


def slider():
    track = panel(320, 24, (200, 200, 220, 200), 10)
    write_png("track.png", 320, 24, track)
    knob = panel(24, 24, (250, 200, 90, 255), 11)
    write_png("knob.png", 24, 24, knob)


if __name__ == "__main__":
    title()
    room()
    street()
    character("hero.png", (70, 110, 170, 255))
    character("friend.png", (180, 90, 110, 255))
    write_png("window.png", 760, 150, panel(760, 150, (10, 16, 40, 190)))
    write_png("namebox.png", 180, 40, panel(180, 40, (60, 40, 90, 220)))
    glyph()
    for label in ("START", "LOAD", "CONFIG", "QUIT", "SAVE", "BACK", "TITLE", "CLOSE",
                  "FULL SCREEN", "GO LEFT", "GO RIGHT"):
        button("button-" + label.lower().replace(" ", "") + ".png", label)
    labelled_panel("menu.png", 320, 520, "MENU")
    labelled_panel("savepanel.png", 640, 560, "SAVE")
    labelled_panel("loadpanel.png", 640, 560, "LOAD")
    labelled_panel("configpanel.png", 720, 560, "CONFIG", ("TEXT SPEED", "AUTO WAIT", "MUSIC", "SOUND"))
    thumbnail_frame()
    slider()
