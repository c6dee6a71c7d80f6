#!/usr/bin/env python3
# numpy.cov(rowvar=False) of the table of the input file (binary, host order:
# int64 rows, int64 columns, then the values row by row, float64): one
# variable per column. Times `rounds` computations (at least 3) after one
# warm-up and writes to the output file (binary float64): the median seconds
# per computation, then the matrix rows named on the command line, then the
# diagonal.
import sys
import time

try:
    import numpy as np
except ImportError:
    print("  numpy: not available")
    sys.exit(1)


def main(source, target, rounds, rows):
    with open(source, "rb") as fh:
        n, p = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=2))
        x = np.fromfile(fh, dtype=np.float64, count=n * p).reshape(n, p)
    c = np.cov(x, rowvar=False)  # warm-up
    del c
    times = []
    for _ in range(max(3, rounds)):
        t = time.perf_counter()
        c = np.cov(x, rowvar=False)
        times.append(time.perf_counter() - t)
        if len(times) < max(3, rounds):
            del c
    times.sort()
    with open(target, "wb") as out:
        np.array([times[len(times) // 2]], dtype=np.float64).tofile(out)
        for r in rows:
            np.ascontiguousarray(c[r]).tofile(out)
        np.ascontiguousarray(np.diag(c)).tofile(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), [int(v) for v in sys.argv[4:]])
