// 3D cubes and projections, and the integration by segmentation:
//   cube3d_read        a 512^3 cube (32^3 tiles) reduced onto 128^3, points/s
//   proj3d_compute     P12 of the same cube, points/s
//   integrate_regions_2d  100 regions x 10 spectra with segmentation, regions/s
//   segment_integrate_2d  1,000 synthetic peaks, peaks/s
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/io_3d_2.h"
#include "data/io_base.h"
#include "data/io_seg_int.h"
#include "data/region.h"
#include "data/services.h"
#include "display/display_register.h"
#include "patterns/segment_services.h"
#include "toolkit/err_lib.h"
#include "toolkit/prompts.h"

namespace {

// Times cube reading, projection and 2D integration on data sets that it generates itself. Each
// benchmark calls quiet_services first, then builds its input in a TempFolder before the timed
// loop starts. The 3D pair shares CubeData, which writes one tiled file and supplies a header with
// an open descriptor; the 2D pair shares make_2d, which writes a peak grid with its parameter
// files and returns a path. Regions and peak lists are computed from the same 32-point grid as
// peak_matrix, so these constants have to change together.
struct TempFolder {
    TempFolder() {
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array; dir
        // stays empty if it fails, and the later steps test that.
        char tmpl[] = "/tmp/io_3d_bench_XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
        if (!dir.empty()) {
            ::mkdir((dir + "/home").c_str(), 0755);
            // This changes the environment of the whole process, and each further TempFolder
            // overwrites the value with its own home.
            setenv("ANALYSIS_HOME_D", (dir + "/home").c_str(), 1);
        }
    }
    ~TempFolder() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string dir;
};

// Takes the tables registered so far, changes only some entries and registers them again, so the
// other entries survive. The two prompt replacements answer at once with 1 and 0, so neither waits
// for input during a timed loop.
void quiet_services() {
    ui_mode = 8;
    DataServices t = data_services_registered();
    segment_services_fill(&t);
    data_services_register(t);
    display_register();
    PromptTable p = prompts_registered();
    p.ask_projection_type = [](int*) { return 1; };
    p.ask_yes_no = [](const char*) { return 0; };
    prompts_register(p);
}

// --- 3D -----------------------------------------------------------------------

constexpr int kCubeSide = 512;
constexpr int kCubeTile = 32;

// The cube file, its header and its descriptor. fd stays -1 after any failure on the way, which is
// the one thing a benchmark has to test before using h.
struct CubeData {
    CubeData() {
        if (folder.dir.empty()) return;
        const std::string path = folder.dir + "/3rrr";
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.dim_code = 4;
        h.DataTypeCode = kDataNmr;
        for (int k = 0; k < 3; ++k) {
            h.SI[k] = kCubeSide;
            h.XDIM[k] = kCubeTile;
            // A reduction of 512 to 128 takes 4 stored points per axis to one; the output buffer
            // of BM_Cube3dRead512Onto128 is sized for exactly this 128.
            h.reduced_size[k] = 128;
        }
        // One tile is 32 x 32 x 32 x 4 = 131,072 bytes; with 16 tiles per axis the file has 4,096
        // of them, 512 MiB in all.
        h.submatrix_bytes = kCubeTile * kCubeTile * kCubeTile * 4;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::vector<std::int32_t> tile(static_cast<std::size_t>(kCubeTile) * kCubeTile * kCubeTile);
        const int tiles = (kCubeSide / kCubeTile) * (kCubeSide / kCubeTile) * (kCubeSide / kCubeTile);
        bool ok = true;
        for (int s = 0; ok && s < tiles; ++s) {
            // The remainder keeps values within -100,000 to 100,000 and differs from tile to tile:
            // tile 0 starts at -100,000, tile 1 at 7,919 - 100,000 = -92,081.
            for (std::size_t i = 0; i < tile.size(); ++i)
                tile[i] = static_cast<std::int32_t>((s * 7919 + static_cast<long>(i) * 31) % 200001 - 100000);
            ok = std::fwrite(tile.data(), 4, tile.size(), f) == tile.size();
        }
        // fclose stands first so that it runs even after a failed write; it also flushes the
        // buffer, so a full disk may show up only here.
        ok = std::fclose(f) == 0 && ok;
        if (ok) fd = ::open(path.c_str(), O_RDONLY);
    }
    // The body runs before the members are destroyed, so the descriptor is closed before folder
    // deletes the file.
    ~CubeData() {
        if (fd >= 0) ::close(fd);
    }
    TempFolder folder;
    SpectrumHeader h{};
    int fd = -1;
};

void BM_Cube3dRead512Onto128(benchmark::State& state) {
    quiet_services();
    CubeData d;
    if (d.fd < 0) {
        state.SkipWithError("no data set");
        return;
    }
    CubeRegion r = cube3d_whole_region(&d.h);
    std::vector<std::int32_t> cube(128 * 128 * 128);
    for (auto _ : state) {
        if (cube3d_read(&d.h, &r, d.fd, cube, nullptr) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(cube.data());
    }
    // Counts the 134,217,728 stored points of the cube, not the 128^3 results. The 64-bit
    // iteration count comes first, so the whole product is computed in 64 bits.
    state.SetItemsProcessed(state.iterations() * kCubeSide * kCubeSide * kCubeSide);
}
BENCHMARK(BM_Cube3dRead512Onto128)->Unit(benchmark::kMillisecond);

void BM_Proj3dCompute512(benchmark::State& state) {
    quiet_services();
    CubeData d;
    if (d.fd < 0) {
        state.SkipWithError("no data set");
        return;
    }
    std::vector<std::int32_t> p(static_cast<std::size_t>(kCubeSide) * kCubeSide);
    for (auto _ : state) {
        // Every projection starts from zeros instead of the previous result; the clearing is part
        // of the measured time.
        std::fill(p.begin(), p.end(), 0);
        if (proj3d_compute(&d.h, d.fd, p, {}, kProj3dP12) != 0) state.SkipWithError("projection failed");
        benchmark::DoNotOptimize(p.data());
    }
    state.SetItemsProcessed(state.iterations() * kCubeSide * kCubeSide * kCubeSide);
}
BENCHMARK(BM_Proj3dCompute512)->Unit(benchmark::kMillisecond);

// --- integration ----------------------------------------------------------------

constexpr int kSpec = 1024;

// Width and offset fix the ppm scale: 1000 Hz / 100 MHz = 10 ppm, running from 10 down to 0. The
// region coordinates in BM_IntegrateRegions2dSegmented rely on it.
std::string jcamp_axis(int si) {
    char t[512];
    std::snprintf(t, sizeof t,
                  "##TITLE= Parameter file\r\n##JCAMPDX= 5.0\r\n##$SI= %d\r\n##$SW_p= 1000.0\r\n##$SF= 100.0\r\n"
                  "##$OFFSET= 10.0\r\n##$XDIM= 64\r\n##$BYTORDP= 0\r\n##$NC_proc= 0\r\n##$FT_mod= 6\r\n##END=\r\n",
                  si);
    return t;
}

void write_text(const std::string& path, const std::string& text) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// Gaussian peaks (sigma 1.5 points) on a 32-point grid of a kSpec x kSpec spectrum.
std::vector<std::int32_t> peak_matrix(double height) {
    std::vector<std::int32_t> m(static_cast<std::size_t>(kSpec) * kSpec, 0);
    for (int r = 0; r < kSpec; ++r)
        for (int c = 0; c < kSpec; ++c) {
            // The maxima lie at 0-based rows and columns 16, 48, 80 and so on, 32 x 32 peaks in
            // all.
            const double dr = (r % 32) - 16.0, dc = (c % 32) - 16.0;
            // The divisor 4.5 is 2 x 1.5 x 1.5. With height 100,000 the centre holds 100,000 and
            // its direct neighbour 80,073; the cast cuts the tails to 0 from 8 points away.
            m[static_cast<std::size_t>(r) * kSpec + c] =
                static_cast<std::int32_t>(height * std::exp(-(dr * dr + dc * dc) / 4.5));
        }
    return m;
}

// Data set <dir>/<name>/pdata/1/2rr with procs and proc2s.
std::string make_2d(const std::string& dir, const std::string& name, const std::vector<std::int32_t>& m) {
    std::string p = dir + "/" + name;
    // mkdir creates one level at a time, so the parents come first.
    for (const char* part : {"", "/pdata", "/pdata/1"}) ::mkdir((p + part).c_str(), 0755);
    p += "/pdata/1";
    write_text(p + "/procs", jcamp_axis(kSpec));
    write_text(p + "/proc2s", jcamp_axis(kSpec));
    SpectrumHeader h{};
    fb_init_2d_plain(&h, (p + "/2rr").c_str(), kDataNmr, kSpec, kSpec, -10.0f, 0.0f, -10.0f, 0.0f);
    // The tile side repeats the XDIM of 64 written by jcamp_axis, and the byte size follows from
    // it: 64 x 64 x 4 = 16,384.
    h.XDIM[0] = h.XDIM[1] = 64;
    h.submatrix_bytes = 64 * 64 * 4;
    const int fd = io_create_file_0600((p + "/2rr").c_str(), 0);
    if (fd >= 0) {
        smx_write_matrix(&h, fd, m);
        ::close(fd);
    }
    return p + "/2rr";
}

void BM_IntegrateRegions2dSegmented(benchmark::State& state) {
    quiet_services();
    TempFolder folder;
    const std::vector<std::int32_t> m = peak_matrix(100000.0);
    std::vector<std::string> paths;
    for (int s = 0; s < 10; ++s) paths.push_back(make_2d(folder.dir, "s" + std::to_string(s), m));
    std::vector<const char*> files;
    // The pointers refer to the strings in paths, so this loop waits until paths is complete; a
    // later push_back could move the strings and leave the pointers dangling.
    for (const auto& p : paths) files.push_back(p.c_str());
    files.push_back(nullptr);
    // 100 regions of 24 x 24 points around grid peaks (0.009765625 ppm per point).
    std::vector<float> coords, centres;
    for (int i = 0; i < 100; ++i) {
        // A region starts 12 points before its peak: for i = 11 both starts are 36 and the peak is
        // at 48.
        const int r0 = 32 * (i / 10) + 4, c0 = 32 * (i % 10) + 4;
        const float step = 10.0f / kSpec;
        // Each axis gives its high ppm edge first, rows before columns. Row start 4 becomes
        // 9.9609375 ppm, and its centre at point 16 becomes 9.84375 ppm.
        coords.insert(coords.end(), {10.0f - r0 * step, 10.0f - (r0 + 23) * step, 10.0f - c0 * step,
                                     10.0f - (c0 + 23) * step});
        centres.insert(centres.end(), {10.0f - (r0 + 12) * step, 10.0f - (c0 + 12) * step});
    }
    IntegrationParams p{};
    p.level = 0.05f;
    p.multiplicator = 1.0f;
    std::vector<double> result(100 * 10);
    for (auto _ : state) {
        // The expected return value is 10, the number of spectra; result has room for 100 regions
        // times 10 spectra.
        if (integrate_regions_2d(&p, files.data(), coords, centres, 100, "bench", result) != 10)
            state.SkipWithError("integration failed");
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations() * 100 * 10);
}
BENCHMARK(BM_IntegrateRegions2dSegmented)->Unit(benchmark::kMillisecond);

void BM_SegmentIntegrate2dPeaks(benchmark::State& state) {
    quiet_services();
    TempFolder folder;
    const std::string path = make_2d(folder.dir, "v", peak_matrix(100000.0));
    SpectrumHeader h{};
    if (fb_read(&h, path.c_str()) != 0) {
        state.SkipWithError("no data set");
        return;
    }
    // Set after fb_read so that they replace what the header holds: 20 / 2 = 10 points, and with
    // the centre 11 per side.
    h.hz_per_point[0] = h.hz_per_point[1] = 2.0f;
    h.D12 = h.D13 = 20.0f;  // 11 x 11 areas
    h.D19 = 0.01f;
    h.D20 = 30;
    const int fd = io_open_2d_data(&h);
    constexpr int kPeaks = 1000;
    // Three planes of 65,536 entries in one array, addressed by offsets 0, 65536 and 131072; the
    // highest index used within a plane is 2,000.
    std::vector<std::int32_t> list(3 * 65536, 0), clusters;
    std::vector<std::byte> peaks(kUserPeakBytes * (kPeaks + 1)), volumes(kVolumeEntryBytes * (kPeaks + 1));
    const auto n16 = static_cast<std::int16_t>(kPeaks);
    // Slot 0 of the peak buffer carries only the 16-bit count, so the records start at slot 1 and
    // the buffer has kPeaks + 1 slots.
    std::memcpy(peaks.data(), &n16, 2);
    for (int i = 0; i < kPeaks; ++i) {
        // Each peak owns two neighbouring list entries, e and e + 1: 1 and 2 for i = 0, 3 and 4
        // for i = 1. Positions count from 1, so the maximum at 0-based 16 is 17 here; i = 33 gives
        // row 49, column 49.
        const int e = 1 + 2 * i, row = 32 * (i / 32) + 17, col = 32 * (i % 32) + 17;
        clusters.insert(clusters.end(), {e, 1, 0, 0, 0, 0, 0, 0, 0, 0});
        list[65536 + e] = 1;
        list[131072 + e] = 100000;
        list[e + 1] = row;
        list[65536 + e + 1] = col;
        list[131072 + e + 1] = 100000;
        std::byte* rec = peaks.data() + kUserPeakBytes * (i + 1);
        const auto c16 = static_cast<std::int16_t>(i);
        const float w1 = static_cast<float>(row), w2 = static_cast<float>(col);
        // The record is raw bytes, so the fields are copied in at their offsets instead of being
        // written through typed pointers, which would need alignment.
        std::memcpy(rec, &c16, 2);
        std::memcpy(rec + 12, &w1, 4);
        std::memcpy(rec + 16, &w2, 4);
        rec[20] = std::byte{1};
    }
    const Region shown{1, kSpec, 1, kSpec};
    for (auto _ : state) {
        benchmark::DoNotOptimize(segment_integrate_2d(&h, &shown, nullptr, fd, list, clusters, peaks, volumes, 2, 0));
    }
    if (fd >= 0) ::close(fd);
    state.SetItemsProcessed(state.iterations() * kPeaks);
}
BENCHMARK(BM_SegmentIntegrate2dPeaks)->Unit(benchmark::kMillisecond);

}  // namespace
