// The merge of two patterns of 1,024 boxes each, half of them overlapping a
// box of the other pattern, in items per second.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "patterns/pattern.h"

namespace {

// A 32 x 32 grid of boxes 0.1 ppm wide, 0.2 ppm apart, shifted by offset.
PatternPtr grid_pattern(const char* name, float offset) {
    Pattern t{};
    t.dim = 2;
    PatternPtr p(pattern_new(&t));
    for (int i = 0; i < 1024; ++i) {
        const float w1 = 0.2f * (i / 32) + offset;
        const float w2 = 0.2f * (i % 32) + (i % 2 ? offset : 0);
        const float box[4] = {w1 + 0.1f, w1, w2 + 0.1f, w2};
        pattern_add_item(p.get(), box, "");
    }
    std::snprintf(p->name, sizeof p->name, "%s", name);
    return p;
}

void BM_PatternMergeOverlapping(benchmark::State& state) {
    PatternPtr a = grid_pattern("A", 0);
    PatternPtr b = grid_pattern("B", 0.05f);
    Pattern* list[] = {a.get(), b.get()};
    for (auto _ : state) {
        PatternPtr merged(pattern_merge_overlapping(list, 2, 0.1f, 1));
        benchmark::DoNotOptimize(merged.get());
    }
    state.counters["items/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2048, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PatternMergeOverlapping);

}  // namespace
