#!/usr/bin/env python3
# Peer of the bucket-table benchmarks, on the same files as ours (host order,
# integers int64 unless stated):
#   files <in> <out>: n_spectra, n_points, first, end, n_buckets, the bucket
#       starts (relative to first), then n_spectra paths of 1D data files,
#       one a line; each file read with numpy.fromfile (int32) and summed
#       with numpy.add.reduceat over points first .. end.
#   swap <in> <out>: numpy.fromfile of a float64 data file and a byteswap.
#   text <in> <out>: in holds n_spectra and n_buckets; the same values as
#       ours (sin(0.001 s + 0.01 b)) written with numpy.savetxt ("%20.8f",
#       tab-separated) and read back with numpy.loadtxt; out gets the two
#       times (savetxt, loadtxt).
# Writes the seconds per pass (float64); prints the rate. Reading the files
# is part of the timing, as it is of ours.
import sys
import time

try:
    import numpy as np
except ImportError:
    print("  numpy: not available")
    sys.exit(1)


def timed(work, least=3, seconds=0.5):
    runs = 0
    start = time.perf_counter()
    while runs < least or time.perf_counter() - start < seconds:
        work()
        runs += 1
    return (time.perf_counter() - start) / runs


def files(source, target):
    with open(source, "rb") as fh:
        ns, npts, first, end, nb = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=5))
        starts = np.fromfile(fh, dtype=np.int64, count=nb)
        paths = fh.read().decode().split("\n")[:ns]

    def work():
        for p in paths:
            data = np.fromfile(p, dtype=np.int32, count=npts)
            np.add.reduceat(data[first:end].astype(np.float64), starts)

    dt = timed(work, least=1, seconds=0.0)
    with open(target, "wb") as out:
        np.array([dt], dtype=np.float64).tofile(out)
    print("  numpy fromfile + add.reduceat, %d files of %d points: %.1f ms, %.0f spectra/s" % (ns, npts, dt * 1e3, ns / dt))


def swap(source, target):
    dt = timed(lambda: np.fromfile(source, dtype="<f8").byteswap())
    size = np.fromfile(source, dtype=np.uint8).size
    with open(target, "wb") as out:
        np.array([dt], dtype=np.float64).tofile(out)
    print("  numpy fromfile + byteswap, %d bytes: %.1f ms, %.3g bytes/s" % (size, dt * 1e3, size / dt))


def text(source, target):
    ns, nb = (int(v) for v in np.fromfile(source, dtype=np.int64, count=2))
    s = np.arange(ns, dtype=np.float64)[:, None]
    b = np.arange(nb, dtype=np.float64)[None, :]
    matrix = np.sin(0.001 * s + 0.01 * b)
    name = target + ".txt"
    t0 = time.perf_counter()
    np.savetxt(name, matrix, fmt="%20.8f", delimiter="\t")
    t1 = time.perf_counter()
    back = np.loadtxt(name, delimiter="\t")
    t2 = time.perf_counter()
    assert back.shape == (ns, nb)
    with open(target, "wb") as out:
        np.array([t1 - t0, t2 - t1], dtype=np.float64).tofile(out)
    n = ns * nb
    print("  numpy savetxt %.2f s (%.3g values/s), loadtxt %.2f s (%.3g values/s)" % (t1 - t0, n / (t1 - t0), t2 - t1, n / (t2 - t1)))


if __name__ == "__main__":
    {"files": files, "swap": swap, "text": text}[sys.argv[1]](sys.argv[2], sys.argv[3])
