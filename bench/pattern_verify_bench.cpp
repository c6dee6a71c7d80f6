// The box assignment of the 2D pattern verification: 65,536 kept peaks
// against 2,048 boxes, with the result text written to /dev/null, in
// peak-box tests per second.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "patterns/pattern.h"
#include "patterns/pattern_verify.h"

namespace {

// A 64 x 32 grid of boxes 1 ppm x 0.1 ppm, 2 ppm x 0.2 ppm apart.
PatternPtr box_grid() {
    Pattern t{};
    t.dim = 2;
    std::snprintf(t.name, sizeof t.name, "%s", "grid");
    PatternPtr p(pattern_new(&t));
    for (int i = 0; i < 2048; ++i) {
        const float w1 = 10.0f + 2.0f * static_cast<float>(i / 32);
        const float w2 = 0.2f * static_cast<float>(i % 32);
        const float box[4] = {w1 + 1.0f, w1, w2 + 0.1f, w2};
        pattern_add_item(p.get(), box, "CH");
    }
    return p;
}

void BM_PatternVerifyAssignment(benchmark::State& state) {
    PatternPtr p = box_grid();
    VerificationInput in;
    in.spectrum_path = "/bench/1/pdata/1/2rr";
    in.result_file = "/dev/null";
    // Peaks spread over the grid: about one in eight lies in a box.
    in.peaks.resize(65536);
    for (std::size_t k = 0; k < in.peaks.size(); ++k) {
        in.peaks[k].w1 = 10.0f + 128.0f * static_cast<float>(k % 4099) / 4099.0f;
        in.peaks[k].w2 = 6.4f * static_cast<float>(k % 997) / 997.0f;
        in.peaks[k].relative = 0.2 + 0.8 * static_cast<double>(k % 11) / 11.0;
    }
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        benchmark::DoNotOptimize(verify_pattern_peaks(sink, in, p.get(), nullptr, nullptr));
    }
    if (sink != nullptr) std::fclose(sink);
    state.counters["tests/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 65536.0 * 2048.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PatternVerifyAssignment)->Unit(benchmark::kMillisecond);

}  // namespace
