// Singular value decomposition, pseudo-inverse, LU inverse and matrix
// printouts, checked against LAPACK.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "fit_test_util.h"
#include "numerics/math_lib_fit.h"

extern "C" {
// Fortran routines: every argument is passed by pointer and matrices are column-major, so a
// row-major matrix handed over as it is will be seen as its transpose.
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda, double* s,
             double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* info);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
}

namespace {

// The fixed seed makes every run see the same matrix, with entries in [-1, 1).
std::vector<double> svdt_random_matrix(int m, int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(static_cast<std::size_t>(m) * n);
    for (double& v : a) v = u(gen);
    return a;
}

// Singular values by LAPACK, sorted descending.
std::vector<double> svdt_lapack_values(std::vector<double> a, int m, int n) {
    // Row-major m x n is column-major n x m: the same singular values.
    const int rows = n, cols = m, lda = n, one = 1;
    std::vector<double> s(static_cast<std::size_t>(std::min(m, n)));
    double query = 0.0, dummy = 0.0;
    // lwork = -1 makes the first call a size query: it only writes the best workspace length into
    // query. The second call does the work and destroys a, which is this function's own copy. No
    // vectors are requested, so dummy with a leading dimension of 1 stands in for them.
    int lwork = -1, info = 0;
    dgesvd_("N", "N", &rows, &cols, a.data(), &lda, s.data(), &dummy, &one, &dummy, &one, &query, &lwork, &info);
    lwork = static_cast<int>(query);
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dgesvd_("N", "N", &rows, &cols, a.data(), &lda, s.data(), &dummy, &one, &dummy, &one, work.data(), &lwork,
            &info);
    EXPECT_EQ(info, 0);
    return s;
}

TEST(SvdLsq, DecompositionRebuildsTheMatrixAndMatchesLapack) {
    // Covers one value, a single column, square shapes and one row more than columns; seed++ gives
    // each shape its own matrix.
    const int shapes[][2] = {{1, 1}, {2, 2}, {5, 3}, {5, 4}, {31, 30}, {40, 30}, {30, 30}, {12, 1}};
    unsigned seed = 7;
    for (const auto& shape : shapes) {
        const int m = shape[0], n = shape[1];
        SCOPED_TRACE(testing::Message() << m << " x " << n);
        const std::vector<double> original = svdt_random_matrix(m, n, seed++);
        // svd overwrites a with U, so the original is kept for the rebuild and for LAPACK.
        std::vector<double> a = original, w(n), vt(static_cast<std::size_t>(n) * n);
        ASSERT_EQ(svd(a.data(), m, n, w.data(), vt.data()), 0);
        double largest = 0.0;
        for (double v : original) largest = std::max(largest, std::fabs(v));
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0.0;
                for (int k = 0; k < n; ++k) s += a[i * n + k] * w[k] * vt[k * n + j];
                ASSERT_NEAR(s, original[i * n + j], 1e-12 * std::max(1.0, largest));
            }
        // LAPACK delivers its values in descending order. Sorting a copy avoids depending on the
        // order svd uses and leaves w aligned with a and vt.
        std::vector<double> sorted = w;
        std::sort(sorted.rbegin(), sorted.rend());
        const std::vector<double> expected = svdt_lapack_values(original, m, n);
        for (int k = 0; k < n; ++k) {
            EXPECT_GE(w[k], 0.0);
            EXPECT_NEAR(sorted[k], expected[k], 1e-12 * std::max(expected[0], 1.0));
        }
    }
}

TEST(SvdLsq, FewerRowsThanColumnsIsRefusedUnchanged) {
    fit_test::ReportCapture cap;
    // One row too few: 29 for 30 columns. The call has to fail, report the shape and leave the
    // matrix as it was.
    std::vector<double> a = svdt_random_matrix(29, 30, 3);
    const std::vector<double> before = a;
    std::vector<double> w(30), vt(900);
    EXPECT_EQ(svd(a.data(), 29, 30, w.data(), vt.data()), -1);
    EXPECT_EQ(cap.text(), "less rows (29) than columns *30), no SVD\n");
    EXPECT_EQ(a, before);
}

