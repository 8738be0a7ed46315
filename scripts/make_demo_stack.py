#!/usr/bin/env python3
"""Writes a small synthetic confocal stack as a Bio-Rad PIC file.

Usage: make_demo_stack.py OUT.pic

The stack is 128 x 128 x 48 voxels, one 8-bit channel, with a few dozen
bright round cells (a dimmer cytoplasm around a brighter nucleus) on a dark,
slightly noisy background, and axis notes giving a voxel size of
0.2 x 0.2 x 0.5 micrometres. Only the standard library is used.
"""
import math
import random
import struct
import sys

WIDTH, HEIGHT, DEPTH = 128, 128, 48
VOXEL = (0.2, 0.2, 0.5)  # micrometres along x, y, z
CELLS = 28
SEED = 20240611


def render():
    rng = random.Random(SEED)
    volume = bytearray(WIDTH * HEIGHT * DEPTH)
    # Background: a dim haze with a little noise.
    for i in range(len(volume)):
        volume[i] = 6 + rng.randrange(6)
    for _ in range(CELLS):
        cx = rng.uniform(10, WIDTH - 10)
        cy = rng.uniform(10, HEIGHT - 10)
        cz = rng.uniform(6, DEPTH - 6)
        radius = rng.uniform(5.0, 11.0)          # in-plane radius, voxels
        zradius = 1.6 * radius * VOXEL[0] / VOXEL[2]  # a little taller than wide
        cytoplasm = rng.uniform(60, 110)
        nucleus = rng.uniform(150, 235)
        x0, x1 = max(0, int(cx - radius) - 1), min(WIDTH, int(cx + radius) + 2)
        y0, y1 = max(0, int(cy - radius) - 1), min(HEIGHT, int(cy + radius) + 2)
        z0, z1 = max(0, int(cz - zradius) - 1), min(DEPTH, int(cz + zradius) + 2)
        for z in range(z0, z1):
            dz = (z - cz) / zradius
            for y in range(y0, y1):
                dy = (y - cy) / radius
                row = (z * HEIGHT + y) * WIDTH
                for x in range(x0, x1):
                    dx = (x - cx) / radius
                    r = math.sqrt(dx * dx + dy * dy + dz * dz)
                    if r >= 1.0:
                        continue
                    # Soft edge for the cell, a brighter core for the nucleus.
                    value = cytoplasm * (1.0 - r ** 4)
                    if r < 0.45:
                        value += (nucleus - cytoplasm) * (1.0 - (r / 0.45) ** 2)
                    i = row + x
                    volume[i] = min(255, max(volume[i], int(value) + rng.randrange(8)))
    return bytes(volume)


def header():
    data_bytes = WIDTH * HEIGHT * DEPTH
    h = bytearray(76)
    struct.pack_into("<HHH", h, 0, WIDTH, HEIGHT, DEPTH)
    struct.pack_into("<I", h, 10, 76 + data_bytes)  # notes follow the samples
    struct.pack_into("<H", h, 14, 1)                # one byte per sample
    struct.pack_into("<H", h, 54, 12345)            # file id
    struct.pack_into("<B", h, 64, 60)               # lens
    struct.pack_into("<f", h, 66, 1.0)              # magnification
    return bytes(h)


def axis_size(v):
    """The size as '%12e' with a three-digit exponent: 1.524000e-001."""
    mantissa, exponent = ("%.6e" % v).split("e")
    sign, digits = exponent[0], exponent[1:]
    return ("%se%s%03d" % (mantissa, sign, int(digits))).rjust(12)


def notes():
    out = bytearray()
    for i, (axis, size) in enumerate(zip((2, 3, 4), VOXEL)):
        text = "AXIS_%d 001 0.000000e+00 %s microns" % (axis, axis_size(size))
        text = text.ljust(79 if axis == 2 else 80)[:80].encode("latin-1")
        more = 1 if i < 2 else 0
        note = struct.pack("<HIHHHHH", 0xFFFF, more, 0, 1, 20, 0, 0)
        out += note + text + bytes(80 - len(text))
    return bytes(out)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: %s OUT.pic\n" % argv[0])
        return 2
    with open(argv[1], "wb") as f:
        f.write(header())
        f.write(render())
        f.write(notes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
