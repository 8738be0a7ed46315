#!/usr/bin/python3
"""Times our stack filters (filters_bench) and scipy.ndimage on the same data.

Writes random 512 x 512 x 64 stacks (8 and 16 bits), runs filters_bench on
them, times the scipy.ndimage call that gives the same result on the same
stacks, and prints both with their ratio (scipy time / our time; above 1
means ours is faster).

scipy's median filter takes minutes for 15 x 15 windows and far longer for
15 x 15 x 15; for those it is timed on the first slices only (--median-slices)
and scaled up by the voxel count, which the table marks with "~". --full
times every case on the whole stack.

Usage: /usr/bin/python3 benchmarks/filters_scipy.py [path/to/filters_bench]
       [--full] [--median-slices N] [--filter REGEX]
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy import ndimage

X, Y, Z = 512, 512, 64
OPS = ['max', 'min', 'mean', 'median']
GEOMETRY = ['project', 'flipX', 'flipY', 'flipZ', 'subsample2']


def find_bench():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    for d in sorted(os.listdir(root)):
        p = os.path.join(root, d, 'filters_bench')
        if d.startswith('build') and os.access(p, os.X_OK):
            return p
    return None


def best_time(fn, repeats):
    best = None
    for _ in range(repeats):
        t = time.perf_counter()
        fn()
        dt = time.perf_counter() - t
        best = dt if best is None else min(best, dt)
    return best


def scipy_filter(op, a, k, three_d):
    size = (k, k, k) if three_d else (1, k, k)
    if op == 'max':
        return lambda: ndimage.maximum_filter(a, size=size, mode='nearest')
    if op == 'min':
        return lambda: ndimage.minimum_filter(a, size=size, mode='nearest')
    if op == 'median':
        return lambda: ndimage.median_filter(a, size=size, mode='nearest')
    # The mean that equals ours: uniform_filter in double precision, rounded
    # half up, back to the stack's type.
    return lambda: np.floor(ndimage.uniform_filter(a.astype(np.float64), size=size, mode='nearest',
                                                   output=np.float64) + 0.5).astype(a.dtype)


def scipy_geometry(op, a):
    if op == 'project':
        return lambda: a.max(axis=0)
    if op == 'flipX':
        return lambda: np.ascontiguousarray(a[:, :, ::-1])
    if op == 'flipY':
        return lambda: np.ascontiguousarray(a[:, ::-1])
    if op == 'flipZ':
        return lambda: np.ascontiguousarray(a[::-1])

    def subsample():
        p = np.pad(a, ((0, Z % 2), (0, Y % 2), (0, X % 2)), mode='edge').astype(np.float64)
        s = p.reshape(Z // 2, 2, Y // 2, 2, X // 2, 2).sum(axis=(1, 3, 5))
        return np.floor(s / 8 + 0.5).astype(a.dtype)
    return subsample


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('bench', nargs='?', default=None)
    parser.add_argument('--full', action='store_true')
    parser.add_argument('--median-slices', type=int, default=4)
    parser.add_argument('--filter', default='.')
    args = parser.parse_args()
    bench = args.bench or find_bench()
    if not bench:
        sys.exit('filters_bench not found; give its path')

    load_before = os.getloadavg()
    rng = np.random.default_rng(1100)
    stacks = {8: rng.integers(0, 256, size=(Z, Y, X), dtype=np.uint8),
              16: rng.integers(0, 65536, size=(Z, Y, X), dtype=np.uint16)}

    with tempfile.TemporaryDirectory() as tmp:
        stacks[8].tofile(os.path.join(tmp, 'stack8.raw'))
        stacks[16].tofile(os.path.join(tmp, 'stack16.raw'))
        out = os.path.join(tmp, 'bench.json')
        env = dict(os.environ, GELK_FILTER_BENCH_DATA=tmp)
        subprocess.run([bench, '--benchmark_out=' + out, '--benchmark_out_format=json',
                        '--benchmark_filter=' + '|'.join(['BM_Filter', 'BM_Geometry'])],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            results = json.load(f)['benchmarks']

    ours = {}
    for r in results:
        name = r['name']
        m = re.match(r'BM_Filter/op:(\d)/bits:(\d+)/kernel:(\d+)/3d:(\d)', name)
        if m:
            op, bits, k, d3 = int(m[1]), int(m[2]), int(m[3]), int(m[4])
            ours[('%s %d-bit k%d %s' % (OPS[op], bits, k, '3D' if d3 else '2D'))] = (r['real_time'], (OPS[op], bits, k, d3))
            continue
        m = re.match(r'BM_Geometry/op:(\d)/bits:(\d+)', name)
        if m:
            op, bits = int(m[1]), int(m[2])
            ours['%s %d-bit' % (GEOMETRY[op], bits)] = (r['real_time'], (GEOMETRY[op], bits))

    threads = os.cpu_count()
    print('512 x 512 x 64 stacks; ours on up to %d threads, scipy %s on one' % (threads, __import__('scipy').__version__))
    print('load average before: %.1f %.1f %.1f' % load_before)
    print('%-24s %12s %14s %8s' % ('case', 'ours ms', 'scipy ms', 'ratio'))
    worst = None
    for case, (our_ms, key) in ours.items():
        if not re.search(args.filter, case):
            continue
        if len(key) == 4:
            op, bits, k, d3 = key
            a = stacks[bits]
            slow = op == 'median' and (k >= 15 or d3) and not args.full
            if slow:
                part = a[:args.median_slices]
                t = best_time(scipy_filter(op, part, k, d3), 1) * (Z / part.shape[0])
            else:
                t = best_time(scipy_filter(op, a, k, d3), 3 if op != 'median' else 1)
        else:
            op, bits = key
            slow = False
            t = best_time(scipy_geometry(op, stacks[bits]), 3)
        scipy_ms = t * 1000.0
        ratio = scipy_ms / our_ms
        worst = ratio if worst is None else min(worst, ratio)
        print('%-24s %12.1f %13.1f%s %8.2f' % (case, our_ms, scipy_ms, '~' if slow else ' ', ratio))
    if worst is not None:
        print('lowest ratio %.2f' % worst)
    print('load average after: %.1f %.1f %.1f' % os.getloadavg())


if __name__ == '__main__':
    main()
