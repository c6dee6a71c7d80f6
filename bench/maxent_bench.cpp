// Maximum-entropy deconvolution: the segmented run over a 65,536-point 1D
// data set with 1, 2, 4 and all threads (points per second and the
// speed-up over one thread), and the driver on one 2,049-point segment.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "numerics/maxent/MaxEntInterface.h"
#include "numerics/maxent/deconvn.h"
#include "platform/sys_threads.h"
#include "toolkit/WUtils.h"

namespace {

// Times one deconvolution at two levels. A single data set is generated, rounded to 32-bit
// integers and written to a temporary tree on first use; the segment benchmark passes its header
// to the segmented run, once per thread setting. The driver benchmark generates the same spectrum
// again and hands its first 2,049 points over in memory. The thread settings share
// g_one_thread_seconds, so the one-thread run has to come first if the later ones are to report a
// speed-up.
constexpr int kBenchPoints = 65536;
constexpr int kBenchLines = 200;
constexpr double kBenchHalfWidth = 2.0;

// 200 Lorentz lines of half width 2 points with seeded noise.
std::vector<double> bench_spectrum(int n) {
    // The fixed seed gives the same spectrum on every call with the same n, so timings can be
    // compared and both benchmarks work on the same lines.
    std::mt19937 gen(2024);
    std::uniform_real_distribution<double> place(8.0, n - 8.0), height(1e4, 1e6);
    std::normal_distribution<double> noise(0.0, 100.0);
    std::vector<double> y(static_cast<std::size_t>(n));
    for (double& v : y) v = noise(gen);
    for (int l = 0; l < kBenchLines; ++l) {
        const double x0 = place(gen), h = height(gen);
        // The cut at 200 points is 100 half widths out, where a line has dropped to h / 10001:
        // about 100 for the tallest, the size of the noise deviation. Clamping keeps the indices
        // inside y for centres near either end.
        const int from = std::max(0, static_cast<int>(x0) - 200), to = std::min(n, static_cast<int>(x0) + 200);
        for (int i = from; i < to; ++i) {
            const double u = (i - x0) / kBenchHalfWidth;
            y[static_cast<std::size_t>(i)] += h / (1 + u * u);
        }
    }
    return y;
}

// The data set, written once into a temporary data tree.
struct BenchDataSet {
    std::string dir;
    SpectrumHeader h{};
    // Stays false when the folder cannot be made or the write reports 0 or less; the benchmark
    // tests it before using h.
    bool ok = false;
    BenchDataSet() {
        char tmpl[] = "/tmp/maxent_bench_XXXXXX";
        // mkdtemp fills in the X's in place, so the template must be a writable array. On failure
        // dir stays empty and the destructor removes nothing.
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        const std::string folder = dir + "/exp/1/pdata/1";
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/1r";
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.version = 4719;
        h.DataTypeCode = kDataNmr;
        h.dim_code = 1;
        h.SI[0] = kBenchPoints;
        h.hz_per_point[0] = 1.0f;
        const std::vector<double> y = bench_spectrum(kBenchPoints);
        std::vector<std::int32_t> words(y.size());
        // The values fit 32 bits even if all 200 lines fell on one point: 200 * 1e6 is 2e8, well
        // below 2^31.
        for (std::size_t i = 0; i < y.size(); ++i) words[i] = static_cast<std::int32_t>(std::lround(y[i]));
        ok = io_write_data_file(&h, path.c_str(), words, static_cast<std::int64_t>(words.size()) * 4, 1) > 0;
    }
    ~BenchDataSet() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

BenchDataSet& bench_data() {
    // Built on the first call and kept for all thread settings; the tree is removed when the
    // static is destroyed at normal exit.
    static BenchDataSet data;
    return data;
}

double g_one_thread_seconds = 0.0;

void BM_MaxentSegments1d(benchmark::State& state) {
    BenchDataSet& d = bench_data();
    if (!d.ok) {
        state.SkipWithError("data set not written");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    const int processors = plat::processor_count();
    // The thread count is limited by reserving the other processors: with 16 of them, a setting of
    // 4 reserves 12. A setting of 0, or one not below the processor count, reserves none, so the
    // counter reports the count really in use.
    AppProcessorsReserve(threads > 0 && threads < processors ? processors - threads : 0);
    state.counters["threads"] = AppThreadCount();
    MaxEntParams params;
    maxent_defaults(&params);
    params.line_shape = 2;
    const Region region{1, 1, 1, kBenchPoints};
    // The generator works with half widths, this array with the full width: 2 * 2.0 = 4. At 1 Hz
    // per point the number is the same in Hz and in points.
    const float widths[] = {static_cast<float>(2 * kBenchHalfWidth), 0.0f};
    double seconds = 0.0;
    int peaks_found = 0;
    for (auto _ : state) {
        std::vector<PeakRecord> peaks;
        int count = 0;
        MaxEntResult result;
        const auto start = std::chrono::steady_clock::now();
        const int rc = maxent_deconvolve_segments(&d.h, &region, widths, 1.0f, 0, 0, 3.5, 0, &params, {}, {},
                                                  &peaks, &count, &result);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0) {
            // SkipWithError does not leave the loop by itself. A break rather than a return still
            // reaches the release of the reserved processors below.
            state.SkipWithError("deconvolution failed");
            break;
        }
        peaks_found = count;
    }
    AppProcessorsReserve(0);
    const double per_run = seconds / std::max<double>(1.0, static_cast<double>(state.iterations()));
    if (threads == 1) g_one_thread_seconds = per_run;
    state.counters["points/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBenchPoints, benchmark::Counter::kIsRate);
    // Gives 1.0 for the one-thread run itself, and 0 when that run was filtered out and there is
    // nothing to compare with.
    state.counters["speed-up"] = g_one_thread_seconds > 0.0 && per_run > 0.0 ? g_one_thread_seconds / per_run : 0.0;
    state.counters["peaks"] = peaks_found;
}
// The argument 1 stands first to set the reference time. Real time is needed because the work is
// spread over threads, which the calling thread's CPU time would not show.
BENCHMARK(BM_MaxentSegments1d)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

void BM_MaxentIterateSegment(benchmark::State& state) {
    constexpr int kSegment = 2049;
    const std::vector<double> all = bench_spectrum(kBenchPoints);
    const std::vector<double> data(all.begin(), all.begin() + kSegment);
    MaxEntIterateSetup setup;
    setup.hidden_sizes[0] = setup.data_sizes[0] = kSegment;
    // Half width and pure Lorentz shape match the generated lines, so the driver is given the true
    // line shape.
    setup.shape.half_width[0] = setup.shape.half_width_2[0] = kBenchHalfWidth;
    setup.shape.lorentz_fraction[0] = setup.shape.lorentz_fraction_2[0] = 1.0;
    std::vector<double> reconstruction(kSegment), mock(kSegment);
    for (auto _ : state) {
        MaxEntPeakArrays peaks;
        int count = 0;
        MaxEntIterateOutput out;
        if (maxent_iterate(setup, data, reconstruction, mock, &out, nullptr, &peaks, &count) != 0) {
            state.SkipWithError("run failed");
            break;
        }
        benchmark::DoNotOptimize(count);
    }
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSegment, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MaxentIterateSegment)->Unit(benchmark::kMillisecond);

}  // namespace
