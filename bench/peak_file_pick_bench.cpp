// File-based peak picking of a 1,024 x 1,024 spectrum with 400 Gaussian
// peaks over seeded noise: the raw pick alone, with the three rejection
// filters and with clustering (points/s of the matrix, clusters/s of the
// output peaks). Once, when the image library is installed, its local-maximum
// search with the same absolute threshold is timed on the same matrix and
// printed beside it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "patterns/patterns_register.h"
#include "peaks/peak_file_pick.h"
#include "peaks/peak_report.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kFpbSide = 1024;
constexpr int kFpbPeaks = 400;  // a 20 x 20 grid
constexpr int kFpbThreshold = 3000;

// 400 Gaussian peaks (sigma 1.5 points, heights 20,000 .. 200,000, every
// fifth one negative) on a 20 x 20 grid with jitter, plus normal noise of
// sd 500.
std::vector<std::int32_t> fpb_matrix() {
    std::vector<double> m(static_cast<std::size_t>(kFpbSide) * kFpbSide, 0.0);
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 500.0);
    std::uniform_real_distribution<double> jitter(-10.0, 10.0), height(20000.0, 200000.0);
    for (double& v : m) v = noise(rng);
    for (int k = 0; k < kFpbPeaks; ++k) {
        const double r0 = 26.0 + 50.0 * (k / 20) + jitter(rng), c0 = 26.0 + 50.0 * (k % 20) + jitter(rng);
        const double h = (k % 5 == 4 ? -1.0 : 1.0) * height(rng);
        for (int r = static_cast<int>(r0) - 8; r <= static_cast<int>(r0) + 8; ++r)
            for (int c = static_cast<int>(c0) - 8; c <= static_cast<int>(c0) + 8; ++c) {
                if (r < 0 || c < 0 || r >= kFpbSide || c >= kFpbSide) continue;
                const double d2 = (r - r0) * (r - r0) + (c - c0) * (c - c0);
                m[static_cast<std::size_t>(r) * kFpbSide + c] += h * std::exp(-d2 / (2.0 * 1.5 * 1.5));
            }
    }
    std::vector<std::int32_t> out(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) out[i] = static_cast<std::int32_t>(std::lround(m[i]));
    return out;
}

// The matrix in the tile order of 64 x 64 tiles.
constexpr int kFpbTile = 64;
std::vector<std::int32_t> fpb_tiled(const std::vector<std::int32_t>& m) {
    std::vector<std::int32_t> out;
    out.reserve(m.size());
    for (int br = 0; br < kFpbSide; br += kFpbTile)
        for (int bc = 0; bc < kFpbSide; bc += kFpbTile)
            for (int r = br; r < br + kFpbTile; ++r)
                for (int c = bc; c < bc + kFpbTile; ++c) out.push_back(m[static_cast<std::size_t>(r) * kFpbSide + c]);
    return out;
}

// The reduced parameter files name one tile per axis: the tile size of the
// data file instead.
bool fpb_set_tiles(const std::filesystem::path& folder) {
    const std::string one_tile = "##$XDIM= " + std::to_string(kFpbSide) + "\n";
    const std::string tile = "##$XDIM= " + std::to_string(kFpbTile) + "\n";
    for (const char* name : {"procs", "proc2s"}) {
        const std::filesystem::path file = folder / name;
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find(one_tile);
        if (!in || at == std::string::npos) return false;
        text.replace(at, one_tile.size(), tile);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return false;
    }
    return true;
}

