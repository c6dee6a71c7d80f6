#include "numerics/math_lib_cov.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "numerics/fit_report.h"
#include "numerics/math_lib_fit.h"
#include "data/list_sorts.h"
#include "toolkit/WUtils.h"
#include "toolkit/l_proc_lib.h"

namespace {

std::size_t cells(int rows, int cols) { return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols); }

// The divisor of a sum over n samples: n - 1, or 1 when that is 0.
double samples_divisor(int n) { return n - 1 == 0 ? 1.0 : n - 1.0; }

// BLAS dgemm (column-major, the Fortran calling convention with the hidden
// lengths of its two character arguments).
using DgemmFn = void (*)(const char*, const char*, const int*, const int*, const int*, const double*, const double*,
                         const int*, const double*, const int*, const double*, double*, const int*, std::size_t,
                         std::size_t);

DgemmFn blas_dgemm() {
    static const auto fn = reinterpret_cast<DgemmFn>(lapack_symbol("dgemm_"));
    return fn;
}

// Cross products are made in square blocks of this many columns.
constexpr int kCrossBlock = 256;

// The cross products of the columns of the rows x n table m, divided by
// divisor, into out (n x n), one block pair (bi <= bj) per item.
struct CrossProducts {
    const double* m = nullptr;
    int rows = 0, n = 0;
    double divisor = 1.0;
    double* out = nullptr;
    std::vector<std::pair<int, int>> pairs;
    DgemmFn gemm = nullptr;
};

// Block (bi, bj) of the products, computed in place and mirrored into
// block (bj, bi).
void cross_block(const CrossProducts& w, int bi, int bj) {
    const int i0 = bi * kCrossBlock, j0 = bj * kCrossBlock;
    const int ni = std::min(kCrossBlock, w.n - i0), nj = std::min(kCrossBlock, w.n - j0);
    double* c = w.out + cells(i0, w.n) + j0;
    if (w.gemm != nullptr) {
        // In column-major terms the table is m^T (n x rows, leading
        // dimension n), and this block is columns i0.. and rows j0.. of
        // m^T m with leading dimension n.
        const char plain = 'N', transposed = 'T';
        const double alpha = 1.0 / w.divisor, zero = 0.0;
        w.gemm(&plain, &transposed, &nj, &ni, &w.rows, &alpha, w.m + j0, &w.n, w.m + i0, &w.n, &zero, c, &w.n, 1, 1);
    } else {
        // Row by row rank-one updates of the block, the sums in sample
        // order.
        for (int i = 0; i < ni; ++i) std::fill(c + cells(i, w.n), c + cells(i, w.n) + nj, 0.0);
        for (int k = 0; k < w.rows; ++k) {
            const double* row = w.m + cells(k, w.n);
            for (int i = 0; i < ni; ++i) {
                const double a = row[i0 + i];
                double* target = c + cells(i, w.n);
                for (int j = 0; j < nj; ++j) target[j] += a * row[j0 + j];
            }
        }
        for (int i = 0; i < ni; ++i)
            for (int j = 0; j < nj; ++j) c[cells(i, w.n) + j] /= w.divisor;
    }
    if (bi == bj) return;
    for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj; ++j) w.out[cells(j0 + j, w.n) + i0 + i] = c[cells(i, w.n) + j];
}

int cross_items(void* argument, int from, int to) {
    const auto& w = *static_cast<const CrossProducts*>(argument);
    for (int k = from; k < to; ++k) cross_block(w, w.pairs[static_cast<std::size_t>(k)].first, w.pairs[static_cast<std::size_t>(k)].second);
    return 0;
}

// out (n x n) = m^T m / divisor of the rows x n table m, the block pairs
// spread over the worker threads (the system's BLAS per block when it is
// there).
void column_cross_products(const double* m, int rows, int n, double divisor, double* out) {
    CrossProducts w;
    w.m = m;
    w.rows = rows;
    w.n = n;
    w.divisor = divisor;
    w.out = out;
    w.gemm = blas_dgemm();
    const int blocks = (n + kCrossBlock - 1) / kCrossBlock;
    for (int bi = 0; bi < blocks; ++bi)
        for (int bj = bi; bj < blocks; ++bj) w.pairs.emplace_back(bi, bj);
    const int count = static_cast<int>(w.pairs.size());
    int result = 0;
    if (count == 1 || AppParallelItems(cross_items, &w, 0, count, nullptr, &result) != 0) cross_items(&w, 0, count);
}

