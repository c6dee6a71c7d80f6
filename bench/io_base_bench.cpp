// Byte-order swapping of data words, in words per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "data/io_base.h"

namespace {

// Swaps one buffer in place again and again, so every second pass restores the original words. The
// multiplied index, cut to 32 bits, gives varied contents, and the rate counts words, not bytes.
void BM_IoSwapWords(benchmark::State& state) {
    std::vector<std::int32_t> words(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::int32_t>(i * 2654435761u);
    for (auto _ : state) {
        io_swap_words(words);
        benchmark::DoNotOptimize(words.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IoSwapWords)->Arg(65536)->Arg(1 << 22);

}  // namespace
