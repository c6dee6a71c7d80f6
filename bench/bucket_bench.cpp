// Bucketing as the table builders run it, beside numpy/scipy on the same
// generated data and the same mapped indices (bench/peers/bucket_numpy.py,
// benchmark-only dependency; without python3, numpy or scipy the pair is
// skipped with a message):
// - bucket_nd over 1,000 1D spectra of 65,536 points into 1,000 buckets,
//   against numpy.add.reduceat;
// - the block-wise bucketing of a 1,024 x 1,024 spectrum (64 x 64 tiles) into
//   64 x 64 buckets, against scipy.stats.binned_statistic_2d (sum);
// - writing and reading back the information and descriptor files of a
//   10,000-spectrum x 1,000-bucket table, and loading the descriptor file
//   of the other byte order against numpy.fromfile(...).byteswap().
// The peers time themselves after their data are in memory; the ratio is
// peer time / our time (1.0 or more: at least as fast as the peer).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_peer_files.h"
#include "buckets/bucket_descriptors.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_table.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "toolkit/WUtils.h"
#include "vuvod/match_cache.h"

namespace {

namespace fs = std::filesystem;

// The 1D series holds 1,000 x 65,536 int32 points, 262,144,000 bytes, in memory for the rest of
// the run once it is built.
constexpr int kSpectra1d = 1000;
constexpr int kPoints1d = 65536;
constexpr int kSide2d = 1024;
// Has to divide kSide2d: the tile loops run kSide2d / kTile2d = 16 times per axis, and a remainder
// would leave points out of the file.
constexpr int kTile2d = 64;
constexpr int kTableSpectra = 10000;
constexpr int kTableBuckets = 1000;

// The folder is created at the first call and its path stays the same afterwards, so the
// benchmarks can share the files they put there.
std::string bench_folder() {
    // Removed with the generated files when the run ends.
    static const BenchTempFolder folder("vexa_bucket_bench");
    return folder.path();
}

// Noise plus a few Lorentzian lines, deterministic.
std::int32_t synthetic_point(std::uint32_t& seed, double x, double shift) {
    // The generator state is advanced through the reference, so a point's noise depends on the
    // calls made before it with the same seed. The unsigned arithmetic wraps modulo 2^32.
    seed = seed * 1664525u + 1013904223u;
    // The shift leaves 24 bits, and dividing by 2^24 gives 0 up to just under 1, so noise lies in
    // [-0.5, 0.5) and adds at most about 1,000 to a point.
    const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    double v = 2000.0 * noise;
    // x, c and shift are fractions of the axis. A line is 5.0e6 high at its centre and half that
    // 0.002 away, about 131 of 65,536 points. The centres are far enough apart that the sum stays
    // well within int32.
    for (const double c : {0.13, 0.37, 0.52, 0.81})
        v += 5.0e6 / (1.0 + std::pow((x - c - shift) / 0.002, 2.0));
    return static_cast<std::int32_t>(v);
}

// One header serves the whole series. Spectrum s starts at points[s * kPoints1d], so s = 2 starts
// at 131,072.
struct Series1d {
    SpectrumHeader h{};
    std::vector<std::int32_t> points;  // spectrum after spectrum
};

// Built once, at the first call. Callers fetch it before their timed loop so that generating the
// 65 million points is not measured.
const Series1d& series_1d() {
    static const Series1d s = [] {
        Series1d out;
        out.h.dim_code = 1;
        out.h.SI[0] = out.h.XDIM[0] = kPoints1d;
        out.h.width[0] = 10.0f;
        out.h.low_edge[0] = 0.0f;
        // 10 / 65,536 is exact in a float, so positions computed from this step carry no rounding
        // that could move a point into a neighbouring bucket.
        out.h.step[0] = 10.0f / kPoints1d;
        out.points.resize(static_cast<std::size_t>(kSpectra1d) * kPoints1d);
        for (int s = 0; s < kSpectra1d; ++s) {
            // A seed of its own per spectrum makes the noise repeatable and independent of the
            // other spectra. The shift cycles through 0 to 0.0006 of the axis, at most about 39
            // points.
            std::uint32_t seed = 17u + static_cast<std::uint32_t>(s);
            for (int i = 0; i < kPoints1d; ++i)
                out.points[static_cast<std::size_t>(s) * kPoints1d + static_cast<std::size_t>(i)] =
                    synthetic_point(seed, static_cast<double>(i) / kPoints1d, 0.0001 * (s % 7));
        }
        return out;
    }();
    return s;
}

// Sets up b for the range 10 to 0 in steps of 0.01. The result header is needed for the call and
// dropped on return; b is what the benchmarks keep and reuse for the whole series.
void setup_1d(const SpectrumHeader& h, BucketParams* b) {
    SpectrumHeader result{};
    setup_bucket(&h, &result, 10.0f, 0.0f, 0, 0, 0, 0.01f, 0, 0, 0, 3, 1.0f, 2, ' ', 0, 0, b, nullptr);
}

// Buckets every spectrum of the series from memory; sums (when given) gets
// the results spectrum after spectrum.
void bucket_series_1d(BucketParams* b, std::vector<float>* sums) {
    const Series1d& s = series_1d();
    // bucket_nd takes a pointer to a header that may be changed, so it gets a copy and the shared
    // static header stays as it was built.
    SpectrumHeader h = s.h;
    for (int i = 0; i < kSpectra1d; ++i) {
        // The spectrum is already in memory (as a displayed trace): the cache borrows it.
        SpectrumCache cache;
        cache.dimension = 1;
        cache.filled = 1;
        // The span needs non-const elements although the series is shared and const. Writing
        // through it would change the input of later passes and of the peer file.
        cache.buffer = std::span<std::int32_t>(const_cast<std::int32_t*>(s.points.data()) +
                                                   static_cast<std::size_t>(i) * kPoints1d,
                                               kPoints1d);
        bucket_nd(&h, {}, b, &cache);
        // The same b serves the next spectrum, so its values are copied out right after the call.
        // The first nBuckets1 entries are taken, whatever the length of output.
        if (sums) sums->insert(sums->end(), b->output.begin(), b->output.begin() + b->nBuckets1);
    }
}

void BM_Bucket1d(benchmark::State& state) {
    BucketParams b;
    // This call to series_1d() also generates the data, which keeps that work outside the timed
    // loop.
    setup_1d(series_1d().h, &b);
    for (auto _ : state) {
        bucket_series_1d(&b, nullptr);
        benchmark::DoNotOptimize(b.output.data());
    }
    // The value is the work of one pass, 65,536,000 points; the library multiplies it by the
    // number of iterations and divides by the time.
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(kSpectra1d) * kPoints1d,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Bucket1d)->Unit(benchmark::kMillisecond);

// --- 2D ---------------------------------------------------------------------

std::int32_t point_2d(int r, int c) {
    // The seed depends on r and c alone, not on earlier calls, so the tiled file and the
    // row-by-row peer input get the same value for a point although they visit the points in
    // different orders.
    std::uint32_t seed = static_cast<std::uint32_t>(r) * 2654435761u + static_cast<std::uint32_t>(c);
    // One part has lines along the columns, the other along the rows. Each peak contributes about
    // 312,500 after the division, so a crossing of two lines reaches about 625,000.
    return synthetic_point(seed, static_cast<double>(c) / kSide2d, 0.0) / 16 +
           synthetic_point(seed, static_cast<double>(r) / kSide2d, 0.0) / 16;
}

// The first call writes the tiled data file and returns the header describing it. Later calls
// return the same header without writing, so the file must stay in place while the 2D benchmarks
// run.
const SpectrumHeader& spectrum_2d() {
    static const SpectrumHeader h = [] {
        SpectrumHeader out{};
        const std::string path = bench_folder() + "/2rr";
        std::snprintf(out.path, sizeof out.path, "%s", path.c_str());
        out.dim_code = 2;
        out.DataTypeCode = 64;
        // The points are written below as they lie in memory, so the header has to state the
        // host's byte order.
        out.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
        out.SI[0] = out.SI[1] = kSide2d;
        // XDIM gives the tile side and submatrix_bytes the size of one tile, 64 x 64 x 4 = 16,384
        // bytes. Both must agree with the loops that write the tiles.
        out.XDIM[0] = out.XDIM[1] = kTile2d;
        out.submatrix_bytes = kTile2d * kTile2d * 4;
        for (int k = 0; k < 2; ++k) {
            out.width[k] = 10.0f;
            out.low_edge[k] = 0.0f;
            out.step[k] = 10.0f / kSide2d;
        }
        std::vector<std::int32_t> tiles;
        tiles.reserve(static_cast<std::size_t>(kSide2d) * kSide2d);
        // Tiles follow each other row by row, and so do the points within a tile. Point r = 65, c
        // = 3 is in tile (1, 0) at row 1, column 3: index 16 x 4,096 + 64 + 3 = 65,603.
        for (int br = 0; br < kSide2d / kTile2d; ++br)
            for (int bc = 0; bc < kSide2d / kTile2d; ++bc)
                for (int i = 0; i < kTile2d; ++i)
                    for (int j = 0; j < kTile2d; ++j) tiles.push_back(point_2d(br * kTile2d + i, bc * kTile2d + j));
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any caller gets the header.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(tiles.data()), static_cast<std::streamsize>(tiles.size() * 4));
        return out;
    }();
    return h;
}

