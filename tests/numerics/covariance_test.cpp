/*
 * Tests view matrices, covariance and correlation in their direct, indirect and combined forms,
 * and the matrix square root built on the singular value decomposition. Small inputs are compared
 * with values worked out by hand, large ones with plain sums or by multiplying the result back.
 * Many of the routines centre or scale their input in place, so the tests check the input
 * afterwards as well, and several calls need fresh data or build on what an earlier call left
 * behind. A replaced clock makes the reported run time predictable.
 */
#include "numerics/math_lib_cov.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fit_test_util.h"
#include "numerics/fit_report.h"
#include "numerics/math_lib.h"
#include "numerics/math_lib_fit.h"

namespace {

// Comparing the sizes first keeps the loop inside both vectors. A failed ASSERT leaves this helper
// but not the test that called it.
void expect_matrix_near(const std::vector<double>& got, const std::vector<double>& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

// Replaces the fit clock for one test.
struct CovClockSwap {
    // The destructor puts the earlier clock back, even when a failed ASSERT ends the test early.
    FitClockFn previous;
    explicit CovClockSwap(FitClockFn clock) : previous(fit_clock_set(clock)) {}
    ~CovClockSwap() { fit_clock_set(previous); }
};

int cov_clock_now = 0;
// Each reading is 1500 later than the one before, so a routine that reads the clock once at its
// start and once at its end sees 1500 elapsed, reported as 1.5.
int cov_stepping_clock() {
    const int t = cov_clock_now;
    cov_clock_now += 1500;
    return t;
}

TEST(ViewMatrices, ScaleAndTranslation) {
    float m[16], inv[16];
    matrix4_scale(2.0f, m, inv);
    for (int i = 0; i < 16; ++i) {
        // In a flat 4 x 4 array the diagonal lies at 0, 5, 10 and 15. The last element stays 1,
        // since only the three axes are scaled.
        const bool diag = i % 5 == 0;
        EXPECT_EQ(m[i], diag ? (i == 15 ? 1.0f : 2.0f) : 0.0f) << i;
        EXPECT_EQ(inv[i], diag ? (i == 15 ? 1.0f : 0.5f) : 0.0f) << i;
    }
    // The product replaces the first matrix; scale times inverse has to give the identity.
    matrix4_rotate(m, inv);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);
    matrix4_scale(0.0f, m, inv);
    // A scale of 0 is not refused: the inverse holds positive infinity on the three axes.
    for (int i : {0, 5, 10}) EXPECT_TRUE(std::isinf(inv[i]) && inv[i] > 0);
    EXPECT_EQ(inv[15], 1.0f);

    float t[16];
    matrix4_translation(t, 1, 2, 3);
    EXPECT_EQ(t[12], 1.0f);
    EXPECT_EQ(t[13], 2.0f);
    EXPECT_EQ(t[14], 3.0f);
    // The row (4, 5, 6, 1) times t.
    const float p[4] = {4, 5, 6, 1};
    float q[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) q[j] += p[k] * t[k * 4 + j];
    // Points are row vectors multiplied from the left, which is why the shift sits in elements 12
    // to 14: 4 + 1 = 5.
    EXPECT_EQ(q[0], 5.0f);
    EXPECT_EQ(q[1], 7.0f);
    EXPECT_EQ(q[2], 9.0f);
    EXPECT_EQ(q[3], 1.0f);
    // A 30-degree turn about z keeps the last column (0, 0, 0, 1).
    const double c = std::cos(30.0 * 0.017453292519943295), s = std::sin(30.0 * 0.017453292519943295);
    const float rz[16] = {float(c), float(-s), 0, 0, float(s), float(c), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    matrix4_rotate(t, rz);
    EXPECT_EQ(t[3], 0.0f);
    EXPECT_EQ(t[7], 0.0f);
    EXPECT_EQ(t[11], 0.0f);
    EXPECT_EQ(t[15], 1.0f);
}

TEST(Covariance, CentringGradientsAndMatrices) {
    std::vector<double> m = {1, 2, 3, 4, 5, 9};
    double sd[2];
    center_columns_sdev(m.data(), 3, 2, sd);
    // The column means are 3 and 5. The second deviation is sqrt((9 + 1 + 16) / 2) = sqrt(13),
    // with n - 1 as the divisor.
    expect_matrix_near(m, {-2, -3, 0, -1, 2, 4}, 1e-12);
    EXPECT_NEAR(sd[0], 2.0, 1e-12);
    EXPECT_NEAR(sd[1], 3.605551, 1e-6);
    // The same numbers transposed: centring by rows must give the deviations that centring by
    // columns gave.
    std::vector<double> t = {1, 3, 5, 2, 4, 9};
    double sdr[2];
    center_rows_sdev(t.data(), 2, 3, sdr);
    expect_matrix_near(t, {-2, 0, 2, -3, -1, 4}, 1e-12);
    EXPECT_NEAR(sdr[1], 3.605551, 1e-6);
    std::vector<double> plain = {1, 2, 3, 4, 5, 9};
    // The deviations are optional; without them the centring has to be identical.
    center_columns_sdev(plain.data(), 3, 2, nullptr);
    EXPECT_EQ(plain, m);

    const double x[] = {-1, 0, 1}, y[] = {-2, 0, 2};
    EXPECT_DOUBLE_EQ(covariance_gradient(x, y, 0, 0, nullptr, 3, 1, 1, 0), 2.0);
    // In this mode the covariance 2 is divided by the two deviations passed in, 1 and 2, which
    // gives 1. A deviation of 0, as in the next call, gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(covariance_gradient(x, y, 1, 2, nullptr, 3, 1, 1, 1), 1.0);
    EXPECT_EQ(covariance_gradient(x, y, 0, 2, nullptr, 3, 1, 1, 1), 0.0);
    // The strides of 2 must step over the 99 and 77 between the samples.
    const double xs[] = {-1, 99, 0, 99, 1}, ys[] = {-2, 77, 0, 77, 2};
    EXPECT_DOUBLE_EQ(covariance_gradient(xs, ys, 0, 0, nullptr, 3, 2, 2, 0), 2.0);
    EXPECT_EQ(covariance_gradient(x, y, 1, 1, nullptr, 1, 1, 1, 1), 0.0);  // one sample

    double cov[4], cor[4];
    // The return value is the largest element. From the centred columns the products are 8 / 2 =
    // 4, 14 / 2 = 7 and 26 / 2 = 13.
    EXPECT_DOUBLE_EQ(covariance_matrix(m.data(), 3, 2, cov), 13.0);
    EXPECT_EQ(std::vector<double>(cov, cov + 4), (std::vector<double>{4, 7, 7, 13}));
    EXPECT_NEAR(correlation_matrix(m.data(), 3, 2, sd, cor), 1.0, 1e-12);
    EXPECT_NEAR(cor[0], 1.0, 1e-12);
    // 7 / (2 * 3.605551), the covariance over the product of the deviations.
    EXPECT_NEAR(cor[1], 0.970725, 1e-6);
    EXPECT_EQ(cor[1], cor[2]);

    std::vector<double> v = {-4, 2, 1};
    // The divisor is the largest magnitude, 4, so signs are kept and the largest value may become
    // -1. An all-zero matrix is left as it is.
    matrix_scale_to_max(v.data(), 1, 3);
    EXPECT_EQ(v, (std::vector<double>{-1, 0.5, 0.25}));
    std::vector<double> zeros = {0, 0};
    matrix_scale_to_max(zeros.data(), 1, 2);
    EXPECT_EQ(zeros, (std::vector<double>{0, 0}));
}

// Matrices of more columns than one block of the cross products (blocks
// of 256, the last one partial) against the plain sums over the samples.
TEST(Covariance, LargeMatricesMatchThePlainSums) {
    // 600 columns make two blocks of 256 and a partial one of 88, so products within a block,
    // between blocks and with the remainder all occur.
    const int rows = 7, n = 600;
    std::vector<double> m(static_cast<std::size_t>(rows) * n);
    for (std::size_t k = 0; k < m.size(); ++k) m[k] = std::sin(0.37 * k) * (1.0 + (k % 11));
    std::vector<double> sd(n);
    center_columns_sdev(m.data(), rows, n, sd.data());
    std::vector<double> cov(static_cast<std::size_t>(n) * n), cor(cov.size());
    const double largest = covariance_matrix(m.data(), rows, n, cov.data());
    correlation_matrix(m.data(), rows, n, sd.data(), cor.data());
    double expected_largest = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < rows; ++k) s += m[static_cast<std::size_t>(k) * n + i] * m[static_cast<std::size_t>(k) * n + j];
            const std::size_t at = static_cast<std::size_t>(i) * n + j;
            // The relative part of the tolerance suits large elements; the 1e-12 keeps it from
            // vanishing where a covariance is close to 0.
            EXPECT_NEAR(cov[at], s / (rows - 1), 1e-10 * std::fabs(s / (rows - 1)) + 1e-12) << i << "," << j;
            EXPECT_NEAR(cor[at], s / (rows - 1) / (sd[i] * sd[j]), 1e-10) << i << "," << j;
            expected_largest = std::max(expected_largest, s / (rows - 1));
        }
    EXPECT_NEAR(largest, expected_largest, 1e-10 * expected_largest);
}

