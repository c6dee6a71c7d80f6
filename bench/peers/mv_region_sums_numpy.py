#!/usr/bin/env python3
# Peer of the plain-region sums of the profiling engine (benchmark-only
# dependency: numpy). Input: int64 points, regions, repetitions, then int64
# left and right point per region, then the int32 points. Takes
# numpy.sum(dtype=int64) over every slice left .. right - 1, repetitions
# times, timed here; writes the seconds per repetition (float64) and the
# sums (int64) to the output file.
import sys
import time

try:
    import numpy as np
except ImportError:
    print("  numpy: not available")
    sys.exit(1)


def main(source, target):
    with open(source, "rb") as fh:
        points, regions, reps = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=3))
        left = np.fromfile(fh, dtype=np.int64, count=regions)
        right = np.fromfile(fh, dtype=np.int64, count=regions)
        data = np.fromfile(fh, dtype=np.int32, count=points)
    bounds = list(zip(left.tolist(), right.tolist()))
    sums = [0] * regions
    start = time.perf_counter()
    for _ in range(reps):
        sums = [data[a:b].sum(dtype=np.int64) for a, b in bounds]
    seconds = (time.perf_counter() - start) / reps
    with open(target, "wb") as fh:
        np.array([seconds]).tofile(fh)
        np.array(sums, dtype=np.int64).tofile(fh)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
