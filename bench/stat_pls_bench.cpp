// The statistics tool's PLS engine beside scikit-learn on the same
// generated data:
// - BM_PlsCalculate/<n>x<p>: pls_calculate (q = 3 Y columns, batch mode,
//   all A = rank components) on seeded noisy tables of full rank (latent
//   structure plus noise); BM_PlsSklearnPeer/<n>x<p>:
//   PLSRegression(n_components=A, scale=False).fit of the same centred
//   working matrices (bench/peers/pls_sklearn.py), seconds per fit as
//   manual time; counters, each the largest difference relative to the
//   largest coefficient: coef_rel ours against scikit-learn's, lstsq_rel
//   ours and peer_lstsq_rel scikit-learn's against numpy's minimum-norm
//   least squares of the centred tables.
// - BM_PlsCrossValidation/<n>x<p>/<mode>: cross validation (mode 0 leave
//   one out, 2 blocks of 10 %) at 3 selected components, the count whose
//   RMSECV the user sees, beside BM_PlsCvSklearnPeer/<n>x<p>/<mode>
//   (cross_val_predict with the same consecutive groups at 3 components);
//   counter rmsecv_rel: the largest relative difference of the RMSECV of a
//   y variable.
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

// Times the PLS calculation, the cross validation and the pseudo-inverse on seeded random data,
// each beside a Python script that reports its own seconds. The first benchmark to ask for a shape
// builds and calculates a workspace, and later ones of that shape share it, so results left in it
// pass from one benchmark to the next. Peers read binary files and answer through a text file,
// both in this one folder, which is created on first use. Benchmarks register during static
// initialisation, and a cross validation has to run before its peer for the peer to have an RMSECV
// to compare.
BenchTempFolder& plb_folder() {
    static BenchTempFolder folder("vexa_stat_pls_bench");
    return folder;
}

// The body runs once per process. The variable is set before registry_reset_cache, so that what
// the registry looks up afterwards is resolved against the temporary home. plb_object calls this
// before it creates an object, and plb_workspace saves its setting only after that.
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
    // Each column takes n + 1 slots and slot 0 stays zero, so cell (i, j), counted from 1, sits at
    // (j - 1) * (n + 1) + i; with n = 100, row 1 of column 2 is at 102. The callback is called
    // column by column, an order that matters to callers that draw random numbers in it.
    for (int j = 1; j <= cols; ++j)
        for (int i = 1; i <= n; ++i) t->data[static_cast<std::size_t>(j - 1) * (n + 1) + i] = value(i, j);
    t->usedSpectrumIndex.resize(static_cast<std::size_t>(n) + 1);
    // Identity maps: every row and column is in use, and entry 0 is only there to keep the
    // numbering from 1.
    for (int i = 0; i <= n; ++i) t->usedSpectrumIndex[static_cast<std::size_t>(i)] = i;
    t->usedBucketIndex.resize(static_cast<std::size_t>(cols) + 1);
    for (int j = 0; j <= cols; ++j) t->usedBucketIndex[static_cast<std::size_t>(j)] = j;
    t->bucketExcluded.assign(static_cast<std::size_t>(cols) + 1, 0);
    t->b = std::make_unique<BucketParams>();
    t->b->uniqueNormPeak = -1;
    return t;
}

