// The dense helpers on 1-based column storage: rank, eigen decomposition,
// sorting and pseudo-inverse, and the element-wise edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "statistics/StatLinAlgebra.h"

namespace {

// A 1-based column-major matrix of r rows and c columns.
struct LaMat {
    int r, c;
    std::vector<double> d;
    // A column takes rows + 1 slots, the first unused, while the columns have no such spare: 3 x 5
    // needs 5 * 4 = 20 values.
    LaMat(int rows, int cols) : r(rows), c(cols), d(static_cast<std::size_t>(cols) * (rows + 1), 0.0) {}
    // Both indices start at 1 and are not checked. In a matrix of 3 rows, (2, 3) is at 2 * 4 + 2 =
    // 10.
    double& operator()(int i, int j) { return d[static_cast<std::size_t>(j - 1) * (r + 1) + i]; }
};

TEST(StatLinAlgebra, RankOfDependentRowsAndSingleElement) {
    LaMat m(3, 5);
    for (int j = 1; j <= 5; ++j) {
        m(1, j) = j * 1.5 - 2.0;
        m(2, j) = std::cos(j);
        // The third row is the sum of the other two, which holds the rank at 2.
        m(3, j) = m(1, j) + m(2, j);
    }
    EXPECT_EQ(mat_rank(m.d.data(), 3, 5), 2);
    LaMat t(5, 3);  // the transpose goes through the other cross product
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 5; ++j) t(j, i) = m(i, j);
    EXPECT_EQ(mat_rank(t.d.data(), 5, 3), 2);
    LaMat one(4, 6);
    one(3, 2) = 7.0;
    EXPECT_EQ(mat_rank(one.d.data(), 4, 6), 1);
    LaMat zero(4, 6);
    EXPECT_EQ(mat_rank(zero.d.data(), 4, 6), 0);
    LaMat row(1, 4);
    row(1, 3) = 2.0;
    EXPECT_EQ(mat_rank(row.d.data(), 1, 4), 1);
}

TEST(StatLinAlgebra, RankOfSeededLowRankAndFullRankMatrices) {
    std::mt19937 gen(7u);
    std::normal_distribution<double> nd(0.0, 1.0);
    for (const int r : {1, 7, 40}) {
        LaMat a(40, r), b(r, 60), m(40, 60);
        // This also fills the unused slot 0 of the columns, so a helper that read it would give a
        // wrong result.
        for (double& x : a.d) x = nd(gen);
        for (double& x : b.d) x = nd(gen);
        // A product through an inner size of r has at most rank r, and random factors reach it; r
        // = 40 is the full rank of a 40 x 60 matrix.
        mat_mul(a.d.data(), b.d.data(), m.d.data(), 40, r, 60);
        EXPECT_EQ(mat_rank(m.d.data(), 40, 60), r) << r;
        LaMat t(60, 40);
        for (int i = 1; i <= 40; ++i)
            for (int j = 1; j <= 60; ++j) t(j, i) = m(i, j);
        EXPECT_EQ(mat_rank(t.d.data(), 60, 40), r) << r;
    }
}

TEST(StatLinAlgebra, EigenSortKeepsEqualValuesInOrder) {
    // Slot 0 is unused and must stay in place. The values 2, 5, 5, 1 sort to the columns 2, 3, 1,
    // 4, with the two fives in their old order.
    std::vector<double> values{0.0, 2.0, 5.0, 5.0, 1.0};
    LaMat v(4, 4);
    for (int j = 1; j <= 4; ++j) v(1, j) = j;  // column j marked by j
    ASSERT_TRUE(eigen_sort_desc(values.data(), v.d.data(), 4));
    EXPECT_EQ(values, (std::vector<double>{0.0, 5.0, 5.0, 2.0, 1.0}));
    EXPECT_EQ(v(1, 1), 2.0);
    EXPECT_EQ(v(1, 2), 3.0);
    EXPECT_EQ(v(1, 3), 1.0);
    EXPECT_EQ(v(1, 4), 4.0);
}

