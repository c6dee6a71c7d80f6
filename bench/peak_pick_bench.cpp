// Peak picking of the peak layer: the core of "Auto peak pick" on a
// 65,536-point trace (threshold from the biggest point, raw pick, records;
// points/s) and the segmentation volumes of 2,000 peaks of a 2D data set
// (peaks/s). Once, when installed, the 1D pick of an array library
// (find_peaks with height = the same threshold) is timed on the same trace
// and printed beside it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "patterns/list_lib.h"
#include "patterns/patterns_register.h"
#include "peaks/peak_auto_pick.h"
#include "peaks/peak_volumes.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// A folder of its own below the temp folder, removed at the end.
struct PeakBenchFolder {
    explicit PeakBenchFolder(const std::string& name) {
        // The process id keeps the folders of simultaneous runs apart.
        path = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~PeakBenchFolder() {
        // Given an error code, remove_all reports a file system failure there instead of throwing,
        // which in a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// Lorentz lines of half width 2 points every 97 points on seeded noise.
std::vector<std::int32_t> bench_trace(int points) {
    // The fixed seed gives the same noise on each call, so repeated runs measure the same trace.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-300, 300);
    std::vector<std::int32_t> v(static_cast<std::size_t>(points));
    for (int k = 0; k < points; ++k) {
        const int d = k % 97 - 48;
        const double height = 10000.0 + 990000.0 * ((k / 97) % 10) / 9.0;
        // At d = 2 the denominator is 1 + 4 / 4 = 2, which gives half the height and so the half
        // width of 2 points. Dividing by 4.0 keeps the fraction that integer division would drop
        // at d = 1.
        v[static_cast<std::size_t>(k)] =
            static_cast<std::int32_t>(std::lround(height / (1.0 + d * d / 4.0) + noise(rng)));
    }
    return v;
}

void print_find_peaks_once(const std::string& file, std::int32_t threshold) {
    static bool done = false;
    if (done) return;
    done = true;
    if (file_exists("/usr/bin/python3") != 0) return;
    // The script takes the file as raw int32 values without a header and times find_peaks alone,
    // leaving out the imports and the loading.
    const std::string script =
        "import sys,time\n"
        "import numpy as np\n"
        "from scipy.signal import find_peaks\n"
        "d=np.fromfile(sys.argv[1],dtype=np.int32)\n"
        "t=time.perf_counter()\n"
        "p,_=find_peaks(d,height=int(sys.argv[2]))\n"
        "dt=time.perf_counter()-t\n"
        "print('peer: find_peaks %d points: %d peaks, %.5f s, %.1f Mpoints/s' % (d.size,p.size,dt,d.size/dt/1e6))\n";
    int status = -1;
    ProgramRunMinimized({"/usr/bin/python3", "-c", script, file, std::to_string(threshold)}, 300000, &status);
    std::fflush(stdout);
}

void BM_AutoPeakPickCore(benchmark::State& state) {
    ui_mode = 8;
    const int points = 65536;
    PeakBenchFolder folder("auto_pick_bench");
    const std::string path = (folder.path / "1r").string();
    SpectrumHeader h{};
    fb_init_1d(&h, path.c_str(), kDataNmr, points, 0.0f, 10.0f);
    // The header names the byte order of the host, which is also what np.fromfile assumes when the
    // peer reads the same file.
    h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    const std::vector<std::int32_t> trace = bench_trace(points);
    const std::int64_t bytes = static_cast<std::int64_t>(trace.size()) * 4;
    if (io_write_data_file(&h, path.c_str(), std::span<const std::int32_t>(trace), bytes, 1) != bytes) {
        state.SkipWithError("the data set could not be written");
        return;
    }
    // One buffer serves all runs, so its allocation is not timed.
    auto buffer = std::make_unique<ColumnPeakList>();
    PeakPickSettings settings;
    settings.exclude_solvent = settings.exclude_reference = 0;
    std::vector<PeakRecord> peaks;
    std::int32_t threshold = 0;
    for (auto _ : state) {
        // The threshold has to be found first because the pick uses it. The || keeps this order
        // and skips the pick when the first call fails.
        if (threshold_from_ratio(&h, -1, 5.0, &threshold, {}, nullptr, 0) != 0 ||
            pick_data_set_peaks(&h, -1, threshold, 0, settings, {}, buffer.get(), &peaks) != 0) {
            state.SkipWithError("picking failed");
            break;
        }
        benchmark::DoNotOptimize(peaks.data());
    }
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(points) *
                                                        static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["peaks"] = static_cast<double>(peaks.size());
    // This comes after the loop because it needs the threshold found there, and the file still
    // exists because the folder is only removed when the function returns.
    print_find_peaks_once(path, threshold);
}
BENCHMARK(BM_AutoPeakPickCore)->Unit(benchmark::kMillisecond);

void BM_IntegratePeakVolumes(benchmark::State& state) {
    ui_mode = 8;
    patterns_register();  // the segmentation services
    const int side = 512, peaks_wanted = 2000;
    PeakBenchFolder folder("peak_volumes_bench");
    const std::string path = (folder.path / "2rr").string();
    SpectrumHeader h{};
    fb_init_2d_plain(&h, path.c_str(), kDataNmr, side, side, 10.0f, 0.0f, 10.0f, 0.0f);
    h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    // Gaussian peaks on a grid of 45 x 45 places, 2,000 of them used.
    std::vector<std::int32_t> m(static_cast<std::size_t>(side) * side, 0);
    std::vector<PeakRecord> peaks;
    for (int k = 0; k < peaks_wanted; ++k) {
        // 45 * 45 = 2,025 places hold the 2,000 peaks. k = 1999 gives row 8 + 44 * 11 = 492, so
        // the patches reach from 4 to 496 and stay inside the 512 points without a bounds check.
        const int r0 = 8 + (k / 45) * 11, c0 = 8 + (k % 45) * 11;
        // The 9 x 9 patches have centres 11 points apart, so two empty points lie between
        // neighbours and no peak adds to another.
        for (int r = r0 - 4; r <= r0 + 4; ++r)
            for (int c = c0 - 4; c <= c0 + 4; ++c) {
                const double d2 = (r - r0) * (r - r0) + (c - c0) * (c - c0);
                m[static_cast<std::size_t>(r) * side + c] += static_cast<std::int32_t>(1.0e6 * std::exp(-d2 / 4.0));
            }
        PeakRecord p{};
        // Positions in the records count from 1 and matrix indices from 0: a peak at row 8 gets w1
        // = 9.
        p.w1 = static_cast<float>(r0 + 1);
        p.w2 = static_cast<float>(c0 + 1);
        p.intensity = 1.0e6;
        peaks.push_back(p);
    }
    const std::int64_t bytes = static_cast<std::int64_t>(m.size()) * 4;
    if (io_write_data_file(&h, path.c_str(), std::span<const std::int32_t>(m), bytes, 1) != bytes) {
        state.SkipWithError("the data set could not be written");
        return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    for (auto _ : state) {
        // The records are passed by writable pointer and reused by each run; the volumes counted
        // below are read from them after the last one.
        if (integrate_peak_volumes(&h, nullptr, fd, peaks.data(), peaks_wanted) != 0) {
            state.SkipWithError("integration failed");
            break;
        }
        benchmark::DoNotOptimize(peaks.data());
    }
    if (fd >= 0) ::close(fd);
    int with_volume = 0;
    // The comparison adds 1 or 0, so this counts the peaks with a volume above zero.
    for (const PeakRecord& p : peaks) with_volume += p.volume > 0.0;
    state.counters["with volume"] = with_volume;
    state.counters["peaks/s"] = benchmark::Counter(static_cast<double>(peaks_wanted) *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IntegratePeakVolumes)->Unit(benchmark::kMillisecond);

}  // namespace
