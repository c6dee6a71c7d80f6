// MemSys5 bidiagonal eigen-solver: the squared singular values of a lower
// bidiagonal matrix and the rotations that produce them.
//
// The values come out largest first, as deflating the smallest value of the
// remaining block to its bottom row orders them. They are found by one-sided
// Jacobi rotations of the bidiagonal's rows (sign >= 0: the left rotations,
// rows of z are left singular vectors) or of its columns (sign < 0: the right
// rotations, rows of z are right singular vectors). A bottom-up deflation
// sweep whose first angle is found by bisection loses the deflated value
// once the matrix nearly splits (off-diagonals of 1e-9 appear after a few
// deflations of 20 or more rows), so the rotations are chosen pairwise until
// the rows (columns) are orthogonal, which keeps every value to a few units
// of its relative precision.
#include <algorithm>
#include <array>
#include <cmath>

#include "numerics/maxent/memsys5.h"

namespace {

constexpr int kMemEigenMax = kMemCgEntries;

// One-sided Jacobi on the rows of w (n x n, row-major): rotates row pairs
// until all are orthogonal, applying the same rotations to the rows of z.
void mem_jacobi_rows(std::array<double, kMemEigenMax * kMemEigenMax>& w, int n, std::span<double> z,
                     int m, double tol) {
    auto row = [&](int i) { return w.data() + static_cast<std::size_t>(i) * n; };
    for (int sweep = 0; sweep < 100; ++sweep) {
        bool rotated = false;
        for (int p = 0; p < n - 1; ++p) {
            for (int q = p + 1; q < n; ++q) {
                double a = 0.0, b = 0.0, g = 0.0;
                const double* rp = row(p);
                const double* rq = row(q);
                for (int j = 0; j < n; ++j) {
                    a += rp[j] * rp[j];
                    b += rq[j] * rq[j];
                    g += rp[j] * rq[j];
                }
                if (g == 0.0 || std::fabs(g) <= tol * std::sqrt(a * b)) continue;
                rotated = true;
                const double zeta = (b - a) / (2.0 * g);
                const double t =
                    (zeta >= 0.0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double s = c * t;
                double* wp = row(p);
                double* wq = row(q);
                for (int j = 0; j < n; ++j) {
                    const double x = wp[j], y = wq[j];
                    wp[j] = c * x - s * y;
                    wq[j] = s * x + c * y;
                }
                double* zp = z.data() + static_cast<std::size_t>(p) * m;
                double* zq = z.data() + static_cast<std::size_t>(q) * m;
                for (int j = 0; j < m; ++j) {
                    const double x = zp[j], y = zq[j];
                    zp[j] = c * x - s * y;
                    zq[j] = s * x + c * y;
                }
            }
        }
        if (!rotated) return;
    }
}

}  // namespace

int MemEigen(double tol, std::span<double> d, std::span<double> z, std::span<double> e, int n,
             int m, int sign) {
    if (n <= 0) return 0;
    if (n > kMemEigenMax || m < 0 || m > n || d.size() < static_cast<std::size_t>(n) ||
        e.size() < static_cast<std::size_t>(n) ||
        z.size() < static_cast<std::size_t>(n) * static_cast<std::size_t>(m))
        return -45;
    e[0] = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) z[static_cast<std::size_t>(i) * m + j] = i == j ? 1.0 : 0.0;
    // The bidiagonal as a dense matrix, transposed for the right rotations.
    std::array<double, kMemEigenMax * kMemEigenMax> w{};
    for (int k = 0; k < n; ++k) {
        w[static_cast<std::size_t>(k) * n + k] = d[k];
        if (k > 0) {
            const std::size_t at = sign >= 0 ? static_cast<std::size_t>(k) * n + (k - 1)
                                             : static_cast<std::size_t>(k - 1) * n + k;
            w[at] = e[k];
        }
    }
    const double eps = 2.220446049250313e-16;
    mem_jacobi_rows(w, n, z, m, std::max(tol, eps) * n);
    std::array<double, kMemEigenMax> value{};
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += w[static_cast<std::size_t>(i) * n + j] * w[i * n + j];
        value[i] = s;
        e[i] = 0.0;
    }
    // Largest value first; the weight rows follow their values.
    std::array<int, kMemEigenMax> order{};
    for (int i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.begin() + n,
                     [&](int a, int b) { return value[a] > value[b]; });
    std::array<double, kMemEigenMax * kMemEigenMax> zs{};
    for (int i = 0; i < n; ++i) {
        d[i] = value[order[i]];
        for (int j = 0; j < m; ++j)
            zs[static_cast<std::size_t>(i) * m + j] = z[static_cast<std::size_t>(order[i]) * m + j];
    }
    std::copy(zs.begin(), zs.begin() + static_cast<std::ptrdiff_t>(n) * m, z.begin());
    return 0;
}
