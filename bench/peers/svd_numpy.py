#!/usr/bin/env python3
# numpy.linalg.svd(full_matrices=False) with one thread on the matrix of the
# input file (binary, host order: int64 rows, int64 columns, then the values
# row by row, float64). Runs `rounds` timed calls and writes their seconds,
# one a line, to the output file.
import os
import sys
import time

os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "1"
os.environ["MKL_NUM_THREADS"] = "1"

try:
    import numpy as np
except ImportError:
    print("  numpy: not available")
    sys.exit(1)


def main(source, target, rounds):
    with open(source, "rb") as fh:
        rows, cols = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=2))
        a = np.fromfile(fh, dtype=np.float64, count=rows * cols).reshape(rows, cols)
    np.linalg.svd(a, full_matrices=False)  # warm-up
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        np.linalg.svd(a, full_matrices=False)
        times.append(time.perf_counter() - t)
    with open(target, "w") as out:
        out.write("\n".join("%.9f" % t for t in times) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
