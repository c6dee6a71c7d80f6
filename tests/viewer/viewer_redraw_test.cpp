// Redraw of objects: the two layers of each object, draw_object's choice of
// objects, the overlay layer (cursor lines, region bars) and overlaid 1D
// data sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "display/multi_window.h"
#include "display/window_lib.h"
#include "platform/script_queue.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_objects.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"

namespace {

using viewer_test::write_1d;
using viewer_test::write_demo;

class RedrawTest : public viewer_test::LoaderTest {};

int g_redraw_draws[4] = {};
void draw_0(ShellRecord* w, ViewerObject* o, int output) {
    ++g_redraw_draws[0];
    draw_traces(w, o, output);
}
void draw_1(ShellRecord* w, ViewerObject* o, int output) {
    ++g_redraw_draws[1];
    draw_traces(w, o, output);
}

// Pixels of colour rgb in row y (counted upwards from the bottom) of a
// layer, between x0 and x1.
int row_count(const plat::Surface& s, int height, int y, int x0, int x1, uint32_t rgb) {
    int n = 0;
    for (int x = x0; x <= x1; ++x) n += s.get(x, height - y) == rgb ? 1 : 0;
    return n;
}
int column_count(const plat::Surface& s, int height, int x, int y0, int y1, uint32_t rgb) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += s.get(x, height - y) == rgb ? 1 : 0;
    return n;
}

// A full redraw makes both layers of every object, draws each once and
// keeps only the shown layers; an annotation change rebuilds the overlay
// from the spectrum layer even after that clean-up.
TEST_F(RedrawTest, FullRedrawLayersAndCleanUp) {
    const std::string path = write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;  // each name its own object
        load(w, {path, path});
        ASSERT_EQ(s->object_count, 2);
        ViewerObject* a = s->objects[0].get();
        ViewerObject* b = s->objects[1].get();
        a->draw_handler = draw_0;
        b->draw_handler = draw_1;
        g_redraw_draws[0] = g_redraw_draws[1] = 0;
        invalidate_layout(s);
        redraw_viewer(nullptr, w, nullptr);
        EXPECT_EQ(g_redraw_draws[0], 1);
        EXPECT_EQ(g_redraw_draws[1], 1);
        for (ViewerObject* o : {a, b}) {
            ASSERT_GE(o->bgr_spec, 0);
            ASSERT_GE(o->bgr_ppl, 0);
            EXPECT_NE(o->bgr_spec, o->bgr_ppl);
            // No annotation: the spectrum layer is shown, the overlay layer
            // was never needed and is gone with the clean-up.
            EXPECT_EQ(o->shown_pixmap, o->bgr_spec);
            EXPECT_EQ(o->overlay_drawn, 0);
            EXPECT_EQ(gr_pixmap_used(o->bgr_spec), 1);
            EXPECT_EQ(gr_pixmap_used(o->bgr_ppl), 0);
        }
        // A cursor line afterwards: the overlay layer is made again from the
        // spectrum layer and shown.
        a->cursor_h_on = 1;
        a->cursor_h = 0.5f;
        redraw_overlay(w, a);
        EXPECT_EQ(a->shown_pixmap, a->bgr_ppl);
        EXPECT_EQ(a->overlay_drawn, 1);
        const plat::Surface* ppl = gr_pixmap_surface(a->bgr_ppl);
        ASSERT_NE(ppl, nullptr);
        const int y = static_cast<int>(0.5f * static_cast<float>(a->rect.h));
        EXPECT_GT(row_count(*ppl, a->rect.h, y, 0, a->rect.w, gr_palette_rgb(object_draw_color(a))), 10);
    });
}

