/*
 * Checks how a 3D spectrum header is turned into what its planes need: the plane's own header and
 * region, a cache size in bytes, and working buffers. The headers come from one builder whose
 * per-axis values differ, so a swapped axis shows up. The buffer test works on the global plane
 * cache and depends on its order: attach a block, grow for a large plane, reuse the grown buffer
 * for a smaller one, then free and return to the start-up buffer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/box_capture.h"
#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/region.h"
#include "display/plane_cache.h"
#include "patterns/lib_3d_3.h"

namespace {

// Reduced sizes are half of SI, and widths run 10, 11, 12, so a value found in a plane header
// tells which cube axis it came from.
SpectrumHeader cube_header(int dim, std::vector<int> si) {
    SpectrumHeader h{};
    h.dim_code = dim;
    for (std::size_t k = 0; k < si.size(); ++k) {
        h.SI[k] = si[k];
        h.reduced_size[k] = si[k] / 2;
        h.width[k] = 10.0f + static_cast<float>(k);
        h.low_edge[k] = -1.0f - static_cast<float>(k);
        h.step[k] = 0.01f * static_cast<float>(k + 1);
    }
    return h;
}

TEST(Lib3d3, PlaneHeadersAndRegions) {
    const SpectrumHeader cube = cube_header(4, {128, 256, 512});
    struct Case {
        int orientation;
        int si[3];
        int from[3];  // cube axis of each plane axis (widths, edges, steps)
    };
    const Case cases[] = {{0, {128, 256, 512}, {0, 1, 2}}, {1, {128, 512, 256}, {0, 2, 1}},
                          {2, {256, 512, 128}, {1, 2, 0}}};
    for (const Case& c : cases) {
        SpectrumHeader p{};
        // With 1 as the last argument the plane's reduced sizes become its full sizes, and the
        // third is set to 262144.
        plane_header_from_cube(&cube, &p, c.orientation, 1);
        EXPECT_EQ(p.dim_code, 2);
        EXPECT_EQ(p.aux_code, 4);            // the cube's dimension code
        EXPECT_EQ(p.aux_int, c.orientation);  // the plane orientation
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(p.SI[k], c.si[k]) << c.orientation << " " << k;
            EXPECT_EQ(p.width[k], cube.width[c.from[k]]);
            EXPECT_EQ(p.low_edge[k], cube.low_edge[c.from[k]]);
            EXPECT_EQ(p.step[k], cube.step[c.from[k]]);
        }
        EXPECT_EQ(p.reduced_size[0], c.si[0]);
        EXPECT_EQ(p.reduced_size[1], c.si[1]);
        EXPECT_EQ(p.reduced_size[2], 262144);
    }
    SpectrumHeader p{};
    // With 0 the reduced sizes just follow their axes: orientation 2 puts 256 / 2 = 128 first and
    // 128 / 2 = 64 last.
    plane_header_from_cube(&cube, &p, 2, 0);
    EXPECT_EQ(p.reduced_size[0], 128);  // cube's reduced w2 size moved, not replaced
    EXPECT_EQ(p.reduced_size[2], 64);

    CubeRegion r{};
    for (int k = 0; k < 3; ++k) {
        r.first[k] = k + 1;
        r.last[k] = 10 * (k + 1);
    }
    Region out{7, 7, 7, 7};
    // Orientation 2 takes rows from cube axis 1 (2 to 20) and columns from axis 2 (3 to 30).
    plane_region_of_cube(&r, &out, 2);
    EXPECT_EQ(out.first_row, 2);
    EXPECT_EQ(out.last_row, 20);
    EXPECT_EQ(out.first_col, 3);
    EXPECT_EQ(out.last_col, 30);
    plane_region_of_cube(&r, &out, 6);  // no such orientation: unchanged
    EXPECT_EQ(out.first_row, 2);
}

TEST(Lib3d3, CacheSizeIsCapped) {
    SpectrumHeader h = cube_header(4, {64, 128, 256});
    // These block sizes make the three slabs equally large, 1,048,576 bytes.
    h.XDIM[0] = 8;
    h.XDIM[1] = 16;
    h.XDIM[2] = 32;
    // Slabs: 4*8*128*256, 4*64*16*256, 4*64*128*32 bytes.
    EXPECT_EQ(cache_size_3d(&h), 1048576);
    vexa_test::BoxCapture boxes;
    h = cube_header(4, {100, 100, 1000});
    h.XDIM[0] = 100;  // 4 x 100 x 100 x 1000 = 40,000,000 bytes
    h.XDIM[1] = h.XDIM[2] = 1;
    EXPECT_EQ(cache_size_3d(&h), 33554432);
    EXPECT_NE(boxes.all().find("Needed cache 38.1 Mb, will only provide 33554432"), std::string::npos)
        << boxes.all();
}

TEST(Lib3d3, PlaneBuffersGrowTheMarkBuffer) {
    PlaneCacheBlock block;
    plane_cache_attach(block);
    std::vector<int32_t> buffers[2];
    // A 4D plane of 300,000 points does not fit the start-up block.
    SpectrumHeader big = cube_header(8, {10, 20, 300, 1000});
    // The largest plane is spanned by the two longest axes, 300 x 1000.
    EXPECT_EQ(max_plane_size(&big), 300000);
    EXPECT_EQ(alloc_plane_buffers(&big, buffers), 1);
    EXPECT_EQ(g_plane_cache.capacity, 300000);
    EXPECT_NE(g_plane_cache.current, g_plane_cache.startup);
    EXPECT_EQ(buffers[0].size(), 300000u + 256u);
    // Planes of 65,536 points fit: nothing grows or shrinks.
    SpectrumHeader small = cube_header(4, {256, 256, 64});
    // Clearing one mark shows that the marks are set to 0xFF again even when the buffer is kept.
    g_plane_cache.current[10] = 0;
    EXPECT_EQ(alloc_plane_buffers(&small, buffers), 0);
    EXPECT_EQ(g_plane_cache.capacity, 300000);
    EXPECT_EQ(g_plane_cache.current[10], 0xFF);
    EXPECT_EQ(buffers[1].size(), 65536u + 256u);
    free_plane_buffers(buffers, 1);
    EXPECT_TRUE(buffers[0].empty());
    EXPECT_EQ(g_plane_cache.current, g_plane_cache.startup);
    EXPECT_EQ(g_plane_cache.capacity, 262144);
}

}  // namespace
