// MemSys5 bidiagonal eigen-solver: the squared singular values of a lower
// bidiagonal matrix, deflated one at a time from the bottom by a rotation
// sweep whose first angle is found by bisection.
#include <cmath>

#include "numerics/maxent/memsys5.h"

namespace {

struct MemPair {
    double x, y;
};

// (c, s) = (u, v) / |(u, v)|, computed without overflow; returns the length.
double mem_normalised_pair(double u, double v, double& c, double& s) {
    double h = std::fabs(u) + std::fabs(v);
    if (h == 0.0) {
        c = 1.0;
        s = 0.0;
        return 0.0;
    }
    c = u / h;
    s = v / h;
    h = h * std::sqrt(c * c + s * s);
    c = u / h;
    s = v / h;
    return h;
}

// Rows p and p + 1 of z (m columns) rotated by (c, s).
void mem_rotate_rows(std::span<double> z, int m, int p, double c, double s) {
    double* zp = z.data() + static_cast<std::size_t>(p) * m;
    double* zq = zp + m;
    for (int j = 0; j < m; ++j) {
        double a = zp[j];
        double b = zq[j];
        zp[j] = s * b + c * a;
        zq[j] = c * b - s * a;
    }
}

struct MemSweep {
    bool apply = false;
    bool converged = false;
    MemPair upper{1.0, 0.0};
    MemPair lower{0.0, -1.0};
    int k = 0;
    double bottom = 0.0;  // the last diagonal b'' of the sweep
};

// One rotation sweep from row l down to row last with the first angle of
// the trial pair (x, y); with apply set it writes d, e and z.
void mem_eigen_sweep(double tol, std::span<double> d, std::span<double> z, std::span<double> e,
                     int m, int sign, int l, int last, MemPair trial, MemSweep& sw) {
    double r = std::sqrt(trial.x * trial.x + trial.y * trial.y);
    double c = trial.x / r;
    double s = trial.y / r;
    int k = l;
    double a = d[l];
    double f = e[l + 1];
    for (;;) {
        k += 1;
        double b = d[k];
        // First rotation.
        double f1 = c * f - s * a;
        double a1 = s * f + c * a;
        double g = s * b;
        double b1 = c * b;
        if (sw.apply && sign >= 0) mem_rotate_rows(z, m, k - 1, c, s);
        // Second rotation, removing the bulge g.
        double c2 = 1.0, s2 = 0.0;
        mem_normalised_pair(a1, g, c2, s2);
        double a2 = s2 * g + c2 * a1;
        double b2 = c2 * b1 - s2 * f1;
        double f2 = s2 * b1 + c2 * f1;
        if (sw.apply) {
            d[k - 1] = a2;
            if (sign < 0) mem_rotate_rows(z, m, k - 1, c2, s2);
        }
        sw.k = k;
        sw.bottom = b2;
        // The trial angle is too large (the applying pass repeats a sweep that
        // reached the bottom, so it always runs to the end).
        if (f2 >= 0.0 && !sw.apply) {
            sw.lower = trial;
            return;
        }
        if (k >= last) {
            sw.upper = trial;
            sw.converged = sw.apply || (a2 + b2) * tol + f2 > 0.0;
            return;
        }
        // Chase the bulge into the next off-diagonal.
        double g2 = s2 * e[k + 1];
        f = c2 * e[k + 1];
        double h3 = -mem_normalised_pair(f2, g2, c, s);
        if (sw.apply) e[k] = h3;
        a = b2;
    }
}

// Deflates the bottom row `last` of the block starting at l.
void mem_eigen_deflate(double tol, std::span<double> d, std::span<double> z, std::span<double> e,
                       int m, int sign, int l, int last) {
    MemSweep sw;
    MemPair trial{0.5, -0.5};
    MemPair previous{1.0, 1.0};
    // A bisection cannot shrink below the precision of its ends; the stall test
    // ends it well before this bound.
    for (int pass = 0; pass < 4000; ++pass) {
        bool applied = sw.apply;
        mem_eigen_sweep(tol, d, z, e, m, sign, l, last, trial, sw);
        if (applied) {
            d[sw.k] = sw.bottom;
            return;
        }
        MemPair width{sw.upper.x - sw.lower.x, sw.upper.y - sw.lower.y};
        if (!sw.converged) sw.converged = !(width.x < previous.x) && !(width.y < previous.y);
        if (pass == 3998) sw.converged = true;
        previous = width;
        trial = sw.converged ? sw.upper
                             : MemPair{sw.lower.x + width.x / 2.0, sw.upper.y - width.y / 2.0};
        sw.apply = sw.converged;
    }
}

}  // namespace

int MemEigen(double tol, std::span<double> d, std::span<double> z, std::span<double> e, int n,
             int m, int sign) {
    if (n <= 0) return 0;
    if (d.size() < static_cast<std::size_t>(n) || e.size() < static_cast<std::size_t>(n) || m < 0 ||
        z.size() < static_cast<std::size_t>(n) * static_cast<std::size_t>(m))
        return -45;
    e[0] = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) z[static_cast<std::size_t>(i) * m + j] = i == j ? 1.0 : 0.0;
    if (n > 1) {
        int last = n - 1;
        int l = 0;
        while (l < last - 1 && (d[l] + d[l + 1]) * tol + e[l + 1] > 0.0) ++l;
        while (last > l) {
            mem_eigen_deflate(tol, d, z, e, m, sign, l, last);
            last -= 1;
        }
    }
    for (int i = 0; i < n; ++i) d[i] = d[i] * d[i];
    return 0;
}