TEST(Covariance, IndirectAndScaled) {
    std::vector<double> rows = {1, 2, 3, 3, 2, 1};
    std::vector<double> out;
    int r = 0, c = 0;
    EXPECT_DOUBLE_EQ(indirect_covariance_matrix(rows.data(), 2, 3, rows.data(), 2, out, &r, &c, 1, 0), 1.0);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(c, 2);
    // The centred rows are (-1, 0, 1) and (1, 0, -1), so the products are 2 / 2 = 1 and -2 / 2 =
    // -1.
    expect_matrix_near(out, {1, -1, -1, 1}, 1e-12);

    rows = {1, 2, 3, 3, 2, 1};
    // With scaling on, the values are first divided by the largest, 3. Each product then shrinks
    // by 9, from 1 to 1/9.
    EXPECT_NEAR(indirect_covariance_matrix(rows.data(), 2, 3, rows.data(), 2, out, &r, &c, 1, 1), 0.111111, 1e-6);
    expect_matrix_near(out, {1.0 / 9, -1.0 / 9, -1.0 / 9, 1.0 / 9}, 1e-12);

    // len 1, no centring: the divisor is 1.
    std::vector<double> a = {2, 3}, b = {5, 7};
    indirect_covariance_matrix(a.data(), 2, 1, b.data(), 2, out, &r, &c, 0, 0);
    // Without centring these are the bare products 2 * 5, 2 * 7, 3 * 5 and 3 * 7, exact in
    // floating point, so the tolerance can be 0.
    expect_matrix_near(out, {10, 14, 15, 21}, 0);

    std::vector<double> cols = {1, 3, 2, 2, 3, 1};
    EXPECT_DOUBLE_EQ(covariance_scaled(cols.data(), 3, 2, cols.data(), 2, out, &r, &c, 1, 0), 1.0);
    expect_matrix_near(out, {1, -1, -1, 1}, 1e-12);
}