TEST(SvdLsq, SolveGivesThePseudoInverseAndLeavesTheInput) {
    // A zero singular value contributes 0 instead of a division by zero, so {0} maps to {0} and
    // diag(2, 0, 4) to diag(0.5, 0, 0.25). For {4, 1, 2, 3} the determinant is 10, which gives the
    // ordinary inverse {3, -1, -2, 4} / 10.
    struct Case {
        int n;
        std::vector<double> a, expected;
    } cases[] = {
        {1, {2.0}, {0.5}},
        {1, {0.0}, {0.0}},
        {3, {2, 0, 0, 0, 0, 0, 0, 0, 4}, {0.5, 0, 0, 0, 0, 0, 0, 0, 0.25}},
        {2, {4, 1, 2, 3}, {0.3, -0.1, -0.2, 0.4}},
        // Rank 2: the zero singular values come out exactly 0.
        {4, {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {-2, 1, 0, 0, 1.5, -0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        fit_test::ReportCapture cap;
        const std::vector<double> before = c.a;
        // Filled with 9, a value that occurs in no expected result, so an entry the call failed to
        // write shows up.
        std::vector<double> inv(c.a.size(), 9.0);
        ASSERT_EQ(svd_solve(c.a.data(), inv.data(), c.n), 0);
        for (std::size_t i = 0; i < inv.size(); ++i) EXPECT_NEAR(inv[i], c.expected[i], 1e-12);
        EXPECT_EQ(cap.text(), "");
        EXPECT_EQ(c.a, before);
    }
}

TEST(SvdLsq, LuInverseMatchesLapackAndRejectsAZeroRow) {
    const int n = 10;
    std::vector<double> a = svdt_random_matrix(n, n, 11);
    // The larger diagonal moves the matrix away from being singular, so that the two inverses can
    // agree to 1e-10.
    for (int i = 0; i < n; ++i) a[i * n + i] += 3.0;
    std::vector<double> lapack = a;
    std::vector<int> ipiv(n);
    int info = 0, lwork = 64 * n;
    std::vector<double> work(lwork);
    // LAPACK reads the row-major data as the transpose. The inverse of a transpose is the
    // transpose of the inverse, so reading the result back row-major gives the wanted inverse
    // without any reordering. dgetri needs the factors and pivots that dgetrf leaves.
    dgetrf_(&n, &n, lapack.data(), &n, ipiv.data(), &info);
    ASSERT_EQ(info, 0);
    dgetri_(&n, lapack.data(), &n, ipiv.data(), work.data(), &lwork, &info);
    ASSERT_EQ(info, 0);
    std::vector<double> inv(n * n);
    double det = 0.0;
    ASSERT_EQ(matrix_invert(a.data(), inv.data(), n, &det), 0);
    EXPECT_EQ(det, 1.0);
    for (int i = 0; i < n * n; ++i) EXPECT_NEAR(inv[i], lapack[i], 1e-10);

    std::vector<double> z = svdt_random_matrix(n, n, 12);
    // Clears row 3, entries 30 to 39, which makes the matrix singular. The buffers hold only 100
    // values, far fewer than the size of 1025 passed last would need.
    std::fill(z.begin() + 3 * n, z.begin() + 4 * n, 0.0);
    EXPECT_EQ(matrix_invert(z.data(), inv.data(), n, nullptr), -1);
    // Above 1024 rows: refused before anything is read.
    EXPECT_EQ(matrix_invert(z.data(), inv.data(), 1025, nullptr), -1);
}

TEST(SvdLsq, PrintoutsAndTheirSizeLimit) {
    std::vector<double> m(61 * 7, 1.0);
    {
        // The inner block ends this capture before the next one starts, so each text holds only
        // the output of its own calls. With 61 rows the two calls together leave one line with the
        // size and no values.
        fit_test::ReportCapture cap;
        matrix_print(nullptr, m.data(), 61, 7);
        matrix_print_stack("alpha", m.data(), 61, 7, 1);
        EXPECT_EQ(cap.text(), "\nMatrix: 61 x 7 \n");
    }
    fit_test::ReportCapture cap;
    // The same four numbers are printed twice: as one 2 x 2 matrix with 15 decimals, then as a
    // stack of two 1 x 2 matrices with 9 decimals, where layer 0 is {1, 2} and layer 1 is {3, 4}.
    const double v[4] = {1.0, 2.0, 3.0, 4.0};
    matrix_print("alpha", v, 2, 2);
    matrix_print_stack("inv  ", v, 1, 2, 2);
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "\nalpha\n%20.15f%20.15f\n%20.15f%20.15f\n\ninv   [0]: 1 x 2 \n%15.9f%15.9f\n\ninv   [1]: 1 x 2 "
                  "\n%15.9f%15.9f\n",
                  1.0, 2.0, 3.0, 4.0, 1.0, 2.0, 3.0, 4.0);
    EXPECT_EQ(cap.text(), expected);
}

}  // namespace
