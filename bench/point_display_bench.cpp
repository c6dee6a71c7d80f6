// Layout and nearest-point search of a point display (point_display_layout
// then point_display_nearest) over 1,000, 10,000 and 100,000 points, in
// points per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "data/fb_lib.h"
#include "display/graph_lib.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Fills a point display with seeded pseudo-random points and times layout plus one nearest-point
// query per pass. The layout comes first in each pass, and the display is created and initialised
// once, outside the timed loop.
void BM_PointDisplayLayoutNearest(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    SpectrumHeader h;
    std::memset(&h, 0, sizeof h);
    h.DataTypeCode = 16384;
    for (int k = 0; k < 2; ++k) {
        h.width[k] = 1000.0f;
        h.low_edge[k] = 1000.0f;
        h.SI[k] = 1000;
    }
    Region region{1, 1000, 1, 1000};
    GrRect rect{0, 0, 990, 495};
    int32_t words[8] = {0, 0, 4, 0, 1, 0, 0, 0};
    PointDisplay* d = createPointDisplay(n, 0);
    if (d == nullptr) {
        state.SkipWithError("out of memory");
        return;
    }
    PointDisplayInit in;
    in.header = &h;
    in.region = &region;
    in.rect = &rect;
    in.state = words;
    uint32_t x = 12345;
    for (int i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps at 2^32, so each run gets the same points. The shift drops the
        // weak low bits, and the remainder gives 1.0 to 999.999, inside the region 1 .. 1000.
        x = x * 1664525u + 1013904223u;
        in.x.push_back(1.0 + (x >> 8) % 999000 / 1000.0);
        x = x * 1664525u + 1013904223u;
        in.y.push_back(1.0 + (x >> 8) % 999000 / 1000.0);
    }
    point_display_init(d, in);
    int probe = 0;
    for (auto _ : state) {
        point_display_layout(d);
        // The remainders keep the query inside the 990 x 495 rectangle; the positions repeat after
        // 990 passes.
        benchmark::DoNotOptimize(point_display_nearest(d, probe % 990, probe % 495));
        ++probe;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    point_display_free(&d);
}
BENCHMARK(BM_PointDisplayLayoutNearest)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