// draw_object: an attached object's index draws its parent; an object
// whose spectrum layer failed is skipped with a console line while the
// others are drawn.
TEST_F(RedrawTest, DrawObjectChoosesObjects) {
    const std::string path = write_demo(dir_.path());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;  // each name its own object
        load(w, {path, path});
        ASSERT_EQ(s->object_count, 2);
        redraw_viewer(nullptr, w, nullptr);
        ViewerObject* a = s->objects[0].get();
        ViewerObject* b = s->objects[1].get();
        a->draw_handler = draw_0;
        b->draw_handler = draw_1;
        // b shown inside a.
        a->attached = b;
        b->attached_marker = kAttachedMarker;
        g_redraw_draws[0] = g_redraw_draws[1] = 0;
        draw_object(w, 1);
        EXPECT_EQ(g_redraw_draws[0], 1);
        a->attached = nullptr;
        b->attached_marker = 0;

        const int spec = a->bgr_spec;
        a->bgr_spec = -1;
        g_redraw_draws[0] = g_redraw_draws[1] = 0;
        testing::internal::CaptureStdout();
        draw_object(w, kAllObjects);
        EXPECT_NE(testing::internal::GetCapturedStdout().find(" object 0, bgr_spec = -1\n"), std::string::npos);
        EXPECT_EQ(g_redraw_draws[0], 0);
        EXPECT_EQ(g_redraw_draws[1], 1);
        a->bgr_spec = spec;
    });
}

// Cursor lines of the overlay layer: the horizontal one dotted across the
// object, the vertical one dotted, for a chromatogram solid and 3 pixels
// wide.
TEST_F(RedrawTest, CursorLines) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        struct Case {
            ObjectKind kind;
            bool horizontal;
        };
        for (const Case c : {Case{kKind1D, true}, Case{kKind1D, false}, Case{kKindChromatogram, false}}) {
            ViewerObject* o = append_object(s, c.kind);
            ASSERT_NE(o, nullptr);
            apply_display_options(s, o);
            o->rect = GrRect{0, 0, 300, 400};
            o->bgr_spec = gr_pixmap_create(&o->rect, -1);
            o->bgr_ppl = gr_pixmap_create(&o->rect, -1);
            ASSERT_GE(o->bgr_ppl, 0);
            gr_draw_to_pixmap(o->bgr_spec);
            gr_pixmap_clear(&o->rect, o->bgr_spec);
            gr_draw_to_window();
            (c.horizontal ? o->cursor_h_on : o->cursor_v_on) = 1;
            o->cursor_h = o->cursor_v = 0.5f;
            redraw_overlay(w, o);
            ASSERT_EQ(o->shown_pixmap, o->bgr_ppl);
            const plat::Surface& p = *gr_pixmap_surface(o->bgr_ppl);
            const uint32_t fg = gr_palette_rgb(object_draw_color(o));
            if (c.horizontal) {
                const int on = row_count(p, 400, 200, 0, 299, fg);
                EXPECT_GT(on, 50);
                EXPECT_LT(on, 280);  // dotted
                EXPECT_EQ(row_count(p, 400, 150, 2, 297, fg), 0);
            } else if (c.kind == kKindChromatogram) {
                for (int x = 149; x <= 151; ++x) EXPECT_GT(column_count(p, 400, x, 2, 397, fg), 390) << x;
                EXPECT_EQ(column_count(p, 400, 140, 2, 397, fg), 0);
            } else {
                const int on = column_count(p, 400, 150, 1, 399, fg);
                EXPECT_GT(on, 50);
                EXPECT_LT(on, 380);
                EXPECT_EQ(column_count(p, 400, 152, 2, 397, fg), 0);
            }
            gr_pixmap_delete(o->bgr_spec);
            gr_pixmap_delete(o->bgr_ppl);
            o->bgr_spec = o->bgr_ppl = -1;
        }
    });
}

