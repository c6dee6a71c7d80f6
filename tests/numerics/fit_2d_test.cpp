// Many-peak fits of 2D windows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "fit_test_util.h"
#include "numerics/lib_1d_fit.h"
#include "numerics/lib_1d_lineshape.h"
#include "toolkit/WReport.h"

namespace {

struct Fit2dProgress {
    int starts = 0, ends = 0;
};
Fit2dProgress g_fit2d_progress;
// A null text is compared as an empty string and does not match. A call with i == 0 counts as the
// start of the panel and one with i == n as its end.
void fit2d_progress_observer(const char* text, int i, int n) {
    if (std::string(text ? text : "") != "2D deconvolution in progress") return;
    if (i == 0) ++g_fit2d_progress.starts;
    if (i == n) ++g_fit2d_progress.ends;
}

class Fit2d : public ::testing::Test {
protected:
    Fit2d() : cwd(dir.path()) {
        header.SI[0] = 256;
        header.SI[1] = 256;
        data.resize(256 * 256);
        for (int r = 0; r < 256; ++r)
            for (int c = 0; c < 256; ++c) {
                // Peak positions are 1-based pairs of row and column, so the peak at (101, 121)
                // has its top at element 100 * 256 + 120.
                const double pt[2] = {r + 1.0, c + 1.0};
                data[r * 256 + c] = static_cast<std::int32_t>(gauss2d_peak(pt, peaks[0]) + gauss2d_peak(pt, peaks[1]));
            }
        args.peak_points = points;
        args.npeaks = 2;
        args.widths[0] = 2.2;
        args.widths[1] = 2.8;
        args.region = &region;
        args.code = 1;
        args.mode = 1;
        args.out_params = params;
        args.out_volumes = volumes;
        args.out_volume_errors = volume_errors;
        args.out_param_errors = errors;
    }
    // Volume under a Gauss peak of height p[2] whose half widths at half height are p[3] and p[4].
    // For the first peak, 1e6 x pi x 2 x 3 / ln 2 is about 2.72e7.
    static double volume_of(const double* p) { return p[2] * M_PI * p[3] * p[4] / std::log(2.0); }

