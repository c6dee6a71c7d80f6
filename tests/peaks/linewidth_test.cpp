// Line-width estimation: edge noise, the strong peaks fitted on worker
// threads, the narrowest chosen and fitted again.
#include "peaks/linewidth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/region.h"
#include "numerics/services.h"
#include "patterns/patterns_register.h"
#include "peaks/deconvolution_fixture.h"
#include "peaks/peak_pick_fixture.h"
#include "toolkit/WUtils.h"
#include "viewer/viewer_mouse_fixture.h"

#include <unistd.h>

namespace {

// The index counts from 0 and may be fractional. The width is half the full width at half height:
// 3.6 points of 0.25 Hz make a line of 0.9 Hz as the tests count it.
struct Lorentz {
    double index, height, half_width_points;
};

// SI points (0.25 Hz per point at 400 MHz) with Lorentz lines and seeded
// noise within +-noise.
std::vector<std::int32_t> lorentz_trace(int si, const std::vector<Lorentz>& lines, int noise, unsigned seed = 5) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> n(-noise, noise);
    std::vector<std::int32_t> v(static_cast<std::size_t>(si));
    for (int k = 0; k < si; ++k) {
        double y = noise > 0 ? n(rng) : 0;
        for (const Lorentz& l : lines) {
            const double d = (k - l.index) / l.half_width_points;
            y += l.height / (1.0 + d * d);
        }
        // Rounded to the nearest integer, since a plain cast would pull values of both signs
        // towards zero.
        v[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(std::lround(y));
    }
    return v;
}

class LinewidthTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        patterns_register();
        // No automatic exclusion regions.
        NumericsServices table = numerics_services_registered();
        saved_ = table;
        table.get_auto_exclusions = [](const SpectrumHeader*, int, int, const char*, int, ExclusionRegion*, int*,
                                       char*) { return 0; };
        numerics_services_register(table);
    }
    // The processor reservation is cleared here as well, so a test that stops early does not leave
    // a reduced thread count to the next one.
    void TearDown() override {
        numerics_services_register(saved_);
        AppProcessorsReserve(0);
        MouseWindowTest::TearDown();
    }
    SpectrumHeader write(const std::vector<std::int32_t>& points, double sw_hz) {
        SpectrumHeader h{};
        EXPECT_FALSE(peak_pick_test::write_trace(dir_.path(), points, 400.0, sw_hz, 10.0, &h).empty());
        return h;
    }
    // A 16384-point spectrum: 40 lines of 1.2 Hz and one of 0.9 Hz.
    SpectrumHeader forty_one_lines() {
        std::vector<Lorentz> lines;
        // Lines stand 390 points apart, from 400.3 to 15610.3, with heights rising from 5.0e5 to
        // 8.9e5.
        for (int k = 0; k < 40; ++k) lines.push_back({400.0 + 390.0 * k + 0.3, 5.0e5 + 1.0e4 * k, 4.8});
        // The narrow line lies midway between two others, about 195 points from each. Its height
        // of 6.0e5 is in the lower part of the range, so choosing by strength would give the wrong
        // line.
        lines.push_back({8395.2, 6.0e5, 3.6});
        return write(lorentz_trace(16384, lines, 300), 4096.0);
    }
    NumericsServices saved_{};
    // The start values are ones the estimate would not produce by chance. They show whether an
    // output was written, and -2 differs from both the success and the failure result.
    struct Estimate {
        double f1_width = 123.0, f1_fraction = 456.0, width = 1.0, fraction = 1.0;
        int result = -2;
    };
    // Takes the header by pointer because a 2D estimate can change its tile layout. The file is
    // opened and closed per call, and a failed open is still passed on to the estimate.
    Estimate estimate(SpectrumHeader* h) {
        Estimate e;
        const int fd = io_open_2d_data(h);
        e.result = determine_linewidth(h, fd, &e.f1_width, &e.f1_fraction, &e.width, &e.fraction);
        if (fd >= 0) ::close(fd);
        return e;
    }
};

TEST_F(LinewidthTest, NarrowestLineOfASpectrumWithAnyThreadCount) {
    SpectrumHeader h = forty_one_lines();
    ASSERT_NEAR(h.hz_per_point[0], 0.25, 1e-6);
    const SpectrumHeader before = h;
    AppProcessorsReserve(0);
    // Read after the reservation is cleared, so it is the full thread count of the machine.
    const int all = AppThreadCount();
    std::vector<Estimate> runs;
    for (int threads : {1, 2, 8}) {
        // Reserving the surplus leaves the wanted number of threads. With 4 available, a request
        // for 8 reserves nothing and runs on 4.
        AppProcessorsReserve(std::max(all - threads, 0));
        runs.push_back(estimate(&h));
    }
    const Estimate& e = runs.front();
    ASSERT_EQ(e.result, 0);
    EXPECT_NEAR(e.width, 0.9, 0.05 * 0.9);
    EXPECT_NEAR(e.fraction, 1.0, 0.1);
    EXPECT_EQ(e.f1_width, 123.0);
    EXPECT_EQ(e.f1_fraction, 456.0);
    for (const Estimate& r : runs) {
        EXPECT_EQ(r.result, 0);
        // Compared for exact equality: sharing out the fits differently must not change a single
        // bit of the result.
        EXPECT_EQ(r.width, e.width);
        EXPECT_EQ(r.fraction, e.fraction);
    }
    EXPECT_EQ(std::memcmp(&before, &h, sizeof h), 0);
}

