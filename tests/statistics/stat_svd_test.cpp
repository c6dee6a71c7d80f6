// The statistics tool's own singular value decomposition on 1-based column
// storage: the special matrices, values that are not numbers, and random
// matrices against the LAPACK-backed decomposition of the numerics library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "numerics/math_lib_fit.h"
#include "platform/sys_threads.h"
#include "statistics/StatSvd.h"
#include "toolkit/WUtils.h"

namespace {

// A 1-based column-major matrix of r rows and c columns.
struct Mat1 {
    // The column stride is r + 1, so r must stay as constructed or every index below shifts.
    int r, c;
    std::vector<double> d;
    // Each column gets rows + 1 slots, so row 0 is storage that the tests leave at zero, while
    // column 0 does not exist at all. The zero fill is relied on: the diagonal tests set a few
    // elements only, and the cross product test adds into a fresh matrix.
    Mat1(int rows, int cols) : r(rows), c(cols), d(static_cast<std::size_t>(cols) * (rows + 1), 0.0) {}
    // Column-major with one spare slot per column: with r = 4 the element (2, 3) lies at 2 * 5 + 2
    // = 12. There is no range check.
    double& operator()(int i, int j) { return d[static_cast<std::size_t>(j - 1) * (r + 1) + i]; }
    double operator()(int i, int j) const { return d[static_cast<std::size_t>(j - 1) * (r + 1) + i]; }
};

// Results of one decomposition of an r x c matrix. q holds the singular values at 1 to c with q[0]
// unused, u is r x c, v is c x c and not transposed, and rc is 1 on success.
struct SvdOut {
    std::vector<double> q;
    Mat1 u, v;
    int rc;
};

SvdOut decompose(const Mat1& a) {
    // The decomposition writes through bare pointers, so each buffer must already have its full
    // 1-based size here.
    SvdOut o{std::vector<double>(static_cast<std::size_t>(a.c) + 1), Mat1(a.r, a.c), Mat1(a.c, a.c), 0};
    // The two trailing ones ask for both the left and the right vectors.
    o.rc = svd_decompose(a.d.data(), o.q.data(), o.u.d.data(), o.v.d.data(), a.r, a.c, 1, 1);
    return o;
}

// Largest |A - U diag(q) V'| relative to the largest |A|.
double reconstruction_error(const Mat1& a, const SvdOut& o) {
    double err = 0.0, scale = 0.0;
    for (int i = 1; i <= a.r; ++i)
        for (int j = 1; j <= a.c; ++j) {
            // One element of the product, summed over the singular values. V is stored
            // untransposed, so its row index is j, the column of A.
            double s = 0.0;
            for (int k = 1; k <= a.c; ++k) s += o.u(i, k) * o.q[k] * o.v(j, k);
            err = std::max(err, std::fabs(s - a(i, j)));
            scale = std::max(scale, std::fabs(a(i, j)));
        }
    // A zero matrix has no scale to divide by; its absolute error is returned instead of 0/0.
    return scale > 0.0 ? err / scale : err;
}

Mat1 random_matrix(int r, int c, unsigned seed) {
    // A fixed seed gives the same matrix on each run, so a failure can be repeated. The values are
    // drawn column by column, so the same seed with another row count places them differently.
    std::mt19937 gen(seed);
    std::normal_distribution<double> nd(0.0, 1.0);
    Mat1 a(r, c);
    for (int j = 1; j <= c; ++j)
        for (int i = 1; i <= r; ++i) a(i, j) = nd(gen);
    return a;
}

TEST(StatSvd, ZeroMatrixGivesZeroValuesAndIdentityVectors) {
    const SvdOut o = decompose(Mat1(4, 4));
    ASSERT_EQ(o.rc, 1);
    for (int i = 1; i <= 4; ++i) {
        // Exact comparison is meant here: with no arithmetic on anything but zeros, rounding is no
        // excuse for a deviation.
        EXPECT_EQ(o.q[i], 0.0);
        for (int j = 1; j <= 4; ++j) {
            EXPECT_EQ(o.u(i, j), i == j ? 1.0 : 0.0);
            EXPECT_EQ(o.v(i, j), i == j ? 1.0 : 0.0);
        }
    }
}

TEST(StatSvd, DiagonalWithNegativeEntriesNegatesMatchingVectors) {
    // Unsorted on purpose: the values are expected at the places of their entries, as 3, 2, 5, 1.
    // The decomposition promises no descending order, which is why the later tests sort before
    // they compare.
    const double diag[] = {3.0, -2.0, 5.0, -1.0};
    Mat1 a(4, 4);
    for (int i = 1; i <= 4; ++i) a(i, i) = diag[i - 1];
    const SvdOut o = decompose(a);
    ASSERT_EQ(o.rc, 1);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_DOUBLE_EQ(o.q[i], std::fabs(diag[i - 1])) << i;
        // Every vector is a signed unit vector; their signs multiply to the
        // sign of the entry.
        EXPECT_DOUBLE_EQ(std::fabs(o.u(i, i)), 1.0);
        EXPECT_DOUBLE_EQ(std::fabs(o.v(i, i)), 1.0);
        // For the entry -2 the value is 2, so u(2,2) * v(2,2) has to be -1 to give the sign back.
        // Which of the two vectors carries it is left open.
        EXPECT_EQ(o.u(i, i) * o.v(i, i) < 0.0, diag[i - 1] < 0.0) << i;
    }
    EXPECT_LT(reconstruction_error(a, o), 1e-15);
}