double largest_not_below_zero(const std::vector<double>& v) {
    double best = 0.0;
    for (double x : v) best = std::max(best, x);
    return best;
}

double largest_magnitude(const std::vector<double>& v) {
    double best = 0.0;
    for (double x : v) best = std::max(best, std::fabs(x));
    return best;
}

// Makes out rows x cols of zeros; false (out empty) when it cannot be had.
bool make_result(std::vector<double>& out, int rows, int cols) {
    try {
        out.assign(cells(rows, cols), 0.0);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    return true;
}

// Per-column ranks of a table (0 for the largest value); skipped[i] marks a
// column without any non-zero value.
struct RankTable {
    std::vector<std::int32_t> rank;  // rows x cols, row-major like the table
    std::vector<char> skipped;
};

RankTable rank_columns(const double* m, int rows, int cols) {
    RankTable t;
    t.rank.assign(cells(rows, cols), 0);
    t.skipped.assign(static_cast<std::size_t>(cols), 0);
    std::vector<double> keys(static_cast<std::size_t>(rows));
    std::vector<std::int32_t> index(static_cast<std::size_t>(rows));
    for (int i = 0; i < cols; ++i) {
        int non_zero = 0;
        for (int k = 0; k < rows; ++k) {
            keys[static_cast<std::size_t>(k)] = m[cells(k, cols) + i];
            index[static_cast<std::size_t>(k)] = k;
            non_zero += keys[static_cast<std::size_t>(k)] != 0.0;
        }
        if (non_zero == 0) {
            t.skipped[static_cast<std::size_t>(i)] = 1;
            continue;
        }
        qsort_double_pair(keys.data(), index.data(), 0, rows - 1);
        for (int p = 0; p < rows; ++p) t.rank[cells(index[static_cast<std::size_t>(p)], cols) + i] = p;
    }
    return t;
}

// Spearman rank correlation of every column of a against every column of b
// into out (na x nb). Identical rankings (D = 0) give 1 when there are at
// least two samples.
void rank_correlation(const double* a, const double* b, int rows, int na, int nb, std::vector<double>& out) {
    const RankTable ra = rank_columns(a, rows, na);
    const RankTable rb = rank_columns(b, rows, nb);
    const double n = rows;
    for (int i = 0; i < na; ++i) {
        for (int j = 0; j < nb; ++j) {
            double& cell = out[cells(i, nb) + j];
            if (ra.skipped[static_cast<std::size_t>(i)] || rb.skipped[static_cast<std::size_t>(j)]) {
                cell = 0.0;
                continue;
            }
            double d = 0.0;
            for (int k = 0; k < rows; ++k) {
                const double diff = ra.rank[cells(k, na) + i] - rb.rank[cells(k, nb) + j];
                d += diff * diff;
            }
            if (d == 0.0)
                cell = rows >= 2 ? 1.0 : 0.0;
            else
                cell = 1.0 - 6.0 * d / (n * (n * n - 1.0));
        }
    }
}

// Column products of two tables: out[i][j] = sum over k of a[k][i] b[k][j] / d.
// The sums run over the rows in order, a row of b at a time, so the inner
// loop reads b and writes out contiguously.
void column_products(const double* a, int rows, int na, const double* b, int nb, double d, double* out,
                     int out_stride) {
    for (int i = 0; i < na; ++i) std::fill(out + cells(i, out_stride), out + cells(i, out_stride) + nb, 0.0);
    for (int k = 0; k < rows; ++k) {
        const double* ra = a + cells(k, na);
        const double* rb = b + cells(k, nb);
        for (int i = 0; i < na; ++i) {
            const double x = ra[i];
            double* o = out + cells(i, out_stride);
            for (int j = 0; j < nb; ++j) o[j] += x * rb[j];
        }
    }
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j) out[cells(i, out_stride) + j] /= d;
}

