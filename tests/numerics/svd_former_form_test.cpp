// The LAPACK-based singular value decomposition and the indirect
// covariance built on it against the Householder / shifted-QR decomposition
// they replaced (kept here as the reference) on generated matrices: the same
// singular values to 1e-10 relative, the same vectors up to sign, the same
// covariance roots to 1e-10 relative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "numerics/math_lib_cov.h"
#include "numerics/math_lib_fit.h"

namespace {

// sqrt(a^2 + b^2) without overflow.
double svdr_hypot_safe(double a, double b) {
    const double absa = std::fabs(a);
    const double absb = std::fabs(b);
    // Factoring out the larger magnitude keeps the squared ratio at or below 1. For 3e200 and
    // 4e200 this gives 4e200 * sqrt(1 + 0.5625) = 5e200, where the plain squares would overflow.
    if (absa > absb) return absa * std::sqrt(1.0 + (absb / absa) * (absb / absa));
    // Reached with absb == 0 only when both arguments are 0; without this exit the next line would
    // compute 0 / 0.
    if (absb == 0.0) return 0.0;
    return absb * std::sqrt(1.0 + (absa / absb) * (absa / absb));
}

// The magnitude of a with the sign of b. A zero b counts as positive, so the result never
// collapses to 0 just because b is 0.
double svdr_sign_of(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// Row-major view of an m x n matrix.
struct svdr_Mat {
    // The storage belongs to the caller. Copies of the view share it, which is why the functions
    // below take svdr_Mat by value and still change the matrix.
    double* d;
    int cols;
    double& operator()(int i, int j) const { return d[static_cast<long>(i) * cols + j]; }
};

// Householder reduction of a to upper bidiagonal form: the diagonal into w,
// the super-diagonal into e. Returns the norm estimate.
double svdr_bidiagonalise(svdr_Mat a, int m, int n, double* w, double* e) {
    double g = 0.0, scale = 0.0, anorm = 0.0;
    for (int i = 0; i < n; ++i) {
        const int l = i + 1;
        // scale and g still hold the result of the row step of the previous pass, so this must run
        // before they are reset. e[i] therefore couples columns i-1 and i, and e[0] is 0.
        e[i] = scale * g;
        g = scale = 0.0;
        double s = 0.0;
        // Dividing the column by the sum of its magnitudes keeps the squares below in range. A
        // column of zeros has scale 0, gets no reflection and leaves w[i] at 0.
        for (int k = i; k < m; ++k) scale += std::fabs(a(k, i));
        if (scale != 0.0) {
            for (int k = i; k < m; ++k) {
                a(k, i) /= scale;
                s += a(k, i) * a(k, i);
            }
            double f = a(i, i);
            // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits. For a
            // column (3, 4), scale is 7, s is 25/49, g is -5/7 and w[i] becomes -5. Diagonal
            // values can thus be negative until svdr_diagonalise turns them.
            g = -svdr_sign_of(std::sqrt(s), f);
            const double h = f * g - s;
            a(i, i) = f - g;
            for (int j = l; j < n; ++j) {
                s = 0.0;
                for (int k = i; k < m; ++k) s += a(k, i) * a(k, j);
                f = s / h;
                for (int k = i; k < m; ++k) a(k, j) += f * a(k, i);
            }
            // The reflection vector stays in the column in its original scale, because
            // svdr_accumulate_left later builds U from it and from w[i].
            for (int k = i; k < m; ++k) a(k, i) *= scale;
        }
        w[i] = scale * g;
        g = s = scale = 0.0;
        // The last column has nothing to its right, so there is no row step and scale and g stay
        // 0.
        if (i != n - 1) {
            for (int k = l; k < n; ++k) scale += std::fabs(a(i, k));
            if (scale != 0.0) {
                for (int k = l; k < n; ++k) {
                    a(i, k) /= scale;
                    s += a(i, k) * a(i, k);
                }
                const double f = a(i, l);
                g = -svdr_sign_of(std::sqrt(s), f);
                const double h = f * g - s;
                a(i, l) = f - g;
                // e[l..n-1] serves as scratch space here. Nothing is lost: each later pass stores
                // its final e[i] before it uses the entries behind it.
                for (int k = l; k < n; ++k) e[k] = a(i, k) / h;
                for (int j = l; j < m; ++j) {
                    s = 0.0;
                    for (int k = l; k < n; ++k) s += a(j, k) * a(i, k);
                    for (int k = l; k < n; ++k) a(j, k) += s * e[k];
                }
                for (int k = l; k < n; ++k) a(i, k) *= scale;
            }
        }
        // The largest |w| + |e| is the yardstick against which svdr_diagonalise decides that an
        // entry is negligible.
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(e[i]));
    }
    return anorm;
}

// The right-hand transformations into v (n x n), last column first.
void svdr_accumulate_right(svdr_Mat a, svdr_Mat v, int n, const double* e) {
    // l and g lag one step behind the loop: at column i they hold i + 1 and e[i + 1]. That is why
    // the loop has to run from the last column down.
    int l = n;
    double g = 0.0;
    for (int i = n - 1; i >= 0; --i) {
        if (i < n - 1) {
            if (g != 0.0) {
                // Two divisions instead of one by the product a(i, l) * g, which could underflow.
                // Column i of v only holds the scaled reflection vector for the update below and
                // is cleared afterwards.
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
void svdr_accumulate_left(svdr_Mat a, int m, int n, const double* w) {
    // Running backwards applies reflection i to the columns i+1..n-1 that are already finished, so
    // only the part from row i down has to be touched.
    for (int i = n - 1; i >= 0; --i) {
        const int l = i + 1;
        double g = w[i];
        // The entries right of the diagonal still hold the row reflection vectors. They are wiped
        // here, so svdr_accumulate_right must have read them before.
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
            // With w[i] == 0 there is no reflection to undo: the column is cleared and the 1 added
            // below makes it a unit vector.
            for (int j = i; j < m; ++j) a(j, i) = 0.0;
        }
        a(i, i) += 1.0;
    }
}

// Rotates columns p and q of an r-row matrix by (c, s).
void svdr_rotate_columns(svdr_Mat x, int rows, int p, int q, double c, double s) {
    // Both old values are read before either is written. With c = 0 and s = 1 the pair (y, z)
    // becomes (z, -y).
    for (int j = 0; j < rows; ++j) {
        const double y = x(j, p);
        const double z = x(j, q);
        x(j, p) = y * c + z * s;
        x(j, q) = z * c - y * s;
    }
}

// One implicitly shifted QR sweep on rows l..k of the bidiagonal matrix.
void svdr_qr_sweep(svdr_Mat a, svdr_Mat v, int m, int n, double* w, double* e, int l, int k) {
    // Needs l < k, since the shift is taken from rows k-1 and k. The caller's search gets below k
    // only after finding both e[k] and w[k-1] not negligible, and the next formula divides by
    // these two.
    double x = w[l];
    const int nm = k - 1;
    double y = w[nm];
    double z = w[k];
    double g = e[nm];
    double h = e[k];
    double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
    g = svdr_hypot_safe(f, 1.0);
    f = ((x - z) * (x + z) + h * ((y / (f + svdr_sign_of(g, f))) - h)) / x;
    double c = 1.0, s = 1.0;
    // Each pass applies one rotation from the right, recorded in v, and one from the left,
    // recorded in a. The unwanted entry made by the first is pushed one row further down until it
    // leaves the block at row k.
    for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = e[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = svdr_hypot_safe(f, h);
        e[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        svdr_rotate_columns(v, n, j, i, c, s);
        z = svdr_hypot_safe(f, h);
        w[j] = z;
        // When z is 0 any rotation will do, so c and s keep the values of the right-hand rotation,
        // which are already a valid pair.
        if (z != 0.0) {
            z = 1.0 / z;
            c = f * z;
            s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        svdr_rotate_columns(a, m, j, i, c, s);
    }
    // The first pass wrote its z into e[l], which lies outside the block, so it is set to 0 again.
    e[l] = 0.0;
    e[k] = f;
    w[k] = x;
}

// Diagonalises the bidiagonal matrix: 0, or -1 without convergence.
int svdr_diagonalise(svdr_Mat a, svdr_Mat v, int m, int n, double* w, double* e, double anorm) {
    // Values are settled from the last to the first. Once w[k] is accepted, the later rounds work
    // only on the rows above it.
    for (int k = n - 1; k >= 0; --k) {
        for (int its = 1; its <= 30; ++its) {
            bool cancel = true;
            int l = k;
            for (; l >= 0; --l) {
                // An entry is negligible when adding it to anorm changes nothing in double
                // precision, which makes the test relative to the size of the matrix. A negligible
                // e[l] splits off the block l..k directly; a negligible w[l-1] also ends the
                // search, but e[l] must then be rotated away first.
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
                // With c = 0 and s = 1 the first pass takes all of e[l] into f and leaves 0 there.
                // For e[l] = 3 and w[l] = 4, w[l] becomes 5, c is 0.8 and s is -0.6, and the
                // remainder carried on is -0.6 * e[l+1].
                double c = 0.0, s = 1.0;
                for (int i = l; i <= k; ++i) {
                    const double f = s * e[i];
                    e[i] = c * e[i];
                    if (std::fabs(f) + anorm == anorm) break;
                    const double g = w[i];
                    double h = svdr_hypot_safe(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    svdr_rotate_columns(a, m, nm, i, c, s);
                }
            }
            // The block has shrunk to one row, so w[k] is a singular value. A negative one is
            // turned positive together with its column of v, which leaves the product U W V^T
            // unchanged.
            if (l == k) {
                if (w[k] < 0.0) {
                    w[k] = -w[k];
                    for (int j = 0; j < n; ++j) v(j, k) = -v(j, k);
                }
                break;
            }
            // The thirtieth round may still accept a value but starts no new sweep, so at most 29
            // sweeps are spent on each value.
            if (its == 30) return -1;
            svdr_qr_sweep(a, v, m, n, w, e, l, k);
        }
    }
    return 0;
}


// The former decomposition: a becomes U, w the singular values, vt V^T.
int svdr_reference(double* a, int m, int n, double* w, double* vt) {
    // Requires m >= n: the reduction visits rows 0..n-1 of a and would read past the end of a wide
    // matrix. Wide input has to be transposed by the caller.
    std::vector<double> e(static_cast<std::size_t>(n), 0.0);
    const svdr_Mat ma{a, n};
    const svdr_Mat mv{vt, n};
    const double anorm = svdr_bidiagonalise(ma, m, n, w, e.data());
    // The right side must come first. It reads the row reflection vectors out of a, which the left
    // side overwrites with U.
    svdr_accumulate_right(ma, mv, n, e.data());
    svdr_accumulate_left(ma, m, n, w);
    if (svdr_diagonalise(ma, mv, m, n, w, e.data(), anorm) != 0) return -1;
    // V is built with one vector per column, while vt is to hold one per row. After a failure this
    // step is skipped, and a and vt hold unfinished work.
    matrix_transpose_square(vt, n);
    return 0;
}

struct SvdrResult {
    // Row-major: u is m x n and vt is n x n. Column k of u, w[k] and row k of vt belong together,
    // in whatever order the decomposition left them.
    std::vector<double> u, w, vt;
};

SvdrResult svdr_run(const std::vector<double>& a, int m, int n, bool reference) {
    // The matrix is copied into r.u because both decompositions overwrite their input with U; the
    // caller's matrix stays available for the other run.
    SvdrResult r{a, std::vector<double>(static_cast<std::size_t>(n)), std::vector<double>(static_cast<std::size_t>(n) * n)};
    const int rc = reference ? svdr_reference(r.u.data(), m, n, r.w.data(), r.vt.data())
                             : svd(r.u.data(), m, n, r.w.data(), r.vt.data());
    // An EXPECT rather than an ASSERT, since fatal gtest assertions can only be used in functions
    // returning void.
    EXPECT_EQ(rc, 0);
    return r;
}

std::vector<double> svdr_matrix(int m, int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> a(static_cast<std::size_t>(m) * n);
    for (double& v : a) v = d(gen);
    return a;
}

std::vector<int> svdr_order(const std::vector<double>& w) {
    // Sorts indices instead of values, so they still address the matching column of u and row of
    // vt. For w = {2, 5, 3} the result is {1, 2, 0}.
    std::vector<int> k(w.size());
    std::iota(k.begin(), k.end(), 0);
    std::stable_sort(k.begin(), k.end(), [&](int x, int y) { return w[x] > w[y]; });
    return k;
}

TEST(SvdAgainstFormerForm, SameValuesAndVectorsUpToSign) {
    struct Case {
        int m, n;
        unsigned seed;
    };
    // One single value, one column, square, tall and nearly square shapes. All have m >= n, as
    // svdr_reference requires.
    for (const Case c : {Case{1, 1, 1}, Case{7, 1, 2}, Case{40, 40, 3}, Case{300, 80, 4}, Case{81, 79, 5}}) {
        SCOPED_TRACE(testing::Message() << c.m << " x " << c.n);
        const std::vector<double> a = svdr_matrix(c.m, c.n, c.seed);
        const SvdrResult now = svdr_run(a, c.m, c.n, false), before = svdr_run(a, c.m, c.n, true);
        const std::vector<int> kn = svdr_order(now.w), kb = svdr_order(before.w);
        for (int i = 0; i < c.n; ++i) {
            const int p = kn[i], q = kb[i];
            ASSERT_NEAR(now.w[p], before.w[q], 1e-10 * before.w[q]);
            // Column p of U and row p of V^T, matched with the sign of the
            // largest entry of the reference column.
            int at = 0;
            for (int r = 0; r < c.m; ++r)
                if (std::fabs(before.u[r * c.n + q]) > std::fabs(before.u[at * c.n + q])) at = r;
            // The largest entry is well away from 0, so rounding cannot flip its sign. The same
            // factor serves U and V^T, because a singular pair is only free to change sign
            // jointly: (-u)(-v) equals uv.
            const double sign = (now.u[at * c.n + p] < 0) == (before.u[at * c.n + q] < 0) ? 1.0 : -1.0;
            for (int r = 0; r < c.m; ++r) ASSERT_NEAR(sign * now.u[r * c.n + p], before.u[r * c.n + q], 1e-9);
            for (int j = 0; j < c.n; ++j) ASSERT_NEAR(sign * now.vt[p * c.n + j], before.vt[q * c.n + j], 1e-9);
        }
    }
}

TEST(SvdAgainstFormerForm, RankDeficientMatrixIsRebuilt) {
    // Rank 3 of 20 columns: the null space is not unique, the values and
    // the product U W V^T are.
    const int m = 60, n = 20;
    // A 60 x 3 matrix times a 3 x 20 matrix has rank 3, so 17 of the 20 singular values are 0 up
    // to rounding.
    const std::vector<double> left = svdr_matrix(m, 3, 11), right = svdr_matrix(3, n, 12);
    std::vector<double> a(static_cast<std::size_t>(m) * n, 0.0);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < 3; ++k) a[i * n + j] += left[i * 3 + k] * right[k * n + j];
    const SvdrResult now = svdr_run(a, m, n, false), before = svdr_run(a, m, n, true);
    std::vector<double> wn = now.w, wb = before.w;
    std::sort(wn.rbegin(), wn.rend());
    std::sort(wb.rbegin(), wb.rend());
    // The tolerance is relative to the largest value. Measured against themselves, the values that
    // are only rounding noise could not agree.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(wn[i], wb[i], 1e-10 * wb[0]);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            // Uses the unsorted now.w, because the sorted copy no longer matches the columns of u
            // and the rows of vt.
            for (int k = 0; k < n; ++k) s += now.u[i * n + k] * now.w[k] * now.vt[k * n + j];
            ASSERT_NEAR(s, a[i * n + j], 1e-10 * wb[0]);
        }
}

// The former indirect covariance: centring (after the transpose of a wide
// matrix), the reference decomposition, the root U W U^T or V W V^T.
std::vector<double> svdr_indirect_reference(std::vector<double> a, int m, int n, int mode) {
    // The transpose provides m >= n, and since rows have become columns the mode is swapped too. A
    // 30 x 90 matrix in mode 0 becomes 90 x 30 in mode 1, and the result is 30 x 30 either way.
    if (m < n) {
        std::vector<double> t(a.size());
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) t[j * m + i] = a[i * n + j];
        a = t;
        std::swap(m, n);
        mode = mode == 0 ? 1 : 0;
    }
    if (mode == 0)
        center_rows_sdev(a.data(), m, n, nullptr);
    else
        center_columns_sdev(a.data(), m, n, nullptr);
    SvdrResult r = svdr_run(a, m, n, true);
    // Each of the two factors in the product below carries the square root, so together they give
    // back the singular value. Values under 1e-10 drop out as 0.
    for (double& v : r.w) v = v >= 1e-10 ? std::sqrt(v) : 0.0;
    const int size = mode == 0 ? m : n;
    std::vector<double> out(static_cast<std::size_t>(size) * size);
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            double s = 0.0;
            // k runs over n in both modes, also when the result is m x m, because there are only n
            // singular values.
            for (int k = 0; k < n; ++k)
                s += mode == 0 ? r.u[i * n + k] * r.w[k] * (r.u[j * n + k] * r.w[k])
                               : r.vt[k * n + i] * r.w[k] * (r.vt[k * n + j] * r.w[k]);
            out[i * size + j] = s;
        }
    return out;
}

TEST(SvdAgainstFormerForm, IndirectCovarianceOfBothShapesAndModes) {
    struct Case {
        int m, n, mode;
    };
    // Both modes of a wide and a tall shape plus a square one. The wide cases go through the
    // transpose in the reference, and the results are 30 x 30 or 90 x 90 depending on the mode.
    for (const Case c : {Case{30, 90, 0}, Case{30, 90, 1}, Case{90, 30, 0}, Case{90, 30, 1}, Case{25, 25, 0}}) {
        SCOPED_TRACE(testing::Message() << c.m << " x " << c.n << " mode " << c.mode);
        const std::vector<double> a = svdr_matrix(c.m, c.n, 20u + c.m + c.mode);
        const std::vector<double> expected = svdr_indirect_reference(a, c.m, c.n, c.mode);
        std::vector<double> work = a, out;
        int rows = 0, cols = 0;
        const double largest = indirect_covariance(work.data(), c.m, c.n, out, &rows, &cols, c.mode);
        // Fatal on purpose: the loop below indexes expected by the size of out.
        ASSERT_EQ(out.size(), expected.size());
        // The signed maximum is enough. A matrix of the form U W U^T with W >= 0 has its entry of
        // largest magnitude on the diagonal, where it is not negative.
        const double scale = *std::max_element(expected.begin(), expected.end());
        EXPECT_NEAR(largest, scale, 1e-10 * scale);
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-10 * scale);
    }
}

}  // namespace
