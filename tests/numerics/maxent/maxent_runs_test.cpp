// Deconvolution runs over data sets on disk: one region, segmented runs on
// one and on all threads, and failing reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "numerics/maxent/MaxEntInterface.h"
#include "numerics/maxent/setup.h"
#include "toolkit/WUtils.h"

namespace {

// Runs the deconvolution on synthetic spectra written to disk and compares the outcome with the
// lines they were made from. A data set is built from line positions, heights and seeded noise,
// stored as a 1D or tiled 2D file, and described by a header that leads the run to it. One helper
// starts either the single run or the segmented one and collects peaks, mock data and
// reconstruction. Line positions count from 0, while regions and found peaks count from 1, so
// comparisons add 1. The thread setting is shared by the whole process and has to be put back
// after use.
struct RunsLine {
    double row, col, height;  // 0-based position
};

// Height 1 at the centre and 0.5 at distance w, so w is the half width at half height in points.
// In 2D the row and column factors are multiplied.
double runs_lorentz(double d, double w) { return 1.0 / (1.0 + (d / w) * (d / w)); }

// A 1D data set of n points with Lorentz lines of half width 2 and noise.
struct RunsDataSet {
    vexa_test::TempDir dir;
    SpectrumHeader h{};
    std::string path;
    std::vector<std::int32_t> values;

    RunsDataSet(int rows, int cols, const std::vector<RunsLine>& lines, double sigma, unsigned seed) {
        const std::string folder = dir.file("exp/1/pdata/1");
        std::filesystem::create_directories(folder);
        const bool two_d = rows > 1;
        path = folder + (two_d ? "/2rr" : "/1r");
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.version = 4719;
        h.DataTypeCode = 64;
        h.dim_code = two_d ? 2 : 1;
        if (two_d) {
            h.SI[0] = rows;
            h.SI[1] = cols;
            h.XDIM[0] = 16;
            h.XDIM[1] = 40;
            // Bytes in one tile of 16 x 40 words. It has to agree with XDIM and with the tile size
            // used in write, or the reader would look for points in the wrong places.
            h.submatrix_bytes = 16 * 40 * 4;
            h.reduced_size[0] = rows;
            h.reduced_size[1] = cols;
            h.hz_per_point[1] = 2.0f;
            h.hz_per_point[0] = 4.0f;
        } else {
            h.SI[0] = cols;
            h.hz_per_point[0] = 2.0f;
        }
        // A fixed seed gives the same noise in repeated runs, so the tolerances below meet the
        // same data again.
        std::mt19937 gen(seed);
        std::normal_distribution<double> noise(0.0, sigma);
        values.assign(static_cast<std::size_t>(rows) * cols, 0);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                double v = noise(gen);
                for (const RunsLine& l : lines)
                    v += l.height * runs_lorentz(c - l.col, 2.0) * (two_d ? runs_lorentz(r - l.row, 2.0) : 1.0);
                values[static_cast<std::size_t>(r) * cols + c] = static_cast<std::int32_t>(std::lround(v));
            }
        write(values.size());
    }
    // Writes the data file, the first words words of it.
    void write(std::size_t words) {
        // The values are kept row by row in memory; a 2D file needs them rearranged into tiles.
        // Cutting the finished bytes to 4 per word lets a test leave a file that is too short for
        // its header.
        std::string bytes;
        if (h.dim_code == 2)
            bytes = vexa_test::tiled_bytes(values, h.SI[0], h.SI[1], 16, 40, 0);
        else
            for (std::int32_t v : values) bytes += vexa_test::word_bytes(v, 0);
        vexa_test::write_bytes(path, bytes.substr(0, words * 4));
    }
};

// Peaks and arrays of one run.
struct RunsOutcome {
    int rc = 0;
    std::vector<PeakRecord> peaks;
    int count = -1;
    MaxEntResult result;
    std::vector<std::int32_t> mock, reconstruction;
};

