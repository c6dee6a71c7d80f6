// Adduct assignment of 100,000 synthetic LC-MS peaks (peaks per second) and
// the bucket row of a synthetic 2,000-scan ASCII run (points per second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chemistry/chemistry_register.h"
#include "data/fb_lib.h"
#include "data/io_ms_2.h"
#include "data/shared_records.h"
#include "display/display_register.h"
#include "toolkit/err_lib.h"

namespace {

// Times adduct assignment on peaks held in memory and bucketing on an ASCII run written to disk.
// Both benchmarks call register_services first; its static initializer makes the registration
// happen once per process, however often the benchmark functions are entered. The peak list and
// the run file are built outside the timed loops, and the rates are derived from their sizes.
void register_services() {
    static const bool done = [] {
        ui_mode = 8;
        chemistry_register();
        display_register();
        return true;
    }();
    (void)done;
}

MsAdduct adduct(const char* name, double ion_mass, int n = 1) {
    MsAdduct a;
    // snprintf cuts a name that is too long for the array and still terminates it.
    std::snprintf(a.name, sizeof a.name, "%s", name);
    a.ionMass = ion_mass;
    a.charge = 1;
    a.nMolecule = n;
    a.ranking = 100;
    a.sign = '+';
    return a;
}

// 100,000 peaks over 2,000 scans (one every 0.01 min): 50 compounds a scan,
// each as [M+H]+, [M+Na]+ and an M+1 isotope, compounds eluting for 20 scans.
std::vector<MsPeakEntry> synthetic_peaks() {
    std::vector<MsPeakEntry> peaks;
    peaks.reserve(100000);
    for (int s = 0; s < 2000 && peaks.size() < 100000; ++s) {
        const double t = 0.01 * s;
        // The + 3 keeps the three peaks of a compound together. 980 scans of 102 peaks give
        // 99,960; 13 more compounds bring the list to 99,999, and no further group fits.
        for (int k = 0; k < 34 && peaks.size() + 3 <= 100000; ++k) {
            // Blocks of 20 scans share their compounds: scans 0 to 19 use 0 to 33, and scan 20
            // starts with 34, whose M is 159.2854.
            const int compound = (s / 20) * 34 + k;
            const double M = 150.0 + (compound % 3000) * 0.2731;
            const double I = 1000.0 + (compound * 37) % 5000;
            // The first and third offsets equal the ion masses passed to adduct() in
            // BM_AssignAdducts, so the peaks fit those adducts; the middle one is 1.003355 higher
            // than the first.
            peaks.push_back({M + 1.007825, t, I});
            peaks.push_back({M + 2.011180, t, I * 0.1});
            peaks.push_back({M + 22.989218, t, I * 0.4});
        }
    }
    return peaks;
}

void BM_AssignAdducts(benchmark::State& state) {
    register_services();
    SpectrumHeader header{};
    header.DataTypeCode = kDataLcMsNew;
    header.dim_code = 2;
    // 2,000 scans at 0.01 min span the 20 min given as width, in step with the times in
    // synthetic_peaks.
    header.SI[0] = 2000;
    header.width[0] = 20.0f;
    header.low_edge[0] = 20.0f;
    const std::vector<MsPeakEntry> peaks = synthetic_peaks();
    const std::vector<MsAdduct> adducts = {adduct("[M+H]+", 1.007825), adduct("[M+Na]+", 22.989218),
                                           adduct("[2M+H]+", 1.007825, 2)};
    std::vector<MsWeightCandidate> out;
    for (auto _ : state) {
        int n = 0;
        benchmark::DoNotOptimize(ms_assign_adducts(&header, peaks, '+', 15.0, 1.0, adducts, &out, &n, 0));
    }
    state.counters["peaks/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * peaks.size(),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AssignAdducts)->Unit(benchmark::kMillisecond);

void BM_BucketRow(benchmark::State& state) {
    register_services();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vexa_bench_ms_bucket";
    std::filesystem::create_directories(dir);
    const std::string run = (dir / "run.ascii").string();
    const int scans = 2000, points = 200;
    {
        std::FILE* f = std::fopen(run.c_str(), "w");
        if (!f) {
            state.SkipWithError("cannot write the run");
            return;
        }
        for (int s = 0; s < scans; ++s) {
            std::fprintf(f, "%.3f, +, ESI, ms1, full, line, 100-1000, %d,", 0.01 * s, points);
            // Masses run from 100 to about 995.56, inside the range of 100 to 1000 requested
            // below; the s % 7 term shifts them by up to 0.06 between scans.
            for (int p = 0; p < points; ++p)
                std::fprintf(f, " %.4f %d", 100.0 + p * 4.5 + (s % 7) * 0.01, 100 + (s * 31 + p * 17) % 900);
            std::fputc('\n', f);
        }
        std::fclose(f);
    }
    BucketParams params;
    params.trMin = 150.0f;
    // The size is the product of the counts 100 and 900 passed to ms_bucket_row, so all three
    // change together.
    std::vector<double> row(100 * 900);
    for (auto _ : state) benchmark::DoNotOptimize(ms_bucket_row(&params, run.c_str(), 100, 1000, 900, 0, 20, 100, 0, row));
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * scans * points,
                                                    benchmark::Counter::kIsRate);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BucketRow)->Unit(benchmark::kMillisecond);

}  // namespace
