#!/usr/bin/python3
"""The numpy side of the projection benchmarks (kalvern_bench, projection_bench):
reads a raw little-endian stack of 16-bit (or, with BYTES 1, 8-bit) samples
and prints the best time, in seconds, of the maximum-intensity projection
plus the histogram of the projection over every possible value.

  kalvern_bench_numpy.py RAWFILE Z Y X REPEATS [BYTES]
"""
import sys
import time

import numpy as np


def main():
    path, z, y, x, repeats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    dtype = "u1" if len(sys.argv) > 6 and sys.argv[6] == "1" else "<u2"
    a = np.fromfile(path, dtype=dtype).reshape(z, y, x)
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        p = a.max(axis=0)
        h = np.bincount(p.ravel(), minlength=256 if dtype == "u1" else 65536)
        best = min(best, time.perf_counter() - t0)
    print("%.9f %d" % (best, int(h.sum())))


if __name__ == "__main__":
    main()
