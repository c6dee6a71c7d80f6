// The FFT routines of the peak pickers beside FFTW plans of the same sizes
// (FFTW_ESTIMATE, planned outside the timed loop, out of place on FFTW's
// own arrays, each run one plain fftw_execute as FFTW's users call it), in
// points per second. The project's transforms run on FftValues storage, as
// the peak pickers hold their arrays, and in place.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "numerics/lib_1d_jres.h"

namespace {

FftValues bench_signal(int count) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    FftValues v(static_cast<std::size_t>(count) + 1, 0.0);
    for (int i = 1; i <= count; ++i) v[i] = u(gen);
    return v;
}

void points_rate(benchmark::State& state, int n) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_FftComplex(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Each run transforms the output of the run before, in place (twice the
    // transform gives n times the input reversed); a fresh copy of the input
    // every 16 runs keeps the values far from overflow at every size.
    const FftValues input = bench_signal(2 * n);
    FftValues data = input;
    std::int64_t runs = 0;
    for (auto _ : state) {
        if (runs++ % 16 == 0) std::copy(input.begin(), input.end(), data.begin());
        fft_complex(data, n, 1);
        benchmark::DoNotOptimize(data.data());
    }
    points_rate(state, n);
}

void BM_FftRealHalf(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const FftValues input = bench_signal(n);
    FftValues data = input;
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), data.begin());
        fft_real_half(data, n, 1);
        benchmark::DoNotOptimize(data.data());
    }
    points_rate(state, n);
}

void BM_Convlv(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const FftValues data = bench_signal(n);
    std::vector<double> response(static_cast<std::size_t>(n) + 1, 0.0), ans(2 * static_cast<std::size_t>(n) + 2);
    const int m = 31;
    // A symmetric response in cyclic order: lag 0, positive lags, negative lags.
    response[1] = 1.0;
    for (int k = 1; k <= m / 2; ++k) response[1 + k] = response[m + 1 - k] = 1.0 / (1.0 + k * k);
    const std::vector<double> fresh = response;
    for (auto _ : state) {
        std::copy(fresh.begin(), fresh.end(), response.begin());
        convlv(data, n, response, m, 1, ans, 3, 0.0);
        benchmark::DoNotOptimize(ans.data());
    }
    points_rate(state, n);
}

void BM_FftwComplex(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    fftw_complex* in = fftw_alloc_complex(static_cast<std::size_t>(n));
    fftw_complex* out = fftw_alloc_complex(static_cast<std::size_t>(n));
    const FftValues v = bench_signal(2 * n);
    for (int i = 0; i < n; ++i) {
        in[i][0] = v[2 * i + 1];
        in[i][1] = v[2 * i + 2];
    }
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    points_rate(state, n);
}

void BM_FftwReal(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    double* in = fftw_alloc_real(static_cast<std::size_t>(n));
    fftw_complex* out = fftw_alloc_complex(static_cast<std::size_t>(n) / 2 + 1);
    const FftValues v = bench_signal(n);
    for (int i = 0; i < n; ++i) in[i] = v[i + 1];
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    std::vector<double> copy(static_cast<std::size_t>(n));
    for (auto _ : state) {
        std::copy(v.begin() + 1, v.end(), copy.begin());
        benchmark::DoNotOptimize(copy.data());
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    points_rate(state, n);
}

BENCHMARK(BM_FftComplex)->RangeMultiplier(4)->Range(256, 65536);
BENCHMARK(BM_FftwComplex)->RangeMultiplier(4)->Range(256, 65536);
BENCHMARK(BM_FftRealHalf)->RangeMultiplier(4)->Range(256, 65536);
BENCHMARK(BM_FftwReal)->RangeMultiplier(4)->Range(256, 65536);
BENCHMARK(BM_Convlv)->RangeMultiplier(4)->Range(256, 65536);

}  // namespace