TEST(Covariance, CombinedStatistics) {
    std::vector<double> out;
    int r = 0, c = 0;
    // Mode 0: the block matrix of normalised, centred columns.
    std::vector<double> a = {1, 2, 3}, b = {6, 4, 2};
    const double top = combined_covariance(a.data(), 3, 1, b.data(), 1, 0, out, &r, &c, 0, 0);
    EXPECT_EQ(r, 2);
    // A column is divided by its maximum, 3 for a and 6 for b, and then centred, so both end up
    // with the same range of thirds although b was twice as large.
    expect_matrix_near(a, {-1.0 / 3, 0, 1.0 / 3}, 1e-12);
    expect_matrix_near(b, {1.0 / 3, 0, -1.0 / 3}, 1e-12);
    expect_matrix_near(out, {1.0 / 9, -1.0 / 9, -1.0 / 9, 1.0 / 9}, 1e-12);
    EXPECT_NEAR(top, 1.0 / 9, 1e-12);

    // Mode 1: correlation of identical columns; a zero column gives 0.
    std::vector<double> a2 = {1, 0, 2, 0, 4, 0}, b2 = {1, 2, 4};
    EXPECT_NEAR(combined_covariance(a2.data(), 3, 2, b2.data(), 1, 1, out, &r, &c, 0, 1), 1.0, 1e-12);
    // This mode sets the columns of a against those of b, so the result is 2 x 1 rather than one
    // square matrix over both sets.
    EXPECT_EQ(r, 2);
    EXPECT_EQ(c, 1);
    EXPECT_NEAR(out[0], 1.0, 1e-12);
    EXPECT_EQ(out[1], 0.0);

    struct RankCase {
        std::vector<double> a, b;
        double value;
    };
    // The first pair differs in two ranks by 1 each, and the rank correlation is 1 - 6 * 2 / (4 *
    // 15) = 0.8.
    const RankCase ranks[] = {
        {{1, 2, 3, 4}, {1, 3, 2, 4}, 0.8},
        {{1, 2, 3, 4}, {1, 2, 3, 4}, 1.0},  // identical rankings
        {{0, 0, 0, 0}, {1, 2, 3, 4}, 0.0},  // no non-zero value: skipped
    };
    for (const RankCase& k : ranks) {
        std::vector<double> ka = k.a, kb = k.b;
        EXPECT_NEAR(combined_covariance(ka.data(), 4, 1, kb.data(), 1, 1, out, &r, &c, 0, 2), k.value, 1e-12);
        EXPECT_NEAR(out[0], k.value, 1e-12);
    }

    out = {42.0};
    std::vector<double> keep = {1, 2, 3};
    // The sixth argument 2 here and the last argument 3 in the next call are not accepted. Both
    // calls return 0 and must leave the old result and the input as they were.
    EXPECT_EQ(combined_covariance(keep.data(), 3, 1, keep.data(), 1, 2, out, &r, &c, 0, 0), 0.0);
    EXPECT_EQ(combined_covariance(keep.data(), 3, 1, keep.data(), 1, 1, out, &r, &c, 0, 3), 0.0);
    EXPECT_EQ(out, (std::vector<double>{42.0}));
    EXPECT_EQ(keep, (std::vector<double>{1, 2, 3}));
}