// The square-rooted singular values (below 1e-10: 0).
void sqrt_singular_values(double* w, int n) {
    for (int j = 0; j < n; ++j) w[j] = w[j] >= 1e-10 ? std::sqrt(w[j]) : 0.0;
}

void report_sqrt_time(int rows, int cols, int start) {
    fit_report("SVD + sqrt on %d x %d matrix : %6.1f\n", rows, cols, (fit_clock_ms() - start) / 1000.0);
}

}  // namespace

void center_columns_sdev(double* m, int rows, int cols, double* sdev) {
    if (!m || rows < 1 || cols < 1) return;
    for (int i = 0; i < cols; ++i) {
        double mean = 0.0;
        for (int k = 0; k < rows; ++k) mean += m[cells(k, cols) + i];
        mean /= rows;
        double ss = 0.0;
        for (int k = 0; k < rows; ++k) {
            double& v = m[cells(k, cols) + i];
            v -= mean;
            ss += v * v;
        }
        if (sdev) sdev[i] = rows > 1 ? std::sqrt(ss / (rows - 1)) : 0.0;
    }
}

void center_rows_sdev(double* m, int nrows, int len, double* sdev) {
    if (!m || nrows < 1 || len < 1) return;
    for (int r = 0; r < nrows; ++r) {
        // One row is a one-column table of len samples.
        center_columns_sdev(m + cells(r, len), len, 1, sdev ? sdev + r : nullptr);
    }
}

double covariance_gradient(const double* x, const double* y, double sd_x, double sd_y, double* /*work*/, int rows,
                           int stride_x, int stride_y, int mode) {
    if (!x || !y || rows < 2 || (mode != 0 && mode != 1)) return 0.0;
    double s = 0.0;
    for (int k = 0; k < rows; ++k)
        s += x[static_cast<std::ptrdiff_t>(k) * stride_x] * y[static_cast<std::ptrdiff_t>(k) * stride_y];
    const double covariance = s / (rows - 1);
    if (mode == 0) return covariance;
    if (sd_x == 0.0 || sd_y == 0.0) return 0.0;
    return covariance / (sd_x * sd_y);
}

void matrix_scale_to_max(double* m, int rows, int cols) {
    if (!m || rows < 1 || cols < 1) return;
    const std::size_t n = cells(rows, cols);
    double top = 0.0;
    for (std::size_t i = 0; i < n; ++i) top = std::max(top, std::fabs(m[i]));
    if (top == 0.0) return;
    for (std::size_t i = 0; i < n; ++i) m[i] /= top;
}

double indirect_covariance_matrix(double* a, int na, int len, double* b, int nb, std::vector<double>& out,
                                  int* out_rows, int* out_cols, int centre, int normalise) {
    out.clear();
    if (!a || !b || na < 1 || nb < 1 || len < 1) return 0.0;
    const bool same = a == b;
    if (normalise) {
        matrix_scale_to_max(a, na, len);
        if (!same) matrix_scale_to_max(b, nb, len);
    }
    if (centre) {
        center_rows_sdev(a, na, len, nullptr);
        if (!same) center_rows_sdev(b, nb, len, nullptr);
    }
    if (out_rows) *out_rows = na;
    if (out_cols) *out_cols = nb;
    if (!make_result(out, na, nb)) return 0.0;
    const double d = samples_divisor(len);
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j) {
            double s = 0.0;
            const double* ra = a + cells(i, len);
            const double* rb = b + cells(j, len);
            for (int k = 0; k < len; ++k) s += ra[k] * rb[k];
            out[cells(i, nb) + j] = s / d;
        }
    return largest_magnitude(out);
}

double covariance_scaled(double* a, int rows, int na, double* b, int nb, std::vector<double>& out, int* out_rows,
                         int* out_cols, int centre, int normalise) {
    out.clear();
    if (!a || !b || rows < 1 || na < 1 || nb < 1) return 0.0;
    const bool same = a == b;
    if (normalise) {
        matrix_scale_to_max(a, rows, na);
        if (!same) matrix_scale_to_max(b, rows, nb);
    }
    if (centre) {
        center_columns_sdev(a, rows, na, nullptr);
        if (!same) center_columns_sdev(b, rows, nb, nullptr);
    }
    if (out_rows) *out_rows = na;
    if (out_cols) *out_cols = nb;
    if (!make_result(out, na, nb)) return 0.0;
    column_products(a, rows, na, b, nb, samples_divisor(rows), out.data(), nb);
    return largest_magnitude(out);
}

