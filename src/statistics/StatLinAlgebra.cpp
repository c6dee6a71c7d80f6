// Dense linear algebra on the statistics tool's 1-based arrays.
#include "statistics/StatLinAlgebra.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <new>
#include <vector>

#include "statistics/StatBlas.h"
#include "statistics/StatPca.h"
#include "statistics/StatPrep.h"
#include "statistics/StatSvd.h"

namespace {

// Index of element (i, j) of a matrix of `rows` rows.
inline std::size_t la_at(int i, int j, int rows) {
    // Columns lie one after another, each with an unused slot 0 ahead of its elements 1..rows.
    // With rows = 4, element (2, 3) is at 2 * 5 + 2 = 12. The call with i = 0 gives the column
    // base that the 1-based vec_ functions expect.
    return static_cast<std::size_t>(j - 1) * (static_cast<std::size_t>(rows) + 1) + static_cast<std::size_t>(i);
}

// Doubles to allocate for a matrix, counting slot 0 of each column. 4 x 3 needs 3 * 5 = 15, and
// the last element (4, 3) is at index 14. Negative sizes count as 0.
inline std::size_t la_cells(int rows, int cols) {
    return static_cast<std::size_t>(cols > 0 ? cols : 0) * (static_cast<std::size_t>(rows > 0 ? rows : 0) + 1);
}

// Eigenvalues of the symmetric m x m matrix a (row-major, 0-based, lower
// triangle used and destroyed) into d[0 .. m - 1], unsorted: Householder
// reduction to tridiagonal form, then the implicit QL method without
// vectors. false when a value needs more than 60 sweeps.
bool la_sym_eigenvalues(std::vector<double>& a, std::vector<double>& d, int m) {
    std::vector<double> e(static_cast<std::size_t>(m), 0.0), u(static_cast<std::size_t>(m), 0.0);
    const auto row = [&](int i) { return a.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(m); };
    // Works from the last row up. Step i reflects away everything left of the subdiagonal in row i
    // and updates just the leading block of rows 0..i - 1, so the finished rows below stay as they
    // are.
    for (int i = m - 1; i >= 1; --i) {
        const int l = i - 1;
        double* ai = row(i);
        double h = 0.0;
        if (l > 0) {
            double scale = 0.0;
            // Dividing the row by its absolute sum keeps the squares below from overflowing or
            // vanishing. A zero sum means that there is nothing to eliminate, and the division
            // must be skipped.
            for (int k = 0; k <= l; ++k) scale += std::fabs(ai[k]);
            if (scale == 0.0) {
                e[static_cast<std::size_t>(i)] = ai[l];
            } else {
                for (int k = 0; k <= l; ++k) {
                    ai[k] /= scale;
                    h += ai[k] * ai[k];
                }
                double f = ai[l];
                // g0 takes the sign opposite to f, so f - g0 adds magnitudes and loses no digits.
                // For a row (3, 4) the scale is 7, g0 = -5/7 and e[i] = -5. The reflection vector
                // becomes (3/7, 9/7) and h = 45/49, half its squared length.
                const double g0 = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
                e[static_cast<std::size_t>(i)] = scale * g0;
                h -= f * g0;
                ai[l] = f - g0;
                // e[0 .. l] = A u / h over the leading (l + 1) block, by rows.
                for (int j = 0; j <= l; ++j) u[static_cast<std::size_t>(j)] = 0.0;
                // The upper triangle is not kept up to date, so each stored aj[k] is used twice:
                // in sum for row j and in u[k] for its mirror image.
                for (int j = 0; j <= l; ++j) {
                    const double* aj = row(j);
                    double sum = aj[j] * ai[j];
                    const double uj = ai[j];
                    for (int k = 0; k < j; ++k) {
                        sum += aj[k] * ai[k];
                        u[static_cast<std::size_t>(k)] += aj[k] * uj;
                    }
                    u[static_cast<std::size_t>(j)] += sum;
                }
                f = 0.0;
                for (int j = 0; j <= l; ++j) {
                    e[static_cast<std::size_t>(j)] = u[static_cast<std::size_t>(j)] / h;
                    f += e[static_cast<std::size_t>(j)] * ai[j];
                }
                // With p = A u / h, subtracting hh * u from p gives q, and the two-sided
                // reflection becomes A - u q' - q u'. That update is symmetric, so the lower
                // triangle is enough.
                const double hh = f / (h + h);
                for (int j = 0; j <= l; ++j) {
                    f = ai[j];
                    e[static_cast<std::size_t>(j)] -= hh * f;
                }
                for (int j = 0; j <= l; ++j) {
                    double* aj = row(j);
                    const double fj = ai[j], gj = e[static_cast<std::size_t>(j)];
                    for (int k = 0; k <= j; ++k) aj[k] -= fj * e[static_cast<std::size_t>(k)] + gj * ai[k];
                }
            }
        } else {
            e[static_cast<std::size_t>(i)] = ai[l];
        }
        d[static_cast<std::size_t>(i)] = h;
    }
    // The diagonal can be read only now, because the steps for higher rows change the diagonal of
    // the lower ones. The reflection vectors were stored left of it and leave it intact.
    for (int i = 0; i < m; ++i) d[static_cast<std::size_t>(i)] = row(i)[i];
    // Implicit QL on the tridiagonal matrix (d, e).
    for (int i = 1; i < m; ++i) e[static_cast<std::size_t>(i - 1)] = e[static_cast<std::size_t>(i)];
    // After the shift e[i] couples d[i] and d[i + 1], and the last entry has no partner. This
    // write needs m >= 1, which is why la_rank_low tests k == 0 before its call.
    e[static_cast<std::size_t>(m - 1)] = 0.0;
    constexpr double kEps = 2.220446049250313e-16;
    for (int l = 0; l < m; ++l) {
        int iter = 0, mm = l;
        do {
            // Finds the first coupling from l on that is negligible beside its two diagonal
            // values. The block l..mm can then be treated alone, and mm == l means d[l] is already
            // an eigenvalue. Without a break mm ends at m - 1.
            for (mm = l; mm < m - 1; ++mm) {
                const double dd = std::fabs(d[static_cast<std::size_t>(mm)]) + std::fabs(d[static_cast<std::size_t>(mm) + 1]);
                if (std::fabs(e[static_cast<std::size_t>(mm)]) <= kEps * dd) break;
            }
            if (mm == l) break;
            // The count restarts for each l: 60 sweeps may run, and the need for one more gives
            // up.
            if (iter++ == 60) return false;
            // The shift is the eigenvalue of the leading 2 x 2 block nearer to d[l]. The division
            // is possible because e[l] has just failed the negligible test. For d = (2, 2) and e =
            // 1, g is 0 and the shift is 1. One sweep then leaves d = (1, 3), the exact
            // eigenvalues.
            double g = (d[static_cast<std::size_t>(l) + 1] - d[static_cast<std::size_t>(l)]) / (2.0 * e[static_cast<std::size_t>(l)]);
            double r = std::hypot(g, 1.0);
            // copysign makes both terms of the denominator add up, so it is at least 1 in
            // magnitude.
            g = d[static_cast<std::size_t>(mm)] - d[static_cast<std::size_t>(l)] + e[static_cast<std::size_t>(l)] / (g + std::copysign(r, g));
            double s = 1.0, c = 1.0, p = 0.0;
            bool underflow = false;
            // Plane rotations run from the bottom of the block up to l, each moving the element
            // outside the tridiagonal band one place up. p carries the correction still owed to
            // the next diagonal value.
            for (int i = mm - 1; i >= l; --i) {
                const double f = s * e[static_cast<std::size_t>(i)], b = c * e[static_cast<std::size_t>(i)];
                r = std::hypot(f, g);
                e[static_cast<std::size_t>(i) + 1] = r;
                // The matrix has split inside the block. The pending p is settled and the sweep is
                // abandoned, since dividing by r is impossible.
                if (r == 0.0) {
                    d[static_cast<std::size_t>(i) + 1] -= p;
                    e[static_cast<std::size_t>(mm)] = 0.0;
                    underflow = true;
                    break;
                }
                s = f / r;
                c = g / r;
                g = d[static_cast<std::size_t>(i) + 1] - p;
                r = (d[static_cast<std::size_t>(i)] - g) * s + 2.0 * c * b;
                p = s * r;
                d[static_cast<std::size_t>(i) + 1] = g + p;
                g = c * r - b;
            }
            // The loop condition is true, so this goes straight back to the search for a
            // negligible coupling.
            if (underflow) continue;
            d[static_cast<std::size_t>(l)] -= p;
            e[static_cast<std::size_t>(l)] = g;
            e[static_cast<std::size_t>(mm)] = 0.0;
        } while (true);
    }
    return true;
}

// Rank of a matrix of low rank by pivoted modified Gram-Schmidt on its
// columns: after k steps the residual's squared Frobenius norm bounds the
// (k + 1)-th eigenvalue of M'M; once it is below 1e-12 times the largest
// squared column norm (a lower bound of the largest eigenvalue) the rank
// is the count of eigenvalues of R R' (R = Q'M, k x cols) above 1e-12
// times its largest. -1 when more than `cap` steps would be needed.
int la_rank_low(const double* m, int rows, int cols, int cap) {
    // The working copy lives on between calls of the thread: a table's
    // rank is asked for again and again with the same size.
    thread_local std::vector<double> x;
    // Old contents may remain after the resize. They do no harm, as the copy below overwrites
    // every column, slot 0 included.
    x.resize(la_cells(rows, cols));
    std::vector<double> norms(static_cast<std::size_t>(cols) + 1, 0.0);
    // r is 0-based and stored by rows, one row of cols coefficients per step, while q is a 1-based
    // column. A failed allocation here is caught in mat_rank.
    std::vector<double> r(static_cast<std::size_t>(cap) * static_cast<std::size_t>(cols), 0.0), q(static_cast<std::size_t>(rows) + 1);
    double largest = 0.0, rest = 0.0;
    // The working copy and its column norms in one pass over the columns
    // on the worker threads; the sums are taken in column order after it.
    double* base = x.data();
    // The lambda must go through base: x is thread_local, so naming it on a worker thread would
    // reach that thread's own vector. Each worker writes only its own columns and their norms, so
    // no locking is needed.
    prep_for_columns(rows, cols, [&](int first, int last) {
        for (int j = first; j < last; ++j) {
            double* xj = base + la_at(0, j, rows);
            std::copy_n(m + la_at(0, j, rows), rows + 1, xj);
            norms[static_cast<std::size_t>(j)] = vec_dot_unordered(xj, xj, rows);
        }
    });
    for (int j = 1; j <= cols; ++j) {
        largest = std::max(largest, norms[static_cast<std::size_t>(j)]);
        rest += norms[static_cast<std::size_t>(j)];
    }
    // A zero matrix is answered here. Further down k == 0 gives -1, which sends mat_rank to the
    // full method; that happens only when the norms are not finite.
    if (!(largest > 0.0)) return 0;
    int k = 0;
    while (rest > 1e-12 * largest) {
        // Too many independent columns for the short way. The work so far is dropped and the
        // caller computes the cross product.
        if (k == cap) return -1;
        // Taking the largest remaining column keeps the steps few and the division stable: rest is
        // above zero here, so the pivot's norm is too.
        int pivot = 1;
        for (int j = 2; j <= cols; ++j)
            if (norms[static_cast<std::size_t>(j)] > norms[static_cast<std::size_t>(pivot)]) pivot = j;
        vec_scaled_copy(x.data() + la_at(0, pivot, rows), q.data(), 1.0 / std::sqrt(vec_sum_squares(x.data() + la_at(0, pivot, rows), rows)), rows);
        double* rk = r.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(cols);
        const double* qv = q.data();
        // q is a copy, so the pivot column can be reduced along with the others while it is being
        // read. The norms are computed anew from the reduced columns, because subtracting c * c
        // step by step would pile up rounding errors.
        prep_for_columns(rows, cols, [&](int first, int last) {
            for (int j = first; j < last; ++j) {
                double* xj = base + la_at(0, j, rows);
                const double c = vec_dot_unordered(qv, xj, rows);
                rk[j - 1] = c;
                vec_add_scaled(xj, qv, -c, rows);
                norms[static_cast<std::size_t>(j)] = vec_dot_unordered(xj, xj, rows);
            }
        });
        rest = 0.0;
        for (int j = 1; j <= cols; ++j) rest += norms[static_cast<std::size_t>(j)];
        ++k;
    }
    // Eigenvalues of R R' (k x k).
    std::vector<double> g(static_cast<std::size_t>(k) * static_cast<std::size_t>(k)), d(static_cast<std::size_t>(k));
    // M is Q R up to the negligible residual, and Q has orthonormal columns, so R R' has the same
    // non-zero eigenvalues as M'M. It is only k x k, with k at most cap.
    for (int a = 0; a < k; ++a)
        for (int b = 0; b <= a; ++b) {
            double sum = 0.0;
            const double* ra = r.data() + static_cast<std::size_t>(a) * static_cast<std::size_t>(cols);
            const double* rb = r.data() + static_cast<std::size_t>(b) * static_cast<std::size_t>(cols);
            for (int j = 0; j < cols; ++j) sum += ra[j] * rb[j];
            g[static_cast<std::size_t>(a) * static_cast<std::size_t>(k) + static_cast<std::size_t>(b)] = sum;
            g[static_cast<std::size_t>(b) * static_cast<std::size_t>(k) + static_cast<std::size_t>(a)] = sum;
        }
    if (k == 0 || !la_sym_eigenvalues(g, d, k)) return -1;
    const double top = *std::max_element(d.begin(), d.end());
    // Eigenvalues are squared singular values, so 1e-12 here is a ratio of 1e-6 between singular
    // values. Singular values 10 and 1e-6 give 100 and 1e-12; the limit is 1e-10 and the rank is
    // 1.
    int rank = 0;
    for (double v : d)
        if (v > 1e-12 * top) ++rank;
    return rank;
}

// Rank by the library: the eigenvalues of the cross product on the smaller
// side (the upper triangle from the blocked product), without vectors.
int la_rank_blas(const StatBlas& b, const double* m, int rows, int cols) {
    const int k = std::min(rows, cols);
    std::vector<double> c, values;
    try {
        c.assign(static_cast<std::size_t>(k) * static_cast<std::size_t>(k), 0.0);
        values.assign(static_cast<std::size_t>(k), 0.0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // 'N' forms M M' and 'T' forms M'M, whichever is smaller. Passing m + 1 with a leading
    // dimension of rows + 1 lets the 0-based library step over slot 0 of each column. A 3 x 5
    // matrix gives 'N', k = 3 and a leading dimension of 4.
    stat_syrk_upper(b, rows < cols ? 'N' : 'T', k, std::max(rows, cols), 1.0, m + 1, rows + 1, c.data(), k, false);
    if (!stat_syev(b, k, c.data(), k, values.data(), nullptr, 1, false)) return 0;
    // The count below stops at the first small value, so the order must be descending.
    std::sort(values.begin(), values.end(), std::greater<double>());
    if (!(values[0] > 0.0)) return 0;
    int rank = 0;
    while (rank < k && values[static_cast<std::size_t>(rank)] > 1e-12 * values[0]) ++rank;
    return rank;
}

// The pseudo-inverse by the library: M = U diag(w) V' (divide and
// conquer), then out = (diag(1 / w) V')' U' over the positive w.
bool la_pinv_blas(const StatBlas& b, const double* m, double* out, int n) {
    const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    std::vector<double> a, w, u, vt, work;
    std::vector<int> iwork;
    const char jobz = 'A';
    int info = 0, lwork = -1;
    double query = 0.0;
    try {
        a.resize(cells);
        w.assign(static_cast<std::size_t>(n), 0.0);
        u.assign(cells, 0.0);
        vt.assign(cells, 0.0);
        iwork.assign(8 * static_cast<std::size_t>(n), 0);
        // With lwork = -1 this is a size query: dgesdd only stores the best workspace length in
        // query. The final 1 is the hidden Fortran length of jobz.
        b.dgesdd(&jobz, &n, &n, a.data(), &n, w.data(), u.data(), &n, vt.data(), &n, &query, &lwork, iwork.data(),
                 &info, 1);
        if (info != 0) return false;
        // The length comes back as a double; the extra 1 covers a fraction cut off by the cast.
        lwork = static_cast<int>(query) + 1;
        work.assign(static_cast<std::size_t>(lwork), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // dgesdd destroys its input, and m must stay intact. The copy also packs the columns without
    // their slot 0, so the leading dimension is n.
    for (int j = 1; j <= n; ++j) std::copy_n(m + la_at(1, j, n), n, a.data() + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n));
    b.dgesdd(&jobz, &n, &n, a.data(), &n, w.data(), u.data(), &n, vt.data(), &n, work.data(), &lwork, iwork.data(),
             &info, 1);
    if (info != 0) return false;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double wi = w[static_cast<std::size_t>(i)];
            // Scales row i of V' by 1 / w[i]. A zero singular value gets factor 0, so its
            // direction drops out: w = (4, 0) gives the factors 0.25 and 0.
            vt[static_cast<std::size_t>(j) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] *= wi > 0.0 ? 1.0 / wi : 0.0;
        }
    // Both factors are transposed, which gives V diag(1 / w) U'. Starting at out + 1 with stride n
    // + 1 leaves slot 0 of each result column unwritten.
    stat_gemm(b, 'T', 'T', n, n, n, 1.0, vt.data(), n, u.data(), n, 0.0, out + 1, n + 1);
    return true;
}

}  // namespace

// --- vectors ---------------------------------------------------------------

void vec_sub(const double* a, const double* b, double* out, int n) {
    for (int i = 1; i <= n; ++i) out[i] = a[i] - b[i];
}

void vec_add_scaled(double* a, const double* b, double s, int n) {
    for (int i = 1; i <= n; ++i) a[i] += s * b[i];
}

// Adds strictly from 1 to n, so the result is reproducible to the last bit. vec_dot_unordered is
// the faster choice where that does not matter.
double vec_dot(const double* a, const double* b, int n) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += a[i] * b[i];
    return sum;
}

// Four independent sums let the processor work on several products at once. The changed order can
// alter the last digits compared with vec_dot. For n = 6 the products 5 and 6 are added to s0 by
// the second loop.
double vec_dot_unordered(const double* a, const double* b, int n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 1;
    for (; i + 3 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i <= n; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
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

// Returns 0 and leaves the vector alone when its norm is zero, otherwise scales it to length 1 and
// returns 1.
int vec_normalise(double* a, int n) {
    const double norm = vec_norm(a, n);
    if (norm == 0.0) return 0;
    for (int i = 1; i <= n; ++i) a[i] /= norm;
    return 1;
}

// Returns the mean and, with subtract set, also centres the vector in place. An empty vector has
// mean 0.
double vec_mean(double* a, int n, int subtract) {
    if (n < 1) return 0.0;
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += a[i];
    const double mean = sum / n;
    if (subtract != 0) vec_add_scalar(a, -mean, n);
    return mean;
}

// The values must already be centred, since no mean is taken off here: (-1, 0, 1) gives sqrt(2 /
// 2) = 1, but (1, 2, 3) would give sqrt(14 / 2). A constant column has deviation 0 and is not
// divided.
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

// Copies whole columns with their slot 0, so both buffers need the full la_cells size.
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

// Adds up column by column, following the storage order, and takes the roots at the end.
void mat_row_norms(const double* m, double* out, int rows, int cols) {
    for (int i = 1; i <= rows; ++i) out[i] = 0.0;
    for (int j = 1; j <= cols; ++j) {
        const double* col = m + la_at(0, j, rows);
        for (int i = 1; i <= rows; ++i) out[i] += col[i] * col[i];
    }
    for (int i = 1; i <= rows; ++i) out[i] = std::sqrt(out[i]);
}

// Each element adds the total already formed above it, so the rows must go downwards: a column (1,
// 2, 3) becomes (1, 3, 6).
void mat_cumsum_rows(double* m, int rows, int cols) {
    for (int j = 1; j <= cols; ++j)
        for (int i = 2; i <= rows; ++i) m[la_at(i, j, rows)] += m[la_at(i - 1, j, rows)];
}

// Replaces each row by its running sum of squares: (1, 2, 3) becomes (1, 5, 14). The value is read
// before its cell is overwritten.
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

// Stores the mean of each column in means[1..cols]; mat_add_to_columns with the same array undoes
// the centring.
void mat_centre_columns(double* m, double* means, int rows, int cols) {
    for (int j = 1; j <= cols; ++j) means[j] = vec_mean(m + la_at(0, j, rows), rows, 1);
}

void mat_add_to_columns(double* m, const double* values, int rows, int cols) {
    for (int j = 1; j <= cols; ++j) vec_add_scalar(m + la_at(0, j, rows), values[j], rows);
}

// Expects centred columns, so mat_centre_columns has to come first. A column without spread gets 0
// in sds and stays unscaled, so anyone dividing by sds must allow for zeros.
void mat_scale_columns_std(double* m, double* sds, int rows, int cols) {
    for (int j = 1; j <= cols; ++j) sds[j] = vec_std_dev(m + la_at(0, j, rows), rows, 1);
}

// Builds y as a sum of the columns weighted by x, which reads m in storage order. y is cleared
// first and so must not be the same array as x.
void mat_vec_mul(const double* m, const double* x, double* y, int rows, int cols) {
    for (int i = 1; i <= rows; ++i) y[i] = 0.0;
    for (int j = 1; j <= cols; ++j) vec_add_scaled(y, m + la_at(0, j, rows), x[j], rows);
}

void mat_t_vec_mul(const double* m, const double* x, double* y, int rows, int cols) {
    for (int j = 1; j <= cols; ++j) y[j] = vec_dot(m + la_at(0, j, rows), x, rows);
}

// Subtracts t v' from m, with t of length rows and v of length cols; mat_add_outer with the same
// vectors puts it back.
void mat_sub_outer(double* m, const double* t, const double* v, int rows, int cols) {
    for (int j = 1; j <= cols; ++j) vec_add_scaled(m + la_at(0, j, rows), t, -v[j], rows);
}

void mat_add_outer(double* m, const double* t, const double* v, int rows, int cols) {
    for (int j = 1; j <= cols; ++j) vec_add_scaled(m + la_at(0, j, rows), t, v[j], rows);
}

// a is m x k, b is k x n and c is m x n. c is cleared column by column while a and b are still
// being read, so it must not overlap either of them.
void mat_mul(const double* a, const double* b, double* c, int m, int k, int n) {
    for (int j = 1; j <= n; ++j) {
        double* cj = c + la_at(0, j, m);
        for (int i = 1; i <= m; ++i) cj[i] = 0.0;
        for (int l = 1; l <= k; ++l) vec_add_scaled(cj, a + la_at(0, l, m), b[la_at(l, j, k)], m);
    }
}

// Computes a' b for a of k x m and b of k x n. The shared row count k comes first in the sizes,
// unlike in mat_mul.
void mat_t_mul(const double* a, const double* b, double* c, int k, int m, int n) {
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) c[la_at(i, j, m)] = vec_dot(a + la_at(0, i, k), b + la_at(0, j, k), k);
}

// Computes a b' without forming the transpose: b is n x k, so its row j holds the weights for
// column j of c.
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
    const StatBlas* blas = stat_blas();
    // A table of low rank is ranked without its cross product; the few
    // projection steps this tries cost at most a quarter of that product
    // (of the library's much faster product: fewer steps).
    const int cap = std::min(k / (blas ? 64 : 8), 24);
    try {
        // A small matrix gets cap = 0 and skips the short way. Without the library k = 7 gives 0
        // and k = 200 gives 24 (25 limited); with it k = 200 gives 3. A result of -1 means
        // undecided, not an error.
        const int low = cap > 0 ? la_rank_low(m, rows, cols, cap) : -1;
        if (low >= 0) return low;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (blas) return la_rank_blas(*blas, m, rows, cols);
    std::vector<double> c, values, work;
    try {
        c.assign(la_cells(k, k), 0.0);
        values.assign(static_cast<std::size_t>(k) + 1, 0.0);
        work.assign(la_cells(k, k), 0.0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The scaling by 1 / (rows - 1) is undefined for a single row. There k is 1 and the cross
    // product is just the row's sum of squares.
    if (rows >= 2) {
        // The threaded cross product on the smaller side, scaled by
        // 1 / (rows - 1), which leaves the relative threshold unchanged.
        if (pca_cross_product(m, c.data(), rows, cols, nullptr, rows, 1) != 0) return 0;
    } else {
        double sum = 0.0;
        for (int j = 1; j <= cols; ++j) sum += m[la_at(1, j, 1)] * m[la_at(1, j, 1)];
        c[la_at(1, 1, 1)] = sum;
    }
    // Only the eigenvalues are needed: those of the symmetric cross product
    // (equal to its singular values), without vectors.
    std::vector<double> dense(static_cast<std::size_t>(k) * static_cast<std::size_t>(k));
    // Converts from the 1-based layout with slot 0 to the packed 0-based one that
    // la_sym_eigenvalues takes.
    for (int j = 1; j <= k; ++j)
        for (int i = 1; i <= k; ++i)
            dense[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(k) + static_cast<std::size_t>(j - 1)] = c[la_at(i, j, k)];
    std::vector<double> d(static_cast<std::size_t>(k), 0.0);
    // The failed attempt has destroyed dense, but c is still whole, so the decomposition can start
    // again from it.
    if (!la_sym_eigenvalues(dense, d, k)) {
        if (svd_decompose(c.data(), values.data(), work.data(), nullptr, k, k, 0, 0) != 1) return 0;
    } else {
        std::copy(d.begin(), d.end(), values.begin() + 1);
    }
    // Slot 0 is not an eigenvalue and stays out of the sort. Descending order puts the largest at
    // values[1], the reference for the threshold.
    std::sort(values.begin() + 1, values.end(), std::greater<double>());
    if (!(values[1] > 0.0)) return 0;
    int rank = 0;
    while (rank < k && values[static_cast<std::size_t>(rank) + 1] > 1e-12 * values[1]) ++rank;
    return rank;
}

// values needs n + 1 entries and vectors la_cells(n, n). Both are cleared first and again if the
// decomposition fails, so no partial result remains. The matrix must be positive semi-definite:
// singular values have no sign, and an eigenvalue of -2 would appear as 2.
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

// Turns the result code of the PCA routine, where 1 is success, into a bool.
bool eigen_sort_desc(double* values, double* vectors, int n) { return eigen_sort_desc_pca(values, vectors, n) == 1; }

bool mat_pseudo_inverse(const double* m, double* out, int n) {
    if (n < 1) return false;
    // The library path and the one below use the same formula, V diag(1 / w) U', and both drop
    // zero singular values.
    if (const StatBlas* b = stat_blas()) return la_pinv_blas(*b, m, out, n);
    std::vector<double> w, u, v, z;
    try {
        w.assign(static_cast<std::size_t>(n) + 1, 0.0);
        u.assign(la_cells(n, n), 0.0);
        v.assign(la_cells(n, n), 0.0);
        // The zero fill matters: columns of z whose singular value is not positive are never
        // written and must add nothing to the product.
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
