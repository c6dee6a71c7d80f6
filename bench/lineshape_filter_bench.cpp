// Peak-region and line-shape filters: the 2D filter of matrices in memory
// (1,024 x 1,024 and 4,096 x 1,024 points, its own peak picking), the row
// filter of given peaks (65,536 points, 1,000 peaks) and the quadratic
// Savitzky-Golay kernel of the window codes 2 .. 12 over 1,048,576 points
// (points/s). Once per window code, when installed, an array library's
// Savitzky-Golay filter (polynomial order 2) of the same row is timed and
// printed beside it with the largest difference from our kernel.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/lib_3d_1.h"
#include "patterns/lib_3d_2.h"
#include "patterns/list_lib.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Fixed-sequence generator of the synthetic data.
struct LsfRandom {
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    std::int32_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::int32_t>(s >> 33);
    }
};

// Noise of +-200 with one Gaussian peak (height 20,000 .. 100,000, either
// sign, width about 2 points) in each 32 x 32 cell.
std::vector<std::int32_t> lsf_matrix(int rows, int cols) {
    std::vector<std::int32_t> m(static_cast<std::size_t>(rows) * cols);
    LsfRandom r;
    for (auto& v : m) v = r.next() % 401 - 200;
    for (int cr = 0; cr + 32 <= rows; cr += 32)
        for (int cc = 0; cc + 32 <= cols; cc += 32) {
            const int pr = cr + 8 + r.next() % 16, pc = cc + 8 + r.next() % 16;
            const double top = (20000 + r.next() % 80000) * (r.next() % 5 == 0 ? -1 : 1);
            for (int dr = -6; dr <= 6; ++dr)
                for (int dc = -6; dc <= 6; ++dc)
                    m[static_cast<std::size_t>(pr + dr) * cols + pc + dc] +=
                        static_cast<std::int32_t>(top * std::exp(-(dr * dr + dc * dc) / 8.0));
        }
    return m;
}

