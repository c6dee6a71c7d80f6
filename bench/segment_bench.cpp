// Segmentation integration: one hypothesis of a 101 x 101 area holding three
// overlapping Gaussians (30 levels), beside a marker watershed of the same
// area when python3 with scikit-image is there, and the 3D growth of a
// 15 x 15 x 15 cube.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "patterns/list_lib.h"
#include "patterns/segment_lib.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kSide = 101;

struct GaussPeak {
    int row, col, height;
};
// Heights in falling order (the cluster's member order).
const GaussPeak kThreePeaks[3] = {{50, 50, 10000}, {50, 62, 8000}, {66, 40, 6000}};

std::vector<std::int32_t> three_gaussians() {
    std::vector<std::int32_t> a(static_cast<std::size_t>(kSide) * kSide, 0);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            double v = 0.0;
            for (const GaussPeak& p : kThreePeaks)
                v += p.height * std::exp(-((r - p.row) * (r - p.row) + (c - p.col) * (c - p.col)) / 50.0);
            a[static_cast<std::size_t>(r) * kSide + c] = static_cast<std::int32_t>(v);
        }
    return a;
}

// The local maximum reached by climbing from (row, col): where the
// overlapping Gaussians put the extremum near a nominal centre.
GaussPeak climb(const std::vector<std::int32_t>& a, GaussPeak p) {
    auto at = [&](int r, int c) { return a[static_cast<std::size_t>(r) * kSide + c]; };
    for (bool moved = true; moved;) {
        moved = false;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if (at(p.row + dr, p.col + dc) > at(p.row, p.col)) {
                    p.row += dr;
                    p.col += dc;
                    moved = true;
                }
    }
    p.height = at(p.row, p.col);
    return p;
}

