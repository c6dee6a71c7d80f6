// The lineshape match (400 shifts x 5 passes of one 4,080-point region of
// 65,536-point spectra on disk), the signal segments of a 65,536-point row
// and the steps of the topological assignment search. The first two run
// beside numpy and scipy on the same data (bench/peers/match_shape_numpy.py:
// numpy sliding_window_view with a normalised dot per shift and pass; scipy
// ndimage binary_closing + label; benchmark-only dependency, without python3,
// numpy or scipy the pair is skipped with a message). The ratio is peer time
// / our time (1.0 or more: at least as fast).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_peer_files.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "toolkit/WUtils.h"
#include "vuvod/match_lineshape.h"
#include "vuvod/match_run.h"
#include "vuvod/match_topo.h"
#include "vuvod/signal_segments.h"

namespace {

namespace fs = std::filesystem;

// Times three parts of the matching code: the lineshape match on spectra written to disk, the
// segment search on a row in memory and the topological search on generated bucket tables. The
// first two also write their input to a binary file, run a Python peer on it and print the ratio
// of the times. The spectra are generated once and shared by both lineshape benchmarks. Timing
// helpers return a negative value on failure, and their callers test for it before using the
// result.
constexpr int kShapePoints = 65536;
constexpr int kShapeEntries = 20;
constexpr int kShapeRegionFirst = 20000;  // 0-based
constexpr int kShapeRegionLength = 4080;
constexpr int kShapeShifts = 200;         // 0.2 ppm at 0.001 ppm a point

std::string shape_folder() {
    // Being static, the folder outlives every benchmark that puts files in it.
    static const BenchTempFolder folder("vexa_match_shape_bench");
    return folder.path();
}

// Lorentzian lines moved by shift points with noise from seed; 0.001 ppm a
// point (65.536 ppm at 100 MHz).
std::vector<std::int32_t> shape_points(int shift, std::uint32_t seed) {
    // Four of the five line centres fall inside the matched region (20,000 .. 24,079); the one at
    // 40,000 lies outside. Each line has a half width of 6 points and a height of 5,000,000.
    std::vector<std::int32_t> p(kShapePoints);
    for (int i = 0; i < kShapePoints; ++i) {
        double v = 0.0;
        for (const double c : {20500.0, 21300.0, 22000.0, 23700.0, 40000.0})
            v += 5.0e6 / (1.0 + std::pow((i - shift - c) / 6.0, 2.0));
        // The unsigned product wraps, which the generator relies on. The top 8 bits become noise
        // of 0 .. 255, so a given seed and shift always produce the same spectrum.
        seed = seed * 1664525u + 1013904223u;
        p[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v) + static_cast<std::int32_t>(seed >> 24);
    }
    return p;
}

std::string write_shape_set(const std::string& name, const std::vector<std::int32_t>& points) {
    const std::string folder = shape_folder() + "/" + name + "/10/pdata/1";
    fs::create_directories(folder);
    char procs[256];
    // 6553.6 Hz at 100 MHz are 65.536 ppm, or 0.001 ppm for each of the 65,536 points. BYTORDP 0
    // declares little-endian data while the points are written in host order, so the host must be
    // little-endian.
    std::snprintf(procs, sizeof procs,
                  "##TITLE=reduced parameter file\n##JCAMPDX= 5.0\n##$BYTORDP= 0\n##$OFFSET= 65.536000\n"
                  "##$SF= 100.0\n##$SI= %d\n##$SW_p= 6553.600000000\n##END= \n",
                  kShapePoints);
    std::ofstream(folder + "/procs") << procs;
    // The temporary stream closes at the end of the statement, so the file is complete when its
    // path is returned.
    std::ofstream(folder + "/1r", std::ios::binary)
        .write(reinterpret_cast<const char*>(points.data()), static_cast<std::streamsize>(points.size() * 4));
    return folder + "/1r";
}

struct ShapeData {
    std::string master;
    std::vector<std::string> entries;
};

const ShapeData& shape_data() {
    static const ShapeData data = [] {
        ShapeData d;
        d.master = write_shape_set("master", shape_points(0, 3u));
        // The shifts run from -70 to 63 in steps of 7, within the 200 points on either side that
        // the peer is told to search; entry 10 is not shifted at all, but has its own noise.
        for (int s = 0; s < kShapeEntries; ++s)
            d.entries.push_back(
                write_shape_set("e" + std::to_string(s), shape_points(s * 7 - 70, 11u + static_cast<std::uint32_t>(s))));
        return d;
    }();
    return data;
}

// Standard output to /dev/null while it lives.
struct QuietStdout {
    int saved = -1, null_fd = -1;
    QuietStdout() {
        // Text already buffered must reach the real output before descriptor 1 is replaced. The
        // destructor flushes for the opposite reason: what was printed meanwhile has to go to
        // /dev/null before the old descriptor returns.
        std::fflush(stdout);
        saved = ::dup(1);
        null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd >= 0) ::dup2(null_fd, 1);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved >= 0) ::dup2(saved, 1);
        if (saved >= 0) ::close(saved);
        if (null_fd >= 0) ::close(null_fd);
    }
};

