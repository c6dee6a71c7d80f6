#include "chemistry/msFormulaFromPeak.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "toolkit/WReport.h"

namespace {

int g_progress_starts = 0, g_progress_ends = 0;
void count_progress(const char* text, int i, int n) {
    if (std::string(text ? text : "") != "checking masses ...") return;
    if (i == 0) ++g_progress_starts;
    if (i == n) ++g_progress_ends;
}

TEST(ElementLimits, IsotopesMassAndHydrogenRatio) {
    int n = 0;
    const ElementRecord* t = periodic_table_builtin(&n);
    int min2[2] = {0, 0}, max2[2] = {0, 0};
    ASSERT_EQ(element_count_limits(500.0, 0.01, 0.0, 65.0, 0.0, 1, 0.0, "Cl Br", min2, max2, t, n), 0);
    EXPECT_EQ(max2[0], 3);
    EXPECT_EQ(max2[1], 1);

    int min_ch[2] = {0, 0}, max_ch[2] = {10, 30};
    ASSERT_EQ(element_count_limits(1000.0, 0.01, 0.0, 0.0, 0.0, 0, 2.0, "C H", min_ch, max_ch, t, n), 0);
    EXPECT_EQ(max_ch[0], 10);
    EXPECT_EQ(max_ch[1], 20);

    int heavy_min[1] = {10}, heavy_max[1] = {0};
    EXPECT_EQ(element_count_limits(100.0, 0.0, 0, 0, 0, 0, 0.0, "C", heavy_min, heavy_max, t, n), -1);
    EXPECT_EQ(ms_element_count_limits(100.0, 0.0, 1, 0, 0, 0, 0, "C", heavy_min, heavy_max, t, n, 0.0), 13);
    // Charge 2: the m/z 60 is a neutral mass of 120, room for 10 carbons.
    EXPECT_EQ(ms_element_count_limits(60.0, 0.0, 2, 0, 0, 0, 0, "C", heavy_min, heavy_max, t, n, 0.0), 0);
    int unknown_max[1] = {0};
    EXPECT_EQ(element_count_limits(100.0, 0.0, 0, 0, 0, 0, 0.0, "Xx", min2, unknown_max, t, n), -1);
    EXPECT_EQ(element_count_limits(-1.0, 0.0, 0, 0, 0, 0, 0.0, "C", min2, unknown_max, t, n), -1);
    EXPECT_EQ(element_count_limits(100.0, 0.0, 0, 0, 0, 0, 0.0, "Abcdefgh", min2, unknown_max, t, n), -1);
}

TEST(ElementLimits, ChargeScalesMassAndToleranceFirst) {
    int n = 0;
    const ElementRecord* t = periodic_table_builtin(&n);
    // m/z 60 +- 3 at charge 2 is a neutral 120 +- 6: C10H4 (124.03 u) fits
    // only when the tolerance is doubled as well (120 + 3 would be too
    // little).
    const int lo[2] = {10, 4};
    int hi[2] = {0, 0};
    EXPECT_EQ(ms_element_count_limits(60.0, 3.0, 2, 0, 0, 0, 0, "C H", lo, hi, t, n, 0.0), 0);
    EXPECT_EQ(ms_element_count_limits(60.0, 3.0, -2, 0, 0, 0, 0, "C H", lo, hi, t, n, 0.0), 0);
    EXPECT_EQ(ms_element_count_limits(60.0, 1.5, 2, 0, 0, 0, 0, "C H", lo, hi, t, n, 0.0), 13);
    EXPECT_EQ(ms_element_count_limits(60.0, 3.0, 1, 0, 0, 0, 0, "C H", lo, hi, t, n, 0.0), 13);
}

TEST(ElementLimits, RefusedElementLists) {
    int n = 0;
    const ElementRecord* t = periodic_table_builtin(&n);
    std::string list128, list129;
    for (int i = 0; i < 128; ++i) list128 += "C ";
    list129 = list128 + "C";
    std::vector<int> lo(129, 0), hi(129, 0);
    EXPECT_EQ(element_count_limits(500.0, 0.01, 0, 0, 0, 0, 0.0, list128.c_str(), lo.data(), hi.data(), t, n), 0);
    EXPECT_EQ(element_count_limits(500.0, 0.01, 0, 0, 0, 0, 0.0, list129.c_str(), lo.data(), hi.data(), t, n), -1);
    EXPECT_EQ(ms_element_count_limits(500.0, 0.01, 1, 0, 0, 0, 0, list129.c_str(), lo.data(), hi.data(), t, n, 0.0),
              13);
    EXPECT_EQ(ms_element_count_limits(500.0, 0.01, 1, 0, 0, 0, 0, "C Abcdefgh", lo.data(), hi.data(), t, n, 0.0), 13);
}

TEST(MassCheck, ChunksGiveTheSerialFlags) {
    std::vector<double> masses;
    for (int i = 0; i < 2000; ++i) masses.push_back(50.0 + i * 0.2537);
    std::vector<int> serial(masses.size()), parallel(masses.size(), -1);
    for (std::size_t i = 0; i < masses.size(); ++i)
        serial[i] = mass_has_sum_formula(masses[i], masses[i] * 5e-6, 1);
    g_progress_starts = g_progress_ends = 0;
    show_progress_observer_set(count_progress);
    ms_check_masses(masses.data(), parallel.data(), static_cast<int>(masses.size()), 5.0, 1);
    show_progress_observer_set(nullptr);
    EXPECT_EQ(parallel, serial);
    EXPECT_EQ(g_progress_starts, 1);
    EXPECT_EQ(g_progress_ends, 1);
}

}  // namespace
