// Segmentation integration: one hypothesis of a 101 x 101 area holding three
// overlapping Gaussians (30 levels), the 3D growth of a 15 x 15 x 15 cube,
// and beside scikit-image's marker watershed of the same area
// (bench/peers/watershed_skimage.py, markers at the seeds, mask above the
// list threshold) the hypothesis of 101 x 101 and the reduced growth of a
// 512 x 512 area with nine peaks. Rounds alternate between ours and the
// peer; the counters give the medians and their ratio (ours / peer).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "patterns/list_lib.h"
#include "patterns/segment_lib.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kSide = 101;

// Positions are zero-based. The same type holds nominal centres, climbed extrema and watershed
// seeds, and its height is the true area value only in the latter two.
struct GaussPeak {
    int row, col, height;
};
// Heights in falling order (the cluster's member order).
const GaussPeak kThreePeaks[3] = {{50, 50, 10000}, {50, 62, 8000}, {66, 40, 6000}};

// Each point sums all three peaks and is then truncated. At (50, 50) the strongest gives 10000,
// the second, 12 columns away, about 449 and the third about 5, so 10453 is stored, more than the
// nominal height.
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
    // No bounds are checked, so the climb has to stay off the border. The nominal centres lie at
    // least 34 points inside.
    auto at = [&](int r, int c) { return a[static_cast<std::size_t>(r) * kSide + c]; };
    for (bool moved = true; moved;) {
        moved = false;
        // p moves during the scan, so the remaining offsets count from the new place. Each move
        // needs a strictly higher value, which makes the loop end and stops it on a plateau. The
        // first peak goes from (50, 50) to (50, 51), where the neighbour's flank lifts the sum to
        // 10516.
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

// The hypothesis of the strongest of the three Gaussians: its cluster of
// the three climbed extrema, the own entry and the reference intensity.
struct ThreeGaussHypothesis {
    // Members are initialised in declaration order before the constructor body runs, so the area
    // is ready when the climbs read it.
    std::vector<std::int32_t> area = three_gaussians();
    std::unique_ptr<ColumnPeakList> clist = std::make_unique<ColumnPeakList>();
    std::vector<GaussPeak> members;
    std::vector<std::uint8_t> member_flags = {1, 0, 0};
    int reference = 0;
    int own_entry = 0;

    ThreeGaussHypothesis() {
        // Column 1 is the head of the cluster: it holds the member count and the height of the
        // first member. The members follow from column 2, which is why callers pass the address of
        // at(0, 1).
        clist->at(0, 1) = -1;
        clist->at(1, 1) = 3;
        for (const GaussPeak& p : kThreePeaks) members.push_back(climb(area, p));
        clist->at(2, 1) = members[0].height;
        for (int j = 0; j < 3; ++j) {
            // The list counts rows and columns from 1, the climbed positions from 0, hence the
            // added one.
            clist->at(0, 2 + j) = members[static_cast<std::size_t>(j)].row + 1;
            clist->at(1, 2 + j) = members[static_cast<std::size_t>(j)].col + 1;
            clist->at(2, 2 + j) = members[static_cast<std::size_t>(j)].height;
        }
        reference = clist->at(2, 1);
        // The entry is the one-based position in the area read row by row. The strongest extremum
        // at (50, 51) gives 50 * 101 + 51 + 1 = 5102.
        own_entry = members[0].row * kSide + members[0].col + 1;
    }
};

void BM_SegmentRegionDriver(benchmark::State& state) {
    ui_mode = 8;
    const ThreeGaussHypothesis h;
    const std::vector<std::int32_t>& area = h.area;
    const std::unique_ptr<ColumnPeakList>& clist = h.clist;
    const std::vector<std::uint8_t>& member_flags = h.member_flags;
    const int reference = h.reference;
    const int own_entry = h.own_entry;
    auto list = std::make_unique<SegmentPointList>();
    // The flags are sized from the seeds, so both arrays grow together if the seed limit changes.
    std::vector<SegmentSeed> seeds(kSegmentMaxSeeds + 1);
    std::vector<std::uint8_t> seed_flags(seeds.size());
    std::vector<std::int32_t> sectors(kSegmentListLength), labels(kSegmentListLength);
    int count = 0, seed_count = 0, show = 0;
    SegmentSums sums{};
    for (auto _ : state) {
        // Preparation belongs to the timed work: it fills the list, seeds, flags and sectors that
        // the driver takes next, so the two calls must stay in this order within each iteration.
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
    // One hypothesis counts as the whole area, 101 x 101 = 10201 points, however many of them are
    // listed.
    state.counters["points/s"] = benchmark::Counter(n * kSide * kSide, benchmark::Counter::kIsRate);
    state.counters["seeds"] = seed_count;
    state.counters["volume"] = sums.positive;
}
BENCHMARK(BM_SegmentRegionDriver)->Unit(benchmark::kMicrosecond);

void BM_SegmentLevels3d(benchmark::State& state) {
    ui_mode = 8;
    constexpr int kEdge = 15;
    std::vector<std::int32_t> cube(static_cast<std::size_t>(kEdge) * kEdge * kEdge);
    for (int p = 0; p < kEdge; ++p)
        for (int r = 0; r < kEdge; ++r)
            for (int c = 0; c < kEdge; ++c) {
                // The peak sits in the middle of the cube at (7, 7, 7), where the exponent is zero
                // and the value is exactly 20000, the reference height passed to the preparation.
                // At a corner the squared distance is 147 and the value falls to 5.
                const double d2 = (p - 7) * (p - 7) + (r - 7) * (r - 7) + (c - 7) * (c - 7);
                // Planes vary slowest and columns fastest; the centre is element (7 * 15 + 7) * 15
                // + 7 = 1687.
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

// --- beside the watershed --------------------------------------------------------

std::string segb_peer_script() {
    // With an error code, a link that cannot be read gives an empty path instead of an exception,
    // and the other candidates are still tried.
    std::error_code ec;
    const std::string script = "bench/peers/watershed_skimage.py";
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The script is looked for under the working directory, then under the parent of the
    // executable's folder, then beside this source. If none exists, the relative path is returned
    // all the same.
    for (const std::filesystem::path& c :
         {std::filesystem::path(script), exe.parent_path().parent_path() / script,
          std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "peers/watershed_skimage.py", ec)})
        if (std::filesystem::exists(c, ec)) return c.string();
    return script;
}

// The vector is taken by value, so sorting leaves the caller's order alone. With an even count the
// upper middle value is returned: 1, 2, 3, 4 gives 3.
double segb_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A side x side area of `peaks` Gaussians of random place, height and width
// (fixed generator), the seeds at its strict interior maxima.
struct SegbArea {
    // The seeds are kept in falling height, so the last one is the weakest; the list threshold is
    // taken from it.
    int side = 0;
    std::vector<std::int32_t> values;
    std::vector<GaussPeak> seeds;
};

SegbArea segb_area(int side, int peaks) {
    SegbArea a;
    a.side = side;
    a.values.assign(static_cast<std::size_t>(side) * side, 0);
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    struct G {
        double r, c, h, w;
    };
    std::vector<G> gs;
    // Braces evaluate from left to right, so the draws go to row, column, height and width in that
    // order; reordering them changes the area. Centres keep a tenth of the side from each border.
    // The width term scales with the area, about 20 to 82 for side 101 and 524 to 2097 for side
    // 512, so the peaks cover a similar share of either size.
    for (int k = 0; k < peaks; ++k)
        gs.push_back({side * (0.1 + 0.8 * u(gen)), side * (0.1 + 0.8 * u(gen)), 3000 + 7000 * u(gen),
                      side * side * (0.002 + 0.006 * u(gen))});
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            double v = 0.0;
            for (const G& g : gs) v += g.h * std::exp(-((r - g.r) * (r - g.r) + (c - g.c) * (c - g.c)) / g.w);
            a.values[static_cast<std::size_t>(r) * side + c] = static_cast<std::int32_t>(v);
        }
    // The outermost rows and columns are skipped so that all eight neighbours exist. An equal
    // neighbour already rules a point out, and peaks that merge leave one maximum, so there can be
    // fewer seeds than Gaussians.
    for (int r = 1; r + 1 < side; ++r)
        for (int c = 1; c + 1 < side; ++c) {
            const std::int32_t v = a.values[static_cast<std::size_t>(r) * side + c];
            bool strict = v > 0;
            for (int dr = -1; dr <= 1 && strict; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if ((dr || dc) && a.values[static_cast<std::size_t>(r + dr) * side + c + dc] >= v) strict = false;
            if (strict) a.seeds.push_back({r, c, v});
        }
    std::sort(a.seeds.begin(), a.seeds.end(), [](const GaussPeak& x, const GaussPeak& y) { return x.height > y.height; });
    return a;
}

// The peer's seconds per call on the area, `calls` of them; empty when
// python3, numpy or scikit-image is missing.
std::vector<double> segb_peer(const std::string& folder, const std::vector<std::int32_t>& area, int side,
                              const std::vector<GaussPeak>& seeds, int threshold, int calls) {
    const std::string input = folder + "/area.bin", output = folder + "/times.txt";
    {
        // The inner block closes the stream, which flushes the input file before the peer is
        // started.
        std::ofstream out(input, std::ios::binary);
        // The input starts with both sides, the threshold and the seed count, followed by
        // zero-based row and column pairs and then the area, all as 32-bit integers. Nine seeds
        // make 4 + 18 = 22 integers, or 88 bytes, before the first point. The peer script must
        // read the same layout.
        std::vector<std::int32_t> head = {side, side, threshold, static_cast<std::int32_t>(seeds.size())};
        for (const GaussPeak& p : seeds) {
            head.push_back(p.row);
            head.push_back(p.col);
        }
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size() * 4));
        out.write(reinterpret_cast<const char*>(area.data()), static_cast<std::streamsize>(area.size() * 4));
    }
    std::vector<double> times;
    int status = -1;
    // All rounds share this file name, so an old result is removed first; otherwise the times of
    // an earlier round could be read again.
    std::filesystem::remove(output);
    // Only a return of 1 together with exit status 0 counts as a run. Anything else gives an empty
    // vector, which the caller treats as an absent peer.
    if (ProgramRunMinimized({"/usr/bin/python3", segb_peer_script(), input, output, std::to_string(calls)}, 600000,
                            &status) != 1 ||
        status != 0)
        return times;
    std::ifstream in(output);
    for (double t = 0.0; in >> t;) times.push_back(t);
    return times;
}

// Alternating rounds of `ours` (seconds of one call) and the peer.
void segb_rounds(benchmark::State& state, const std::function<double()>& ours, const std::vector<std::int32_t>& area,
                 int side, const std::vector<GaussPeak>& seeds, int threshold, int calls_per_round) {
    const std::string folder = std::filesystem::temp_directory_path().string() + "/vexa_segment_bench_" +
                               std::to_string(getpid());
    std::filesystem::create_directories(folder);
    constexpr int kRounds = 5;
    std::vector<double> mine, peer;
    // The result of this first call is dropped, so first-use costs such as touching fresh memory
    // stay out of the medians.
    ours();  // warm-up
    for (auto _ : state) {
        // Switching sides within each round spreads slow drifts of the machine, such as its clock
        // rate, over both sets of samples.
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < calls_per_round; ++k) {
                const double s = ours();
                // A negative time is the failure signal of the callable. This return bypasses the
                // removal after the loop, so the folder is deleted here as well.
                if (s < 0) {
                    state.SkipWithError("segmentation failed");
                    std::filesystem::remove_all(folder);
                    return;
                }
                mine.push_back(s);
            }
            for (double t : segb_peer(folder, area, side, seeds, threshold, calls_per_round)) peer.push_back(t);
        }
    }
    std::filesystem::remove_all(folder);
    state.counters["ours_ms"] = 1e3 * segb_median(mine);
    if (peer.empty()) {
        std::printf("  python3, numpy or scikit-image not available\n");
        return;
    }
    state.counters["watershed_ms"] = 1e3 * segb_median(peer);
    // A ratio below 1 means that our call is the faster one. The return above for an empty peer
    // also keeps this division from meeting the zero median of an empty vector.
    state.counters["ratio"] = segb_median(mine) / segb_median(peer);
}

