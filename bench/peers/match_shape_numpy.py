#!/usr/bin/env python3
# Peers of the lineshape match and signal segment benchmarks, on the same
# files as ours.
#
# lineshape <input> <output>: input holds (int64) n_entries, n_points,
# region first, region length, shift range N, then the master path and the
# entry paths one a line. Each spectrum is read with numpy.fromfile (int32);
# for each of 5 passes (bucket widths 2, 4, .. 10 points) the master region's
# bucket sums are compared with those of every shifted entry region (the
# 2N shifts at once: numpy sliding_window_view, a reshape sum into buckets
# and a normalised dot), and the best mean over the passes is kept. Writes the
# seconds (float64).
#
# segments <input> <output>: input holds (int64) n_points, gap, repeats, then
# the row (int32). Times repeats of scipy.ndimage.binary_closing of the
# signal mask (a structure of gap + 1 points) followed by scipy.ndimage.label.
import sys
import time

try:
    import numpy as np
    from numpy.lib.stride_tricks import sliding_window_view
    from scipy import ndimage
except ImportError:
    print("  numpy or scipy: not available")
    sys.exit(1)


def lineshape(source, target):
    with open(source, "rb") as fh:
        ne, npts, first, length, shifts = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=5))
        lines = fh.read().decode().split("\n")
    master_path, paths = lines[0], lines[1:1 + ne]
    start = time.perf_counter()
    master = np.fromfile(master_path, dtype=np.int32, count=npts).astype(np.float64)
    region = master[first:first + length]
    best = []
    for p in paths:
        entry = np.fromfile(p, dtype=np.int32, count=npts).astype(np.float64)
        windows = sliding_window_view(entry[first - shifts:first + shifts + length - 1], length)
        total = np.zeros(windows.shape[0])
        for w in (2, 4, 6, 8, 10):
            nb = length // w
            a = region[:nb * w].reshape(nb, w).sum(axis=1)
            b = windows[:, :nb * w].reshape(windows.shape[0], nb, w).sum(axis=2)
            total += (b @ a) / (np.linalg.norm(b, axis=1) * np.linalg.norm(a) + 1e-300)
        best.append(float(np.max(total / 5.0)))
    dt = time.perf_counter() - start
    with open(target, "wb") as out:
        np.array([dt], dtype=np.float64).tofile(out)
    print("  numpy sliding_window_view + dot, %d entries, %d shifts x 5 passes: %.1f ms, %.1f entries/s (best %.3f)"
          % (ne, 2 * shifts, dt * 1e3, ne / dt, float(np.mean(best))))


def segments(source, target):
    with open(source, "rb") as fh:
        npts, gap, repeats = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=3))
        row = np.fromfile(fh, dtype=np.int32, count=npts)
    structure = np.ones(gap + 1, dtype=bool)
    start = time.perf_counter()
    for _ in range(repeats):
        closed = ndimage.binary_closing(row != 0, structure=structure)
        _, count = ndimage.label(closed)
    dt = time.perf_counter() - start
    with open(target, "wb") as out:
        np.array([dt], dtype=np.float64).tofile(out)
    print("  scipy binary_closing + label, %d points x %d: %.2f ms a row (%d segments)"
          % (npts, repeats, dt * 1e3 / repeats, count))


if __name__ == "__main__":
    {"lineshape": lineshape, "segments": segments}[sys.argv[1]](sys.argv[2], sys.argv[3])
