// The underground filter of 1D rows: underground_remove_row on 65,536
// points with half windows of 10, 40 and 400 points, in points per second.
// Beside it, scipy.ndimage.minimum_filter1d runs the same moving minimum
// on the same input (bench/peers/underground_scipy.py).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "peaks/Viewer_measure.h"
#include "toolkit/WUtils.h"

namespace {

constexpr int kPoints = 65536;
constexpr float kHzPerPoint = 0.25f;

// 65,536 points at 0.25 Hz per point (400 MHz): 40.96 ppm, 30.48 .. -10.48.
SpectrumHeader bench_header() {
    SpectrumHeader h{};
    h.DataTypeCode = kDataNmr;
    h.dim_code = 1;
    // Both axes get the same values although the row has one dimension.
    for (int a = 0; a < 2; ++a) {
        h.SI[a] = kPoints;
        h.SF[a] = 400.0f;
        h.width[a] = kHzPerPoint * kPoints / 400.0f;
        h.low_edge[a] = -10.48f;
        h.hz_per_point[a] = kHzPerPoint;
    }
    return h;
}

// A slow baseline with lines and seeded noise.
std::vector<std::int32_t> bench_row() {
    // The fixed seed makes each call return the same row, so the filter and the peer work on
    // identical input.
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> noise(-2000, 2000);
    std::vector<std::int32_t> row(kPoints);
    for (int k = 0; k < kPoints; ++k) {
        double v = 50000.0 + 20000.0 * std::sin(k / 4000.0) + noise(rng);
        // d runs from -500 to 496 and is 0 once every 997 points, which puts 66 lines on the row.
        // Each rises 1,000,000 above the baseline and falls to half at d = 3 or -3, since 1 + 9 /
        // 9 = 2.
        const int d = k % 997 - 500;
        v += 1.0e6 / (1.0 + d * d / 9.0);
        row[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(v);
    }
    return row;
}

void BM_UndergroundRemoveRow(benchmark::State& state) {
    const int half = static_cast<int>(state.range(0));
    const SpectrumHeader h = bench_header();
    const std::vector<std::int32_t> input = bench_row();
    // The filter takes its full window in Hz, so a half window of 40 points becomes 2 * 40 * 0.25
    // = 20 Hz.
    const double width = 2.0 * half * kHzPerPoint;  // Hz
    std::vector<std::int32_t> row;
    for (auto _ : state) {
        // The filter changes the row in place. Each pass needs the unfiltered input again, and the
        // copy is kept out of the timing.
        state.PauseTiming();
        row = input;
        state.ResumeTiming();
        // The region and the noise region over the whole row.
        if (underground_remove_row(&h, row, width, 40.0, -20.0, 40.0, -20.0) != 0) state.SkipWithError("refused");
        benchmark::DoNotOptimize(row.data());
    }
    state.counters["points/s"] = benchmark::Counter(kPoints, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UndergroundRemoveRow)->Arg(10)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);

// The peer moving minimum on the same row.
void BM_UndergroundScipyPeer(benchmark::State& state) {
    const std::string dir = std::filesystem::temp_directory_path().string() + "/vexa_underground_bench";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string input = dir + "/row.txt";
    if (std::FILE* f = std::fopen(input.c_str(), "w")) {
        for (std::int32_t v : bench_row()) std::fprintf(f, "%d\n", v);
        std::fclose(f);
    }
    std::string script = "bench/peers/underground_scipy.py";
    // The script is looked for in the working directory, then two levels above the executable,
    // then beside this source file; the first hit wins. If the link cannot be read, exe is empty
    // and the other places still apply.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    for (const std::filesystem::path& c :
         {std::filesystem::path(script), exe.parent_path().parent_path() / script,
          std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "peers/underground_scipy.py", ec)})
        if (std::filesystem::exists(c, ec)) {
            script = c.string();
            break;
        }
    for (auto _ : state) {
        std::printf("Peer moving minimum of the same row (scipy):\n");
        // Pushes the heading out before the peer runs, so it comes ahead of what the peer prints.
        std::fflush(stdout);
        // The half windows repeat the arguments of BM_UndergroundRemoveRow; change both together
        // or the results no longer pair up.
        const std::vector<std::string> argv = {"/usr/bin/python3", script, input, "10", "40", "400"};
        int status = -1;
        if (ProgramRunMinimized(argv, 600000, &status) != 1 || status != 0) std::printf("  python3 not available\n");
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir, ec);
}
// The time reported here includes starting the interpreter, so it is not the counterpart of the
// filter's own time.
BENCHMARK(BM_UndergroundScipyPeer)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
