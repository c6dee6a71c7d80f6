// Throughput of the parallel loops: items per second of AppParallelItems
// over empty items and of AppParallelChunks over cheap items, with 1, 2 and
// all threads (argument 0: all).
#include <benchmark/benchmark.h>

#include <atomic>

#include "platform/sys_threads.h"
#include "toolkit/WUtils.h"

namespace {

int empty_item(void*, int, int) { return 0; }

// A little arithmetic per index, kept by the chunk.
int cheap_items(void* arg, int from, int to) {
    unsigned long long sum = 0;
    for (int i = from; i < to; ++i) sum += static_cast<unsigned long long>(i) * 2654435761u;
    benchmark::DoNotOptimize(sum);
    static_cast<std::atomic<unsigned long long>*>(arg)->fetch_add(sum, std::memory_order_relaxed);
    return 0;
}

// Reserves processors so that the loops use `threads` threads (0: all).
void use_threads(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const int processors = plat::processor_count();
    AppProcessorsReserve(threads > 0 && threads < processors ? processors - threads : 0);
    state.counters["threads"] = AppThreadCount();
}

void BM_ParallelItemsEmpty(benchmark::State& state) {
    use_threads(state);
    constexpr int kItems = 100000;
    for (auto _ : state) {
        int result = 0;
        AppParallelItems(empty_item, nullptr, 0, kItems, nullptr, &result);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    AppProcessorsReserve(0);
}

void BM_ParallelChunksCheap(benchmark::State& state) {
    use_threads(state);
    constexpr int kItems = 10000000;
    std::atomic<unsigned long long> sink{0};
    for (auto _ : state) {
        int result = 0;
        AppParallelChunks(cheap_items, &sink, 0, kItems, &result);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    AppProcessorsReserve(0);
}

}  // namespace

BENCHMARK(BM_ParallelItemsEmpty)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();
BENCHMARK(BM_ParallelChunksCheap)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();
