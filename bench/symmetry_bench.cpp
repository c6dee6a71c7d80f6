// Symmetry partners of 2D peaks: sym_find_partners on 10^4 and 6 x 10^4
// random peaks of a 2048 x 2048 data set, beside an all-pairs search of the
// same rule (below-diagonal peak, mirrored above-diagonal candidates inside
// the column-0 window and the strict column-1 tolerance, nearest first). The
// partner arrays are checked equal (counter "mismatches").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "data/fb_lib.h"
#include "numerics/sym_lib.h"
#include "patterns/list_lib.h"

namespace {

constexpr int kSymSize = 2048;
constexpr float kSymStep = 0.005f;
constexpr float kSymRadius = 0.0275f;  // 5 points

struct SymBenchList {
    std::unique_ptr<ColumnPeakList> list = std::make_unique<ColumnPeakList>();
    int count = 0;
};

// Random peaks, about half of them with a partner jittered by a point or two.
SymBenchList sym_bench_list(int n) {
    SymBenchList s;
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> pos(1, kSymSize), jitter(-2, 2);
    ColumnPeakList& l = *s.list;
    l.at(0, 0) = l.at(1, 0) = -kPlistGuard;
    int i = 1;
    while (i <= n) {
        const int w1 = pos(gen), w2 = pos(gen);
        l.at(0, i) = w1, l.at(1, i) = w2, l.at(2, i) = 0, ++i;
        if (i <= n && gen() % 2 == 0) {
            l.at(0, i) = std::clamp(w2 + jitter(gen), 1, kSymSize);
            l.at(1, i) = std::clamp(w1 + jitter(gen), 1, kSymSize);
            l.at(2, i) = 0, ++i;
        }
    }
    l.at(0, i) = l.at(1, i) = kPlistGuard;
    s.count = i + 1;
    return s;
}

SpectrumHeader sym_bench_header() {
    SpectrumHeader h{};
    h.SI[0] = h.SI[1] = kSymSize;
    h.step[0] = h.step[1] = kSymStep;
    return h;
}

// The squared distance of an above-diagonal candidate b (mirrored) from the
// below-diagonal peak a, or -1 when b is outside the search rule.
std::int64_t sym_bench_distance(const ColumnPeakList& l, int a, int b) {
    const int tol = static_cast<int>(kSymRadius / kSymStep);
    const int x = l.at(0, a), y = l.at(1, a);
    const int bx = l.at(1, b), by = l.at(0, b);
    if (bx < x - tol || bx >= x + tol || std::abs(by - y) >= tol) return -1;
    return std::int64_t(bx - x) * (bx - x) + std::int64_t(by - y) * (by - y);
}

// The same rule by brute force over every pair: best[a] is the smallest
// distance of a below-diagonal peak a to any candidate (-1 when none).
void all_pairs(const ColumnPeakList& l, int count, std::vector<std::int64_t>& best) {
    std::fill(best.begin(), best.end(), -2);
    std::vector<int> below, above;
    for (int i = 1; i <= count - 2; ++i) (l.at(0, i) > l.at(1, i) ? below : above).push_back(i);
    for (int a : below) {
        std::int64_t d_best = -1;
        for (int b : above) {
            const std::int64_t d = sym_bench_distance(l, a, b);
            if (d >= 0 && d < (std::int64_t{1} << 30) && (d_best < 0 || d < d_best)) d_best = d;
        }
        best[static_cast<std::size_t>(a)] = d_best;
    }
}

void BM_SymFindPartners(benchmark::State& state) {
    const SymBenchList s = sym_bench_list(static_cast<int>(state.range(0)));
    const SpectrumHeader h = sym_bench_header();
    std::vector<int> partners(static_cast<std::size_t>(s.count));
    std::vector<std::int64_t> best(partners.size());
    for (auto _ : state) {
        sym_find_partners(&h, s.list->data, s.count, partners.data(), kSymRadius);
        benchmark::DoNotOptimize(partners.data());
    }
    // Every below-diagonal peak must have a partner at the least distance
    // (ties may pick either), or none when no candidate exists.
    all_pairs(*s.list, s.count, best);
    long mismatches = 0;
    for (int i = 1; i <= s.count - 2; ++i) {
        const std::int64_t want = best[static_cast<std::size_t>(i)];
        if (want == -2) continue;  // above the diagonal
        const int p = partners[static_cast<std::size_t>(i)];
        const std::int64_t got = p ? sym_bench_distance(*s.list, i, p) : -1;
        mismatches += got != want;
    }
    state.counters["mismatches"] = static_cast<double>(mismatches);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SymFindPartners)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_SymAllPairs(benchmark::State& state) {
    const SymBenchList s = sym_bench_list(static_cast<int>(state.range(0)));
    std::vector<std::int64_t> best(static_cast<std::size_t>(s.count));
    for (auto _ : state) {
        all_pairs(*s.list, s.count, best);
        benchmark::DoNotOptimize(best.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SymAllPairs)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace
