// The 1D fit adapter: argument mapping onto the multi-peak fit and the
// results in the commands' layout.
#include "peaks/fit_adapter_1d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "numerics/fit_report.h"

namespace {

// Feeds the adapter a noise-free Lorentz line and expects position, height and half width back in
// that order.
TEST(FitAdapter1d, ResultsComeBackAsDataIndicesHeightsAndHalfWidths) {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = h.SI[1] = 256;
    std::vector<std::int32_t> data(256);
    for (int k = 0; k < 256; ++k) {
        // The line falls to half its height 2.5 points from the centre, so 2.5 is the half width
        // the fit has to find. The centre, 100.3, lies between two points on purpose.
        const double d = (k - 100.3) / 2.5;
        data[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(std::lround(8e5 / (1.0 + d * d)));
    }
    std::FILE* sink = std::fopen("/dev/null", "w");
    // The fit's printed report goes to the null device to keep the test output short.
    std::FILE* old = fit_report_stream_set(sink);
    // The request holds only a pointer to this value, so it must live until the fit has returned.
    // It is 0.3 points off the true centre.
    const int centre = 100;
    // A start width of 0 points would divide by 0 in the line functions:
    // it starts at half a point.
    for (double start_width : {3.0, 0.0}) {
        PeakFit1dRequest r;
        r.centres = &centre;
        r.n = 1;
        r.width = start_width;
        r.first = 51;
        r.last = 151;
        r.code = 0;
        r.extent = 20.0;
        std::vector<double> params(4, 0.0), errors(3, 0.0), volumes(1), volume_errors(1);
        std::vector<std::int32_t> sum(256, 0);
        Region extent{};
        PeakFit1dOutputs out;
        out.params = params.data();
        out.errors = errors.data();
        out.sum = sum.data();
        out.volumes = volumes.data();
        out.volume_errors = volume_errors.data();
        out.extent = &extent;
        ASSERT_GE(peak_fit_1d(h, data.data(), r, out), 0) << start_width;
        EXPECT_NEAR(params[0], 100.3, 0.01) << start_width;  // 0-based data index
        EXPECT_NEAR(params[1], 8e5, 0.005 * 8e5);           // data units
        EXPECT_NEAR(params[2], 2.5, 0.01);                   // half width in points
        EXPECT_GE(errors[1], 0.0);
        // The fit range comes back in the extent as it was requested.
        EXPECT_EQ(extent.first_col, 51);
        EXPECT_EQ(extent.last_col, 151);
        EXPECT_TRUE(std::isfinite(volumes[0]));
    }
    // The old stream has to be back before the sink is closed, or a later fit would write to a
    // closed file. Stdout is put back by passing null.
    fit_report_stream_set(old == stdout ? nullptr : old);
    std::fclose(sink);
}

TEST(FitAdapter1d, StartHeightsAreCopiedNotDivided) {
    SpectrumHeader h{};
    h.SI[0] = h.SI[1] = 64;
    std::vector<std::int32_t> data(64, 0);
    data[30] = 1000;
    const int centre = 30;
    const double heights[] = {1000.0};
    PeakFit1dRequest r;
    r.centres = &centre;
    r.start_volumes = heights;
    r.n = 1;
    r.width = 1.0;
    r.first = 20;
    r.last = 40;
    std::FILE* sink = std::fopen("/dev/null", "w");
    std::FILE* old = fit_report_stream_set(sink);
    // All outputs are left at their defaults and the result is ignored, because only the caller's
    // start heights matter here.
    peak_fit_1d(h, data.data(), r, PeakFit1dOutputs{});
    fit_report_stream_set(old == stdout ? nullptr : old);
    std::fclose(sink);
    EXPECT_EQ(heights[0], 1000.0);
}

}  // namespace
