/*
 * Checks MemEigen against LAPACK's singular value solver and against dense matrix products. A
 * lower bidiagonal matrix B goes in as its diagonal d and coupling terms e; the call overwrites d
 * with the squared singular values of B and fills z with weights, one row per value. Because the
 * arrays are overwritten, the random-matrix tests pass copies and keep the originals for building
 * the reference. The cases range from one value and diagonal input to random matrices, and also
 * cover the output order and the effect of the sign argument.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "numerics/maxent/memsys5.h"

// LAPACK's Fortran routine declared by hand: scalars go by pointer, and the last argument is the
// hidden length Fortran passes for the character argument uplo.
extern "C" void dbdsqr_(const char* uplo, const int* n, const int* ncvt, const int* nru,
                        const int* ncc, double* d, double* e, double* vt, const int* ldvt,
                        double* u, const int* ldu, double* c, const int* ldc, double* work,
                        int* info, std::size_t uplo_length);

namespace {

constexpr double kM5kEps = 2.220446049250313e-16;

// Squared singular values of the lower bidiagonal (d, e[k] coupling rows
// k-1 and k), sorted, from LAPACK.
std::vector<double> m5k_lapack_squared_singular_values(std::vector<double> d,
                                                       const std::vector<double>& e) {
    const int n = static_cast<int>(d.size());
    std::vector<double> sub(static_cast<std::size_t>(std::max(n - 1, 1)));
    // LAPACK counts the coupling terms from index 0, while e[0] couples nothing. For n = 3, e[1]
    // and e[2] move to sub[0] and sub[1].
    for (int k = 1; k < n; ++k) sub[k - 1] = e[k];
    std::vector<double> work(static_cast<std::size_t>(4 * n + 4));
    // With the vector counts at zero LAPACK computes values alone and leaves the dummies
    // untouched, but the leading dimensions must still be at least 1.
    const int zero = 0, one = 1;
    int info = 0;
    double dummy = 0.0;
    dbdsqr_("L", &n, &zero, &zero, &zero, d.data(), sub.data(), &dummy, &one, &dummy, &one, &dummy,
            &one, work.data(), &info, 1);
    EXPECT_EQ(info, 0);
    for (double& x : d) x = x * x;
    // LAPACK returns falling order; after this sort the largest value is at ref[n - 1], which the
    // tests use to scale tolerances.
    std::sort(d.begin(), d.end());
    return d;
}

// Diagonal and off-diagonal as the callers build them from norm products.
void m5k_random_bidiagonal(std::mt19937& gen, int n, std::vector<double>& d,
                           std::vector<double>& e) {
    std::uniform_real_distribution<double> u(0.2, 2.0);
    std::vector<double> a(n), b(n);
    for (int i = 0; i < n; ++i) {
        a[i] = u(gen);
        b[i] = u(gen);
    }
    d.assign(n, 0.0);
    e.assign(n, 0.0);
    // The products make B = diag(a) L diag(b), where L has ones on the diagonal and -1 just below
    // it. Since a and b are at least 0.2, B is not singular.
    for (int i = 0; i < n; ++i) d[i] = a[i] * b[i];
    for (int i = 1; i < n; ++i) e[i] = -a[i] * b[i - 1];
}

TEST(MemSys5Eigen, SingleValue) {
    std::vector<double> d{3.0}, e{5.0}, z{7.0};
    // The one value becomes 3 x 3 = 9 with weight 1. The 5 in e[0] couples nothing, so it must be
    // cleared without touching the result.
    ASSERT_EQ(MemEigen(kM5kEps, d, z, e, 1, 1, 1), 0);
    EXPECT_EQ(d[0], 9.0);
    EXPECT_EQ(z[0], 1.0);
    EXPECT_EQ(e[0], 0.0);
}

TEST(MemSys5Eigen, MatchesLapackAndGivesOrthonormalRows) {
    std::mt19937 gen(20261215);
    for (int n = 2; n <= 31; ++n) {
        SCOPED_TRACE(n);
        std::vector<double> d0, e0;
        m5k_random_bidiagonal(gen, n, d0, e0);
        const std::vector<double> ref = m5k_lapack_squared_singular_values(d0, e0);

        std::vector<double> d = d0, e = e0, z(static_cast<std::size_t>(n) * n);
        ASSERT_EQ(MemEigen(kM5kEps, d, z, e, n, n, 1), 0);
        std::vector<double> got = d;
        std::sort(got.begin(), got.end());
        // The error is measured against the largest value, so this check says little about the
        // small ones; RelativeAccuracyOfEveryValue covers those.
        for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], ref[i], 1e-10 * ref[n - 1]) << i;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                double dot = 0.0;
                for (int k = 0; k < n; ++k) dot += z[i * n + k] * z[j * n + k];
                EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-10);
            }
        }
        // The second rotation set: the same values, other weights.
        std::vector<double> d2 = d0, e2 = e0, w1(n), w2(n);
        std::vector<double> d1 = d0, e1 = e0;
        // With one weight column z holds n numbers instead of n x n, so w1 and w2 need just n
        // entries.
        ASSERT_EQ(MemEigen(kM5kEps, d1, w1, e1, n, 1, 1), 0);
        ASSERT_EQ(MemEigen(kM5kEps, d2, w2, e2, n, 1, -1), 0);
        std::sort(d2.begin(), d2.end());
        for (int i = 0; i < n; ++i) EXPECT_NEAR(d2[i], ref[i], 1e-10 * ref[n - 1]) << i;
        EXPECT_NE(w1, w2);
    }
}

TEST(MemSys5Eigen, RelativeAccuracyOfEveryValue) {
    std::mt19937 gen(4321);
    for (int n : {2, 5, 12, 31}) {
        std::vector<double> d0, e0;
        m5k_random_bidiagonal(gen, n, d0, e0);
        const std::vector<double> ref = m5k_lapack_squared_singular_values(d0, e0);
        std::vector<double> d = d0, e = e0, z(n);
        ASSERT_EQ(MemEigen(kM5kEps, d, z, e, n, 1, 1), 0);
        std::sort(d.begin(), d.end());
        // Scaling by ref[i] itself demands about ten correct digits even in the smallest value.
        for (int i = 0; i < n; ++i) EXPECT_NEAR(d[i], ref[i], 1e-10 * ref[i]) << n << " " << i;
    }
}

TEST(MemSys5Eigen, DiagonalInputGivesTheSquaredDiagonal) {
    // The entry -2.0 shows that the sign is lost in squaring: it comes back as 4.0.
    std::vector<double> d{1.5, -2.0, 3.0, 0.5}, e{0, 0, 0, 0}, z(16);
    ASSERT_EQ(MemEigen(kM5kEps, d, z, e, 4, 4, 1), 0);
    std::sort(d.begin(), d.end());
    const std::vector<double> want{0.25, 2.25, 4.0, 9.0};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(d[i], want[i], 1e-14 * want[i]);
}

TEST(MemSys5Eigen, TwoRows) {
    // A negligible off-diagonal gives the squared diagonal; a coupled pair
    // the LAPACK values.
    std::vector<double> d{2.0, 3.0}, e{0.0, 0.0}, z(4);
    ASSERT_EQ(MemEigen(kM5kEps, d, z, e, 2, 2, 1), 0);
    std::sort(d.begin(), d.end());
    EXPECT_NEAR(d[0], 4.0, 1e-14);
    EXPECT_NEAR(d[1], 9.0, 1e-14);
    // Here B B^T is {1, -1; -1, 2}, whose eigenvalues are (3 - sqrt 5) / 2 = 0.382 and (3 + sqrt
    // 5) / 2 = 2.618.
    std::vector<double> d2{1.0, 1.0}, e2{0.0, -1.0}, z2(4);
    const std::vector<double> ref = m5k_lapack_squared_singular_values(d2, e2);
    ASSERT_EQ(MemEigen(kM5kEps, d2, z2, e2, 2, 2, 1), 0);
    std::sort(d2.begin(), d2.end());
    EXPECT_NEAR(d2[0], ref[0], 1e-12);
    EXPECT_NEAR(d2[1], ref[1], 1e-12);
}

TEST(MemSys5Eigen, WeightRowsAreEigenvectorsLargestValueFirst) {
    std::mt19937 gen(77);
    const int n = 17;
    std::vector<double> d0, e0;
    m5k_random_bidiagonal(gen, n, d0, e0);
    d0[n - 1] = 0.0;  // the callers' first rule: a zero value, which must come last
    // B B^T (left, sign +1) and B^T B (right, sign -1), dense.
    auto product = [&](bool left) {
        std::vector<double> B(n * n, 0.0), P(n * n, 0.0);
        for (int k = 0; k < n; ++k) {
            B[k * n + k] = d0[k];
            if (k > 0) B[k * n + k - 1] = e0[k];
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    P[i * n + j] +=
                        left ? B[i * n + k] * B[j * n + k] : B[k * n + i] * B[k * n + j];
        return P;
    };
    for (int sign : {1, -1}) {
        SCOPED_TRACE(sign);
        const std::vector<double> P = product(sign >= 0);
        std::vector<double> d = d0, e = e0, z(n * n);
        ASSERT_EQ(MemEigen(kM5kEps, d, z, e, n, n, sign), 0);
        // No sorting here, unlike the other tests: the falling order of the output is itself under
        // test.
        for (int i = 1; i < n; ++i) EXPECT_GE(d[i - 1], d[i]);
        EXPECT_NEAR(d[n - 1], 0.0, 1e-14);
        for (int i = 0; i < n; ++i)
            for (int r = 0; r < n; ++r) {
                double pz = 0.0;
                for (int c = 0; c < n; ++c) pz += P[r * n + c] * z[i * n + c];
                // Row i must satisfy P z = d[i] z. The residual is scaled by d[0], the largest
                // value, because d[n - 1] is zero and could not serve as a scale.
                EXPECT_NEAR(pz, d[i] * z[i * n + r], 1e-11 * d[0]);
            }
    }
}

}  // namespace
