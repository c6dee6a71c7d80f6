// Singular value decomposition (Householder bidiagonalisation and shifted QR
// on the bidiagonal matrix), the pseudo-inverse built on it, and the dense
// matrix helpers of the fits.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "numerics/fit_report.h"
#include "numerics/math_lib_fit.h"

namespace {

// sqrt(a^2 + b^2) without overflow.
double hypot_safe(double a, double b) {
    const double absa = std::fabs(a);
    const double absb = std::fabs(b);
    if (absa > absb) return absa * std::sqrt(1.0 + (absb / absa) * (absb / absa));
    if (absb == 0.0) return 0.0;
    return absb * std::sqrt(1.0 + (absa / absb) * (absa / absb));
}

double sign_of(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// Row-major view of an m x n matrix.
struct Mat {
    double* d;
    int cols;
    double& operator()(int i, int j) const { return d[static_cast<long>(i) * cols + j]; }
};

// Householder reduction of a to upper bidiagonal form: the diagonal into w,
// the super-diagonal into e. Returns the norm estimate.
double bidiagonalise(Mat a, int m, int n, double* w, double* e) {
    double g = 0.0, scale = 0.0, anorm = 0.0;
    for (int i = 0; i < n; ++i) {
        const int l = i + 1;
        e[i] = scale * g;
        g = scale = 0.0;
        double s = 0.0;
        for (int k = i; k < m; ++k) scale += std::fabs(a(k, i));
        if (scale != 0.0) {
            for (int k = i; k < m; ++k) {
                a(k, i) /= scale;
                s += a(k, i) * a(k, i);
            }
            double f = a(i, i);
            g = -sign_of(std::sqrt(s), f);
            const double h = f * g - s;
            a(i, i) = f - g;
            for (int j = l; j < n; ++j) {
                s = 0.0;
                for (int k = i; k < m; ++k) s += a(k, i) * a(k, j);
                f = s / h;
                for (int k = i; k < m; ++k) a(k, j) += f * a(k, i);
            }
            for (int k = i; k < m; ++k) a(k, i) *= scale;
        }
        w[i] = scale * g;
        g = s = scale = 0.0;
        if (i != n - 1) {
            for (int k = l; k < n; ++k) scale += std::fabs(a(i, k));
            if (scale != 0.0) {
                for (int k = l; k < n; ++k) {
                    a(i, k) /= scale;
                    s += a(i, k) * a(i, k);
                }
                const double f = a(i, l);
                g = -sign_of(std::sqrt(s), f);
                const double h = f * g - s;
                a(i, l) = f - g;
                for (int k = l; k < n; ++k) e[k] = a(i, k) / h;
                for (int j = l; j < m; ++j) {
                    s = 0.0;
                    for (int k = l; k < n; ++k) s += a(j, k) * a(i, k);
                    for (int k = l; k < n; ++k) a(j, k) += s * e[k];
                }
                for (int k = l; k < n; ++k) a(i, k) *= scale;
            }
        }
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(e[i]));
    }
    return anorm;
}

// The right-hand transformations into v (n x n), last column first.
void accumulate_right(Mat a, Mat v, int n, const double* e) {
    int l = n;
    double g = 0.0;
    for (int i = n - 1; i >= 0; --i) {
        if (i < n - 1) {
            if (g != 0.0) {
                for (int j = l; j < n; ++j) v(j, i) = (a(i, j) / a(i, l)) / g;
                for (int j = l; j < n; ++j) {
                    double s = 0.0;
                    for (int k = l; k < n; ++k) s += a(i, k) * v(k, j);
                    for (int k = l; k < n; ++k) v(k, j) += s * v(k, i);
                }
            }
            for (int j = l; j < n; ++j) v(i, j) = v(j, i) = 0.0;
        }
        v(i, i) = 1.0;
        g = e[i];
        l = i;
    }
}

// The left-hand transformations into a, which becomes U.
void accumulate_left(Mat a, int m, int n, const double* w) {
    for (int i = n - 1; i >= 0; --i) {
        const int l = i + 1;
        double g = w[i];
        for (int j = l; j < n; ++j) a(i, j) = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j < n; ++j) {
                double s = 0.0;
                for (int k = l; k < m; ++k) s += a(k, i) * a(k, j);
                const double f = (s / a(i, i)) * g;
                for (int k = i; k < m; ++k) a(k, j) += f * a(k, i);
            }
            for (int j = i; j < m; ++j) a(j, i) *= g;
        } else {
            for (int j = i; j < m; ++j) a(j, i) = 0.0;
        }
        a(i, i) += 1.0;
    }
}

// Rotates columns p and q of an r-row matrix by (c, s).
void rotate_columns(Mat x, int rows, int p, int q, double c, double s) {
    for (int j = 0; j < rows; ++j) {
        const double y = x(j, p);
        const double z = x(j, q);
        x(j, p) = y * c + z * s;
        x(j, q) = z * c - y * s;
    }
}

