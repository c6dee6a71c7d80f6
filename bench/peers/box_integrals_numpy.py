#!/usr/bin/env python3
# Box integrals of patterns with numpy: per spectrum the data file is read
# once, then every box is np.where(abs(x) < T, 0, x) summed. Input file
# (text): "T <threshold>", then per spectrum "S <path> <rows> <cols>"
# followed by its boxes "B <first row> <last row> <first col> <last col>"
# (1-based, both included; 1D: rows 1 1 and columns lower .. upper - 1).
# Writes the sums (int64, in order) to the output file and prints boxes/s.
import sys
import time

try:
    import numpy as np
except ImportError:
    print("  numpy: not available")
    sys.exit(1)


def read_jobs(source):
    threshold = 0
    jobs = []
    with open(source) as fh:
        for line in fh:
            w = line.split()
            if not w:
                continue
            if w[0] == "T":
                threshold = int(w[1])
            elif w[0] == "S":
                jobs.append((w[1], int(w[2]), int(w[3]), []))
            elif w[0] == "B":
                jobs[-1][3].append(tuple(int(v) for v in w[1:5]))
    return threshold, jobs


def run(threshold, jobs):
    sums = []
    for path, rows, cols, boxes in jobs:
        x = np.fromfile(path, dtype=np.int32, count=rows * cols).reshape(rows, cols)
        for fr, lr, fc, lc in boxes:
            sub = x[fr - 1:lr, fc - 1:lc]
            sums.append(int(np.where(np.abs(sub) < threshold, 0, sub).sum(dtype=np.int64)))
    return sums


def main(source, target):
    threshold, jobs = read_jobs(source)
    boxes = sum(len(j[3]) for j in jobs)
    start = time.perf_counter()
    sums = run(threshold, jobs)
    dt = time.perf_counter() - start
    np.array(sums, dtype=np.int64).tofile(target)
    print("  numpy: %d boxes in %.3f s, %.0f boxes/s" % (boxes, dt, boxes / dt if dt > 0 else 0.0))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
