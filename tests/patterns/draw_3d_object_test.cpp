// Screen drawing of 3D objects read back from the headless surface.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "patterns/lib_3d_object.h"
#include "toolkit/gr_test_window.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"

namespace {

std::set<uint32_t> d3o_ramp(int first) {
    std::set<uint32_t> out;
    for (int c = first; c < first + 8; ++c) out.insert(gr_palette_rgb(c));
    return out;
}

class Draw3DObjectTest : public vexa_test::GrWindowTest {
protected:
    void SetUp() override {
        GrWindowTest::SetUp();
        init_3d_level_colours(kWidth);
    }
    // Colours of the drawn pixels.
    std::set<uint32_t> colours() const {
        std::set<uint32_t> out;
        const plat::Surface s = shot();
        for (int r = 0; r < s.height; ++r)
            for (int x = 0; x < s.width; ++x)
                if (s.get(x, r) != 0xFFFFFF) out.insert(s.get(x, r));
        return out;
    }
    static bool within(const std::set<uint32_t>& got, const std::set<uint32_t>& ramp) {
        for (uint32_t c : got)
            if (!ramp.count(c)) return false;
        return !got.empty();
    }
    const GrRect rect_{0, 0, kWidth, kHeight};
};

// The box of edge 60 around the centre: its outline at +-30 in the colours
// of the style's table.
TEST_F(Draw3DObjectTest, BoxInTheColoursOfEachStyle) {
    const std::set<uint32_t> p = d3o_ramp(128), n = d3o_ramp(136), s = d3o_ramp(144), q = d3o_ramp(152);
    for (const auto* a : {&p, &n, &s})
        for (const auto* b : {&n, &s, &q})
            if (a != b)
                for (uint32_t c : *a) ASSERT_FALSE(b->count(c)) << "ramps share a colour";
    auto o = std::make_unique<Object3D>();
    point_cloud_from_cube_box(o.get(), 60.0f);
    fit_point_cloud_to_view(o.get(), 60, 60, 60, 1.0f);
    const std::pair<int, const std::set<uint32_t>*> cases[] = {{-1, &p}, {0, &s}, {1, &n}, {2, &p}, {3, &q}, {7, &p}};
    for (const auto& [style, ramp] : cases) {
        gr_clear_all(0xFFFFFF);
        draw_3d_object(o.get(), rect_, style);
        EXPECT_TRUE(within(colours(), *ramp)) << style;
        const vexa_test::UpSet up = drawn();
        for (const std::pair<int, int> at : {std::pair{50, 20}, {50, 80}, {20, 50}, {80, 50}})
            EXPECT_TRUE(up.count(at)) << style << " " << at.first << "," << at.second;
        EXPECT_FALSE(up.count({50, 50})) << style;
    }
}

// Style -1: negative contours from table N, scales from table S.
TEST_F(Draw3DObjectTest, NegativeContoursAndScalesTakeTheirTables) {
    auto o = std::make_unique<Object3D>();
    const float pts[4][2] = {{-10, 10}, {10, 10}, {-10, -10}, {10, -10}};
    for (int k = 0; k < 4; ++k) {
        o->x[k] = pts[k][0];
        o->y[k] = pts[k][1];
    }
    o->point_count = 4;
    o->segments[0][0] = 0;
    o->segments[0][1] = 1;  // negative, at y = +10
    o->segments[1][0] = 2;
    o->segments[1][1] = 3;  // scale, at y = -10
    o->positive_end = 0;
    o->contour_end = 1;
    o->segment_end = 2;
    draw_3d_object(o.get(), rect_, -1);
    EXPECT_TRUE(d3o_ramp(136).count(at_up(50, 60)));
    EXPECT_TRUE(d3o_ramp(144).count(at_up(50, 40)));
    // Without the scale switch the scale pairs stay away.
    gr_clear_all(0xFFFFFF);
    o->scales = 'n';
    draw_3d_object(o.get(), rect_, -1);
    EXPECT_EQ(at_up(50, 40), 0xFFFFFFu);
    EXPECT_NE(at_up(50, 60), 0xFFFFFFu);
}

// 20,000 connected pairs go as polylines of at most 16,383 points that
// join: the one pair where the first polyline ends is drawn too.
TEST_F(Draw3DObjectTest, LongRunsAreDrawnAsJoinedPolylines) {
    auto o = std::make_unique<Object3D>();
    // A (-20,-20), B (0,-20), C (-20,20), D (0,20).
    const float pts[4][2] = {{-20, -20}, {0, -20}, {-20, 20}, {0, 20}};
    for (int k = 0; k < 4; ++k) {
        o->x[k] = pts[k][0];
        o->y[k] = pts[k][1];
    }
    o->point_count = 4;
    // Points in order: A and B in turn, with C, D, B in the places 16383-16385.
    std::vector<int> order(20001);
    for (int i = 0; i <= 20000; ++i) order[static_cast<std::size_t>(i)] = i % 2;
    order[16383] = 2;
    order[16384] = 3;
    order[16385] = 1;
    for (int i = 0; i < 20000; ++i) {
        o->segments[i][0] = order[static_cast<std::size_t>(i)];
        o->segments[i][1] = order[static_cast<std::size_t>(i + 1)];
    }
    o->positive_end = o->contour_end = 20000;
    draw_3d_object(o.get(), rect_, 2);
    EXPECT_NE(at_up(30, 50), 0xFFFFFFu);  // A-C, the first pair of the second polyline
    EXPECT_NE(at_up(40, 70), 0xFFFFFFu);  // C-D
    EXPECT_NE(at_up(50, 50), 0xFFFFFFu);  // D-B
    EXPECT_NE(at_up(40, 30), 0xFFFFFFu);  // A-B
}

// The labels of narrow objects (point 1 left of x 200) switch to the small
// font and back: the size before is restored either way. (The glyphs of
// the switched font are compared in object_label_font_test.cpp.)
TEST_F(Draw3DObjectTest, LabelsOfNarrowObjectsUseTheSmallFont) {
    auto o = std::make_unique<Object3D>();
    o->point_count = 3;
    o->label_points = 1;
    o->x[2] = -40.0f;
    o->y[2] = -20.0f;
    std::strcpy(o->labels[0], "WWW");
    std::size_t pixels[2] = {};
    for (int wide = 0; wide < 2; ++wide) {
        gr_clear_all(0xFFFFFF);
        o->x[1] = wide ? 250.0f : 100.0f;
        g_draw_geometry.font_size_class = 2;
        gr_set_font_size(2);
        draw_3d_object(o.get(), rect_, -1);
        EXPECT_EQ(g_draw_geometry.font_size_class, 2) << wide;
        pixels[wide] = drawn().size();
    }
    EXPECT_GT(pixels[0], 0u);
    EXPECT_GT(pixels[1], 0u);
}

}  // namespace
