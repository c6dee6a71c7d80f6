// Dense linear algebra on the statistics tool's 1-based arrays.
#include "statistics/StatLinAlgebra.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <new>
#include <vector>

#include "statistics/StatPca.h"
#include "statistics/StatSvd.h"

namespace {

// Index of element (i, j) of a matrix of `rows` rows.
inline std::size_t la_at(int i, int j, int rows) {
    return static_cast<std::size_t>(j - 1) * (static_cast<std::size_t>(rows) + 1) + static_cast<std::size_t>(i);
}

inline std::size_t la_cells(int rows, int cols) {
    return static_cast<std::size_t>(cols > 0 ? cols : 0) * (static_cast<std::size_t>(rows > 0 ? rows : 0) + 1);
}

}  // namespace

// --- vectors ---------------------------------------------------------------

void vec_sub(const double* a, const double* b, double* out, int n) {
    for (int i = 1; i <= n; ++i) out[i] = a[i] - b[i];
}

void vec_add_scaled(double* a, const double* b, double s, int n) {
    for (int i = 1; i <= n; ++i) a[i] += s * b[i];
}

double vec_dot(const double* a, const double* b, int n) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += a[i] * b[i];
    return sum;
}

void vec_add_scalar(double* a, double s, int n) {
    for (int i = 1; i <= n; ++i) a[i] += s;
}

void vec_scale(double* a, double s, int n) {
    for (int i = 1; i <= n; ++i) a[i] *= s;
}

void vec_copy(const double* src, double* dst, int n) {
    for (int i = 1; i <= n; ++i) dst[i] = src[i];
}

void vec_scaled_copy(const double* a, double* out, double s, int n) {
    for (int i = 1; i <= n; ++i) out[i] = s * a[i];
}

double vec_sum_squares(const double* a, int n) { return vec_dot(a, a, n); }

double vec_norm(const double* a, int n) { return std::sqrt(vec_sum_squares(a, n)); }

int vec_normalise(double* a, int n) {
    const double norm = vec_norm(a, n);
    if (norm == 0.0) return 0;
    for (int i = 1; i <= n; ++i) a[i] /= norm;
    return 1;
}

double vec_mean(double* a, int n, int subtract) {
    if (n < 1) return 0.0;
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += a[i];
    const double mean = sum / n;
    if (subtract != 0) vec_add_scalar(a, -mean, n);
    return mean;
}

double vec_std_dev(double* a, int n, int scale) {
    if (n < 2) return 0.0;
    const double sd = std::sqrt(vec_sum_squares(a, n) / (n - 1));
    if (scale != 0 && sd > 0.0)
        for (int i = 1; i <= n; ++i) a[i] /= sd;
    return sd;
}

// --- matrices --------------------------------------------------------------

void mat_get_row(const double* m, double* out, int row, int rows, int cols) {
    for (int k = 1; k <= cols; ++k) out[k] = m[la_at(row, k, rows)];
}

void mat_set_row(double* m, const double* v, int row, int rows, int cols) {
    for (int k = 1; k <= cols; ++k) m[la_at(row, k, rows)] = v[k];
}

void mat_copy(const double* src, double* dst, int rows, int cols) {
    std::copy(src, src + la_cells(rows, cols), dst);
}

void mat_scale(double* m, double s, int rows, int cols) {
    for (int j = 1; j <= cols; ++j) vec_scale(m + la_at(0, j, rows), s, rows);
}

void mat_sqrt(double* m, int rows, int cols) {
    for (int j = 1; j <= cols; ++j)
        for (int i = 1; i <= rows; ++i) m[la_at(i, j, rows)] = std::sqrt(m[la_at(i, j, rows)]);
}

double mat_sum_squares(const double* m, int rows, int cols) {
    double sum = 0.0;
    for (int j = 1; j <= cols; ++j) sum += vec_sum_squares(m + la_at(0, j, rows), rows);
    return sum;
}

void mat_row_norms(const double* m, double* out, int rows, int cols) {
    for (int i = 1; i <= rows; ++i) out[i] = 0.0;
    for (int j = 1; j <= cols; ++j) {
        const double* col = m + la_at(0, j, rows);
        for (int i = 1; i <= rows; ++i) out[i] += col[i] * col[i];
    }
    for (int i = 1; i <= rows; ++i) out[i] = std::sqrt(out[i]);
}

void mat_cumsum_rows(double* m, int rows, int cols) {
    for (int j = 1; j <= cols; ++j)
        for (int i = 2; i <= rows; ++i) m[la_at(i, j, rows)] += m[la_at(i - 1, j, rows)];
}

void mat_cumsum_squares_cols(double* m, int rows, int cols) {
    for (int i = 1; i <= rows; ++i) {
        double sum = 0.0;
        for (int k = 1; k <= cols; ++k) {
            const double v = m[la_at(i, k, rows)];
            sum += v * v;
            m[la_at(i, k, rows)] = sum;
        }
    }
}

void mat_centre_columns(double* m, double* means, int rows, int cols) {
    for (int j = 1; j <= cols; ++j) means[j] = vec_mean(m + la_at(0, j, rows), rows, 1);
}

void mat_add_to_columns(double* m, const double* values, int rows, int cols) {
    for (int j = 1; j <= cols; ++j) vec_add_scalar(m + la_at(0, j, rows), values[j], rows);
}

