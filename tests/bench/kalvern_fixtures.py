#!/usr/bin/python3
"""Stacks for Kalvern's window tests, and the histogram CSV those tests expect,
computed here with numpy from the files themselves (not through the program).
Columns are named after the files without their folders, as the program names
one-file stacks.

  kalvern_fixtures.py make DIR
  kalvern_fixtures.py csv LO HI BINNING STANDARDISE OUT FILE[#CHANNEL]...
"""
import csv as csv_module
import os
import struct
import sys

import numpy as np

PIC_HEADER = 76
PIC_ID = 12345


def write_pic(path, stack):
    """A Bio-Rad PIC file: 76-byte little-endian header, then the sections."""
    z, y, x = stack.shape
    eight = stack.dtype == np.uint8
    header = bytearray(PIC_HEADER)
    struct.pack_into("<HHH", header, 0, x, y, z)
    struct.pack_into("<H", header, 14, 1 if eight else 0)
    struct.pack_into("<H", header, 54, PIC_ID)
    with open(path, "wb") as f:
        f.write(header)
        f.write(stack.astype("u1" if eight else "<u2").tobytes())


def read_pic(path):
    with open(path, "rb") as f:
        header = f.read(PIC_HEADER)
        x, y, z = struct.unpack_from("<HHH", header, 0)
        assert struct.unpack_from("<H", header, 54)[0] == PIC_ID
        dtype = "u1" if header[14] == 1 else "<u2"
        data = np.frombuffer(f.read(), dtype=dtype, count=x * y * z)
    return data.reshape(z, y, x, 1)


def read_tif(path):
    import tifffile
    a = tifffile.imread(path)
    if a.ndim == 3:          # pages of one channel
        a = a[..., np.newaxis]
    return a                 # z, y, x, channels


def make(out):
    rng = np.random.default_rng(7)
    os.makedirs(out, exist_ok=True)
    # 8-bit, values 0..200.
    write_pic(os.path.join(out, "a.pic"), rng.integers(0, 201, (2, 32, 48), dtype=np.uint8))
    # 16-bit holding 12-bit values 100..4000, both ends present in the projection.
    b = rng.integers(100, 3001, (3, 32, 48)).astype(np.uint16)
    b[1, 0, 0] = 4000
    b[:, 5, 5] = 100
    write_pic(os.path.join(out, "b.pic"), b)
    # 16-bit storage whose values stay under 256.
    c = rng.integers(0, 250, (3, 20, 24)).astype(np.uint16)
    c[0, 0, 0] = 251
    write_pic(os.path.join(out, "c.pic"), c)
    # 16-bit with one single value: the thumbnail paints entry 0 everywhere.
    write_pic(os.path.join(out, "flat.pic"), np.full((2, 16, 16), 3000, dtype=np.uint16))
    # A big count (above a million) for the exponent notation.
    write_pic(os.path.join(out, "big.pic"),
              np.where(np.arange(1100 * 1000).reshape(1, 1000, 1100) % 1000 == 0, 9, 4).astype(np.uint8))
    # Nothing but zeros: a real bit depth of 0.
    write_pic(os.path.join(out, "zeros.pic"), np.zeros((2, 8, 8), dtype=np.uint8))
    import tifffile
    # A multi-page TIFF whose last page points its samples past the end of the file.
    bad = os.path.join(out, "badstrip.tif")
    tifffile.imwrite(bad, rng.integers(0, 256, (3, 16, 20), dtype=np.uint8), photometric="minisblack",
                     metadata=None)
    with tifffile.TiffFile(bad) as t:
        tag = t.pages[2].tags["StripOffsets"]
        where, count = tag.valueoffset, tag.count
    with open(bad, "r+b") as f:
        f.seek(where)
        f.write(struct.pack("<I", 0x7FFFFF00) * count)
    # Two channels, chunky, 16-bit, three pages: channel 1 is channel 0 doubled.
    ch0 = rng.integers(0, 1000, (3, 16, 20)).astype(np.uint16)
    two = np.stack([ch0, ch0 * 2], axis=-1)
    tifffile.imwrite(os.path.join(out, "two.tif"), two, photometric="minisblack",
                     planarconfig="contig", metadata=None)
    # A folder of single-page TIFF files: two groups.
    series = os.path.join(out, "series")
    os.makedirs(series, exist_ok=True)
    for i in range(3):
        tifffile.imwrite(os.path.join(series, "cell_a_%02d.tif" % (i + 1)),
                         rng.integers(0, 256, (16, 20), dtype=np.uint8), metadata=None)
    # A folder of two-channel single-page TIFF files.
    series2 = os.path.join(out, "series2")
    os.makedirs(series2, exist_ok=True)
    for i in range(2):
        tifffile.imwrite(os.path.join(series2, "pair_%d.tif" % i),
                         rng.integers(0, 256, (12, 10, 2), dtype=np.uint8), photometric="minisblack",
                         planarconfig="contig", metadata=None)
    tifffile.imwrite(os.path.join(series, "dish_b_01.tif"),
                     rng.integers(0, 256, (16, 20), dtype=np.uint8), metadata=None)


def histogram(path, channel):
    stack = read_pic(path) if path.lower().endswith(".pic") else read_tif(path)
    projection = stack.max(axis=0)[..., channel]
    return np.bincount(projection.ravel().astype(np.int64))


def number(v):
    return "%.6g" % v


def csv(lo, hi, width, standardise, out, files):
    starts = np.arange(lo, hi + 1, width)
    names, columns = [], []
    for entry in files:
        path, _, ch = entry.partition("#")
        counts = histogram(path, int(ch or 0))
        counts = np.concatenate([counts, np.zeros(max(0, hi + 1 - counts.size), dtype=counts.dtype)])
        window = counts[lo:hi + 1].astype(np.float64)
        bins = np.add.reduceat(window, np.arange(0, window.size, width))
        if standardise and bins.max() > 0:
            bins = bins * (1.0 / bins.max())
        names.append(os.path.basename(path))
        columns.append(bins)
    # A spreadsheet's CSV: a name that holds a comma, a quote or a line
    # break is quoted by the csv module; the text is UTF-8.
    with open(out, "w", encoding="utf-8", newline="") as f:
        w = csv_module.writer(f, lineterminator="\n")
        w.writerow(["Xaxis"] + names)
        for i, x in enumerate(starts):
            w.writerow([number(x)] + [number(c[i]) for c in columns])


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "csv":
        csv(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == "1", sys.argv[6],
            sys.argv[7:])
    else:
        sys.exit(__doc__)