RunsOutcome runs_deconvolve(RunsDataSet& d, const Region& region, const MaxEntParams* params, bool segmented,
                            double noise_factor = 3.5) {
    RunsOutcome o;
    // SI[1] is 0 for 1D data, so it may enter the product just for 2D; otherwise the arrays would
    // be empty.
    const std::size_t size = static_cast<std::size_t>(d.h.SI[0]) * (d.h.dim_code == 2 ? d.h.SI[1] : 1);
    // Filled with -1 so that a 0 found outside the region must have been written by the run.
    o.mock.assign(size, -1);
    o.reconstruction.assign(size, -1);
    const float widths[] = {8.0f, 8.0f};  // 4 points in both dimensions
    // Both entry points have the same signature, which lets one call serve either of them.
    auto fn = segmented ? maxent_deconvolve_segments : maxent_deconvolve;
    o.rc = fn(&d.h, &region, widths, 1.0f, 0, 0, noise_factor, 0, params, o.mock, o.reconstruction, &o.peaks,
              &o.count, &o.result);
    return o;
}

// The sum of a line over the n points, the figure a found volume is measured against. For height
// 1e6 and half width 2 it is close to pi x 2 x 1e6, about 6.3 million, less the tails beyond the
// ends.
double runs_line_sum(const RunsLine& l, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += l.height * runs_lorentz(i - l.col, 2.0);
    return s;
}

// Three lines, two of them just 10 points apart, must come back with position and volume. Extra
// peaks are tolerated if they are weak.
TEST(MaxentRuns, OneDimensionalRegion) {
    const std::vector<RunsLine> lines = {{0, 300, 1e6}, {0, 310, 5e5}, {0, 600, 8e5}};
    RunsDataSet d(1, 1024, lines, 100.0, 42);
    const RunsOutcome o = runs_deconvolve(d, {1, 1, 201, 800}, nullptr, false);
    ASSERT_EQ(o.rc, 0);
    ASSERT_EQ(o.count, static_cast<int>(o.peaks.size()));
    // The 1D intensity per volume for a half width of 2 points, which is 8 Hz at 2 Hz per point,
    // halved.
    const double factor = 1.0 / (4.0 * 2.0 * std::sqrt(2.0 / 3.14159265358979323846));
    double smallest = 1e300;
    for (const RunsLine& l : lines) smallest = std::min(smallest, runs_line_sum(l, 1024));
    int matched = 0;
    for (const PeakRecord& p : o.peaks) {
        EXPECT_EQ(p.type, 3);
        EXPECT_NEAR(p.intensity, p.volume * factor, 1e-12 * std::fabs(p.volume * factor));
        bool is_line = false;
        for (const RunsLine& l : lines)
            if (std::fabs(p.w2 - (l.col + 1)) < 0.1) {
                is_line = true;
                // Counts peaks, not lines, so a line that is found twice raises the total above 3
                // and fails the check below.
                ++matched;
                const double sum = runs_line_sum(l, 1024);
                EXPECT_NEAR(p.volume, sum, 0.05 * sum) << l.col;
                EXPECT_GT(p.quality, 0.0f);
            }
        if (!is_line) {
            // A peak away from the lines may hold at most 5 percent of the volume of the weakest
            // line.
            EXPECT_LT(std::fabs(p.volume), 0.05 * smallest) << p.w2;
        }
    }
    EXPECT_EQ(matched, 3);
    EXPECT_EQ(o.result.dimension, 1);
    EXPECT_EQ(o.result.peaks, o.count);
    EXPECT_GT(o.result.noise_found, 50.0);
    EXPECT_EQ(o.result.noise_given, 0.0);
    EXPECT_DOUBLE_EQ(o.result.shape.half_width[0], 2.0);
    // The result arrays: zeros outside the region, the mock data near the data.
    EXPECT_EQ(o.mock[199], 0);
    EXPECT_EQ(o.reconstruction[800], 0);
    EXPECT_NEAR(o.mock[299], d.values[299], 1000);
    // The reconstruction holds the line's volume in a few points.
    const double near = std::accumulate(o.reconstruction.begin() + 296, o.reconstruction.begin() + 305, 0.0);
    EXPECT_NEAR(near, runs_line_sum(lines[0], 1024), 0.1 * runs_line_sum(lines[0], 1024));
}

