// The statistics tool's PCA engine beside its peers on the same generated
// data:
// - BM_PcaRun/<n>x<p>: pca_run (unit variance, decomposition, diagnostics,
//   quiet) on seeded tables of rank 8 plus noise; BM_PcaSklearnPeer/<n>x<p>:
//   scikit-learn's PCA(n_components=k, svd_solver="full").fit_transform of
//   the same preprocessed working matrix (bench/peers/pca_sklearn.py, k =
//   maxPc capped at 10), seconds per PCA as manual time; counter eig_rel:
//   the largest relative difference of the first 10 eigenvalues against
//   sklearn's explained_variance_.
// - BM_PcaRun/<n>x<p>/all beside BM_PcaSklearnPeer/<n>x<p>/all: the same on
//   noisy full-rank tables with all maxPc components on both sides;
//   counters peak_mb (the growth of the resident memory during the run:
//   the high-water mark, reset before the run, less the memory resident
//   before it), budget_mb (twice table, loadings and scores) and
//   within_budget (1 when peak_mb <= budget_mb; the run fails otherwise).
// - BM_StatSvd/<m> beside BM_GslSvdPeer/<m> (gsl_linalg_SV_decomp, the same
//   Golub-Reinsch method) on m x m symmetric cross products; LAPACKE dgesvd
//   as the counter lapacke_ms.
// - BM_FQuantile beside BM_GslFQuantilePeer (gsl_cdf_fdist_Pinv) over one
//   grid of (p, a, b); counter max_rel: the largest relative difference.
// - BM_PcaCrossValidation/100x2000: cross validation in blocks of 10 %.
#include <benchmark/benchmark.h>
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_linalg.h>
#include <lapacke.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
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
#include "statistics/StatDist.h"
#include "statistics/StatObject.h"
#include "statistics/StatPca.h"
#include "statistics/StatSvd.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"

