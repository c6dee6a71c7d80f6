// The statistics tool's PLS engine beside scikit-learn on the same
// generated data:
// - BM_PlsCalculate/<n>x<p>/<A>: pls_calculate (q = 3 Y columns, batch
//   mode) on seeded tables of exact rank A (latent structure without
//   noise); BM_PlsSklearnPeer/<n>x<p>/<A>: PLSRegression(n_components=A,
//   scale=False).fit of the same centred working matrices
//   (bench/peers/pls_sklearn.py), seconds per fit as manual time; counter
//   coef_rel: the largest relative difference of the coefficients.
// - BM_PlsCrossValidation/50x2000: full cross validation (leave one out)
//   beside BM_PlsCvSklearnPeer/50x2000 (cross_val_predict, LeaveOneOut).
// - BM_PlsPseudoInverse/500 beside BM_PinvNumpyPeer/500 (reported only).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench_peer_files.h"
#include "statistics/StatLinAlgebra.h"
#include "statistics/StatObject.h"
#include "statistics/StatPls.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

BenchTempFolder& plb_folder() {
    static BenchTempFolder folder("vexa_stat_pls_bench");
    return folder;
}

void plb_home() {
    static bool done = false;
    if (done) return;
    done = true;
    const std::string home = plb_folder().path() + "/home";
    std::filesystem::create_directories(home);
    setenv("ANALYSIS_HOME_D", home.c_str(), 1);
    registry_reset_cache();
    ui_mode = 8;
    stat_set_batch_mode();
}

// A table of n rows x cols columns with values value(i, j), all in use.
template <class F>
std::unique_ptr<BucketTable> plb_table(int n, int cols, F value) {
    auto t = std::make_unique<BucketTable>();
    t->nSpectra = t->nUsedSpectra = n;
    t->nBuckets = t->nUsedBuckets = cols;
    t->data.assign(static_cast<std::size_t>(cols) * (n + 1), 0.0);
    for (int j = 1; j <= cols; ++j)
        for (int i = 1; i <= n; ++i) t->data[static_cast<std::size_t>(j - 1) * (n + 1) + i] = value(i, j);
    t->usedSpectrumIndex.resize(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) t->usedSpectrumIndex[static_cast<std::size_t>(i)] = i;
    t->usedBucketIndex.resize(static_cast<std::size_t>(cols) + 1);
    for (int j = 0; j <= cols; ++j) t->usedBucketIndex[static_cast<std::size_t>(j)] = j;
    t->bucketExcluded.assign(static_cast<std::size_t>(cols) + 1, 0);
    t->b = std::make_unique<BucketParams>();
    t->b->uniqueNormPeak = -1;
    return t;
}

// X = L F of exact rank a and Y = L G (q = 3), seeded by the shape.
std::unique_ptr<statObject> plb_object(int n, int p, int a) {
    plb_home();
    std::mt19937 gen(4321u + static_cast<unsigned>(n) * 3u + static_cast<unsigned>(p) + static_cast<unsigned>(a));
    std::normal_distribution<double> nd(0.0, 1.0);
    std::vector<double> l(static_cast<std::size_t>(n) * a), f(static_cast<std::size_t>(a) * p), g(static_cast<std::size_t>(a) * 3);
    for (double& v : l) v = 1.0 + nd(gen);
    for (double& v : f) v = nd(gen);
    for (double& v : g) v = nd(gen);
    auto s = stat_object_new();
    s->bt = plb_table(n, p, [&](int i, int j) {
        double v = 0.0;
        for (int k = 0; k < a; ++k) v += (a - k) * l[static_cast<std::size_t>(i - 1) * a + k] * f[static_cast<std::size_t>(k) * p + j - 1];
        return v;
    });
    s->yTable = plb_table(n, 3, [&](int i, int j) {
        double v = 0.0;
        for (int k = 0; k < a; ++k) v += l[static_cast<std::size_t>(i - 1) * a + k] * g[static_cast<std::size_t>(k) * 3 + j - 1];
        return v;
    });
    return s;
}

// One workspace per shape after a first calculation, shared with the peer.
statObject& plb_workspace(int n, int p, int a) {
    static std::map<std::tuple<int, int, int>, std::unique_ptr<statObject>> cache;
    auto& s = cache[{n, p, a}];
    if (!s) {
        s = plb_object(n, p, a);
        settings_save_int(kPlsComponentsKey, a);
        pls_calculate(s.get());
    }
    return *s;
}

