// Column preprocessing of bucket-table matrices: normalisation, scaling,
// removal of constant and low-variance columns, group selections and the
// two-group comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "statistics/StatPrep.h"

namespace {

// A 1-based column-major matrix filled from columns given as rows of values.
std::vector<double> matrix_of(const std::vector<std::vector<double>>& columns) {
    // The first column sets the row count, so the list must not be empty and no later column may
    // be shorter.
    const int rows = static_cast<int>(columns.front().size());
    // Slot 0 of each column stays unused at 0. With 3 rows a column takes 4 doubles, so row 1 of
    // column 2 lands at index 5.
    std::vector<double> m(columns.size() * (rows + 1), 0.0);
    for (std::size_t j = 0; j < columns.size(); ++j)
        for (int i = 0; i < rows; ++i) m[j * (rows + 1) + i + 1] = columns[j][static_cast<std::size_t>(i)];
    return m;
}

// Both indices count from 1, and rows must be the count the matrix was built with, because it sets
// the column stride.
double cell(const std::vector<double>& m, int rows, int i, int j) {
    return m[static_cast<std::size_t>(j - 1) * (rows + 1) + i];
}

TEST(StatPrep, NormaliseAndSubmatrix) {
    std::vector<double> zero = matrix_of({{0, 0, 0}, {0, 0, 0}});
    const std::vector<double> before = zero;
    // An all-zero matrix has no maximum to divide by: -1 comes back and the values stay untouched,
    // although the last argument asks for division.
    EXPECT_EQ(matrix_normalise_max(zero.data(), 3, 2, 1), -1.0);
    EXPECT_EQ(zero, before);

    std::vector<double> m = matrix_of({{1, -8, 2}, {4, 0, 2}});
    // The maximum is taken over absolute values, so -8 gives 8. A last argument of 0 only reports
    // it; 1 also divides, turning 4 into 0.5.
    EXPECT_EQ(matrix_normalise_max(m.data(), 3, 2, 0), 8.0);
    EXPECT_EQ(cell(m, 3, 2, 1), -8.0);
    EXPECT_EQ(matrix_normalise_max(m.data(), 3, 2, 1), 8.0);
    EXPECT_EQ(cell(m, 3, 2, 1), -1.0);
    EXPECT_EQ(cell(m, 3, 1, 2), 0.5);

    // Raw 3 spectra x 3 buckets; spectra 3 and 1 of buckets 2 and 3.
    const std::vector<double> raw = matrix_of({{11, 21, 31}, {12, 22, 32}, {13, 23, 33}});
    std::vector<double> work(2 * 3, 0.0);
    // Entry 0 of both lists is a placeholder. List order sets the order in the result: spectrum 3
    // comes first, so 32 stands above 12.
    const std::int32_t spectra[] = {0, 3, 1}, buckets[] = {0, 2, 3};
    bucket_submatrix(raw.data(), work.data(), spectra, buckets, 3, 2, 2);
    EXPECT_EQ(cell(work, 2, 1, 1), 32);
    EXPECT_EQ(cell(work, 2, 2, 1), 12);
    EXPECT_EQ(cell(work, 2, 1, 2), 33);
    EXPECT_EQ(cell(work, 2, 2, 2), 13);
}

TEST(StatPrep, ScalingStoresDeviationsAndReportsZeroColumns) {
    // Rows 5: sum of squares 1600 and 4 give deviations 20 and 1.
    const std::vector<std::vector<double>> cols = {{20, -20, 20, -20, 0}, {0, 0, 0, 0, 0}, {1, -1, 1, -1, 0}};
    // The -7 is a marker no deviation can equal, which shows the entries the call leaves alone.
    std::vector<double> unit = matrix_of(cols), sd(4, -7.0);
    // Mode 1 divides by the deviation with n - 1 in it: 1600 / 4 = 400, root 20, so 20 becomes 1.
    // The -1 reports the zero column, yet column 3 after it is still scaled.
    EXPECT_EQ(columns_scale_std(unit.data(), sd.data(), 5, 3, 1), -1);
    EXPECT_EQ(sd[1], 20.0);
    EXPECT_EQ(sd[2], -7.0);  // not written for the zero column
    EXPECT_EQ(sd[3], 1.0);
    EXPECT_EQ(cell(unit, 5, 1, 1), 1.0);
    EXPECT_EQ(cell(unit, 5, 1, 3), 1.0);

    std::vector<double> pareto = matrix_of({cols[0], cols[2]}), psd(3, 0.0);
    // Mode 2 divides by the square root of the deviation, while psd still receives the deviation
    // itself.
    EXPECT_EQ(columns_scale_std(pareto.data(), psd.data(), 5, 2, 2), 0);
    EXPECT_EQ(psd[1], 20.0);
    EXPECT_DOUBLE_EQ(cell(pareto, 5, 1, 1), 20.0 / std::sqrt(20.0));
    EXPECT_EQ(cell(pareto, 5, 2, 2), -1.0);
}

TEST(StatPrep, ConstantColumnsAreDropped) {
    const std::vector<std::vector<double>> cols = {
        {1, 2, 3},                     // 1 kept
        {1e6, 1e6, 1e6},               // 2 constant, large
        {0.5, 0.5 + 5e-11, 0.5},       // 3 within 1e-10 of its first value
        {1, 5, 9},                     // 4 excluded
        {2, 4, 1},                     // 5 the normalisation bucket (index 4)
        {1e-5, -1e-5, 2e-5},           // 6 sum of squares below 1e-8
        {3, 1, 2},                     // 7 kept
    };
    std::vector<double> m = matrix_of(cols);
    std::vector<std::int32_t> buckets = {0, 1, 2, 3, 4, 5, 6, 7}, excluded = {0, 0, 0, 0, 1, 0, 0, 0};
    // The flags count from 1 but the normalisation index counts from 0, so the same number 4
    // removes column 4 by flag and column 5 by index. Column 6 goes because its squares sum to
    // 6e-10. Survivors close up to the front: bucket 7 becomes column 2 with its data.
    EXPECT_EQ(columns_drop_constant(m.data(), 1e-4, buckets.data(), excluded.data(), 4, 3, 7), 2);
    EXPECT_EQ(buckets[1], 1);
    EXPECT_EQ(buckets[2], 7);
    EXPECT_EQ(cell(m, 3, 1, 2), 3.0);
    // Without flags and normalisation bucket both of those stay.
    std::vector<double> m2 = matrix_of(cols);
    // The first call rearranged its matrix and bucket list in place, so this one needs fresh
    // copies.
    std::vector<std::int32_t> b2 = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(columns_drop_constant(m2.data(), 1e-4, b2.data(), nullptr, -1, 3, 7), 4);
}

TEST(StatPrep, LowVarianceColumnsAreDroppedWithTheirSideVectors) {
    const std::vector<std::vector<double>> cols = {{20, -20, 20, -20, 0}, {0, 0, 0, 0, 0}, {1, -1, 1, -1, 0},
                                                   {2, -2, 2, -2, 0}};
    struct Case {
        double threshold;
        std::vector<std::int32_t> kept;
    };
    // The limit is not an absolute deviation: at 0.05 column 3 goes with deviation 1, while column
    // 4 stays with 2. Relative to the largest, 20, they are 0.05 and 0.1. The zero column goes
    // even at limit 0.
    for (const Case& c : {Case{0.0, {1, 3, 4}}, Case{0.05, {1, 4}}}) {
        // Each mean is ten times its bucket number, so a mean that failed to move with its column
        // shows up.
        std::vector<double> m = matrix_of(cols), sd(5, 0.0), means = {0, 10, 20, 30, 40};
        std::vector<std::int32_t> buckets = {0, 1, 2, 3, 4};
        const int kept = columns_drop_low_variance(m.data(), sd.data(), c.threshold, means.data(), buckets.data(), 5, 4);
        // A wrong count must stop the test here, since the loop below indexes the expected list by
        // it.
        ASSERT_EQ(kept, static_cast<int>(c.kept.size())) << c.threshold;
        for (int k = 1; k <= kept; ++k) {
            EXPECT_EQ(buckets[static_cast<std::size_t>(k)], c.kept[static_cast<std::size_t>(k - 1)]);
            EXPECT_EQ(means[static_cast<std::size_t>(k)], 10.0 * c.kept[static_cast<std::size_t>(k - 1)]);
        }
        EXPECT_EQ(sd[1], 20.0);
        // Column 4 is the last one kept in both cases: 16 / 4 = 4, root 2.
        EXPECT_EQ(sd[kept], 2.0);  // the deviation moved with its column
    }
}

TEST(StatPrep, GroupSelections) {
    const std::vector<double> m = matrix_of({{1, 2, 3, 4}});
    // Group numbers are indexed from 0, so groups[0] belongs to matrix row 1. Rows 1, 3 and 4 are
    // in group 1.
    const std::int32_t groups[] = {1, 0, 1, 1};
    double out[4] = {};
    // Chosen values are packed from out[0], so row 3 arrives at out[1]. Null groups, as below,
    // take all four rows.
    EXPECT_EQ(matrix_column_values(m.data(), 4, 1, groups, 1, out), 3);
    EXPECT_EQ(out[1], 3.0);
    EXPECT_EQ(matrix_column_values(m.data(), 4, 1, nullptr, 0, out), 4);
    const std::int32_t list[] = {0, 4, 2, 3};
    std::int32_t picked[4] = {};
    int count = -1;
    // The list and the result both start at slot 1, and list order is kept: from 4, 2, 3 only row
    // 2 falls out, being in group 0.
    index_list_filter_group(list, 3, groups, 1, picked, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(picked[1], 4);
    EXPECT_EQ(picked[2], 3);
}

TEST(StatPrep, TwoGroupComparisonTruncatesTheNeededCount) {
    // Group 0: 7 rows, group 1: 2 rows. 50 % of 7 needs 3 rows (3.5 cut).
    const std::int32_t group[] = {0, 0, 0, 0, 0, 0, 0, 1, 1};
    const std::vector<double> three_up = {5, 5, 5, 0, 0, 0, 0, -5, -5};
    const std::vector<double> two_up = {5, 5, 0, 0, 0, 0, 0, -5, -5};
    const std::vector<double> reverse = {-5, -5, -5, 0, 0, 0, 0, 5, 5};
    const std::vector<double> m = matrix_of({three_up, two_up, reverse});
    // The base values start at slot 1, whereas the verdicts, means and test values start at 0.
    const double base[] = {0, 1, 1, 1};
    std::int32_t verdict[3] = {-1, -1, -1};
    double mean0[3] = {}, mean1[3] = {}, test[3] = {};
    // Verdict 1 means group 0 lies higher in enough rows, 2 the opposite direction, 0 neither. The
    // second column has only 2 raised rows of the 3 needed.
    columns_compare_two_groups(m.data(), 9, 3, base, 2.0, 50.0, group, verdict, mean0, mean1, test);
    EXPECT_EQ(verdict[0], 1);
    EXPECT_EQ(verdict[1], 0);
    EXPECT_EQ(verdict[2], 2);
    // The mean covers all 7 rows of the group, not just the 3 raised ones.
    EXPECT_DOUBLE_EQ(mean0[0], 15.0 / 7.0);
    EXPECT_DOUBLE_EQ(mean1[0], -5.0);
    EXPECT_GT(test[0], 0.0);
    EXPECT_LE(test[0], 1.0);
}

}  // namespace