namespace {

// Measures the PCA, its decomposition and its F quantile against library peers, and derives
// accuracy and memory counters from the same runs. The PCA benchmarks take their object from
// spb_workspace, which builds the table and runs one PCA on first use; the scikit-learn peer then
// writes that object's working matrix to a file, runs a script on it and compares the eigenvalues
// the script returns with those in the object. The decomposition pair shares spb_cross, and the
// quantile pair shares one grid, so both sides of a pair see equal input. Files and settings go to
// a single temporary folder that is created on first use and lives until the program ends.
BenchTempFolder& spb_folder() {
    static BenchTempFolder folder("vexa_stat_pca_bench");
    return folder;
}

// Settings the PCA saves (the number of PCs) go to a home of the bench.
void spb_home() {
    // The environment has to be switched once, before the first object is made; later calls return
    // at once.
    static bool done = false;
    if (done) return;
    done = true;
    const std::string home = spb_folder().path() + "/home";
    std::filesystem::create_directories(home);
    setenv("ANALYSIS_HOME_D", home.c_str(), 1);
    // Entries cached before the switch of the home would otherwise stay in use.
    registry_reset_cache();
    ui_mode = 8;
}

// A seeded table of n spectra x p buckets: rank 8 plus noise of sd noise.
std::unique_ptr<BucketTable> spb_table(int n, int p, double noise = 0.01) {
    // The seed depends on the shape alone, so a shape gives the same random draws in every run,
    // and the noise argument only scales the last of them. For 50 x 10000 the seed is 1234 + 350 +
    // 10000 = 11584.
    std::mt19937 gen(1234u + static_cast<unsigned>(n) * 7u + static_cast<unsigned>(p));
    std::normal_distribution<double> nd(0.0, 1.0);
    constexpr int kRank = 8;
    std::vector<double> a(static_cast<std::size_t>(n) * kRank), f(static_cast<std::size_t>(p) * kRank);
    for (double& v : a) v = nd(gen);
    for (double& v : f) v = nd(gen);
    auto t = std::make_unique<BucketTable>();
    t->nSpectra = t->nUsedSpectra = n;
    t->nBuckets = t->nUsedBuckets = p;
    // Each bucket is a column of n + 1 values whose row 0 stays unused, so rows and columns count
    // from 1. With n = 50, spectrum 1 of bucket 3 is at 2 * 51 + 1 = 103.
    t->data.assign(static_cast<std::size_t>(p) * (n + 1), 0.0);
    for (int j = 1; j <= p; ++j) {
        double* col = t->data.data() + static_cast<std::size_t>(j - 1) * (n + 1);
        for (int i = 1; i <= n; ++i) {
            double s = 100.0 + noise * nd(gen);
            // The weights fall from 8 to 1, which gives the eight components different strengths
            // instead of a group of nearly equal eigenvalues.
            for (int r = 0; r < kRank; ++r)
                s += (kRank - r) * a[static_cast<std::size_t>(i - 1) * kRank + r] * f[static_cast<std::size_t>(j - 1) * kRank + r];
            col[i] = s;
        }
    }
    t->usedData.assign(t->data.size(), 0.0);
    t->usedSpectrumIndex.resize(static_cast<std::size_t>(n) + 1);
    // The index maps each spectrum to itself, entry 0 included, since all spectra are used.
    for (int i = 0; i <= n; ++i) t->usedSpectrumIndex[static_cast<std::size_t>(i)] = i;
    t->usedBucketIndex.assign(static_cast<std::size_t>(p) + 1, 0);
    t->bucketExcluded.assign(static_cast<std::size_t>(p) + 1, 0);
    t->b = std::make_unique<BucketParams>();
    t->b->uniqueNormPeak = -1;
    return t;
}

// The home is set before the object is created, so that nothing the object reads or saves touches
// the user's settings. The caller owns the object, and the object owns its table.
std::unique_ptr<statObject> spb_object(int n, int p, double noise) {
    spb_home();
    auto s = stat_object_new();
    s->bt = spb_table(n, p, noise);
    s->confidence = s->confidenceUsed = 0.95;
    s->varianceScalingMode = 1;
    s->nPc = 5;
    return s;
}

// One workspace per shape after a first PCA, shared by the PCA and the
// peer benchmark.
statObject& spb_workspace(int n, int p, bool all = false) {
    // The flag is part of the key because it selects another table: noise of 1.0 instead of 0.01
    // lifts the data well off rank 8. The map holds pointers, so a returned reference stays valid
    // when further shapes are added.
    static std::map<std::tuple<int, int, bool>, std::unique_ptr<statObject>> cache;
    auto& s = cache[{n, p, all}];
    if (!s) {
        s = spb_object(n, p, all ? 1.0 : 0.01);
        // This first PCA fills the working matrix and eigenvalues that the peer reads, even when a
        // filter runs the peer alone. It also keeps first-time allocation out of the timed loop.
        pca_run(s.get(), 0, 1);
    }
    return *s;
}

// A value of /proc/self/status in KiB (-1 when unknown).
double spb_status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    const std::size_t length = std::strlen(key);
    // The key includes its colon and must stand at the start of the line. atof then skips the
    // blanks and stops at the unit, so "VmRSS:   2048 kB" gives 2048.
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, length, key) == 0) return std::atof(line.c_str() + length);
    return -1.0;
}

// Gives freed heap back to the system and resets the high-water mark of
// the resident memory; the resident size then, in KiB.
double spb_memory_mark() {
    // Trimming comes first, so that heap freed by earlier benchmarks does not count as resident
    // and hide part of the growth.
    malloc_trim(0);
    // Writing 5 to clear_refs makes Linux set VmHWM back to the current resident size. The
    // temporary stream is closed at the end of this statement, so the reset is done before VmRSS
    // is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    return spb_status_kib("VmRSS:");
}

