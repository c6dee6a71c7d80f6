#!/usr/bin/env python3
# The least-squares solve of the pattern profile analysis by
# numpy.linalg.lstsq. Input file (binary, host order): int64 rows, int64
# columns, then A row by row (float64), then b (float64). Writes x (float64)
# to the output file and prints solves/s.
import sys
import time

try:
    import numpy as np
except ImportError:
    print("  numpy: not available")
    sys.exit(1)


def main(source, target):
    with open(source, "rb") as fh:
        rows, cols = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=2))
        a = np.fromfile(fh, dtype=np.float64, count=rows * cols).reshape(rows, cols)
        b = np.fromfile(fh, dtype=np.float64, count=rows)
    x = None
    runs = 0
    start = time.perf_counter()
    while runs < 3 or time.perf_counter() - start < 1.0:
        x = np.linalg.lstsq(a, b, rcond=None)[0]
        runs += 1
    dt = (time.perf_counter() - start) / runs
    x.astype(np.float64).tofile(target)
    print("  numpy lstsq, %d x %d: %.3f ms, %.1f solves/s" % (rows, cols, dt * 1e3, 1.0 / dt))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
