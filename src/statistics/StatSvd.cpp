#include "statistics/StatSvd.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

namespace {

constexpr double kSvdTol = 1e-200;  // a Householder vector below this counts as zero
constexpr double kSvdEps = 1e-15;   // relative precision of the diagonalisation
constexpr int kSvdMaxSweeps = 75;   // QR sweeps allowed per singular value

// 1-based column-major view: (i, j) at (j - 1)(rows + 1) + i.
struct SvdMat {
    double* d;
    std::size_t ld;
    double& operator()(int i, int j) const { return d[static_cast<std::size_t>(j - 1) * ld + static_cast<std::size_t>(i)]; }
    double* col(int j) const { return d + static_cast<std::size_t>(j - 1) * ld; }
};

// True when |x| is negligible against eps; a NaN counts as negligible so
// that the diagonalisation ends on values that are not numbers.
inline bool svd_negligible(double x, double eps) { return !(std::fabs(x) > eps); }

// Rotates columns a and b of a matrix over rows 1 .. rows:
// a' = a c + b s, b' = -a s + b c.
void svd_rotate(double* a, double* b, int rows, double c, double s) {
    for (int j = 1; j <= rows; ++j) {
        const double y = a[j], z = b[j];
        a[j] = y * c + z * s;
        b[j] = -y * s + z * c;
    }
}

// z = sqrt(f f + h h) with c = f / z, s = h / z; a zero z gives the identity
// rotation (c = 1, s = 0) instead of a division by zero.
double svd_givens(double f, double h, double& c, double& s) {
    const double z = std::sqrt(f * f + h * h);
    if (z != 0.0) {
        c = f / z;
        s = h / z;
    } else {
        c = 1.0;
        s = 0.0;
    }
    return z;
}

// Householder reduction to bidiagonal form; returns x, the largest
// |q[i]| + |e[i]|, and leaves in g the last right-hand g.
double svd_householder(SvdMat u, double* q, double* e, double* rowv, double* w, int m, int n, double& g) {
    double x = 0.0;
    g = 0.0;
    for (int i = 1; i <= n; ++i) {
        const int l = i + 1;
        e[i] = g;
        double* ci = u.col(i);
        double s = 0.0;
        for (int k = i; k <= m; ++k) s += ci[k] * ci[k];
        if (s < kSvdTol) {
            g = 0.0;
        } else {
            double f = ci[i];
            g = f < 0.0 ? std::sqrt(s) : -std::sqrt(s);
            const double h = f * g - s;
            ci[i] = f - g;
            for (int j = l; j <= n; ++j) {
                double* cj = u.col(j);
                double t = 0.0;
                for (int k = i; k <= m; ++k) t += ci[k] * cj[k];
                f = t / h;
                for (int k = i; k <= m; ++k) cj[k] += f * ci[k];
            }
        }
        q[i] = g;
        s = 0.0;
        for (int j = l; j <= n; ++j) s += u(i, j) * u(i, j);
        if (s < kSvdTol) {
            g = 0.0;
        } else {
            const double f = u(i, i + 1);
            g = f < 0.0 ? std::sqrt(s) : -std::sqrt(s);
            const double h = f * g - s;
            u(i, i + 1) = f - g;
            for (int j = l; j <= n; ++j) e[j] = u(i, j) / h;
            // For every row j > i: s_j = sum over k of u(j, k) u(i, k), then
            // u(j, k) += s_j e[k]; run column by column (same sums, same order).
            for (int k = l; k <= n; ++k) rowv[k] = u(i, k);
            for (int j = l; j <= m; ++j) w[j] = 0.0;
            for (int k = l; k <= n; ++k) {
                const double r = rowv[k];
                const double* ck = u.col(k);
                for (int j = l; j <= m; ++j) w[j] += ck[j] * r;
            }
            for (int k = l; k <= n; ++k) {
                const double ek = e[k];
                double* ck = u.col(k);
                for (int j = l; j <= m; ++j) ck[j] += w[j] * ek;
            }
        }
        const double y = std::fabs(q[i]) + std::fabs(e[i]);
        if (y > x) x = y;
    }
    return x;
}

// Accumulation of the right-hand transformations into v.
void svd_right_vectors(SvdMat u, SvdMat v, const double* e, double* rowv, int n, double g) {
    for (int i = n; i >= 1; --i) {
        const int l = i + 1;
        if (i < n) {
            if (g != 0.0) {
                const double h = u(i, i + 1) * g;
                for (int j = l; j <= n; ++j) v(j, i) = u(i, j) / h;
                for (int k = l; k <= n; ++k) rowv[k] = u(i, k);
                const double* vi = v.col(i);
                for (int j = l; j <= n; ++j) {
                    double* vj = v.col(j);
                    double s = 0.0;
                    for (int k = l; k <= n; ++k) s += rowv[k] * vj[k];
                    for (int k = l; k <= n; ++k) vj[k] += s * vi[k];
                }
            }
            for (int j = l; j <= n; ++j) v(i, j) = v(j, i) = 0.0;
        }
        v(i, i) = 1.0;
        g = e[i];
    }
}

// Accumulation of the left-hand transformations in u.
void svd_left_vectors(SvdMat u, const double* q, int m, int n) {
    for (int i = n; i >= 1; --i) {
        const int l = i + 1;
        const double g = q[i];
        for (int j = l; j <= n; ++j) u(i, j) = 0.0;
        double* ci = u.col(i);
        if (g != 0.0) {
            const double h = ci[i] * g;
            for (int j = l; j <= n; ++j) {
                double* cj = u.col(j);
                double s = 0.0;
                for (int k = l; k <= m; ++k) s += ci[k] * cj[k];
                const double f = s / h;
                for (int k = i; k <= m; ++k) cj[k] += f * ci[k];
            }
            for (int j = i; j <= m; ++j) ci[j] /= g;
        } else {
            for (int j = i; j <= m; ++j) ci[j] = 0.0;
        }
        ci[i] += 1.0;
    }
}

// Diagonalisation of the bidiagonal form (q, e) by implicit-shift QR steps.
// false when a singular value needs more than kSvdMaxSweeps sweeps.
bool svd_diagonalise(SvdMat u, SvdMat v, double* q, double* e, int m, int n, bool with_u, bool with_v,
                     double eps) {
    for (int k = n; k >= 1; --k) {
        int sweeps = 0;
        for (;;) {
            // Splitting: find l with e[l] negligible, or q[l - 1] negligible
            // (then cancel e[l] first). e[1] is always 0.
            int l = k;
            bool cancel = false;
            for (; l >= 1; --l) {
                if (svd_negligible(e[l], eps)) break;
                if (l > 1 && svd_negligible(q[l - 1], eps)) {
                    cancel = true;
                    break;
                }
            }
            if (l < 1) l = 1;
            if (cancel) {
                double c = 0.0, s = 1.0;
                const int l1 = l - 1;
                bool converged = false;
                for (int i = l; i <= k; ++i) {
                    const double f = s * e[i];
                    e[i] = c * e[i];
                    if (svd_negligible(f, eps)) {
                        converged = true;
                        break;
                    }
                    const double g = q[i];
                    const double h = std::sqrt(f * f + g * g);
                    q[i] = h;
                    c = g / h;
                    s = -f / h;
                    if (with_u) svd_rotate(u.col(l1), u.col(i), m, c, s);
                }
                if (!converged) continue;  // split again: e[l] is now 0
            }
            // Convergence test.
            double z = q[k];
            if (l == k) {
                if (z < 0.0) {
                    q[k] = -z;
                    if (with_v) {
                        double* vk = v.col(k);
                        for (int j = 1; j <= n; ++j) vk[j] = -vk[j];
                    }
                }
                break;
            }
            if (++sweeps > kSvdMaxSweeps) return false;
            // Shift from the bottom 2 x 2 minor.
            double x = q[l], y = q[k - 1], g = e[k - 1], h = e[k];
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = std::sqrt(f * f + 1.0);
            f = ((x - z) * (x + z) + h * (y / (f < 0.0 ? f - g : f + g) - h)) / x;
            // One QR sweep.
            double c = 1.0, s = 1.0;
            for (int i = l + 1; i <= k; ++i) {
                g = e[i];
                y = q[i];
                h = s * g;
                g = c * g;
                e[i - 1] = z = svd_givens(f, h, c, s);
                f = x * c + g * s;
                g = -x * s + g * c;
                h = y * s;
                y = y * c;
                if (with_v) svd_rotate(v.col(i - 1), v.col(i), n, c, s);
                q[i - 1] = z = svd_givens(f, h, c, s);
                f = c * g + s * y;
                x = -s * g + c * y;
                if (with_u) svd_rotate(u.col(i - 1), u.col(i), m, c, s);
            }
            e[l] = 0.0;
            e[k] = f;
            q[k] = x;
        }
    }
    return true;
}

}  // namespace