TEST(StatSvd, SingleColumnGivesItsLengthAndDirection) {
    struct Case {
        std::vector<double> column;
    };
    // The lengths are 5, 3 and 7. The last column has its only entry in the bottom row, so the
    // leading elements are zero.
    for (const Case& c : {Case{{-3.0, 0.0, 4.0}}, Case{{1.0, 2.0, 2.0}}, Case{{0.0, 0.0, -7.0}}}) {
        Mat1 a(3, 1);
        double len = 0.0;
        for (int i = 1; i <= 3; ++i) {
            a(i, 1) = c.column[i - 1];
            len += a(i, 1) * a(i, 1);
        }
        len = std::sqrt(len);
        const SvdOut o = decompose(a);
        ASSERT_EQ(o.rc, 1);
        EXPECT_NEAR(o.q[1], len, 1e-14);
        EXPECT_DOUBLE_EQ(std::fabs(o.v(1, 1)), 1.0);
        // u and v may change sign together without changing the product, so u is multiplied by
        // v(1,1) before the comparison. For (-3, 0, 4) that gives -0.6, 0 and 0.8 for either
        // choice of sign.
        for (int i = 1; i <= 3; ++i) EXPECT_NEAR(o.u(i, 1) * o.v(1, 1), a(i, 1) / len, 1e-15);
    }
    // A column leading with a negative entry keeps u = direction, v = (1).
    Mat1 a(3, 1);
    a(1, 1) = -3.0;
    a(3, 1) = 4.0;
    // The loop above accepts both sign choices; this part pins down the one made for this column.
    const SvdOut o = decompose(a);
    EXPECT_DOUBLE_EQ(o.v(1, 1), 1.0);
    EXPECT_NEAR(o.u(1, 1), -0.6, 1e-15);
    EXPECT_NEAR(o.u(3, 1), 0.8, 1e-15);
}

TEST(StatSvd, CrossProductGivesEigenvaluesWithAgreeingVectors) {
    // C = Q diag(lambda) Q' with Q orthogonal (the left vectors of a random
    // matrix) and two zero eigenvalues.
    const int m = 6;
    const SvdOut qr = decompose(random_matrix(m, m, 3));
    // Entry 0 is a filler for the 1-based index. The six eigenvalues 5, 3, 1, 0.25, 0, 0 are in
    // descending order, so they line up with the sorted results below.
    const double lambda[] = {0.0, 5.0, 3.0, 1.0, 0.25, 0.0, 0.0};
    Mat1 c(m, m);
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= m; ++j)
            for (int k = 1; k <= m; ++k) c(i, j) += qr.u(i, k) * lambda[k] * qr.u(j, k);
    const SvdOut o = decompose(c);
    ASSERT_EQ(o.rc, 1);
    // Skips q[0], which holds no singular value.
    std::vector<double> got(o.q.begin() + 1, o.q.end());
    std::sort(got.begin(), got.end(), std::greater<>());
    for (int k = 1; k <= m; ++k) EXPECT_NEAR(got[k - 1], lambda[k], 1e-13) << k;
    for (int k = 1; k <= m; ++k) {
        // C is symmetric with no negative eigenvalue, so left and right vectors agree where the
        // value is positive. For the double eigenvalue zero, u and v may each be a different basis
        // of the same plane, so these columns are not compared.
        if (o.q[k] < 1e-8) continue;
        for (int i = 1; i <= m; ++i) EXPECT_NEAR(o.u(i, k), o.v(i, k), 1e-12) << k << " " << i;
    }
}

