#!/usr/bin/env python3
# Peer of the advanced-bucketing benchmark, on the same peak lists as ours:
# <list file> <mass tolerance> <mass from> <mass to> <output>. The list file
# names one peak list (24-byte records: mass, time, intensity as float64)
# per line. All peaks inside the mass range are sorted by mass and split
# where the gap to the next reaches the tolerance (a greedy grouping with
# the same distance rule); every spectrum's row holds the largest intensity
# of each group. Reading the lists is part of the timing, as it is of ours.
# Writes the seconds (float64); prints the rate.
import sys
import time

try:
    import numpy as np
except ImportError:
    print("  numpy: not available")
    sys.exit(1)


def group(list_file, tolerance, low, high, target):
    tolerance, low, high = float(tolerance), float(low), float(high)
    paths = [line.strip() for line in open(list_file) if line.strip()]
    record = np.dtype([("mass", "<f8"), ("time", "<f8"), ("intensity", "<f8")])
    start = time.perf_counter()
    masses, intensities, rows = [], [], []
    for row, path in enumerate(paths):
        peaks = np.fromfile(path, dtype=record)
        keep = (peaks["mass"] >= low) & (peaks["mass"] <= high)
        masses.append(peaks["mass"][keep])
        intensities.append(peaks["intensity"][keep])
        rows.append(np.full(int(keep.sum()), row, dtype=np.int64))
    mass = np.concatenate(masses)
    intensity = np.concatenate(intensities)
    row = np.concatenate(rows)
    order = np.argsort(mass, kind="stable")
    sorted_mass = mass[order]
    starts = np.concatenate(([True], np.diff(sorted_mass) >= tolerance))
    column = np.cumsum(starts) - 1
    columns = int(column[-1]) + 1 if column.size else 0
    table = np.zeros((len(paths), columns))
    np.maximum.at(table, (row[order], column), intensity[order])
    dt = time.perf_counter() - start
    with open(target, "wb") as out:
        np.array([dt], dtype=np.float64).tofile(out)
    print("  numpy sort-and-split grouping: %d peaks, %d spectra, %d columns: %.1f ms, %.2f M peaks/s"
          % (mass.size, len(paths), columns, dt * 1e3, mass.size / dt / 1e6))


if __name__ == "__main__":
    group(*sys.argv[1:])