TEST(Covariance, SearchOfOneColumn) {
    // a: 3 samples x 2 columns; b: 3 x 2, column 1 chosen.
    std::vector<double> a = {1, 3, 2, 2, 3, 1}, b = {9, 10, 9, 20, 9, 30};
    double out[2] = {-5, -5};
    covariance_vuvod_search(a.data(), 3, 2, b.data(), 2, out, 1, 1);
    // Column 1 of b is 10, 20, 30. It rises with the first column of a and falls with the second,
    // hence 1 and -1.
    EXPECT_NEAR(out[0], 1.0, 1e-12);
    EXPECT_NEAR(out[1], -1.0, 1e-12);
    expect_matrix_near(a, {-1, 1, 0, 0, 1, -1}, 1e-12);  // centred in place
    covariance_vuvod_search(a.data(), 3, 2, b.data(), 2, out, 1, 0);
    // Mode 0 gives the covariance: (-1 * -10 + 1 * 10) / 2 = 10.
    EXPECT_NEAR(out[0], 10.0, 1e-12);  // b centred by the first call
    out[0] = out[1] = -5;
    covariance_vuvod_search(a.data(), 3, 2, b.data(), 2, out, 1, 2);
    // An unknown mode writes nothing.
    EXPECT_EQ(out[0], -5);
}

