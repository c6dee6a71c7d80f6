// Peak verification on the stored data: 16,379 peaks (the largest 2D user
// peak list) on a 1,024 x 1,024 data set stored as one tile or in tiles of
// 64 x 64 points, moved onto their extrema (verify) or given the value at
// their point (grab), in peaks/s.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "patterns/tlist_lib.h"
#include "toolkit/err_lib.h"

namespace {

constexpr int kVerifySide = 1024;
constexpr int kVerifyPeaks = 16379;
constexpr int kVerifyStride = 16384;

std::uint32_t verify_bench_next(std::uint64_t& s) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(s >> 33);
}

// The row-ordered square matrix in tiles of side x side points, tile after
// tile along each band.
std::vector<std::int32_t> verify_bench_tiled(const std::vector<std::int32_t>& m, int side) {
    std::vector<std::int32_t> out;
    out.reserve(m.size());
    for (int r0 = 0; r0 < kVerifySide; r0 += side)
        for (int c0 = 0; c0 < kVerifySide; c0 += side)
            for (int r = r0; r < r0 + side; ++r) {
                const auto row = m.begin() + static_cast<std::ptrdiff_t>(r) * kVerifySide + c0;
                out.insert(out.end(), row, row + side);
            }
    return out;
}

// A data set of noise (+-200) with a Gaussian peak at each listed position,
// written in a temp folder (removed at the end) in tiles of the given side,
// and the peak-form list of those positions, each one point off its top.
struct VerifyBenchSet {
    explicit VerifyBenchSet(int tile) {
        folder = std::filesystem::temp_directory_path() / ("verify_peaks_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const std::string path = (folder / "2rr").string();
        fb_init_2d_plain(&header, path.c_str(), kDataNmr, kVerifySide, kVerifySide, 10.0f, 0.0f, 120.0f, 0.0f);
        header.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
        header.XDIM[0] = header.XDIM[1] = tile;
        header.submatrix_bytes = tile * tile * 4;
        std::uint64_t s = 0x853C49E6748FEA9BULL;
        std::vector<std::int32_t> m(static_cast<std::size_t>(kVerifySide) * kVerifySide);
        for (auto& v : m) v = static_cast<std::int32_t>(verify_bench_next(s) % 401) - 200;
        list.assign(3 * static_cast<std::size_t>(kVerifyStride), 0);
        list[0] = list[kVerifyStride] = -65536;
        for (int k = 1; k <= kVerifyPeaks; ++k) {
            const int r = 1 + static_cast<int>(verify_bench_next(s) % kVerifySide);
            const int c = 1 + static_cast<int>(verify_bench_next(s) % kVerifySide);
            const double top = 20000.0 + verify_bench_next(s) % 80000;
            for (int dr = -3; dr <= 3; ++dr)
                for (int dc = -3; dc <= 3; ++dc) {
                    const int rr = r - 1 + dr, cc = c - 1 + dc;
                    if (rr < 0 || rr >= kVerifySide || cc < 0 || cc >= kVerifySide) continue;
                    m[static_cast<std::size_t>(rr) * kVerifySide + cc] +=
                        static_cast<std::int32_t>(top * std::exp(-(dr * dr + dc * dc) / 2.0));
                }
            list[static_cast<std::size_t>(k)] = std::min(r + 1, kVerifySide);
            list[static_cast<std::size_t>(kVerifyStride + k)] = c;
        }
        list[kVerifyPeaks + 1] = list[kVerifyStride + kVerifyPeaks + 1] = 65536;
        const std::vector<std::int32_t> file = verify_bench_tiled(m, tile);
        const std::int64_t bytes = static_cast<std::int64_t>(file.size()) * 4;
        ok = io_write_data_file(&header, path.c_str(), std::span<const std::int32_t>(file), bytes, 1) == bytes;
    }
    ~VerifyBenchSet() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder;
    SpectrumHeader header{};
    std::vector<std::int32_t> list;
    bool ok = false;
};

// Standard output goes to /dev/null while it lives (the summary line of
// each run).
struct VerifyQuietStdout {
    int saved = -1;
    VerifyQuietStdout() {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        saved = ::dup(1);
        if (saved >= 0) ::dup2(null, 1);
        ::close(null);
    }
    ~VerifyQuietStdout() {
        if (saved < 0) return;
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
    }
    VerifyQuietStdout(const VerifyQuietStdout&) = delete;
    VerifyQuietStdout& operator=(const VerifyQuietStdout&) = delete;
};

void BM_VerifyPeaks2d(benchmark::State& state) {
    ui_mode = 8;
    const int verify = static_cast<int>(state.range(0));
    VerifyBenchSet d(static_cast<int>(state.range(1)));
    if (!d.ok) {
        state.SkipWithError("the data set could not be written");
        return;
    }
    std::vector<std::int32_t> list = d.list;
    {
        const VerifyQuietStdout quiet;
        for (auto _ : state) {
            state.PauseTiming();
            list = d.list;
            state.ResumeTiming();
            if (verify_peaks_2d(&d.header, list.data(), kVerifyStride, kVerifyPeaks + 2, verify) != 0) {
                state.SkipWithError("verification failed");
                break;
            }
            benchmark::ClobberMemory();
        }
    }
    long moved = 0;
    for (int k = 1; k <= kVerifyPeaks; ++k)
        moved += list[static_cast<std::size_t>(k)] != d.list[static_cast<std::size_t>(k)] ? 1 : 0;
    state.counters["peaks/s"] = benchmark::Counter(static_cast<double>(kVerifyPeaks) *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["moved"] = static_cast<double>(moved);
}
BENCHMARK(BM_VerifyPeaks2d)
    ->ArgNames({"verify", "tile"})
    ->ArgsProduct({{1, 0}, {kVerifySide, 64}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