    vexa_test::TempDir dir;
    // Declared after dir, so the directory exists before it is entered and outlives this object.
    // The fit writes fit.log into the working directory, which is where the test reads it.
    vexa_test::ScopedCwd cwd;
    const double peaks[2][5] = {{101.0, 121.0, 1e6, 2.0, 3.0}, {109.0, 131.0, 5e5, 2.5, 2.0}};
    SpectrumHeader header{};
    std::vector<std::int32_t> data;
    std::int32_t points[4] = {101, 121, 109, 131};
    Region region{91, 120, 111, 145};
    double params[11] = {}, volumes[2] = {}, volume_errors[2] = {}, errors[10] = {};
    Fit2dArgs args;
};

TEST_F(Fit2d, TwoGaussPeaksInBlockStorage) {
    fit_test::ReportCapture cap;
    ASSERT_EQ(fit_peaks_2d(header, data.data(), args), 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(params[5 * k], peaks[k][0], 0.05);
        EXPECT_NEAR(params[5 * k + 1], peaks[k][1], 0.05);
        // The fit reports full widths, the generated peaks hold half widths: 2.0 is expected as
        // 4.0.
        EXPECT_NEAR(params[5 * k + 3], 2 * peaks[k][3], 0.02 * peaks[k][3]);
        EXPECT_NEAR(volumes[k], volume_of(peaks[k]), 0.01 * volume_of(peaks[k]));
        EXPECT_EQ(volume_errors[k], 0.0);
    }
    const std::string text = cap.text();
    // Relative positions count from the first row and column of the region: 101 - 91 = 10 and 121
    // - 111 = 10.
    EXPECT_NE(text.find("\nrel peak at:      10,10\ncopied area:      0-30 (31), 0-35 (36)\n"), std::string::npos);
    EXPECT_NE(text.find("rel peak   0   10 (101), 10 (121), width = 2.20, 2.80, I =    1000000\n"),
              std::string::npos);
    EXPECT_NE(text.find("peak  0, w1 = 101.0"), std::string::npos);
    // Each peak has five parameters, so its block has 5 x 5 = 25 elements.
    EXPECT_NE(text.find("reduced storage, blocksize = 25, peaks = 2\n"), std::string::npos);
    const std::string log = vexa_test::read_file(dir.file("fit.log"));
    EXPECT_NE(log.find(" \nfitting 2 peaks\n--------------------\n"), std::string::npos);
    EXPECT_NE(log.find("\nfunction call statistics:\nalpha matrix : "), std::string::npos);
}

TEST_F(Fit2d, NarrowCopiedAreasAndTheMask) {
    fit_test::ReportCapture cap;
    args.extent = 2.0;
    args.mode = 0;
    std::vector<std::int32_t> sum(256 * 256, 3);
    args.out_sum = sum.data();
    ASSERT_EQ(fit_peaks_2d(header, data.data(), args), 0);
    // The reach around a peak is the extent times the start width, rounded: 2 x 2.2 = 4.4 gives 4
    // rows and 2 x 2.8 = 5.6 gives 6 columns on either side of position 10.
    EXPECT_NE(cap.text().find("copied area:      6-14 (9), 4-16 (13)\n"), std::string::npos);
    const std::vector<double> first(params, params + 10);
    // Data outside the copied areas do not count in mode 0.
    std::vector<std::int32_t> changed = data;
    // These are two opposite corners of the region, outside the copied area of either peak. Since
    // their values take no part in the fit, the parameters must come out equal, not just close.
    changed[(91 - 1) * 256 + 145 - 1] = 777777;
    changed[(120 - 1) * 256 + 111 - 1] = -777777;
    ASSERT_EQ(fit_peaks_2d(header, changed.data(), args), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(params[i], first[i]) << i;
    EXPECT_EQ(sum[0], 3);
    EXPECT_GT(sum[100 * 256 + 120], 900000);
}

TEST_F(Fit2d, BadArgumentsAndNegativeHeights) {
    fit_test::ReportCapture cap;
    Region outside{91, 257, 111, 145};
    // Each case alters a fresh copy, so a refusal has a single cause and args stays usable for the
    // fits below.
    Fit2dArgs a = args;
    a.region = &outside;
    EXPECT_EQ(fit_peaks_2d(header, data.data(), a), -1);
    a = args;
    a.code = 2;
    EXPECT_EQ(fit_peaks_2d(header, data.data(), a), -1);
    a = args;
    a.npeaks = 0;
    EXPECT_EQ(fit_peaks_2d(header, data.data(), a), -1);
    std::int32_t far[4] = {90, 121, 109, 131};
    a = args;
    a.peak_points = far;
    EXPECT_EQ(fit_peaks_2d(header, data.data(), a), -1);
    std::vector<std::int32_t> zeros(256 * 256, 0);
    EXPECT_EQ(fit_peaks_2d(header, zeros.data(), args), -1);
    EXPECT_EQ(cap.text(), "");

    std::vector<std::int32_t> negative(data);
    for (auto& v : negative) v = -v;
    double scale = 0.0;
    args.scale = &scale;
    ASSERT_EQ(fit_peaks_2d(header, negative.data(), args), 0);
    EXPECT_NEAR(scale, 1e6, 1.0);
    // Heights are in units of the scale, so -1e6 / 1e6 gives -1.
    EXPECT_NEAR(params[2], -1.0, 0.01);
}

TEST_F(Fit2d, ProgressPanelOnlyAboveTen) {
    fit_test::ReportCapture cap;
    show_progress_observer_set(fit2d_progress_observer);
    g_fit2d_progress = {};
    args.mode = 11;
    ASSERT_EQ(fit_peaks_2d(header, data.data(), args), 0);
    EXPECT_EQ(g_fit2d_progress.starts, 1);
    EXPECT_EQ(g_fit2d_progress.ends, 1);
    g_fit2d_progress = {};
    args.mode = 5;
    ASSERT_EQ(fit_peaks_2d(header, data.data(), args), 0);
    EXPECT_EQ(g_fit2d_progress.starts, 0);
    // The observer is registered globally; clearing it keeps later fits from calling it.
    show_progress_observer_set(nullptr);
}

}  // namespace
