#!/usr/bin/env python3
# scikit-learn's PCA(n_components=k, svd_solver="full").fit_transform on the
# matrix of the input file (binary, host order: int64 rows, int64 columns,
# then the values row by row, float64). Times `rounds` fits (at least 3)
# after one warm-up and writes the median seconds per fit on line 1 and
# explained_variance_ (one value a line) after it.
import sys
import time

try:
    import numpy as np
    from sklearn.decomposition import PCA
except ImportError:
    print("  numpy or scikit-learn: not available")
    sys.exit(1)


def main(source, target, k, rounds):
    with open(source, "rb") as fh:
        rows, cols = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=2))
        x = np.fromfile(fh, dtype=np.float64, count=rows * cols).reshape(rows, cols)
    pca = PCA(n_components=k, svd_solver="full")
    pca.fit_transform(x)  # warm-up
    times = []
    for _ in range(max(3, rounds)):
        pca = PCA(n_components=k, svd_solver="full")
        t = time.perf_counter()
        pca.fit_transform(x)
        times.append(time.perf_counter() - t)
    times.sort()
    with open(target, "w") as out:
        out.write("%.9f\n" % times[len(times) // 2])
        out.write("\n".join("%.17g" % v for v in pca.explained_variance_) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