TEST(MaxentRuns, BadInputBeforeAnythingIsRead) {
    RunsDataSet d(1, 256, {{0, 100, 1e5}}, 10.0, 1);
    MaxEntParams p;
    d.h.dim_code = 4;
    EXPECT_EQ(runs_deconvolve(d, {1, 1, 1, 256}, &p, false).rc, -1);
    EXPECT_EQ(runs_deconvolve(d, {1, 1, 1, 256}, &p, true).rc, -1);
    // Put back before the region checks, as the wrong dimension alone would make them return -1.
    d.h.dim_code = 1;
    // Column 0 lies below the first valid column, 99 comes before 100, and 257 is one past the
    // end.
    EXPECT_EQ(runs_deconvolve(d, {1, 1, 0, 100}, &p, false).rc, -1);
    EXPECT_EQ(runs_deconvolve(d, {1, 1, 100, 99}, &p, false).rc, -1);
    EXPECT_EQ(runs_deconvolve(d, {1, 1, 1, 257}, &p, true).rc, -1);
    // The segmented run insists on a parameter record, while the single run accepts null and uses
    // defaults.
    EXPECT_EQ(runs_deconvolve(d, {1, 1, 1, 256}, nullptr, true).rc, -1);
    // Constant data: no noise to be found.
    std::fill(d.values.begin(), d.values.end(), 5);
    d.write(d.values.size());
    EXPECT_EQ(runs_deconvolve(d, {1, 1, 1, 256}, &p, false).rc, kMaxEntNoNoise);
}

// Compares for exact equality, without tolerance: the number of threads may not change even the
// last bit. The sizes are asserted first because the loop indexes both lists.
void runs_expect_same(const RunsOutcome& a, const RunsOutcome& b) {
    ASSERT_EQ(a.peaks.size(), b.peaks.size());
    for (std::size_t i = 0; i < a.peaks.size(); ++i) {
        EXPECT_EQ(a.peaks[i].w1, b.peaks[i].w1);
        EXPECT_EQ(a.peaks[i].w2, b.peaks[i].w2);
        EXPECT_EQ(a.peaks[i].volume, b.peaks[i].volume);
        EXPECT_EQ(a.peaks[i].intensity, b.peaks[i].intensity);
        EXPECT_EQ(a.peaks[i].quality, b.peaks[i].quality);
    }
    EXPECT_EQ(a.mock, b.mock);
    EXPECT_EQ(a.reconstruction, b.reconstruction);
}

// Runs on one thread and on all, restoring the processor reserve.
struct RunsThreads {
    ~RunsThreads() { AppProcessorsReserve(0); }
    // A reserve far above the usual number of processors leaves the run with a single thread.
    static void one() { AppProcessorsReserve(1000); }
    static void all() { AppProcessorsReserve(0); }
};

// A w1 of 0 switches the row test off, as 1D peaks carry no row.
int runs_count_near(const std::vector<PeakRecord>& peaks, double w1, double w2) {
    int n = 0;
    for (const PeakRecord& p : peaks)
        if (std::fabs(p.w2 - w2) < 0.5 && (w1 == 0 || std::fabs(p.w1 - w1) < 0.5)) ++n;
    return n;
}

