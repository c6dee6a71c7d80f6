// The line-shape filter of a 65,536-point row and the peak-region filter of
// a 1024 x 1024 data file (64 x 64 tiles), in points per second.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/lib_3d_1.h"
#include "patterns/lib_3d_2.h"
#include "toolkit/err_lib.h"

namespace {

// Noise of +-40 with a peak of height 2,000 to 20,000 every 97 points.
std::int32_t synthetic(std::int64_t i, std::int64_t j) {
    std::int32_t v = static_cast<std::int32_t>((i * 7919 + j * 104729) % 81) - 40;
    // Distance to the centre of a 97 x 97 cell, counted along the axes, so the peaks are cones
    // with a diamond-shaped base.
    const std::int64_t d = std::llabs(i % 97 - 48) + std::llabs(j % 97 - 48);
    // The added height falls linearly and would reach zero at d = 20; the cell indices choose its
    // maximum. In the first cell that is 2,000, so d = 10 adds 1,000 and d = 19 adds 100.
    if (d < 20) v += static_cast<std::int32_t>((2000 + (i / 97 + j / 97) % 10 * 2000) * (20 - d) / 20);
    return v;
}

void BM_LineshapeFilterRow(benchmark::State& state) {
    const int n = 65536;
    std::vector<std::int32_t> input(n), row(n);
    // j = 48 is the centre line of the first row of cells, so the trace crosses its peaks at full
    // height.
    for (int i = 0; i < n; ++i) input[static_cast<std::size_t>(i)] = synthetic(i, 48);
    const int threshold = static_cast<int>(state.range(0));  // 0: automatic
    for (auto _ : state) {
        // The filter gets a writable row, so the input is copied back before each run; otherwise a
        // run could start from data already filtered. The copy counts in the measured time.
        row = input;
        benchmark::DoNotOptimize(lineshape_filter_row(row.data(), n, threshold, 0, 0.0001f));
        benchmark::ClobberMemory();
    }
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineshapeFilterRow)->Arg(200)->Arg(0);

void BM_PeakRemovalStatistics(benchmark::State& state) {
    char tmpl[] = "/tmp/patterns_bench_XXXXXX";
    // mkdtemp writes the chosen name over the X characters, which is why tmpl is a writable array.
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = tmpl;
    ui_mode = 8;
    const int n = 1024, x = 64;
    SpectrumHeader in{};
    std::snprintf(in.path, sizeof in.path, "%s/2rr", dir.c_str());
    in.dim_code = 2;
    in.DataTypeCode = kDataNmr;
    in.SI[0] = in.SI[1] = n;
    in.XDIM[0] = in.XDIM[1] = x;
    in.submatrix_bytes = x * x * 4;
    SpectrumHeader out = in;
    std::snprintf(out.path, sizeof out.path, "%s/out", dir.c_str());

    // Tile order, host byte order.
    std::vector<std::int32_t> file;
    file.reserve(static_cast<std::size_t>(n) * n);
    // The loops go over tile rows, tiles, then rows and points within a tile. Point (0, 64)
    // therefore comes at index 4,096, after the whole first tile, and not at 64.
    for (int b = 0; b < n / x; ++b)
        for (int t = 0; t < n / x; ++t)
            for (int r = 0; r < x; ++r)
                for (int c = 0; c < x; ++c) file.push_back(synthetic(b * x + r, t * x + c));
    std::FILE* f = std::fopen(in.path, "wb");
    // A failed open and a short write both give false, and the folder is then removed before the
    // early return.
    const bool written = f && std::fwrite(file.data(), 4, file.size(), f) == file.size();
    if (f) std::fclose(f);
    if (!written) {
        state.SkipWithError("data file not written");
        std::filesystem::remove_all(dir);
        return;
    }
    for (auto _ : state) {
        int weakest = 0;
        benchmark::DoNotOptimize(peak_removal_statistics(&in, &out, nullptr, 200, 0, 0, 0, 0.001f, &weakest));
        benchmark::DoNotOptimize(weakest);
    }
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * n * n,
                                                    benchmark::Counter::kIsRate);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PeakRemovalStatistics)->Unit(benchmark::kMillisecond);

}  // namespace
