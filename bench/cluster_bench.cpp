// Clustering of peak lists of 1,000 to 65,534 peaks (peaks/s): groups of one
// to six peaks around random centres of a 4,096 x 4,096 matrix, neighbour
// half widths 2 and 2, level 0.2, maximum cluster size 32. A cluster list
// may not pass 60,000 entries, so the largest lists (peaks and one header
// per cluster) stop there with LIST ERROR 4: "stopped" is 1 for those, and
// their log lines go to a temporary folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/list_lib.h"
#include "toolkit/err_lib.h"

namespace {

struct BenchPeaks {
    std::unique_ptr<ColumnPeakList> list = std::make_unique<ColumnPeakList>();
    int n = 0;
};

BenchPeaks grouped_peaks(int count) {
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    auto next = [&s](std::uint32_t range) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::int32_t>((s >> 33) % range);
    };
    std::vector<std::array<std::int32_t, 3>> peaks;
    while (static_cast<int>(peaks.size()) < count) {
        const std::int32_t r = 4 + next(4088), c = 4 + next(4088);
        const int members = 1 + next(6);
        for (int k = 0; k < members && static_cast<int>(peaks.size()) < count; ++k) {
            const std::int32_t v = 1000 + next(100000);
            peaks.push_back({r + next(5) - 2, c + next(5) - 2, next(5) == 0 ? -v : v});
        }
    }
    std::sort(peaks.begin(), peaks.end());
    BenchPeaks out;
    out.n = count + 2;
    for (int c = 0; c < 3; ++c) {
        out.list->at(c, 0) = c < 2 ? -kPlistGuard : 0;
        out.list->at(c, out.n - 1) = c < 2 ? kPlistGuard : 0;
        for (int i = 1; i <= count; ++i) out.list->at(c, i) = peaks[static_cast<std::size_t>(i - 1)][c];
    }
    return out;
}

void BM_ClusterBuild(benchmark::State& state) {
    ui_mode = 8;
    const int count = static_cast<int>(state.range(0));
    const BenchPeaks source = grouped_peaks(count);
    auto plist = std::make_unique<ColumnPeakList>();
    auto clist = std::make_unique<ColumnPeakList>();
    SpectrumHeader h{};
    h.D2 = h.D3 = 2;
    h.D4 = 0;
    h.D10 = 32;
    h.D11 = 0.2f;
    const std::filesystem::path old_cwd = std::filesystem::current_path();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cluster_bench_" + std::to_string(count));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    int cn = 0, result = 0;
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c) std::copy_n(source.list->column(c), source.n, plist->column(c));
        result = clist_build_clusters(&h, plist.get(), source.n, clist.get(), &cn, 0);
        benchmark::DoNotOptimize(cn);
        benchmark::ClobberMemory();
    }
    log_close();
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(folder);
    state.counters["stopped"] = result != 0 ? 1 : 0;
    if (result == 0) state.counters["clist entries"] = cn;
    state.counters["peaks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClusterBuild)->Arg(1000)->Arg(4096)->Arg(16384)->Arg(40000)->Arg(65534);

}  // namespace