void setup_2d(const SpectrumHeader& h, BucketParams* b) {
    SpectrumHeader result{};
    // 10 / 64 = 0.15625 is exactly 16 points of 10 / 1,024, so a bucket covers 16 x 16 points and
    // each axis has 64 buckets.
    const float size = 10.0f / 64.0f;
    setup_bucket(&h, &result, 10.0f, 0.0f, 10.0f, 0.0f, size, size, 0, 0, 0, 3, 1.0f, 2, ' ', 0, 0, b, nullptr);
}

// One full pass in the order prepare, bucket, release. The header is copied anew each time, so
// nothing the calls write into it carries over to the next pass.
int bucket_2d_once(BucketParams* b) {
    SpectrumHeader h = spectrum_2d();
    if (prepare_bucketing(&h, b) != 0) return -1;
    const int rc = bucket_nd(&h, {}, b, nullptr);
    // Released also when bucket_nd fails, with its code kept in rc; otherwise a failed pass would
    // leave the prepared spectrum behind in a reused b.
    bucket_release_spectrum(&h, b);
    return rc;
}

void BM_Bucket2d(benchmark::State& state) {
    BucketParams b;
    setup_2d(spectrum_2d(), &b);
    for (auto _ : state)
        if (bucket_2d_once(&b) != 0) state.SkipWithError("bucketing failed");
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(kSide2d) * kSide2d,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Bucket2d)->Unit(benchmark::kMillisecond);

