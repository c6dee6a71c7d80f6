// The pattern profile analysis on synthetic 65,536-point spectra: one
// mixture against 10 and 40 references, by buckets of widths 1..4 and by 64
// keep regions, in spectra read per second. Beside it,
// bench/peers/profile_numpy.py solves the same A and b (the width-1
// buckets) with numpy.linalg.lstsq in solves per second; the benchmark
// checks that both solutions agree within 1e-9.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "patterns/profile_analysis.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"

namespace {

// Builds synthetic spectra and analysis input files once per reference count, then times whole
// analyses and bare least-squares solves on them. series() writes the files, sets the environment
// and keeps the points in memory, so it has to be called before anything that runs an analysis.
// The analysis benchmarks go through run_profile and read the files, while the solve benchmarks
// rebuild the width-1 system from the points in memory with bucket_system. The numpy benchmark
// exchanges that system and its solution with a Python process through binary files.
constexpr int kPoints = 65536;
constexpr int kNormCentre = 64000;  // the normalisation signal (about 0.23 ppm)

std::string bench_root() { return std::filesystem::temp_directory_path().string() + "/vexa_profile_bench"; }

// A line of height h over centre - 8 .. centre + 8 (a triangle).
void add_line(std::vector<std::int32_t>* p, int centre, int h) {
    // The 17 weights run 1, 2 .. 9 .. 2, 1 and add up to 81, so a line of h = 1000 has its top at
    // 9,000 and an integral of 81,000.
    for (int d = -8; d <= 8; ++d) {
        const int k = centre + d;
        // Points outside the spectrum are dropped, so a line near an end loses part of its
        // integral.
        if (k >= 0 && k < kPoints) (*p)[static_cast<std::size_t>(k)] += h * (9 - std::abs(d));
    }
}

bool write_spectrum(const std::string& path, const std::vector<std::int32_t>& points) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    auto h = std::make_unique<SpectrumHeader>();
    std::snprintf(h->path, sizeof h->path, "%s", path.c_str());
    // The points are written from memory as 32-bit integers, so the header names the byte order of
    // the host.
    h->BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    h->SF[0] = 400.0f;
    h->SI[0] = kPoints;
    h->width[0] = 16.0f;
    h->low_edge[0] = -1.0f;
    const auto bytes = static_cast<std::int64_t>(points.size() * 4);
    // The data file is written after the parameters and only if they succeeded; success also needs
    // the full 262,144 bytes of 65,536 points.
    return par_write_reduced(h.get()) == 0 &&
           io_write_data_file(h.get(), path.c_str(), std::span<const std::int32_t>(points), bytes, 1) == bytes;
}

// References with the normalisation signal and four lines of their own;
// the mixture their sum with seeded factors. The points of each, in
// memory, for the peer.
struct Series {
    std::string folder;
    // Holds no keep regions but asks for the bucket widths 1 to 4.
    std::string input_buckets;
    // Holds 64 keep regions in place of the bucket widths.
    std::string input_regions;
    // Kept beside the files so that bucket_system can form the matrix without reading anything
    // back.
    std::vector<std::vector<std::int32_t>> refs;
    std::vector<std::int32_t> mixture;
};

// The temporary stream is closed at the end of the statement, so the text is on file when the
// function returns.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

Series make_series(int n_refs) {
    Series s;
    s.folder = bench_root() + "/r" + std::to_string(n_refs);
    // The seed is the same for each series, so the first ten references of the 40 carry the same
    // lines as the series of 10.
    std::mt19937 rng(11);
    // Lines end at point 60,008 at the latest, well before the normalisation signal near 64,000,
    // so they add nothing to its integral.
    std::uniform_int_distribution<int> where(200, 60000);
    std::uniform_int_distribution<int> height(100, 5000);
    s.mixture.assign(kPoints, 0);
    std::string refs, norm;
    for (int r = 0; r < n_refs; ++r) {
        std::vector<std::int32_t> p(kPoints, 0);
        add_line(&p, kNormCentre, 1000);
        for (int l = 0; l < 4; ++l) add_line(&p, where(rng), height(rng));
        // The factors cycle through 1 .. 5. They add up to 30 for 10 references and to 120 for 40.
        const int factor = 1 + r % 5;
        for (int k = 0; k < kPoints; ++k) s.mixture[static_cast<std::size_t>(k)] += factor * p[static_cast<std::size_t>(k)];
        const std::string path = s.folder + "/nmr/ref" + std::to_string(r) + "/1/pdata/1/1r";
        write_spectrum(path, p);
        refs += path + "   weight=1.000\n";
        // The points are moved away here, so the mixture sum and the file have to be finished with
        // p before this line.
        s.refs.push_back(std::move(p));
    }
    const std::string mix = s.folder + "/nmr/mix/1/pdata/1/1r";
    write_spectrum(mix, s.mixture);
    write_text(s.folder + "/mixture_spectra.txt", mix + "  weight=1.000\n");
    write_text(s.folder + "/reference_spectra.txt", refs);
    // The normalisation region holds points 63,899 .. 64,098 (15 .. -1 ppm over 65,536 points).
    const std::string head = "mixture_spectra   = " + s.folder + "/mixture_spectra.txt\nreference_spectra = " + s.folder +
                             "/reference_spectra.txt\n\nNORMALISATION\nleft = -0.6005\nright = -0.6494\nEND\n";
    s.input_buckets = s.folder + "/input_buckets.txt";
    write_text(s.input_buckets, head + "\nKEEPREGIONS\nnumber of keepregions = 0\nEND\nfirst width = 1\nlast width  = 4\n");
    std::string regions = "\nKEEPREGIONS\nnumber of keepregions = 64\n";
    for (int k = 0; k < 64; ++k) {
        char line[96];
        // Each region is 0.2 ppm wide with a gap of 0.02 ppm to the next. The first is 15.000 ..
        // 14.800 and the last 1.140 .. 0.940, so none reaches the normalisation region.
        const double left = 15.0 - k * 0.22;
        std::snprintf(line, sizeof line, "region %d = %.3f, %.3f\n", k + 1, left, left - 0.2);
        regions += line;
    }
    s.input_regions = s.folder + "/input_regions.txt";
    write_text(s.input_regions, head + regions + "END\n");
    return s;
}

