// Texts drawn by the 3D scan and by the screen drawing of 3D objects, read
// from the drawn-text log; the scan's frame read back from the surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/io_3d_1.h"
#include "display/contour_trace.h"
#include "display/display_types.h"
#include "display/plane_cache.h"
#include "patterns/lib_3d_object.h"
#include "patterns/scan_3d.h"
#include "toolkit/gr_test_window.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"

namespace {

// A 400 x 300 view in a slightly larger drawing area, the capture switch on
// and the shared mark buffer attached, as the scan needs them.
class DrawnScanTextsTest : public vexa_test::GrWindowTest {
protected:
    void SetUp() override {
        open(420, 320);
        plane_cache_attach(block_);
        contour_capture_3d_store().on = 1;
    }
    void TearDown() override {
        (void)gr_text_log_take();
        contour_capture_3d_store().on = 0;
        GrWindowTest::TearDown();
    }

private:
    PlaneCacheBlock block_;
};

TEST_F(DrawnScanTextsTest, FrameIsRedAndPlaneTextsRunFromTheFirstW1Point) {
    // An 8-point cube holding the region w1 5..12 with a positive and a
    // negative blob.
    constexpr int n = 8;
    SpectrumHeader h{};
    CubeRegion region{};
    for (int k = 0; k < 3; ++k) {
        h.SI[k] = h.XDIM[k] = h.reduced_size[k] = n;
        h.low_edge[k] = 1.0f;
        h.step[k] = 0.5f;
        h.width[k] = 0.5f * n;
        region.first[k] = k == 0 ? 5 : 1;
        region.last[k] = region.first[k] + n - 1;
        region.limit[k] = n;
    }
    h.dim_code = 4;
    std::vector<std::int32_t> cube(static_cast<std::size_t>(n) * n * n, 0);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            for (int e = 0; e < n; ++e) {
                const auto blob = [&](int c, double height) {
                    const double d2 = (a - c) * (a - c) + (b - c) * (b - c) + (e - c) * (e - c);
                    return height * std::exp(-d2 / 3.0);
                };
                cube[static_cast<std::size_t>((a * n + b) * n + e)] =
                    static_cast<std::int32_t>(blob(2, 10000.0) + blob(5, -10000.0));
            }
    auto object = std::make_unique<Object3D>();
    point_cloud_from_cube_box(object.get(), 300.0f);
    object->scan_w1w2 = object->scan_w1w3 = 'n';
    ContourLevels levels;
    levels.words[0] = 17;
    levels.words[1] = 2000;
    levels.words[2] = -2000;

    gr_text_log_start();
    testing::internal::CaptureStdout();
    const int rc = auto_scan_3d(&h, &region, GrRect{0, 0, 400, 300}, object.get(), cube, &levels, 1);
    (void)testing::internal::GetCapturedStdout();
    const std::vector<GrTextRecord> log = gr_text_log_take();
    ASSERT_EQ(rc, 0);
    EXPECT_GT(object->level_pairs[1], 0);
    EXPECT_GT(object->level_pairs[2], 0);

    // The plane texts: 5 to 12 for the positive level, again for the negative.
    std::vector<std::string> planes;
    for (const GrTextRecord& r : log) {
        if (r.text.rfind("23-plane ", 0) != 0) continue;
        planes.push_back(r.text);
        EXPECT_EQ(r.x, 4);
        EXPECT_EQ(r.y, 300 - 4 - g_draw_geometry.char_height);
        EXPECT_EQ(r.colour, g_named_colours.cyan);
    }
    std::vector<std::string> want;
    for (int pass = 0; pass < 2; ++pass)
        for (int p = 5; p <= 12; ++p) want.push_back("23-plane " + std::to_string(p));
    EXPECT_EQ(planes, want);

    // The frame's left, right and top edges in red.
    const uint32_t red = gr_palette_rgb(g_named_colours.red);
    for (const auto& [x, y] : {std::pair{0, 150}, {400, 150}, {200, 300}, {0, 20}, {400, 280}})
        EXPECT_EQ(at_up(x, y), red) << x << "," << y;
}

class DrawnObjectLabelsTest : public vexa_test::GrWindowTest {
protected:
    void SetUp() override {
        GrWindowTest::SetUp();
        init_3d_level_colours(kWidth);
    }
    void TearDown() override {
        (void)gr_text_log_take();
        gr_set_font_size(0);
        GrWindowTest::TearDown();
    }
};

// Labels of an object whose point 1 lies left of x 200 are drawn in the small
// font, others in the size set; the size set before is restored either way.
TEST_F(DrawnObjectLabelsTest, NarrowObjectsLabelInTheSmallFont) {
    auto o = std::make_unique<Object3D>();
    o->point_count = 4;
    o->label_points = 2;
    o->x[2] = -40.0f;
    o->y[2] = -20.0f;
    o->x[3] = 10.0f;
    o->y[3] = 5.0f;
    std::strcpy(o->labels[0], "9.00");
    std::strcpy(o->labels[1], "w1");
    const GrRect rect{0, 0, kWidth, kHeight};
    struct Case {
        float x1;
        int font_class;
    };
    for (const Case c : {Case{100.0f, 0}, Case{199.9f, 0}, Case{200.0f, 2}, Case{250.0f, 2}}) {
        SCOPED_TRACE(c.x1);
        o->x[1] = c.x1;
        gr_set_font_size(2);
        gr_text_log_start();
        draw_3d_object(o.get(), rect, -1);
        const std::vector<GrTextRecord> log = gr_text_log_take();
        EXPECT_EQ(g_draw_geometry.font_size_class, 2);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].text, "9.00");
        EXPECT_EQ(log[1].text, "w1");
        // At the label points, relative to the centre of the area.
        EXPECT_EQ(log[0].x, 50 - 40);
        EXPECT_EQ(log[0].y, 50 - 20);
        EXPECT_EQ(log[1].x, 60);
        EXPECT_EQ(log[1].y, 55);
        for (const GrTextRecord& r : log) EXPECT_EQ(r.font_class, c.font_class);
    }
}

}  // namespace
