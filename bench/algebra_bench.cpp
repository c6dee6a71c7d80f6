// The spectra-algebra engine on synthetic series: mean, sum, envelopes and
// statistics of 6,144 1D spectra of 65,536 points and of 100 2D spectra of
// 1,024 x 1,024 points, and the resampling of a spectrum on another axis,
// in points per second. Beside them, bench/peers/algebra_numpy.py reads the
// same data files with np.fromfile in chunks of 256 spectra and computes
// numpy's mean, max, min, population std and a bin average over the same
// cell bounds; the benchmark checks that both means agree. Also the parsing
// of an index file of 8,191 lines and 255 fractions, in lines per second.
//
// VEXA_ALGEBRA_BENCH_SPECTRA sets a smaller 1D series (the data take 1.6 GB
// in the temporary folder at full size; they are removed at the end).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "data/fb_lib.h"
#include "demo_data.h"
#include "display/window_lib.h"
#include "toolkit/WUtils.h"
#include "tools/HyphenationRun.h"
#include "tools/algebra_engine.h"

namespace {

// Measures the spectra-algebra engine on generated data whose files are written once and shared by
// the benchmarks through one lazily built static. Each operation goes through one helper that
// first derives weights and headers from the file names and then combines the spectra. The numpy
// pair hands the peer the same file names, plus the cell bounds computed here for the 1D case, and
// reads its mean back from a raw file for comparison. The index benchmark needs none of the
// spectra, only the folder.
constexpr int kAlgBenchPoints = 65536;
constexpr int kAlgBenchSide = 1024;
constexpr int kAlgBench2dCount = 100;

// Unset, non-numeric (atoi gives 0) and out-of-range values all fall back to 6,144; a setting of 1
// does too, as the series needs at least two spectra.
int bench_1d_count() {
    const char* v = std::getenv("VEXA_ALGEBRA_BENCH_SPECTRA");
    const int n = v ? std::atoi(v) : 6144;
    return n >= 2 && n <= kAlgebraMaxSpectra ? n : 6144;
}

std::string alg_bench_root() { return std::filesystem::temp_directory_path().string() + "/vexa_algebra_bench"; }

// 1D: 65,536 points over 12 .. -4 ppm (the shifted one 3 ppm upfield);
// 2D: 1,024 x 1,024 points over 12 .. -4 ppm on both axes.
bool write_set(const std::string& path, int rows, int cols, double offset, unsigned seed) {
    // The seed also varies the height of the 7 ppm line by 0 to 96, so neighbouring 1D spectra
    // differ in more than their noise seed: seed 100 gives 200,003.
    const std::vector<vexa_demo::Line1d> lines = {{7.0, 2.0e5 + seed % 97}, {3.5, 1.0e5}, {1.2, 4.0e5}};
    // The width of 6,400 Hz at 400 MHz is 16 ppm, so offset 12 ends at -4 and offset 9 at -7.
    if (rows == 1) return vexa_demo::write_1d(path, cols, 400.0, 6400.0, offset, lines, seed) == 0;
    const std::vector<vexa_demo::Peak2d> peaks = {{7.0, 7.0, 1.0e6}, {3.5, 1.2, 5.0e5}};
    return vexa_demo::write_2d(path, rows, cols, 400.0, 6400.0, offset, peaks, seed) == 0;
}

// Holds only file names; the data stay on disk. The single static instance deletes the whole
// folder, peer files included, when the program exits.
struct AlgBenchSeries {
    std::vector<std::string> one_d, two_d;
    std::string shifted;  // a 1D spectrum 3 ppm upfield of the first
    bool ok = false;
    ~AlgBenchSeries() {
        std::error_code ec;
        std::filesystem::remove_all(alg_bench_root(), ec);
    }
};

// Builds the series on the first call, before the caller's timed loop starts. The flag is set
// before the writing, so a failed attempt is not repeated and later callers see ok still false.
AlgBenchSeries& alg_series() {
    static AlgBenchSeries s;
    static bool made = false;
    if (made) return s;
    made = true;
    const std::string root = alg_bench_root();
    std::error_code ec;
    // Leftovers of an interrupted run would otherwise mix with the new series.
    std::filesystem::remove_all(root, ec);
    s.ok = true;
    for (int i = 0; i < bench_1d_count() && s.ok; ++i) {
        // The name is stored before the write, so after a failure the last name may have no usable
        // file; callers test ok before using the lists.
        s.one_d.push_back(root + "/d1/" + std::to_string(i) + "/pdata/1/1r");
        s.ok = write_set(s.one_d.back(), 1, kAlgBenchPoints, 12.0, static_cast<unsigned>(i));
    }
    for (int i = 0; i < kAlgBench2dCount && s.ok; ++i) {
        s.two_d.push_back(root + "/d2/" + std::to_string(i) + "/pdata/1/2rr");
        s.ok = write_set(s.two_d.back(), kAlgBenchSide, kAlgBenchSide, 12.0, static_cast<unsigned>(i + 7));
    }
    s.shifted = root + "/shifted/pdata/1/1r";
    s.ok = s.ok && write_set(s.shifted, 1, kAlgBenchPoints, 9.0, 99u);
    return s;
}

// One operation over the series: weights, then the combine passes.
int run_op(const std::vector<std::string>& names, int op, std::vector<double>* result) {
    // Returns 0 on success. The same statistics settings are passed for each operation, so the
    // callers differ only in op and file list.
    AlgebraJob job;
    job.names = names;
    job.stat_mode = 1;
    job.stat_factor = 2.0;
    std::vector<double> w;
    std::vector<SpectrumHeader> hs;
    // This has to come first: it fills both the weights and the headers that the compute call
    // takes as input.
    if (algebra_weights(&job, &w, op, &hs) != 0) return -1;
    SpectrumHeader rh{};
    return algebra_compute(job, op, w, hs, &rh, result);
}

void BM_Algebra1D(benchmark::State& state) {
    AlgBenchSeries& s = alg_series();
    if (!s.ok) {
        state.SkipWithError("series not written");
        return;
    }
    std::vector<double> r;
    for (auto _ : state) {
        if (run_op(s.one_d, static_cast<int>(state.range(0)), &r) != 0) state.SkipWithError("operation failed");
        benchmark::DoNotOptimize(r.data());
    }
    // Counts input points, not result points: 6,144 x 65,536 = 402,653,184 per iteration at full
    // size. An operation that reads the data more than once gets no extra credit.
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(s.one_d.size()) * kAlgBenchPoints,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Algebra1D)
    ->Arg(kAlgebraMean)
    ->Arg(kAlgebraSum)
    ->Arg(kAlgebraUpper)
    ->Arg(kAlgebraLower)
    ->Arg(kAlgebraStatistics)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Algebra2D(benchmark::State& state) {
    AlgBenchSeries& s = alg_series();
    if (!s.ok) {
        state.SkipWithError("series not written");
        return;
    }
    std::vector<double> r;
    for (auto _ : state) {
        if (run_op(s.two_d, static_cast<int>(state.range(0)), &r) != 0) state.SkipWithError("operation failed");
        benchmark::DoNotOptimize(r.data());
    }
    // 100 x 1,024 x 1,024 = 104,857,600 input points per iteration.
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(s.two_d.size()) * kAlgBenchSide * kAlgBenchSide,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Algebra2D)
    ->Arg(kAlgebraMean)
    ->Arg(kAlgebraUpper)
    ->Arg(kAlgebraLower)
    ->Arg(kAlgebraStatistics)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The cell bounds of every reference point on the shifted spectrum's axis
// (fractional points from 1), as the resampling takes them.
bool cell_bounds(const SpectrumHeader& ref, const SpectrumHeader& other, std::vector<double>* bounds) {
    // Appends a low and a high bound for each reference point, so the result has 2 x SI values.
    // After a false return it holds only the pairs made so far and must not be used.
    bounds->clear();
    for (int j = 0; j < ref.SI[0]; ++j) {
        float v1 = 0, v2 = 0, p1 = 0, p2 = 0;
        // Point j counts from 0 but the axis from 1, so its centre is j + 1 and its edges lie half
        // a point either side: j = 0 covers 0.5 to 1.5. Each edge goes from point to axis value on
        // the reference, then from value to point on the other spectrum.
        if (unit_point_to_value(&ref, 1, j + 1.5f, &v1) || unit_point_to_value(&ref, 1, j + 0.5f, &v2) ||
            unit_value_to_point(&other, 1, v1, &p1) || unit_value_to_point(&other, 1, v2, &p2))
            return false;
        // Sorting the two edges keeps the low, high order whichever way the axes run.
        bounds->push_back(std::min(p1, p2));
        bounds->push_back(std::max(p1, p2));
    }
    return true;
}

void BM_AlgebraResample1D(benchmark::State& state) {
    AlgBenchSeries& s = alg_series();
    SpectrumHeader ref{}, other{};
    std::vector<double> x;
    // The order matters: the data read on the last step uses the header filled just before it. A
    // weight of 1.0 keeps the intensities unscaled.
    if (!s.ok || algebra_read_header(s.one_d[0].c_str(), &ref) || algebra_read_header(s.shifted.c_str(), &other) ||
        algebra_read_weighted(&other, 1.0, &x)) {
        state.SkipWithError("series not readable");
        return;
    }
    int range[4] = {};
    if (algebra_overlap_range(&ref, &other, range) != 0) {
        state.SkipWithError("no overlap");
        return;
    }
    std::vector<double> out(static_cast<std::size_t>(ref.SI[0]));
    for (auto _ : state) {
        // Only reference points inside the overlap are resampled; the rest of out stays zero. The
        // axes share 9 to -4 ppm, 13 of 16 ppm, so about 13 x 4,096 = 53,248 points, and the rate
        // below counts just these.
        for (int j = range[2]; j < range[3]; ++j) out[static_cast<std::size_t>(j)] = algebra_resample_1d(&ref, &other, j, x);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["points/s"] =
        benchmark::Counter(range[3] - range[2], benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AlgebraResample1D)->Unit(benchmark::kMillisecond);

// Tries the working directory, then the folder above the executable's own, then this source's
// folder. If none has the script, the relative path is returned and the peer run fails, which the
// caller reports as unavailable.
std::string alg_peer_script() {
    std::error_code ec;
    const std::string script = "bench/peers/algebra_numpy.py";
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    for (const std::filesystem::path& c :
         {std::filesystem::path(script), exe.parent_path().parent_path() / script,
          std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "peers/algebra_numpy.py", ec)})
        if (std::filesystem::exists(c, ec)) return c.string();
    return script;
}

// The peer over the same files (it times itself and prints points/s); its
// mean is compared with ours.
void BM_AlgebraNumpyPeer(benchmark::State& state) {
    AlgBenchSeries& s = alg_series();
    const bool two_d = state.range(0) == 2;
    const std::vector<std::string>& names = two_d ? s.two_d : s.one_d;
    std::vector<double> mine;
    // Only our mean is timed by the library; the peer runs after the loop.
    for (auto _ : state)
        if (!s.ok || run_op(names, kAlgebraMean, &mine) != 0) state.SkipWithError("operation failed");
    const std::string list = alg_bench_root() + (two_d ? "/list2.txt" : "/list1.txt");
    const std::string mean = alg_bench_root() + "/numpy_mean.bin";
    const std::string bounds_file = alg_bench_root() + "/bounds.bin";
    {
        std::ofstream out(list);
        for (const std::string& n : names) out << n << "\n";
        SpectrumHeader ref{}, other{};
        std::vector<double> bounds;
        if (!two_d && algebra_read_header(s.one_d[0].c_str(), &ref) == 0 &&
            algebra_read_header(s.shifted.c_str(), &other) == 0 && cell_bounds(ref, other, &bounds)) {
            std::ofstream b(bounds_file, std::ios::binary);
            // Raw doubles without a header: 65,536 points x 2 bounds x 8 bytes = 1,048,576 bytes.
            b.write(reinterpret_cast<const char*>(bounds.data()), static_cast<std::streamsize>(bounds.size() * 8));
        }
    }
    // The 1D and 2D pairs share this file name, so an old result must not be taken for the new
    // one.
    std::filesystem::remove(mean);
    std::printf("Peer over the same %zu %s spectra (numpy, chunks of 256):\n", names.size(), two_d ? "2D" : "1D");
    // The peer prints too; flushing first keeps this heading above its lines.
    std::fflush(stdout);
    int status = -1;
    std::vector<std::string> argv = {"/usr/bin/python3", alg_peer_script(), list, mean};
    if (!two_d) {
        argv.push_back(s.shifted);
        argv.push_back(bounds_file);
    }
    // A peer that cannot run or exits with an error ends the pair with a message, not a benchmark
    // error.
    if (ProgramRunMinimized(argv, 3600000, &status) != 1 || status != 0) {
        std::printf("  python3 or numpy not available\n");
        return;
    }
    std::vector<double> peer(mine.size(), 0.0);
    std::ifstream in(mean, std::ios::binary);
    in.read(reinterpret_cast<char*>(peer.data()), static_cast<std::streamsize>(peer.size() * sizeof(double)));
    // A file shorter than our mean sets the stream's fail state, so a partial result is never
    // compared.
    if (!in) {
        state.SkipWithError("no mean from the peer");
        return;
    }
    double worst = 0.0;
    for (std::size_t j = 0; j < mine.size(); ++j) worst = std::max(worst, std::fabs(peer[j] - mine[j]));
    std::printf("  largest difference of the means: %.3g (%s)\n", worst, worst <= 1e-6 ? "agree" : "DIFFER");
    std::fflush(stdout);
    state.counters["max |d mean|"] = worst;
    // The limit is an absolute difference, not relative to intensity: 3e-7 passes, 2e-6 marks the
    // benchmark as failed.
    if (!(worst <= 1e-6)) state.SkipWithError("means differ");
}
BENCHMARK(BM_AlgebraNumpyPeer)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// An index file of 8,191 lines over 255 fractions.
void BM_HyphenationIndexParse(benchmark::State& state) {
    const std::string root = alg_bench_root();
    std::error_code ec;
    // Needed when a filter runs this benchmark alone and the series was never built.
    std::filesystem::create_directories(root, ec);
    const std::string path = root + "/run.hdx";
    int lines = 0;
    {
        std::ofstream out(path);
        out << "HOST.lab = \"//server\"\nPATH.data = \"/runs/\"\n";
        lines = 2;
        // Each fraction writes 1 + 15 x 2 = 31 lines, so 255 fractions and the 2 heading lines
        // make 7,907; the filler loop adds the other 284.
        for (int f = 1; f <= 255 && lines < 8191; ++f) {
            out << "#" << f << ".RT = \"" << f * 7 << " s\"\n";
            ++lines;
            for (int k = 1; k <= 15 && lines < 8191; ++k, lines += 2) {
                out << "#" << f << ".NMR1D.DATA." << k << " = \"HOST.lab PATH.data f" << f << "/" << k << "/1r\"\n";
                out << "#" << f << ".MS2D.DATA." << k << " = \"PATH.data ms" << f << "_" << k << ".cdf\"\n";
            }
        }
        while (lines < 8191) {
            // Filler goes to the last fraction, so the fraction count stays at 255.
            out << "#255.ACTION.1 = \"wash\"\n";
            ++lines;
        }
    }
    // Text already buffered must reach the real output before descriptor 1 is redirected.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        dup2(null_fd, 1);  // the fractions are printed
        std::unique_ptr<HyphenationRun> run = hyphenation_read_index(path.c_str());
        // Without this flush the buffered fraction text would appear on the real output once it is
        // restored.
        std::fflush(stdout);
        dup2(saved, 1);
        // A wrong fraction count also fails, so a parser that stops early cannot report a good
        // rate.
        if (!run || run->fraction_count != 255) state.SkipWithError("index not read");
        benchmark::DoNotOptimize(run.get());
    }
    close(null_fd);
    close(saved);
    state.counters["lines/s"] = benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HyphenationIndexParse)->Unit(benchmark::kMillisecond);

}  // namespace
