/*
 * Checks how the viewer turns the shown region of the current object into scrollbar values, how it
 * fits overlaid data sets to the current one, and how it limits recent files and objects. The
 * fixture builds a bare viewer state and hangs it on a shell record, so the functions run without
 * a real window. Regions and headers are written by hand, which makes the expected numbers simple
 * proportions of an 800 by 600 drawing area.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/temp_dir.h"
#include "data/box_capture.h"
#include "toolkit/WShell.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using vexa_test::BoxCapture;
using vexa_test::ScopedCwd;
using vexa_test::TempDir;

// Member order matters: dir_ must exist before cwd_ enters it, and saved_ copies the global
// drawing geometry before the constructor body changes it. The destructor puts the geometry back
// for later tests.
class ScrollAlign : public ::testing::Test {
protected:
    ScrollAlign() : cwd_(dir_.path()), saved_(g_draw_geometry), state_(new_viewer_state()) {
        shell_.client_data = state_.get();
        g_draw_geometry.inner_width = 800;
        g_draw_geometry.inner_height = 600;
    }
    ~ScrollAlign() override {
        free_viewer_state(&state_);
        g_draw_geometry = saved_;
    }
    ViewerState& s() { return *state_; }
    ViewerObject* add(ObjectKind kind) {
        // With kInputNew each call adds an object instead of replacing one. It is then selected,
        // because the scrollbar functions look at the current object.
        s().input_mode = kInputNew;
        ViewerObject* o = object_for_input_mode(&s(), kind);
        select_object_ptr(&s(), o);
        return o;
    }
    // A 1D NMR header of si points from low to low + width ppm.
    static void nmr_1d(SpectrumHeader* h, int si, float width, float low) {
        h->DataTypeCode = 64;
        h->dim_code = 1;
        for (int k = 0; k < 2; ++k) {
            h->SI[k] = si;
            h->SF[k] = 400.0f;
            h->width[k] = width;
            h->low_edge[k] = low;
            h->step[k] = width / static_cast<float>(si);
            // 10 ppm over 1000 points is 0.01 ppm per point, and at 400 MHz that makes 4 Hz per
            // point. Both dimensions get the same values.
            h->hz_per_point[k] = h->step[k] * h->SF[k];
        }
    }

    TempDir dir_;
    ScopedCwd cwd_;
    BoxCapture boxes_;
    DrawGeometry saved_;
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
};

TEST_F(ScrollAlign, ScrollbarSettings) {
    int pos = -1, page = -1, range = -1;
    EXPECT_EQ(scrollbar_setting(&s(), 0, &pos, &page, &range), 0);  // no object
    ViewerObject* one = add(kKind1D);
    object_data_header(one, 0)->SI[0] = 16384;
    *object_data_region(one, 0) = Region{1, 1, 1, 16384};
    ASSERT_EQ(scrollbar_setting(&s(), 0, &pos, &page, &range), 1);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(page, 800);
    EXPECT_EQ(range, 800);
    *object_data_region(one, 0) = Region{1, 1, 4097, 8192};
    ASSERT_EQ(scrollbar_setting(&s(), 0, &pos, &page, &range), 1);
    // 4096 of 16384 points are shown, a quarter of 800. The 4096 points before column 4097 give
    // the same 200 as position.
    EXPECT_EQ(page, 200);
    EXPECT_EQ(pos, 200);
    EXPECT_EQ(scrollbar_setting(&s(), 1, &pos, &page, &range), 0);  // 1D: no vertical bar
    one->data_sets[0].current = 0;
    EXPECT_EQ(scrollbar_setting(&s(), 0, &pos, &page, &range), 0);  // no current data set

    ViewerObject* two = add(kKind2D);
    object_data_header(two, 0)->SI[0] = 512;
    object_data_header(two, 0)->SI[1] = 1024;
    *object_data_region(two, 0) = Region{129, 256, 1, 1024};
    ASSERT_EQ(scrollbar_setting(&s(), 1, &pos, &page, &range), 1);
    // 128 of 512 rows are a quarter of 600. Rows count from the bottom but the bar from the top,
    // so the 256 rows above row 256 put it at 300.
    EXPECT_EQ(page, 150);
    EXPECT_EQ(pos, 300);
    EXPECT_EQ(range, 600);
    ASSERT_EQ(scrollbar_setting(&s(), 0, &pos, &page, &range), 1);
    EXPECT_EQ(page, 800);
    EXPECT_EQ(pos, 0);

    ViewerObject* cube = add(kKind3D);
    object_cube(cube, 0)->current_plane = kPlaneCube;
    EXPECT_EQ(scrollbar_setting(&s(), 0, &pos, &page, &range), 0);
    update_hscrollbar(&shell_);  // the cube shown: the bars stay
}

TEST_F(ScrollAlign, OverlaysAlignedToTheCurrentDataSet) {
    ViewerObject* o = add(kKind1D);
    add_data_set(o, kKind1D);
    nmr_1d(object_data_header(o, 0), 1000, 10.0f, 0.0f);  // 0 .. 10 ppm
    nmr_1d(object_data_header(o, 1), 1000, 10.0f, 2.0f);  // 2 .. 12 ppm
    *object_data_region(o, 0) = Region{1, 1, 1, 1000};
    *object_data_region(o, 1) = Region{1, 1, 1, 1000};
    o->data_sets[1].current = 0;
    o->data_sets[1].aligned = 0;
    align_overlay_data_sets(o);
    EXPECT_EQ(o->data_sets[1].aligned, 1);
    const Region* r = object_data_region(o, 1);
    // Column 1 lies at the high end, near 12 ppm. At 0.01 ppm per point, 200 points lie above 10
    // ppm, so the first usable column is 201.
    EXPECT_EQ(r->first_col, 201);  // the part of 2 .. 12 ppm inside 0 .. 10 ppm
    EXPECT_EQ(r->last_col, 1000);
    // an overlap of fewer than 3 points is not drawn
    nmr_1d(object_data_header(o, 1), 1000, 10.0f, 9.99f);
    *object_data_region(o, 1) = Region{1, 1, 1, 1000};
    // The region was set back to full width first, because aligning rewrites it. The ranges now
    // share just 0.01 ppm, about one point.
    align_overlay_data_sets(o);
    EXPECT_EQ(o->data_sets[1].aligned, 0);
    // no common range: not drawn
    nmr_1d(object_data_header(o, 1), 1000, 10.0f, 30.0f);
    align_overlay_data_sets(o);
    EXPECT_EQ(o->data_sets[1].aligned, 0);
}

TEST_F(ScrollAlign, RecentFilesAndObjectLimit) {
    for (const char* p : {"/a", "/b", "/c", "/d", "/e"}) add_recent_file(&s(), p);
    add_recent_file(&s(), "/c");
    add_recent_file(&s(), "/x|y");                            // would read back as two entries
    add_recent_file(&s(), std::string(192, 'p').c_str());      // does not fit a slot
    // Four slots: "/e" pushes out "/a", and the repeated "/c" moves to the end instead of
    // appearing twice. The two refused names change nothing.
    ASSERT_EQ(s().recent_count, 4);
    const char* expected[] = {"/b", "/d", "/e", "/c"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(s().recent_files[i], expected[i]);

    s().object_count = kMaxObjects;  // only the count is read
    s().input_mode = kInputReplaceCurrent;
    // Replacing the current object needs no further slot, so a full list is no obstacle; a new
    // object is refused with a message.
    EXPECT_EQ(check_object_limit(&s()), 0);
    s().input_mode = kInputNew;
    EXPECT_EQ(check_object_limit(&s()), -1);
    EXPECT_EQ(boxes_.all(), "Upper limit of objects already reached\nChange InputOptions");
    // No objects stand behind the raised count, so it is reset before the fixture frees the state.
    s().object_count = 0;
}

}  // namespace
