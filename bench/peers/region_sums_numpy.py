#!/usr/bin/env python3
# Peers of the multi-integration benchmark (benchmark-only dependencies:
# numpy, scipy). Each mode reads its input, times its own work and writes
# the seconds (float64) followed by its results to the output file.
#
#   sums  input: int64 spectra, points, regions, then int64 lower and upper
#         point indices per region, then one path per line. Each spectrum
#         is read with numpy.fromfile (int32) and its region sums taken
#         from numpy.cumsum; results float64, region after region.
#   reduceat  input as sums; the region sums of each spectrum from
#         numpy.add.reduceat over the lower and upper bounds (every other
#         sum kept), the best of 20 rounds over the series.
#   stats input: int64 rows (spectra), columns (regions), then float64
#         values row after row; scipy.stats.describe over the rows of every
#         column. Results: mean and variance per column.
#   text  input as stats; numpy.savetxt then numpy.loadtxt of the matrix.
import sys
import time

try:
    import numpy as np
    from scipy import stats as sps
except ImportError:
    print("  numpy or scipy: not available")
    sys.exit(1)


def sums(source, target):
    with open(source, "rb") as fh:
        n, points, regions = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=3))
        lower = np.fromfile(fh, dtype=np.int64, count=regions)
        upper = np.fromfile(fh, dtype=np.int64, count=regions)
        paths = fh.read().decode().split("\n")[:n]
    start = time.perf_counter()
    out = np.empty((regions, n))
    for j, path in enumerate(paths):
        data = np.fromfile(path, dtype=np.int32, count=points).astype(np.float64)
        c = np.concatenate(([0.0], np.cumsum(data)))
        out[:, j] = c[upper] - c[lower]
    seconds = time.perf_counter() - start
    with open(target, "wb") as fh:
        np.array([seconds]).tofile(fh)
        out.astype(np.float64).tofile(fh)
    print("  numpy cumsum, %d spectra x %d regions: %.3f s" % (n, regions, seconds))


def reduceat(source, target):
    with open(source, "rb") as fh:
        n, points, regions = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=3))
        lower = np.fromfile(fh, dtype=np.int64, count=regions)
        upper = np.fromfile(fh, dtype=np.int64, count=regions)
        paths = fh.read().decode().split("\n")[:n]
    bounds = np.stack([lower, upper], axis=1).ravel()
    best = None
    out = np.empty((regions, n))
    for _ in range(20):
        start = time.perf_counter()
        for j, path in enumerate(paths):
            data = np.fromfile(path, dtype=np.int32, count=points).astype(np.float64)
            out[:, j] = np.add.reduceat(data, bounds)[::2]
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    with open(target, "wb") as fh:
        np.array([best]).tofile(fh)
        out.astype(np.float64).tofile(fh)
    print("  numpy add.reduceat, %d spectra x %d regions: %.2f ms" % (n, regions, best * 1e3))


def read_matrix(source):
    with open(source, "rb") as fh:
        rows, cols = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=2))
        return np.fromfile(fh, dtype=np.float64, count=rows * cols).reshape(rows, cols)


def describe(source, target):
    m = read_matrix(source)
    start = time.perf_counter()
    d = sps.describe(m, axis=0)
    seconds = time.perf_counter() - start
    with open(target, "wb") as fh:
        np.array([seconds]).tofile(fh)
        np.asarray(d.mean, dtype=np.float64).tofile(fh)
        np.asarray(d.variance, dtype=np.float64).tofile(fh)
    print("  scipy.stats.describe, %d x %d: %.3f s" % (m.shape[0], m.shape[1], seconds))


def text(source, target):
    m = read_matrix(source)
    path = target + ".txt"
    start = time.perf_counter()
    np.savetxt(path, m, fmt="%f")
    back = np.loadtxt(path)
    seconds = time.perf_counter() - start
    with open(target, "wb") as fh:
        np.array([seconds]).tofile(fh)
    print("  numpy savetxt + loadtxt, %d values: %.3f s (%d read)" % (m.size, seconds, back.size))


if __name__ == "__main__":
    {"sums": sums, "reduceat": reduceat, "stats": describe, "text": text}[sys.argv[1]](sys.argv[2], sys.argv[3])