// One implicitly shifted QR sweep on rows l..k of the bidiagonal matrix.
void qr_sweep(Mat a, Mat v, int m, int n, double* w, double* e, int l, int k) {
    double x = w[l];
    const int nm = k - 1;
    double y = w[nm];
    double z = w[k];
    double g = e[nm];
    double h = e[k];
    double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
    g = hypot_safe(f, 1.0);
    f = ((x - z) * (x + z) + h * ((y / (f + sign_of(g, f))) - h)) / x;
    double c = 1.0, s = 1.0;
    for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = e[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = hypot_safe(f, h);
        e[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        rotate_columns(v, n, j, i, c, s);
        z = hypot_safe(f, h);
        w[j] = z;
        if (z != 0.0) {
            z = 1.0 / z;
            c = f * z;
            s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        rotate_columns(a, m, j, i, c, s);
    }
    e[l] = 0.0;
    e[k] = f;
    w[k] = x;
}

// Diagonalises the bidiagonal matrix: 0, or -1 without convergence.
int diagonalise(Mat a, Mat v, int m, int n, double* w, double* e, double anorm) {
    for (int k = n - 1; k >= 0; --k) {
        for (int its = 1; its <= 30; ++its) {
            bool cancel = true;
            int l = k;
            for (; l >= 0; --l) {
                if (std::fabs(e[l]) + anorm == anorm) {
                    cancel = false;
                    break;
                }
                if (l == 0) return -1;  // e[0] is 0: not reached
                if (std::fabs(w[l - 1]) + anorm == anorm) break;
            }
            if (cancel) {
                // Cancel e[l] by rotations of the columns of U.
                const int nm = l - 1;
                double c = 0.0, s = 1.0;
                for (int i = l; i <= k; ++i) {
                    const double f = s * e[i];
                    e[i] = c * e[i];
                    if (std::fabs(f) + anorm == anorm) break;
                    const double g = w[i];
                    double h = hypot_safe(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    rotate_columns(a, m, nm, i, c, s);
                }
            }
            if (l == k) {
                if (w[k] < 0.0) {
                    w[k] = -w[k];
                    for (int j = 0; j < n; ++j) v(j, k) = -v(j, k);
                }
                break;
            }
            if (its == 30) return -1;
            qr_sweep(a, v, m, n, w, e, l, k);
        }
    }
    return 0;
}

}  // namespace

int svd(double* a, int m, int n, double* w, double* vt) {
    if (m < n) {
        fit_report("less rows (%d) than columns *%d), no SVD\n", m, n);
        return -1;
    }
    if (n < 1) return 0;
    std::vector<double> e;
    try {
        e.assign(static_cast<std::size_t>(n), 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const Mat ma{a, n};
    const Mat mv{vt, n};
    const double anorm = bidiagonalise(ma, m, n, w, e.data());
    accumulate_right(ma, mv, n, e.data());
    accumulate_left(ma, m, n, w);
    if (diagonalise(ma, mv, m, n, w, e.data(), anorm) != 0) return -1;
    matrix_transpose_square(vt, n);
    return 0;
}

int svd_solve(const double* a, double* inverse, int n) {
    if (n < 1) return -1;
    std::vector<double> space;
    try {
        space.assign(2 * static_cast<std::size_t>(n) * n + n, 0.0);
    } catch (const std::bad_alloc&) {
        fit_report("not enough mem\n");
        return -1;
    }
    double* u = space.data();
    double* v = u + static_cast<std::size_t>(n) * n;
    double* w = v + static_cast<std::size_t>(n) * n;
    matrix_copy(a, u, n, n);
    if (svd(u, n, n, w, v) != 0) {
        fit_report("SVD failed\n");
        return -1;
    }
    matrix_transpose_square(u, n);
    matrix_transpose_square(v, n);
    for (int i = 0; i < n; ++i)
        if (w[i] != 0.0) w[i] = 1.0 / w[i];
    matrix_scale_columns(v, n, n, w);
    matrix_multiply(v, n, n, u, n, inverse);
    return 0;
}

void matrix_multiply(const double* a, int m, int k, const double* b, int n, double* c) {
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int l = 0; l < k; ++l) s += a[static_cast<long>(i) * k + l] * b[static_cast<long>(l) * n + j];
            c[static_cast<long>(i) * n + j] = s;
        }
}

void matrix_copy(const double* source, double* destination, int rows, int cols) {
    std::copy(source, source + static_cast<long>(rows) * cols, destination);
}

void matrix_scale_columns(double* m, int rows, int cols, const double* v) {
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) m[static_cast<long>(i) * cols + j] *= v[j];
}

void matrix_transpose_square(double* m, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) std::swap(m[static_cast<long>(i) * n + j], m[static_cast<long>(j) * n + i]);
}

void matrix_print(const char* title, const double* data, int rows, int cols) {
    if (title)
        fit_report("\n%s\n", title);
    else
        fit_report("\nMatrix: %d x %d \n", rows, cols);
    if (rows > 60 && cols > 6) return;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) fit_report("%20.15f", data[static_cast<long>(i) * cols + j]);
        fit_report("\n");
    }
}

void matrix_print_stack(const char* name, const double* data, int rows, int cols, int count) {
    if (rows > 60 && cols > 6) return;
    const long size = static_cast<long>(rows) * cols;
    for (int b = 0; b < count; ++b) {
        fit_report("\n%s [%d]: %d x %d \n", name, b, rows, cols);
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < cols; ++j) fit_report("%15.9f", data[b * size + static_cast<long>(i) * cols + j]);
            fit_report("\n");
        }
    }
}
