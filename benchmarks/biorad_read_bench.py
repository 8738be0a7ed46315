#!/usr/bin/python3
"""Companion of biorad_read_bench: times numpy reading the samples of a
Bio-Rad PIC file as one array.

  biorad_read_bench.py PATH X Y Z BYTES N
      print the median seconds of N np.fromfile reads of the Z x Y x X
      samples (BYTES 1 or 2 per sample, little-endian) after the 76-byte
      header
"""
import statistics
import sys
import time

import numpy as np


def main():
    path = sys.argv[1]
    x, y, z, size, runs = (int(v) for v in sys.argv[2:7])
    dtype = np.uint8 if size == 1 else np.dtype('<u2')
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        a = np.fromfile(path, dtype=dtype, count=x * y * z, offset=76).reshape(z, y, x)
        times.append(time.perf_counter() - start)
        del a
    print(f'{statistics.median(times):.6f}')


if __name__ == '__main__':
    main()
