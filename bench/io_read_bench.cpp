// 2D reads of a 4096 x 4096 data file with 64 x 64 tiles: the whole spectrum
// reduced onto 256 x 256 (io_read_2d_submatrices) and the complete matrix
// (io_read_2d_complete), in data points per second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "toolkit/err_lib.h"

namespace {

// Times a reduced and a complete read of the same kind of tiled file. Each benchmark call builds
// its own BenchData, which leaves a filled header and a read-only descriptor, and both reads use
// these two. Only the reading lies inside the timed loops; the file is written before and removed
// after them.
constexpr int kSide = 4096;
constexpr int kTile = 64;

// A temporary data set written once per benchmark run; removed at the end.
struct BenchData {
    BenchData() {
        char tmpl[] = "/tmp/io_read_bench_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        const std::string path = dir + "/2rr";
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.dim_code = 2;
        h.DataTypeCode = 64;
        h.SI[0] = h.SI[1] = kSide;
        h.XDIM[0] = h.XDIM[1] = kTile;
        // One tile takes 64 x 64 x 4 = 16,384 bytes; the 64 x 64 tiles make a file of 64 MiB.
        h.submatrix_bytes = kTile * kTile * 4;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::vector<int32_t> tile(kTile * kTile);
        bool ok = true;
        for (int s = 0; ok && s < (kSide / kTile) * (kSide / kTile); ++s) {
            for (int i = 0; i < kTile * kTile; ++i) tile[i] = (s * 7919 + i * 31) % 200001 - 100000;
            ok = std::fwrite(tile.data(), 4, tile.size(), f) == tile.size();
        }
        // Closing comes before the test of ok, so the file is closed after a failed write too, and
        // an error while flushing also counts.
        ok = std::fclose(f) == 0 && ok;
        if (ok) fd = ::open(path.c_str(), O_RDONLY);
    }
    ~BenchData() {
        if (fd >= 0) ::close(fd);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string dir;
    SpectrumHeader h{};
    // Stays -1 unless the file was written completely and opened again; both benchmarks check it
    // first.
    int fd = -1;
};

void BM_IoRead2dSubmatricesOnto256(benchmark::State& state) {
    ui_mode = 8;
    BenchData d;
    if (d.fd < 0) {
        state.SkipWithError("data file not written");
        return;
    }
    // 4096 / 256 = 16 stored points per axis fall on one output point; out must hold exactly this
    // 256 x 256.
    d.h.reduced_size[0] = d.h.reduced_size[1] = 256;
    const Region r{1, kSide, 1, kSide};
    std::vector<int32_t> out(256 * 256);
    for (auto _ : state) {
        if (io_read_2d_submatrices(&d.h, &r, d.fd, out, nullptr) != 0) {
            state.SkipWithError("read failed");
            // SkipWithError only marks the run as failed and does not leave the loop, hence the
            // break.
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // The rate counts the 16,777,216 stored points, not the 65,536 delivered, which makes it
    // comparable with the complete read.
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_IoRead2dSubmatricesOnto256)->Unit(benchmark::kMillisecond);

void BM_IoRead2dComplete(benchmark::State& state) {
    ui_mode = 8;
    BenchData d;
    if (d.fd < 0) {
        state.SkipWithError("data file not written");
        return;
    }
    // Holds the full matrix, 64 MiB, allocated once before timing so that the loop measures no
    // allocation of the output.
    std::vector<int32_t> out(static_cast<size_t>(kSide) * kSide);
    for (auto _ : state) {
        if (io_read_2d_complete(&d.h, d.fd, out) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_IoRead2dComplete)->Unit(benchmark::kMillisecond);

}  // namespace
