// Single-peak width, reference-peak and profile fits; peak symmetrisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/fb_lib.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/lib_1d_small_fits.h"

namespace {

// Samples gauss_line at the integer points 0..n-1. The second parameter is fixed at 1000, so two
// traces differ only in position and width and can be added point by point.
std::vector<double> sf_gauss_trace(int n, double peak, double width) {
    std::vector<double> t(n);
    const double p[3] = {peak, 1000.0, width};
    for (int i = 0; i < n; ++i) t[i] = gauss_line(i, p);
    return t;
}

TEST(SmallFits, SinglePeakWidthAndItsLimits) {
    std::vector<double> t = sf_gauss_trace(64, 32.0, 3.0);
    // The width put into the trace has to come back within 2 percent (0.06 of 3.0). The last
    // argument picks the line shape: 0 goes with gauss_line here, 1 with lorentz_line below.
    EXPECT_NEAR(fit_single_peak_width(t.data(), 64, 0), 3.0, 0.06);
    std::vector<double> l(64);
    const double lp[3] = {32.0, 1000.0, 3.0};
    for (int i = 0; i < 64; ++i) l[i] = lorentz_line(i, lp);
    EXPECT_NEAR(fit_single_peak_width(l.data(), 64, 1), 3.0, 0.06);

    // These two traces bracket the length limit: 4095 points give a width, 4096 give -1. The peak
    // sits at n / 2 in both, so its position cannot be the cause of the refusal.
    std::vector<double> longest = sf_gauss_trace(4095, 2047.0, 3.0);
    EXPECT_GT(fit_single_peak_width(longest.data(), 4095, 0), 0.0);
    std::vector<double> too_long = sf_gauss_trace(4096, 2048.0, 3.0);
    EXPECT_EQ(fit_single_peak_width(too_long.data(), 4096, 0), -1.0);
    // The middle of 64 points is 32. A peak at 37, five points off, is still fitted, while one at
    // 38, six points off, returns -1.
    std::vector<double> off5 = sf_gauss_trace(64, 37.0, 3.0);
    EXPECT_GT(fit_single_peak_width(off5.data(), 64, 0), 0.0);
    std::vector<double> off6 = sf_gauss_trace(64, 38.0, 3.0);
    EXPECT_EQ(fit_single_peak_width(off6.data(), 64, 0), -1.0);
    double two[2] = {1.0, 2.0};
    EXPECT_EQ(fit_single_peak_width(two, 2, 0), -1.0);
}

TEST(SmallFits, SinglePeakTraceIsCutAtTheValley) {
    std::vector<double> t = sf_gauss_trace(64, 32.0, 3.0);
    const std::vector<double> second = sf_gauss_trace(64, 44.0, 3.0);
    for (int i = 0; i < 64; ++i) t[i] += 0.8 * second[i];
    // The valley between the lines.
    int valley = 33;
    while (t[valley + 1] < t[valley]) ++valley;
    // Saved before the fit, because the call rewrites the trace in place: the valley point stays
    // and everything to its right is replaced.
    const double v = t[valley];
    EXPECT_GT(fit_single_peak_width(t.data(), 64, 0), 0.0);
    EXPECT_EQ(t[valley], v);
    // Beyond the valley each point is half of the one before, for four points, and the rest is 0.
    // Halving a double is exact at these sizes, so the comparisons need no tolerance.
    EXPECT_EQ(t[valley + 1], v / 2);
    EXPECT_EQ(t[valley + 2], v / 4);
    EXPECT_EQ(t[valley + 3], v / 8);
    EXPECT_EQ(t[valley + 4], v / 16);
    for (int i = valley + 5; i < 64; ++i) EXPECT_EQ(t[i], 0.0);
}

TEST(SmallFits, ReferencePeakWindowAndPosition) {
    SpectrumHeader h{};
    h.SI[0] = 1024;
    h.hz_per_point[0] = 0.4f;
    std::vector<std::int32_t> data(1024);
    // The peak lies between two points, so a fit that only returned the highest point, 400, would
    // miss the 0.02 tolerance on the position.
    const double p[3] = {400.3, 1e6, 4.0};
    for (int i = 0; i < 1024; ++i) data[i] = static_cast<std::int32_t>(lorentz_line(i, p));
    std::vector<std::int32_t> line(1024, 0);
    double pos = 0.0;
    ASSERT_EQ(fit_reference_peak(h, data.data(), line.data(), 300, 500, 1, &pos), 0);
    EXPECT_NEAR(pos, 400.3, 0.02);
    // w = 12.5 points: the line covers (int)(400 - 25) .. (int)(400 + 25).
    EXPECT_EQ(line[374], 0);
    EXPECT_NE(line[375], 0);
    EXPECT_NE(line[424], 0);
    // The upper bound is exclusive: 400 + 25 = 425 is the first point left at 0.
    EXPECT_EQ(line[425], 0);
    EXPECT_NEAR(*std::max_element(line.begin(), line.end()), data[400], 1.0);

    // At 0.4 the width of 12.5 points corresponds to 5 / 0.4, and 5 / 2.0 would give 2.5. With 3
    // used instead, the line covers 400 - 6 = 394 up to 405. The buffer is zeroed again so that
    // the wider first line cannot decide the checks.
    h.hz_per_point[0] = 2.0f;  // w = 3, not 2.5
    std::fill(line.begin(), line.end(), 0);
    ASSERT_EQ(fit_reference_peak(h, data.data(), line.data(), 300, 500, 1, &pos), 0);
    EXPECT_NE(line[394], 0);
    EXPECT_EQ(line[393], 0);
    EXPECT_EQ(line[406], 0);

    // Refused windows: an empty one, one starting below 0 and one ending past the 1024 points of
    // SI[0]. Constant data below is refused as well, although its window is valid.
    EXPECT_EQ(fit_reference_peak(h, data.data(), nullptr, 500, 500, 1, &pos), -1);
    EXPECT_EQ(fit_reference_peak(h, data.data(), nullptr, -1, 500, 1, &pos), -1);
    EXPECT_EQ(fit_reference_peak(h, data.data(), nullptr, 300, 1025, 1, &pos), -1);
    std::vector<std::int32_t> flat(1024, 5);
    EXPECT_EQ(fit_reference_peak(h, flat.data(), nullptr, 300, 500, 1, &pos), -1);
}

TEST(SmallFits, ProfileAddsFittedLinesUpToMaxAdded) {
    std::vector<std::int32_t> data(512, 0);
    const double lines[4][3] = {{100, 1e5, 3}, {200, 2e5, 4}, {300, 1.5e5, 3}, {400, 1e5, 3}};
    for (int i = 0; i < 512; ++i)
        for (const auto& l : lines) data[i] += static_cast<std::int32_t>(lorentz_line(i, l));
    // The last two positions, -3 and 600, lie outside the 512 points, and the call must still
    // return 0.
    const std::int32_t points[6] = {100, 200, 300, 400, -3, 600};
    std::vector<std::int32_t> out(512, 0);
    double sum = 0.0;
    ASSERT_EQ(fit_profile_spectrum(data.data(), 512, points, 6, 3.0, 0, 1.0, out.data(), &sum, 3), 0);
    EXPECT_NEAR(out[200], data[200], 0.02 * data[200]);
    EXPECT_EQ(out[400], 0);  // peak 3 is fitted but not added
    double added = 0.0;
    for (std::int32_t v : out) added += v;
    // Truncation loses less than 1 at each of the 512 points, which gives the tolerance.
    EXPECT_NEAR(sum, added, 512.0);  // each value truncated once

    std::vector<std::int32_t> zero_peak(512, 0);
    std::vector<std::int32_t> out2(512, 0);
    // Lines are requested where the data is all zero. That is not an error, and sum, which still
    // holds the total of the previous call, must come back as 0.
    EXPECT_EQ(fit_profile_spectrum(zero_peak.data(), 512, points, 4, 3.0, 0, 1.0, out2.data(), &sum, 0), 0);
    EXPECT_EQ(sum, 0.0);
}

TEST(SmallFits, RegionExtentMirrorsOneFlank) {
    // The flanks of the 9 at index 4 differ: 7, 3, 1, 0 going left and 6, 2, 1, 0 going right.
    // Mode 0 yields the left values on both sides, mode 1 the right ones, and mode 2 returns the
    // data unchanged.
    const std::int32_t data[9] = {0, 1, 3, 7, 9, 6, 2, 1, 0};
    const std::int32_t centre[1] = {4};
    std::int32_t out[9];
    EXPECT_EQ(fit_region_extent(data, 9, centre, 1, 0, out), 1);
    EXPECT_EQ(std::vector<std::int32_t>(out, out + 9), (std::vector<std::int32_t>{0, 1, 3, 7, 9, 7, 3, 1, 0}));
    EXPECT_EQ(fit_region_extent(data, 9, centre, 1, 1, out), 1);
    EXPECT_EQ(std::vector<std::int32_t>(out, out + 9), (std::vector<std::int32_t>{0, 1, 2, 6, 9, 6, 2, 1, 0}));
    EXPECT_EQ(fit_region_extent(data, 9, centre, 1, 2, out), 1);
    EXPECT_EQ(std::vector<std::int32_t>(out, out + 9), std::vector<std::int32_t>(data, data + 9));
    // Left of the 9 the values are 5, 5 and do not keep falling; mode 0 then leaves the data as it
    // was.
    const std::int32_t shoulder[6] = {5, 5, 9, 4, 2, 1};
    const std::int32_t at2[1] = {2};
    std::int32_t out2[6];
    fit_region_extent(shoulder, 6, at2, 1, 0, out2);
    EXPECT_EQ(std::vector<std::int32_t>(out2, out2 + 6), std::vector<std::int32_t>(shoulder, shoulder + 6));
    // A flank longer than the distance to the end: mirrors outside are skipped.
    const std::int32_t edge[5] = {1, 3, 5, 7, 9};
    // Centre 4 is the last point, so the mirrors of 3..0 would land on 5..8, and centre 9 is
    // itself outside the five points. The output has to equal the input.
    const std::int32_t at4[2] = {4, 9};
    std::int32_t out3[5];
    EXPECT_EQ(fit_region_extent(edge, 5, at4, 2, 0, out3), 1);
    EXPECT_EQ(std::vector<std::int32_t>(out3, out3 + 5), std::vector<std::int32_t>(edge, edge + 5));
}

}  // namespace
