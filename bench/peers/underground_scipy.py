#!/usr/bin/env python3
# The moving minimum of the underground filter by
# scipy.ndimage.minimum_filter1d: a window of 2 h points, data[i - h] ..
# data[i + h - 1], for each half window h given. Input: one value per line.
# Prints points/s for each half window.
import sys
import time

try:
    import numpy as np
    from scipy.ndimage import minimum_filter1d
except ImportError:
    print("  scipy: not available")
    sys.exit(0)


def run(path, halves):
    data = np.loadtxt(path, dtype=np.int32)
    for h in halves:
        repeats = 20
        t = time.perf_counter()
        for _ in range(repeats):
            m = minimum_filter1d(data, size=2 * h, origin=0, mode="nearest")
            out = data - m
        dt = (time.perf_counter() - t) / repeats
        print("  scipy minimum_filter1d, half window %d: %.3g s, %.4g points/s" % (h, dt, len(data) / dt))


run(sys.argv[1], [int(v) for v in sys.argv[2:]])
