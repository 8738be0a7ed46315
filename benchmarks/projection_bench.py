#!/usr/bin/python3
"""The numpy side of projection_bench: reads a raw little-endian stack of 8-
or 16-bit samples and prints the best time, in seconds, of the maximum-
intensity projection plus the histogram of the projection.

  projection_bench.py RAWFILE Z Y X BYTES REPEATS
"""
import sys
import time

import numpy as np


def main():
    path, z, y, x = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    dtype, repeats = ("u1" if sys.argv[5] == "1" else "<u2"), int(sys.argv[6])
    a = np.fromfile(path, dtype=dtype).reshape(z, y, x)
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        p = a.max(axis=0)
        h = np.bincount(p.ravel())
        best = min(best, time.perf_counter() - t0)
    print("%.9f %d" % (best, int(h.sum())))


if __name__ == "__main__":
    main()