// Region bars are drawn in XOR: twice gives the old pixels back; a region
// outside the rectangle draws nothing.
TEST_F(RedrawTest, RegionBarsInXor) {
    with_viewer([&](ShellRecord*) {
        SpectrumHeader h{};
        fb_init_1d(&h, "/d/1r", 64, 1000, 0.0f, 10.0f);
        h.low_edge[0] = h.low_edge[1] = 0.0f;
        const Region region{1, 1, 1, 1000};
        const GrRect rect{0, 0, 200, 100};
        const int slot = gr_pixmap_create(&rect, -1);
        ASSERT_GE(slot, 0);
        gr_draw_to_pixmap(slot);
        gr_pixmap_clear(&rect, slot);
        gr_draw_to_window();
        const plat::Surface& p = *gr_pixmap_surface(slot);
        auto snapshot = [&]() {
            std::vector<uint32_t> v;
            for (int y = 0; y <= 100; ++y)
                for (int x = 0; x <= 200; ++x) v.push_back(p.get(x, y));
            return v;
        };
        const std::vector<uint32_t> before = snapshot();
        auto draw = [&](const std::vector<float>& bars) {
            gr_draw_to_pixmap(slot);
            draw_region_bars(&h, &region, &rect, bars.data(), static_cast<int>(bars.size() / 4),
                             gr_foreground_colour(), 0);
            gr_draw_to_window();
        };
        const std::vector<float> inside{8.0f, 6.0f, 0.0f, 0.0f};
        draw(inside);
        EXPECT_NE(snapshot(), before);
        draw(inside);
        EXPECT_EQ(snapshot(), before);
        draw({40.0f, 30.0f, 0.0f, 0.0f});
        EXPECT_EQ(snapshot(), before);
        gr_pixmap_delete(slot);
    });
}

// Overlaid 1D data sets: one of 2..12 ppm over one of 0..10 ppm is aligned
// and drawn on the same ppm pixels; one of 20..30 ppm shares no range, is
// not aligned and not drawn.
TEST_F(RedrawTest, OverlaidDataSetsAlignedByPpm) {
    const std::string a = write_1d(dir_.file("a"), 4096, 400.0, 4000.0, 10.0, {{5.0, 1.0e6}});
    const std::string b = write_1d(dir_.file("b"), 4096, 400.0, 4000.0, 12.0, {{5.0, 1.0e6}});
    const std::string c = write_1d(dir_.file("c"), 4096, 400.0, 4000.0, 30.0, {{25.0, 1.0e6}});
    ASSERT_FALSE(c.empty());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        load(w, {a});
        ASSERT_EQ(s->object_count, 1);
        s->input_mode = kInputAddSameKind;
        load(w, {b});
        load(w, {c});
        ViewerObject* o = s->objects[0].get();
        ASSERT_EQ(o->data_set_count, 3);
        redraw_viewer(nullptr, w, nullptr);
        EXPECT_EQ(o->data_sets[1].aligned, 1);
        EXPECT_EQ(o->data_sets[2].aligned, 0);
        // 5 ppm lands on the same pixel in both aligned data sets.
        int32_t px[2] = {};
        for (int i = 0; i < 2; ++i) {
            float point = 0;
            ASSERT_EQ(unit_value_to_point(object_data_header(o, i), 2, 5.0f, &point), 0);
            point_to_pixel(object_data_region(o, i), &o->data_sets[i].rect, kAlongX,
                           static_cast<int>(std::lround(point)), &px[i]);
        }
        EXPECT_NEAR(px[0], px[1], 2);
        // Nothing of the third trace's colour in the data area of the
        // spectrum layer (below the legend lines).
        const uint32_t third = gr_palette_rgb(object_1d_data(o, 2)->colour);
        ASSERT_NE(third, gr_palette_rgb(object_1d_data(o, 0)->colour));
        const plat::Surface& spec = *gr_pixmap_surface(o->bgr_spec);
        const GrRect r = o->data_sets[0].rect;
        int n = 0;
        for (int y = 2; y < r.h / 2; ++y)
            for (int x = r.x - o->rect.x + 2; x < r.x - o->rect.x + r.w - 2; ++x)
                n += spec.get(x, o->rect.h - (r.y - o->rect.y) - y) == third ? 1 : 0;
        EXPECT_EQ(n, 0);
    });
}

}  // namespace
