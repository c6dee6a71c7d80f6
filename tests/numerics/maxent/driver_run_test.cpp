// One deconvolution run of the driver on synthetic Lorentz lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "numerics/maxent/deconvn.h"

namespace {

struct DriverLine {
    double position, height;
};

// The first two lines are 10 apart, five half-widths, and must still be told apart. The third, at
// 300, lies beyond the end of the shorter data sets of 256, 160 and 64 points, which receive only
// its tail.
const std::vector<DriverLine> kDriverLines = {{100, 1e4}, {110, 5e3}, {300, 8e3}};

double driver_lorentz(double x, const DriverLine& l, double w) {
    // w is the half width at half height: at u = 1 the result is l.height / 2.
    const double u = (x - l.position) / w;
    return l.height / (1 + u * u);
}

std::vector<double> driver_data(int n, double sigma, unsigned seed) {
    // A fresh generator in each call makes the data depend on the arguments alone, so the same
    // seed repeats the same data.
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<double> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        for (const DriverLine& l : kDriverLines) y[static_cast<std::size_t>(i)] += driver_lorentz(i, l, 2.0);
        y[static_cast<std::size_t>(i)] += noise(gen);
    }
    return y;
}

// Width 2 and noise 10 match what driver_data puts into the data, so tests that change one of them
// leave that agreement on purpose.
MaxEntIterateSetup driver_setup(int n, int samples) {
    MaxEntIterateSetup s;
    s.dimensions = 1;
    s.hidden_sizes[0] = s.data_sizes[0] = n;
    s.shape.half_width[0] = s.shape.half_width_2[0] = 2.0;
    s.shape.lorentz_fraction[0] = s.shape.lorentz_fraction_2[0] = 1.0;
    s.noise_level = 10.0;
    s.n_samples = samples;
    return s;
}

// Owns all outputs of one run, so runs made on different threads share no results and can be
// compared afterwards.
struct DriverRun {
    int rc = 0;
    MaxEntIterateOutput out;
    std::vector<double> reconstruction, mock;
    MaxEntPeakArrays peaks;
    int count = 0;
    std::string messages;
};

DriverRun driver_run(const MaxEntIterateSetup& s, const std::vector<double>& data, bool keep_messages) {
    DriverRun r;
    // Both output arrays take the length of data, whatever sizes s names. This matters to the
    // tests that pass sizes that do not fit.
    r.reconstruction.assign(data.size(), 0.0);
    r.mock.assign(data.size(), 0.0);
    std::ostringstream stream;
    r.rc = maxent_iterate(s, data, r.reconstruction, r.mock, &r.out, keep_messages ? &stream : nullptr, &r.peaks,
                          &r.count);
    r.messages = stream.str();
    return r;
}

// Indices of the basins by falling volume.
std::vector<std::size_t> driver_strongest(const MaxEntPeakArrays& p) {
    std::vector<std::size_t> order(p.volume.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indices are sorted rather than the peaks, so one index still fits the volume, position and
    // error arrays alike.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p.volume[a] > p.volume[b]; });
    return order;
}

int driver_count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(MaxentDriverRun, ThreeLorentzLinesWithErrors) {
    const std::vector<double> data = driver_data(512, 10.0, 17);
    MaxEntIterateSetup s = driver_setup(512, 10);
    const DriverRun r = driver_run(s, data, false);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out.status & 31, 0);
    ASSERT_GE(r.count, 3);
    ASSERT_EQ(r.peaks.volume.size(), static_cast<std::size_t>(r.count));
    EXPECT_TRUE(r.peaks.position[1].empty());
    // Noise may add small basins, so more than three are allowed. The three largest volumes are
    // picked and then ordered by position to line up with kDriverLines. The assertions on the
    // count above make begin() + 3 valid.
    const std::vector<std::size_t> order = driver_strongest(r.peaks);
    std::vector<std::size_t> top(order.begin(), order.begin() + 3);
    std::sort(top.begin(), top.end(),
              [&](std::size_t a, std::size_t b) { return r.peaks.position[0][a] < r.peaks.position[0][b]; });
    double position_errors = 0.0;
    for (int k = 0; k < 3; ++k) {
        const DriverLine& line = kDriverLines[static_cast<std::size_t>(k)];
        double sum = 0.0;
        // The expected volume is the line summed over the grid, not its height. For the first line
        // that is a little under pi * 2 * 1e4, about 62,800, because the tails are cut off at the
        // ends.
        for (int i = 0; i < 512; ++i) sum += driver_lorentz(i, line, 2.0);
        const std::size_t b = top[static_cast<std::size_t>(k)];
        EXPECT_NEAR(r.peaks.position[0][b], line.position, 0.1) << k;
        EXPECT_NEAR(r.peaks.volume[b], sum, 0.05 * sum) << k;
        EXPECT_GT(r.peaks.volume_error[b], 0.0) << k;
        EXPECT_GE(r.peaks.position_error[0][b], 0.0) << k;
        // A single position error may be 0, so only the sum has to be positive.
        position_errors += r.peaks.position_error[0][b];
    }
    EXPECT_GT(position_errors, 0.0);
    EXPECT_GT(r.out.noise_found, 0.0);
    // The mock data follow the data within the noise.
    double residual = 0.0;
    for (std::size_t i = 0; i < data.size(); ++i) residual += (data[i] - r.mock[i]) * (data[i] - r.mock[i]);
    // The limit is twice the noise of 10 in the data.
    EXPECT_LT(std::sqrt(residual / 512), 20.0);
}

