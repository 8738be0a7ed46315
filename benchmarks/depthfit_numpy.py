#!/usr/bin/python3
"""The numpy side of the depth-correction fit (depthfit_bench and the
automatic correction's tests): the corrected entropy of one channel from its
slice histograms, under the power curve of the manual page, and its deficit
from the bit depth.

  depthfit_numpy.py RAW Z Y X BYTES BINS BITDEPTH SCALE OFFSET MAX eval POWER...
      prints one deficit per power ("%.17g")
  depthfit_numpy.py RAW Z Y X BYTES BINS BITDEPTH SCALE OFFSET MAX grid FROM TO STEP
      prints the grid search's power and its deficit
  depthfit_numpy.py RAW Z Y X BYTES BINS BITDEPTH SCALE OFFSET MAX time REPEATS FROM TO STEP
      prints the best seconds of one evaluation (power 1) and of the whole grid search

The samples are one channel, little-endian, slice after slice. Only the
filled bins of the slice histograms are visited.
"""
import sys
import time

import numpy as np


def power_curve(n, scale, power, offset, maxf):
    i = np.arange(n, dtype=np.float64)
    v = np.ones(n)
    if n > 1:
        m = i >= offset
        v[m] = 1.0 + ((i[m] - offset) / (n - 1)) ** power * maxf * scale
    return np.minimum(v, float(maxf))


class Channel:
    def __init__(self, samples, z, bins, bitdepth):
        self.bins = bins
        self.bitdepth = bitdepth
        self.total = float(samples.size)
        hist = np.stack([np.bincount(s.ravel(), minlength=bins)[:bins] for s in samples.reshape(z, -1)])
        self.slice, self.bin = np.nonzero(hist)
        self.count = hist[self.slice, self.bin].astype(np.float64)
        self.binf = self.bin.astype(np.float64)
        self.z = z

    def deficit(self, factors):
        v = self.binf * factors[self.slice]
        bins = self.bins
        H = np.zeros(bins + 1)
        neg = ~(v >= 0)
        k = np.floor(np.where(neg, 0, v))
        low = (k + 1 < bins) & ~neg
        f = v - k
        kl = k[low].astype(np.int64)
        H[:bins + 1] += np.bincount(kl, weights=self.count[low] * (1.0 - f[low]), minlength=bins + 1)
        H[:bins + 1] += np.bincount(kl + 1, weights=self.count[low] * f[low], minlength=bins + 1)
        top = ~low & ~neg
        H[bins - 1] += self.count[top].sum()
        H[0] += self.count[neg].sum()
        p = H[H > 0] / self.total
        return self.bitdepth - float(-(p * np.log2(p)).sum())


def grid(ch, curve_of, lo, hi, step):
    best = lo
    best_value = ch.deficit(curve_of(lo))
    x = lo
    while x <= hi:
        v = ch.deficit(curve_of(x))
        if v < best_value:
            best_value, best = v, x
        x += step
    return best, best_value


def main():
    a = sys.argv
    path, z, y, x, nbytes, bins, bitdepth = a[1], int(a[2]), int(a[3]), int(a[4]), int(a[5]), int(a[6]), int(a[7])
    scale, offset, maxf, mode = float(a[8]), float(a[9]), int(a[10]), a[11]
    samples = np.fromfile(path, dtype="u1" if nbytes == 1 else "<u2").reshape(z, y, x)
    ch = Channel(samples, z, bins, bitdepth)

    def curve_of(p):
        return power_curve(z, scale, p, offset, maxf)

    if mode == "eval":
        for p in a[12:]:
            print("%.17g" % ch.deficit(curve_of(float(p))))
    elif mode == "grid":
        best, value = grid(ch, curve_of, float(a[12]), float(a[13]), float(a[14]))
        print("%.17g %.17g" % (best, value))
    elif mode == "time":
        repeats, lo, hi, step = int(a[12]), float(a[13]), float(a[14]), float(a[15])
        one = whole = float("inf")
        for _ in range(repeats):
            t0 = time.perf_counter()
            ch.deficit(curve_of(1.0))
            one = min(one, time.perf_counter() - t0)
        for _ in range(max(1, repeats // 10)):
            t0 = time.perf_counter()
            grid(ch, curve_of, lo, hi, step)
            whole = min(whole, time.perf_counter() - t0)
        print("%.9f %.9f" % (one, whole))


if __name__ == "__main__":
    main()
