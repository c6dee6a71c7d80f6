// The MS searches: the compound search of an LC-MS run of 3,000,000 peaks
// with 16 adducts (peaks/s), the adduct isotope patterns on 1, 2, 4 and 8
// threads (patterns/s), the isotope-pattern score over 100,000 scan rows
// (rows/s) and the reference-file mass search over 100,000 compounds
// (compounds/s).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/chemistry_register.h"
#include "chemistry/mol2sum.h"
#include "chemistry/ms_compound_search.h"
#include "chemistry/ms_mass_search.h"
#include "data/fb_lib.h"
#include "data/io_ms.h"
#include "display/display_register.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "data/vuvod_records.h"

namespace {

// Scans x points of the large run: 2,999,000 peaks (the peak reader refuses
// 3,000,000 or more).
constexpr int kRunScans = 1000;
constexpr int kRunPoints = 2999;
constexpr int kScoreRows = 100000;
constexpr int kCompounds = 100000;

// Gives the benchmarks a per-process folder and makes it HOME before the services are registered,
// so home-relative files land there and not with the user. The process id keeps parallel runs
// apart. Removal takes an error_code because a destructor must not throw.
struct MssBenchDir {
    std::string path;
    MssBenchDir() {
        path = (std::filesystem::temp_directory_path() / ("ms_search_bench_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(path);
        setenv("HOME", path.c_str(), 1);
        chemistry_register();
        display_register();
        peaks_register();
        ui_mode = 8;
    }
    ~MssBenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Built on the first call and destroyed at program exit. A benchmark that needs the registered
// services or the private HOME has to call this before its work.
MssBenchDir& bench_dir() {
    static MssBenchDir dir;
    return dir;
}

// Ions alternate between H and Na and nMolecule between 1 and 2, while ionMass rises by 11. For i
// = 3 this gives a3, Na, 34.007276, nMolecule 2 and ranking 97.
std::vector<MsAdduct> bench_adducts() {
    std::vector<MsAdduct> adducts(kCompoundSearchMaxAdducts);
    for (int i = 0; i < kCompoundSearchMaxAdducts; ++i) {
        MsAdduct& a = adducts[static_cast<std::size_t>(i)];
        std::snprintf(a.name, sizeof a.name, "a%d", i);
        std::snprintf(a.ion, sizeof a.ion, "%s", i % 2 == 0 ? "H" : "Na");
        a.sign = '+';
        a.ionMass = 1.007276 + i * 11.0;
        a.nMolecule = 1 + i % 2;
        a.charge = 1;
        a.ranking = 100 - i;
    }
    return adducts;
}

// The converted large run (made once).
SpectrumHeader* large_run() {
    // Kept across calls, so the conversion stays out of the timed loops. After a failed conversion
    // it is null again, and the next call writes and converts the run anew.
    static std::unique_ptr<SpectrumHeader> header;
    if (header) return header.get();
    const std::string run = bench_dir().path + "/large.ascii";
    {
        // The inner scope closes the stream, so the text is flushed to disk before the converter
        // opens it.
        std::ofstream out(run);
        // The longest scan header takes 48 characters. A longer one must still fit in 64 bytes, or
        // snprintf cuts it and the line loses its point count.
        char buf[64];
        for (int s = 0; s < kRunScans; ++s) {
            std::snprintf(buf, sizeof buf, "%.4f, +, ESI, ms1, full, line, 100-1300, %d", s * 0.02, kRunPoints);
            out << buf;
            for (int i = 0; i < kRunPoints; ++i) {
                // The two multipliers scatter the intensities over 500 to 100,499 without a random
                // generator, so each run is the same. For s = 1 and i = 2 the pair is 100.8006 and
                // 21067. The largest sum, about 128 million, fits an int.
                std::snprintf(buf, sizeof buf, ", %.4f %d", 100.0 + i * 0.4003, 500 + (i * 7919 + s * 104729) % 100000);
                out << buf;
            }
            out << '\n';
        }
    }
    header = std::make_unique<SpectrumHeader>();
    MsScanTable table;
    DataSetMSView view{header.get(), nullptr, &table};
    if (ms_convert_to_2rr(run.c_str(), header.get(), &view, 0.0, "keltaMS", 0) != 0) header.reset();
    return header.get();
}

void BM_CompoundSearchRun(benchmark::State& state) {
    SpectrumHeader* h = large_run();
    if (!h) {
        state.SkipWithError("run not converted");
        return;
    }
    const std::vector<MsAdduct> adducts = bench_adducts();
    for (auto _ : state) {
        // Fresh in each iteration, so no search starts with the blocks of the one before.
        std::vector<CompoundSearchBlock> blocks;
        std::string message;
        const int rc = ms_compound_search(h, kCompoundFromMass, 250.0, nullptr, nullptr, 0, 15.0, 1, 0, 0.0, 0.0, 0,
                                          200.0, adducts, nullptr, &blocks, 0, &message);
        benchmark::DoNotOptimize(rc);
    }
    state.counters["peaks/s"] = benchmark::Counter(static_cast<double>(kRunScans) * kRunPoints *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompoundSearchRun)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AdductPatterns(benchmark::State& state) {
    // Called only for its side effects, the registrations and ui_mode.
    bench_dir();
    const int threads = static_cast<int>(state.range(0));
    // Clearing the reservation first makes the count below the full one. With 16 threads and an
    // argument of 4, 12 are reserved; with 4 threads and an argument of 8, none are, so that run
    // has no more than the 4.
    AppProcessorsReserve(0);
    const int available = AppThreadCount();
    AppProcessorsReserve(available > threads ? available - threads : 0);
    for (auto _ : state) {
        // Rebuilt in each iteration because the call receives the adducts through a mutable
        // pointer. The small cost of this is timed too.
        std::vector<MsAdduct> adducts = bench_adducts();
        std::vector<FormulaPattern> patterns;
        std::string message;
        benchmark::DoNotOptimize(compound_adduct_patterns("C27H46O3", &adducts, &patterns, &message));
    }
    // The reservation is process-wide and would otherwise slow the benchmarks that follow.
    AppProcessorsReserve(0);
    state.counters["patterns/s"] = benchmark::Counter(
        static_cast<double>(kCompoundSearchMaxAdducts) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
// Wall time is needed here: CPU time covers the main thread alone and would miss the work of the
// others.
BENCHMARK(BM_AdductPatterns)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_IsotopePatternScore(benchmark::State& state) {
    FormulaPattern pattern;
    pattern.peak_masses = {401.2, 402.2, 403.2, 404.2, 405.2};
    pattern.peak_intensities = {1.0, 0.3, 0.06, 0.01, 0.002};
    std::vector<std::vector<MsPeakEntry>> rows(kScoreRows);
    // Row peaks lie 0.3 apart from 400.0, shifted by up to 0.0006. The pattern masses 401.2 and
    // 404.2 thus meet a peak (k = 4 and 14), while the other three are about 0.1 from the nearest.
    for (int r = 0; r < kScoreRows; ++r)
        for (int k = 0; k < 20; ++k)
            rows[static_cast<std::size_t>(r)].push_back(
                {400.0 + k * 0.3 + (r % 7) * 0.0001, 0.0, 1000.0 + (r * 31 + k * 17) % 5000});
    for (auto _ : state)
        for (const auto& row : rows) benchmark::DoNotOptimize(isotope_pattern_score(pattern, row, 0.006));
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kScoreRows) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IsotopePatternScore)->Unit(benchmark::kMillisecond);

// A base of kCompounds neutral compounds, ten of them with molfiles in the
// query window.
std::string compound_base() {
    // The library may enter the benchmark function several times to settle the iteration count;
    // the static path keeps the base from being written again.
    static std::string base;
    if (!base.empty()) return base;
    base = bench_dir().path + "/base";
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(kCompounds) * sizeof(CompoundInfoRecord));
    for (int i = 0; i < kCompounds; ++i) {
        CompoundInfoRecord r{};
        std::memcpy(r.tag, kCompoundInfoTag, sizeof kCompoundInfoTag);
        r.count = kCompounds;
        std::snprintf(r.name, sizeof r.name, "c%06d", i);
        std::snprintf(r.formula, sizeof r.formula, "C6H12O6");
        // Every 10,000th compound gets the mass inside the query window, ten in all. The others
        // step by 0.1 from 100.0 to 999.9 and pass the window at 180.0 and 180.1, so none falls
        // into it.
        r.mass = i % 10000 == 0 ? 180.06339 : 100.0 + (i % 9000) * 0.1;
        r.charge = 0.0;
        // Records are stored as raw memory, so the file follows the struct layout of this build.
        bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
        if (i % 10000 == 0) {
            const std::string folder = base + "/ref/" + r.name;
            std::filesystem::create_directories(folder);
            // The temporary stream closes at the end of the statement. Compound 10,000 gets
            // ref/c010000/c010000.mol, a molfile without atoms.
            std::ofstream(folder + "/" + r.name + ".mol") << "x\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n";
        }
    }
    std::filesystem::create_directories(base);
    std::ofstream(base + "/vuvod.compound.info", std::ios::binary) << bytes;
    return base;
}

void BM_ReferenceFileSearch(benchmark::State& state) {
    const std::string base = compound_base();
    const double starts[] = {180.0633}, ends[] = {180.0635};
    // Allocated once outside the loop and reused; 64 entries leave room for the ten expected
    // matches.
    std::vector<MassListResult> results(64);
    std::vector<char> store(64 * kMassSearchNameSize);
    for (auto _ : state) {
        int count = 0;
        benchmark::DoNotOptimize(
            ms_mass_search_reference_files(base.c_str(), starts, ends, 0, results, store, &count));
    }
    state.counters["compounds/s"] = benchmark::Counter(
        static_cast<double>(kCompounds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceFileSearch)->Unit(benchmark::kMillisecond);

}  // namespace
