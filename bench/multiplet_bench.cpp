// The 1D multiplet search: 2,400 peaks forming 1,000 first-order multiplets
// (peaks/s), and the worst case of one start with 15 candidates within four
// windows (subsets/s).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "data/fb_lib.h"
#include "data/shared_records.h"
#include "patterns/Viewer_multiplet.h"
#include "patterns/multiplet_search.h"

namespace {

// 500 MHz over 80 ppm in 262,144 points: 6.5536 points per Hz; with J_max
// 18 Hz the window is about 118 points.
SpectrumHeader bench_multiplet_header() {
    SpectrumHeader h{};
    h.dim_code = 1;
    for (int a = 0; a < 2; ++a) {
        h.SF[a] = 500.0f;
        h.SI[a] = 262144;
        h.width[a] = 80.0f;
    }
    return h;
}

PeakRecord bench_multiplet_peak(float w2, double intensity) {
    PeakRecord p{};
    p.w2 = w2;
    p.intensity = intensity;
    return p;
}

// 200 singlets, 400 doublets, 200 triplets and 200 quartets, 260 points
// apart, couplings between 6 and 8 Hz.
std::vector<PeakRecord> bench_first_order_peaks() {
    const double per_hz = 262144.0 / 500.0 / 80.0;
    // Indexed by m % 5. Doublets stand at 1 and 4, which makes them 400 of the 1,000. Five
    // multiplets in a row hold 1 + 2 + 3 + 4 + 2 = 12 peaks, hence 200 * 12 = 2,400.
    const std::vector<std::vector<double>> ratios = {{1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}, {1, 1}};
    std::vector<PeakRecord> peaks;
    for (int m = 0; m < 1000; ++m) {
        const std::vector<double>& r = ratios[static_cast<std::size_t>(m % 5)];
        // m % 17 runs from 0 to 16, so the coupling steps from 6.0 to 8.0 Hz, about 39.3 to 52.4
        // points. 17 and 5 share no factor, so each kind meets each coupling.
        const float gap = static_cast<float>((6.0 + (m % 17) * 0.125) * per_hz);
        // The widest quartet spans 3 * 52.4 = 157 points, less than the 260 between starts, so w2
        // rises through the whole vector. The last start, 100 + 260 * 999 = 259,840, still lies
        // inside the 262,144 points.
        const float start = 100.0f + 260.0f * static_cast<float>(m);
        for (std::size_t k = 0; k < r.size(); ++k)
            peaks.push_back(bench_multiplet_peak(start + gap * static_cast<float>(k), 1000.0 * r[k]));
    }
    return peaks;
}

void BM_MultipletSearchFirstOrder(benchmark::State& state) {
    const SpectrumHeader header = bench_multiplet_header();
    const std::vector<PeakRecord> peaks = bench_first_order_peaks();
    std::vector<const MultipletKind*> kinds;
    int kind_count = 0;
    init_multiplet_kinds(&kinds, &kind_count);
    std::size_t found = 0;
    for (auto _ : state) {
        // Result and count are new in each iteration, so no run sees the output of an earlier one.
        // Building and freeing the vector is part of the measured time.
        std::vector<Multiplet> result;
        int count = 0;
        benchmark::DoNotOptimize(multiplet_search_1d(&header, peaks.data(), static_cast<int>(peaks.size()), nullptr,
                                                     nullptr, 18.0, 0.15, 0.1, kinds, &result, &count));
        found = result.size();
    }
    state.counters["multiplets"] = static_cast<double>(found);
    state.counters["peaks/s"] = benchmark::Counter(static_cast<double>(state.iterations()) *
                                                       static_cast<double>(peaks.size()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MultipletSearchFirstOrder)->Unit(benchmark::kMillisecond);

// 16 peaks 3 points apart: the first start has 15 candidates (32,767
// subsets), each later start one fewer.
void BM_MultipletSearchWorstStart(benchmark::State& state) {
    const SpectrumHeader header = bench_multiplet_header();
    std::vector<PeakRecord> peaks;
    // The outermost peaks are 45 points apart, well inside the window of about 118, so each start
    // has all later peaks as candidates. Intensities lie between 1,000 and 1,370: k = 1 gives 1000
    // + 37 * 7 = 1,259.
    for (int k = 0; k < 16; ++k)
        peaks.push_back(bench_multiplet_peak(1000.0f + 3.0f * static_cast<float>(k), 1000.0 + 37.0 * ((k * 7) % 11)));
    double subsets = 0.0;
    // Start i has 15 - i later peaks and so 2^(15 - i) - 1 non-empty subsets. The sum 32,767 +
    // 16,383 + ... + 1 is 65,519 for one search.
    for (int i = 0; i < 15; ++i) subsets += static_cast<double>((1u << (15 - i)) - 1u);
    std::vector<const MultipletKind*> kinds;
    int kind_count = 0;
    init_multiplet_kinds(&kinds, &kind_count);
    for (auto _ : state) {
        std::vector<Multiplet> result;
        int count = 0;
        benchmark::DoNotOptimize(multiplet_search_1d(&header, peaks.data(), static_cast<int>(peaks.size()), nullptr,
                                                     nullptr, 18.0, 0.15, 0.1, kinds, &result, &count));
    }
    state.counters["peaks/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 16.0,
                                                   benchmark::Counter::kIsRate);
    state.counters["subsets/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * subsets, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MultipletSearchWorstStart)->Unit(benchmark::kMillisecond);

}  // namespace
