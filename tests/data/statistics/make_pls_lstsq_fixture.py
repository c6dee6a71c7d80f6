#!/usr/bin/env python3
# Writes pls_lstsq_30x200.txt: the minimum-norm least-squares coefficients
# of a noisy full-rank table after centring, the result PLS must give with
# as many components as the centred table has rank.
#
# The table comes from a 64-bit linear congruential generator that the test
# repeats (tests/statistics/stat_pls_test.cpp, lstsq_table):
#   X(i, j) = 20 + sum_k (4 - k) L(i, k) F(k, j) + 0.6 E(i, j)
#   Y(i, c) = 3 c + sum_k L(i, k) G(k, c) + 0.3 H(i, c)
# with every factor 2 u - 1 (u uniform in [0, 1)), drawn in the order L, F,
# G, E, H, each row by row.
#
# Output: "n p q", then the p x q coefficients of the raw (unscaled)
# table, row by row.
import sys

import numpy as np

N, P, Q, K = 30, 200, 2, 4


class Lcg:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return 2.0 * ((self.state >> 11) * (1.0 / (1 << 53))) - 1.0

    def block(self, rows, cols):
        return [[self.next() for _ in range(cols)] for _ in range(rows)]


def table():
    g = Lcg(12345)
    l, f, gy = g.block(N, K), g.block(K, P), g.block(K, Q)
    e, h = g.block(N, P), g.block(N, Q)
    x = np.zeros((N, P))
    y = np.zeros((N, Q))
    for i in range(N):
        for j in range(P):
            s = 20.0
            for k in range(K):
                s += (4 - k) * l[i][k] * f[k][j]
            x[i, j] = s + 0.6 * e[i][j]
        for c in range(Q):
            s = 3.0 * (c + 1)
            for k in range(K):
                s += l[i][k] * gy[k][c]
            y[i, c] = s + 0.3 * h[i][c]
    return x, y


def main(path):
    x, y = table()
    xc, yc = x - x.mean(axis=0), y - y.mean(axis=0)
    b = np.linalg.lstsq(xc, yc, rcond=None)[0]
    with open(path, "w") as out:
        out.write("%d %d %d\n" % (N, P, Q))
        for row in b:
            out.write(" ".join("%.17g" % v for v in row) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "pls_lstsq_30x200.txt")
