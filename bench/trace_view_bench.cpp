// Envelope of a 1D trace (trace_compute_envelope) over 64k, 1M and 16M
// points into 1000 and 2000 columns, in points per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "display/display_lib.h"
#include "display/display_types.h"

namespace {

void BM_TraceEnvelope(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const int32_t columns = static_cast<int32_t>(state.range(1));
    std::vector<int32_t> data(static_cast<size_t>(n));
    uint32_t x = 12345;
    for (int32_t& v : data) {
        x = x * 1664525u + 1013904223u;
        // The shift leaves 24 bits, 0 to 16,777,215; subtracting 2^23 centres them to -8,388,608
        // .. 8,388,607, so the trace has both signs.
        v = static_cast<int32_t>(x >> 8) - (1 << 23);
    }
    TraceView t;
    if (trace_create(&t, data.data()) != 0) {
        state.SkipWithError("out of memory");
        return;
    }
    t.loaded = 1;
    t.orientation = 1;
    t.rect[2] = columns;
    t.rect[3] = 400;
    // Points count from 1 here, so 1 to n takes in the whole trace.
    t.first = 1;
    t.last = n;
    t.columns = columns;
    for (auto _ : state) {
        // Put back before each pass, so that all passes start from the same scale.
        t.scale = 0.0f;
        benchmark::DoNotOptimize(trace_compute_envelope(&t));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    // The counter takes the points of one pass; the flag multiplies by the iterations before
    // dividing by the time.
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
    trace_free(&t);
}

BENCHMARK(BM_TraceEnvelope)
    ->ArgsProduct({{1 << 16, 1 << 20, 1 << 24}, {1000, 2000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
