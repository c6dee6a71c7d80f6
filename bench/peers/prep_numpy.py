#!/usr/bin/env python3
# Peers of the preparation benchmark (benchmark-only dependencies: numpy,
# scipy). Each mode reads its input, times its own work and writes the
# seconds (float64) and an int64 checksum of its result to the output file.
#
#   t1      input: int64 rows, cols, first row, last row (0-based, last
#           excluded), then the int32 matrix. Column means of the positive
#           and of the other values over the row slice (truncated toward
#           zero), taken off every row as the preparation tool does.
#   cosy    input: int64 n, then the int32 n x n matrix;
#           np.where(abs(A) >= abs(A.T), A.T, A).
#   savgol  input: int64 points, half width, then the int32 row;
#           scipy.signal.savgol_filter (window 2 m + 1, order 2).
import sys
import time

try:
    import numpy as np
    from scipy import signal
except ImportError:
    print("  numpy or scipy: not available")
    sys.exit(1)


def t1(fh):
    rows, cols, r0, r1 = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=4))
    a = np.fromfile(fh, dtype=np.int32, count=rows * cols).reshape(rows, cols).astype(np.int64)
    start = time.perf_counter()
    ref = a[r0:r1]
    n = r1 - r0
    p = np.fix(np.where(ref > 0, ref, 0).sum(axis=0) / n).astype(np.int64)
    q = np.fix(np.where(ref > 0, 0, ref).sum(axis=0) / n).astype(np.int64)
    out = np.where(a > 0, np.where(a > p, a - p, 0), np.where(a < q, a - q, 0))
    return time.perf_counter() - start, int(out.sum())


def cosy(fh):
    n = int(np.fromfile(fh, dtype=np.int64, count=1)[0])
    a = np.fromfile(fh, dtype=np.int32, count=n * n).reshape(n, n)
    start = time.perf_counter()
    out = np.where(np.abs(a) >= np.abs(a.T), a.T, a)
    return time.perf_counter() - start, int(out.astype(np.int64).sum())


def savgol(fh):
    points, m = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=2))
    y = np.fromfile(fh, dtype=np.int32, count=points).astype(np.float64)
    start = time.perf_counter()
    out = signal.savgol_filter(y, 2 * m + 1, 2)
    return time.perf_counter() - start, int(np.trunc(out).astype(np.int64).sum())


def main():
    mode, source, target = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(source, "rb") as fh:
        seconds, checksum = {"t1": t1, "cosy": cosy, "savgol": savgol}[mode](fh)
    with open(target, "wb") as fh:
        np.array([seconds]).tofile(fh)
        np.array([checksum], dtype=np.int64).tofile(fh)
    print("  numpy %s: %.3f s" % (mode, seconds))


main()
