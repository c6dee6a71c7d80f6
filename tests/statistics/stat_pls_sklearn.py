#!/usr/bin/env python3
# Reference PLS of the statistics tests from scikit-learn.
#
#   stat_pls_sklearn.py <x> <y> <out> <components>
#
# x and y: a matrix each (first line "rows cols", then one row a line). Fits
# PLSRegression(n_components, scale=False, tol=1e-12, max_iter=10000) and
# writes, one value a line, row by row: T (rows x A), W (cols x A),
# P (cols x A), Q (q x A), B (cols x q) and the fitted Y (rows x q).
import sys

try:
    import numpy as np
    from sklearn.cross_decomposition import PLSRegression
except ImportError:
    sys.exit(2)


def read_matrix(path):
    with open(path) as fh:
        rows, cols = (int(v) for v in fh.readline().split())
        x = np.loadtxt(fh, ndmin=2)
    return x.reshape(rows, cols)


def main(xp, yp, out, a):
    x, y = read_matrix(xp), read_matrix(yp)
    pls = PLSRegression(n_components=a, scale=False, tol=1e-12, max_iter=10000)
    pls.fit(x, y)
    t = pls.transform(x)
    coef = pls.x_rotations_ @ pls.y_loadings_.T
    with open(out, "w") as fh:
        for m in (t, pls.x_weights_, pls.x_loadings_, pls.y_loadings_, coef, pls.predict(x).reshape(len(x), -1)):
            for v in np.asarray(m).reshape(-1):
                fh.write("%.17g\n" % v)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]))
