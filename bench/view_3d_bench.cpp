// The cube view and plane sums:
//   rotation step   one pointer step over 4 data sets of 32,768 view points, points/s
//   plane algebra   8 w1w2 planes of 512 x 512 read from a tiled cube and summed, points/s
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/mol_geometry.h"
#include "data/cpr_reader.h"
#include "data/fb_lib.h"
#include "data/io_3d_2.h"
#include "data/region.h"
#include "numerics/math_lib.h"
#include "patterns/lib_3d_3.h"
#include "patterns/lib_3d_object.h"
#include "toolkit/err_lib.h"

namespace {

constexpr int kViewPoints = 32768;
constexpr int kViewDataSets = 4;

// One rotation step as the cube view does it: the step matrix of the drag
// and, per data set, its 3 x 3 part into the rotation and over the points.
void BM_RotationStep4x32768(benchmark::State& state) {
    std::vector<std::unique_ptr<Object3D>> clouds;
    std::vector<std::array<float, 9>> rotations(kViewDataSets);
    for (int i = 0; i < kViewDataSets; ++i) {
        auto o = std::make_unique<Object3D>();
        o->point_count = kViewPoints;
        for (int k = 0; k < kViewPoints; ++k) {
            o->x[k] = static_cast<float>(k % 97) - 48.0f;
            o->y[k] = static_cast<float>(k % 89) - 44.0f;
            o->z[k] = static_cast<float>(k % 83) - 41.0f;
        }
        clouds.push_back(std::move(o));
        matrix3_identity(rotations[static_cast<std::size_t>(i)]);
    }
    const double step = 3.9269908175 / 400.0;
    int dx = 3, dy = 2;
    for (auto _ : state) {
        const double a = vector_angle(dx, dy) * 57.29577951308232;
        const double b = (std::abs(dx) + std::abs(dy)) * step * 57.29577951308232;
        std::array<float, 16> m{}, rx{}, ry{}, rz{}, rxi{}, ryi{}, rzi{};
        matrix4_identity(m);
        matrix4_axis_rotations(a, rx, ry, rz, rxi, ryi, rzi);
        matrix4_rotate(m, rz);
        matrix4_axis_rotations(b, rx, ry, rz, rxi, ryi, rzi);
        matrix4_rotate(m, ry);
        matrix4_axis_rotations(a, rx, ry, rz, rxi, ryi, rzi);
        matrix4_rotate(m, rzi);
        const std::array<float, 9> r3{m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
        for (int i = 0; i < kViewDataSets; ++i) {
            Object3D& o = *clouds[static_cast<std::size_t>(i)];
            matrix3_multiply(rotations[static_cast<std::size_t>(i)], r3);
            transform_xyz(o.x, o.y, o.z, o.point_count, m);
        }
        benchmark::DoNotOptimize(clouds[0]->x[0]);
        dx = -dx;
    }
    state.SetItemsProcessed(state.iterations() * kViewDataSets * kViewPoints);
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kViewDataSets * kViewPoints,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RotationStep4x32768)->Unit(benchmark::kMicrosecond);

// A 512 x 512 x 8 cube in 32 x 32 x 8 tiles below a temporary folder.
struct AlgebraCube {
    AlgebraCube() {
        char tmpl[] = "/tmp/view_3d_bench_XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return;
        dir = tmpl;
        const std::string path = dir + "/3rrr";
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.dim_code = 4;
        h.DataTypeCode = kDataNmr;
        const int si[3] = {512, 512, 8}, xd[3] = {32, 32, 8};
        for (int k = 0; k < 3; ++k) {
            h.SI[k] = si[k];
            h.XDIM[k] = xd[k];
            h.reduced_size[k] = si[k];
        }
        h.submatrix_bytes = 32 * 32 * 8 * 4;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::vector<std::int32_t> tile(32 * 32 * 8);
        bool ok = true;
        for (int s = 0; ok && s < 16 * 16; ++s) {
            for (std::size_t i = 0; i < tile.size(); ++i)
                tile[i] = static_cast<std::int32_t>((s * 7919 + static_cast<long>(i) * 31) % 200001 - 100000);
            ok = std::fwrite(tile.data(), 4, tile.size(), f) == tile.size();
        }
        ok = std::fclose(f) == 0 && ok;
        if (ok) fd = ::open(path.c_str(), O_RDONLY);
    }
    ~AlgebraCube() {
        if (fd >= 0) ::close(fd);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string dir;
    SpectrumHeader h{};
    int fd = -1;
};

void BM_PlaneAlgebra8x512x512(benchmark::State& state) {
    ui_mode = 8;
    AlgebraCube cube;
    if (cube.fd < 0) {
        state.SkipWithError("no data set");
        return;
    }
    std::vector<std::int32_t> plane(512 * 512), sum(512 * 512);
    std::vector<std::int32_t> cache_words(static_cast<std::size_t>(cache_size_3d(&cube.h) / 4));
    SubmatrixCache cache;
    smx_cache_init(&cache, std::span<int32_t>(cache_words), 32 * 32 * 8);
    const Region whole{1, 512, 1, 512};
    for (auto _ : state) {
        std::fill(sum.begin(), sum.end(), 0);
        for (int p = 0; p < 8; ++p) {
            if (read_3d_plane_axis3(&cube.h, p, cube.fd, plane, {}, &cache) != 0) {
                state.SkipWithError("read failed");
                return;
            }
            add_plane_region(512, &whole, plane, sum, p % 2 ? 1.0 : -0.5);
        }
        benchmark::DoNotOptimize(sum.data());
    }
    const double points = static_cast<double>(state.iterations()) * 8 * 512 * 512;
    state.SetItemsProcessed(static_cast<int64_t>(points));
    state.counters["points/s"] = benchmark::Counter(points, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlaneAlgebra8x512x512)->Unit(benchmark::kMillisecond);

}  // namespace
