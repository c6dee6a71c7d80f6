// The labels of a narrow 3D object come out in the small font from the first
// one on, on the window and in a pixmap, and the font in use before is back
// afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "patterns/lib_3d_object.h"
#include "toolkit/gr_test_window.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"

namespace {

class ObjectLabelFontTest : public vexa_test::GrWindowTest {
protected:
    void SetUp() override {
        GrWindowTest::SetUp();
        init_3d_level_colours(kWidth);
    }
    void TearDown() override {
        gr_set_font_size(0);
        GrWindowTest::TearDown();
    }
    // The pixels draw() leaves when it starts with font class c selected as
    // an attach selects it, drawing into the window or into a pixmap shown
    // afterwards (the pixmap's uncleared edges left out).
    template <class Draw>
    vexa_test::UpSet render(bool into_pixmap, int c, Draw draw) {
        const GrRect rect{0, 0, kWidth, kHeight};
        gr_clear_all(0xFFFFFF);
        gr_set_font_size(c);
        gr_attach_window(area_, 0);
        if (into_pixmap) {
            EXPECT_EQ(gr_pixmap_create(&rect, 1), 1);
            gr_draw_to_pixmap(1);
            gr_pixmap_clear(&rect, 1);
        }
        gr_set_colour(gr_foreground_colour());
        draw();
        if (into_pixmap) {
            gr_draw_to_window();
            gr_pixmap_show(1);
            gr_pixmap_free(1);
        }
        gr_flush();
        vexa_test::UpSet inside;
        for (const auto& [x, y] : drawn())
            if (x >= 5 && x < kWidth - 5 && y >= 5 && y < kHeight - 5) inside.insert({x, y});
        return inside;
    }
    // A narrow object (point 1 left of x 200) whose one label point lies at
    // (-30, -20) from the centre and that has no segments.
    static std::unique_ptr<Object3D> narrow_object() {
        auto o = std::make_unique<Object3D>();
        o->point_count = 3;
        o->label_points = 1;
        o->x[1] = 100.0f;
        o->x[2] = -30.0f;
        o->y[2] = -20.0f;
        std::strcpy(o->labels[0], "WMW");
        return o;
    }
};

TEST_F(ObjectLabelFontTest, FirstLabelIsInTheSmallFont) {
    const GrRect rect{0, 0, kWidth, kHeight};
    for (const bool into_pixmap : {false, true}) {
        SCOPED_TRACE(into_pixmap ? "pixmap" : "window");
        const auto reference = [] { gr_text("WMW", 20, 30); };
        const vexa_test::UpSet small = render(into_pixmap, 0, reference);
        const vexa_test::UpSet large = render(into_pixmap, 2, reference);
        ASSERT_NE(small, large);
        // The label at (20, 30), then text at (20, 60) in the font in use.
        const vexa_test::UpSet got = render(into_pixmap, 2, [&rect] {
            draw_3d_object(narrow_object().get(), rect, -1);
            gr_set_colour(gr_foreground_colour());
            gr_text("WMW", 20, 60);
        });
        vexa_test::UpSet label, after;
        for (const auto& [x, y] : got) {
            if (y < 50) label.insert({x, y});
            else after.insert({x, y - 30});
        }
        EXPECT_EQ(label, small);
        EXPECT_EQ(after, large);
        EXPECT_EQ(g_draw_geometry.font_size_class, 2);
    }
}

}  // namespace
