// The cube view and plane sums:
//   rotation step   one pointer step over 4 data sets of 32,768 view points, points/s
//   plane algebra   8 w1w2 planes of 512 x 512 read from a tiled cube and summed, points/s
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/cpr_reader.h"
#include "data/fb_lib.h"
#include "data/io_3d_2.h"
#include "data/region.h"
#include "numerics/math_lib.h"
#include "patterns/lib_3d_3.h"
#include "patterns/lib_3d_object.h"
#include "toolkit/err_lib.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_3d_internal.h"
#include "viewer/model/Viewer_objects.h"

namespace {

constexpr int kViewPoints = 32768;
constexpr int kViewDataSets = 4;

// One rotation step of the cube view: a 3D object of 400 x 300 pixels with
// four data sets whose view clouds hold 32,768 points each.
void BM_RotationStep4x32768(benchmark::State& state) {
    std::unique_ptr<ViewerState> viewer = new_viewer_state();
    ViewerObject* o = append_object(viewer.get(), kKind3D);
    if (o == nullptr) {
        state.SkipWithError("no 3D object");
        return;
    }
    for (int i = 1; i < kViewDataSets; ++i) add_data_set(o, kKind3D);
    o->rect = GrRect{0, 0, 400, 300};
    for (int i = 0; i < kViewDataSets; ++i) {
        o->data_sets[i].rect = o->rect;
        if (cube_detail::attach_cube_state(o, i) == nullptr || setup_3d_view(o, i) != 0 || cube_view(o, i).cloud == nullptr) {
            state.SkipWithError("no view cloud");
            free_viewer_state(&viewer);
            return;
        }
        Object3D& cloud = *cube_view(o, i).cloud;
        cloud.point_count = kViewPoints;
        for (int k = 0; k < kViewPoints; ++k) {
            cloud.x[k] = static_cast<float>(k % 97) - 48.0f;
            cloud.y[k] = static_cast<float>(k % 89) - 44.0f;
            cloud.z[k] = static_cast<float>(k % 83) - 41.0f;
        }
    }
    int dx = 3;
    const int dy = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rotate_3d_step(o, dx, dy, 0));
        benchmark::DoNotOptimize(cube_view(o, 0).cloud->x[0]);
        dx = -dx;
    }
    state.SetItemsProcessed(state.iterations() * kViewDataSets * kViewPoints);
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kViewDataSets * kViewPoints,
                           benchmark::Counter::kIsRate);
    free_viewer_state(&viewer);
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
