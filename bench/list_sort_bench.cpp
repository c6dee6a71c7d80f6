// Sorting a full peak-form list (65,534 peaks between the guards) by w1 with
// plist_sort, beside std::sort of the same entries as (w1, w2, intensity)
// triples, for random, sorted, reverse and organ-pipe orders (entries/s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "patterns/list_lib.h"

namespace {

// Times two sorts of the same keys: plist_sort on the column-wise peak list with its guards, and
// std::sort on an array of triples without guards. Both take their keys from sort_bench_positions
// and restore the unsorted input in each iteration while the clock is stopped. Both rates count
// the peaks alone, which keeps them comparable.
constexpr int kSortBenchPeaks = 65534;

enum SortBenchOrder { kRandom = 0, kSorted = 1, kReverse = 2, kOrganPipe = 3 };

// The w1 positions of the peaks, 1 .. 65,534, in the given order.
std::vector<std::int32_t> sort_bench_positions(int order) {
    std::vector<std::int32_t> w1(kSortBenchPeaks);
    // The seed is fixed, so both benchmarks sort the same random keys.
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < kSortBenchPeaks; ++i) {
        std::int32_t v = 0;
        switch (order) {
        case kRandom:
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            // The shift leaves 31 bits, and the remainder plus 1 lies in 1 .. 65,534. Values can
            // repeat, unlike in the sorted and reverse orders.
            v = 1 + static_cast<std::int32_t>((s >> 33) % kSortBenchPeaks);
            break;
        case kSorted: v = 1 + i; break;
        case kReverse: v = kSortBenchPeaks - i; break;
        // Rises from 1 to 32,767 at i = 32,766, repeats that value once and falls back to 1, so
        // each key occurs twice.
        default: v = 1 + std::min(i, kSortBenchPeaks - 1 - i); break;
        }
        w1[static_cast<std::size_t>(i)] = v;
    }
    return w1;
}

void sort_bench_fill(ColumnPeakList& list, const std::vector<std::int32_t>& w1) {
    // Entry 0 holds the low guard and entry 65,535 the high one; the peaks lie between them at i +
    // 1.
    list.at(0, 0) = list.at(1, 0) = -kPlistGuard;
    list.at(2, 0) = 0;
    for (int i = 0; i < kSortBenchPeaks; ++i) {
        list.at(0, i + 1) = w1[static_cast<std::size_t>(i)];
        list.at(1, i + 1) = i + 1;
        list.at(2, i + 1) = -i;
    }
    list.at(0, kSortBenchPeaks + 1) = list.at(1, kSortBenchPeaks + 1) = kPlistGuard;
    list.at(2, kSortBenchPeaks + 1) = 0;
}

void sort_bench_rate(benchmark::State& state) {
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSortBenchPeaks,
                                                     benchmark::Counter::kIsRate);
}

void BM_PlistSort(benchmark::State& state) {
    const std::vector<std::int32_t> w1 = sort_bench_positions(static_cast<int>(state.range(0)));
    auto list = std::make_unique<ColumnPeakList>();
    // Counts the guards too: 65,536 entries. The second argument of plist_sort points at the last
    // entry, not past it as with std::sort.
    const int n = kSortBenchPeaks + 2;
    for (auto _ : state) {
        state.PauseTiming();
        // Without the refill, every iteration after the first would sort a list already in order.
        sort_bench_fill(*list, w1);
        state.ResumeTiming();
        plist_sort(list->column(0), &list->column(0)[n - 1], kPlistLength);
        benchmark::ClobberMemory();
    }
    sort_bench_rate(state);
}

void BM_StdSortTriples(benchmark::State& state) {
    const std::vector<std::int32_t> w1 = sort_bench_positions(static_cast<int>(state.range(0)));
    std::vector<std::array<std::int32_t, 3>> input(w1.size()), entries;
    for (int i = 0; i < kSortBenchPeaks; ++i)
        input[static_cast<std::size_t>(i)] = {w1[static_cast<std::size_t>(i)], i + 1, -i};
    for (auto _ : state) {
        state.PauseTiming();
        entries = input;
        state.ResumeTiming();
        // Only w1 is compared, so triples with equal w1 may end in any order.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
        benchmark::ClobberMemory();
    }
    sort_bench_rate(state);
}

void sort_bench_orders(benchmark::internal::Benchmark* b) {
    b->ArgName("order");  // 0 random, 1 sorted, 2 reverse, 3 organ pipe
    for (int order : {kRandom, kSorted, kReverse, kOrganPipe}) b->Arg(order);
}

BENCHMARK(BM_PlistSort)->Apply(sort_bench_orders)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortTriples)->Apply(sort_bench_orders)->Unit(benchmark::kMicrosecond);

}  // namespace
