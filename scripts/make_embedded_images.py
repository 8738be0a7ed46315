#!/usr/bin/env python3
"""Draws the program's dialog pictures and writes them, compressed, as the
record table of ui/main/embeddedimagedata.cpp.

    scripts/make_embedded_images.py > ui/main/embeddedimagedata.cpp

Every picture is 32 bits per pixel (0xAARRGGBB, stored blue, green, red,
alpha); the pixel rows are compressed with zlib behind a 4-byte big-endian
count of the uncompressed bytes."""
import colorsys
import math
import struct
import sys
import zlib


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[fill for _ in range(w)] for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def ring(self, cx, cy, r, c, width=1.0):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x - cx, y - cy)
                if abs(d - r) <= width / 2:
                    self.set(x, y, c)

    def data(self):
        out = bytearray()
        for row in self.px:
            for r, g, b, a in row:
                out += bytes((b, g, r, a))
        return bytes(out)


BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
GREY = (128, 128, 128, 255)
LIGHT = (200, 200, 200, 255)


def page(c, x0, y0, x1, y1, ink, paper):
    c.rect(x0, y0, x1, y1, paper)
    c.frame(x0, y0, x1, y1, ink)


def filenew(ink, paper):
    c = Canvas(22, 22)
    page(c, 4, 2, 17, 19, ink, paper)
    c.line(13, 2, 17, 6, ink)
    c.rect(14, 2, 17, 5, (0, 0, 0, 0))
    c.line(13, 2, 13, 6, ink)
    c.line(13, 6, 17, 6, ink)
    return c


def fileopen(ink, body):
    c = Canvas(22, 22)
    c.rect(2, 6, 8, 8, body)
    c.rect(2, 8, 19, 18, body)
    c.frame(2, 8, 19, 18, ink)
    c.line(2, 6, 8, 6, ink)
    c.line(8, 6, 9, 8, ink)
    return c


def filesave(ink, body):
    c = Canvas(22, 22)
    c.rect(3, 3, 18, 18, body)
    c.frame(3, 3, 18, 18, ink)
    c.rect(6, 3, 15, 8, WHITE)
    c.frame(6, 3, 15, 8, ink)
    c.rect(7, 12, 14, 18, GREY)
    return c


def printer(ink, body):
    c = Canvas(22, 22)
    page(c, 6, 2, 15, 9, ink, WHITE)
    c.rect(2, 9, 19, 16, body)
    c.frame(2, 9, 19, 16, ink)
    page(c, 6, 14, 15, 20, ink, WHITE)
    c.set(17, 11, (0, 200, 0, 255))
    return c


def arrow(colour, redo):
    c = Canvas(22, 22)
    c.ring(11, 12, 6, colour, 2.0)
    c.rect(0, 12, 21, 21, (0, 0, 0, 0))
    tip = 5 if not redo else 17
    for i in range(4):
        c.line(tip - i, 12 + i, tip + i, 12 + i, colour)
    return c


def editcut(ink, handles):
    c = Canvas(22, 22)
    c.line(6, 2, 14, 13, ink)
    c.line(15, 2, 7, 13, ink)
    c.ring(6, 17, 3, handles, 1.6)
    c.ring(15, 17, 3, handles, 1.6)
    return c


def editcopy(ink, paper):
    c = Canvas(22, 22)
    page(c, 2, 2, 12, 14, ink, paper)
    page(c, 8, 7, 19, 19, ink, paper)
    for y in (10, 13, 16):
        c.line(10, y, 17, y, GREY)
    return c


def editpaste(ink, board):
    c = Canvas(22, 22)
    c.rect(3, 4, 17, 20, board)
    c.frame(3, 4, 17, 20, ink)
    c.rect(7, 2, 13, 5, GREY)
    page(c, 9, 9, 19, 20, ink, WHITE)
    return c


def searchfind(ink, glass):
    c = Canvas(22, 22)
    c.disc(9, 9, 6, glass)
    c.ring(9, 9, 6, ink, 1.6)
    for i in range(6):
        c.rect(13 + i, 13 + i, 15 + i, 15 + i, ink)
    return c


