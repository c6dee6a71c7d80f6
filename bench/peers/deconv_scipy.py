#!/usr/bin/env python3
# The 1D batch deconvolution's fit by scipy.optimize.least_squares (method
# "trf"): the same mixed Lorentz/Gauss model with a fraction per line, the
# same start values and the same wide bounds. Input file (text): line 1
# "npoints first last npeaks", then npoints data values, then per peak
# "position height half_width fraction" (positions 0-based from first).
# Prints peaks/s and the final chi-square (data units).
import sys
import time

try:
    import numpy as np
    from scipy.optimize import least_squares
except ImportError:
    print("  scipy: not available")
    sys.exit(0)


def model(p, x):
    q = p.reshape(-1, 4)
    out = np.zeros_like(x)
    for pos, h, w, f in q:
        d2 = (x - pos) ** 2 / (w * w)
        out += f * h / (1.0 + d2) + (1.0 - f) * h * np.exp(-0.6931472 * d2)
    return out


def run(path):
    with open(path) as fh:
        head = fh.readline().split()
        npoints, first, last, npeaks = (int(v) for v in head)
        data = np.array([float(fh.readline()) for _ in range(npoints)])
        start = np.array([[float(v) for v in fh.readline().split()] for _ in range(npeaks)]).ravel()
    y = data[first - 1:last - 1]
    scale = max(abs(y).max(), 1.0)
    y = y / scale
    x = np.arange(len(y), dtype=float)
    p0 = start.copy()
    p0[1::4] /= scale
    lower = np.full_like(p0, 1e-4)
    upper = np.full_like(p0, 1073741824.0)
    upper[3::4] = 1.0
    p0 = np.clip(p0, lower + 1e-12, upper - 1e-12)
    t = time.perf_counter()
    r = least_squares(lambda p: model(p, x) - y, p0, method="trf", bounds=(lower, upper))
    dt = time.perf_counter() - t
    chi = float(np.sum((r.fun * scale) ** 2))
    print("  scipy least_squares trf, %d peaks: %.3f s, %.1f peaks/s, chi-square %.6g" % (npeaks, dt, npeaks / dt, chi))


for path in sys.argv[1:]:
    run(path)
