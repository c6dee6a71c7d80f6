// LC-MS conversion, MS peak picking and the isotope clean-up of one scan.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_ms.h"
#include "data/shared_records.h"
#include "toolkit/err_lib.h"

namespace {

// Times conversion and peak picking on a generated ASCII run, and the clean-up of a mass list held
// in memory. The two file benchmarks write their run once per call into a BenchDir and delete the
// derived files before each pass, so that no pass finds the results of the one before. These two
// constants set both the size of the run and the points counted for the rate.
constexpr int kScans = 2000;
constexpr int kPointsPerScan = 100;

struct BenchDir {
    std::string path;
    BenchDir() {
        // The process number in the name keeps benchmark processes running at the same time out of
        // each other's folders.
        path = (std::filesystem::temp_directory_path() / ("io_ms_bench_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(path);
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// A synthetic ASCII run of kScans line scans, 0.01 min apart.
std::string write_run(const std::string& dir, const char* name) {
    const std::string file = dir + "/" + name;
    std::ofstream out(file);
    char buf[64];
    for (int s = 0; s < kScans; ++s) {
        std::snprintf(buf, sizeof buf, "%.4f, +, ESI, ms1, full, line, 100-600, %d", s * 0.01, kPointsPerScan);
        out << buf;
        for (int i = 0; i < kPointsPerScan; ++i) {
            // Masses end at 595.297, within the 100-600 announced in the scan header. Intensities
            // stay below 100,000: scan 1 starts with 104,729 % 100,000 = 4,729.
            std::snprintf(buf, sizeof buf, ", %.4f %d", 100.0 + i * 5.003, (i * 7919 + s * 104729) % 100000);
            out << buf;
        }
        out << '\n';
    }
    return file;
}

// The endings are appended to the full name, as in conv.ascii.2rr, so the run itself stays.
// Removing a file that does not exist is no error, which the first pass relies on.
void remove_outputs(const std::string& run) {
    for (const char* ext : {".2rr", ".Arr.fb", ".Arr.pars", ".Arr.hl", ".Arr.vl", ".msPeaks", ".msPeaks.thresh"})
        std::filesystem::remove(run + ext);
}

void BM_ConvertRun(benchmark::State& state) {
    ui_mode = 8;
    BenchDir dir;
    const std::string run = write_run(dir.path, "conv.ascii");
    for (auto _ : state) {
        remove_outputs(run);
        SpectrumHeader header{};
        MsScanTable table;
        // The view points to header and table, so both are declared before it and are new in each
        // pass.
        DataSetMSView view{&header, nullptr, &table};
        benchmark::DoNotOptimize(ms_convert_to_2rr(run.c_str(), &header, &view, 0.0, nullptr, 0));
    }
    state.SetItemsProcessed(state.iterations() * kScans * kPointsPerScan);
}
BENCHMARK(BM_ConvertRun)->Unit(benchmark::kMillisecond);

void BM_PickPeaks(benchmark::State& state) {
    ui_mode = 8;
    BenchDir dir;
    const std::string run = write_run(dir.path, "pick.ascii");
    for (auto _ : state) {
        remove_outputs(run);
        BucketParams params;
        params.trMin = 1000.0f;
        params.cleanUp = 1;
        params.spikeRemoval = 1;
        params.dmass = 0.01;
        benchmark::DoNotOptimize(ms_pick_peaks(run.c_str(), &params, 0));
    }
    state.SetItemsProcessed(state.iterations() * kScans * kPointsPerScan);
}
BENCHMARK(BM_PickPeaks)->Unit(benchmark::kMillisecond);

void BM_CleanupMassList(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> masses(n), base(n);
    for (int i = 0; i < n; ++i) {
        masses[i] = 100.0 + i * 0.25;
        base[i] = 1000.0 + (i * 7919) % 5000;
    }
    std::vector<double> intensities;
    for (auto _ : state) {
        // The clean-up changes the intensities in place, so each pass starts from a fresh copy;
        // the copying is included in the time.
        intensities = base;
        ms_cleanup_mass_list(masses, intensities, n, 500.0);
        benchmark::DoNotOptimize(intensities.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CleanupMassList)->Arg(1000)->Arg(10000);

}  // namespace
