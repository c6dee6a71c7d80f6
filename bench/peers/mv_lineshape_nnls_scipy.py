#!/usr/bin/env python3
# Peer of the LINESHAPE areas of the profiling engine (benchmark-only
# dependency: scipy). Input: int64 window points, signal points,
# repetitions, then the signal (float64) and the window (int32). Solves
# the non-negative areas of the signal shifted to every window point with
# scipy.optimize.nnls, repetitions times, timed here; writes the seconds
# per repetition (float64) and the areas (float64) to the output file.
import sys
import time

try:
    import numpy as np
    from scipy.optimize import nnls
except ImportError:
    print("  scipy: not available")
    sys.exit(1)


def main(source, target):
    with open(source, "rb") as fh:
        points, count, reps = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=3))
        psf = np.fromfile(fh, dtype=np.float64, count=count)
        data = np.fromfile(fh, dtype=np.int32, count=points).astype(np.float64)
    half = count // 2
    matrix = np.zeros((points, points))
    for at in range(points):
        for k in range(count):
            p = at - half + k
            if 0 <= p < points:
                matrix[p, at] = psf[k]
    areas = np.zeros(points)
    start = time.perf_counter()
    for _ in range(reps):
        areas, _ = nnls(matrix, data)
    seconds = (time.perf_counter() - start) / reps
    with open(target, "wb") as fh:
        np.array([seconds]).tofile(fh)
        (areas * psf.sum()).tofile(fh)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