void mat_scale_columns_std(double* m, double* sds, int rows, int cols) {
    for (int j = 1; j <= cols; ++j) sds[j] = vec_std_dev(m + la_at(0, j, rows), rows, 1);
}

void mat_vec_mul(const double* m, const double* x, double* y, int rows, int cols) {
    for (int i = 1; i <= rows; ++i) y[i] = 0.0;
    for (int j = 1; j <= cols; ++j) vec_add_scaled(y, m + la_at(0, j, rows), x[j], rows);
}

void mat_t_vec_mul(const double* m, const double* x, double* y, int rows, int cols) {
    for (int j = 1; j <= cols; ++j) y[j] = vec_dot(m + la_at(0, j, rows), x, rows);
}

void mat_sub_outer(double* m, const double* t, const double* v, int rows, int cols) {
    for (int j = 1; j <= cols; ++j) vec_add_scaled(m + la_at(0, j, rows), t, -v[j], rows);
}

void mat_add_outer(double* m, const double* t, const double* v, int rows, int cols) {
    for (int j = 1; j <= cols; ++j) vec_add_scaled(m + la_at(0, j, rows), t, v[j], rows);
}

void mat_mul(const double* a, const double* b, double* c, int m, int k, int n) {
    for (int j = 1; j <= n; ++j) {
        double* cj = c + la_at(0, j, m);
        for (int i = 1; i <= m; ++i) cj[i] = 0.0;
        for (int l = 1; l <= k; ++l) vec_add_scaled(cj, a + la_at(0, l, m), b[la_at(l, j, k)], m);
    }
}

void mat_t_mul(const double* a, const double* b, double* c, int k, int m, int n) {
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) c[la_at(i, j, m)] = vec_dot(a + la_at(0, i, k), b + la_at(0, j, k), k);
}

void mat_mul_t(const double* a, const double* b, double* c, int m, int n, int k) {
    for (int j = 1; j <= n; ++j) {
        double* cj = c + la_at(0, j, m);
        for (int i = 1; i <= m; ++i) cj[i] = 0.0;
        for (int l = 1; l <= k; ++l) vec_add_scaled(cj, a + la_at(0, l, m), b[la_at(j, l, n)], m);
    }
}

// --- decompositions --------------------------------------------------------

int mat_rank(const double* m, int rows, int cols) {
    if (rows < 1 || cols < 1) return 0;
    const int k = std::min(rows, cols);
    std::vector<double> c, values, work;
    try {
        c.assign(la_cells(k, k), 0.0);
        values.assign(static_cast<std::size_t>(k) + 1, 0.0);
        work.assign(la_cells(k, k), 0.0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (rows >= 2) {
        // The threaded cross product on the smaller side, scaled by
        // 1 / (rows - 1), which leaves the relative threshold unchanged.
        if (pca_cross_product(m, c.data(), rows, cols, nullptr, rows, 1) != 0) return 0;
    } else {
        double sum = 0.0;
        for (int j = 1; j <= cols; ++j) sum += m[la_at(1, j, 1)] * m[la_at(1, j, 1)];
        c[la_at(1, 1, 1)] = sum;
    }
    // Only the eigenvalues are needed: singular values of the cross product.
    if (svd_decompose(c.data(), values.data(), work.data(), nullptr, k, k, 0, 0) != 1) return 0;
    std::sort(values.begin() + 1, values.end(), std::greater<double>());
    if (!(values[1] > 0.0)) return 0;
    int rank = 0;
    while (rank < k && values[static_cast<std::size_t>(rank) + 1] > 1e-12 * values[1]) ++rank;
    return rank;
}

bool sym_eigen(const double* s, double* values, double* vectors, int n, int flag) {
    if (n < 1) return false;
    std::fill(values, values + n + 1, 0.0);
    std::fill(vectors, vectors + la_cells(n, n), 0.0);
    std::vector<double> left;
    try {
        left.assign(la_cells(n, n), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // For a symmetric positive semi-definite matrix the singular values are
    // the eigenvalues and the right singular vectors its eigenvectors.
    if (svd_decompose(s, values, left.data(), vectors, n, n, 0, flag) != 1) {
        std::fill(values, values + n + 1, 0.0);
        std::fill(vectors, vectors + la_cells(n, n), 0.0);
        return false;
    }
    return eigen_sort_desc(values, vectors, n);
}

bool eigen_sort_desc(double* values, double* vectors, int n) { return eigen_sort_desc_pca(values, vectors, n) == 1; }

bool mat_pseudo_inverse(const double* m, double* out, int n) {
    if (n < 1) return false;
    std::vector<double> w, u, v, z;
    try {
        w.assign(static_cast<std::size_t>(n) + 1, 0.0);
        u.assign(la_cells(n, n), 0.0);
        v.assign(la_cells(n, n), 0.0);
        z.assign(la_cells(n, n), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (svd_decompose(m, w.data(), u.data(), v.data(), n, n, 1, 1) != 1) return false;
    // Z = V diag(1 / w) over the positive singular values, then out = Z U'.
    for (int i = 1; i <= n; ++i)
        if (w[static_cast<std::size_t>(i)] > 0.0)
            vec_scaled_copy(v.data() + la_at(0, i, n), z.data() + la_at(0, i, n), 1.0 / w[static_cast<std::size_t>(i)], n);
    mat_mul_t(z.data(), u.data(), out, n, n, n);
    return true;
}
