#!/usr/bin/env python3
# Peer of the mixture region fit benchmark, on the same data as ours (host
# order): int64 n_entries, n_points, n_regions, shift (points), then the
# regions as int64 (first, last) pairs of master points, the master and the
# n_entries entries as int32 rows. For every entry and region the master's
# region is compared with every window of the entry within +/- shift points
# by a normalised dot product, once with numpy sliding_window_view and once
# with scipy.signal.correlate (norms from cumulative sums); the best
# correlation per region is kept and averaged. Writes the seconds of both
# (float64, after the data are in memory) and their mean scores.
import sys
import time

try:
    import numpy as np
    from numpy.lib.stride_tricks import sliding_window_view
    from scipy.signal import correlate
except ImportError:
    print("  numpy or scipy: not available")
    sys.exit(1)


def best_window(entry, m, first, shift, use_correlate):
    n = len(m)
    lo = max(first - shift, 0)
    hi = min(first + shift, len(entry) - n)
    if hi < lo:
        return 0.0
    seg = entry[lo:hi + n]
    mm = float(np.dot(m, m))
    if mm == 0.0:
        return 0.0
    if use_correlate:
        dots = correlate(seg, m, mode="valid")
        sq = np.concatenate(([0.0], np.cumsum(seg * seg)))
        norms = sq[n:] - sq[:-n]
    else:
        w = sliding_window_view(seg, n)
        dots = w @ m
        norms = np.einsum("ij,ij->i", w, w)
    ok = (norms > 0) & (dots > 0)
    if not ok.any():
        return 0.0
    return float(np.max(dots[ok] / (np.sqrt(norms[ok]) * np.sqrt(mm))))


def fit(source, target):
    with open(source, "rb") as fh:
        ne, npts, nr, shift = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=4))
        regions = np.fromfile(fh, dtype=np.int64, count=2 * nr).reshape(nr, 2)
        master = np.fromfile(fh, dtype=np.int32, count=npts).astype(np.float64)
        entries = np.fromfile(fh, dtype=np.int32, count=ne * npts).reshape(ne, npts).astype(np.float64)
    results = []
    for use_correlate in (False, True):
        start = time.perf_counter()
        scores = []
        for e in entries:
            total = 0.0
            for first, last in regions:
                total += best_window(e, master[first:last], int(first), shift, use_correlate)
            scores.append(total / max(nr, 1))
        results.append((time.perf_counter() - start, float(np.mean(scores))))
    with open(target, "wb") as out:
        np.array([v for r in results for v in r], dtype=np.float64).tofile(out)
    for name, (dt, mean) in zip(("sliding_window_view + dot", "scipy.signal.correlate"), results):
        print("  numpy %s, %d entries of %d points, %d regions: %.1f ms, %.0f entries/s (mean score %.3f)"
              % (name, ne, npts, nr, dt * 1e3, ne / dt, mean))


if __name__ == "__main__":
    {"fit": fit}[sys.argv[1]](sys.argv[2], sys.argv[3])
