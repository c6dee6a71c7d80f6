#!/usr/bin/env python3
# Votes of the relative box integral check with numpy: the box integrals of
# every pattern in every spectrum (float64, spectrum-major: spectra x
# patterns x boxes) read as one array; per spectrum and pattern a box votes
# when it is not 0 and reaches the largest box divided by the factor; the
# votes are summed over the spectra. Arguments: integrals file, spectra,
# patterns, boxes, factor, output file (int32 vote sums, patterns x boxes).
# Prints patterns/s.
import sys
import time

try:
    import numpy as np
except ImportError:
    print("  numpy: not available")
    sys.exit(1)


def main(source, spectra, patterns, boxes, factor, target):
    x = np.fromfile(source, dtype=np.float64).reshape(spectra, patterns, boxes)
    start = time.perf_counter()
    largest = x.max(axis=2, keepdims=True)
    votes = (x >= largest / factor) & (x != 0) & (largest > 0)
    sums = votes.sum(axis=0, dtype=np.int32)
    dt = time.perf_counter() - start
    sums.astype(np.int32).tofile(target)
    print("  numpy: %d patterns x %d spectra in %.4f s, %.0f patterns/s" %
          (patterns, spectra, dt, patterns / dt if dt > 0 else 0.0))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), sys.argv[6])
