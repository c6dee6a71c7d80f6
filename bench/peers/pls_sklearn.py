#!/usr/bin/env python3
# scikit-learn's PLSRegression beside the statistics tool's PLS engine.
#
#   pls_sklearn.py fit <x> <y> <out> <A> <rounds>
#       times PLSRegression(n_components=A, scale=False).fit over at least
#       3 runs after a warm-up; line 1 the median seconds per fit, then the
#       coefficients (features x targets, row by row), then those of
#       numpy.linalg.lstsq (minimum norm) on the same centred tables.
#   pls_sklearn.py cv <x> <y> <out> <A> <rounds> [<groups>]
#       times cross_val_predict of the same model with LeaveOneOut, or with
#       KFold(groups) (consecutive groups, as the tool's blocks) when given;
#       `rounds` runs (at least one) after a warm-up; line 1 the median
#       seconds per cross validation, then the held-out predictions
#       (spectra x targets, row by row) of one more, untimed run whose
#       inner iterations converge to rounding (tol 1e-14): the default
#       tolerance of 1e-6 leaves differences of that order and more.
#   pls_sklearn.py pinv <x> <out> <rounds>
#       times numpy.linalg.pinv of the square matrix.
#
# Matrix files: binary, host order: int64 rows, int64 columns, then the
# values row by row (float64).
import sys
import time

try:
    import numpy as np
    from sklearn.cross_decomposition import PLSRegression
    from sklearn.model_selection import KFold, LeaveOneOut, cross_val_predict
except ImportError:
    print("  numpy or scikit-learn: not available")
    sys.exit(1)


def read_matrix(path):
    with open(path, "rb") as fh:
        rows, cols = (int(v) for v in np.fromfile(fh, dtype=np.int64, count=2))
        return np.fromfile(fh, dtype=np.float64, count=rows * cols).reshape(rows, cols)


def timed(job, rounds, warm_up=True, least=3):
    if warm_up:
        job()
    times = []
    for _ in range(max(least, rounds)):
        t = time.perf_counter()
        result = job()
        times.append(time.perf_counter() - t)
    times.sort()
    return times[len(times) // 2], result


def main(argv):
    mode = argv[1]
    if mode == "pinv":
        x = read_matrix(argv[2])
        seconds, _ = timed(lambda: np.linalg.pinv(x), int(argv[4]))
        with open(argv[3], "w") as out:
            out.write("%.9f\n" % seconds)
        return
    x, y = read_matrix(argv[2]), read_matrix(argv[3])
    a, rounds = int(argv[5]), int(argv[6])
    if mode == "fit":
        seconds, pls = timed(lambda: PLSRegression(n_components=a, scale=False).fit(x, y), rounds)
        coef = np.concatenate([(pls.x_rotations_ @ pls.y_loadings_.T).reshape(-1),
                               np.linalg.lstsq(x, y, rcond=None)[0].reshape(-1)])
    else:
        groups = KFold(n_splits=int(argv[7])) if len(argv) > 7 else LeaveOneOut()
        seconds, _ = timed(lambda: cross_val_predict(PLSRegression(n_components=a, scale=False), x, y,
                                                     cv=groups), rounds, least=1)
        coef = cross_val_predict(PLSRegression(n_components=a, scale=False, tol=1e-14, max_iter=100000), x, y,
                                 cv=groups)
    with open(argv[4], "w") as out:
        out.write("%.9f\n" % seconds)
        for v in coef.reshape(-1):
            out.write("%.17g\n" % v)


if __name__ == "__main__":
    main(sys.argv)
