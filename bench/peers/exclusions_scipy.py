#!/usr/bin/env python3
# Peer of the automatic 2D exclusion benchmark, on the same data file as
# ours: <rows> <cols> <noise factor> of a plain row-major int32 plane (one
# tile). The plane is read (numpy.fromfile), the noise taken from the
# corners, the local maxima above it found (scipy.ndimage.maximum_filter),
# the signal regions labelled (scipy.ndimage.label) and their boxes taken
# (scipy.ndimage.find_objects). Writes the seconds (float64); prints the
# rate. Reading the file is part of the timing, as it is of ours.
import sys
import time

try:
    import numpy as np
    from scipy import ndimage
except ImportError:
    print("  numpy or scipy: not available")
    sys.exit(1)


def regions(source, target, rows, cols, factor):
    rows, cols, factor = int(rows), int(cols), float(factor)
    start = time.perf_counter()
    plane = np.fromfile(source, dtype=np.int32, count=rows * cols).reshape(rows, cols)
    r, c = rows // 10, cols // 10
    corner = np.concatenate([plane[:r, :c].ravel(), plane[-r:, -c:].ravel()]).astype(np.float64)
    noise = corner.mean() + factor * corner.std()
    peaks = (ndimage.maximum_filter(plane, size=3) == plane) & (plane > noise)
    labels, n = ndimage.label(plane > noise)
    boxes = ndimage.find_objects(labels)
    dt = time.perf_counter() - start
    with open(target, "wb") as out:
        np.array([dt], dtype=np.float64).tofile(out)
    print("  numpy + scipy.ndimage (maximum_filter, label, find_objects), %d x %d: %.1f ms, %d peaks, %d regions"
          % (rows, cols, dt * 1e3, int(peaks.sum()), len(boxes)))


if __name__ == "__main__":
    regions(*sys.argv[1:])
