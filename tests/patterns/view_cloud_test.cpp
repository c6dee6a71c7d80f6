#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "patterns/lib_3d_3.h"
#include "patterns/lib_3d_object.h"

namespace {

// The box of a 300-pixel view fitted with zoom 0.55 spans +-82.5 on each
// axis; the 24 segment pairs are the edges and the three faces at corner 0.
TEST(Object3DBox, BoxFitsToTheView) {
    auto o = std::make_unique<Object3D>();
    EXPECT_EQ(o->scan_w1w2, 'y');
    EXPECT_EQ(o->smooth, 'n');
    EXPECT_STREQ(o->axis_names[2], "3");
    point_cloud_from_cube_box(o.get(), 300.0f);
    EXPECT_EQ(o->point_count, 8);
    EXPECT_EQ(o->contour_end, 24);
    EXPECT_EQ(o->positive_end, 24);
    EXPECT_EQ(o->segment_end, 0);
    EXPECT_EQ(o->segments[12][0], 0);
    EXPECT_EQ(o->segments[23][1], 0);
    fit_point_cloud_to_view(o.get(), 300, 300, 300, 0.55f);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(std::fabs(o->x[k]), 82.5f, 1e-4);
        EXPECT_NEAR(std::fabs(o->y[k]), 82.5f, 1e-4);
        EXPECT_NEAR(std::fabs(o->z[k]), 82.5f, 1e-4);
    }
    EXPECT_NEAR(o->x[6], 82.5f, 1e-4);
    EXPECT_NEAR(o->x[0], -82.5f, 1e-4);
}

// Scale and label points are left out of the extent but still moved; a
// flat axis keeps factor 1.
TEST(Object3DBox, FitIgnoresScaleAndLabelPoints) {
    auto o = std::make_unique<Object3D>();
    o->point_count = 4;
    o->scale_points = 1;
    o->label_points = 1;
    const float xs[4] = {0, 10, 1000, 20};
    for (int k = 0; k < 4; ++k) {
        o->x[k] = xs[k];
        o->y[k] = 5.0f;
        o->z[k] = static_cast<float>(k);
    }
    fit_point_cloud_to_view(o.get(), 100, 100, 100, 1.0f);
    EXPECT_FLOAT_EQ(o->x[0], -50.0f);
    EXPECT_FLOAT_EQ(o->x[1], 50.0f);
    EXPECT_FLOAT_EQ(o->x[2], 9950.0f);
    EXPECT_FLOAT_EQ(o->y[3], 0.0f);  // extent 0: centred, factor 1
    EXPECT_FLOAT_EQ(o->z[3], (3.0f - 0.5f) * 100.0f);
}

