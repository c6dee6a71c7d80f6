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

// The same rule by brute force over every pair.
void all_pairs(const ColumnPeakList& l, int count, std::vector<int>& partners) {
    const int tol = static_cast<int>(kSymRadius / kSymStep);
    std::fill(partners.begin(), partners.end(), 0);
    std::vector<int> below, above;
    for (int i = 1; i <= count - 2; ++i) (l.at(0, i) > l.at(1, i) ? below : above).push_back(i);
    for (int a : below) {
        const int x = l.at(0, a), y = l.at(1, a);
        std::int64_t best = std::int64_t{1} << 30;
        int p = 0, p_x = 0;
        for (int b : above) {
            const int bx = l.at(1, b), by = l.at(0, b);  // mirrored
            if (bx < x - tol || bx >= x + tol || std::abs(by - y) >= tol) continue;
            const std::int64_t d = std::int64_t(bx - x) * (bx - x) + std::int64_t(by - y) * (by - y);
            // The window search meets candidates in column-0 order.
            if (d < best || (d == best && (bx < p_x || (bx == p_x && b < p)))) best = d, p = b, p_x = bx;
        }
        if (p) partners[a] = p, partners[p] = a;
    }
}

void BM_SymFindPartners(benchmark::State& state) {
    const SymBenchList s = sym_bench_list(static_cast<int>(state.range(0)));
    const SpectrumHeader h = sym_bench_header();
    std::vector<int> partners(static_cast<std::size_t>(s.count)), check(partners.size());
    for (auto _ : state) {
        sym_find_partners(&h, s.list->data, s.count, partners.data(), kSymRadius);
        benchmark::DoNotOptimize(partners.data());
    }
    all_pairs(*s.list, s.count, check);
    long mismatches = 0;
    for (int i = 1; i <= s.count - 2; ++i) mismatches += partners[i] != check[i];
    state.counters["mismatches"] = static_cast<double>(mismatches);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SymFindPartners)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_SymAllPairs(benchmark::State& state) {
    const SymBenchList s = sym_bench_list(static_cast<int>(state.range(0)));
    std::vector<int> partners(static_cast<std::size_t>(s.count));
    for (auto _ : state) {
        all_pairs(*s.list, s.count, partners);
        benchmark::DoNotOptimize(partners.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SymAllPairs)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace
