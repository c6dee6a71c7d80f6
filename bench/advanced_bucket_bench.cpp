// Advanced bucketing of LC-MS peak lists grouped by mass alone: 300 lists
// of 10,000 peaks (3,000,000 peaks) through the whole run (the lists read
// in each of its three passes, the buckets, the values, the column
// compression and the data file), beside a numpy sort-and-split grouping
// with the same distance rule on the same lists (bench/peers/
// advanced_bucket_numpy.py; benchmark-only dependency, without python3 or
// numpy the pair is skipped with a message). The ratio is peer time / our
// time. Also the column compression by mass and time of 5,000 columns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_peer_files.h"
#include "buckets/bucket_advanced.h"
#include "buckets/bucket_lcms_select.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_table.h"
#include "data/io_ms.h"
#include "toolkit/WUtils.h"

namespace {

constexpr int kLists = 300;
constexpr int kPeaksPerList = 10000;
constexpr double kTolerance = 0.01;

const std::string& advanced_bench_folder() {
    // Removed with the generated lists when the run ends; also the home of
    // the run's session files (its log).
    static const BenchTempFolder folder("vexa_advanced_bucket_bench");
    return folder.path();
}

// The runs: 100 scans of 100 peaks each (retention times 0.3 min apart),
// sorted by time and mass as a peak picker writes them. The masses come
// from 20,000 ions of the sample set (each at its scan, jittered well inside
// the tolerance); every list holds about half of them.
const std::vector<std::string>& lcms_runs() {
    static const std::vector<std::string> runs = [] {
        setenv("HOME", advanced_bench_folder().c_str(), 1);
        std::mt19937_64 random(11);
        std::uniform_real_distribution<double> mass(150.0, 1100.0), jitter(-0.002, 0.002), level(1e3, 1e6);
        constexpr int kScans = 100, kPerScan = kPeaksPerList / kScans;
        std::vector<std::vector<double>> ions(kScans);
        for (int c = 0; c < 2 * kPeaksPerList; ++c) ions[static_cast<std::size_t>(c % kScans)].push_back(mass(random));
        std::vector<std::string> out;
        std::vector<MsPeakEntry> peaks, scan;
        for (int r = 0; r < kLists; ++r) {
            peaks.clear();
            for (int s = 0; s < kScans; ++s) {
                std::vector<double>& pool = ions[static_cast<std::size_t>(s)];
                std::shuffle(pool.begin(), pool.end(), random);
                scan.clear();
                for (int k = 0; k < kPerScan; ++k)
                    scan.push_back({pool[static_cast<std::size_t>(k)] + jitter(random), 0.3 * s, level(random)});
                std::sort(scan.begin(), scan.end(), [](const auto& a, const auto& b) { return a.mass < b.mass; });
                peaks.insert(peaks.end(), scan.begin(), scan.end());
            }
            const std::string run = advanced_bench_folder() + "/run" + std::to_string(r) + ".cdf";
            if (ms_write_peaks(peaks, (run + ".msPeaks").c_str()) != 0) return std::vector<std::string>{};
            out.push_back(run);
        }
        return out;
    }();
    return runs;
}

// One whole run; its seconds (negative on failure) and columns.
double advanced_once(int* columns) {
    const std::vector<std::string>& runs = lcms_runs();
    if (runs.empty()) return -1.0;
    auto t = bucket_table_new();
    std::vector<const char*> paths;
    for (const std::string& r : runs) paths.push_back(r.c_str());
    if (bucket_set_spectra(t.get(), paths.data(), nullptr, static_cast<int>(paths.size())) != 0) return -1.0;
    BucketParams& b = *t->b;
    b.dataType = kBucketLcmsType;
    b.from[0] = 0.0f;  // time range shorter than the height: by mass alone
    b.to[0] = 30.0f;
    b.height = 31.0f;
    b.from[1] = 100.0f;
    b.to[1] = 1200.0f;
    b.width = static_cast<float>(kTolerance);
    b.scaleMode = 3;
    const std::string folder = advanced_bench_folder() + "/table";
    std::snprintf(t->location.folder_name, sizeof t->location.folder_name, "%s", folder.c_str());
    std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s/bucket_table", folder.c_str());
    std::filesystem::create_directories(folder);
    const auto t0 = std::chrono::steady_clock::now();
    *columns = advanced_lcms_bucketing(t.get(), 0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return *columns > 0 ? s : -1.0;
}

void BM_AdvancedBucketing(benchmark::State& state) {
    int columns = 0;
    double best = 1e30;
    for (auto _ : state) {
        const double s = advanced_once(&columns);
        if (s < 0) {
            state.SkipWithError("advanced bucketing failed");
            return;
        }
        best = std::min(best, s);
    }
    state.counters["columns"] = columns;
    state.counters["M peaks/s"] = static_cast<double>(kLists) * kPeaksPerList / best / 1e6;
}
BENCHMARK(BM_AdvancedBucketing)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_AdvancedBucketingNumpyPeer(benchmark::State& state) {
    int columns = 0;
    double mine = 1e30;
    for (auto _ : state)
        for (int k = 0; k < 2; ++k) mine = std::min(mine, advanced_once(&columns));
    std::printf("Peer of the advanced bucketing on the same 3,000,000 peaks (numpy sort-and-split):\n");
    std::fflush(stdout);
    const std::string list = advanced_bench_folder() + "/lists.txt";
    {
        std::ofstream out(list);
        for (const std::string& r : lcms_runs()) out << r << ".msPeaks\n";
    }
    const std::string output = advanced_bench_folder() + "/peer.out";
    int status = -1;
    if (ProgramRunMinimized({"/usr/bin/python3", bench_peer_script("advanced_bucket_numpy.py"), list,
                             std::to_string(kTolerance), "100", "1200", output},
                            600000, &status) != 1 ||
        status != 0) {
        std::printf("  python3 or numpy not available: pair skipped\n");
        return;
    }
    double peer = 0.0;
    std::ifstream in(output, std::ios::binary);
    in.read(reinterpret_cast<char*>(&peer), sizeof peer);
    if (!in || mine <= 0) return;
    std::printf("  ours %.1f ms (%d columns), peer %.1f ms: ratio %.2f (target 1.0)\n", mine * 1e3, columns,
                peer * 1e3, peer / mine);
    std::fflush(stdout);
    state.counters["ratio"] = peer / mine;
}
BENCHMARK(BM_AdvancedBucketingNumpyPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

// The column compression by mass and time: 5,000 columns of 300 rows.
void BM_LcmsColumnCompression(benchmark::State& state) {
    constexpr int kColumns = 5000, kRows = 300;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> mass(150.0, 1100.0), time(0.0, 30.0);
    std::vector<BucketColumnTitle> titles(kColumns);
    for (BucketColumnTitle& t : titles) t = {mass(random), time(random), 1.0, 0.0, 0.0};
    std::sort(titles.begin(), titles.end(), [](const auto& a, const auto& b) { return a.mass < b.mass; });
    std::vector<double> source(static_cast<std::size_t>(kColumns) * kRows);
    for (double& v : source) v = static_cast<double>(random() % 1000);
    std::vector<int> flags(kColumns);
    int merged = 0;
    for (auto _ : state) {
        std::vector<double> matrix = source;
        merged = compressByFinalMassTime(titles, matrix, kRows, kColumns, 0.005, 0.1, flags, nullptr);
        benchmark::DoNotOptimize(matrix.data());
    }
    state.counters["merged"] = merged;
    state.counters["columns/s"] = benchmark::Counter(kColumns, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LcmsColumnCompression)->Unit(benchmark::kMillisecond);

}  // namespace
