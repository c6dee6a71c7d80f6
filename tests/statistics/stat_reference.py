#!/usr/bin/env python3
# Reference values of the statistics tests from numpy and scipy.
#
#   fppf <in> <out>      lines "p a b" -> lines "%.17g" of scipy f.ppf(p, a, b)
#   eig <in> <out>       a matrix (first line "rows cols", then one row a line)
#                        -> the eigenvalues of X'X / (rows - 1), descending
#   loo <in> <out> <b>   cross validation by consecutive blocks of b rows:
#                        for every left-out row (1-based) and k = 1 .. 3 the
#                        line "row k distance t2" of its projection onto the
#                        model of the kept rows (not re-centred)
import sys

import numpy as np


def read_matrix(path):
    with open(path) as fh:
        rows, cols = (int(v) for v in fh.readline().split())
        x = np.loadtxt(fh, ndmin=2)
    return x.reshape(rows, cols)


def fppf(src, dst):
    from scipy.stats import f
    with open(src) as fh, open(dst, "w") as out:
        for line in fh:
            p, a, b = line.split()
            out.write("%.17g\n" % f.ppf(float(p), int(a), int(b)))


def eig(src, dst):
    x = read_matrix(src)
    c = x.T @ x / (x.shape[0] - 1)
    w = np.sort(np.linalg.eigvalsh(c))[::-1]
    with open(dst, "w") as out:
        out.write("\n".join("%.17g" % v for v in w) + "\n")


def loo(src, dst, block):
    x = read_matrix(src)
    n = x.shape[0]
    lines = []
    for start in range(0, n, block):
        out_rows = list(range(start, min(n, start + block)))
        kept = [r for r in range(n) if r not in out_rows]
        xk = x[kept]
        c = xk.T @ xk / (len(kept) - 1)
        w, v = np.linalg.eigh(c)
        order = np.argsort(w)[::-1]
        w, v = w[order], v[:, order]
        rank = int(np.sum(w > 1e-10 * w[0]))
        for r in out_rows:
            t = x[r] @ v[:, :rank]
            for k in range(1, 4):
                dist = np.sqrt(np.sum(t[k:] ** 2))
                t2 = np.sum(t[:k] ** 2 / w[:k])
                lines.append("%d %d %.17g %.17g" % (r + 1, k, dist, t2))
    with open(dst, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "fppf":
        fppf(sys.argv[2], sys.argv[3])
    elif cmd == "eig":
        eig(sys.argv[2], sys.argv[3])
    elif cmd == "loo":
        loo(sys.argv[2], sys.argv[3], int(sys.argv[4]))
