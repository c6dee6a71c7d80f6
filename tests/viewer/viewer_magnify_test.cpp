// The magnifier's object choice and box drag, driven by scripted pointer
// input on the headless tool window.
#include <gtest/gtest.h>

#include <string>

#include "platform/script_queue.h"
#include "patterns/trace_lib.h"
#include "viewer/Viewer_view_2d.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

class MagnifyTest : public MouseWindowTest {
protected:
    // The 2D magnifier is a double that notes the object and the box it
    // was handed.
    void SetUp() override {
        MouseWindowTest::SetUp();
        g_traced = nullptr;
        g_box = GrRect{};
        saved_ = magnify_object_2d_set_run([](ViewerObject* o, const GrRect* box, UserPeak*) {
            g_traced = o;
            g_box = *box;
        });
    }
    void TearDown() override {
        magnify_object_2d_set_run(saved_);
        MouseWindowTest::TearDown();
    }
    static inline ViewerObject* g_traced = nullptr;
    static inline GrRect g_box{};
    Magnify2dRun saved_ = nullptr;
    // Two 2D objects side by side; the left one is current.
    void two_objects() {
        right_ = add(kKind2D, 1, GrRect{500, 50, 400, 400});
        levels_2d(right_, 0, 64, 64, 1000);
        left_ = add(kKind2D, 1, GrRect{50, 50, 400, 400});
        levels_2d(left_, 0, 64, 64, 1000);
        // Both show their drawing from pixmap slot 0.
        const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
        ASSERT_EQ(gr_store_area(&all, 0), 0);
        left_->shown_pixmap = right_->shown_pixmap = 0;
    }
    void click(int x, int y) {
        press(x, y);
        release(x, y);
    }
    void escape() {
        queue([](const plat::ScriptContext&) { plat::inject_key(plat::kKeyEscape, 0, true); });
    }
    ViewerObject* left_ = nullptr;
    ViewerObject* right_ = nullptr;
};

TEST_F(MagnifyTest, ClickChoosesTheObjectThenABoxIsDragged) {
    two_objects();
    click(700, 250);
    press(600, 150);
    move(650, 200);
    move(700, 300);
    release(700, 300);
    magnify_region(rec_);
    EXPECT_EQ(s().current, right_);
    EXPECT_EQ(g_traced, right_);
    EXPECT_GT(g_box.w, 0);
    EXPECT_GT(g_box.h, 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(s().command_state, 0);
    EXPECT_EQ(message_line_text(), "");
    EXPECT_EQ(rec_->input_off, 0);
}

TEST_F(MagnifyTest, CancelledDragEndsTheCommandAndRestoresTheLine) {
    two_objects();
    click(200, 250);
    press(150, 150);
    move(250, 250);
    escape();
    magnify_region(rec_);
    EXPECT_EQ(s().current, left_);
    EXPECT_EQ(g_traced, nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(s().command_state, 0);
    EXPECT_EQ(message_line_text(), "");

    // A click beside every object chooses none: no box is asked for.
    click(475, 560);
    magnify_region(rec_);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(s().command_state, 0);
}

}  // namespace
