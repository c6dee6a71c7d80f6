// Contour tracing of generated blocks (Gaussian peaks on seeded noise), in
// nodes per second: one level on the screen (contour_display_block) on
// 256 x 256 and 512 x 512, the 16 levels of a 17-slot set in display order
// (contour_draw_levels) on the same blocks, and one level for the plot
// (contour_plot_block) on 1024 x 1024 with its own marks area. Nothing is
// attached to draw on, so the figures are the tracer's own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "display/contour_lib.h"
#include "display/contour_trace.h"
#include "display/display_types.h"
#include "display/plane_cache.h"

namespace {

// The peak centres are fractions of n and the width s is n / 16, so each size holds the same
// picture at another resolution. At n = 256, s is 16 nodes and the first peak sits at row and
// column 76.8. The seed is fixed, so a given size yields the same block on each call.
std::vector<int32_t> bench_block(int n) {
    std::vector<int32_t> v(static_cast<std::size_t>(n) * n);
    uint32_t x = 4711;
    const double s = n / 16.0;
    const double peaks[4][3] = {{0.3, 0.3, 8.0e6}, {0.7, 0.6, -6.0e6}, {0.5, 0.8, 5.0e6}, {0.2, 0.7, -4.0e6}};
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            double sum = 0.0;
            for (const auto& p : peaks) {
                const double dr = r - p[0] * n, dc = c - p[1] * n;
                sum += p[2] * std::exp(-(dr * dr + dc * dc) / (2.0 * s * s));
            }
            // Unsigned arithmetic wraps modulo 2^32. The upper 16 bits less 32768 give noise from
            // -32768 to 32767, far smaller than the lowest level traced here (400000 in size), so
            // the contours follow the peaks.
            x = x * 1664525u + 1013904223u;
            sum += static_cast<double>(x >> 16) - 32768.0;
            v[static_cast<std::size_t>(r) * n + c] = static_cast<int32_t>(sum);
        }
    }
    return v;
}

// The block is static, so it outlives the benchmark that attached it, and each call attaches the
// same block again.
PlaneCacheBlock& bench_plane_cache() {
    static PlaneCacheBlock block;
    plane_cache_attach(block);
    return block;
}

void BM_ContourDisplayBlock(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int32_t> v = bench_block(n);
    PlaneCacheBlock& cache = bench_plane_cache();
    const std::span<uint8_t> marks(cache.start(), kPlaneCacheBytes);
    // The scale cancels the node count: (n - 1) * 16 * scale is 600 for both sizes. At n = 256 it
    // is 600 / 4080, about 0.147.
    const float scale = 600.0f / (static_cast<float>(n - 1) * 16.0f);
    for (auto _ : state) {
        // Runs inside the timed loop, so its cost is part of the nodes/s figure.
        contour_init_buffers(n - 1, n - 1);
        benchmark::DoNotOptimize(contour_display_block(v, n, 1, marks, 0, 0, n - 1, n - 1, 1000000, scale, scale,
                                                       kContourScreen, 'n'));
    }
    state.counters["nodes/s"] =
        benchmark::Counter(static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ContourDisplayBlock)->Name("contour_display_block")->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_ContourDrawLevels(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int32_t> v = bench_block(n);
    // Called only to attach the cache; contour_draw_levels takes no marks argument.
    bench_plane_cache();
    ContourLevels levels;
    ContourColours colours;
    levels.words[0] = 17;
    colours.words[0] = 17;
    // Slots 1 to 8 get the positive levels and 9 to 16 the negative ones. For k = 3, slot 3 is
    // 1500000 and slot 11 is -1200000, both with colour 23.
    for (int k = 1; k <= 8; ++k) {
        levels.words[k] = 500000 * k;
        levels.words[k + 8] = -400000 * k;
        colours.words[k] = colours.words[k + 8] = 20 + k;
    }
    const float scale = 600.0f / (static_cast<float>(n - 1) * 16.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(contour_draw_levels(v, n, 1, 0, 0, n - 1, n - 1, &levels, &colours, scale, scale,
                                                     kContourScreen, 'n'));
    // A node counts once per level, so n = 256 gives 1,048,576 nodes an iteration.
    state.counters["nodes/s"] =
        benchmark::Counter(16.0 * n * n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ContourDrawLevels)->Name("contour_draw_levels")->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_ContourPlotBlock(benchmark::State& state) {
    constexpr int n = 1024;
    const std::vector<int32_t> v = bench_block(n);
    // Two bytes per node, 2,097,152 in all, each 0xFF before the first trace.
    std::vector<uint8_t> marks(2 * static_cast<std::size_t>(n) * n, 0xFF);
    const float scale = 4000.0f / (static_cast<float>(n - 1) * 16.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            contour_plot_block(v, n, 1, marks, 0, 0, n - 1, n - 1, 1000000, scale, scale, kContourPlot, 'n'));
    state.counters["nodes/s"] =
        benchmark::Counter(static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ContourPlotBlock)->Name("contour_plot_block")->Unit(benchmark::kMillisecond);

}  // namespace