// One hypothesis of the three Gaussians (prepare and 30 levels) beside the
// watershed of its area.
void BM_SegmentHypothesisBesideWatershed(benchmark::State& state) {
    ui_mode = 8;
    const ThreeGaussHypothesis h;
    const std::vector<std::int32_t>& area = h.area;
    const std::unique_ptr<ColumnPeakList>& clist = h.clist;
    const std::vector<GaussPeak>& members = h.members;
    const std::vector<std::uint8_t>& member_flags = h.member_flags;
    const int reference = h.reference;
    const int own_entry = h.own_entry;
    auto list = std::make_unique<SegmentPointList>();
    std::vector<SegmentSeed> seeds(kSegmentMaxSeeds + 1);
    std::vector<std::uint8_t> seed_flags(seeds.size());
    std::vector<std::int32_t> sectors(kSegmentListLength), labels(kSegmentListLength);
    // The callable reads the clock itself, so file writing and the start of the peer stay out of
    // its result. The buffers are captured by reference and reused, which keeps their allocation
    // out as well.
    auto ours = [&]() {
        int count = 0, seed_count = 0, show = 0;
        SegmentSums sums{};
        const auto t0 = std::chrono::steady_clock::now();
        if (segment_prepare_2d(area, kSide, kSide, 1, 1, own_entry, &clist->at(0, 1), list.get(), &count, seeds,
                               &seed_count, 0.1f, member_flags, &show, seed_flags, sectors) != 0)
            return -1.0;
        segment_region_driver(list.get(), seeds, sectors, count, seed_count, 30, labels, 0.1f, &sums, seed_flags,
                              reference, kSide);
        benchmark::DoNotOptimize(sums);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    // Column 4 holds the third and weakest member. Its height of 6008 times 0.1 truncates to 600,
    // the limit for the peer's mask; the factor matches the 0.1f given to the preparation.
    segb_rounds(state, ours, area, kSide, members, static_cast<int>(std::trunc(clist->at(2, 4) * 0.1f)), 200);
}
// One iteration is enough because the rounds repeat the calls themselves. Real time is used since
// the peer runs in its own process, whose work this process's CPU time does not include.
BENCHMARK(BM_SegmentHypothesisBesideWatershed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reduced growth of a 512 x 512 area (list threshold a tenth of the
// weakest seed, 30 levels) beside the watershed of the area.
void BM_SegmentLevelsBesideWatershed(benchmark::State& state) {
    ui_mode = 8;
    const int side = static_cast<int>(state.range(0));
    const SegbArea a = segb_area(side, 9);
    // back() is the weakest seed thanks to the falling order, and it requires the area to have at
    // least one seed.
    const int threshold = static_cast<int>(std::trunc(a.seeds.back().height * 0.1f));
    // Two extra entries bracket the points, so entry 0 and entry n + 1 are markers and the points
    // occupy 1 to n.
    const int n = side * side, length = n + 2;
    std::vector<std::int32_t> columns(3 * static_cast<std::size_t>(length)), labels(static_cast<std::size_t>(length));
    std::vector<SegmentSeed> seeds;
    auto ours = [&]() {
        const auto t0 = std::chrono::steady_clock::now();
        // The three columns share one allocation and follow each other at a distance of length, so
        // the vector must not be resized while these pointers are in use.
        std::int32_t* lr = columns.data();
        std::int32_t* lc = lr + length;
        std::int32_t* lv = lc + length;
        // The end markers carry coordinates of -65536 and 65536, far outside the range 1 to side
        // of listed points, and a value of zero.
        lr[0] = lc[0] = -65536;
        lv[0] = 0;
        for (int e = 1; e <= n; ++e) {
            const std::int32_t v = a.values[static_cast<std::size_t>(e - 1)];
            // Points at or below the threshold are zeroed but keep their entry, so the entry
            // number still gives the position. With side 512, entry 514 is row 2, column 2.
            const bool listed = std::abs(v) > threshold;
            lr[e] = listed ? 1 + (e - 1) / side : 0;
            lc[e] = listed ? 1 + (e - 1) % side : 0;
            lv[e] = listed ? v : 0;
        }
        lr[n + 1] = lc[n + 1] = 65536;
        lv[n + 1] = 0;
        seeds.clear();
        // The seeds use the same one-based entry numbers as the list, so the two formulas must
        // change together.
        for (const GaussPeak& p : a.seeds) seeds.push_back({p.row * side + p.col + 1, p.height});
        SegmentSums sums{};
        segment_by_levels(lr, lc, lv, length, seeds, length, static_cast<int>(seeds.size()), 30, labels, 0.1f, &sums);
        benchmark::DoNotOptimize(sums);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    state.counters["seeds"] = static_cast<double>(a.seeds.size());
    // The larger area gets 10 calls per round and the smaller 100, which makes 50 and 500 samples
    // a side over the five rounds.
    segb_rounds(state, ours, a.values, side, a.seeds, threshold, side > 200 ? 10 : 100);
}
BENCHMARK(BM_SegmentLevelsBesideWatershed)->Arg(101)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
