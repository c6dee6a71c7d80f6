// Rulers of the viewer's objects by their axes mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/artifacts.h"
#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "display/window_lib.h"
#include "platform/png_write.h"
#include "platform/win_system.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"

namespace {

using viewer_test::LoaderTest;
using viewer_test::write_demo;

// The texts the screen rulers write, with their positions.
struct ViewerScaleTexts {
    // Static because the drawing table takes plain function pointers, which carry no object. All
    // instances share this list, and a new one empties it, so copy the texts before creating the
    // next.
    static inline std::vector<std::string> texts;
    static void text(const char* s, int x, int y) {
        // A label "5" at x 40, y -30 is stored as "5@40,-30", so one string comparison covers both
        // wording and place.
        texts.push_back(std::string(s) + "@" + std::to_string(x) + "," + std::to_string(y));
    }
    static void ignore_xy(int, int) {}
    static void ignore_rect(int, int, int, int) {}
    static void ignore_style(int) {}
    // The real character sizes are passed on, because the ruler code derives label positions from
    // them; other sizes would move the recorded texts.
    static int cw() { return g_draw_geometry.char_width; }
    static int ch() { return g_draw_geometry.char_height; }
    ScaleDrawOps before;
    ViewerScaleTexts() {
        texts.clear();
        // Both text slots lead to the same recorder, so texts appear in drawing order whichever
        // slot is used. The call returns the table it replaces, which the destructor puts back;
        // nested instances must therefore end in reverse order.
        before = scale_set_draw_ops(kOutputScreen,
                                    {ignore_xy, ignore_xy, text, text, ignore_rect, ignore_style, cw, ch});
    }
    ~ViewerScaleTexts() { scale_set_draw_ops(kOutputScreen, before); }
};

TEST_F(LoaderTest, OneDimensionalObjectShowsItsInnerHorizontalRuler) {
    const std::string path = write_demo(dir_.path());
    ASSERT_FALSE(path.empty());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        ASSERT_NE(s, nullptr);
        // Set before loading, because the new object takes its mode from the display settings; the
        // check on o->axes_mode below confirms this.
        s->display.axes_mode = 1;  // axes inside the spectrum
        std::vector<std::string> names{path};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        ASSERT_EQ(o->axes_mode, 1);
        redraw_viewer(nullptr, w, nullptr);

        // The ruler line runs along the data rectangle's bottom in the frame colour.
        const GrRect rect = o->data_sets[0].rect;
        const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
        ASSERT_NE(target.surface, nullptr);
        const plat::Surface& surf = *target.surface;
        const uint32_t frame_rgb = gr_palette_rgb(object_frame_color(o));
        // rect.y counts upward from the bottom of the window, while surface rows count downward
        // from the top. With height 600 and rect.y 0 the line is in row 599.
        const int row = g_draw_geometry.height - (rect.y + 1);
        int on_line = 0;
        for (int x = rect.x + 1; x < rect.x + rect.w; ++x)
            on_line += surf.get(target.origin_x + x, target.origin_y + row) == frame_rgb ? 1 : 0;
        // A tenth of the line may be covered by other drawing. For a width of 500, 499 pixels are
        // looked at and more than 450 must have the frame colour.
        EXPECT_GT(on_line, rect.w * 9 / 10);
        EXPECT_EQ(plat::png_write(surf, vexa_test::artifact_path(dir_, "viewer_1d_ruler.png")), 0);

        // Labels where the ruler rules put them for the data set's ppm range
        // in the data rectangle (inner ruler, no unit name).
        const SpectrumHeader* h = object_data_header(o, 0);
        const Region* g = object_data_region(o, 0);
        const double step = h->width[0] / h->SI[0];
        // Columns count from 1 at the high ppm end. With width 10, low edge 0 and 1000 points, the
        // full region gives a = 9.99 and b = 0.
        const double a = h->width[0] + h->low_edge[0] - g->first_col * step;
        const double b = h->width[0] + h->low_edge[0] - g->last_col * step;
        std::vector<std::string> expected;
        {
            // The inner block ends this recorder before the next one starts, so the screen
            // functions are restored in between and expected keeps its own copy.
            ViewerScaleTexts direct;
            axis_draw_scale(a, b, kSideUp, rect.w, rect.h, kOutputScreen, 1, -1, 0.0);
            expected = ViewerScaleTexts::texts;
        }
        ASSERT_FALSE(expected.empty());
        ViewerScaleTexts drawn;
        s->layout_valid = 0;  // drawn again, not copied from the kept pictures
        redraw_viewer(nullptr, w, nullptr);
        // Equal lists mean the same labels in the same order at the same positions, measured from
        // the data rectangle, since the direct call is given only its width and height.
        EXPECT_EQ(ViewerScaleTexts::texts, expected);
        for (const std::string& t : ViewerScaleTexts::texts) EXPECT_EQ(t.find("ppm"), std::string::npos);
    });
}

TEST_F(LoaderTest, OuterRulerStandsInTheMarginWithItsUnitName) {
    const std::string path = write_demo(dir_.path());
    ASSERT_FALSE(path.empty());
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->display.axes_mode = 2;  // axes outside the spectrum
        std::vector<std::string> names{path};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        // Recording starts after the load, so only the texts of the following redraw are
        // collected.
        ViewerScaleTexts drawn;
        redraw_viewer(nullptr, w, nullptr);
        const GrRect rect = o->data_sets[0].rect;
        // The data rectangle relative to its object, which is the origin the unit name is checked
        // against.
        const GrRect rel{rect.x - o->rect.x, rect.y - o->rect.y, rect.w, rect.h};
        EXPECT_GT(rel.y, 0);  // the layout left a margin below the data
        ASSERT_FALSE(ViewerScaleTexts::texts.empty());
        const int cw = g_draw_geometry.char_width, ch = g_draw_geometry.char_height;
        // The unit name is written last, two characters right of the ruler's end. With characters
        // of 8 by 16 and rel {60, 50, 500, 400} it is "ppm@576,15".
        EXPECT_EQ(ViewerScaleTexts::texts.back(), "ppm@" + std::to_string(rel.x + rel.w + 2 * cw) + "," +
                                                       std::to_string(rel.y - 2 * ch - 3));
        // Labels below the ruler line at y = -3.
        const std::string& first = ViewerScaleTexts::texts.front();
        // Everything after the comma is y. With the same 8 by 16 characters it is -16 - 8 - 3 - 3
        // = -30, counted from the bottom of the data rectangle and not from the object.
        EXPECT_EQ(first.substr(first.find(',') + 1), std::to_string(-ch - cw - 3 - 3));
    });
}

}  // namespace