// X = L F + noise (full rank) and Y = L G + noise (q = 3), seeded by the
// shape.
std::unique_ptr<statObject> plb_object(int n, int p) {
    plb_home();
    constexpr int kLatent = 5;
    // One generator feeds l, f, g, the X noise and the Y noise in that order, so an added draw or
    // a swap of the two tables changes the data that follow. The 100 x 5000 shape seeds with 4321
    // + 300 + 5000 = 9621.
    std::mt19937 gen(4321u + static_cast<unsigned>(n) * 3u + static_cast<unsigned>(p));
    std::normal_distribution<double> nd(0.0, 1.0);
    std::vector<double> l(static_cast<std::size_t>(n) * kLatent), f(static_cast<std::size_t>(kLatent) * p),
        g(static_cast<std::size_t>(kLatent) * 3);
    for (double& v : l) v = 1.0 + nd(gen);
    for (double& v : f) v = nd(gen);
    for (double& v : g) v = nd(gen);
    auto s = stat_object_new();
    s->bt = plb_table(n, p, [&](int i, int j) {
        double v = 0.5 * nd(gen);
        // The five latent terms enter X with weights 5, 4, 3, 2 and 1, while Y below uses the same
        // scores l unweighted, which is what ties Y to X. The noise in v lifts the rank above 5.
        // Here i and j count from 1, but l and f are indexed from 0, hence the i - 1 and j - 1.
        for (int k = 0; k < kLatent; ++k) v += (kLatent - k) * l[static_cast<std::size_t>(i - 1) * kLatent + k] * f[static_cast<std::size_t>(k) * p + j - 1];
        return v;
    });
    s->yTable = plb_table(n, 3, [&](int i, int j) {
        double v = 0.2 * nd(gen);
        for (int k = 0; k < kLatent; ++k) v += l[static_cast<std::size_t>(i - 1) * kLatent + k] * g[static_cast<std::size_t>(k) * 3 + j - 1];
        return v;
    });
    return s;
}

// One workspace per shape after a first calculation, shared with the peer.
// All components are used (the setting above every rank).
statObject& plb_workspace(int n, int p) {
    static std::map<std::pair<int, int>, std::unique_ptr<statObject>> cache;
    // An empty pointer marks a shape not built yet. Inserting into a std::map does not move its
    // other entries, and the object itself is on the heap, so references returned earlier stay
    // valid as shapes are added.
    auto& s = cache[{n, p}];
    if (!s) {
        s = plb_object(n, p);
        // Has to be saved before the calculation below. For 100 x 5000 it is 100, while a centred
        // table of 100 rows has rank 99 at most, so the setting does not cut off components.
        settings_save_int(kPlsComponentsKey, std::min(n, p));
        pls_calculate(s.get());
    }
    return *s;
}

// The working matrix of a table, centred, as the peer's binary file.
void plb_write(const std::string& path, const std::vector<double>& m, int rows, int cols) {
    std::ofstream out(path, std::ios::binary);
    // The file starts with rows and columns as two 64-bit integers, followed by the doubles row by
    // row in the machine's byte order. A 100 x 5000 table gives 16 + 100 * 5000 * 8 = 4000016
    // bytes.
    const std::int64_t dims[2] = {rows, cols};
    out.write(reinterpret_cast<const char*>(dims), sizeof dims);
    std::vector<double> means(static_cast<std::size_t>(cols), 0.0);
    for (int j = 1; j <= cols; ++j) {
        for (int i = 1; i <= rows; ++i) means[static_cast<std::size_t>(j - 1)] += m[static_cast<std::size_t>(j - 1) * (rows + 1) + i];
        means[static_cast<std::size_t>(j - 1)] /= rows;
    }
    std::vector<double> row(static_cast<std::size_t>(cols));
    // The source is stored by column and the file by row, so each row is gathered first and
    // written in one piece. The source itself is not changed, and the engine keeps its uncentred
    // values.
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= cols; ++j)
            row[static_cast<std::size_t>(j - 1)] = m[static_cast<std::size_t>(j - 1) * (rows + 1) + i] - means[static_cast<std::size_t>(j - 1)];
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * sizeof(double)));
    }
}

// Writes the workspace's centred X and Y as <stem>_x.bin and <stem>_y.bin.
void plb_peer_inputs(const statObject& s, const std::string& stem) {
    // plb_table does not fill usedData, so the workspace must have been through pls_calculate
    // before this. The row count of X serves for Y as well, because plb_object builds both tables
    // with the same n.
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
    // Removing the old result first means that a run which writes nothing fails at the read below
    // instead of returning the numbers of an earlier run. The path must be the same one that the
    // caller put into args.
    std::filesystem::remove(output);
    if (ProgramRunMinimized(argv, 3600000, &status) != 1 || status != 0) return false;
    std::ifstream in(output);
    if (!(in >> *seconds)) return false;
    // Values are appended, not replaced, so callers pass an empty vector. Reading ends at the
    // first token that is not a number, which is why callers check the count.
    for (double v = 0.0; in >> v;) values->push_back(v);
    return true;
}

