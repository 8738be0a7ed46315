#!/usr/bin/python3
"""Companion of tiff_read_bench: makes the benchmark's multi-page TIFF and
times tifffile reading it.

  tiff_read_bench.py make PATH [KIND]  write an uncompressed little-endian stack:
      two16   (default) 100 pages of 1024 x 1024, 2 channels, 16 bits
      twelve  the same samples with a MaxSampleValue of 4095 (12 bits)
      eight   200 pages of 1024 x 1024, 1 channel, 8 bits
      full16  60 pages of 1024 x 1024, 1 channel, 16 bits over 0 .. 65535
  tiff_read_bench.py time PATH N      print the median and the best seconds of N tifffile.imread
"""
import statistics
import sys
import time

import numpy as np
import tifffile


def make(path, kind='two16'):
    rng = np.random.default_rng(1)
    if kind == 'eight':
        data = rng.integers(0, 256, (200, 1024, 1024), dtype=np.uint8)
        tifffile.imwrite(path, data, photometric='minisblack')
        return
    if kind == 'full16':
        data = rng.integers(0, 65536, (60, 1024, 1024), dtype=np.uint16)
        tifffile.imwrite(path, data, photometric='minisblack')
        return
    data = rng.integers(0, 4096, (100, 1024, 1024, 2), dtype=np.uint16)
    extra = [(281, 'H', 1, 4095, True)] if kind == 'twelve' else []
    tifffile.imwrite(path, data, photometric='minisblack', planarconfig='contig', extratags=extra)


def measure(path, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        a = tifffile.imread(path)
        times.append(time.perf_counter() - start)
        del a
    print(f'{statistics.median(times):.6f} {min(times):.6f}')


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2], *sys.argv[3:4])
    else:
        measure(sys.argv[2], int(sys.argv[3]))
