// Picking an artefact segment with two clicks on a headless tool window:
// the points in either order, the cursor read-out of the pointer in the
// status line, the right-button help and ESC.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "data/axis_units.h"
#include "display/cursor_lib.h"
#include "display/display_lib.h"
#include "display/window_lib.h"
#include "tools/prep_artifacts.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

class PrepPickTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        o_ = add(kKind1D, 1);
        trace_1d(o_, 0, 1000, 1, 1000);
        // The trace drawn, so that its drawing buffer holds the screen
        // positions of the shown points.
        ASSERT_EQ(trace_create(&trace(o_), trace(o_).data), 0);
        trace(o_).loaded = 1;
        trace(o_).first = 1;
        trace(o_).last = 1000;
        trace_draw(object_data_rect(o_, 0), &trace(o_), 1);
        ASSERT_GT(trace(o_).columns, 0);
    }
    // The point and the read-out under drawing-area x.
    std::pair<int, std::string> at(int x) const {
        const Region* region = object_data_region(o_, 0);
        const GrRect* rect = object_data_rect(o_, 0);
        SpectrumHeader* h = object_data_header(o_, 0);
        float fx = 1.0f, fy = 1.0f, value = 0.0f;
        window_scale_factors(region, rect, &fx, &fy);
        EXPECT_EQ(pixel_to_value(h, region, 2, x, rect->x, fx, &value), 0);
        int32_t point = 0;
        EXPECT_EQ(unit_value_to_point_int(h, 2, value, &point), 0);
        char text[160];
        cursor_text_full(h, text, sizeof text, value, 0.0f, nullptr);
        return {point, text};
    }
    void click(int x, int y, plat::MouseButton b = plat::kButtonLeft) {
        move(x, y);
        press(x, y, b);
        release(x, y, b);
    }
    // Queues a check that the pointer was moved onto the trace near x and
    // that the status line shows its read-out.
    void expect_read_out(int x, std::string* seen) {
        queue([this, x, seen](const plat::ScriptContext&) {
            EXPECT_NEAR(gr_pointer_x(), x, 1);
            const auto [point, text] = at(gr_pointer_x());
            *seen = text;
            GrRect status{};
            window_status_line_rect(object_data_rect(o_, 0), &status,
                                    kStatusLineChars * g_draw_geometry.char_width);
            const plat::Surface shown = shot();
            window_text_box(&status, text.c_str(), gr_foreground_colour());
            EXPECT_EQ(shot().pixels, shown.pixels) << "status line should read " << text;
        });
    }
    ViewerObject* o_ = nullptr;
};

TEST_F(PrepPickTest, TwoClicksInEitherOrderGiveOneSegmentWithTheReadOutShown) {
    const int left = 250, right = 450;
    int p1 = -1, p2 = -1, q1 = -1, q2 = -1;
    std::string first_read_out, second_read_out;
    click(right, 300);
    expect_read_out(right, &first_read_out);
    move(left, 280);
    expect_read_out(left, &second_read_out);
    click(left, 280);
    ASSERT_EQ(prep_pick_segment(rec_, o_, &p1, &p2), 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(s().command_state, 0);
    // Points counted from 0, the lower one first.
    EXPECT_EQ(p1, at(left).first - 1);
    EXPECT_EQ(p2, at(right).first - 1);
    EXPECT_LT(p1, p2);
    EXPECT_NE(first_read_out.find(" ppm, "), std::string::npos) << first_read_out;
    EXPECT_NE(first_read_out, second_read_out);

    click(left, 300);
    click(right, 300);
    ASSERT_EQ(prep_pick_segment(rec_, o_, &q1, &q2), 0);
    EXPECT_EQ(std::make_pair(q1, q2), std::make_pair(p1, p2));
}

TEST_F(PrepPickTest, RightButtonExplainsAndEscapeEndsWithoutSegment) {
    int p1 = 7, p2 = 9;
    click(300, 300, plat::kButtonRight);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    click(300, 300);
    click(400, 300, plat::kButtonRight);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    queue([](const plat::ScriptContext&) { plat::inject_key(plat::kKeyEscape, 0, true); });
    EXPECT_EQ(prep_pick_segment(rec_, o_, &p1, &p2), -1);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(std::make_pair(p1, p2), std::make_pair(7, 9));
    EXPECT_EQ(s().command_state, 0);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0].text,
              "First left click to first and second point of region\nTo quit without definition, hit ESC");
    EXPECT_EQ(shown()[1].text,
              "You need another left click to define 2. point\nTo quit without definition, hit ESC");
}

}  // namespace