// Largest |a - b| over the largest |b|.
double plb_relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
    // a needs at least as many entries as b. For a = {1, 2.1} and b = {1, 2} the result is 0.1 / 2
    // = 0.05. If b is all zero the absolute difference is returned, which avoids a division by
    // zero.
    double worst = 0.0, big = 0.0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        worst = std::max(worst, std::fabs(a[i] - b[i]));
        big = std::max(big, std::fabs(b[i]));
    }
    return big > 0.0 ? worst / big : worst;
}

void plb_calculate(benchmark::State& state, int n, int p) {
    // The workspace is fetched before the loop, so building the tables and the first calculation
    // are not timed. The loop then recalculates the same object, and success is 0 here, unlike
    // pls_cross_validate_mode, which returns 1.
    statObject& s = plb_workspace(n, p);
    for (auto _ : state) {
        if (pls_calculate(&s) != 0) {
            state.SkipWithError("pls_calculate failed");
            return;
        }
        benchmark::DoNotOptimize(s.plsModel->coefficients.data());
    }
    state.counters["components"] = s.plsModel->componentCount;
    state.counters["threads"] = AppThreadCount();
}

void plb_sklearn_peer(benchmark::State& state, int n, int p) {
    statObject& s = plb_workspace(n, p);
    // plb_workspace does not pass on the result of its calculation, so a missing model is how a
    // failure shows here.
    if (!s.plsModel) {
        state.SkipWithError("pls_calculate failed");
        return;
    }
    const int a = s.plsModel->componentCount;
    const int cols = s.bt->nUsedBuckets, q = s.yTable->nUsedBuckets;
    const std::string stem = plb_folder().path() + "/" + std::to_string(n) + "x" + std::to_string(p);
    plb_peer_inputs(s, stem);
    const std::string output = plb_folder().path() + "/sk.txt";
    for (auto _ : state) {
        double seconds = 0.0;
        std::vector<double> coef;
        const std::size_t cells = static_cast<std::size_t>(cols) * q;
        // The script has to return two coefficient tables one after the other, scikit-learn's and
        // then the least squares one. For 5000 columns and 3 targets that is 2 * 15000 = 30000
        // numbers, and another count is treated as a failed run.
        if (!plb_run_peer({"fit", stem + "_x.bin", stem + "_y.bin", output, std::to_string(a), "3"}, output, &seconds,
                          &coef) ||
            coef.size() != 2 * cells) {
            state.SkipWithError("python3 with scikit-learn not available");
            return;
        }
        // Only the seconds reported by the script count as the iteration time; starting Python and
        // parsing the output here do not add to it.
        state.SetIterationTime(seconds);
        const PlsModel& m = *s.plsModel;
        std::vector<double> ours(cells);
        // Brings our coefficients, stored by target and counted from 1, into the peer's order of X
        // column first and target second. With 5000 columns, j = 2 and k = 3 move from index 2 *
        // 5001 + 2 = 10004 to 1 * 3 + 2 = 5.
        for (int j = 1; j <= cols; ++j)
            for (int k = 1; k <= q; ++k)
                ours[static_cast<std::size_t>(j - 1) * q + k - 1] = m.coefficients[static_cast<std::size_t>(k - 1) * (cols + 1) + j];
        const std::vector<double> sk(coef.begin(), coef.begin() + static_cast<std::ptrdiff_t>(cells));
        const std::vector<double> lstsq(coef.begin() + static_cast<std::ptrdiff_t>(cells), coef.end());
        state.counters["coef_rel"] = plb_relative_difference(ours, sk);
        state.counters["lstsq_rel"] = plb_relative_difference(ours, lstsq);
        state.counters["peer_lstsq_rel"] = plb_relative_difference(sk, lstsq);
    }
    state.counters["components"] = a;
}