// Reads the master and prepares the run outside the clock, then times match_lineshape alone.
// Returns the seconds, or -1 if the master can't be read, the allocation fails or fewer than all
// 20 entries are matched.
double run_lineshape_once(const ShapeData& d) {
    auto master = std::make_unique<SpectrumHeader>();
    if (fb_read(master.get(), d.master.c_str()) != 0) return -1.0;
    auto run = std::make_unique<MatchRun>();
    if (match_run_alloc(run.get()) != 1) return -1.0;
    std::vector<const char*> list;
    for (const std::string& p : d.entries) list.push_back(p.c_str());
    match_run_set_names(run.get(), list);
    run->master = master.get();
    run->method = kMatchLineshape;
    // Region bounds count from 1 and include both ends: 20,001 .. 24,080 are the 4,080 points that
    // start at index 20,000.
    const Region region{1, 1, kShapeRegionFirst + 1, kShapeRegionFirst + kShapeRegionLength};
    // The run keeps a pointer to this local, so region must stay alive until the match has
    // returned.
    run->master_region = &region;
    QuietStdout quiet;
    const auto t0 = std::chrono::steady_clock::now();
    const int n = match_lineshape(run.get());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return n == kShapeEntries ? s : -1.0;
}

// Runs the peer script on input; its seconds, or a negative value.
double run_shape_peer(const char* mode, const std::string& input) {
    const std::string output = input + ".out";
    int status = -1;
    // Both results are needed: the call reports whether the program ran, and status whether the
    // script succeeded.
    if (ProgramRunMinimized({"/usr/bin/python3", bench_peer_script("match_shape_numpy.py"), mode, input, output},
                            1200000, &status) != 1 ||
        status != 0) {
        std::printf("  python3, numpy or scipy not available: pair skipped\n");
        return -1.0;
    }
    double peer = -1.0;
    std::ifstream in(output, std::ios::binary);
    in.read(reinterpret_cast<char*>(&peer), sizeof peer);
    // A missing or short output file makes the read fail and gives -1 instead of a partly filled
    // number.
    return in ? peer : -1.0;
}

void BM_LineshapeMatch(benchmark::State& state) {
    const ShapeData& d = shape_data();
    double best = 1e30;
    for (auto _ : state) {
        const double s = run_lineshape_once(d);
        if (s < 0) {
            state.SkipWithError("lineshape match failed");
            return;
        }
        // The fastest iteration is kept rather than the mean, which reduces the effect of disk
        // caching and other load.
        best = std::min(best, s);
    }
    state.counters["entries/s"] = kShapeEntries / best;
}
BENCHMARK(BM_LineshapeMatch)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LineshapeMatchNumpyPeer(benchmark::State& state) {
    const ShapeData& d = shape_data();
    double mine = 1e30;
    // A failed run returns -1, which stays the minimum from then on, so the test of mine below
    // also catches a failure in an earlier iteration.
    for (auto _ : state) mine = std::min(mine, run_lineshape_once(d));
    const std::string input = shape_folder() + "/lineshape.bin";
    {
        std::ofstream out(input, std::ios::binary);
        // The peer has to read the same layout: five 64-bit integers, then the master's path and
        // the entry paths, one to a line. The block around the stream closes the file before the
        // script starts.
        const std::int64_t head[5] = {kShapeEntries, kShapePoints, kShapeRegionFirst, kShapeRegionLength,
                                      kShapeShifts};
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        out << d.master << "\n";
        for (const std::string& p : d.entries) out << p << "\n";
    }
    std::printf("Peer of the lineshape match on the same files (numpy sliding_window_view + normalised dot):\n");
    std::fflush(stdout);
    const double peer = run_shape_peer("lineshape", input);
    if (peer <= 0 || mine <= 0) return;
    std::printf("  ours %.1f ms, peer %.1f ms: ratio %.2f (target 1.0)\n", mine * 1e3, peer * 1e3, peer / mine);
    std::fflush(stdout);
    state.counters["ratio"] = peer / mine;
}
BENCHMARK(BM_LineshapeMatchNumpyPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

// A row of 65,536 points with 300 signals (some pairs closer than the gap),
// zero between them as after the noise clipping.
std::vector<std::int32_t> segment_row() {
    std::vector<std::int32_t> row(kShapePoints, 0);
    for (int s = 0; s < 300; ++s) {
        // Centres are 211, 215 or 219 points apart and each signal is 13 points wide, so the zero
        // stretches are 198, 202 or 206 points long, more than kSegmentGap. The last signal ends
        // at index 64,391, inside the row.
        const int c = 100 + s * 215 + (s % 3 == 0 ? 4 : 0);
        // A triangle of height 1000 that falls to 400 at both ends, so each of its 13 points is
        // nonzero.
        for (int k = -6; k <= 6; ++k) row[static_cast<std::size_t>(c + k)] = 1000 - 100 * std::abs(k);
    }
    return row;
}

constexpr int kSegmentGap = 8;
constexpr int kSegmentRepeats = 200;

// Returns the time of all 200 repeats together, not of one row. Every repeat overwrites count and
// the same regions, so the last result is what remains.
double run_segments(const std::vector<std::int32_t>& row, int* count) {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = kShapePoints;
    h.hz_per_point[0] = 1.0f;
    std::vector<Region> regions(1024);
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kSegmentRepeats; ++r)
        *count = row_signal_segments(&h, regions.data(), 1024, row, kSegmentGap, 2.0f, 2.0f);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RowSignalSegments(benchmark::State& state) {
    const std::vector<std::int32_t> row = segment_row();
    int count = 0;
    double best = 1e30;
    for (auto _ : state) best = std::min(best, run_segments(row, &count));
    state.counters["segments"] = count;
    state.counters["rows/s"] = kSegmentRepeats / best;
    const std::string input = shape_folder() + "/segments.bin";
    {
        std::ofstream out(input, std::ios::binary);
        // The peer gets the same gap and repeat count. Both times therefore cover 200 rows: the
        // ratio uses them directly, and only the printed times are divided by the repeats.
        const std::int64_t head[3] = {kShapePoints, kSegmentGap, kSegmentRepeats};
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * 4));
    }
    std::printf("Peer of the signal segments on the same row (scipy binary_closing + label):\n");
    std::fflush(stdout);
    const double peer = run_shape_peer("segments", input);
    if (peer <= 0 || best <= 0) return;
    std::printf("  ours %.3f ms a row, peer %.3f ms: ratio %.2f (target 1.0)\n", best * 1e3 / kSegmentRepeats,
                peer * 1e3 / kSegmentRepeats, peer / best);
    std::fflush(stdout);
    state.counters["ratio"] = peer / best;
}
BENCHMARK(BM_RowSignalSegments)->Iterations(3)->Unit(benchmark::kMillisecond);