const char* svd_failure_text(SvdFailure failure) {
    return failure == SvdFailure::kNoConvergence ? "SVD did not converge" : "out of memory error";
}

int svd_decompose(const double* a, double* q, double* u, double* v, int m, int n, int with_u, int with_v,
                  SvdFailure* failure) {
    if (failure) *failure = SvdFailure::kNone;
    std::vector<double> e, rowv, w;
    try {
        e.assign(static_cast<std::size_t>(n) + 2, 0.0);
        rowv.assign(static_cast<std::size_t>(n) + 2, 0.0);
        w.assign(static_cast<std::size_t>(m) + 2, 0.0);
    } catch (const std::bad_alloc&) {
        if (failure) *failure = SvdFailure::kOutOfMemory;
        return 0;
    }
    const std::size_t ld = static_cast<std::size_t>(m) + 1;
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) u[static_cast<std::size_t>(j - 1) * ld + i] = a[static_cast<std::size_t>(j - 1) * ld + i];
    const SvdMat um{u, ld};
    const SvdMat vm{v, static_cast<std::size_t>(n) + 1};
    double g = 0.0;
    const double x = svd_householder(um, q, e.data(), rowv.data(), w.data(), m, n, g);
    if (with_v == 1) svd_right_vectors(um, vm, e.data(), rowv.data(), n, g);
    if (with_u == 1) svd_left_vectors(um, q, m, n);
    if (!svd_diagonalise(um, vm, q, e.data(), m, n, with_u == 1, with_v == 1, kSvdEps * x)) {
        if (failure) *failure = SvdFailure::kNoConvergence;
        return 0;
    }
    return 1;
}
