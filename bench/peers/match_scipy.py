#!/usr/bin/env python3
# Peer of the bucket match benchmark, on the same files as ours (host order,
# integers int64): n_spectra, n_points, n_passes, then per pass its bucket
# count and the bucket starts (point indices), then the master path and the
# n_spectra entry paths, one a line. Each file is read once with
# numpy.fromfile (int32); per pass both spectra are summed into the buckets
# with numpy.add.reduceat and compared with scipy.spatial.distance.cosine.
# Writes the seconds of the whole match (float64); prints the rate. Reading
# the files is part of the timing, as it is of ours.
import sys
import time

try:
    import numpy as np
    from scipy.spatial.distance import cosine
except ImportError:
    print("  numpy or scipy: not available")
    sys.exit(1)


def match(source, target):
    with open(source, "rb") as fh:
        ns, npts, npasses = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=3))
        passes = []
        for _ in range(npasses):
            nb = int(np.fromfile(fh, dtype=np.int64, count=1)[0])
            passes.append(np.fromfile(fh, dtype=np.int64, count=nb))
        lines = fh.read().decode().split("\n")
    master_path, paths = lines[0], lines[1:1 + ns]
    weights = np.array([0.4 / 81 * p * p - 0.8 / 9 * p + 0.5 for p in range(npasses)])
    start = time.perf_counter()
    master = np.fromfile(master_path, dtype=np.int32, count=npts).astype(np.float64)
    scores = []
    for p in paths:
        entry = np.fromfile(p, dtype=np.int32, count=npts).astype(np.float64)
        total = 0.0
        for w, starts in zip(weights, passes):
            a = np.add.reduceat(master, starts)
            b = np.add.reduceat(entry, starts)
            total += w * (1.0 - cosine(a, b))
        scores.append(total / weights.sum())
    dt = time.perf_counter() - start
    with open(target, "wb") as out:
        np.array([dt], dtype=np.float64).tofile(out)
    print("  numpy add.reduceat + scipy cosine, %d entries of %d points: %.1f ms, %.0f entries/s (mean score %.3f)"
          % (ns, npts, dt * 1e3, ns / dt, float(np.mean(scores))))


if __name__ == "__main__":
    {"match": match}[sys.argv[1]](sys.argv[2], sys.argv[3])