// A bucketed 2D spectrum of n diagonal positions in 1 ppm buckets, each
// coupled to its next two neighbours with unequal cross peaks.
BucketParams topo_chain(int n) {
    BucketParams b;
    b.dimension = 2;
    b.nBuckets1 = b.nBuckets2 = n;
    b.from[0] = b.from[1] = static_cast<float>(n);
    b.height = b.width = 1.0f;
    b.output.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) + 1, 0.0f);
    b.nDiagonal = n;
    for (int c = 0; c < n; ++c) {
        // Positions are bucket centres in falling order: for n = 8 they go from 7.5 down to 0.5.
        // The diagonal arrays are not resized here, so they must already have room for n values.
        b.diagonalPosition[c] = static_cast<float>(n) - 0.5f - static_cast<float>(c);
        b.diagonalSum[c] = 1.0f;
        // The bound on c + d ends the chain at the last position instead of wrapping round. Only
        // the entries with row above column are filled, with heights 1 .. 5: position 0 gets 2 and
        // 3, position 1 gets 4 and 5.
        for (int d = 1; d <= 2 && c + d < n; ++d)
            b.output[static_cast<std::size_t>((c + d) * n + c)] = static_cast<float>(1 + (c * 7 + d) % 5);
    }
    return b;
}

// The search of an entry that is the master's chain with one weaker cross
// peak, in windows of three buckets: steps per second.
void BM_TopologicalSearch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const BucketParams master = topo_chain(n);
    BucketParams entry = master;
    // Row 1, column 0 is the cross peak between the first two positions; its height drops from 2
    // to 1 while the master keeps 2.
    entry.output[static_cast<std::size_t>(1 * n + 0)] *= 0.5f;
    std::int64_t steps = 0;
    for (auto _ : state) {
        // Each iteration starts with new tables, so no earlier search result carries over.
        // Building them is inside the measured time and so lowers steps/s.
        auto t = std::make_unique<TopoTables>();
        if (!topo_build_tables(t.get(), entry, master, 1.5f)) {
            state.SkipWithError("tables refused");
            return;
        }
        topo_entry_vector(t.get());
        // Every slot is set to -1 before the search starts at depth 0, so no position counts as
        // assigned yet.
        std::fill_n(t->assignment, kTopoAssignments, -1);
        topo_search(t.get(), 0, static_cast<int>(t->entry_diagonal.size()));
        // Steps are summed over the iterations because the rate counter divides the total by the
        // total time.
        steps += t->steps;
        benchmark::DoNotOptimize(t->best);
    }
    state.counters["diagonal positions"] = n;
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TopologicalSearch)->Arg(8)->Arg(32)->Arg(128)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
