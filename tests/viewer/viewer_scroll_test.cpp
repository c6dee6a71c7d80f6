/*
 * Checks the way back from a scrollbar position to the data: scrollbar_shift turns a position into
 * a number of points to move, and the scroll callbacks apply that to the region of the current
 * object. Each case sets header size and region first, since both functions calculate from them
 * and from the drawing area. Cases with nothing to scroll must return 0 and leave the region
 * alone.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common/temp_dir.h"
#include "data/box_capture.h"
#include "toolkit/WShell.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_display.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"

namespace {

using vexa_test::BoxCapture;
using vexa_test::ScopedCwd;
using vexa_test::TempDir;

// Sets an 800 by 600 drawing area for each test and restores the global geometry afterwards. The
// shell record only points at the state, which state_ owns.
class ScrollCbTest : public ::testing::Test {
protected:
    ScrollCbTest() : cwd_(dir_.path()), saved_(g_draw_geometry), state_(new_viewer_state()) {
        shell_.client_data = state_.get();
        g_draw_geometry.inner_width = 800;
        g_draw_geometry.inner_height = 600;
    }
    ~ScrollCbTest() override {
        free_viewer_state(&state_);
        g_draw_geometry = saved_;
    }
    ViewerState& s() { return *state_; }
    ViewerObject* add(ObjectKind kind) {
        s().input_mode = kInputNew;
        ViewerObject* o = object_for_input_mode(&s(), kind);
        select_object_ptr(&s(), o);
        return o;
    }
    TempDir dir_;
    ScopedCwd cwd_;
    BoxCapture boxes_;
    DrawGeometry saved_;
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
};

TEST_F(ScrollCbTest, BarsFollowTheRegion) {
    int pos = 0, page = 0, range = 0, shift = 0;
    EXPECT_EQ(scrollbar_shift(&s(), 0, 400, &shift), 0);  // no object
    hscroll_cb(&shell_, 400);

    ViewerObject* one = add(kKind1D);
    object_data_header(one, 0)->SI[0] = 1000;
    *object_data_region(one, 0) = Region{1, 1, 101, 500};
    ASSERT_EQ(scrollbar_setting(&s(), 0, &pos, &page, &range), 1);
    // 100 of 1000 points lie before column 101, giving 80 of 800; the 400 shown points give 320.
    EXPECT_EQ(pos, 80);
    EXPECT_EQ(page, 320);
    EXPECT_EQ(range, 800);
    EXPECT_EQ(scrollbar_setting(&s(), 1, &pos, &page, &range), 0);
    ASSERT_EQ(scrollbar_shift(&s(), 0, 400, &shift), 1);
    // Position 400 of 800 stands for point 500 of 1000, and 500 - 101 = 399.
    EXPECT_EQ(shift, 399);  // shows 500..899
    EXPECT_EQ(scrollbar_shift(&s(), 1, 0, &shift), 0);  // 1D: no vertical bar

    object_data_header(one, 0)->SI[0] = 65536;
    *object_data_region(one, 0) = Region{1, 1, 1, 4096};
    ASSERT_EQ(scrollbar_shift(&s(), 0, 400, &shift), 1);
    // Half of 65536 is 32768, less the first column 1.
    EXPECT_EQ(shift, 32767);

    object_data_header(one, 0)->SI[0] = 0;  // a header size of 0
    EXPECT_EQ(scrollbar_shift(&s(), 0, 400, &shift), 0);
    object_data_header(one, 0)->SI[0] = 1000;
    *object_data_region(one, 0) = Region{1, 1, 101, 500};
    g_draw_geometry.inner_width = 0;  // a zero-sized drawing area
    // Header size and drawing width both scale the result, so 0 in either one means no shift.
    EXPECT_EQ(scrollbar_shift(&s(), 0, 400, &shift), 0);
    hscroll_cb(&shell_, 400);
    EXPECT_EQ(object_data_region(one, 0)->first_col, 101);
    g_draw_geometry.inner_width = 800;
}

TEST_F(ScrollCbTest, VerticalBarOf2D) {
    ViewerObject* two = add(kKind2D);
    SpectrumHeader* h = object_data_header(two, 0);
    h->dim_code = 2;
    h->SI[0] = 512;
    h->SI[1] = 512;
    *object_data_region(two, 0) = Region{129, 384, 1, 512};
    int pos = 0, page = 0, range = 0, shift = 0;
    ASSERT_EQ(scrollbar_setting(&s(), 1, &pos, &page, &range), 1);
    EXPECT_EQ(pos, 150);
    EXPECT_EQ(page, 300);
    EXPECT_EQ(range, 600);
    ASSERT_EQ(scrollbar_shift(&s(), 1, 0, &shift), 1);
    // The bar at the top stands for the highest rows. The shift is negative in bar direction, yet
    // the callback raises rows 129..384 by 128 to 257..512.
    EXPECT_EQ(shift, -128);
    vscroll_cb(&shell_, 0);
    EXPECT_EQ(object_data_region(two, 0)->first_row, 257);
    EXPECT_EQ(object_data_region(two, 0)->last_row, 512);

    ViewerObject* cube = add(kKind3D);
    // An object showing the whole cube has no region to scroll, so both directions refuse.
    object_cube(cube, 0)->current_plane = kPlaneCube;
    EXPECT_EQ(scrollbar_shift(&s(), 0, 10, &shift), 0);
    EXPECT_EQ(scrollbar_shift(&s(), 1, 10, &shift), 0);
}

}  // namespace