TEST_F(LinewidthTest, NarrowestPeakOfA2dSpectrum) {
    // 4.5 Hz per point on both axes; the data set is written as one large
    // tile, which its first read re-tiles on disk.
    const std::vector<decon_test::GaussPeak2d> truth = {{40.0, 30.0, 8.0e5, 2.2, 2.4},  {90.0, 70.0, 9.0e5, 2.5, 2.0},
                                                        {150.0, 120.0, 7.0e5, 1.2, 1.4}, {200.0, 160.0, 8.5e5, 2.0, 2.6},
                                                        {60.0, 210.0, 7.5e5, 2.4, 2.2}};
    SpectrumHeader h{};
    ASSERT_FALSE(
        decon_test::write_matrix(dir_.path(), 256, 256, decon_test::gauss_matrix(256, 256, truth, 200.0), 400.0, 0, &h,
                                 2.88f)
            .empty());
    ASSERT_NEAR(h.hz_per_point[0], 4.5, 1e-3);
    SpectrumHeader before = h;
    const Estimate e = estimate(&h);
    ASSERT_EQ(e.result, 0);
    EXPECT_NEAR(e.f1_width, 1.2 * 4.5, 0.05 * 1.2 * 4.5);
    EXPECT_NEAR(e.width, 1.4 * 4.5, 0.05 * 1.4 * 4.5);
    // The fraction is the Lorentzian share of the line shape: 0 for these Gaussian peaks, near 1
    // for the Lorentz lines of the 1D test.
    EXPECT_EQ(e.f1_fraction, 0.0);
    EXPECT_EQ(e.fraction, 0.0);
    // Only the new tile layout comes back; the header reads the data set
    // again and gives the same estimate.
    EXPECT_LT(h.XDIM[1], 256);
    // The three layout fields are copied over so that the byte comparison covers the rest of the
    // header, which must be unchanged.
    before.XDIM[0] = h.XDIM[0];
    before.XDIM[1] = h.XDIM[1];
    before.submatrix_bytes = h.submatrix_bytes;
    EXPECT_EQ(std::memcmp(&before, &h, sizeof h), 0);
    const Estimate again = estimate(&h);
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(again.width, e.width);
}

TEST_F(LinewidthTest, FailsWhenNoFitSucceeds) {
    // Flat-topped lines only: no fit finds a candidate.
    std::vector<std::int32_t> points(4096, 0);
    for (int c : {800, 1600, 2400}) {
        for (int k = -6; k <= 6; ++k) points[static_cast<std::size_t>(c + k)] = 1000000 - 1000 * k * k;
        // Makes two neighbouring points share the maximum of 1000000, so neither stands above both
        // its neighbours.
        points[static_cast<std::size_t>(c + 1)] = points[static_cast<std::size_t>(c)];
    }
    SpectrumHeader h = write(points, 1024.0);
    EXPECT_EQ(estimate(&h).result, -1);
}

TEST_F(LinewidthTest, FitsOnWorkerThreadsWriteTheirOwnEntries) {
    SpectrumHeader h = write(lorentz_trace(4096, {{1000.3, 1.0e6, 3.6}, {2000.3, 1.0e6, 6.0}}, 0), 1024.0);
    std::vector<PeakRecord> peaks(3);
    // Peak positions count from 1, so the line at index 1000.3 is looked for at 1001.
    peaks[0].w1 = 1001.0f;
    peaks[1].w1 = 2001.0f;
    peaks[2].w1 = 3001.0f;  // nothing there: the fit fails
    peaks[0].quality = peaks[1].quality = peaks[2].quality = 1.0f;
    // The arrays carry start values in and results out, with one entry per peak.
    std::vector<double> w1(3, 2.0), w(3, 2.0), f1(3, 0.8), f(3, 0.8);
    ASSERT_EQ(fit_peaks_parallel(&h, -1, peaks.data(), 3, w1.data(), w.data(), f1.data(), f.data()), 0);
    EXPECT_GT(w[0], 0.0);
    // Entry order follows peak order and not the order in which threads finish: the second line
    // was made wider, 6.0 against 3.6 points.
    EXPECT_GT(w[1], w[0]);
    EXPECT_EQ(w1[0], 2.0);  // 1D leaves the F1 width
    EXPECT_EQ(w[2], -1.0);
    EXPECT_EQ(f[2], -1.0);
    EXPECT_EQ(f1[2], -1.0);
    // A quality of 0 leaves the peak out. Its entries become -1, including the F1 width that a
    // successful 1D fit leaves alone, so an old result is not mistaken for a new one.
    peaks[1].quality = 0.0f;  // skipped
    ASSERT_EQ(fit_peaks_parallel(&h, -1, peaks.data(), 3, w1.data(), w.data(), f1.data(), f.data()), 0);
    EXPECT_EQ(w[1], -1.0);
    EXPECT_EQ(w1[1], -1.0);
}