// The zero on the diagonal must stay zero in the result instead of becoming 1 / 0, while the 2
// turns into 0.5.
TEST(StatLinAlgebra, PseudoInverseOfSingularDiagonal) {
    LaMat m(2, 2), out(2, 2);
    m(1, 1) = 2.0;
    ASSERT_TRUE(mat_pseudo_inverse(m.d.data(), out.d.data(), 2));
    EXPECT_NEAR(out(1, 1), 0.5, 1e-15);
    EXPECT_EQ(out(1, 2), 0.0);
    EXPECT_EQ(out(2, 1), 0.0);
    EXPECT_EQ(out(2, 2), 0.0);
}

TEST(StatLinAlgebra, SymmetricEigenReproducesCrossProduct) {
    constexpr int n = 30;
    std::mt19937 gen(42u);
    std::normal_distribution<double> nd(0.0, 1.0);
    LaMat m(n, n), s(n, n), vectors(n, n);
    for (double& x : m.d) x = nd(gen);
    mat_t_mul(m.d.data(), m.d.data(), s.d.data(), n, n, n);
    std::vector<double> values(n + 1);
    // s is compared with the rebuilt matrix below, so the check relies on the call leaving its
    // input unchanged.
    ASSERT_TRUE(sym_eigen(s.d.data(), values.data(), vectors.d.data(), n, 1));
    double largest = 0.0, err = 0.0;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            double r = 0.0;
            // Rebuilds s as the sum over k of value k times the outer product of vector k with
            // itself, which also fails if vectors and values are paired wrongly.
            for (int k = 1; k <= n; ++k) r += vectors(i, k) * values[k] * vectors(j, k);
            err = std::max(err, std::fabs(r - s(i, j)));
            largest = std::max(largest, std::fabs(s(i, j)));
        }
    // The bound scales with the largest entry, as rounding errors grow with the size of the
    // numbers.
    EXPECT_LT(err, 1e-12 * largest);
    for (int k = 2; k <= n; ++k) EXPECT_GE(values[k - 1], values[k]);
}

TEST(StatLinAlgebra, ElementwiseEdgeCases) {
    std::vector<double> zero(4, 0.0);
    // A zero vector has no length to divide by: the call returns 0 and leaves the vector as it is,
    // without NaN.
    EXPECT_EQ(vec_normalise(zero.data(), 3), 0);
    EXPECT_EQ(zero, std::vector<double>(4, 0.0));
    std::vector<double> one{0.0, 3.0};
    // One value has no spread; dividing by n - 1 would give 0 / 0, so the result is fixed at 0.
    EXPECT_EQ(vec_std_dev(one.data(), 1, 1), 0.0);
    EXPECT_EQ(one[1], 3.0);
    LaMat col(3, 1);
    col(1, 1) = -2.0;
    col(2, 1) = 3.0;
    col(3, 1) = 0.5;
    // The running sum goes along a row from column to column, not down a column. A single column
    // is therefore just squared; the row 1, 2, -2 below ends at 1 + 4 + 4 = 9.
    mat_cumsum_squares_cols(col.d.data(), 3, 1);
    EXPECT_EQ(col(1, 1), 4.0);
    EXPECT_EQ(col(2, 1), 9.0);
    EXPECT_EQ(col(3, 1), 0.25);
    LaMat two(1, 3);
    two(1, 1) = 1.0;
    two(1, 2) = 2.0;
    two(1, 3) = -2.0;
    mat_cumsum_squares_cols(two.d.data(), 1, 3);
    EXPECT_EQ(two(1, 3), 9.0);
    // A product of a 2 x 3 and its transpose through all three forms.
    LaMat a(2, 3), c1(2, 2), c2(2, 2);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) a(i, j) = i + 2 * j;
    mat_mul_t(a.d.data(), a.d.data(), c1.d.data(), 2, 2, 3);
    LaMat at(3, 2);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) at(j, i) = a(i, j);
    mat_mul(a.d.data(), at.d.data(), c2.d.data(), 2, 3, 2);
    // Exact comparison is fine because the entries are small integers. Rows 3, 5, 7 and 4, 6, 8
    // give 12 + 30 + 56 = 98 off the diagonal.
    EXPECT_EQ(c1.d, c2.d);
    EXPECT_EQ(c1(1, 2), 3.0 * 4.0 + 5.0 * 6.0 + 7.0 * 8.0);
}

}  // namespace