void spb_pca_run(benchmark::State& state, int n, int p, bool all = false) {
    statObject& s = spb_workspace(n, p, all);
    // The mark is taken after the workspace exists; otherwise building the table and the first PCA
    // would count towards the peak.
    const double resident_kib = all ? spb_memory_mark() : 0.0;
    for (auto _ : state) {
        if (pca_run(&s, 0, 1) != 0) {
            state.SkipWithError("pca_run failed");
            return;
        }
        benchmark::DoNotOptimize(s.scores.data());
    }
    state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["maxPc"] = s.maxPc;
    state.counters["threads"] = AppThreadCount();
    if (!all) return;
    // The peak is read before anything else is done, so it covers the loop above and little more.
    const double peak_kib = spb_status_kib("VmHWM:");
    // All four arrays hold doubles of 8 bytes. For 200 x 4096 as spb_table sizes it, table and
    // working copy take 4096 * 201 * 8 bytes each, about 12.6 MiB together, so they add about 25.1
    // MiB to the doubled budget before loadings and scores.
    const double bytes = 8.0 * (static_cast<double>(s.bt->data.size()) + static_cast<double>(s.bt->usedData.size()) +
                                static_cast<double>(s.loadings.size()) + static_cast<double>(s.scores.size()));
    const double budget_mb = 2.0 * bytes / (1024.0 * 1024.0);
    // This is growth only: what the workspace held before the run is subtracted, although the
    // budget is computed from the sizes of those same arrays.
    const double peak_mb = (peak_kib - resident_kib) / 1024.0;
    state.counters["peak_mb"] = peak_mb;
    state.counters["budget_mb"] = budget_mb;
    state.counters["within_budget"] = peak_kib >= 0.0 && peak_mb <= budget_mb ? 1.0 : 0.0;
    // Readability is tested first, because a -1 from either reading makes the difference
    // meaningless.
    if (peak_kib < 0.0 || resident_kib < 0.0)
        state.SkipWithError("resident memory not readable");
    else if (peak_mb > budget_mb)
        state.SkipWithError("the run's memory growth exceeds its budget");
}
void spb_sklearn_peer(benchmark::State& state, int n, int p, bool all = false) {
    statObject& s = spb_workspace(n, p, all);
    // The matrix comes from the shared workspace after its PCA, not from a fresh table, so both
    // sides decompose the same numbers.
    const BucketTable& t = *s.bt;
    const int rows = t.nUsedSpectra, cols = t.nUsedBuckets;
    const std::string input = spb_folder().path() + "/x_" + std::to_string(n) + "x" + std::to_string(p) + ".bin";
    const std::string output = spb_folder().path() + "/sk.txt";
    {
        // The file starts with two 64-bit integers, rows and columns, followed by the doubles row
        // by row. The enclosing block closes the stream, so the data is complete on disk before
        // the script starts.
        std::ofstream out(input, std::ios::binary);
        const std::int64_t dims[2] = {rows, cols};
        out.write(reinterpret_cast<const char*>(dims), sizeof dims);
        std::vector<double> row(static_cast<std::size_t>(cols));
        for (int i = 1; i <= rows; ++i) {
            // The working matrix is stored by column with an unused row 0, so each row is gathered
            // with a stride of rows + 1 and written without the gap.
            for (int j = 1; j <= cols; ++j) row[static_cast<std::size_t>(j - 1)] = t.usedData[static_cast<std::size_t>(j - 1) * (rows + 1) + i];
            out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * sizeof(double)));
        }
    }
    // The "/all" variant asks for every component our engine kept; the others stop at 10, or
    // earlier if maxPc is smaller.
    const int k = all ? s.maxPc : std::min(s.maxPc, 10);
    for (auto _ : state) {
        int status = -1;
        // All shapes share one result file, so the old one is removed lest a failed run leave it
        // to be read as new.
        std::filesystem::remove(output);
        if (ProgramRunMinimized({"/usr/bin/python3", bench_peer_script("pca_sklearn.py"), input, output,
                                 std::to_string(k), "3"},
                                3600000, &status) != 1 ||
            status != 0) {
            state.SkipWithError("python3 with scikit-learn not available");
            return;
        }
        // The first number is the time in seconds; the numbers after it are eigenvalues, read
        // until the file ends.
        std::ifstream in(output);
        double seconds = 0.0;
        in >> seconds;
        std::vector<double> ev;
        for (double v = 0.0; in >> v;) ev.push_back(v);
        // Only the time reported by the script counts, so starting the interpreter and the
        // comparison below stay out of the result.
        state.SetIterationTime(seconds);
        double worst = 0.0;
        // Our eigenvalues count from 1 and the peer's from 0, so q = 1 compares eigenvalues[1]
        // with ev[0]. The bound also covers a peer that returns fewer than k values. With 2.02
        // against 2.0 the difference is 0.01.
        for (int q = 1; q <= std::min<int>(k, static_cast<int>(ev.size())); ++q)
            worst = std::max(worst, std::fabs(s.eigenvalues[static_cast<std::size_t>(q)] - ev[static_cast<std::size_t>(q - 1)]) /
                                        std::fabs(ev[static_cast<std::size_t>(q - 1)]));
        state.counters["eig_rel"] = worst;
    }
    state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}