TEST(StatSvd, NotANumberEndsWithNotANumberResults) {
    Mat1 a = random_matrix(5, 5, 4);
    // One bad element is enough to spread. The return code is not checked, only that the call ends
    // and that a value shows the NaN.
    a(2, 3) = std::nan("");
    const SvdOut o = decompose(a);
    bool any_nan = false;
    for (int k = 1; k <= 5; ++k) any_nan = any_nan || std::isnan(o.q[k]);
    EXPECT_TRUE(any_nan);
    // Infinities cannot loop for ever: the sweeps are limited.
    Mat1 b = random_matrix(5, 5, 5);
    b(1, 1) = HUGE_VAL;
    // Starts as kNone, so a failing call passes the check below only if it really reports
    // kNoConvergence as its reason.
    SvdFailure why = SvdFailure::kNone;
    std::vector<double> q(6);
    Mat1 u(5, 5), v(5, 5);
    const int rc = svd_decompose(b.d.data(), q.data(), u.d.data(), v.d.data(), 5, 5, 1, 1, &why);
    EXPECT_TRUE(rc == 1 || why == SvdFailure::kNoConvergence);
}

TEST(StatSvd, RandomMatricesReproduceAndMatchLapack) {
    struct Case {
        int r, c;
    };
    // One square and one tall shape, so that mixed-up row and column counts show.
    for (const Case& s : {Case{40, 40}, Case{7, 3}}) {
        const Mat1 a = random_matrix(s.r, s.c, 11);
        const SvdOut o = decompose(a);
        ASSERT_EQ(o.rc, 1);
        EXPECT_LT(reconstruction_error(a, o), 1e-12) << s.r << "x" << s.c;
        // Orthonormal columns.
        for (int j = 1; j <= s.c; ++j)
            for (int k = 1; k <= s.c; ++k) {
                // Elements (j, k) of U'U and V'V. The columns of u have r elements and those of v
                // have c, hence the two loops.
                double uu = 0.0, vv = 0.0;
                for (int i = 1; i <= s.r; ++i) uu += o.u(i, j) * o.u(i, k);
                for (int i = 1; i <= s.c; ++i) vv += o.v(i, j) * o.v(i, k);
                EXPECT_NEAR(uu, j == k ? 1.0 : 0.0, 1e-12);
                EXPECT_NEAR(vv, j == k ? 1.0 : 0.0, 1e-12);
            }
        // The library takes 0-based row-major data without spare slots: with 3 columns, a(2, 1)
        // goes to index 3.
        std::vector<double> rowmajor(static_cast<std::size_t>(s.r) * s.c), w(s.c), vt(static_cast<std::size_t>(s.c) * s.c);
        for (int i = 1; i <= s.r; ++i)
            for (int j = 1; j <= s.c; ++j) rowmajor[static_cast<std::size_t>(i - 1) * s.c + (j - 1)] = a(i, j);
        // Success is 0 here, but 1 for svd_decompose.
        ASSERT_EQ(svd(rowmajor.data(), s.r, s.c, w.data(), vt.data()), 0);
        std::vector<double> ours(o.q.begin() + 1, o.q.end());
        std::sort(ours.begin(), ours.end());
        std::sort(w.begin(), w.end());
        // After the ascending sort w.back() is the largest value, so the tolerance is relative to
        // the size of the matrix.
        for (int k = 0; k < s.c; ++k) EXPECT_NEAR(ours[k], w[k], 1e-12 * w.back()) << k;
    }
}

