// 3D peak picking, integration and the automatic 3D scan on synthetic cubes:
//   pick_3d_peaks_from_file  128^3 and 256^3 cubes in 16^3 tiles, points/s,
//                            bytes read and pass-2 reads
//   integrate_3d_boxes       1,000 peaks of a 128^3 cube (the box loop of
//                            integrate_3d_hlist without its form), peaks/s
//   auto_scan_3d             a 128^3 display cube, 8 levels, w2w3 planes, planes/s
// Side by side, printed once when /usr/bin/python3 has them (benchmark only):
// scipy.ndimage.maximum_filter (size 3) over the same cube for the picker's
// candidate set, skimage.measure.find_contours per plane for the scan.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "display/contour_trace.h"
#include "display/display_types.h"
#include "display/plane_cache.h"
#include "patterns/lib_3d_object.h"
#include "patterns/pick_3d.h"
#include "patterns/scan_3d.h"
#include "patterns/tlist_lib.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"

namespace {

// The side of a cube must be a multiple of this, because write_tiled cuts whole tiles without
// padding: 128 gives 8 tiles per axis, 256 gives 16.
constexpr int kP3bTile = 16;
// Lies below the lowest lattice peak of 3000 and far above the ripple of at most 48, so the ripple
// alone yields no peak. The scipy script gets the same value.
constexpr std::int32_t kP3bThreshold = 2000;

// Peaks on a lattice of 12-point spacing with heights 3,000..10,000 and a
// low ripple; value at 0-based (a, b, c).
std::int32_t p3b_value(int a, int b, int c) {
    // Integer division finds the nearest multiple of 12: 17 gives 23 / 12 * 12 = 12, while 18
    // gives 24 / 12 * 12 = 24.
    const int pa = (a + 6) / 12 * 12, pb = (b + 6) / 12 * 12, pc = (c + 6) / 12 * 12;
    const double d2 = (a - pa) * (a - pa) + (b - pb) * (b - pb) + (c - pc) * (c - pc);
    // The height depends only on the lattice point, so every run sees the same cube. At (12, 12,
    // 12) the sum is 588, 588 % 8 is 4, and the height is 7000.
    const int height = 3000 + ((pa * 7 + pb * 13 + pc * 29) % 8) * 1000;
    // One point beside a peak of 7000 the Gaussian has fallen to about 5015, and halfway to the
    // next peak to practically nothing. The remainder runs from 0 to 96, so the ripple stays
    // within -48..48.
    return static_cast<std::int32_t>(height * std::exp(-d2 / 3.0)) + ((a * 31 + b * 17 + c * 7) % 97) - 48;
}

// The cube written tiled as "3rrr" and plain (w3 fastest) for the peers.
struct P3bCube {
    // Any failure leaves ok false, which the benchmarks check before using the cube. The object
    // owns the descriptor and the temporary directory; a copy would release both twice, so it is
    // passed by reference.
    explicit P3bCube(int side) : n(side) {
        char tmpl[] = "/tmp/pick_3d_bench_XXXXXX";
        // mkdtemp writes the final name into the array, so this must not be a string literal. On
        // failure dir stays empty and fd stays -1, and the destructor has nothing to do.
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        ::setenv("ANALYSIS_HOME_D", dir.c_str(), 1);
        const std::string path = dir + "/3rrr";
        plain = dir + "/cube.i32";
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.dim_code = 4;
        h.DataTypeCode = kDataNmr;
        for (int k = 0; k < 3; ++k) {
            h.SI[k] = side;
            h.XDIM[k] = kP3bTile;
            // The 256 cube is capped at 128 here, while the 128 cube keeps its full size.
            h.reduced_size[k] = std::min(side, 128);
            h.hz_per_point[k] = 5.0f;
            h.low_edge[k] = 1.0f;
            // The width is the side times the step set below, 1.28 for a side of 128.
            h.width[k] = 0.01f * static_cast<float>(side);
            h.step[k] = 0.01f;
        }
        // 16 * 16 * 16 values of 4 bytes make 16384 bytes per tile, the block size that
        // write_tiled produces.
        h.submatrix_bytes = kP3bTile * kP3bTile * kP3bTile * 4;
        h.D8 = kP3bThreshold;
        h.D12 = h.D13 = h.D14 = 30.0f;
        h.D19 = 0.5f;
        h.D20 = 30;
        // Indexed as (a * side + b) * side + c with c fastest. The cast comes first so that the
        // whole product is computed in std::size_t.
        values.resize(static_cast<std::size_t>(side) * side * side);
        for (int a = 0; a < side; ++a)
            for (int b = 0; b < side; ++b)
                for (int c = 0; c < side; ++c)
                    values[(static_cast<std::size_t>(a) * side + b) * side + c] = p3b_value(a, b, c);
        ok = write_tiled(path) && write_plain();
        // Opened only after the file is written and closed, and kept open for the life of the
        // object, so the measured loops do not include opening it.
        fd = ::open(path.c_str(), O_RDONLY);
        ok = ok && fd >= 0;
    }
    ~P3bCube() {
        if (fd >= 0) ::close(fd);
        // With the error code, remove_all reports a failure without throwing, which a destructor
        // must not do.
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    // Writes tile after tile, the third axis fastest both among the tiles and inside each one.
    // Point (0, 0, 16) is therefore the first value of the second tile, at byte 16384, and not the
    // 17th value of the file.
    bool write_tiled(const std::string& path) const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        std::vector<std::int32_t> tile(static_cast<std::size_t>(kP3bTile) * kP3bTile * kP3bTile);
        for (int t0 = 0; t0 < n; t0 += kP3bTile)
            for (int t1 = 0; t1 < n; t1 += kP3bTile)
                for (int t2 = 0; t2 < n; t2 += kP3bTile) {
                    std::size_t k = 0;
                    for (int a = 0; a < kP3bTile; ++a)
                        for (int b = 0; b < kP3bTile; ++b)
                            for (int c = 0; c < kP3bTile; ++c)
                                tile[k++] = values[(static_cast<std::size_t>(t0 + a) * n + t1 + b) * n + t2 + c];
                    std::fwrite(tile.data(), 4, tile.size(), f);
                }
        return std::fclose(f) == 0;
    }
    // Raw 32-bit integers in the order of values, which is what np.fromfile and reshape(n, n, n)
    // in the peer scripts expect.
    bool write_plain() const {
        std::FILE* f = std::fopen(plain.c_str(), "wb");
        if (!f) return false;
        std::fwrite(values.data(), 4, values.size(), f);
        return std::fclose(f) == 0;
    }

