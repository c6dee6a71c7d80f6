// The run scan of the pattern definition from line shapes: rows of 65,536
// points with a run of 40 points above the threshold every 512 points (128
// boxes a row) and seeded noise below it (points/s).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"

namespace {

std::vector<std::int32_t> pattern_runs_row() {
    std::vector<std::int32_t> row(65536);
    std::uint64_t s = 0x2545F4914F6CDD1DULL;
    for (std::size_t k = 0; k < row.size(); ++k) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto noise = static_cast<std::int32_t>((s >> 33) % 1000);
        row[k] = (k % 512) < 40 ? 50000 + noise : noise;
    }
    return row;
}

void BM_PatternLineshapeRuns(benchmark::State& state) {
    const std::vector<std::int32_t> row = pattern_runs_row();
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = static_cast<std::int32_t>(row.size());
    h.width[0] = 12.0f;
    h.low_edge[0] = -1.0f;
    for (auto _ : state) {
        PatternPtr p(pattern_new(nullptr));
        benchmark::DoNotOptimize(pattern_add_lineshape_runs(p.get(), &h, row, 10000, 0.0f, "row"));
        benchmark::DoNotOptimize(p->count);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(row.size()));
}
BENCHMARK(BM_PatternLineshapeRuns);

}  // namespace