// Matrices this large are decomposed on the worker threads: every element
// goes through the same operations as on one thread, so the results are
// identical for any number of threads, and they still reproduce the input.
TEST(StatSvd, WorkerThreadsGiveTheSingleThreadResultsExactly) {
    struct Case {
        int r, c, with_u, with_v;
        bool cross;  // a symmetric cross product, as the PCA passes
    };
    // Between them the cases cover both vector sets, the left only and the right only, on general
    // and on symmetric input.
    const Case cases[] = {{260, 260, 1, 1, false}, {300, 230, 1, 0, false}, {256, 256, 0, 1, true},
                          {256, 256, 1, 0, true}};
    for (const Case& cs : cases) {
        Mat1 a = random_matrix(cs.r, cs.c, 21 + static_cast<unsigned>(cs.r));
        if (cs.cross) {
            // The products need the untouched input while a is overwritten. a keeps its r x c
            // shape, so a cross case has to be square.
            const Mat1 x = a;
            for (int i = 1; i <= cs.c; ++i)
                for (int j = 1; j <= cs.c; ++j) {
                    double s = 0.0;
                    for (int k = 1; k <= cs.r; ++k) s += x(k, i) * x(k, j);
                    a(i, j) = s / (cs.r - 1);
                }
        }
        const auto run = [&](int threads) {
            // The argument is the number of processors to hold back: with 8 processors, a run on 4
            // threads reserves 4.
            AppProcessorsReserve(plat::processor_count() - threads);
            SvdOut o{std::vector<double>(static_cast<std::size_t>(a.c) + 1), Mat1(a.r, a.c), Mat1(a.c, a.c), 0};
            o.rc = svd_decompose(a.d.data(), o.q.data(), o.u.d.data(), o.v.d.data(), a.r, a.c, cs.with_u, cs.with_v);
            // The reservation outlives the call, so it is taken back before anything else runs.
            AppProcessorsReserve(0);
            return o;
        };
        const SvdOut one = run(1), four = run(4);
        ASSERT_EQ(one.rc, 1);
        ASSERT_EQ(four.rc, 1);
        // Compares bits, not values: even 0.0 against -0.0 counts as a difference, which a
        // tolerance or == would let pass.
        const auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
            return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
        };
        EXPECT_TRUE(same(one.q, four.q)) << cs.r << "x" << cs.c;
        if (cs.with_u == 1) {
            EXPECT_TRUE(same(one.u.d, four.u.d)) << cs.r << "x" << cs.c;
        }
        if (cs.with_v == 1) {
            EXPECT_TRUE(same(one.v.d, four.v.d)) << cs.r << "x" << cs.c;
        }
        if (cs.with_u == 1 && cs.with_v == 1) {
            // Rebuilding the input needs both vector sets, so only the first case gets here.
            EXPECT_LT(reconstruction_error(a, four), 1e-12);
        }
    }
}

// The singular values of the numerics library's decomposition, ascending;
// empty where it fails.
std::vector<double> lapack_values(const Mat1& a) {
    std::vector<double> flat(static_cast<std::size_t>(a.r) * a.c), w(a.c), vt(static_cast<std::size_t>(a.c) * a.c);
    std::size_t at = 0;
    for (int i = 1; i <= a.r; ++i)
        for (int j = 1; j <= a.c; ++j) flat[at++] = a(i, j);
    // Callers must check the size before they read the result, as back() on an empty vector is
    // undefined.
    if (svd(flat.data(), a.r, a.c, w.data(), vt.data()) != 0) return {};
    std::sort(w.begin(), w.end());
    return w;
}

// The blocked form on the worker threads against the LAPACK-backed
// decomposition: the same singular values, orthonormal vectors, and the
// input reproduced, for a general matrix and a symmetric cross product.
TEST(StatSvd, WorkerThreadFormMatchesLapack) {
    for (const bool cross : {false, true}) {
        Mat1 a = random_matrix(320, 270, 31);
        if (cross) {
            const Mat1 x = a;
            // The cross product of a 320 x 270 matrix is 270 x 270, so a is replaced by a new
            // matrix and x keeps the input.
            a = Mat1(270, 270);
            for (int i = 1; i <= 270; ++i)
                for (int j = 1; j <= 270; ++j) {
                    double s = 0.0;
                    for (int k = 1; k <= 320; ++k) s += x(k, i) * x(k, j);
                    a(i, j) = s / 319.0;
                }
        }
        AppProcessorsReserve(plat::processor_count() - 4);
        const SvdOut o = decompose(a);
        AppProcessorsReserve(0);
        ASSERT_EQ(o.rc, 1);
        EXPECT_LT(reconstruction_error(a, o), 1e-12) << cross;
        // Collects the worst deviation of U'U and V'V from the identity, so one check stands for
        // all 36585 column pairs. Starting k at j is enough because both products are symmetric.
        double off = 0.0;
        for (int j = 1; j <= a.c; ++j)
            for (int k = j; k <= a.c; ++k) {
                double uu = 0.0, vv = 0.0;
                for (int i = 1; i <= a.r; ++i) uu += o.u(i, j) * o.u(i, k);
                for (int i = 1; i <= a.c; ++i) vv += o.v(i, j) * o.v(i, k);
                const double want = j == k ? 1.0 : 0.0;
                off = std::max({off, std::fabs(uu - want), std::fabs(vv - want)});
            }
        EXPECT_LT(off, 1e-12) << cross;
        const std::vector<double> want = lapack_values(a);
        // Fatal on purpose: a failed library call returns an empty vector, and the lines below
        // index into it.
        ASSERT_EQ(want.size(), static_cast<std::size_t>(a.c));
        std::vector<double> ours(o.q.begin() + 1, o.q.end());
        std::sort(ours.begin(), ours.end());
        double dq = 0.0;
        for (int k = 0; k < a.c; ++k) dq = std::max(dq, std::fabs(ours[k] - want[k]));
        EXPECT_LT(dq, 1e-12 * want.back()) << cross;
    }
}

}  // namespace
