#!/usr/bin/env python3
# The marker watershed of scikit-image on the area of the input file
# (binary, host order: int32 rows, int32 columns, int32 threshold, int32
# marker count, the markers as int32 row, column pairs, then the values row
# by row, int32): markers numbered from 1, the mask |I| > threshold, the
# image -|I|. Runs `rounds` timed calls (mask and watershed) and writes their
# seconds, one a line, to the output file.
import sys
import time

try:
    import numpy as np
    from skimage.segmentation import watershed
except ImportError:
    print("  numpy or scikit-image: not available")
    sys.exit(1)


def main(source, target, rounds):
    with open(source, "rb") as fh:
        rows, cols, threshold, count = (int(v) for v in np.fromfile(fh, dtype=np.int32, count=4))
        rc = np.fromfile(fh, dtype=np.int32, count=2 * count).reshape(count, 2)
        a = np.fromfile(fh, dtype=np.int32, count=rows * cols).reshape(rows, cols)
    markers = np.zeros((rows, cols), np.int32)
    for k, (r, c) in enumerate(rc):
        markers[r, c] = k + 1

    def once():
        mask = np.abs(a) > threshold
        return watershed(-np.abs(a), markers=markers, mask=mask)

    once()  # warm-up
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        once()
        times.append(time.perf_counter() - t)
    with open(target, "w") as out:
        out.write("\n".join("%.9f" % t for t in times) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