    int n;
    std::string dir, plain;
    SpectrumHeader h{};
    std::vector<std::int32_t> values;
    // -1 means not open; the destructor tests for it.
    int fd = -1;
    bool ok = false;
};

// Standard output sent to /dev/null while the measured loop prints its
// per-peak lines; restored on restore() or at the end of the scope.
class P3bQuietStdout {
public:
    P3bQuietStdout() {
        // Text buffered so far belongs on the real output and must leave before the descriptor is
        // switched.
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        // Switched only if the old output could be saved, since otherwise there would be no way
        // back. If either call fails, the output simply stays visible.
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDOUT_FILENO);
        if (null >= 0) ::close(null);
    }
    ~P3bQuietStdout() { restore(); }
    // A copy would restore and close the same saved descriptor a second time.
    P3bQuietStdout(const P3bQuietStdout&) = delete;
    P3bQuietStdout& operator=(const P3bQuietStdout&) = delete;
    void restore() {
        // What the loop left in the buffer has to go to /dev/null, so this flush comes before
        // standard output is put back.
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
        }
        // Marks the output as restored, so that the destructor after an explicit restore() does
        // nothing more than flush.
        saved_ = -1;
    }

private:
    int saved_ = -1;
};

void p3b_peer(const std::string& script, const std::vector<std::string>& args) {
    if (::access("/usr/bin/python3", X_OK) != 0) {
        std::printf("peer: /usr/bin/python3 not available\n");
        return;
    }
    // With -c the script sees its own arguments from sys.argv[1] on.
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = -1;
    // Our buffered lines go out before the other process starts, so they cannot appear after what
    // it prints.
    std::fflush(stdout);
    ProgramRunMinimized(argv, 600000, &status);
    std::fflush(stdout);
}

