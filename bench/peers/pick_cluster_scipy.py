#!/usr/bin/env python3
# Peak picking and clustering with scipy: per spectrum the strict local
# maxima above a threshold (scipy.ndimage.maximum_filter over 3 x 3, the
# border rows and columns left out), then single-linkage clusters of their
# positions under the Chebyshev distance (scipy.cluster.hierarchy.fcluster,
# criterion "distance"). Input file (text): per spectrum
# "S <path> <rows> <cols> <threshold> <distance in points>". Writes the
# number of clusters per spectrum (int64) and prints spectra/s.
import sys
import time

try:
    import numpy as np
    from scipy import ndimage
    from scipy.cluster import hierarchy
except ImportError:
    print("  scipy: not available")
    sys.exit(1)


def read_jobs(source):
    jobs = []
    with open(source) as fh:
        for line in fh:
            w = line.split()
            if w and w[0] == "S":
                jobs.append((w[1], int(w[2]), int(w[3]), int(w[4]), int(w[5])))
    return jobs


def clusters(path, rows, cols, threshold, distance):
    x = np.fromfile(path, dtype=np.int32, count=rows * cols).reshape(rows, cols)
    peak = (x > threshold) & (x == ndimage.maximum_filter(x, size=3, mode="nearest"))
    peak[0, :] = peak[-1, :] = False
    peak[:, 0] = peak[:, -1] = False
    at = np.argwhere(peak)
    if len(at) < 2:
        return len(at)
    links = hierarchy.linkage(at.astype(np.float64), method="single", metric="chebyshev")
    return int(hierarchy.fcluster(links, t=distance, criterion="distance").max())


def main(source, target):
    jobs = read_jobs(source)
    start = time.perf_counter()
    counts = [clusters(*j) for j in jobs]
    dt = time.perf_counter() - start
    np.array(counts, dtype=np.int64).tofile(target)
    print("  scipy: %d spectra in %.3f s, %.1f spectra/s" % (len(jobs), dt, len(jobs) / dt if dt > 0 else 0.0))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
