// More keys of the 2D magnifier driven by scripted events: the extents
// form, the window restored from its backing store, the deleted-peak mark
// and the status read-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "display/cursor_lib.h"
#include "display/multi_window.h"
#include "forms/forms_fixture.h"
#include "patterns/mlist_lib.h"
#include "patterns/trace_lib.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

class MagnifierKeyTest : public mouse_test::MouseWindowTest {
protected:
    static constexpr GrRect kKeyBox{500, 150, 200, 200};

    void SetUp() override {
        MouseWindowTest::SetUp();
        rec_->button_callback = nullptr;
    }
    void key_at(int x, int y, int character) {
        move(x, y);
        queue([character](const plat::ScriptContext&) { plat::inject_char(character); });
    }
    // One flat 2D data set of 64 x 64 points over 8 ppm in memory (1000
    // everywhere), drawn in the foreground colour.
    ViewerObject* flat_2d(GrRect rect = GrRect{100, 100, 640, 400}) {
        ViewerObject* o = add(kKind2D, 1, rect);
        levels_2d(o, 0, 64, 64, 500);
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
        for (int a = 0; a < 2; ++a) {
            d->header.width[a] = 8.0f;
            d->header.step[a] = 8.0f / 64.0f;
            d->header.low_edge[a] = 0.0f;
        }
        d->matrix.assign(64 * 64, 1000);
        for (std::int32_t& c : d->colours.words) c = gr_foreground_colour();
        return o;
    }
    MagnifyDataSet set_of(ViewerObject* o) {
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
        MagnifyDataSet s;
        s.header = &d->header;
        s.region = d->region;
        s.rect = o->rect;
        s.levels = d->levels;
        s.colours = d->colours;
        s.matrix = d->matrix.data();
        return s;
    }
    // The text of the newest short-help popup.
    static std::string help_text() {
        std::string text;
        for (plat::Window w : plat::toplevel_windows())
            if (plat::window_class_name(w) == "ShortHelpWindow")
                text = plat::window_text(plat::window_children(w).at(0));
        return text;
    }
};

// "y" opens the extents form inside the loop; the answers are corrected and
// used, and the help is shown again afterwards.
TEST_F(MagnifierKeyTest, ExtentsFormInsideTheLoop) {
    ViewerObject* o = flat_2d();
    MagnifyDataSet s = set_of(o);
    MagnifyOptions options;
    options.height = options.width = 1.0f;
    std::vector<std::string> helps;
    key_at(420, 300, 'y');
    plat::script_push({forms_test::set_text(0, "2.5"), forms_test::set_text(1, "0.25"), plat::step_click("OK"),
                       plat::step_answer(plat::BoxResult::Ok)});
    move(421, 300);
    queue([&helps](const plat::ScriptContext&) { helps.push_back(help_text()); });
    key_at(422, 300, 'e');
    magnify_contours_2d(o->rect, kKeyBox, std::span<MagnifyDataSet>(&s, 1), options);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_FLOAT_EQ(options.height, 2.5f);
    // 0.25 ppm is 2 points: corrected to 5 points with the warning.
    EXPECT_NEAR(options.width, 5 * 0.125f, 1e-5f);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, kMagnifyAreaCorrected);
    ASSERT_EQ(helps.size(), 1u);
    EXPECT_NE(helps[0].find("levels up"), std::string::npos) << helps[0];
}

// The 1D magnifier's "y" asks for the width alone and takes it uncorrected.
TEST_F(MagnifierKeyTest, OneDimensionalExtentsFormHasTheWidthOnly) {
    ViewerObject* o = add(kKind1D, 1);
    trace_1d(o, 0, 1000, 1, 1000);
    MagnifyDataSet s;
    s.header = object_data_header(o, 0);
    s.region = *object_data_region(o, 0);
    s.rect = o->rect;
    s.trace = object_1d_data(o, 0);
    const float step = s.header->step[0];
    MagnifyOptions options;
    options.width = 20 * step;
    key_at(300, 300, 'y');
    plat::script_push({forms_test::set_text(0, std::to_string(step)), plat::step_click("OK")});
    key_at(301, 300, 'e');
    magnify_traces_1d(o->rect, GrRect{400, 150, 200, 150}, std::span<MagnifyDataSet>(&s, 1), options);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_NEAR(options.width / step, 1.0f, 1e-3f);  // one point: 1D is not corrected
    EXPECT_TRUE(shown().empty());
}

}  // namespace
