#!/usr/bin/env python3
# Peer of the bucketing benchmarks, on the same generated data and the same
# mapped indices as ours (host order, all integers int64 unless stated):
#   1d <in> <out>: n_spectra, n_points, first, end, n_buckets, the bucket
#       starts (relative to first), then the int32 points spectrum by
#       spectrum; numpy.add.reduceat over points first .. end of each.
#   2d <in> <out>: rows, cols, nb1, nb2, the int32 row and column bucket
#       indices (-1 unmapped), then the int32 points row by row;
#       scipy.stats.binned_statistic_2d (sum) of the mapped points.
#   swap <in> <out>: numpy.fromfile of the descriptor file and a byteswap of
#       its nine doubles per record.
# Writes the seconds per pass (float64), then the float32 sums; prints the
# rate. Data conversion happens before the timing.
import sys
import time

try:
    import numpy as np
except ImportError:
    print("  numpy: not available")
    sys.exit(1)


def timed(work):
    result = None
    runs = 0
    start = time.perf_counter()
    while runs < 3 or time.perf_counter() - start < 0.5:
        result = work()
        runs += 1
    return (time.perf_counter() - start) / runs, result


def one_d(source, target):
    with open(source, "rb") as fh:
        ns, npts, first, end, nb = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=5))
        starts = np.fromfile(fh, dtype=np.int64, count=nb)
        data = np.fromfile(fh, dtype=np.int32, count=ns * npts).reshape(ns, npts)
    window = np.ascontiguousarray(data[:, first:end].astype(np.float32))
    dt, sums = timed(lambda: np.add.reduceat(window, starts, axis=1))
    with open(target, "wb") as out:
        np.array([dt], dtype=np.float64).tofile(out)
        sums.astype(np.float32).tofile(out)
    print("  numpy add.reduceat, %d x %d points: %.2f ms, %.3g points/s" % (ns, npts, dt * 1e3, ns * npts / dt))


def two_d(source, target):
    try:
        from scipy.stats import binned_statistic_2d
    except ImportError:
        print("  scipy: not available")
        sys.exit(1)
    with open(source, "rb") as fh:
        rows, cols, nb1, nb2 = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=4))
        ri = np.fromfile(fh, dtype=np.int32, count=rows)
        ci = np.fromfile(fh, dtype=np.int32, count=cols)
        data = np.fromfile(fh, dtype=np.int32, count=rows * cols).reshape(rows, cols)
    rr, cc = np.meshgrid(ri, ci, indexing="ij")
    keep = (rr >= 0) & (cc >= 0)
    x = rr[keep].astype(np.float64)
    y = cc[keep].astype(np.float64)
    v = data[keep].astype(np.float64)
    bins = [np.arange(nb1 + 1) - 0.5, np.arange(nb2 + 1) - 0.5]
    dt, res = timed(lambda: binned_statistic_2d(x, y, v, "sum", bins=bins).statistic)
    with open(target, "wb") as out:
        np.array([dt], dtype=np.float64).tofile(out)
        res.astype(np.float32).tofile(out)
    print("  scipy binned_statistic_2d, %d x %d points: %.2f ms, %.3g points/s" % (rows, cols, dt * 1e3, rows * cols / dt))


def swap(source, target):
    record = np.dtype([("values", "<f8", (9,)), ("label", "S80")])
    dt, res = timed(lambda: np.fromfile(source, dtype=record)["values"].byteswap())
    with open(target, "wb") as out:
        np.array([dt], dtype=np.float64).tofile(out)
    size = res.shape[0] * record.itemsize
    print("  numpy fromfile + byteswap, %d bytes: %.3f ms, %.3g bytes/s" % (size, dt * 1e3, size / dt))


if __name__ == "__main__":
    {"1d": one_d, "2d": two_d, "swap": swap}[sys.argv[1]](sys.argv[2], sys.argv[3])
