// The multi-integration tool's hot paths beside numpy/scipy on the same
// generated data (bench/peers/region_sums_numpy.py, benchmark-only
// dependency; without python3, numpy or scipy the pairs are skipped):
// - multi_int_integrate_spectra over a series of 1D spectra of 65,536
//   points x 2,048 regions (region-sums/s, spectra/s), against numpy cumsum
//   region sums over the same files read with numpy.fromfile;
// - the statistics per region against scipy.stats.describe on the same
//   matrix;
// - writing and reloading the result directory of that matrix (values/s)
//   against numpy.savetxt + numpy.loadtxt.
// The series holds 6,144 spectra (1.6 GB of data files below the temp
// folder); VEXA_MI_BENCH_SPECTRA sets another count. The peers time their
// own work; the ratio is peer time / our time (1.0 or more: at least as fast
// as the peer). The limit: the whole series in under 30 s on 8 cores.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data/services.h"
#include "demo_data.h"
#include "display/display_register.h"
#include "patterns/segment_services.h"
#include "toolkit/WUtils.h"
#include "toolkit/registry.h"
#include "tools/MultiIntegrateIO.h"
#include "buckets/MultiIntegrationCommon.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMiPoints = 65536;
constexpr int kMiRegions = 2048;
constexpr double kMiSf = 400.0, kMiSwP = 4000.0, kMiOffset = 10.0;

int series_count() {
    const char* v = std::getenv("VEXA_MI_BENCH_SPECTRA");
    const int n = v ? std::atoi(v) : kMultiIntMaxSpectra;
    return n >= 1 && n <= kMultiIntMaxSpectra ? n : kMultiIntMaxSpectra;
}

// The generated series and the peers' files; removed when the program ends.
struct MiBenchFolder {
    std::string path;
    MiBenchFolder() {
        const fs::path p = fs::temp_directory_path() / ("vexa_multi_int_bench." + std::to_string(::getpid()));
        fs::create_directories(p);
        path = p.string();
    }
    ~MiBenchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const std::string& mi_bench_folder() {
    static const MiBenchFolder folder;
    return folder.path;
}

// The settings and session files the tool writes go to a home folder of
// the benchmark's own (below its temp folder), never the user's.
void use_own_home() {
    const std::string home = mi_bench_folder() + "/home";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("ANALYSIS_HOME_D", home.c_str(), 1);
    registry_reset_cache();
}

// The data services the series integration reaches, as the program has them.
void install_services() {
    use_own_home();
    static const bool done = [] {
        DataServices t = data_services_registered();
        segment_services_fill(&t);
        data_services_register(t);
        display_register();
        return true;
    }();
    (void)done;
}

// count data sets <prefix>0 .. below the bench folder: the first made by the
// demo writer, the others copies of it whose points vary(rng, base, points)
// sets from the first's.
using MiVary = std::function<void(std::mt19937&, const std::vector<std::int32_t>&, std::vector<std::int32_t>&)>;
std::vector<std::string> write_mi_series(const std::string& prefix, int count, unsigned seed, const MiVary& vary) {
    std::vector<std::string> out;
    const std::string first = mi_bench_folder() + "/" + prefix + "0/10/pdata/1/1r";
    if (vexa_demo::write_1d(first, kMiPoints, kMiSf, kMiSwP, kMiOffset, {{8.1, 4e6}, {5.2, 8e6}, {1.3, 2e6}}, 3) != 0)
        return out;
    std::vector<std::int32_t> base(kMiPoints), points(kMiPoints);
    std::ifstream(first, std::ios::binary).read(reinterpret_cast<char*>(base.data()), kMiPoints * 4);
    out.push_back(first);
    std::mt19937 rng(seed);
    for (int j = 1; j < count; ++j) {
        const fs::path dir = fs::path(mi_bench_folder()) / (prefix + std::to_string(j));
        fs::copy(fs::path(mi_bench_folder()) / (prefix + "0"), dir, fs::copy_options::recursive);
        vary(rng, base, points);
        const std::string path = (dir / "10/pdata/1/1r").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(points.data()), kMiPoints * 4);
        fs::remove(path + ".fb");
        out.push_back(path);
    }
    return out;
}

// The series: copies whose points differ by a seeded offset per spectrum.
const std::vector<std::string>& series() {
    static const std::vector<std::string> names =
        write_mi_series("s", series_count(), 5, [](std::mt19937& rng, const auto& base, auto& points) {
            const std::int32_t shift = static_cast<std::int32_t>(rng() % 1000);
            for (std::size_t i = 0; i < base.size(); ++i) points[i] = base[i] + shift;
        });
    return names;
}

