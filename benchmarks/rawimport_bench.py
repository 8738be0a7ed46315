#!/usr/bin/python3
"""Companion of rawimport_bench: makes the raw stack and the folder of series
names, and times numpy and a plain Python grouping on them.

  rawimport_bench.py make PATH        write 100 slices of 512 x 512, 2 channels,
                                      16 bits little-endian, samples below 4096
  rawimport_bench.py time PATH N      median seconds of N runs of numpy.fromfile
                                      plus one bincount per slice and channel
  rawimport_bench.py names DIR        make img_tTTT_zZZZZ.tif (100 x 1000 empty files)
  rawimport_bench.py group DIR N      median seconds of N groupings of DIR (scandir,
                                      filter, case-blind sort, runs of names by re);
                                      then the number of lists and files
"""
import os
import re
import statistics
import sys
import time

X, Y, Z, C = 512, 512, 100, 2


def make(path):
    import numpy as np
    rng = np.random.default_rng(3)
    rng.integers(0, 4096, (Z, Y, X, C), dtype=np.uint16).astype('<u2').tofile(path)


def time_numpy(path, runs):
    import numpy as np
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        a = np.fromfile(path, dtype='<u2').reshape(Z, Y, X, C)
        hist = [[np.bincount(a[k, :, :, c].ravel(), minlength=65536) for c in range(C)] for k in range(Z)]
        times.append(time.perf_counter() - start)
        del a, hist
    print(f'{statistics.median(times):.6f}')


def names(folder):
    os.makedirs(folder, exist_ok=True)
    for t in range(1, 101):
        for z in range(1, 1001):
            open(os.path.join(folder, f'img_t{t:03d}_z{z:04d}.tif'), 'w').close()


def group(folder):
    # The folder filter img_t???_z????.tif, then runs of adjacent names
    # that hold the first name with its slice digits free.
    wanted = re.compile(r'img_t..._z....\.tif\Z')
    listing = [e.name for e in os.scandir(folder) if e.is_file() and wanted.match(e.name)]
    listing.sort(key=lambda n: (n.lower(), n))
    lists = []
    i = 0
    while i < len(listing):
        first = listing[i]
        pattern = re.compile(re.escape(first[:10]) + r'\d\d\d\d' + re.escape(first[14:]))
        run = [first]
        i += 1
        while i < len(listing) and pattern.search(listing[i]):
            run.append(listing[i])
            i += 1
        lists.append([os.path.join(folder, n) for n in run])
    return lists


def time_group(folder, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        lists = group(folder)
        times.append(time.perf_counter() - start)
    print(f'{statistics.median(times):.6f} {len(lists)} {sum(len(l) for l in lists)}')


if __name__ == '__main__':
    command = sys.argv[1]
    if command == 'make':
        make(sys.argv[2])
    elif command == 'time':
        time_numpy(sys.argv[2], int(sys.argv[3]))
    elif command == 'names':
        names(sys.argv[2])
    else:
        time_group(sys.argv[2], int(sys.argv[3]))
