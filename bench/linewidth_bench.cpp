// Line-width estimation of a 65,536-point spectrum with 300 strong Lorentz
// lines (1.2 Hz half width, one of 0.9 Hz) over seeded noise, with 1, 2, 4
// threads and all processors: peaks/s and the speed-up over one thread.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "numerics/fit_report.h"
#include "patterns/patterns_register.h"
#include "peaks/linewidth.h"
#include "toolkit/WUtils.h"

namespace {

// Builds one synthetic spectrum in a temporary folder, reads its header back and times
// determine_linewidth on it with part of the processors reserved. The data set is a function-local
// static, so it is written on the first call, shared by the later thread counts and deleted at
// program exit. The runs are linked through g_one_thread_seconds: the one-thread case has to come
// first, or the other cases have no base for their speed-up.
constexpr int kPoints = 65536;
constexpr int kLines = 300;

// The spectrum in a temp folder, removed at the end.
struct LinewidthData {
    std::filesystem::path folder;
    SpectrumHeader header{};
    bool ok = false;
    LinewidthData() {
        folder = std::filesystem::temp_directory_path() / ("linewidth_bench_" + std::to_string(getpid()));
        const std::filesystem::path file = folder / "demo/10/pdata/1/1r";
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        std::mt19937 rng(17);
        std::uniform_int_distribution<int> noise(-300, 300);
        std::vector<std::int32_t> points(kPoints);
        const double spacing = static_cast<double>(kPoints) / (kLines + 1);
        for (int k = 0; k < kPoints; ++k) {
            double y = noise(rng);
            for (int l = 0; l < kLines; ++l) {
                const double centre = spacing * (l + 1) + 0.3;
                // Beyond 400 points the tail is dropped to save time: with d = 400 / 4.8 = 83 the
                // strongest line (699,000) adds only about 100, less than the noise of 300. Lines
                // stand about 218 points apart, so at most four reach any point.
                if (std::fabs(k - centre) > 400) continue;
                // d counts half widths. At 0.25 Hz per point, 4.8 points are 1.2 Hz and 3.6 points
                // are 0.9 Hz; the narrow line is number 150.
                const double d = (k - centre) / (l == kLines / 2 ? 3.6 : 4.8);
                y += (4.0e5 + 1.0e3 * l) / (1.0 + d * d);
            }
            points[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(std::lround(y));
        }
        SpectrumHeader h{};
        std::snprintf(h.path, sizeof h.path, "%s", file.c_str());
        h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
        h.SF[0] = 400.0f;
        h.SI[0] = kPoints;
        h.width[0] = static_cast<float>(16384.0 / 400.0);  // 0.25 Hz per point
        // 16384 / 400 gives 40.96 ppm, so the axis runs from 10 down to -30.96 ppm.
        h.low_edge[0] = 10.0f - h.width[0];
        const auto bytes = static_cast<std::int64_t>(points.size() * 4);
        ok = par_write_reduced(&h) == 0 &&
             io_write_data_file(&h, file.c_str(), std::span<const std::int32_t>(points), bytes, 1) == bytes;
        header.DataTypeCode = kDataNmr;
        // The runs use the header as read from disk, not the hand-filled h, so a failure in any of
        // the three steps leaves ok false.
        ok = ok && fb_read(&header, file.c_str()) == 0;
    }
    ~LinewidthData() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

double g_one_thread_seconds = 0.0;

void BM_DetermineLinewidth(benchmark::State& state) {
    static LinewidthData data;
    if (!data.ok) {
        state.SkipWithError("spectrum not written");
        return;
    }
    patterns_register();
    std::FILE* sink = std::fopen("/dev/null", "w");
    std::FILE* previous = fit_report_stream_set(sink);
    // The reservation is cleared before counting, so that all is not reduced by an earlier run.
    // With 8 threads and argument 2, 6 are then reserved; the max keeps the number from going
    // negative on smaller machines.
    AppProcessorsReserve(0);
    const int all = AppThreadCount();
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : all;
    AppProcessorsReserve(std::max(all - threads, 0));
    double seconds = 0.0;
    double w = 0.0;
    int result = 0;
    for (auto _ : state) {
        // The header copy and the start values are renewed outside the clock, so no iteration
        // starts from the result of the one before.
        SpectrumHeader h = data.header;
        double f1w = 1.0, f1f = 1.0, f = 1.0;
        w = 1.0;
        const auto start = std::chrono::steady_clock::now();
        result = determine_linewidth(&h, -1, &f1w, &f1f, &w, &f);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    AppProcessorsReserve(0);
    // The earlier stream goes back before fclose, otherwise the report would still point at a
    // closed file.
    fit_report_stream_set(previous == stdout ? nullptr : previous);
    std::fclose(sink);
    const double per_run = seconds / static_cast<double>(state.iterations());
    if (threads == 1) g_one_thread_seconds = per_run;
    if (result != 0) state.SkipWithError("the estimation failed");
    state.counters["threads"] = threads;
    state.counters["width (Hz)"] = w;
    state.counters["peaks/s"] = benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
    if (g_one_thread_seconds > 0.0 && per_run > 0.0) state.counters["speed-up"] = g_one_thread_seconds / per_run;
}
// Argument 0: all processors.
BENCHMARK(BM_DetermineLinewidth)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