// 2,048 regions of 32 points each over the whole spectrum.
PatternPtr region_pattern(std::vector<std::int64_t>* lower, std::vector<std::int64_t>* upper) {
    Pattern templ{};
    templ.dim = 2;
    PatternPtr p(pattern_new(&templ));
    pattern_resize(p.get(), kMiRegions);
    const double step = (kMiSwP / kMiSf) / kMiPoints;
    for (int k = 0; k < kMiRegions; ++k) {
        PatternItem& it = p->items[static_cast<std::size_t>(k)];
        it.w2_high = static_cast<float>(kMiOffset - (32.0 * k) * step);
        it.w2_low = static_cast<float>(kMiOffset - (32.0 * k + 32.0) * step);
        lower->push_back(std::min<std::int64_t>(32 * k, kMiPoints - 1));
        upper->push_back(std::min<std::int64_t>(32 * k + 32, kMiPoints - 1));
    }
    return p;
}

std::string peer_script() {
    std::error_code ec;
    const std::string script = "bench/peers/region_sums_numpy.py";
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    for (const fs::path& c : {fs::path(script), exe.parent_path().parent_path() / script,
                              fs::absolute(fs::path(__FILE__).parent_path() / "peers/region_sums_numpy.py", ec)})
        if (fs::exists(c, ec)) return c.string();
    return script;
}

// Runs the peer; its seconds and its float64 results (count values).
bool run_peer(const char* mode, const std::string& input, std::size_t count, double* seconds,
              std::vector<double>* result) {
    const std::string output = input + ".out";
    fs::remove(output);
    int status = -1;
    if (ProgramRunMinimized({"/usr/bin/python3", peer_script(), mode, input, output}, 3600000, &status) != 1 ||
        status != 0) {
        std::printf("  python3, numpy or scipy not available: pair skipped\n");
        return false;
    }
    std::ifstream in(output, std::ios::binary);
    in.read(reinterpret_cast<char*>(seconds), sizeof *seconds);
    if (result) {
        result->resize(count);
        in.read(reinterpret_cast<char*>(result->data()), static_cast<std::streamsize>(count * 8));
    }
    return static_cast<bool>(in);
}

double seconds_of(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double worst_relative(const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]) / std::max(1.0, std::fabs(b[i])));
    return a.size() == b.size() ? worst : 1e30;
}

void report(benchmark::State& state, double ours, double peer, double worst) {
    std::printf("  ours %.3f s, peer %.3f s: ratio %.2f (target 1.0), largest relative difference %.2g\n", ours, peer,
                peer / ours, worst);
    std::fflush(stdout);
    state.counters["ratio"] = peer / ours;
    state.counters["max rel diff"] = worst;
    if (!(worst <= 1e-9)) state.SkipWithError("results differ from the peer's");
}

// The integration matrix of the whole series (computed once).
struct Integrated {
    std::vector<double> matrix;  // region k of spectrum j at k x n + j
    double seconds = 0.0;
};

const Integrated& integrated() {
    static const Integrated once = [] {
        Integrated r;
        install_services();
        const auto& names = series();
        std::vector<std::int64_t> lo, hi;
        PatternPtr p = region_pattern(&lo, &hi);
        std::vector<const char*> list;
        for (const auto& s : names) list.push_back(s.c_str());
        r.matrix.assign(static_cast<std::size_t>(kMiRegions) * names.size(), 0.0);
        MultiIntParams params;
        params.protocol_name[0] = '\0';  // the peer writes no protocol
        params.level = 0.0f;
        params.noise_factor = 0.0f;
        const IntegrationParams pint = multi_int_integration_params(params);
        r.seconds = seconds_of([&] {
            multi_int_integrate_spectra(list.data(), static_cast<int>(list.size()), p.get(), &pint, &r.matrix);
        });
        return r;
    }();
    return once;
}

