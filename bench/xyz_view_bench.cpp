// Coordinate arrays of 32,768 points fitted into a view (scale_xyz_to_view,
// plain and uniform) and transformed by a 4 x 4 matrix (transform_xyz), in
// points per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "patterns/lib_3d_object.h"

namespace {

constexpr int kXyzPoints = 32768;

// A spiral through the unit cube, z not flat.
void xyz_fill(std::vector<float>& x, std::vector<float>& y, std::vector<float>& z) {
    x.resize(kXyzPoints);
    y.resize(kXyzPoints);
    z.resize(kXyzPoints);
    for (int k = 0; k < kXyzPoints; ++k) {
        const double t = k * 0.001;
        x[static_cast<std::size_t>(k)] = static_cast<float>(std::cos(t * 7.0) * (1.0 + t));
        y[static_cast<std::size_t>(k)] = static_cast<float>(std::sin(t * 5.0) * (2.0 - t / 40.0));
        z[static_cast<std::size_t>(k)] = static_cast<float>(t);
    }
}

void BM_ScaleXyzToView32768(benchmark::State& state) {
    std::vector<float> x, y, z, m(16);
    xyz_fill(x, y, z);
    // Fitting fitted points again gives the same points: no copy per round.
    for (auto _ : state) {
        scale_xyz_to_view(x, y, z, kXyzPoints, 400, 300, 300, 0.8f, m, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kXyzPoints, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScaleXyzToView32768)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TransformXyz32768(benchmark::State& state) {
    std::vector<float> x, y, z;
    xyz_fill(x, y, z);
    // A turn about an oblique axis: every term counts and the points stay bounded.
    const float c = std::cos(0.01f), s = std::sin(0.01f);
    const float r[16] = {c, s * 0.6f, s * 0.8f, 0, -s * 0.6f, c, 0, 0, -s * 0.8f, 0, c, 0, 0, 0, 0, 1};
    for (auto _ : state) {
        transform_xyz(x, y, z, kXyzPoints, r);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kXyzPoints, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransformXyz32768)->Unit(benchmark::kMicrosecond);

}  // namespace
