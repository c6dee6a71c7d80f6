// Peak fit in a search region: candidates, the choice by the target and the
// refusals, in 1D and 2D.
#include "peaks/peak_region_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "viewer/viewer_mouse_fixture.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "peaks/deconvolution_fixture.h"
#include "patterns/patterns_register.h"
#include "peaks/peak_pick_fixture.h"
#include "toolkit/err_lib.h"

namespace {

// A mixed line: fraction x Lorentz + (1 - fraction) x Gauss, half width w.
double mixed(double x, double x0, double height, double w, double fraction) {
    const double d = (x - x0) / w;
    return height * (fraction / (1.0 + d * d) + (1.0 - fraction) * std::exp(-std::log(2.0) * d * d));
}

struct Line {
    double index;  // 0-based data index of the centre
    double height, half_width_points, fraction;
};

std::vector<std::int32_t> mixed_trace(int si, const std::vector<Line>& lines) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(si));
    for (int k = 0; k < si; ++k) {
        double y = 0.0;
        for (const Line& l : lines) y += mixed(k, l.index, l.height, l.half_width_points, l.fraction);
        v[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(std::lround(y));
    }
    return v;
}

class RegionFitTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        patterns_register();  // the raw picker behind the 2D picks
    }
    // 4096 points at 0.25 Hz per point (1024 Hz at 400 MHz).
    SpectrumHeader trace_1d(const std::vector<std::int32_t>& points) {
        SpectrumHeader h{};
        EXPECT_FALSE(peak_pick_test::write_trace(dir_.path(), points, 400.0, 1024.0, 10.0, &h).empty());
        return h;
    }
    std::string last_box() { return shown().empty() ? std::string() : shown().back().text; }
};

TEST_F(RegionFitTest, OneDimensionalWidthAndFractionOfThePeakNearestTheTarget) {
    // 0.9 Hz = 3.6 points, and a broader neighbour.
    SpectrumHeader h = trace_1d(mixed_trace(4096, {{2000.3, 1.0e6, 3.6, 0.7}, {2030.0, 8.0e5, 8.0, 0.5}}));
    ASSERT_NEAR(h.hz_per_point[0], 0.25, 1e-6);
    const Region region{1, 1, 1960, 2060};
    double fraction = 0.8, width = 2.0, f1_fraction = 5.0, f1_width = 5.0;
    ASSERT_EQ(fit_peak_in_region(&h, &region, 0.0, 2001.3, &f1_fraction, &f1_width, &fraction, &width), 0);
    EXPECT_NEAR(width, 0.9, 0.05 * 0.9);
    EXPECT_NEAR(fraction, 0.7, 0.05);
    EXPECT_EQ(f1_width, 5.0);  // 1D leaves the F1 outputs
    // The target next to the other line chooses that one.
    fraction = 0.8;
    width = 2.0;
    ASSERT_EQ(fit_peak_in_region(&h, &region, 0.0, 2029.0, &f1_fraction, &f1_width, &fraction, &width), 0);
    EXPECT_NEAR(width, 2.0, 0.1);
    // A start width of less than one point is fitted from one point.
    std::vector<std::int32_t> points = mixed_trace(4096, {{2000.3, 1.0e6, 3.6, 0.7}});
    fraction = 0.8;
    width = 0.1;
    EXPECT_EQ(fit_peak_in_region_1d(&h, &region, points.data(), 2001.3, &fraction, &width), 0);
    EXPECT_TRUE(std::isfinite(width) && width > 0.0) << width;
}