void BM_MultiIntIntegrateSpectra(benchmark::State& state) {
    install_services();
    const auto& names = series();
    if (names.empty()) {
        state.SkipWithError("series could not be written");
        return;
    }
    const int n = static_cast<int>(names.size());
    std::vector<std::int64_t> lo, hi;
    PatternPtr p = region_pattern(&lo, &hi);
    std::vector<const char*> list;
    for (const auto& s : names) list.push_back(s.c_str());
    std::vector<double> out(static_cast<std::size_t>(kMiRegions) * n);
    MultiIntParams params;
    params.protocol_name[0] = '\0';  // the peer writes no protocol
    params.level = 0.0f;
    params.noise_factor = 0.0f;
    const IntegrationParams pint = multi_int_integration_params(params);
    double seconds = 0.0;
    for (auto _ : state) {
        seconds = seconds_of([&] { multi_int_integrate_spectra(list.data(), n, p.get(), &pint, &out); });
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["spectra/s"] = n / seconds;
    state.counters["region-sums/s"] = static_cast<double>(n) * kMiRegions / seconds;
    state.counters["threads"] = AppThreadCount();
    std::printf("Series integration, %d spectra x %d regions on %d threads: %.3f s (limit 30 s for 6,144)\n", n,
                kMiRegions, AppThreadCount(), seconds);

    // The peer on the same files.
    const std::string input = mi_bench_folder() + "/sums.bin";
    {
        std::ofstream f(input, std::ios::binary | std::ios::trunc);
        const std::int64_t head[3] = {n, kMiPoints, kMiRegions};
        f.write(reinterpret_cast<const char*>(head), sizeof head);
        f.write(reinterpret_cast<const char*>(lo.data()), static_cast<std::streamsize>(lo.size() * 8));
        f.write(reinterpret_cast<const char*>(hi.data()), static_cast<std::streamsize>(hi.size() * 8));
        for (const auto& s : names) f << s << "\n";
    }
    std::printf("Peer region sums of the same files (numpy.fromfile + numpy.cumsum):\n");
    std::fflush(stdout);
    double peer = 0.0;
    std::vector<double> theirs;
    if (!run_peer("sums", input, out.size(), &peer, &theirs)) return;
    report(state, seconds, peer, worst_relative(out, theirs));
}
BENCHMARK(BM_MultiIntIntegrateSpectra)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The small series of the tool's everyday use: 100 spectra x 20 regions of
// 1,024 points, on one thread and on eight, beside numpy.add.reduceat over
// the same files (region bounds as point pairs, every other sum kept). The
// ratios here are ours / peer (1.0 or less: at least as fast).
constexpr int kMiSmallSpectra = 100;
constexpr int kMiSmallRegions = 20;

const std::vector<std::string>& small_series() {
    // Copies with seeded noise of +-2,000 on every point.
    static const std::vector<std::string> names =
        write_mi_series("small", kMiSmallSpectra, 11, [](std::mt19937& rng, const auto& base, auto& points) {
            for (std::size_t i = 0; i < base.size(); ++i)
                points[i] = base[i] + static_cast<std::int32_t>(rng() % 4001) - 2000;
        });
    return names;
}

// 20 regions of 1,024 points, 3,200 points apart.
PatternPtr small_regions(std::vector<std::int64_t>* lower, std::vector<std::int64_t>* upper) {
    Pattern templ{};
    templ.dim = 2;
    PatternPtr p(pattern_new(&templ));
    pattern_resize(p.get(), kMiSmallRegions);
    const double step = (kMiSwP / kMiSf) / kMiPoints;
    for (int k = 0; k < kMiSmallRegions; ++k) {
        const std::int64_t a = 500 + 3200 * static_cast<std::int64_t>(k), z = a + 1024;
        PatternItem& it = p->items[static_cast<std::size_t>(k)];
        it.w2_high = static_cast<float>(kMiOffset - static_cast<double>(a) * step);
        it.w2_low = static_cast<float>(kMiOffset - static_cast<double>(z) * step);
        lower->push_back(a);
        upper->push_back(z);
    }
    return p;
}

void BM_MultiIntSmallSeriesBesideReduceat(benchmark::State& state) {
    install_services();
    const auto& names = small_series();
    if (names.size() != static_cast<std::size_t>(kMiSmallSpectra)) {
        state.SkipWithError("series could not be written");
        return;
    }
    const int n = kMiSmallSpectra;
    std::vector<std::int64_t> lo, hi;
    PatternPtr p = small_regions(&lo, &hi);
    std::vector<const char*> list;
    for (const auto& s : names) list.push_back(s.c_str());
    MultiIntParams params;
    params.protocol_name[0] = '\0';  // the peer writes no protocol
    params.level = 0.0f;
    params.noise_factor = 0.0f;
    const IntegrationParams pint = multi_int_integration_params(params);
    // The best of several rounds on 1 and on 8 threads.
    AppProcessorsReserve(0);
    const int all = AppThreadCount();
    double best[2] = {1e30, 1e30};
    std::vector<double> out(static_cast<std::size_t>(kMiSmallRegions) * n);
    for (auto _ : state) {
        for (int t = 0; t < 2; ++t) {
            AppProcessorsReserve(std::max(all - (t == 0 ? 1 : 8), 0));
            for (int round = 0; round < 20; ++round) {
                const double s = seconds_of([&] { multi_int_integrate_spectra(list.data(), n, p.get(), &pint, &out); });
                best[t] = std::min(best[t], s);
            }
        }
    }
    AppProcessorsReserve(0);
    const std::string input = mi_bench_folder() + "/small_sums.bin";
    {
        std::ofstream f(input, std::ios::binary | std::ios::trunc);
        const std::int64_t head[3] = {n, kMiPoints, kMiSmallRegions};
        f.write(reinterpret_cast<const char*>(head), sizeof head);
        f.write(reinterpret_cast<const char*>(lo.data()), static_cast<std::streamsize>(lo.size() * 8));
        f.write(reinterpret_cast<const char*>(hi.data()), static_cast<std::streamsize>(hi.size() * 8));
        for (const auto& s : names) f << s << "\n";
    }
    std::printf("Peer region sums of the same 100 files x 20 regions (numpy.fromfile + numpy.add.reduceat):\n");
    std::fflush(stdout);
    double peer = 0.0;
    std::vector<double> theirs;
    if (!run_peer("reduceat", input, out.size(), &peer, &theirs)) return;
    const double worst = worst_relative(out, theirs);
    std::printf("  ours %.2f ms on 1 thread, %.2f ms on %d; peer %.2f ms: ratios %.2f (target 1.5) and %.2f (target "
                "1.0), largest relative difference %.2g\n",
                best[0] * 1e3, best[1] * 1e3, std::min(all, 8), peer * 1e3, best[0] / peer, best[1] / peer, worst);
    std::fflush(stdout);
    state.counters["ratio_1_thread"] = best[0] / peer;
    state.counters["ratio_8_threads"] = best[1] / peer;
    state.counters["max rel diff"] = worst;
    if (!(worst <= 1e-9)) state.SkipWithError("results differ from the peer's");
}
BENCHMARK(BM_MultiIntSmallSeriesBesideReduceat)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A state holding the integrated series as its results.
void fill_state(MultiIntState* s) {
    const Integrated& in = integrated();
    const int n = static_cast<int>(series().size());
    multi_int_state_init(s);
    std::vector<std::int64_t> lo, hi;
    PatternPtr p = region_pattern(&lo, &hi);
    multi_int_take_pattern(s, p.get());
    s->dimension = 1;
    s->spectrum_names = series();
    s->spectrum_count = n;
    multi_int_alloc_results(s);
    for (int j = 0; j < n; ++j) {
        double total = 0.0;
        for (int k = 0; k < kMiRegions; ++k) {
            const double v = in.matrix[static_cast<std::size_t>(k) * n + j];
            s->values[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] = v;
            total += v;
        }
        s->total[static_cast<std::size_t>(j)] = total;
    }
}

std::string write_matrix(const MultiIntState& s, const char* name) {
    const std::string path = mi_bench_folder() + "/" + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    const std::int64_t head[2] = {s.spectrum_count, s.region_count};
    f.write(reinterpret_cast<const char*>(head), sizeof head);
    for (const auto& row : s.values) f.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * 8));
    return path;
}