// The working matrix of a table, centred, as the peer's binary file.
void plb_write(const std::string& path, const std::vector<double>& m, int rows, int cols) {
    std::ofstream out(path, std::ios::binary);
    const std::int64_t dims[2] = {rows, cols};
    out.write(reinterpret_cast<const char*>(dims), sizeof dims);
    std::vector<double> means(static_cast<std::size_t>(cols), 0.0);
    for (int j = 1; j <= cols; ++j) {
        for (int i = 1; i <= rows; ++i) means[static_cast<std::size_t>(j - 1)] += m[static_cast<std::size_t>(j - 1) * (rows + 1) + i];
        means[static_cast<std::size_t>(j - 1)] /= rows;
    }
    std::vector<double> row(static_cast<std::size_t>(cols));
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= cols; ++j)
            row[static_cast<std::size_t>(j - 1)] = m[static_cast<std::size_t>(j - 1) * (rows + 1) + i] - means[static_cast<std::size_t>(j - 1)];
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * sizeof(double)));
    }
}

// Writes the workspace's centred X and Y as <stem>_x.bin and <stem>_y.bin.
void plb_peer_inputs(const statObject& s, const std::string& stem) {
    const int rows = s.bt->nUsedSpectra;
    plb_write(stem + "_x.bin", s.bt->usedData, rows, s.bt->nUsedBuckets);
    plb_write(stem + "_y.bin", s.yTable->usedData, rows, s.yTable->nUsedBuckets);
}

// Runs the peer script; seconds per run and the numbers after it.
bool plb_run_peer(const std::vector<std::string>& args, const std::string& output, double* seconds,
                  std::vector<double>* values) {
    std::vector<std::string> argv{"/usr/bin/python3", bench_peer_script("pls_sklearn.py")};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = -1;
    std::filesystem::remove(output);
    if (ProgramRunMinimized(argv, 3600000, &status) != 1 || status != 0) return false;
    std::ifstream in(output);
    if (!(in >> *seconds)) return false;
    for (double v = 0.0; in >> v;) values->push_back(v);
    return true;
}

void plb_calculate(benchmark::State& state, int n, int p, int a) {
    statObject& s = plb_workspace(n, p, a);
    for (auto _ : state) {
        if (pls_calculate(&s) != 0) {
            state.SkipWithError("pls_calculate failed");
            return;
        }
        benchmark::DoNotOptimize(s.plsModel->coefficients.data());
    }
    state.counters["components"] = s.plsModel->componentCount;
}

void plb_sklearn_peer(benchmark::State& state, int n, int p, int a) {
    statObject& s = plb_workspace(n, p, a);
    if (!s.plsModel) {
        state.SkipWithError("pls_calculate failed");
        return;
    }
    const int cols = s.bt->nUsedBuckets, q = s.yTable->nUsedBuckets;
    const std::string stem = plb_folder().path() + "/" + std::to_string(n) + "x" + std::to_string(p);
    plb_peer_inputs(s, stem);
    const std::string output = plb_folder().path() + "/sk.txt";
    for (auto _ : state) {
        double seconds = 0.0;
        std::vector<double> coef;
        if (!plb_run_peer({"fit", stem + "_x.bin", stem + "_y.bin", output, std::to_string(a), "3"}, output, &seconds,
                          &coef) ||
            coef.size() != static_cast<std::size_t>(cols) * q) {
            state.SkipWithError("python3 with scikit-learn not available");
            return;
        }
        state.SetIterationTime(seconds);
        // Largest difference relative to the largest coefficient.
        double worst = 0.0, big = 0.0;
        const PlsModel& m = *s.plsModel;
        for (int j = 1; j <= cols; ++j)
            for (int k = 1; k <= q; ++k) {
                const double theirs = coef[static_cast<std::size_t>(j - 1) * q + k - 1];
                worst = std::max(worst, std::fabs(m.coefficients[static_cast<std::size_t>(k - 1) * (cols + 1) + j] - theirs));
                big = std::max(big, std::fabs(theirs));
            }
        state.counters["coef_rel"] = big > 0.0 ? worst / big : worst;
    }
}