// The data set (64 x 64 tiles, host byte order, reduced parameter files) in
// a temp folder, removed at the end; the row-ordered matrix beside it for
// the peer.
struct FpbDataSet {
    FpbDataSet() {
        folder = std::filesystem::temp_directory_path() / ("peak_file_pick_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "pdata" / "1");
        path = (folder / "pdata" / "1" / "2rr").string();
        SpectrumHeader h{};
        fb_init_2d_plain(&h, path.c_str(), kDataNmr, kFpbSide, kFpbSide, 0.0f, 10.0f, 0.0f, 10.0f);
        h.SF[0] = h.SF[1] = 500.13f;
        h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
        h.XDIM[0] = h.XDIM[1] = kFpbTile;
        h.submatrix_bytes = kFpbTile * kFpbTile * 4;
        const std::vector<std::int32_t> m = fpb_matrix();
        const std::vector<std::int32_t> tiled = fpb_tiled(m);
        const std::int64_t bytes = static_cast<std::int64_t>(m.size()) * 4;
        matrix = (folder / "matrix.i32").string();
        ok = par_write_reduced(&h) == 0 && fpb_set_tiles(folder / "pdata" / "1") &&
             io_write_data_file(&h, path.c_str(), std::span<const std::int32_t>(tiled), bytes, 1) == bytes &&
             io_write_data_file(&h, matrix.c_str(), std::span<const std::int32_t>(m), bytes, 1) == bytes;
    }
    ~FpbDataSet() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder;
    std::string path;
    std::string matrix;
    bool ok = false;
};

void fpb_print_peer_once(const FpbDataSet& d) {
    static bool done = false;
    if (done) return;
    done = true;
    if (file_exists("/usr/bin/python3") != 0) return;
    const std::string script =
        "import sys,time\n"
        "import numpy as np\n"
        "try:\n"
        "    from skimage.feature import peak_local_max\n"
        "except ImportError:\n"
        "    print('peer: image library not installed'); sys.exit(0)\n"
        "n,t=int(sys.argv[2]),int(sys.argv[3])\n"
        "m=np.fromfile(sys.argv[1],dtype=np.int32).reshape(n,n)\n"
        "s=time.perf_counter()\n"
        "p=peak_local_max(m,min_distance=1,threshold_abs=t,exclude_border=1)\n"
        "q=peak_local_max(-m,min_distance=1,threshold_abs=t,exclude_border=1)\n"
        "dt=time.perf_counter()-s\n"
        "print('peer: local maxima %dx%d: %d peaks, %.4f s, %.1f Mpoints/s' % (n,n,len(p)+len(q),dt,n*n/dt/1e6))\n";
    int status = -1;
    ProgramRunMinimized({"/usr/bin/python3", "-c", script, d.matrix, std::to_string(kFpbSide),
                         std::to_string(kFpbThreshold)},
                        300000, &status);
    std::fflush(stdout);
}

// range(0): filter flags; range(1): cluster distance in Hz along both axes.
void BM_FilePeakPick(benchmark::State& state) {
    ui_mode = 8;
    patterns_register();
    FpbDataSet d;
    if (!d.ok) {
        state.SkipWithError("the data set could not be written");
        return;
    }
    std::FILE* quiet = std::fopen("/dev/null", "w");
    std::FILE* old = peak_report_stream_set(quiet);
    const int flags = static_cast<int>(state.range(0));
    const float hz = static_cast<float>(state.range(1));
    std::vector<PeakRecord> peaks;
    int count = 0;
    long clusters = 0;
    for (auto _ : state) {
        if (file_peak_pick(d.path.c_str(), nullptr, 0, kFpbThreshold, 0, 0, 0, 0, 0, nullptr, 0, hz, hz, flags,
                           &peaks, &count) != 0) {
            state.SkipWithError("picking failed");
            break;
        }
        clusters += count;
        benchmark::DoNotOptimize(peaks.data());
    }
    peak_report_stream_set(old);
    if (quiet) std::fclose(quiet);
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(kFpbSide) * kFpbSide * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["clusters/s"] = benchmark::Counter(static_cast<double>(clusters), benchmark::Counter::kIsRate);
    state.counters["peaks"] = count;
    fpb_print_peer_once(d);
}
BENCHMARK(BM_FilePeakPick)
    ->Args({0, 0})
    ->Args({kFilePickAllFilters, 0})
    ->Args({0, 20})
    ->Args({kFilePickAllFilters, 20})
    ->ArgNames({"filters", "cluster_hz"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