// --- the peers ----------------------------------------------------------------

// Runs the peer on input; its seconds per pass and its float32 results.
bool run_peer(const char* mode, const std::string& input, double* seconds, std::vector<float>* result) {
    const std::string output = input + ".out";
    // A result left by an earlier run must not be taken for this one's if the peer stops before
    // writing. Removing a file that does not exist is no error.
    fs::remove(output);
    int status = -1;
    if (ProgramRunMinimized({"/usr/bin/python3", bench_peer_script("bucket_numpy.py"), mode, input, output}, 600000, &status) != 1 ||
        status != 0) {
        std::printf("  python3, numpy or scipy not available: pair skipped\n");
        return false;
    }
    std::ifstream in(output, std::ios::binary);
    // The output starts with the peer's time as a double, followed by the float32 results.
    in.read(reinterpret_cast<char*>(seconds), sizeof *seconds);
    // The caller sizes result beforehand and that size decides how much is read. With nullptr the
    // time alone is taken.
    if (result) {
        in.read(reinterpret_cast<char*>(result->data()), static_cast<std::streamsize>(result->size() * 4));
    }
    // False when the file is missing or shorter than asked for, so the caller reports no ratio
    // from half-read values.
    return static_cast<bool>(in);
}

// Best of three of one run of work, in seconds.
double best_of_three(const std::function<void()>& work) {
    // Larger than any real time, so the first pass replaces it. The minimum is kept because other
    // load on the machine can only make a pass slower.
    double best = 1e30;
    for (int k = 0; k < 3; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Largest difference relative to the size of the values.
double worst_relative(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = 0.0;
    // The divisor is at least 1, so a peer value of 0 does no harm and small values are compared
    // by absolute difference. For 1000.5 against 1000 the result is 0.0005.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]) / std::max(1.0, std::fabs(static_cast<double>(b[i]))));
    // Different lengths give 1e30, which fails the tolerance in report() even if the common part
    // agrees.
    return a.size() == b.size() ? worst : 1e30;
}

// Both times are in seconds. With ours at 0.040 and the peer at 0.060 the ratio is 1.50.
void report(benchmark::State& state, double ours, double peer, double worst) {
    std::printf("  ours %.2f ms, peer %.2f ms: ratio %.2f (target 1.0), largest relative difference %.2g\n",
                ours * 1e3, peer * 1e3, peer / ours, worst);
    std::fflush(stdout);
    state.counters["ratio"] = peer / ours;
    state.counters["max rel diff"] = worst;
    // Written as a negated comparison so that a NaN also counts as a difference.
    if (!(worst <= 1e-5)) state.SkipWithError("results differ from the peer's");
}

// The 1D mapping of the table's buckets: the first point of each bucket.
void write_1d_input(const std::string& path, const BucketParams& b) {
    const SpectrumHeader& h = series_1d().h;
    const float high = h.low_edge[0] + h.width[0];
    std::vector<std::int64_t> starts;
    // -1 means no point found yet. first and end enclose the points that fall into buckets, end
    // being one past the last.
    std::int64_t first = -1, end = -1, last_k = -1;
    for (int i = 0; i < kPoints1d; ++i) {
        // Point i lies i + 1 steps below the high edge. With a range of 10 to 0, point 0 is just
        // under 10 and point 65,535 is at 0, which the strict lower bound leaves out.
        const float p = high - static_cast<float>(i + 1) * h.step[0];
        if (!(b.to[0] < p && p <= b.from[0])) continue;
        // The mapping comes from the library's own ppm_to_point, so both sides cut the spectrum at
        // the same points and the sums can be compared.
        const int k = ppm_to_point(b.from[0], p, b.height);
        if (k < 0 || k >= b.nBuckets1) continue;
        if (first < 0) first = i;
        end = i + 1;
        // A bucket starts where the index changes. Points of one bucket are neighbours, so
        // comparing with the previous index is enough.
        if (k != last_k) starts.push_back(i);
        last_k = k;
    }
    // The starts count from first, which the head carries separately, so the first start becomes
    // 0.
    for (std::int64_t& s : starts) s -= first;
    std::ofstream out(path, std::ios::binary);
    // The peer script reads this layout: five int64 values, the starts as int64, then the int32
    // points. A change here needs the same change there.
    const std::int64_t head[5] = {kSpectra1d, kPoints1d, first, end, static_cast<std::int64_t>(starts.size())};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    out.write(reinterpret_cast<const char*>(starts.data()), static_cast<std::streamsize>(starts.size() * 8));
    const auto& pts = series_1d().points;
    out.write(reinterpret_cast<const char*>(pts.data()), static_cast<std::streamsize>(pts.size() * 4));
}

void BM_Bucket1dNumpyPeer(benchmark::State& state) {
    BucketParams b;
    setup_1d(series_1d().h, &b);
    std::vector<float> ours;
    for (auto _ : state) {
        // Cleared so that ours holds one pass however often the loop runs; its size also sets how
        // many peer values are expected.
        ours.clear();
        bucket_series_1d(&b, &ours);
    }
    // Timed without collecting the sums, so copying them is not counted against the bucketing.
    const double mine = best_of_three([&] { bucket_series_1d(&b, nullptr); });
    const std::string input = bench_folder() + "/series_1d.bin";
    write_1d_input(input, b);
    std::printf("Peer bucketing of the same 1D spectra (numpy.add.reduceat):\n");
    std::fflush(stdout);
    double seconds = 0.0;
    std::vector<float> peer(ours.size());
    if (!run_peer("1d", input, &seconds, &peer)) return;
    report(state, mine, seconds, worst_relative(ours, peer));
}
BENCHMARK(BM_Bucket1dNumpyPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

// Gives the bucket of each point along one axis, with -1 for points outside. Axis 0 goes with
// height and nBuckets1, axis 1 with width and nBuckets2.
std::vector<std::int32_t> axis_indices(const SpectrumHeader& h, const BucketParams& b, int axis) {
    std::vector<std::int32_t> idx(static_cast<std::size_t>(h.SI[axis]), -1);
    const float high = h.low_edge[axis] + h.width[axis];
    const float from = b.from[axis], to = b.to[axis], size = axis == 0 ? b.height : b.width;
    const int count = axis == 0 ? b.nBuckets1 : b.nBuckets2;
    for (int i = 0; i < h.SI[axis]; ++i) {
        const float p = high - static_cast<float>(i + 1) * h.step[axis];
        // The lower edge is excluded on axis 0 and included on axis 1. The last point of this
        // spectrum is at 0, so with a range ending at 0 it is dropped on axis 0, while on axis 1
        // the check of k below decides.
        const bool in = axis == 0 ? (to < p && p <= from) : (to <= p && p <= from);  // from included
        const int k = in ? ppm_to_point(from, p, size) : -1;
        if (k >= 0 && k < count) idx[static_cast<std::size_t>(i)] = k;
    }
    return idx;
}

void BM_Bucket2dScipyPeer(benchmark::State& state) {
    BucketParams b;
    setup_2d(spectrum_2d(), &b);
    for (auto _ : state)
        if (bucket_2d_once(&b) != 0) state.SkipWithError("bucketing failed");
    const double mine = best_of_three([&] { bucket_2d_once(&b); });
    // Copied out of b for the comparison: nBuckets1 x nBuckets2 values, 4,096 for 64 x 64 buckets.
    const std::vector<float> ours(b.output.begin(), b.output.begin() + b.nBuckets1 * b.nBuckets2);
    const SpectrumHeader& h = spectrum_2d();
    const std::string input = bench_folder() + "/spectrum_2d.bin";
    {
        // The stream lives in its own block so that it is flushed and closed before the peer opens
        // the file. The order is head, axis 0 indices, axis 1 indices, points.
        std::ofstream out(input, std::ios::binary);
        const std::int64_t head[4] = {kSide2d, kSide2d, b.nBuckets1, b.nBuckets2};
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        for (int axis = 0; axis < 2; ++axis) {
            const std::vector<std::int32_t> idx = axis_indices(h, b, axis);
            out.write(reinterpret_cast<const char*>(idx.data()), static_cast<std::streamsize>(idx.size() * 4));
        }
        std::vector<std::int32_t> row(kSide2d);
        for (int r = 0; r < kSide2d; ++r) {
            // The peer gets plain rows instead of tiles; point_2d gives the values the tiled file
            // holds.
            for (int c = 0; c < kSide2d; ++c) row[static_cast<std::size_t>(c)] = point_2d(r, c);
            out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * 4));
        }
    }
    std::printf("Peer bucketing of the same 2D spectrum (scipy.stats.binned_statistic_2d):\n");
    std::fflush(stdout);
    double seconds = 0.0;
    std::vector<float> peer(ours.size());
    if (!run_peer("2d", input, &seconds, &peer)) return;
    report(state, mine, seconds, worst_relative(ours, peer));
}
BENCHMARK(BM_Bucket2dScipyPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- the table's files ---------------------------------------------------------

struct TableFiles {
    // The table lives as long as the static in big_table(). data_file is the base path to which
    // \".pars\" is added; the descriptor file lies in the same folder.
    std::unique_ptr<BucketTable> table;
    std::string data_file;
};

TableFiles& big_table() {
    static TableFiles files = [] {
        TableFiles f;
        f.table = bucket_table_new();
        BucketTable& t = *f.table;
        t.nSpectra = kTableSpectra;
        t.nBuckets = kTableBuckets;
        // The allocation gets nothing but the table, so both counts have to be set before it, and
        // the names and attributes can be filled only after it.
        bucket_table_alloc_arrays(&t);
        BucketParams& b = *t.b;
        b.dimension = 1;
        b.dataType = 64;
        b.dataSource = 1;
        b.byteOrder = io_host_byte_order();
        b.from[0] = 10.0f;
        b.to[0] = 0.0f;
        // 10 to 0 in steps of 0.01 makes 1,000 buckets, which has to agree with kTableBuckets.
        b.height = 0.01f;
        b.scaleMode = 2;
        b.multiplier = 100.0f;
        b.format = 0x1002;
        b.delimiter = ' ';
        for (int s = 0; s < kTableSpectra; ++s) {
            std::snprintf(t.spectrumPaths[static_cast<std::size_t>(s)], kBucketNameSize,
                          "/data/series/sample_%05d/10/pdata/1/1r", s);
            t.attributes->values[2][static_cast<std::size_t>(s)] = s;
        }
        const std::string folder = bench_folder() + "/table";
        fs::create_directories(folder);
        f.data_file = folder + "/bucket_table";
        std::snprintf(t.location.folder_name, sizeof t.location.folder_name, "%s", folder.c_str());
        std::snprintf(t.location.file_name, sizeof t.location.file_name, "%s", f.data_file.c_str());
        return f;
    }();
    return files;
}

void BM_TableFilesRoundTrip(benchmark::State& state) {
    TableFiles& f = big_table();
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        if (bucket_pars_save(f.table.get(), &f.table->location, 0, 1) != 0) state.SkipWithError("write failed");
        auto back = bucket_table_new();
        // The location is what tells read_bucket_pars where to look, so it is set before the call.
        // A new table per pass keeps values of the previous pass out.
        back->location = f.table->location;
        if (read_bucket_pars(back.get()) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(back->descriptors.data());
    }
    // Measured after the loop, since the first pass is what creates these files.
    bytes = fs::file_size(f.data_file + ".pars") + fs::file_size(fs::path(f.data_file).parent_path() / "bucket_description");
    // Written and read: twice the bytes of the two files.
    state.counters["bytes/s"] =
        benchmark::Counter(2.0 * static_cast<double>(bytes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TableFilesRoundTrip)->Unit(benchmark::kMillisecond);

void BM_DescriptorsSwappedLoadNumpyPeer(benchmark::State& state) {
    TableFiles& f = big_table();
    // Makes sure the descriptor file exists even when this benchmark is run alone.
    bucket_descriptors_save(f.table.get(), nullptr);
    auto t = bucket_table_new();
    t->nBuckets = kTableBuckets;
    t->location = f.table->location;
    t->b->format = 0x8000;  // loaded from the file, never computed
    // The order is 0 or 1, so 1 minus the host's is the other one, and the load has to swap the
    // doubles.
    t->b->byteOrder = 1 - io_host_byte_order();
    for (auto _ : state)
        if (bucket_descriptors_load(t.get()) != 0) state.SkipWithError("load failed");
    // One load is short, so 100 are timed together and the best time is divided by 100.
    const double mine = best_of_three([&] {
        for (int k = 0; k < 100; ++k) bucket_descriptors_load(t.get());
    }) / 100.0;
    std::printf("Peer load of the same descriptor file with swapped doubles (numpy.fromfile + byteswap):\n");
    std::fflush(stdout);
    double seconds = 0.0;
    // The descriptor file itself is the peer's input, so its result lands beside it with \".out\"
    // added. nullptr asks for the time alone.
    if (!run_peer("swap", (fs::path(f.data_file).parent_path() / "bucket_description").string(), &seconds, nullptr))
        return;
    state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(kTableBuckets) * 152.0 / mine);
    // No values are compared here, so the difference passed is a plain 0.
    report(state, mine, seconds, 0.0);
}
BENCHMARK(BM_DescriptorsSwappedLoadNumpyPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