// The initialiser runs before main, so the benchmarks are known when the library starts. The
// lambdas capture n and p by value because the loop variables are gone by the time they run. A
// peer gets one iteration, as each one launches a Python process.
[[maybe_unused]] const bool plb_registered = [] {
    const int shapes[][2] = {{100, 5000}, {500, 2000}};
    for (const auto& sh : shapes) {
        const int n = sh[0], p = sh[1];
        const std::string name = std::to_string(n) + "x" + std::to_string(p);
        benchmark::RegisterBenchmark(("BM_PlsCalculate/" + name).c_str(),
                                     [n, p](benchmark::State& st) { plb_calculate(st, n, p); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("BM_PlsSklearnPeer/" + name).c_str(),
                                     [n, p](benchmark::State& st) { plb_sklearn_peer(st, n, p); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    return true;
}();

// The component count of a cross validation: the one whose RMSECV the
// user reads.
constexpr int kPlbCvComponents = 3;

// The RMSECV of every y variable of the cross-validated fit of the
// workspace (working units).
std::vector<double> plb_rmsecv(const statObject& s) {
    // Valid only after a cross validation, when yFitted holds the held-out predictions. Both
    // arrays share one layout and are uncentred, so they are subtracted directly. The sum is
    // divided by n, as in plb_peer_rmsecv, so the two results are comparable.
    const PlsModel& m = *s.plsModel;
    const int n = m.spectrumCount, q = m.yColumnCount;
    std::vector<double> r(static_cast<std::size_t>(q), 0.0);
    for (int k = 1; k <= q; ++k) {
        double sum = 0.0;
        for (int i = 1; i <= n; ++i) {
            const std::size_t at = static_cast<std::size_t>(k - 1) * (n + 1) + i;
            sum += (s.yTable->usedData[at] - m.yFitted[at]) * (s.yTable->usedData[at] - m.yFitted[at]);
        }
        r[static_cast<std::size_t>(k - 1)] = std::sqrt(sum / n);
    }
    return r;
}

// The RMSECV of the peer's held-out predictions (spectra x targets, row by
// row) of the centred Y.
std::vector<double> plb_peer_rmsecv(const statObject& s, const std::vector<double>& predicted) {
    const int n = s.yTable->nUsedSpectra, q = s.yTable->nUsedBuckets;
    std::vector<double> r(static_cast<std::size_t>(q), 0.0);
    for (int k = 1; k <= q; ++k) {
        double mean = 0.0, sum = 0.0;
        // The peer was given centred Y, so its predictions lack the column mean, and the mean is
        // taken off our values before comparing. The predictions are stored by row from 0: with 3
        // targets, spectrum 2 of target 1 is predicted[3].
        for (int i = 1; i <= n; ++i) mean += s.yTable->usedData[static_cast<std::size_t>(k - 1) * (n + 1) + i] / n;
        for (int i = 1; i <= n; ++i) {
            const double d = s.yTable->usedData[static_cast<std::size_t>(k - 1) * (n + 1) + i] - mean -
                             predicted[static_cast<std::size_t>(i - 1) * q + k - 1];
            sum += d * d;
        }
        r[static_cast<std::size_t>(k - 1)] = std::sqrt(sum / n);
    }
    return r;
}

// Our RMSECV of the last cross validation per workspace, for the peer's
// counter.
std::map<std::pair<int, int>, std::vector<double>>& plb_cv_results() {
    static std::map<std::pair<int, int>, std::vector<double>> results;
    return results;
}

void plb_cross_validation(benchmark::State& state, int n, int p, int mode) {
    statObject& s = plb_workspace(n, p);
    for (auto _ : state) {
        // Set again on every pass so that each one starts from the same count, whatever the call
        // before left in the model.
        s.plsModel->selectedComponents = kPlbCvComponents;
        if (pls_cross_validate_mode(&s, mode) != 1) {
            state.SkipWithError("cross validation failed");
            return;
        }
    }
    // Computed outside the timed loop. The key packs spectra and mode into one number, so 500
    // spectra in mode 2 give 5002; this stays unique while modes have a single digit.
    plb_cv_results()[{n * 10 + mode, p}] = plb_rmsecv(s);
    state.counters["components"] = s.plsModel->selectedComponents;
    state.counters["threads"] = AppThreadCount();
}

void plb_cv_peer(benchmark::State& state, int n, int p, int mode) {
    statObject& s = plb_workspace(n, p);
    const std::string stem = plb_folder().path() + "/cv" + std::to_string(n) + "x" + std::to_string(p);
    plb_peer_inputs(s, stem);
    const std::string output = plb_folder().path() + "/cv.txt";
    int size = 1, groups = 1;
    // Asking the engine for its grouping gives the peer the same number of groups. Only groups is
    // used, and for mode 0, leave one out, it is not passed on.
    pls_cv_groups(n, mode, &size, &groups);
    for (auto _ : state) {
        double seconds = 0.0;
        std::vector<double> predicted;
        std::vector<std::string> args{"cv", stem + "_x.bin", stem + "_y.bin", output, std::to_string(kPlbCvComponents), "1"};
        if (mode != 0) args.push_back(std::to_string(groups));
        if (!plb_run_peer(args, output, &seconds, &predicted) ||
            predicted.size() != static_cast<std::size_t>(n) * s.yTable->nUsedBuckets) {
            state.SkipWithError("python3 with scikit-learn not available");
            return;
        }
        state.SetIterationTime(seconds);
        // There is no entry if the matching cross validation was filtered out or failed; the
        // peer's time is then still reported, without the rmsecv_rel counter.
        const auto ours = plb_cv_results().find({n * 10 + mode, p});
        if (ours != plb_cv_results().end())
            state.counters["rmsecv_rel"] = plb_relative_difference(ours->second, plb_peer_rmsecv(s, predicted));
    }
    state.counters["components"] = kPlbCvComponents;
}

[[maybe_unused]] const bool plb_cv_registered = [] {
    // The two larger shapes also occur in the list above, so in a full run they reuse workspaces
    // that are already calculated. Each cross validation is registered ahead of its peer, which
    // puts its result in place first.
    const int cases[][3] = {{50, 2000, 0}, {100, 5000, 0}, {500, 2000, 2}};
    for (const auto& c : cases) {
        const int n = c[0], p = c[1], mode = c[2];
        const std::string name = std::to_string(n) + "x" + std::to_string(p) + "/" + std::to_string(mode);
        benchmark::RegisterBenchmark(("BM_PlsCrossValidation/" + name).c_str(),
                                     [n, p, mode](benchmark::State& st) { plb_cross_validation(st, n, p, mode); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("BM_PlsCvSklearnPeer/" + name).c_str(),
                                     [n, p, mode](benchmark::State& st) { plb_cv_peer(st, n, p, mode); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    return true;
}();

// A seeded 500 x 500 matrix, 1-based column-major.
std::vector<double> plb_square(int m) {
    std::mt19937 gen(99u);
    std::normal_distribution<double> nd(0.0, 1.0);
    // The fixed seed gives both pseudo-inverse benchmarks the same matrix. For m = 500 there are
    // 500 * 501 = 250500 slots, and the last cell lands on 499 * 501 + 500 = 250499.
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
    // Besides the settings, this creates the home directory and its parents, so the folder exists
    // before the input file is opened.
    plb_home();
    const std::vector<double> x = plb_square(500);
    const std::string input = plb_folder().path() + "/pinv.bin", output = plb_folder().path() + "/pinv.txt";
    {
        // plb_write centres; the peer needs the matrix as it is.
        std::ofstream out(input, std::ios::binary);
        // Same header and row order as plb_write. The enclosing block matters: the stream is
        // flushed and closed at its end, before the script opens the file.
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
        // The checks run from left to right, so the output is opened only after the script has
        // ended with status 0.
        if (ProgramRunMinimized(argv, 3600000, &status) != 1 || status != 0 || !(std::ifstream(output) >> seconds)) {
            state.SkipWithError("python3 with numpy not available");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(plb_pinv_peer)->Name("BM_PinvNumpyPeer/500")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