// BM_PcaRun/<n>x<p> and BM_PcaSklearnPeer/<n>x<p> of the three shapes.
[[maybe_unused]] const bool spb_registered = [] {
    // Registration happens during static initialisation, before main runs the benchmarks. The
    // shapes cover many more buckets than spectra, a moderate ratio, and many more spectra than
    // buckets.
    const int shapes[][2] = {{50, 10000}, {500, 2000}, {10000, 1000}};
    for (const auto& sh : shapes) {
        const int n = sh[0], p = sh[1];
        const std::string name = std::to_string(n) + "x" + std::to_string(p);
        // n and p are captured by value because the lambda runs long after this loop has ended.
        benchmark::RegisterBenchmark(("BM_PcaRun/" + name).c_str(),
                                     [n, p](benchmark::State& st) { spb_pca_run(st, n, p); })
            ->Unit(benchmark::kSecond)
            ->UseRealTime()
            ->MinTime(2.0);
        // One iteration is enough, as each one starts a separate Python process and brings its own
        // time.
        benchmark::RegisterBenchmark(("BM_PcaSklearnPeer/" + name).c_str(),
                                     [n, p](benchmark::State& st) { spb_sklearn_peer(st, n, p); })
            ->Unit(benchmark::kSecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    // These tables use the noisy variant. At 2000 x 8192 the table alone is 8192 * 2001 doubles,
    // about 125 MiB.
    const int full[][2] = {{200, 4096}, {2000, 8192}};
    for (const auto& sh : full) {
        const int n = sh[0], p = sh[1];
        const std::string name = std::to_string(n) + "x" + std::to_string(p) + "/all";
        benchmark::RegisterBenchmark(("BM_PcaRun/" + name).c_str(),
                                     [n, p](benchmark::State& st) { spb_pca_run(st, n, p, true); })
            ->Unit(benchmark::kSecond)
            ->UseRealTime()
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(("BM_PcaSklearnPeer/" + name).c_str(),
                                     [n, p](benchmark::State& st) { spb_sklearn_peer(st, n, p, true); })
            ->Unit(benchmark::kSecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    return true;
}();

// m x m cross product X'X / (m - 1) of a seeded m x m matrix, 1-based
// column-major, and the same row-major for the peers.
std::vector<double> spb_cross(int m) {
    // The seed depends only on m, so BM_StatSvd and BM_GslSvdPeer decompose the same matrix. The
    // callers make the peers' layout from the returned one themselves.
    std::mt19937 gen(77u + static_cast<unsigned>(m));
    std::normal_distribution<double> nd(0.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(m) * m);
    for (double& v : x) v = nd(gen);
    std::vector<double> c(static_cast<std::size_t>(m) * (m + 1), 0.0);
    for (int a = 0; a < m; ++a)
        for (int b = a; b < m; ++b) {
            double sum = 0.0;
            for (int r = 0; r < m; ++r) sum += x[static_cast<std::size_t>(r) * m + a] * x[static_cast<std::size_t>(r) * m + b];
            c[static_cast<std::size_t>(b) * (m + 1) + a + 1] = c[static_cast<std::size_t>(a) * (m + 1) + b + 1] = sum / (m - 1);
        }
    return c;
}

void BM_StatSvd(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    const std::vector<double> c = spb_cross(m);
    // q has one element more than m, and u and v are as large as c, to match the layout that
    // counts from 1.
    std::vector<double> q(static_cast<std::size_t>(m) + 1), u(c.size()), v(c.size());
    for (auto _ : state) {
        // The input is passed from a const vector, so every iteration starts from the same matrix
        // without a copy inside the timing.
        if (svd_decompose(c.data(), q.data(), u.data(), v.data(), m, m, 1, 1) != 1) {
            state.SkipWithError("svd_decompose failed");
            return;
        }
        benchmark::DoNotOptimize(q.data());
    }
    // LAPACKE dgesvd (U and V') on the same matrix, reported only.
    std::vector<double> a(static_cast<std::size_t>(m) * m), s(static_cast<std::size_t>(m)), uu(a.size()), vt(a.size()),
        superb(static_cast<std::size_t>(m));
    // The best of three runs is kept, starting from a value that any real time undercuts. All of
    // this follows the state loop and does not enter the benchmark's own time.
    double best = 1e30;
    for (int r = 0; r < 3; ++r) {
        // dgesvd overwrites its input, so the matrix is filled again before each run, ahead of the
        // clock. The copy drops the unused row 0 of each column.
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) a[static_cast<std::size_t>(i) * m + j] = c[static_cast<std::size_t>(j) * (m + 1) + i + 1];
        const auto t0 = std::chrono::steady_clock::now();
        LAPACKE_dgesvd(LAPACK_ROW_MAJOR, 'S', 'S', m, m, a.data(), m, s.data(), uu.data(), m, vt.data(), m, superb.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["lapacke_ms"] = 1e3 * best;
}
BENCHMARK(BM_StatSvd)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GslSvdPeer(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    const std::vector<double> c = spb_cross(m);
    gsl_matrix* a = gsl_matrix_alloc(static_cast<std::size_t>(m), static_cast<std::size_t>(m));
    gsl_matrix* v = gsl_matrix_alloc(static_cast<std::size_t>(m), static_cast<std::size_t>(m));
    gsl_vector* s = gsl_vector_alloc(static_cast<std::size_t>(m));
    gsl_vector* work = gsl_vector_alloc(static_cast<std::size_t>(m));
    for (auto _ : state) {
        // The decomposition replaces a with U, so the input has to be restored in each iteration,
        // with the clock stopped. The other arrays are pure output or scratch and are allocated
        // once.
        state.PauseTiming();
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) gsl_matrix_set(a, i, j, c[static_cast<std::size_t>(j) * (m + 1) + i + 1]);
        state.ResumeTiming();
        gsl_linalg_SV_decomp(a, v, s, work);
        benchmark::DoNotOptimize(s->data);
    }
    gsl_vector_free(work);
    gsl_vector_free(s);
    gsl_matrix_free(v);
    gsl_matrix_free(a);
}
BENCHMARK(BM_GslSvdPeer)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// One grid point: a probability and the two degrees of freedom in the order in which both quantile
// functions take them.
struct SpbQuantileCase {
    double p;
    int a, b;
};

const std::vector<SpbQuantileCase>& spb_quantile_grid() {
    // Built on first use and then shared: 3 probabilities x 8 values of a x 6 values of b = 144
    // cases.
    static const std::vector<SpbQuantileCase> grid = [] {
        std::vector<SpbQuantileCase> g;
        for (double p : {0.9, 0.95, 0.99})
            for (int a : {1, 2, 3, 8, 25, 100, 499, 1000})
                for (int b : {1, 4, 7, 20, 61, 200}) g.push_back({p, a, b});
        return g;
    }();
    return grid;
}

void BM_FQuantile(benchmark::State& state) {
    const auto& grid = spb_quantile_grid();
    double worst = 0.0;
    for (auto _ : state)
        for (const SpbQuantileCase& c : grid) benchmark::DoNotOptimize(f_quantile(c.p, c.a, c.b));
    // The accuracy pass runs after the timed loop, so the peer's calls do not add to our time.
    for (const SpbQuantileCase& c : grid) {
        const double peer = gsl_cdf_fdist_Pinv(c.p, c.a, c.b);
        // Skipping these cases also keeps the division below away from a peer value close to zero.
        if (peer > 1e6 || peer < 1e-6) continue;  // outside the search interval
        worst = std::max(worst, std::fabs(f_quantile(c.p, c.a, c.b) - peer) / peer);
    }
    state.counters["max_rel"] = worst;
    // The inverted rate is time per call: 144 calls in 1.44 ms give 1e-5 s, that is 10
    // microseconds.
    state.counters["per_call_us"] = benchmark::Counter(static_cast<double>(grid.size()) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                       benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_FQuantile)->Unit(benchmark::kMillisecond);

void BM_GslFQuantilePeer(benchmark::State& state) {
    const auto& grid = spb_quantile_grid();
    for (auto _ : state)
        for (const SpbQuantileCase& c : grid) benchmark::DoNotOptimize(gsl_cdf_fdist_Pinv(c.p, c.a, c.b));
    state.counters["per_call_us"] = benchmark::Counter(static_cast<double>(grid.size()) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                       benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_GslFQuantilePeer)->Unit(benchmark::kMillisecond);

void BM_PcaCrossValidation(benchmark::State& state) {
    // This shape is not among the registered PCA shapes, so the first call builds it here, before
    // the timing starts. Repeated calls reuse the object.
    statObject& s = spb_workspace(100, 2000);
    for (auto _ : state) {
        if (pca_cross_validate_mode(&s, nullptr, 2) != 0) {
            state.SkipWithError("cross validation failed");
            return;
        }
    }
}
// The shape is fixed in the function and not passed as an argument, so the name has to state it.
BENCHMARK(BM_PcaCrossValidation)->Name("BM_PcaCrossValidation/100x2000")->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
