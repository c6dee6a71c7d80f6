// Line segments written into an in-memory metafile through the plot device,
// in polylines of 16,384 points (segments per second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "toolkit/err_lib.h"

namespace {

// Times drawing into a metafile that is opened and closed anew in each pass, so both costs count
// towards the rate. One point buffer, filled before the timed loop, serves each polyline of a
// pass.
void BM_PlotMetafilePolylines(benchmark::State& state) {
    const long segments = state.range(0);
    ui_mode = 8;
    std::vector<int16_t> pts(2 * kPlotPointBuffer);
    for (int i = 0; i < kPlotPointBuffer; ++i) {
        pts[2 * static_cast<size_t>(i)] = static_cast<int16_t>(i % 1400);
        pts[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>((i * 37) % 1400);
    }
    for (auto _ : state) {
        GrRect r{};
        if (plot_open_clipboard_metafile(&r) != 0) {
            state.SkipWithError("no metafile");
            break;
        }
        long left = segments;
        while (left > 0) {
            // A polyline of n points draws n - 1 segments, hence the + 1 here and the n - 1 taken
            // off below. For 100,000 segments, six full polylines draw 98,298 and a last one of
            // 1,703 points draws the other 1,702.
            const int n = static_cast<int>(std::min<long>(left, kPlotPointBuffer - 1)) + 1;
            plot_polyline_rel(n, pts.data());
            left -= n - 1;
        }
        plot_close_to_clipboard();  // completes it (the headless store takes it)
    }
    state.counters["segments/s"] = benchmark::Counter(static_cast<double>(segments) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlotMetafilePolylines)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
