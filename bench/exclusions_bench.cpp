// The automatic exclusion regions of a 1,024 x 1,024 COSY plane (solvent,
// water and reference on the diagonal): reading the plane, picking its
// peaks, growing the target boxes, the line-shape filter and the merged
// regions, beside numpy and scipy.ndimage on the same data file
// (bench/peers/exclusions_scipy.py: maximum_filter, label, find_objects;
// benchmark-only dependency, without python3, numpy or scipy the pair is
// skipped with a message). The ratio is peer time / our time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_peer_files.h"
#include "data/fb_lib.h"
#include "demo_data.h"
#include "display/display_register.h"
#include "toolkit/WUtils.h"
#include "vuvod/match_lib.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPlaneSide = 1024;

std::string exclusions_bench_folder() {
    // Removed with the generated files when the run ends.
    static const BenchTempFolder folder("vexa_exclusions_bench");
    return folder.path();
}

// One tile, so that the data file is the plain row-major plane.
const std::string& cosy_plane() {
    static const std::string path = [] {
        display_register();  // the unit conversions of the peak lists
        const std::string p = exclusions_bench_folder() + "/cosy/10/pdata/1/2rr";
        std::vector<vexa_demo::Peak2d> peaks = {{2.50, 2.50, 4e7}, {3.33, 3.33, 2e7}, {0.0, 0.0, 1e7}};
        for (const double s : {7.26, 7.05, 6.85, 4.10, 1.25}) peaks.push_back({s, s, 1.5e7});
        peaks.push_back({7.05, 6.85, 6e6});
        peaks.push_back({6.85, 7.05, 6e6});
        vexa_demo::write_2d(p, kPlaneSide, kPlaneSide, 400.13, 4001.3, 10.0, peaks, 7, 0, 0);
        std::ofstream(exclusions_bench_folder() + "/cosy/10/acqus")
            << "##TITLE= t\n##JCAMPDX= 5.0\n##$NUC1= <1H>\n##$NUC2= <1H>\n##$SOLVENT= <DMSO>\n##END=\n";
        return p;
    }();
    return path;
}

double exclusions_once(int* count) {
    auto h = std::make_unique<SpectrumHeader>();
    if (fb_read(h.get(), cosy_plane().c_str()) != 0) return -1.0;
    ExclusionRegion regions[32] = {};
    *count = 0;
    char error[128] = "";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = get_auto_exclusions(h.get(), 1, 1, "DMSO", 1, regions, count, error);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return rc == 0 ? s : -1.0;
}

void BM_AutoExclusions2d(benchmark::State& state) {
    int count = 0;
    double best = 1e30;
    for (auto _ : state) {
        const double s = exclusions_once(&count);
        if (s < 0) {
            state.SkipWithError("automatic exclusions failed");
            return;
        }
        best = std::min(best, s);
    }
    state.counters["regions"] = count;
    state.counters["best ms"] = best * 1e3;
}
BENCHMARK(BM_AutoExclusions2d)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AutoExclusions2dScipyPeer(benchmark::State& state) {
    int count = 0;
    double mine = 1e30;
    for (auto _ : state)
        for (int k = 0; k < 3; ++k) mine = std::min(mine, exclusions_once(&count));
    std::printf("Peer of the automatic 2D exclusions on the same plane (numpy + scipy.ndimage):\n");
    std::fflush(stdout);
    const std::string output = exclusions_bench_folder() + "/peer.out";
    int status = -1;
    if (ProgramRunMinimized({"/usr/bin/python3", bench_peer_script("exclusions_scipy.py"), cosy_plane(), output,
                             std::to_string(kPlaneSide), std::to_string(kPlaneSide), "3.0"},
                            600000, &status) != 1 ||
        status != 0) {
        std::printf("  python3, numpy or scipy not available: pair skipped\n");
        return;
    }
    double peer = 0.0;
    std::ifstream in(output, std::ios::binary);
    in.read(reinterpret_cast<char*>(&peer), sizeof peer);
    if (!in || mine <= 0) return;
    std::printf("  ours %.1f ms (%d regions), peer %.1f ms: ratio %.2f (target 1.0)\n", mine * 1e3, count,
                peer * 1e3, peer / mine);
    std::fflush(stdout);
    state.counters["ratio"] = peer / mine;
}
BENCHMARK(BM_AutoExclusions2dScipyPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
