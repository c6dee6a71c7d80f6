#!/usr/bin/env python3
# The spectra-algebra peer: numpy's mean, max, min and population std over
# a series of data files (raw int32, host order; one path a line in the
# list file), read with np.fromfile in chunks of 256 spectra; and, given a
# shifted spectrum and its cell bounds (float64 pairs of fractional points
# from 1), the bin average of its points over those cells. Writes the mean
# (float64) to the output file and prints points/s of each.
import sys
import time

try:
    import numpy as np
except ImportError:
    print("  numpy: not available")
    sys.exit(1)

CHUNK = 256


def stream(paths, step):
    for first in range(0, len(paths), CHUNK):
        block = np.stack([np.fromfile(p, dtype=np.int32) for p in paths[first:first + CHUNK]])
        step(block.astype(np.float64))


def reduce_all(paths):
    acc = {}

    def step(block):
        if not acc:
            acc["sum"] = block.sum(axis=0)
            acc["sq"] = (block * block).sum(axis=0)
            acc["max"] = block.max(axis=0)
            acc["min"] = block.min(axis=0)
        else:
            acc["sum"] += block.sum(axis=0)
            acc["sq"] += (block * block).sum(axis=0)
            np.maximum(acc["max"], block.max(axis=0), out=acc["max"])
            np.minimum(acc["min"], block.min(axis=0), out=acc["min"])

    stream(paths, step)
    n = len(paths)
    mean = acc["sum"] / n
    std = np.sqrt(np.maximum(acc["sq"] / n - mean * mean, 0.0))
    return mean, std


def timed(label, points, fn):
    start = time.perf_counter()
    value = fn()
    dt = time.perf_counter() - start
    print("  numpy %-22s %9.1f ms, %.3g points/s" % (label + ":", dt * 1e3, points / dt))
    return value


def main(list_file, mean_file, shifted=None, bounds_file=None):
    with open(list_file) as fh:
        paths = [line.strip() for line in fh if line.strip()]
    size = np.fromfile(paths[0], dtype=np.int32).size
    points = float(size) * len(paths)

    def only(reducer):
        out = {}
        stream(paths, lambda b: out.__setitem__("v", reducer(b, out.get("v"))))
        return out["v"]

    mean = timed("mean", points, lambda: only(lambda b, v: b.sum(axis=0) + (v if v is not None else 0)) / len(paths))
    timed("upper envelope", points, lambda: only(lambda b, v: b.max(axis=0) if v is None else np.maximum(v, b.max(axis=0))))
    timed("lower envelope", points, lambda: only(lambda b, v: b.min(axis=0) if v is None else np.minimum(v, b.min(axis=0))))
    timed("mean + 2 std", points, lambda: (lambda m, s: m + 2 * s)(*reduce_all(paths)))
    mean.astype(np.float64).tofile(mean_file)
    if shifted and bounds_file:
        x = np.fromfile(shifted, dtype=np.int32).astype(np.float64)
        bounds = np.fromfile(bounds_file, dtype=np.float64).reshape(-1, 2) - 1.0
        inside = (bounds[:, 0] >= 0) & (bounds[:, 1] < x.size - 1)
        lo, hi = bounds[inside, 0], bounds[inside, 1]

        def bin_average():
            c = np.concatenate(([0.0], np.cumsum(x)))
            a = np.floor(lo).astype(np.int64)
            b = np.floor(hi).astype(np.int64) + 1
            return (c[b] - c[a]) / (b - a)

        timed("bin average", float(lo.size), bin_average)


if __name__ == "__main__":
    main(*sys.argv[1:])