TEST(MaxentDriverRun, NoSamplesGivesZeroErrorsAndNoSampleCalls) {
    const std::vector<double> data = driver_data(256, 10.0, 5);
    MaxEntIterateSetup s = driver_setup(256, 0);
    s.message_level = 21;  // the kernel's trace lines pass too
    const DriverRun r = driver_run(s, data, true);
    ASSERT_EQ(r.rc, 0);
    ASSERT_GT(r.count, 0);
    for (int i = 0; i < r.count; ++i) {
        EXPECT_EQ(r.peaks.volume_error[static_cast<std::size_t>(i)], 0.0);
        EXPECT_EQ(r.peaks.position_error[0][static_cast<std::size_t>(i)], 0.0);
    }
    EXPECT_EQ(driver_count(r.messages, "MemMovie5"), 0);
    // Some other trace line must be present; otherwise the zero count above could simply mean that
    // the messages were filtered out.
    EXPECT_GT(driver_count(r.messages, "   MemScal\n"), 0);

    s.n_samples = -3;  // counts as none
    const DriverRun none = driver_run(s, data, true);
    EXPECT_EQ(driver_count(none.messages, "MemMovie5"), 0);

    s.n_samples = 2;
    const DriverRun two = driver_run(s, data, true);
    // One trace line is expected per sample; the leading spaces and the newline tie the match to
    // that line.
    EXPECT_EQ(driver_count(two.messages, "   MemMovie5\n"), 2);
}

TEST(MaxentDriverRun, IdenticalOnEveryRunAndOnThreads) {
    const std::vector<double> data = driver_data(160, 10.0, 8);
    const MaxEntIterateSetup s = driver_setup(160, 2);
    const DriverRun reference = driver_run(s, data, false);
    ASSERT_EQ(reference.rc, 0);
    for (int threads : {1, 2, 8}) {
        // Sized before the threads start, so each thread writes to its own element and no element
        // moves. t is captured by value because the loop changes it while threads are running.
        std::vector<DriverRun> runs(static_cast<std::size_t>(threads));
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] { runs[static_cast<std::size_t>(t)] = driver_run(s, data, false); });
        for (std::thread& t : pool) t.join();
        // Read only after every join. The results are compared without tolerance, so even a
        // last-digit difference between threads fails.
        for (const DriverRun& r : runs) {
            ASSERT_EQ(r.rc, 0);
            EXPECT_EQ(r.reconstruction, reference.reconstruction);
            EXPECT_EQ(r.mock, reference.mock);
            EXPECT_EQ(r.peaks.volume, reference.peaks.volume);
            EXPECT_EQ(r.peaks.volume_error, reference.peaks.volume_error);
            EXPECT_EQ(r.peaks.position[0], reference.peaks.position[0]);
            EXPECT_EQ(r.out.evidence, reference.out.evidence);
        }
    }
}

TEST(MaxentDriverRun, DataOfTheDefaultModelStopAfterOneIteration) {
    // A one-point shape and a background of 1: the default model is the data.
    const std::vector<double> data(64, 50.0);
    MaxEntIterateSetup s = driver_setup(64, 3);
    const double one[] = {1.0};
    const double* samples[] = {one};
    const std::int32_t counts[] = {1};
    // s holds plain pointers to these local arrays, so they must stay alive until the run is over.
    s.shape_samples = samples;
    s.shape_counts = counts;
    s.background = 1.0;
    s.message_level = 21;
    const DriverRun r = driver_run(s, data, true);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(driver_count(r.messages, " MAXENT: iteration "), 1);
    // The early stop does not cut the sampling short: all 3 samples are still drawn.
    EXPECT_EQ(driver_count(r.messages, "   MemMovie5\n"), 3);
    for (double v : r.reconstruction) EXPECT_NEAR(v, 50.0, 1e-9);
}

TEST(MaxentDriverRun, BadInputFailsWithNothingOut) {
    const std::vector<double> data(64, 1.0);
    MaxEntIterateSetup s = driver_setup(64, 0);
    // Sizes of 1 are set against 64 data values; the run must fail without leaving peaks behind.
    s.hidden_sizes[0] = 1;
    s.data_sizes[0] = 1;
    DriverRun r = driver_run(s, data, false);
    EXPECT_EQ(r.rc, -194);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.peaks.volume.empty());
    s.hidden_sizes[0] = 96;
    s.data_sizes[0] = 64;
    // Here the hidden size is larger than the data size. Passing 96 values makes driver_run
    // allocate a reconstruction of 96, so that buffer is not too short for hidden_sizes.
    EXPECT_EQ(driver_run(s, std::vector<double>(96, 1.0), false).rc, -194);
    // Constant data with the noise to be found: no noise, no run.
    s = driver_setup(64, 0);
    s.noise_level = 0.0;
    r = driver_run(s, data, false);
    EXPECT_EQ(r.rc, -195);
    EXPECT_TRUE(r.peaks.volume.empty());
    // Illegal settings of the kernel pass straight up.
    s = driver_setup(64, 0);
    // s is rebuilt first, so utol is the only setting that differs from driver_setup and -43 can
    // be put down to it.
    s.utol = 1.0;
    EXPECT_EQ(driver_run(s, driver_data(64, 10.0, 1), false).rc, -43);
}

}  // namespace
