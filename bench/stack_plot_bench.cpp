// Stacked plot (stack_plot) of 128 rows x 1,024 columns with hidden lines,
// in data points per second; the drawing calls only count the strokes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "display/stack_lib.h"

namespace {

int64_t g_stack_bench_strokes = 0;
void stack_bench_stroke(int, int) { ++g_stack_bench_strokes; }
void stack_bench_flush() {}

// Rows of two Gaussians that drift across the block, with seeded noise.
std::vector<int32_t> stack_bench_block(int rows, int columns) {
    std::vector<int32_t> data(static_cast<size_t>(rows) * columns);
    uint32_t seed = 2024;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double a = (c - 300.0 - r) / 25.0, b = (c - 700.0 + 2 * r) / 40.0;
            const double v = 1e6 * std::exp(-a * a) - 4e5 * std::exp(-b * b) + static_cast<double>(seed >> 20);
            data[static_cast<size_t>(r) * columns + c] = static_cast<int32_t>(v);
        }
    }
    return data;
}

void BM_StackPlot(benchmark::State& state) {
    const int rows = 128, columns = 1024;
    const int sign_mode = static_cast<int>(state.range(0));
    const std::vector<int32_t> block = stack_bench_block(rows, columns);
    std::vector<int32_t> work(block.size());
    const StackDrawOps ops{stack_bench_stroke, stack_bench_stroke, stack_bench_flush, nullptr, nullptr, nullptr,
                           nullptr,            nullptr,            nullptr,           nullptr, nullptr};
    const StackDrawOps before = stack_set_draw_ops(kStackPlot, ops);
    const GrRect rect{100, 100, 3000, 2000};
    for (auto _ : state) {
        work = block;  // the plot shifts the block in place
        double scale = 0.0;
        stack_plot(&rect, work, rows, columns, &scale, 1.0, 1, kStackPlot, 0, sign_mode);
        benchmark::DoNotOptimize(g_stack_bench_strokes);
    }
    stack_set_draw_ops(kStackPlot, before);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows) * columns);
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(rows) * columns, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_StackPlot)->Arg(kStackOneSign)->Arg(kStackBothSigns)->Unit(benchmark::kMillisecond);

}  // namespace
