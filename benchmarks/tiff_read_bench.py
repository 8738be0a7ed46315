#!/usr/bin/python3
"""Companion of tiff_read_bench: makes the benchmark's multi-page TIFF and
times tifffile reading it.

  tiff_read_bench.py make PATH     write 100 pages of 1024 x 1024, 2 channels,
                                   16 bits, uncompressed, little-endian
  tiff_read_bench.py time PATH N   print the median seconds of N tifffile.imread
"""
import statistics
import sys
import time

import numpy as np
import tifffile


def make(path):
    rng = np.random.default_rng(1)
    data = rng.integers(0, 4096, (100, 1024, 1024, 2), dtype=np.uint16)
    tifffile.imwrite(path, data, photometric='minisblack', planarconfig='contig')


def measure(path, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        a = tifffile.imread(path)
        times.append(time.perf_counter() - start)
        del a
    print(f'{statistics.median(times):.6f}')


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2])
    else:
        measure(sys.argv[2], int(sys.argv[3]))