def camera():
    c = Canvas(32, 32)
    c.rect(3, 9, 28, 26, (60, 60, 60, 255))
    c.frame(3, 9, 28, 26, BLACK)
    c.rect(11, 5, 20, 9, (60, 60, 60, 255))
    c.disc(16, 17, 7, (30, 30, 30, 255))
    c.disc(16, 17, 5, (70, 110, 190, 255))
    c.disc(14, 15, 1.5, WHITE)
    c.rect(23, 11, 26, 13, (230, 200, 60, 255))
    return c


def intensity():
    c = Canvas(256, 15)
    for y in range(15):
        for x in range(256):
            c.set(x, y, (x, x, x, 255))
    return c


def colour_strip():
    c = Canvas(15, 256)
    for y in range(256):
        h = (1.0 - y / 256.0) % 1.0  # red at the top, then magenta, blue, cyan, green, yellow
        r, g, b = colorsys.hsv_to_rgb(h, 1.0, 1.0)
        col = (round(r * 255), round(g * 255), round(b * 255), 255)
        for x in range(15):
            c.set(x, y, col)
    return c


def squirrel():
    c = Canvas(200, 150)
    for y in range(150):
        sky = (110 + y // 3, 160 + y // 4, 235, 255)
        for x in range(200):
            c.set(x, y, sky)
    c.rect(0, 115, 199, 149, (70, 130, 50, 255))
    c.rect(150, 20, 165, 115, (100, 70, 40, 255))
    # tail, body, head, ear, eye
    c.disc(62, 70, 26, (150, 85, 35, 255))
    c.disc(62, 70, 14, (110, 160 + 70 // 4, 235, 255))
    c.disc(98, 95, 22, (170, 100, 45, 255))
    c.disc(118, 68, 13, (170, 100, 45, 255))
    c.disc(112, 54, 4, (150, 85, 35, 255))
    c.disc(123, 65, 2, BLACK)
    c.disc(104, 112, 6, (200, 170, 120, 255))
    return c


def player(kind):
    """The stack rows' player buttons, 16 x 16: black figures on transparent."""
    c = Canvas(16, 16)
    if kind == "start":  # bar at the left, triangle pointing left
        c.rect(3, 3, 4, 12, BLACK)
        for x in range(6, 14):
            half = (x - 6) * 5 // 7
            c.rect(x, 8 - half, x, 7 + half, BLACK)
    elif kind == "stop":  # square
        c.rect(4, 4, 11, 11, BLACK)
    elif kind == "play":  # triangle pointing right
        for x in range(4, 13):
            half = (12 - x) * 5 // 8
            c.rect(x, 8 - half, x, 7 + half, BLACK)
    else:  # triangle pointing right, bar at the right
        for x in range(3, 11):
            half = (10 - x) * 5 // 7
            c.rect(x, 8 - half, x, 7 + half, BLACK)
        c.rect(11, 3, 12, 12, BLACK)
    return c


PLAYER = ["player_start", "player_stop", "player_play", "player_end"]


def solid(c):
    """The picture without alpha: every pixel opaque on white."""
    for y in range(c.h):
        for x in range(c.w):
            r, g, b, a = c.px[y][x]
            c.px[y][x] = (
                (r * a + 255 * (255 - a)) // 255,
                (g * a + 255 * (255 - a)) // 255,
                (b * a + 255 * (255 - a)) // 255,
                255,
            )
    return c


FIRST = {
    "filenew": lambda: filenew(BLACK, WHITE),
    "fileopen": lambda: fileopen(BLACK, (235, 200, 90, 255)),
    "filesave": lambda: filesave(BLACK, (60, 90, 170, 255)),
    "print": lambda: printer(BLACK, LIGHT),
    "undo": lambda: arrow(BLACK, False),
    "redo": lambda: arrow(BLACK, True),
    "editcut": lambda: editcut(BLACK, (200, 40, 40, 255)),
    "editcopy": lambda: editcopy(BLACK, WHITE),
    "editpaste": lambda: editpaste(BLACK, (180, 130, 70, 255)),
    "searchfind": lambda: searchfind(BLACK, (180, 220, 250, 255)),
}
SECOND = {
    "filenew": lambda: filenew((40, 40, 110, 255), (250, 250, 225, 255)),
    "fileopen": lambda: fileopen((90, 60, 0, 255), (250, 170, 60, 255)),
    "filesave": lambda: filesave((20, 20, 20, 255), (40, 140, 80, 255)),
    "print": lambda: printer((30, 30, 30, 255), (170, 180, 200, 255)),
    "undo": lambda: arrow((30, 60, 160, 255), False),
    "redo": lambda: arrow((30, 60, 160, 255), True),
    "editcut": lambda: editcut((60, 60, 60, 255), (40, 90, 200, 255)),
    "editcopy": lambda: editcopy((40, 40, 110, 255), (235, 240, 255, 255)),
    "editpaste": lambda: editpaste((60, 40, 10, 255), (210, 160, 90, 255)),
    "searchfind": lambda: searchfind((60, 30, 0, 255), (220, 240, 200, 255)),
}
ICONS = ["filenew", "fileopen", "filesave", "print", "undo", "redo", "editcut", "editcopy", "editpaste", "searchfind"]


def records():
    out = [(n, FIRST[n](), True) for n in ICONS]
    out += [
        ("designer_d_undo.png", arrow(GREY, False), True),
        ("designer_undo.png", arrow((20, 140, 40, 255), False), True),
        ("designer_d_redo.png", arrow(GREY, True), True),
        ("designer_redo.png", arrow((20, 140, 40, 255), True), True),
        ("camera.png", camera(), True),
        ("intensity.png", intensity(), False),
        ("color.png", colour_strip(), False),
    ]
    second = {n: SECOND[n]() for n in ICONS}
    out += [(n + "_1", second[n], True) for n in ICONS]
    out += [("secretsquirrel.png", solid(squirrel()), False)]
    for k in range(2, 6):
        out += [(n + "_" + str(k), second[n], True) for n in ICONS]
    return out


def main():
    recs = records()
    assert len(recs) == 68
    blobs = {}
    lines = [
        "// Generated by scripts/make_embedded_images.py: the dialog pictures, each",
        "// a 32-bit image compressed with zlib behind its 4-byte big-endian size.",
        '#include "ui/main/embeddedimages.h"',
        "",
        "namespace {",
        "",
    ]
    names = []
    players = [(n, player(n.split("_")[1]), True) for n in PLAYER]
    for name, canvas, alpha in recs + players:
        raw = canvas.data()
        key = raw
        if key not in blobs:
            ident = "image_%d" % len(blobs)
            blob = struct.pack(">I", len(raw)) + zlib.compress(raw, 9)
            blobs[key] = (ident, len(blob))
            lines.append("const unsigned char %s[] = {" % ident)
            for i in range(0, len(blob), 16):
                lines.append("    " + ", ".join("0x%02x" % b for b in blob[i : i + 16]) + ",")
            lines.append("};")
            lines.append("")
        names.append((name, canvas.w, canvas.h, blobs[key], alpha))
    lines.append("} // namespace")
    lines.append("")
    lines.append("const EmbeddedImage embeddedImages[] = {")
    for name, w, h, (ident, size), alpha in names[: len(recs)]:
        lines.append(
            '    {%d, %d, 32, %s, %dul, 0, nullptr, %s, "%s"},'
            % (w, h, ident, size, "true" if alpha else "false", name)
        )
    lines.append("    {0, 0, 0, nullptr, 0ul, 0, nullptr, false, nullptr},")
    lines.append("};")
    lines.append("")
    lines.append("const EmbeddedImage embeddedPlayerImages[] = {")
    for name, w, h, (ident, size), alpha in names[len(recs) :]:
        lines.append(
            '    {%d, %d, 32, %s, %dul, 0, nullptr, %s, "%s"},'
            % (w, h, ident, size, "true" if alpha else "false", name)
        )
    lines.append("    {0, 0, 0, nullptr, 0ul, 0, nullptr, false, nullptr},")
    lines.append("};")
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