void p3b_maximum_filter_peer(const P3bCube& c) {
    // The benchmark library may call a benchmark function several times while it looks for an
    // iteration count. One flag per cube size lets the peer run once for each.
    static bool done[2] = {false, false};
    bool& d = done[c.n > 128 ? 1 : 0];
    if (d) return;
    d = true;
    // A point is a candidate if it equals the maximum of its 3x3x3 neighbourhood and reaches the
    // threshold, or equals the minimum and lies below the negative threshold. Points outside the
    // cube count as 0. Loading the file is not part of the printed time.
    const std::string script =
        "import sys,time\n"
        "import numpy as np\n"
        "try:\n"
        "    from scipy import ndimage\n"
        "except ImportError:\n"
        "    print('peer: scipy not installed'); sys.exit(0)\n"
        "n,t=int(sys.argv[2]),int(sys.argv[3])\n"
        "m=np.fromfile(sys.argv[1],dtype=np.int32).reshape(n,n,n)\n"
        "s=time.perf_counter()\n"
        "hi=ndimage.maximum_filter(m,size=3,mode='constant',cval=0)\n"
        "lo=ndimage.minimum_filter(m,size=3,mode='constant',cval=0)\n"
        "c=np.count_nonzero((m==hi)&(m>=t))+np.count_nonzero((m==lo)&(m<-t))\n"
        "dt=time.perf_counter()-s\n"
        "print('peer: scipy.ndimage maximum/minimum_filter size 3 on %d^3: %d candidates, %.4f s, %.1f Mpoints/s'"
        " % (n,c,dt,n**3/dt/1e6))\n";
    p3b_peer(script, {c.plain, std::to_string(c.n), std::to_string(kP3bThreshold)});
}

void p3b_find_contours_peer(const P3bCube& c, const ContourLevels& levels) {
    static bool done = false;
    if (done) return;
    done = true;
    std::string list;
    // Slots 1 to 8 hold the levels. With those of BM_AutoScan3d128 the list reads
    // "1500,3000,4500,6000,-1500,-3000,-4500,-6000".
    for (int k = 1; k <= 8; ++k) list += (k > 1 ? "," : "") + std::to_string(levels.words[k]);
    // Traces each plane along the first axis at each level. Reading the file and converting it to
    // float64 happen before the clock starts.
    const std::string script =
        "import sys,time\n"
        "import numpy as np\n"
        "try:\n"
        "    from skimage import measure\n"
        "except ImportError:\n"
        "    print('peer: skimage not installed'); sys.exit(0)\n"
        "n=int(sys.argv[2]); levels=[int(v) for v in sys.argv[3].split(',')]\n"
        "m=np.fromfile(sys.argv[1],dtype=np.int32).reshape(n,n,n).astype(np.float64)\n"
        "s=time.perf_counter(); lines=0; points=0\n"
        "for lv in levels:\n"
        "    for i in range(n):\n"
        "        for c in measure.find_contours(m[i],lv):\n"
        "            lines+=1; points+=len(c)\n"
        "dt=time.perf_counter()-s\n"
        "print('peer: skimage.measure.find_contours %d planes x %d levels: %d lines, %d points, %.4f s, %.0f planes/s'"
        " % (n,len(levels),lines,points,dt,n*len(levels)/dt))\n";
    p3b_peer(script, {c.plain, std::to_string(c.n), list});
}