TEST_F(RegionFitTest, NoCandidateGivesAMessageAndLeavesTheOutputs) {
    std::vector<std::int32_t> points = mixed_trace(4096, {{2000.3, 1.0e6, 3.6, 0.7}});
    // A flat top: two equal highest points.
    std::vector<std::int32_t> flat = points;
    flat[2001] = flat[2000];
    SpectrumHeader h = trace_1d(points);
    struct Case {
        const std::int32_t* data;
        Region region;
    };
    for (const Case& c : {Case{points.data(), Region{1, 1, 1996, 2003}}, Case{flat.data(), Region{1, 1, 1980, 2020}}}) {
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        double fraction = 0.8, width = 2.0;
        EXPECT_EQ(fit_peak_in_region_1d(&h, &c.region, c.data, 2001.0, &fraction, &width), -1);
        EXPECT_EQ(last_box(), kNoPeaksInSearchRegion);
        EXPECT_EQ(fraction, 0.8);
        EXPECT_EQ(width, 2.0);
    }
}

TEST_F(RegionFitTest, RefusedBeforeAnythingIsRead) {
    SpectrumHeader h = trace_1d(mixed_trace(4096, {{2000.3, 1.0e6, 3.6, 0.7}}));
    double a = 1, b = 2, c = 3, d = 4;
    for (const Region r : {Region{1, 1, 2000, 2000}, Region{1, 1, 2010, 2000}, Region{1, 1, 4000, 4097},
                           Region{1, 1, 0, 100}}) {
        EXPECT_EQ(fit_peak_in_region(&h, &r, 0.0, 2001.0, &a, &b, &c, &d), -1);
    }
    SpectrumHeader cube = h;
    cube.dim_code = 4;
    const Region r{1, 1, 1960, 2060};
    EXPECT_EQ(fit_peak_in_region(&cube, &r, 0.0, 2001.0, &a, &b, &c, &d), -1);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, 4);
    EXPECT_TRUE(shown().empty());
}

TEST_F(RegionFitTest, TwoDimensionalPeakOnTheTargetRowWins) {
    // 4.5 Hz per point on both axes: the symmetric start width of 9 Hz is 2 points.
    const std::vector<decon_test::GaussPeak2d> truth = {{60, 80, 1.0e6, 2.0, 2.5}, {70, 62, 9.0e5, 2.5, 2.0}};
    const std::vector<std::int32_t> m = decon_test::gauss_matrix(256, 256, truth);
    SpectrumHeader h{};
    ASSERT_FALSE(decon_test::write_matrix(dir_.path(), 256, 256, m, 400.0, 0, &h, 2.88f).empty());
    ASSERT_NEAR(h.hz_per_point[0], 4.5, 1e-3);
    const Region region{40, 90, 40, 100};
    double f1 = 0.5, w1 = -1.0, f2 = 0.5, w2 = -1.0;
    // Row 60 exactly: a product of (nearly) 0 beats the nearer second peak.
    ASSERT_EQ(fit_peak_in_region(&h, &region, 60.0, 63.0, &f1, &w1, &f2, &w2), 0);
    EXPECT_EQ(f1, 0.0);
    EXPECT_EQ(f2, 0.0);
    EXPECT_NEAR(w1, 2.0 * 4.5, 0.05 * 2.0 * 4.5);
    EXPECT_NEAR(w2, 2.5 * 4.5, 0.05 * 2.5 * 4.5);
}

TEST_F(RegionFitTest, TwoDimensionalRefusals) {
    std::vector<decon_test::GaussPeak2d> grid;
    for (int r = 0; r < 23; ++r)
        for (int c = 0; c < 23; ++c) grid.push_back({10.0 + 8 * r, 10.0 + 8 * c, 1.0e6, 1.5, 1.5});
    SpectrumHeader h{};
    ASSERT_FALSE(decon_test::write_matrix(dir_.path(), 192, 192, decon_test::gauss_matrix(192, 192, grid), 400.0, 0,
                                          &h)
                     .empty());
    double f1 = 0.5, w1 = -1.0, f2 = 0.5, w2 = -1.0;
    const Region all{5, 190, 5, 190};  // 529 picks
    EXPECT_EQ(fit_peak_in_region_2d(&h, &all, 20.0, 20.0, &f1, &w1, &f2, &w2), -1);
    EXPECT_EQ(w1, -1.0);
    EXPECT_TRUE(shown().empty());
}

}  // namespace