const Series& series(int n_refs) {
    static std::unique_ptr<Series> s10, s40;
    // There is one slot for 10 and one for any other count. A further count would share the slot
    // of 40 and get whichever series was built first, so it needs a slot of its own.
    std::unique_ptr<Series>& s = n_refs == 10 ? s10 : s40;
    if (!s) {
        const std::string home = bench_root() + "/home";
        std::filesystem::create_directories(home);
        // Both variables point into the benchmark's own folder, which keeps the user's settings
        // out of the run. The registry cache is reset after they are set, so that values cached
        // earlier do not stay in use.
        setenv("ANALYSIS_HOME_D", home.c_str(), 1);
        setenv("KORVEL_REGISTRY_FILE", (bench_root() + "/korvel.ini").c_str(), 1);
        registry_reset_cache();
        ui_mode = 8;
        s = std::make_unique<Series>(make_series(n_refs));
    }
    return *s;
}

void run_profile(benchmark::State& state, bool regions) {
    const int n_refs = static_cast<int>(state.range(0));
    const Series& s = series(n_refs);
    // An empty sink swallows the console text during the timed passes; it is taken out again after
    // the loop.
    profile_set_console_sink([](std::string_view) {});
    const std::string log = s.folder + "/profile_analysis.log";
    const std::string res = s.folder + "/profile_analysis.res";
    const std::string& input = regions ? s.input_regions : s.input_buckets;
    // Laid out like a command line: the program name, then the input, log and result files. The
    // pointers refer to strings that live until the function ends.
    const char* argv[] = {"profile", input.c_str(), log.c_str(), res.c_str()};
    std::vector<double> factors;
    for (auto _ : state) {
        if (profile_analysis(4, argv, &factors) != 0) state.SkipWithError("analysis failed");
        benchmark::DoNotOptimize(factors.data());
    }
    profile_set_console_sink(nullptr);
    // Every pass reads the mixture and each reference.
    const int passes = regions ? 1 : 4;
    // The value is the work of one pass, which the library multiplies by the iterations and
    // divides by the time. With 10 references that is 4 * 11 = 44 spectra for the buckets and 11
    // for the regions.
    state.counters["spectra/s"] =
        benchmark::Counter(static_cast<double>(passes * (1 + n_refs)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ProfileBuckets(benchmark::State& state) { run_profile(state, false); }
BENCHMARK(BM_ProfileBuckets)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_ProfileRegions(benchmark::State& state) { run_profile(state, true); }
BENCHMARK(BM_ProfileRegions)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

// The width-1 system of the fit: column r the reference over its
// normalisation integral, b the mixture over its own (row-major A).
void bucket_system(const Series& s, std::vector<double>* a, std::vector<double>* b) {
    // Adds the 200 points 63,899 .. 64,098. They hold the whole normalisation line, which covers
    // 63,992 .. 64,008.
    const auto norm = [](const std::vector<std::int32_t>& p) {
        double sum = 0.0;
        for (int k = 63899; k < 64099; ++k) sum += p[static_cast<std::size_t>(k)];
        return sum;
    };
    const std::size_t n = s.refs.size();
    a->assign(static_cast<std::size_t>(kPoints) * n, 0.0);
    b->assign(kPoints, 0.0);
    for (std::size_t r = 0; r < n; ++r) {
        const double t = norm(s.refs[r]);
        // Row k starts at k * n, so one reference is spread over the matrix with a stride of n.
        // Its divisor t is 81,000 for each reference, as no other line reaches the normalisation
        // points.
        for (int k = 0; k < kPoints; ++k) (*a)[static_cast<std::size_t>(k) * n + r] = s.refs[r][static_cast<std::size_t>(k)] / t;
    }
    // For 10 references this is 30 * 81,000 = 2,430,000. The factors that reproduce b are
    // therefore 1/30, 2/30 .. 5/30 rather than 1 .. 5.
    const double t = norm(s.mixture);
    for (int k = 0; k < kPoints; ++k) (*b)[static_cast<std::size_t>(k)] = s.mixture[static_cast<std::size_t>(k)] / t;
}

std::string peer_script() {
    std::error_code ec;
    const std::string script = "bench/peers/profile_numpy.py";
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The first existing candidate wins: relative to the working directory, then to the folder
    // above the program's own, then beside this source file. If none exists the relative path is
    // returned, and the failed start is handled by the caller.
    for (const std::filesystem::path& c :
         {std::filesystem::path(script), exe.parent_path().parent_path() / script,
          std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "peers/profile_numpy.py", ec)})
        if (std::filesystem::exists(c, ec)) return c.string();
    return script;
}

// Our solve of the width-1 system.
void BM_ProfileSolve(benchmark::State& state) {
    const Series& s = series(static_cast<int>(state.range(0)));
    std::vector<double> a, b;
    // The system is formed before the loop, so that the time covers the solve alone.
    bucket_system(s, &a, &b);
    const int cols = static_cast<int>(s.refs.size());
    std::vector<double> x(static_cast<std::size_t>(cols));
    for (auto _ : state) {
        if (profile_least_squares(a, kPoints, cols, b, x) != 0) state.SkipWithError("solve failed");
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["solves/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ProfileSolve)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

// The peer's solve of the same system (it times itself), compared with ours.
void BM_ProfileNumpyPeer(benchmark::State& state) {
    const Series& s = series(static_cast<int>(state.range(0)));
    std::vector<double> a, b;
    bucket_system(s, &a, &b);
    const int cols = static_cast<int>(s.refs.size());
    std::vector<double> x(static_cast<std::size_t>(cols));
    // This loop times our own solve and leaves x for the comparison; the peer runs after it and
    // does not enter the benchmark's time.
    for (auto _ : state)
        if (profile_least_squares(a, kPoints, cols, b, x) != 0) state.SkipWithError("solve failed");
    const std::string system = s.folder + "/system.bin";
    const std::string solution = s.folder + "/numpy_x.bin";
    {
        std::ofstream out(system, std::ios::binary);
        // The file holds rows and columns as 64-bit integers, then A row by row, then b, all in
        // host byte order. The enclosing block closes the stream before the peer opens the file.
        const std::int64_t dims[2] = {kPoints, cols};
        out.write(reinterpret_cast<const char*>(dims), sizeof dims);
        out.write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size() * sizeof(double)));
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size() * sizeof(double)));
    }
    // Removes the solution of an earlier run, which could otherwise be taken for the peer's
    // answer.
    std::filesystem::remove(solution);
    std::printf("Peer solve of the same A and b (numpy.linalg.lstsq), %d references:\n", cols);
    // Flushed before the peer starts, so that the heading stands before anything the peer prints.
    std::fflush(stdout);
    int status = -1;
    // A peer that cannot run is reported but is no error, and the benchmark keeps its own timing.
    if (ProgramRunMinimized({"/usr/bin/python3", peer_script(), system, solution}, 600000, &status) != 1 || status != 0) {
        std::printf("  python3 or numpy not available\n");
        return;
    }
    std::vector<double> peer(static_cast<std::size_t>(cols), 0.0);
    std::ifstream in(solution, std::ios::binary);
    in.read(reinterpret_cast<char*>(peer.data()), static_cast<std::streamsize>(peer.size() * sizeof(double)));
    // A file that is missing or too short fails the read as well, for instance fewer than 80 bytes
    // for 10 references.
    if (!in) {
        std::printf("  no solution from the peer\n");
        state.SkipWithError("no peer solution");
        return;
    }
    double worst = 0.0;
    for (int r = 0; r < cols; ++r) worst = std::max(worst, std::fabs(peer[static_cast<std::size_t>(r)] - x[static_cast<std::size_t>(r)]));
    std::printf("  largest difference to our solution: %.3g (%s)\n", worst, worst <= 1e-9 ? "agree within 1e-9" : "DIFFER");
    std::fflush(stdout);
    state.counters["max |dx|"] = worst;
    if (!(worst <= 1e-9)) state.SkipWithError("solutions differ by more than 1e-9");
}
// One pass is enough here, as the loop exists to obtain x for the comparison.
BENCHMARK(BM_ProfileNumpyPeer)->Arg(10)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