TEST(Object3DBox, RotateAndTransformFollowTheRowConvention) {
    auto o = std::make_unique<Object3D>();
    o->point_count = 1;
    o->x[0] = 1.0f;
    o->y[0] = 2.0f;
    o->z[0] = 3.0f;
    const float m[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // x' = -y, y' = x
    rotate_point_cloud(o.get(), m);
    EXPECT_FLOAT_EQ(o->x[0], -2.0f);
    EXPECT_FLOAT_EQ(o->y[0], 1.0f);
    EXPECT_FLOAT_EQ(o->z[0], 3.0f);
    float t[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1};
    transform_xyz(o->x, o->y, o->z, 1, t);
    EXPECT_FLOAT_EQ(o->x[0], -3.0f);
    EXPECT_FLOAT_EQ(o->y[0], 3.0f);
    EXPECT_FLOAT_EQ(o->z[0], 7.0f);
    std::vector<float> x(1), y(1), z(1);
    point_cloud_get_xyz(o.get(), x, y, z);
    EXPECT_FLOAT_EQ(z[0], 7.0f);
    point_cloud_set_xyz(o.get(), std::vector<float>{}, y, z);  // a missing array: nothing
    EXPECT_FLOAT_EQ(o->x[0], -3.0f);
}

// A stored image as the data-file reader gives it: every word in host
// order, the byte fields at their offsets in host memory.
TEST(Object3DBox, RecordIsFilledFieldByFieldFromStoredWords) {
    std::vector<int32_t> words(static_cast<std::size_t>(kObject3DBytes / 4), 0);
    auto put_bytes = [&](std::size_t offset, const char* text, std::size_t n) {
        std::memcpy(reinterpret_cast<char*>(words.data()) + offset, text, n);
    };
    words[1] = 9;
    words[3] = 1;
    words[4] = 20;
    words[5] = 16;
    words[6] = 22;
    words[7] = std::bit_cast<int32_t>(4.5f);                // x[0]
    words[393248 / 4 + 1] = 7;                              // segment 0, second point
    words[655648 / 4] = 1;                                  // origin
    put_bytes(655652, "yny?ny", 6);
    put_bytes(655658, "HN-12", 6);
    put_bytes(657722, "N15", 4);
    words[657804 / 4 + 17] = 64;
    {
        auto o = std::make_unique<Object3D>();
        ASSERT_EQ(object3d_from_words(o.get(), words), 0);
        EXPECT_EQ(o->point_count, 9);
        EXPECT_EQ(o->label_points, 1);
        EXPECT_EQ(o->segment_end, 22);
        EXPECT_FLOAT_EQ(o->x[0], 4.5f);
        EXPECT_EQ(o->segments[0][1], 7);
        EXPECT_EQ(o->origin, 1);
        EXPECT_EQ(o->scan_w1w2, 'y');
        EXPECT_EQ(o->scan_w1w3, 'n');
        EXPECT_EQ(o->smooth, 'n');
        EXPECT_EQ(o->scales, 'y');
        EXPECT_STREQ(o->labels[0], "HN-12");
        EXPECT_STREQ(o->axis_names[1], "N15");
        EXPECT_EQ(o->cube_region[17], 64);
    }
    // Counts past the tables and short input are refused.
    auto o = std::make_unique<Object3D>();
    words[1] = kObject3DPoints;
    EXPECT_EQ(object3d_from_words(o.get(), words), -1);
    EXPECT_EQ(o->point_count, 0);
    EXPECT_EQ(object3d_from_words(o.get(), std::span<const int32_t>(words).first(100)), -1);
}

TEST(Object3DBox, DepthColoursRunFromBackToFront) {
    init_3d_level_colours(300);
    EXPECT_EQ(depth_colour(DepthTable::P, -400.0f), 128);
    EXPECT_EQ(depth_colour(DepthTable::P, -150.0f), 128);
    EXPECT_EQ(depth_colour(DepthTable::P, 0.0f), 128 + 150 * 7 / 300);
    EXPECT_EQ(depth_colour(DepthTable::P, 150.0f), 128 + 299 * 7 / 300);
    EXPECT_EQ(depth_colour(DepthTable::P, 151.0f), 135);
    EXPECT_EQ(depth_colour(DepthTable::N, 1e9f), 143);
    EXPECT_EQ(depth_colour(DepthTable::S, -1e9f), 144);
    EXPECT_EQ(depth_colour(DepthTable::Q, 151.0f), 159);
}

// --- plane positions and plane sums ---------------------------------------------

SpectrumHeader cube_header_for_planes() {
    SpectrumHeader h{};
    h.dim_code = 4;
    h.SI[0] = 16;
    h.SI[1] = 16;
    h.SI[2] = 32;
    h.width[0] = 8.0f;   // low edge + width 8.0 on w1
    h.step[0] = 0.5f;
    h.low_edge[2] = -1.0f;
    h.width[2] = 16.0f;  // w3 from 15 ppm, 0.5 per point
    h.step[2] = 0.5f;
    return h;
}

TEST(PlanePositions, PpmOfPlanesAndBack) {
    const SpectrumHeader h = cube_header_for_planes();
    EXPECT_DOUBLE_EQ(plane_position_ppm(&h, 12, 2), 2.0);
    EXPECT_DOUBLE_EQ(plane_position_ppm(&h, 0, 2), 8.0);    // the high edge
    EXPECT_DOUBLE_EQ(plane_position_ppm(&h, 16, 2), 0.0);   // the low edge
    EXPECT_DOUBLE_EQ(plane_position_ppm(&h, 1, 3), -1.0);
    EXPECT_DOUBLE_EQ(cube_axis_ppm(&h, 12, 0), 2.0);
    EXPECT_DOUBLE_EQ(cube_axis_ppm(&h, 12, 3), -1.0);
    struct Case {
        double ppm;
        int orientation;
        int plane;
    } cases[] = {
        {8.5, 0, 13},     // w3: (15 - 8.5) / 0.5 + 0.5 = 13.5
        {2.0, 2, 12},     // w1: (8 - 2) / 0.5 + 0.5 = 12.5
        {7.74, 2, 1},     // just below the high edge minus half a point
        {7.76, 2, 0},     // just above it
        {-0.24, 2, 16},   // last plane
        {-0.25, 2, 0},    // at the low edge minus half a point
        {2.0, 4, 0},      // no fixed axis
    };
    for (const Case& c : cases)
        EXPECT_EQ(plane_index_from_ppm(&h, c.ppm, c.orientation), c.plane) << c.ppm << " " << c.orientation;
}

TEST(PlanePositions, RegionsAreCopiedOrAddedWithSaturation) {
    // A 3 x 4 plane, region rows 2..3, columns 2..3.
    const std::vector<int32_t> plane = {0, 1, 2, 3, 10, 3, -3, 13, 20, 2147483000, -2147483000, 23};
    const Region r{2, 3, 2, 3};
    std::vector<int32_t> out(4, 100);
    add_plane_region(4, &r, plane, out, 0.0);
    EXPECT_EQ(out, (std::vector<int32_t>{3, -3, 2147483000, -2147483000}));
    std::vector<int32_t> half(4, 0);
    add_plane_region(4, &r, plane, half, 0.5);
    EXPECT_EQ(half[0], 1);
    EXPECT_EQ(half[1], -1);
    // Sums past the int32 range stay at its ends.
    add_plane_region(4, &r, plane, out, 1.0);
    EXPECT_EQ(out, (std::vector<int32_t>{6, -6, 2147483647, -2147483647 - 1}));
    // The output is never written past its end.
    std::vector<int32_t> small(2, 0);
    add_plane_region(4, &r, plane, small, 0.0);
    EXPECT_EQ(small, (std::vector<int32_t>{3, -3}));
}

}  // namespace
