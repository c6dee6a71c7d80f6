// Covariance of tables and the indirect covariance of a 2D spectrum beside
// OpenBLAS and LAPACKE: indirect_covariance_matrix and covariance_scaled on
// 256 x 4096 and 1024 x 4096 tables (multiply-adds per second) against
// cblas_dgemm on the same centred data; indirect_covariance on 256 x 1024
// and 512 x 2048 (matrices per second) against dgesvd plus dgemm. The
// largest absolute difference is a counter.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "numerics/fit_report.h"
#include "numerics/math_lib_cov.h"

namespace {

std::vector<double> cov_bench_table(int rows, int cols, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> t(static_cast<std::size_t>(rows) * cols);
    for (double& v : t) v = d(gen);
    return t;
}

// Timing lines go nowhere while benchmarks run.
struct CovBenchQuiet {
    std::FILE* sink = std::fopen("/dev/null", "w");
    std::FILE* previous = fit_report_stream_set(sink);
    ~CovBenchQuiet() {
        fit_report_stream_set(previous == stdout ? nullptr : previous);
        if (sink) std::fclose(sink);
    }
};

double max_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// Row variables: na rows of len points, out = a a^T / (len - 1).
void BM_IndirectCovarianceMatrix(benchmark::State& state) {
    const int na = static_cast<int>(state.range(0)), len = 4096;
    const std::vector<double> table = cov_bench_table(na, len, 1);
    std::vector<double> a, out;
    int r = 0, c = 0;
    for (auto _ : state) {
        state.PauseTiming();
        a = table;
        state.ResumeTiming();
        indirect_covariance_matrix(a.data(), na, len, a.data(), na, out, &r, &c, 1, 0);
        benchmark::DoNotOptimize(out.data());
    }
    // OpenBLAS on the same centred rows.
    std::vector<double> blas(static_cast<std::size_t>(na) * na);
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, na, na, len, 1.0 / (len - 1), a.data(), len, a.data(), len,
                0.0, blas.data(), na);
    state.counters["max_diff"] = max_difference(out, blas);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(na) * na * len);
}
BENCHMARK(BM_IndirectCovarianceMatrix)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// Column variables: 4096 samples of n columns, out = a^T a / (rows - 1).
void BM_CovarianceScaled(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), rows = 4096;
    const std::vector<double> table = cov_bench_table(rows, n, 2);
    std::vector<double> a, out;
    int r = 0, c = 0;
    for (auto _ : state) {
        state.PauseTiming();
        a = table;
        state.ResumeTiming();
        covariance_scaled(a.data(), rows, n, a.data(), n, out, &r, &c, 1, 0);
        benchmark::DoNotOptimize(out.data());
    }
    std::vector<double> blas(static_cast<std::size_t>(n) * n);
    cblas_dgemm(CblasRowMajor, CblasTrans, CblasNoTrans, n, n, rows, 1.0 / (rows - 1), a.data(), n, a.data(), n, 0.0,
                blas.data(), n);
    state.counters["max_diff"] = max_difference(out, blas);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(n) * n * rows);
}
BENCHMARK(BM_CovarianceScaled)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_OpenBlasDgemm(benchmark::State& state) {
    const int na = static_cast<int>(state.range(0)), len = 4096;
    const std::vector<double> a = cov_bench_table(na, len, 1);
    std::vector<double> out(static_cast<std::size_t>(na) * na);
    for (auto _ : state) {
        cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, na, na, len, 1.0 / (len - 1), a.data(), len, a.data(),
                    len, 0.0, out.data(), na);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(na) * na * len);
}
BENCHMARK(BM_OpenBlasDgemm)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// The square root of A A^T of a spectrum of m rows of n points (m < n) by
// LAPACKE: with A^T = U S V^T, A A^T = V S^2 V^T and its root V S V^T.
std::vector<double> lapack_root(const std::vector<double>& a, int m, int n) {
    std::vector<double> t(a.size());
    for (int i = 0; i < m; ++i)
        for (int k = 0; k < n; ++k) t[static_cast<std::size_t>(k) * m + i] = a[static_cast<std::size_t>(i) * n + k];
    std::vector<double> s(static_cast<std::size_t>(m)), vt(static_cast<std::size_t>(m) * m), superb(m);
    double u = 0.0;
    LAPACKE_dgesvd(LAPACK_ROW_MAJOR, 'N', 'S', n, m, t.data(), m, s.data(), &u, 1, vt.data(), m, superb.data());
    std::vector<double> h(vt.size());
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < m; ++j)
            h[static_cast<std::size_t>(k) * m + j] = vt[static_cast<std::size_t>(k) * m + j] * (s[k] < 1e-10 ? 0.0 : s[k]);
    std::vector<double> out(static_cast<std::size_t>(m) * m);
    cblas_dgemm(CblasRowMajor, CblasTrans, CblasNoTrans, m, m, m, 1.0, vt.data(), m, h.data(), m, 0.0, out.data(), m);
    return out;
}

// Rows centred, as indirect_covariance does for row variables.
std::vector<double> centred_rows(std::vector<double> a, int m, int n) {
    for (int i = 0; i < m; ++i) {
        double mean = 0.0;
        for (int k = 0; k < n; ++k) mean += a[static_cast<std::size_t>(i) * n + k];
        mean /= n;
        for (int k = 0; k < n; ++k) a[static_cast<std::size_t>(i) * n + k] -= mean;
    }
    return a;
}

// A spectrum of m rows of n points, the rows the variables: the m x m root.
void BM_IndirectCovariance(benchmark::State& state) {
    CovBenchQuiet quiet;
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const std::vector<double> table = cov_bench_table(m, n, 3);
    std::vector<double> a, out;
    int r = 0, c = 0;
    for (auto _ : state) {
        state.PauseTiming();
        a = table;
        state.ResumeTiming();
        indirect_covariance(a.data(), m, n, out, &r, &c, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["max_diff"] = max_difference(out, lapack_root(centred_rows(table, m, n), m, n));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IndirectCovariance)->Args({256, 1024})->Args({512, 2048})->Unit(benchmark::kMillisecond);

void BM_LapackeSvdRoot(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const std::vector<double> table = centred_rows(cov_bench_table(m, n, 3), m, n);
    for (auto _ : state) {
        std::vector<double> out = lapack_root(table, m, n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LapackeSvdRoot)->Args({256, 1024})->Args({512, 2048})->Unit(benchmark::kMillisecond);

}  // namespace