// The region is wide enough for two segments. With the spacing seen in the segment plan test,
// cores would meet at column 1793, and the line at column 1800 would lie within both segments;
// merging must still list it once.
TEST(MaxentRuns, Segmented1dMergesEachPeakOnce) {
    RunsDataSet d(1, 4096, {{0, 1799, 1e6}, {0, 600, 4e5}}, 100.0, 7);
    MaxEntParams p;
    p.n_samples = 2;
    p.line_shape = 2;
    // Kept for its destructor, which restores the thread setting even when an assertion ends the
    // test early.
    RunsThreads threads;
    RunsThreads::one();
    const RunsOutcome one = runs_deconvolve(d, {1, 1, 1, 2049}, &p, true);
    ASSERT_EQ(one.rc, 0);
    EXPECT_EQ(runs_count_near(one.peaks, 0, 1800), 1);
    EXPECT_EQ(runs_count_near(one.peaks, 0, 601), 1);
    // The smallest positive normal double, which the merged result carries because the segments
    // each have their own noise.
    EXPECT_EQ(one.result.noise_found, 2.2250738585072014e-308);
    EXPECT_EQ(one.result.peaks, one.count);
    EXPECT_EQ(one.count, static_cast<int>(one.peaks.size()));
    EXPECT_GE(one.result.seconds, 0);
    EXPECT_EQ(one.mock[2049], 0);
    EXPECT_NEAR(one.mock[1799], d.values[1799], 2000);
    // The report gives the levels the segments found (noise 100), not the
    // merged record's placeholder.
    EXPECT_EQ(one.result.segments, 2);
    EXPECT_GT(one.result.segment_noise_low, 50.0);
    EXPECT_GE(one.result.segment_noise_high, one.result.segment_noise_low);
    const std::string report = d.path + ".report";
    ASSERT_EQ(maxent_result_report(&one.result, report.c_str()), 0);
    const std::string text = vexa_test::read_file(report);
    const std::size_t at = text.find("statistical noise level : ");
    ASSERT_NE(at, std::string::npos) << text;
    // 26 is the length of the label, so the conversion starts at the number and stops at the blank
    // after it.
    EXPECT_GT(std::strtod(text.c_str() + at + 26, nullptr), 50.0) << text.substr(at, 80);
    EXPECT_EQ(text.find("0.00000 (calculated"), std::string::npos) << text;
    RunsThreads::all();
    const RunsOutcome all = runs_deconvolve(d, {1, 1, 1, 2049}, &p, true);
    ASSERT_EQ(all.rc, 0);
    runs_expect_same(one, all);
}

TEST(MaxentRuns, Segmented2dMergesEachPeakOnceAndFailedReads) {
    RunsDataSet d(80, 200, {{39, 104, 1e6}, {10, 30, 5e5}}, 100.0, 9);
    MaxEntParams p;
    p.n_samples = 1;
    p.line_shape = 0;
    p.max_iterations = 20;  // enough for the peaks, not for the last digit
    RunsThreads threads;
    RunsThreads::one();
    // Splits in both directions. Row 40 lies in the overlap of the bands, rows 17 to 49, and
    // belongs to the second core, which starts at 33; row 11 lies in the first band alone.
    const Region region{1, 65, 1, 193};
    const RunsOutcome one = runs_deconvolve(d, region, &p, true);
    ASSERT_EQ(one.rc, 0);
    EXPECT_EQ(runs_count_near(one.peaks, 40, 105), 1);
    EXPECT_EQ(runs_count_near(one.peaks, 11, 31), 1);
    EXPECT_EQ(one.result.dimension, 2);
    EXPECT_EQ(one.result.noise_found, 2.2250738585072014e-308);
    EXPECT_EQ(one.result.peaks, one.count);
    EXPECT_EQ(one.mock[65 * 200 + 10], 0);  // row 66: outside the region
    RunsThreads::all();
    const RunsOutcome all = runs_deconvolve(d, region, &p, true);
    ASSERT_EQ(all.rc, 0);
    runs_expect_same(one, all);

    // A data file cut short: the reads of the later bands fail.
    d.write(static_cast<std::size_t>(16) * 200);
    const RunsOutcome cut = runs_deconvolve(d, region, &p, true);
    EXPECT_EQ(cut.rc, -1);
    // A failed segment fails the whole run, and no partial list of peaks is handed out.
    EXPECT_TRUE(cut.peaks.empty());
}

}  // namespace