void BM_Pick3dFromFile(benchmark::State& state) {
    ui_mode = 8;
    P3bCube c(static_cast<int>(state.range(0)));
    if (!c.ok) {
        state.SkipWithError("the cube could not be written");
        return;
    }
    constexpr int stride = 65536;
    // Four columns of stride entries each: three coordinates and the value. Slot 0 of the first
    // column holds the number of peaks plus one, so the peaks start at index 1.
    std::vector<std::int32_t> list(4 * static_cast<std::size_t>(stride), 0);
    Pick3dStats stats;
    // Set up before the loop, so that the picker's printing does not reach the report and opening
    // /dev/null is not measured.
    P3bQuietStdout quiet;
    for (auto _ : state) {
        if (pick_3d_peaks_from_file(&c.h, nullptr, c.fd, list, stride, 0, 0, 0, 0) != 0) {
            state.SkipWithError("picking failed");
            break;
        }
        // Overwritten in each iteration, so the byte and read counters below describe one run and
        // not the sum.
        stats = pick_3d_last_stats();
        benchmark::DoNotOptimize(list.data());
    }
    // Must come before the peer call, whose result lines would otherwise go to /dev/null.
    quiet.restore();
    const double points = static_cast<double>(c.n) * c.n * c.n;
    // kIsRate divides the total by the elapsed time. One iteration over the 256 cube counts
    // 16,777,216 points.
    state.counters["points/s"] = benchmark::Counter(points * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peaks"] = list[0] - 1;
    state.counters["bytes_read"] = static_cast<double>(stats.bytes_read);
    state.counters["pass2_reads"] = static_cast<double>(stats.face_reads);
    p3b_maximum_filter_peer(c);
}
BENCHMARK(BM_Pick3dFromFile)->Arg(128)->Arg(256)->ArgName("side")->Unit(benchmark::kMillisecond);

void BM_Integrate3dBoxes1000(benchmark::State& state) {
    ui_mode = 8;
    P3bCube c(128);
    if (!c.ok) {
        state.SkipWithError("the cube could not be written");
        return;
    }
    // 1,000 of the lattice's peaks (12-point spacing, inside the cube).
    constexpr int stride = 65536;
    constexpr int peaks = 1000;
    std::vector<std::int32_t> list(4 * static_cast<std::size_t>(stride), 0);
    // Entry 0 is a header that carries the number of peaks, hence the extra element; the peaks
    // follow from index 1.
    std::vector<HypothesisEntry> records(peaks + 1, HypothesisEntry{});
    records[0].number = peaks;
    list[0] = peaks + 1;
    int k = 0;
    // Each axis takes the values 12, 24, ... 120, ten in all, so the three loops give exactly 10 *
    // 10 * 10 = 1000 peaks. Starting at 12 keeps them off the faces of the cube.
    for (int a = 12; a < 128 && k < peaks; a += 12)
        for (int b = 12; b < 128 && k < peaks; b += 12)
            for (int e = 12; e < 128 && k < peaks; e += 12) {
                ++k;
                // The lattice is 0-based and the peak list 1-based, so each coordinate gets one
                // added. The value column below reads the cube with the 0-based indices.
                list[static_cast<std::size_t>(k)] = a + 1;
                list[stride + static_cast<std::size_t>(k)] = b + 1;
                list[2 * static_cast<std::size_t>(stride) + static_cast<std::size_t>(k)] = e + 1;
                list[3 * static_cast<std::size_t>(stride) + static_cast<std::size_t>(k)] = c.values[(static_cast<std::size_t>(a) * 128 + b) * 128 + e];
                records[static_cast<std::size_t>(k)] = HypothesisEntry{k, 1.0f, static_cast<float>(a + 1),
                                                                       static_cast<float>(b + 1),
                                                                       static_cast<float>(e + 1), {}};
            }
    // The counts are set again from the peaks really placed, so that they stay right if the
    // spacing or the cube changes.
    records[0].number = k;
    list[0] = k + 1;
    // Indexed like the records, with peak k in slot k and slot 0 left over.
    std::vector<VolumeRecord> volumes(static_cast<std::size_t>(k) + 1);
    const CubeRegion region = cube3d_whole_region(&c.h);
    P3bQuietStdout quiet;
    for (auto _ : state) {
        if (integrate_3d_boxes(&c.h, &region, c.fd, records, list, stride, volumes) != 0) {
            state.SkipWithError("integration failed");
            break;
        }
        benchmark::DoNotOptimize(volumes.data());
    }
    // Every iteration integrates all k peaks, so the rate counts k per iteration.
    state.counters["peaks/s"] = benchmark::Counter(static_cast<double>(k) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Integrate3dBoxes1000)->Unit(benchmark::kMillisecond);

void BM_AutoScan3d128(benchmark::State& state) {
    ui_mode = 8;
    P3bCube c(128);
    if (!c.ok) {
        state.SkipWithError("the cube could not be written");
        return;
    }
    // A display cube of two broad blobs, so that 8 levels fit into one object.
    std::vector<std::int32_t> cube(static_cast<std::size_t>(128) * 128 * 128);
    for (int a = 0; a < 128; ++a)
        for (int b = 0; b < 128; ++b)
            for (int e = 0; e < 128; ++e) {
                // A positive blob at (40, 50, 60) with height 10000 and a negative one at (90, 80,
                // 70) with depth 8000. Their centres are about 59 points apart, while the contour
                // at 1500 lies less than 9 points from the first centre, so they do not disturb
                // each other.
                const double d1 = (a - 40) * (a - 40) + (b - 50) * (b - 50) + (e - 60) * (e - 60);
                const double d2 = (a - 90) * (a - 90) + (b - 80) * (b - 80) + (e - 70) * (e - 70);
                cube[(static_cast<std::size_t>(a) * 128 + b) * 128 + e] =
                    static_cast<std::int32_t>(10000.0 * std::exp(-d1 / 40.0) - 8000.0 * std::exp(-d2 / 40.0));
            }
    ContourLevels levels;
    levels.words[0] = 17;
    // The positive levels are 1500, 3000, 4500 and 6000, and the next loop mirrors them as -1500
    // to -6000. All lie within the heights of the two blobs, so each level has something to trace.
    for (int k = 1; k <= 4; ++k) levels.words[k] = 1500 * k;
    for (int k = 5; k <= 8; ++k) levels.words[k] = -1500 * (k - 4);
    PlaneCacheBlock block;
    plane_cache_attach(block);
    // Header and region come from the lattice cube on disk, while the values scanned are those of
    // the display cube above; both have a side of 128.
    const CubeRegion region = cube3d_whole_region(&c.h);
    auto object = std::make_unique<Object3D>();
    // Kept as a reference, since the flag has to change in the store itself and not in a copy.
    ContourCapture3D& capture = contour_capture_3d_store();
    int result = 0;
    for (auto _ : state) {
        // The object is set up again before each scan, and this setup is part of the measured
        // time.
        point_cloud_from_cube_box(object.get(), 300.0f);
        // Turns off two of the three plane directions, which leaves the w2w3 planes that the rate
        // below counts.
        object->scan_w1w2 = object->scan_w1w3 = 'n';
        // Capturing is on only around the scan and is switched off again before the result is
        // checked, so a failed scan does not leave it on.
        capture.on = 1;
        result = auto_scan_3d(&c.h, &region, GrRect{0, 0, 300, 300}, object.get(), cube, &levels, 0);
        capture.on = 0;
        if (result != 0) break;
        benchmark::DoNotOptimize(object->x);
    }
    if (result != 0) {
        state.SkipWithError("the scan did not complete");
        return;
    }
    // 128 planes at 8 levels make 1024 traced planes per iteration.
    state.counters["planes/s"] = benchmark::Counter(128.0 * 8.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["points"] = object->point_count;
    state.counters["pairs"] = object->contour_end;
    std::vector<std::int32_t> plain = cube;
    {
        std::FILE* f = std::fopen(c.plain.c_str(), "wb");
        // Replaces the lattice cube in the plain file by the display cube, so that the peer traces
        // the same data as the scan. The file is closed before the peer opens it.
        if (f) {
            std::fwrite(plain.data(), 4, plain.size(), f);
            std::fclose(f);
        }
    }
    // Runs while c still exists, because its destructor removes the directory with the file the
    // script reads.
    p3b_find_contours_peer(c, levels);
}
BENCHMARK(BM_AutoScan3d128)->Unit(benchmark::kMillisecond);

}  // namespace