TEST(Linewidth, ChoiceOfTheNarrowestAndKeepingStrongPeaks) {
    // Widths of 0 or less mark failed fits and do not compete. Of the two equal widths of 0.5 the
    // first wins, and with no valid width the result is -1.
    const std::vector<double> w = {-1.0, 2.0, 0.5, 0.5, 0.0};
    EXPECT_EQ(narrowest_fitted_peak(1, {}, w), 2);
    const std::vector<double> none = {-1.0, 0.0};
    EXPECT_EQ(narrowest_fitted_peak(1, {}, none), -1);
    // 2D: the product of both widths, both above 0.
    const std::vector<double> f1 = {1.0, 4.0, 1.0, -1.0};
    const std::vector<double> f2 = {3.0, 0.5, 4.0, 0.1};
    EXPECT_EQ(narrowest_fitted_peak(2, f1, f2), 1);

    std::vector<PeakRecord> peaks(4);
    const double intensities[] = {5.0, -20.0, 1.9, 2.0};
    for (int k = 0; k < 4; ++k) peaks[static_cast<std::size_t>(k)].intensity = intensities[k];
    int count = 4;
    // The comparison is signed and inclusive: -20 goes despite its size, 2.0 stays at a limit of
    // 2.0, and the order is kept. Removing every peak, as below, still counts as success.
    ASSERT_EQ(keep_peaks_above(&peaks, &count, 2.0), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(peaks[0].intensity, 5.0);
    EXPECT_EQ(peaks[1].intensity, 2.0);
    ASSERT_EQ(keep_peaks_above(&peaks, &count, 100.0), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(peaks.empty());
}

TEST(Linewidth, FinalWindowIsWidenedWhenNarrowerThanTenPoints) {
    SpectrumHeader h{};
    fb_init_1d(&h, "/none/1r", kDataNmr, 1024, 0.0f, 20.48f);  // 0.02 ppm per point
    h.dim_code = 1;
    h.SF[0] = 400.0f;
    fb_derive(&h);
    PeakRecord p{};
    p.w1 = 500.0f;
    Region r{};
    linewidth_final_window(&h, p, &r);
    // 0.1 ppm = 5 points (4 or 5 after rounding), widened by 5 on each side.
    EXPECT_GE(r.last_col - r.first_col, 14);
    EXPECT_LE(r.last_col - r.first_col, 15);
    // So close to the start the widened window would begin before the first point, and points
    // count from 1.
    p.w1 = 2.0f;  // clamped at the start
    linewidth_final_window(&h, p, &r);
    EXPECT_EQ(r.first_col, 1);
}

TEST_F(LinewidthTest, EdgeNoiseLooksOnlyAtTheEdges) {
    // 1D: the first and last eighth of 1000 points.
    std::vector<std::int32_t> points(1000, 5000000);
    for (int k = 0; k < 125; ++k) points[static_cast<std::size_t>(k)] = 100 + k % 7;
    // One eighth of 1000 is 125 points per edge. The middle is filled with 5000000, so a search
    // reaching past the quiet edges would raise the estimate far above 1000.
    for (int k = 874; k < 1000; ++k) points[static_cast<std::size_t>(k)] = 100 + k % 5;
    SpectrumHeader h = write(points, 1000.0);
    const int quiet = estimate_edge_noise(&h, -1, 3.0);
    EXPECT_GT(quiet, 0);
    EXPECT_LT(quiet, 1000);
    // Index 900 lies in the last eighth, so one high point there must show in the noise.
    points[900] = 5000000;
    SpectrumHeader loud = write(points, 1000.0);
    EXPECT_GT(estimate_edge_noise(&loud, -1, 3.0), 10000);

    // 2D: only the last-rows/first-columns and first-rows/last-columns
    // corners count.
    std::vector<std::int32_t> m(128 * 128, 100);
    // One eighth of 128 is 16. This block fills the corner of first rows and first columns, which
    // must not affect the estimate.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) m[static_cast<std::size_t>(r) * 128 + static_cast<std::size_t>(c)] = 9000000;
    SpectrumHeader h2{};
    ASSERT_FALSE(decon_test::write_matrix(dir_.path(), 128, 128, m, 400.0, 0, &h2).empty());
    EXPECT_LT(estimate_edge_noise(&h2, -1, 3.0), 1000);
    // The same block in the last rows and first columns does lie in a corner that counts, so the
    // estimate must jump.
    for (int r = 112; r < 128; ++r)
        for (int c = 0; c < 16; ++c) m[static_cast<std::size_t>(r) * 128 + static_cast<std::size_t>(c)] = 9000000;
    ASSERT_FALSE(decon_test::write_matrix(dir_.path(), 128, 128, m, 400.0, 0, &h2).empty());
    EXPECT_GT(estimate_edge_noise(&h2, -1, 3.0), 1000000);
}

}  // namespace