void BM_LineshapeFilter2d(benchmark::State& state) {
    ui_mode = 8;
    const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
    SpectrumHeader h{};
    h.dim_code = 2;
    h.DataTypeCode = kDataNmr;
    h.SI[0] = rows;
    h.SI[1] = cols;
    const std::vector<std::int32_t> input = lsf_matrix(rows, cols);
    std::vector<std::int32_t> m = input;
    auto list = std::make_unique<ColumnPeakList>();
    std::int32_t weakest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        m = input;
        state.ResumeTiming();
        if (lineshape_filter_2d(&h, m.data(), 1000, 0.3f, &weakest, list.get(), 0) != 0) {
            state.SkipWithError("the filter failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    long kept = 0;
    for (std::int32_t v : m) kept += v != 0 ? 1 : 0;
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(rows) * cols *
                                                        static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["kept"] = static_cast<double>(kept);
    state.counters["weakest"] = weakest;
}
BENCHMARK(BM_LineshapeFilter2d)->Args({1024, 1024})->Args({4096, 1024})->Unit(benchmark::kMillisecond);

// A row of n points with noise of +-100 and the given number of Gaussian
// peaks (width about 3 points) spread evenly; their positions and tops go
// to entries 1 .. peaks of list (columns 1 and 2).
std::vector<std::int32_t> lsf_row(int n, int peaks, ColumnPeakList* list) {
    std::vector<std::int32_t> row(static_cast<std::size_t>(n));
    LsfRandom r;
    for (auto& v : row) v = r.next() % 201 - 100;
    const int spacing = n / peaks;
    for (int k = 0; k < peaks; ++k) {
        const int pos = k * spacing + spacing / 2 + r.next() % 9 - 4;
        const double top = 10000 + r.next() % 90000;
        for (int d = -12; d <= 12; ++d)
            if (pos + d >= 0 && pos + d < n)
                row[static_cast<std::size_t>(pos + d)] += static_cast<std::int32_t>(top * std::exp(-d * d / 18.0));
        if (list) {
            list->at(1, k + 1) = pos;
            list->at(2, k + 1) = row[static_cast<std::size_t>(pos)];
        }
    }
    return row;
}

void BM_LineshapeFilterRowPeaks(benchmark::State& state) {
    constexpr int kPoints = 65536, kPeaks = 1000;
    auto list = std::make_unique<ColumnPeakList>();
    const std::vector<std::int32_t> input = lsf_row(kPoints, kPeaks, list.get());
    // The filter orders the list in place: each run starts from the
    // original order.
    const std::vector<std::int32_t> positions(list->column(1), list->column(1) + kPeaks + 1);
    const std::vector<std::int32_t> tops(list->column(2), list->column(2) + kPeaks + 1);
    std::vector<std::int32_t> row = input;
    for (auto _ : state) {
        state.PauseTiming();
        row = input;
        std::copy(positions.begin(), positions.end(), list->column(1));
        std::copy(tops.begin(), tops.end(), list->column(2));
        state.ResumeTiming();
        if (lineshape_filter_row_peaks(row.data(), kPoints, 500, list.get(), kPeaks, 0, 0.3f) != 0) {
            state.SkipWithError("the filter failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    long kept = 0;
    for (std::int32_t v : row) kept += v != 0 ? 1 : 0;
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(kPoints) *
                                                        static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_LineshapeFilterRowPeaks)->Unit(benchmark::kMillisecond);

constexpr int kSavgolPoints = 1048576;

// The Savitzky-Golay peer on the row and our smoothed row (both int32 files):
// its time and the largest difference on the points both compute.
void print_savgol_peer_once(const std::vector<std::int32_t>& row, const std::vector<std::int32_t>& ours, int code) {
    static bool done[13] = {};
    if (done[code]) return;
    done[code] = true;
    if (file_exists("/usr/bin/python3") != 0) return;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("savgol_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string row_file = (folder / "row").string(), ours_file = (folder / "ours").string();
    std::ofstream(row_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * 4));
    std::ofstream(ours_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(ours.data()), static_cast<std::streamsize>(ours.size() * 4));
    const std::string script =
        "import sys,time\n"
        "import numpy as np\n"
        "from scipy import signal\n"
        "m=int(sys.argv[3])\n"
        "row=np.fromfile(sys.argv[1],dtype=np.int32).astype(np.float64)\n"
        "ours=np.fromfile(sys.argv[2],dtype=np.int32)\n"
        "best=1e9\n"
        "for _ in range(5):\n"
        "    t=time.perf_counter(); s=signal.savgol_filter(row,2*m+1,2); best=min(best,time.perf_counter()-t)\n"
        "d=np.abs(ours[m:-m]-s[m:-m]).max()\n"
        "print('peer: savgol_filter window %d: %.2f ms, %.1f Mpoints/s, largest difference %.4f' "
        "% (2*m+1,best*1e3,row.size/best/1e6,d))\n";
    int status = -1;
    ProgramRunMinimized({"/usr/bin/python3", "-c", script, row_file, ours_file, std::to_string(code)}, 300000,
                        &status);
    std::fflush(stdout);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

void BM_SavgolAt(benchmark::State& state) {
    const int code = static_cast<int>(state.range(0));
    const std::vector<std::int32_t> row = lsf_row(kSavgolPoints, 16000, nullptr);
    std::vector<std::int32_t> out(row.size(), 0);
    double factor = 1.0;
    const std::span<const std::int32_t> c = savgol_coefficients(code, &factor);
    for (auto _ : state) {
        for (int i = code; i < kSavgolPoints - code; ++i)
            out[static_cast<std::size_t>(i)] = savgol_at(row.data() + i, code, factor, c);
        benchmark::ClobberMemory();
    }
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(kSavgolPoints - 2 * code) *
                                                        static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    print_savgol_peer_once(row, out, code);
}
BENCHMARK(BM_SavgolAt)->DenseRange(2, 12)->Unit(benchmark::kMillisecond);

}  // namespace
