// Region statistics of the reference scaling (region_statistic) over a
// 256k-point 1D region and a 512 x 512 2D region held in memory, in points
// per second, for the mean, the highest point and the noise level.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "data/fb_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_ref_scale.h"

namespace {

// Unsigned overflow wraps by definition, so the sequence is the same on every run. The shift keeps
// the upper 24 bits and the subtraction centres them, giving -8388608 to 8388607; the first value
// is -8046308.
std::vector<int32_t> ref_scale_bench_values(std::size_t n) {
    std::vector<int32_t> v(n);
    uint32_t x = 12345;
    for (int32_t& p : v) {
        x = x * 1664525u + 1013904223u;
        p = static_cast<int32_t>(x >> 8) - (1 << 23);
    }
    return v;
}

// Axis k of h: si points over si ppm down to 0.
void ref_scale_bench_axis(SpectrumHeader& h, int k, int si) {
    // A width equal to the point count makes one point one ppm wide, so region edges can be
    // written directly as point numbers.
    h.SI[k] = si;
    h.width[k] = static_cast<float>(si);
    h.low_edge[k] = 0.0f;
}

void BM_RegionStatistic1D(benchmark::State& state) {
    constexpr int kPoints = 1 << 18;
    std::unique_ptr<ViewerObject> o = new_object(kKind1D);
    add_data_set(o.get(), kKind1D);
    // The object keeps ownership of the record; d only borrows it and must not outlive o.
    auto* d = dynamic_cast<DataSet1D*>(o->data_sets[0].record.get());
    d->header.DataTypeCode = kDataNmr;
    d->header.dim_code = 1;
    ref_scale_bench_axis(d->header, 0, kPoints);
    ref_scale_bench_axis(d->header, 1, kPoints);
    d->points = ref_scale_bench_values(kPoints);
    // The high edge comes before the low edge: 262143 down to 0. The second pair stays zero for
    // the 1D case.
    const float region[4] = {static_cast<float>(kPoints) - 1.0f, 0.0f, 0.0f, 0.0f};
    const int method = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(region_statistic(o.get(), 0, region, 0, method));
    // This flag multiplies by the iteration count itself, so the value is the points of a single
    // call.
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RegionStatistic2D(benchmark::State& state) {
    constexpr int kSide = 512;
    std::unique_ptr<ViewerObject> o = new_object(kKind2D);
    add_data_set(o.get(), kKind2D);
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
    d->header.DataTypeCode = kDataNmr;
    d->header.dim_code = 2;
    ref_scale_bench_axis(d->header, 0, kSide);
    ref_scale_bench_axis(d->header, 1, kSide);
    d->matrix = ref_scale_bench_values(static_cast<std::size_t>(kSide) * kSide);
    o->data_sets[0].origin = kOriginDerived;
    const float edge = static_cast<float>(kSide) - 1.0f;
    // Both axes run from 511 down to 0, again high edge first.
    const float region[4] = {edge, 0.0f, edge, 0.0f};
    const int method = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(region_statistic(o.get(), 0, region, 0, method));
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}

// DenseRange steps by one and includes both ends, so each integer from kStatMean to kStatNoise
// becomes a method argument. A constant added between them is measured without further changes.
BENCHMARK(BM_RegionStatistic1D)->DenseRange(kStatMean, kStatNoise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionStatistic2D)->DenseRange(kStatMean, kStatNoise)->Unit(benchmark::kMillisecond);

}  // namespace