[[maybe_unused]] const bool plb_registered = [] {
    const int shapes[][3] = {{100, 5000, 3}, {100, 5000, 10}, {500, 2000, 3}, {500, 2000, 10}, {10000, 1000, 10}};
    for (const auto& sh : shapes) {
        const int n = sh[0], p = sh[1], a = sh[2];
        const std::string name = std::to_string(n) + "x" + std::to_string(p) + "/" + std::to_string(a);
        benchmark::RegisterBenchmark(("BM_PlsCalculate/" + name).c_str(),
                                     [n, p, a](benchmark::State& st) { plb_calculate(st, n, p, a); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("BM_PlsSklearnPeer/" + name).c_str(),
                                     [n, p, a](benchmark::State& st) { plb_sklearn_peer(st, n, p, a); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    return true;
}();

// Full cross validation of 50 spectra x 2000 buckets, 3 components.
void plb_cross_validation(benchmark::State& state) {
    statObject& s = plb_workspace(50, 2000, 3);
    for (auto _ : state) {
        if (pls_cross_validate_mode(&s, 0) != 1) {
            state.SkipWithError("cross validation failed");
            return;
        }
    }
    state.counters["models/s"] = benchmark::Counter(51.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(plb_cross_validation)->Name("BM_PlsCrossValidation/50x2000")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void plb_cv_peer(benchmark::State& state) {
    statObject& s = plb_workspace(50, 2000, 3);
    const std::string stem = plb_folder().path() + "/cv";
    plb_peer_inputs(s, stem);
    const std::string output = plb_folder().path() + "/cv.txt";
    for (auto _ : state) {
        double seconds = 0.0;
        std::vector<double> none;
        if (!plb_run_peer({"cv", stem + "_x.bin", stem + "_y.bin", output, "3", "3"}, output, &seconds, &none)) {
            state.SkipWithError("python3 with scikit-learn not available");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["models/s"] = benchmark::Counter(51.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(plb_cv_peer)->Name("BM_PlsCvSklearnPeer/50x2000")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// A seeded 500 x 500 matrix, 1-based column-major.
std::vector<double> plb_square(int m) {
    std::mt19937 gen(99u);
    std::normal_distribution<double> nd(0.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(m) * (m + 1), 0.0);
    for (int j = 1; j <= m; ++j)
        for (int i = 1; i <= m; ++i) x[static_cast<std::size_t>(j - 1) * (m + 1) + i] = nd(gen);
    return x;
}

void plb_pinv(benchmark::State& state) {
    const std::vector<double> x = plb_square(500);
    std::vector<double> out(x.size(), 0.0);
    for (auto _ : state)
        if (!mat_pseudo_inverse(x.data(), out.data(), 500)) state.SkipWithError("decomposition failed");
}
BENCHMARK(plb_pinv)->Name("BM_PlsPseudoInverse/500")->Unit(benchmark::kMillisecond)->UseRealTime();

void plb_pinv_peer(benchmark::State& state) {
    plb_home();
    const std::vector<double> x = plb_square(500);
    const std::string input = plb_folder().path() + "/pinv.bin", output = plb_folder().path() + "/pinv.txt";
    {
        // plb_write centres; the peer needs the matrix as it is.
        std::ofstream out(input, std::ios::binary);
        const std::int64_t dims[2] = {500, 500};
        out.write(reinterpret_cast<const char*>(dims), sizeof dims);
        for (int i = 1; i <= 500; ++i)
            for (int j = 1; j <= 500; ++j) {
                const double v = x[static_cast<std::size_t>(j - 1) * 501 + i];
                out.write(reinterpret_cast<const char*>(&v), sizeof v);
            }
    }
    for (auto _ : state) {
        double seconds = 0.0;
        std::vector<double> none;
        std::vector<std::string> argv{"/usr/bin/python3", bench_peer_script("pls_sklearn.py"), "pinv", input, output, "3"};
        int status = -1;
        if (ProgramRunMinimized(argv, 3600000, &status) != 1 || status != 0 || !(std::ifstream(output) >> seconds)) {
            state.SkipWithError("python3 with numpy not available");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(plb_pinv_peer)->Name("BM_PinvNumpyPeer/500")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