// The watershed of scikit-image on the same area: markers at the three
// seeds, the mask |I| > threshold; one line with its rates.
void print_watershed_peer_once(const std::vector<std::int32_t>& area, const std::vector<GaussPeak>& seeds,
                               int threshold) {
    static bool done = false;
    if (done) return;
    done = true;
    if (file_exists("/usr/bin/python3") != 0) return;
    char dir[] = "/tmp/segment_bench_XXXXXX";
    if (!mkdtemp(dir)) return;
    const std::string path = std::string(dir) + "/area.i32";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(area.data()),
                  static_cast<std::streamsize>(area.size() * sizeof(std::int32_t)));
    }
    std::string markers;
    for (const GaussPeak& p : seeds)
        markers += std::to_string(p.row) + "," + std::to_string(p.col) + ";";
    const std::string script =
        "import sys,time\n"
        "import numpy as np\n"
        "try:\n"
        "    from skimage.segmentation import watershed\n"
        "except ImportError:\n"
        "    print('peer: scikit-image not installed'); sys.exit(0)\n"
        "n=int(sys.argv[2]); thr=int(sys.argv[3])\n"
        "a=np.fromfile(sys.argv[1],dtype=np.int32).reshape(n,n)\n"
        "m=np.zeros((n,n),np.int32)\n"
        "for k,rc in enumerate(sys.argv[4].strip(';').split(';')):\n"
        "    r,c=map(int,rc.split(',')); m[r,c]=k+1\n"
        "mask=np.abs(a)>thr\n"
        "reps=200; t=time.perf_counter()\n"
        "for _ in range(reps): lab=watershed(-np.abs(a),markers=m,mask=mask)\n"
        "dt=(time.perf_counter()-t)/reps\n"
        "print('peer: skimage watershed %dx%d, 3 markers: %.1f hypotheses/s, %.2f Mpoints/s' %"
        " (n,n,1/dt,n*n/dt/1e6))\n";
    int status = -1;
    ProgramRunMinimized({"/usr/bin/python3", "-c", script, path, std::to_string(kSide), std::to_string(threshold),
                         markers},
                        300000, &status);
    std::fflush(stdout);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void BM_SegmentRegionDriver(benchmark::State& state) {
    ui_mode = 8;
    const std::vector<std::int32_t> area = three_gaussians();
    auto clist = std::make_unique<ColumnPeakList>();
    clist->at(0, 1) = -1;
    clist->at(1, 1) = 3;
    std::vector<GaussPeak> members;
    for (const GaussPeak& p : kThreePeaks) members.push_back(climb(area, p));
    clist->at(2, 1) = members[0].height;
    for (int j = 0; j < 3; ++j) {
        clist->at(0, 2 + j) = members[static_cast<std::size_t>(j)].row + 1;
        clist->at(1, 2 + j) = members[static_cast<std::size_t>(j)].col + 1;
        clist->at(2, 2 + j) = members[static_cast<std::size_t>(j)].height;
    }
    const std::vector<std::uint8_t> member_flags = {1, 0, 0};
    const int reference = clist->at(2, 1);
    const int own_entry = members[0].row * kSide + members[0].col + 1;
    auto list = std::make_unique<SegmentPointList>();
    std::vector<SegmentSeed> seeds(kSegmentMaxSeeds + 1);
    std::vector<std::uint8_t> seed_flags(seeds.size());
    std::vector<std::int32_t> sectors(kSegmentListLength), labels(kSegmentListLength);
    int count = 0, seed_count = 0, show = 0;
    SegmentSums sums{};
    for (auto _ : state) {
        if (segment_prepare_2d(area, kSide, kSide, 1, 1, own_entry, &clist->at(0, 1), list.get(), &count, seeds,
                               &seed_count, 0.1f, member_flags, &show, seed_flags, sectors) != 0) {
            state.SkipWithError("preparation failed");
            break;
        }
        segment_region_driver(list.get(), seeds, sectors, count, seed_count, 30, labels, 0.1f, &sums, seed_flags,
                              reference, kSide);
        benchmark::DoNotOptimize(sums);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["hypotheses/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["points/s"] = benchmark::Counter(n * kSide * kSide, benchmark::Counter::kIsRate);
    state.counters["seeds"] = seed_count;
    state.counters["volume"] = sums.positive;
    print_watershed_peer_once(area, members, static_cast<int>(std::trunc(clist->at(2, 4) * 0.1f)));
}
BENCHMARK(BM_SegmentRegionDriver)->Unit(benchmark::kMicrosecond);

void BM_SegmentLevels3d(benchmark::State& state) {
    ui_mode = 8;
    constexpr int kEdge = 15;
    std::vector<std::int32_t> cube(static_cast<std::size_t>(kEdge) * kEdge * kEdge);
    for (int p = 0; p < kEdge; ++p)
        for (int r = 0; r < kEdge; ++r)
            for (int c = 0; c < kEdge; ++c) {
                const double d2 = (p - 7) * (p - 7) + (r - 7) * (r - 7) + (c - 7) * (c - 7);
                cube[(static_cast<std::size_t>(p) * kEdge + r) * kEdge + c] =
                    static_cast<std::int32_t>(20000.0 * std::exp(-d2 / 18.0));
            }
    auto list = std::make_unique<SegmentPointList3D>();
    std::vector<SegmentSeed> seeds(4);
    std::vector<std::int32_t> labels(kSegmentListLength);
    int count = 0, seed_count = 0, show = 0;
    float volume = 0.0f;
    for (auto _ : state) {
        if (segment_prepare_3d(cube, SegmentCube{kEdge, kEdge, kEdge}, 20000, list.get(), &count, seeds,
                               &seed_count, 0.05f, &show) != 0) {
            state.SkipWithError("preparation failed");
            break;
        }
        segment_levels_3d(list.get(), seeds, count, seed_count, 30, labels, 0.05f, &volume);
        benchmark::DoNotOptimize(volume);
    }
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEdge * kEdge * kEdge,
                                                    benchmark::Counter::kIsRate);
    state.counters["listed"] = count - 2;
}
BENCHMARK(BM_SegmentLevels3d)->Unit(benchmark::kMicrosecond);

}  // namespace