void BM_MultiIntStatistics(benchmark::State& state) {
    install_services();
    MultiIntState s;
    fill_state(&s);
    double seconds = 0.0;
    for (auto _ : state) seconds = seconds_of([&] { multi_int_statistics(&s); });
    std::printf("Statistics of %d spectra x %d regions: %.3f s\n", s.spectrum_count, s.region_count, seconds);
    std::printf("Peer scipy.stats.describe of the same matrix:\n");
    std::fflush(stdout);
    double peer = 0.0;
    std::vector<double> theirs;
    const std::size_t r = static_cast<std::size_t>(s.region_count);
    if (!run_peer("stats", write_matrix(s, "stats.bin"), 2 * r, &peer, &theirs)) return;
    std::vector<double> ours;
    for (const auto& st : s.region_stats) ours.push_back(st.v[kMiMean]);
    for (const auto& st : s.region_stats) ours.push_back(st.v[kMiVariance]);
    report(state, seconds, peer, worst_relative(ours, theirs));
}
BENCHMARK(BM_MultiIntStatistics)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MultiIntResultDirectory(benchmark::State& state) {
    install_services();
    MultiIntState s;
    fill_state(&s);
    multi_int_statistics(&s);
    std::snprintf(s.params.result_dir, sizeof s.params.result_dir, "%s/result", mi_bench_folder().c_str());
    MultiIntState back;
    multi_int_state_init(&back);
    double seconds = 0.0;
    for (auto _ : state) {
        seconds = seconds_of([&] {
            multi_int_write_results(&s, true);
            multi_int_reload_directory(&back, s.params.result_dir);
        });
    }
    const double values = static_cast<double>(s.spectrum_count) * s.region_count;
    state.counters["values/s"] = values / seconds;
    std::printf("Result directory write and reload of %.0f values: %.3f s (reloaded %s)\n", values, seconds,
                back.values == s.values ? "equal" : "DIFFERENT");
    std::printf("Peer numpy.savetxt + numpy.loadtxt of the same matrix:\n");
    std::fflush(stdout);
    double peer = 0.0;
    if (!run_peer("text", write_matrix(s, "text.bin"), 0, &peer, nullptr)) return;
    report(state, seconds, peer, 0.0);
}
BENCHMARK(BM_MultiIntResultDirectory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