TEST(MatrixSqrt, DiagonalRandomAndRejected) {
    fit_test::ReportCapture cap;
    // The clock counter is global, so it is reset before the test depends on it.
    cov_clock_now = 0;
    CovClockSwap clock(cov_stepping_clock);
    std::vector<double> d = {4, 0, 0, 9};
    ASSERT_EQ(svd_matrix_sqrt(d.data(), 2, 2), 0);
    expect_matrix_near(d, {2, 0, 0, 3}, 1e-12);
    EXPECT_EQ(cap.text(), "SVD + sqrt on 2 x 2 matrix :    1.5\n");

    const int n = 20;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> x(n * n), m(n * n, 0.0);
    for (double& v : x) v = u(gen);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // The product of the transposed matrix with itself plus the identity is symmetric with
            // eigenvalues of at least 1, so a real square root exists and is well conditioned.
            for (int k = 0; k < n; ++k) m[i * n + j] += x[k * n + i] * x[k * n + j];
            if (i == j) m[i * n + j] += 1.0;
        }
    std::vector<double> s = m;
    ASSERT_EQ(svd_matrix_sqrt(s.data(), n, n), 0);
    std::vector<double> ss(n * n);
    // The root is checked by squaring it, which needs no reference values.
    matrix_multiply(s.data(), n, n, s.data(), n, ss.data());
    double top = 0.0;
    for (double v : m) top = std::max(top, std::fabs(v));
    for (int i = 0; i < n * n; ++i) EXPECT_NEAR(ss[i], m[i], 1e-9 * top);

    std::vector<double> wide = {1, 2, 3, 4, 5, 6};
    const std::vector<double> before = wide;
    // A matrix with fewer rows than columns is refused before anything is written to it.
    EXPECT_EQ(svd_matrix_sqrt(wide.data(), 2, 3), -2);
    EXPECT_EQ(wide, before);
    EXPECT_NE(cap.text().find("less rows (2) than columns"), std::string::npos);
    EXPECT_EQ(svd_matrix_sqrt(wide.data(), 0, 3), -2);
}

TEST(MatrixSqrt, IndirectCovarianceOfASpectrum) {
    fit_test::ReportCapture cap;
    std::vector<double> out;
    int r = 0, c = 0;
    std::vector<double> a = {1, 3, 2, 2, 5, 1};
    const double k = std::sqrt(10.0) / 5.0;
    // The centred rows are (-1, 1), (0, 0) and (2, -2). Their product matrix has the single
    // non-zero eigenvalue 10, so the root is sqrt(10) / 5 times the outer product of (-1, 0, 2)
    // with itself. Its largest element is 4k = 2.529822.
    EXPECT_NEAR(indirect_covariance(a.data(), 3, 2, out, &r, &c, 0), 2.529822, 1e-6);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 3);
    expect_matrix_near(out, {k, 0, -2 * k, 0, 0, 0, -2 * k, 0, 4 * k}, 1e-12);
    expect_matrix_near(a, {-1, 1, 0, 0, 2, -2}, 1e-12);
    EXPECT_NE(cap.text().find("SVD + sqrt on 3 x 3 matrix :"), std::string::npos);

    const std::vector<double> root = {2.726468, -1.110423, -1.110423, 0.875763};
    a = {1, 3, 2, 2, 5, 1};
    EXPECT_NEAR(indirect_covariance(a.data(), 3, 2, out, &r, &c, 1), 2.726468, 1e-6);
    // The last argument selects columns instead of rows, so the same input now gives a 2 x 2
    // result.
    EXPECT_EQ(r, 2);
    expect_matrix_near(out, root, 1e-6);
    std::vector<double> t = {1, 2, 5, 3, 2, 1};  // m < n: transposed, mode switched
    indirect_covariance(t.data(), 2, 3, out, &r, &c, 0);
    EXPECT_EQ(r, 2);
    expect_matrix_near(out, root, 1e-6);

    // Each column is constant and vanishes when centred, so the decomposition has to cope with a
    // zero matrix and return zeros rather than NaN.
    std::vector<double> same = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    EXPECT_EQ(indirect_covariance(same.data(), 4, 3, out, &r, &c, 1), 0.0);
    for (double v : out) EXPECT_EQ(v, 0.0);

    out = {7.0};
    EXPECT_EQ(indirect_covariance(same.data(), 0, 3, out, &r, &c, 0), 0.0);
    EXPECT_EQ(out, (std::vector<double>{7.0}));  // not set
}

}  // namespace
