// The Covariance Tool's computation beside numpy on the same generated
// tables:
// - BM_StatCovarianceTool/<n>x<p>: the table transposed to one row per
//   spectrum, its columns centred and the covariance matrix of its buckets
//   (bucket_matrix_transpose, center_columns_sdev, covariance_matrix), as
//   the tool runs them, on seeded n x p tables.
// - BM_CovNumpyPeer/<n>x<p>: numpy.cov(rowvar=False) of the same values
//   (bench/peers/cov_numpy.py, timed in the script: the median of three after
//   a warm-up), seconds per matrix as manual time; counters max_diff and
//   max_rel: the largest difference from ours over four rows and the
//   diagonal, absolute and relative to the largest magnitude.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_peer_files.h"
#include "buckets/bucket_table.h"
#include "numerics/math_lib_cov.h"
#include "toolkit/WUtils.h"

namespace {

BenchTempFolder& scb_folder() {
    static BenchTempFolder folder("vexa_stat_cov_bench");
    return folder;
}

// A seeded table of n spectra x p buckets in the bucket-table layout (one
// column of n + 1 values per bucket, row 0 unused): positive intensities of
// a few varying components plus noise.
std::vector<double> scb_table(int n, int p) {
    std::mt19937 gen(4711u + static_cast<unsigned>(n) * 13u + static_cast<unsigned>(p));
    std::normal_distribution<double> nd(0.0, 1.0);
    constexpr int kComponents = 6;
    std::vector<double> amount(static_cast<std::size_t>(n) * kComponents), shape(static_cast<std::size_t>(p) * kComponents);
    for (double& v : amount) v = 1.0 + 0.3 * nd(gen);
    for (double& v : shape) v = std::fabs(nd(gen));
    std::vector<double> data(static_cast<std::size_t>(p) * (n + 1), 0.0);
    for (int b = 0; b < p; ++b)
        for (int s = 0; s < n; ++s) {
            double v = 0.05 * nd(gen);
            for (int c = 0; c < kComponents; ++c)
                v += amount[static_cast<std::size_t>(s) * kComponents + c] * shape[static_cast<std::size_t>(b) * kComponents + c];
            data[static_cast<std::size_t>(b) * (n + 1) + s + 1] = 1e4 * v;
        }
    return data;
}

// The table and our matrix of one shape, shared by both benchmarks.
struct ScbCase {
    int n = 0, p = 0;
    std::vector<double> data, x, m;
};

ScbCase& scb_case(int n, int p) {
    static std::map<std::pair<int, int>, std::unique_ptr<ScbCase>> cache;
    auto& c = cache[{n, p}];
    if (!c) {
        c = std::make_unique<ScbCase>();
        c->n = n;
        c->p = p;
        c->data = scb_table(n, p);
        c->x.resize(static_cast<std::size_t>(n) * p);
        c->m.resize(static_cast<std::size_t>(p) * p);
    }
    return *c;
}

// Our computation of the case's matrix into c.m; its scale.
double scb_run(ScbCase& c) {
    bucket_matrix_transpose(c.x, c.data, c.n, c.p);
    center_columns_sdev(c.x.data(), c.n, c.p, nullptr);
    return covariance_matrix(c.x.data(), c.n, c.p, c.m.data());
}

void scb_tool(benchmark::State& state, int n, int p) {
    ScbCase& c = scb_case(n, p);
    for (auto _ : state) {
        const double scale = scb_run(c);
        benchmark::DoNotOptimize(scale);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = AppThreadCount();
}

// The rows of the matrix the peer returns.
std::vector<int> scb_rows(int p) { return {0, p / 3, (2 * p) / 3, p - 1}; }

void scb_numpy_peer(benchmark::State& state, int n, int p) {
    ScbCase& c = scb_case(n, p);
    const std::string input = scb_folder().path() + "/x_" + std::to_string(n) + "x" + std::to_string(p) + ".bin";
    const std::string output = scb_folder().path() + "/cov.bin";
    {
        std::vector<double> x(static_cast<std::size_t>(n) * p);
        bucket_matrix_transpose(x, c.data, n, p);
        std::ofstream out(input, std::ios::binary);
        const std::int64_t dims[2] = {n, p};
        out.write(reinterpret_cast<const char*>(dims), sizeof dims);
        out.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(double)));
    }
    const std::vector<int> rows = scb_rows(p);
    for (auto _ : state) {
        std::vector<std::string> argv = {"/usr/bin/python3", bench_peer_script("cov_numpy.py"), input, output, "3"};
        for (const int r : rows) argv.push_back(std::to_string(r));
        int status = -1;
        std::filesystem::remove(output);
        if (ProgramRunMinimized(argv, 3600000, &status) != 1 || status != 0) {
            state.SkipWithError("/usr/bin/python3 with numpy not available");
            return;
        }
        std::ifstream in(output, std::ios::binary);
        std::vector<double> got(1 + (rows.size() + 1) * static_cast<std::size_t>(p));
        in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size() * sizeof(double)));
        if (in.gcount() != static_cast<std::streamsize>(got.size() * sizeof(double))) {
            state.SkipWithError("short peer output");
            return;
        }
        state.SetIterationTime(got[0]);
        // Ours on the same values, compared over the rows and the diagonal.
        scb_run(c);
        double worst = 0.0, largest = 0.0;
        for (std::size_t k = 0; k <= rows.size(); ++k)
            for (int j = 0; j < p; ++j) {
                const std::size_t at = k < rows.size() ? static_cast<std::size_t>(rows[k]) * p + j
                                                       : static_cast<std::size_t>(j) * p + j;
                const double theirs = got[1 + k * static_cast<std::size_t>(p) + j];
                worst = std::max(worst, std::fabs(c.m[at] - theirs));
                largest = std::max(largest, std::fabs(theirs));
            }
        state.counters["max_diff"] = worst;
        state.counters["max_rel"] = largest > 0.0 ? worst / largest : worst;
    }
}

[[maybe_unused]] const bool scb_registered = [] {
    const int shapes[][2] = {{200, 4096}, {500, 10000}};
    for (const auto& sh : shapes) {
        const int n = sh[0], p = sh[1];
        const std::string name = std::to_string(n) + "x" + std::to_string(p);
        benchmark::RegisterBenchmark(("BM_StatCovarianceTool/" + name).c_str(),
                                     [n, p](benchmark::State& st) { scb_tool(st, n, p); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(("BM_CovNumpyPeer/" + name).c_str(),
                                     [n, p](benchmark::State& st) { scb_numpy_peer(st, n, p); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    return true;
}();

}  // namespace