double combined_covariance(double* a, int rows, int na, double* b, int nb, int mode, std::vector<double>& out,
                           int* out_rows, int* out_cols, int /*reserved*/, int statistic) {
    if (!a || !b || rows < 1 || na < 1 || nb < 1) return 0.0;
    if ((mode != 0 && mode != 1) || statistic < 0 || statistic > 2) return 0.0;
    std::vector<double> sd_a, sd_b;
    try {
        sd_a.resize(static_cast<std::size_t>(na));
        sd_b.resize(static_cast<std::size_t>(nb));
    } catch (const std::bad_alloc&) {
        return 0.0;
    }
    matrix_scale_to_max(a, rows, na);
    matrix_scale_to_max(b, rows, nb);
    center_columns_sdev(a, rows, na, sd_a.data());
    center_columns_sdev(b, rows, nb, sd_b.data());
    const double d = samples_divisor(rows);
    try {
        if (mode == 0) {
            const int n = na + nb;
            if (!make_result(out, n, n)) return 0.0;
            column_products(a, rows, na, a, na, d, out.data(), n);
            column_products(a, rows, na, b, nb, d, out.data() + na, n);
            column_products(b, rows, nb, a, na, d, out.data() + cells(na, n), n);
            column_products(b, rows, nb, b, nb, d, out.data() + cells(na, n) + na, n);
            if (out_rows) *out_rows = n;
            if (out_cols) *out_cols = n;
            return largest_not_below_zero(out);
        }
        if (!make_result(out, na, nb)) return 0.0;
        if (statistic == 2) {
            rank_correlation(a, b, rows, na, nb, out);
        } else {
            for (int i = 0; i < na; ++i)
                for (int j = 0; j < nb; ++j)
                    out[cells(i, nb) + j] =
                        covariance_gradient(a + i, b + j, sd_a[static_cast<std::size_t>(i)],
                                            sd_b[static_cast<std::size_t>(j)], nullptr, rows, na, nb, statistic);
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        return 0.0;
    }
    if (out_rows) *out_rows = na;
    if (out_cols) *out_cols = nb;
    return largest_magnitude(out);
}

void covariance_vuvod_search(double* a, int rows, int na, double* b, int nb, double* out, int column, int mode) {
    if (!a || !b || !out || rows < 1 || na < 1 || column < 0 || column >= nb) return;
    if (mode != 0 && mode != 1) return;
    std::vector<double> sd_a, sd_b;
    if (mode == 1) {
        try {
            sd_a.resize(static_cast<std::size_t>(na));
            sd_b.resize(static_cast<std::size_t>(nb));
        } catch (const std::bad_alloc&) {
            return;
        }
        center_columns_sdev(a, rows, na, sd_a.data());
        center_columns_sdev(b, rows, nb, sd_b.data());
    }
    for (int i = 0; i < na; ++i) {
        const double sx = mode == 1 ? sd_a[static_cast<std::size_t>(i)] : 0.0;
        const double sy = mode == 1 ? sd_b[static_cast<std::size_t>(column)] : 0.0;
        out[i] = covariance_gradient(a + i, b + column, sx, sy, nullptr, rows, na, nb, mode);
    }
}

double covariance_matrix(const double* m, int rows, int n, double* out) {
    if (!m || !out || rows < 1 || n < 1) return 0.0;
    column_cross_products(m, rows, n, samples_divisor(rows), out);
    double best = 0.0;
    for (std::size_t k = 0; k < cells(n, n); ++k) best = std::max(best, out[k]);
    return best;
}

double correlation_matrix(const double* m, int rows, int n, const double* sd, double* out) {
    if (!m || !sd || !out || rows < 1 || n < 1) return 0.0;
    column_cross_products(m, rows, n, 1.0, out);
    double best = 0.0;
    for (int i = 0; i < n; ++i) {
        double* row = out + cells(i, n);
        for (int j = 0; j < n; ++j) {
            const double s = row[j];
            double r = 0.0;
            if (rows > 1 && s != 0.0 && sd[i] != 0.0 && sd[j] != 0.0) r = s / (rows - 1) / (sd[i] * sd[j]);
            row[j] = r;
            best = std::max(best, r);
        }
    }
    return best;
}

int svd_matrix_sqrt(double* a, int m, int n) {
    if (!a || m < 1 || n < 1) return -2;
    const int start = fit_clock_ms();
    std::vector<double> space;
    try {
        space.resize(cells(m, n) + cells(n, n) + static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    double* u = space.data();
    double* vt = u + cells(m, n);
    double* w = vt + cells(n, n);
    std::copy(a, a + cells(m, n), u);
    if (svd(u, m, n, w, vt) != 0) return -2;
    sqrt_singular_values(w, n);
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < n; ++j) u[cells(k, n) + j] *= w[j];
    matrix_multiply(u, m, n, vt, n, a);
    report_sqrt_time(m, n, start);
    return 0;
}

namespace {

// Transposes the m x n matrix a in place through a copy; false without
// memory.
bool transpose_in_place(double* a, int m, int n) {
    std::vector<double> copy;
    try {
        copy.assign(a, a + cells(m, n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) a[cells(j, m) + i] = copy[cells(i, n) + j];
    return true;
}

// Multiplies column k of the rows x cols matrix g by w[k].
void scale_columns_in_place(double* g, int rows, int cols, const double* w) {
    for (int i = 0; i < rows; ++i)
        for (int k = 0; k < cols; ++k) g[cells(i, cols) + k] *= w[k];
}

// out (rows x rows) = g g^T of the rows x cols matrix g: each entry the dot
// product of two rows, computed once for both halves.
void rows_times_rows(const double* g, int rows, int cols, double* out) {
    for (int i = 0; i < rows; ++i) {
        const double* gi = g + cells(i, cols);
        for (int j = i; j < rows; ++j) {
            const double* gj = g + cells(j, cols);
            double s = 0.0;
            for (int k = 0; k < cols; ++k) s += gi[k] * gj[k];
            out[cells(i, rows) + j] = out[cells(j, rows) + i] = s;
        }
    }
}

}  // namespace

double indirect_covariance(double* a, int m, int n, std::vector<double>& out, int* out_rows, int* out_cols,
                           int mode) {
    if (!a || m < 1 || n < 1) return 0.0;
    out.clear();
    const int start = fit_clock_ms();
    if (m < n) {
        if (!transpose_in_place(a, m, n)) return 0.0;
        std::swap(m, n);
        mode = mode == 0 ? 1 : 0;
    }
    const int size = mode == 0 ? m : n;
    if (out_rows) *out_rows = size;
    if (out_cols) *out_cols = size;
    if (!make_result(out, size, size)) return 0.0;
    if (mode == 0)
        center_rows_sdev(a, m, n, nullptr);
    else
        center_columns_sdev(a, m, n, nullptr);
    std::vector<double> space;
    try {
        space.resize(cells(m, n) + cells(n, n) + static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        out.clear();
        return -1.0;
    }
    double* u = space.data();
    double* vt = u + cells(m, n);
    double* w = vt + cells(n, n);
    std::copy(a, a + cells(m, n), u);
    if (svd(u, m, n, w, vt) != 0) {
        out.clear();
        return 0.0;
    }
    sqrt_singular_values(w, n);
    if (mode == 0) {
        // G = U W'; out = G G^T = U W U^T (m x m).
        scale_columns_in_place(u, m, n, w);
        rows_times_rows(u, m, n, out.data());
    } else {
        // H = V W' with V = (V^T)^T; out = H H^T = V W V^T (n x n).
        matrix_transpose_square(vt, n);
        scale_columns_in_place(vt, n, n, w);
        rows_times_rows(vt, n, n, out.data());
    }
    const double result = double_array_max(out.data(), static_cast<int>(out.size()));
    report_sqrt_time(size, size, start);
    return result;
}
