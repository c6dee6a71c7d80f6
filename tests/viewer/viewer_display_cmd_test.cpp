/*
 * Sends display codes for shifting, scaling, overview and reset through display_command to objects
 * built in memory, then reads the outcome from regions, trace scales and contour levels. The
 * fixture owns the viewer state and hangs it on a shell record, the only argument through which
 * the command can reach it. Helpers create an object, make it current and give it a known range
 * and scale. The tests go from one current object to the correlation settings that spread a
 * command, then to states and kinds that refuse or redirect it. Expected values often build on
 * earlier commands in the same test, so call order matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/temp_dir.h"
#include "data/box_capture.h"
#include "toolkit/WShell.h"
#include "display/display_lib.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_display.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"

namespace {

using vexa_test::BoxCapture;
using vexa_test::ScopedCwd;
using vexa_test::TempDir;

// Member order matters: cwd_ is built from the path of dir_, so dir_ must be declared first, and
// reverse destruction ends cwd_ before the directory goes. g_draw_geometry is global, so its old
// value is kept in saved_ and put back for the tests that follow.
class DisplayCmdTest : public ::testing::Test {
protected:
    DisplayCmdTest() : cwd_(dir_.path()), saved_(g_draw_geometry), state_(new_viewer_state()) {
        shell_.client_data = state_.get();
        g_draw_geometry.inner_width = 800;
        g_draw_geometry.inner_height = 600;
    }
    ~DisplayCmdTest() override {
        free_viewer_state(&state_);
        g_draw_geometry = saved_;
    }
    ViewerState& s() { return *state_; }
    // Leaves the input mode at kInputNew, so a second call makes another object instead of reusing
    // the first. The new object also becomes current, so the object added last is the one a
    // command acts on.
    ViewerObject* add(ObjectKind kind) {
        s().input_mode = kInputNew;
        ViewerObject* o = object_for_input_mode(&s(), kind);
        select_object_ptr(&s(), o);
        return o;
    }
    // A 1D trace of si points showing first..last.
    void trace_1d(ViewerObject* o, int i, int si, int first, int last) {
        auto* d = dynamic_cast<DataSet1D*>(o->data_sets[i].record.get());
        // A fatal assertion in a helper returns from the helper only; the calling test carries on.
        ASSERT_NE(d, nullptr);
        d->header.DataTypeCode = 64;
        d->header.dim_code = 1;
        d->header.SI[0] = si;
        d->points.assign(static_cast<std::size_t>(si), 0);
        for (int k = 0; k < si; ++k) d->points[k] = (k % 50) * 1000;
        // The trace holds raw pointers into the record. They are set after points.assign, which
        // may reallocate, so a repeated call with another si does not leave the trace on freed
        // memory.
        d->trace.data_set = &d->header;
        d->trace.data = d->points.data();
        d->trace.loaded = 1;
        d->trace.rect[2] = 400;
        d->trace.rect[3] = 300;
        d->trace.first = first;
        d->trace.last = last;
        // Powers of two stay exact when halved or doubled, and the three values change together:
        // one scale-up gives 4, 2 and -1.
        d->trace.scale = 8.0f;
        d->trace.maximum = 4.0f;
        d->trace.minimum = -2.0f;
        // The visible range is stored in both the trace and the region; the two must agree at the
        // start.
        d->region = Region{1, 1, first, last};
    }
    static void levels_2d(ViewerObject* o, int i, int rows, int columns, int level) {
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[i].record.get());
        ASSERT_NE(d, nullptr);
        d->header.dim_code = 2;
        d->header.SI[0] = rows;
        d->header.SI[1] = columns;
        d->levels = ContourLevels{};
        d->levels.words[0] = 17;
        // Words 1 to 3 take the positive levels and words 9 to 11 their negatives: a level of
        // 120000 gives 120000, 240000, 360000 and the same below zero.
        for (int k = 0; k < 3; ++k) {
            d->levels.words[1 + k] = level * (k + 1);
            d->levels.words[9 + k] = -level * (k + 1);
        }
        // Copied once the levels are filled, so both sets start equal and a reset has these values
        // to return to.
        d->initial_levels = d->levels;
        d->region = Region{1, rows, 1, columns};
    }
    const Region& region(ViewerObject* o, int i = 0) { return *object_data_region(o, i); }
    TraceView& trace(ViewerObject* o, int i = 0) { return *object_1d_data(o, i); }

    TempDir dir_;
    ScopedCwd cwd_;
    BoxCapture boxes_;
    DrawGeometry saved_;
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
};

TEST_F(DisplayCmdTest, ShiftsAndScales1D) {
    ViewerObject* a = add(kKind1D);
    trace_1d(a, 0, 1000, 101, 500);
    // A shift moves by a quarter of the visible width: 101..500 covers 400 points, so both ends
    // move by 100.
    display_command(&shell_, kDisplayShiftRight, 0);
    EXPECT_EQ(region(a).first_col, 201);
    EXPECT_EQ(region(a).last_col, 600);
    display_command(&shell_, kDisplayShiftLeft, 0);
    EXPECT_EQ(region(a).first_col, 101);
    EXPECT_EQ(region(a).last_col, 500);
    EXPECT_EQ(s().command_state, 0);

    trace_1d(a, 0, 600, 101, 500);  // the moved range would reach the last point
    display_command(&shell_, kDisplayShiftRight, 0);
    EXPECT_EQ(region(a).first_col, 101);

    trace_1d(a, 0, 1000, 101, 500);
    // Scaling up halves the scale and both limits; scaling down doubles the scale, so two steps
    // take 4 to 16.
    display_command(&shell_, kDisplayScaleUp, 0);
    EXPECT_FLOAT_EQ(trace(a).scale, 4.0f);
    EXPECT_FLOAT_EQ(trace(a).maximum, 2.0f);
    EXPECT_FLOAT_EQ(trace(a).minimum, -1.0f);
    display_command(&shell_, kDisplayScaleDown, 0);
    display_command(&shell_, kDisplayScaleDown, 0);
    EXPECT_FLOAT_EQ(trace(a).scale, 16.0f);
    display_command(&shell_, kDisplayOverview, 0);
    EXPECT_EQ(region(a).first_col, 1);
    EXPECT_EQ(region(a).last_col, 1000);

    // "reset" after " *2 " gives the trace's automatic scale back
    TraceView automatic = trace(a);
    // Works on a copy taken after the overview, so the reference covers points 1 to 1000 and the
    // object's own trace keeps its scale of 16.
    trace_autoscale(&automatic);
    ASSERT_GT(automatic.scale, 0.0f);
    display_command(&shell_, kDisplayScaleUp, 0);
    // Shows that the reset below has a real difference to undo.
    EXPECT_NE(trace(a).scale, automatic.scale);
    display_command(&shell_, kDisplayResetScale, 0);
    EXPECT_FLOAT_EQ(trace(a).scale, automatic.scale);
    EXPECT_FLOAT_EQ(trace(a).maximum, automatic.maximum);
    EXPECT_FLOAT_EQ(trace(a).minimum, automatic.minimum);
}

TEST_F(DisplayCmdTest, ContourLevels2D) {
    ViewerObject* c = add(kKind2D);
    levels_2d(c, 0, 64, 64, 120000);
    display_command(&shell_, kDisplayScaleUp, 0);
    // The reference is read again after each command and each levels_2d call, which refill the
    // same record in place.
    const ContourLevels& l = *object_contour_levels(c, 0);
    EXPECT_EQ(l.words[1], 60000);
    EXPECT_EQ(l.words[3], 180000);
    EXPECT_EQ(l.words[9], -60000);
    display_command(&shell_, kDisplayResetScale, 0);
    EXPECT_EQ(l.words[1], 120000);

    levels_2d(c, 0, 64, 64, 15);  // 15 x 0.5 falls within +-10
    display_command(&shell_, kDisplayScaleUp, 0);
    EXPECT_EQ(l.words[1], 15);
    // The third level is 1800000000, which still fits a 32-bit int, while doubling the first gives
    // 1200000000, above 1073741824. The whole step is refused and the level stays.
    levels_2d(c, 0, 64, 64, 600000000);  // doubling reaches 2^30
    display_command(&shell_, kDisplayScaleDown, 0);
    EXPECT_EQ(l.words[1], 600000000);

    // a column shift moves only while the range stays inside the data
    Region& r = *object_data_region(c, 0);
    r = Region{1, 64, 1, 32};
    // The range is 32 columns wide, so the step is 8: 1..32 becomes 9..40. From 33..64 the same
    // step would end at 72 of 64 columns, so nothing moves.
    display_command(&shell_, kDisplayShiftRight, 0);
    EXPECT_EQ(r.first_col, 9);
    EXPECT_EQ(r.last_col, 40);
    r = Region{1, 64, 33, 64};
    display_command(&shell_, kDisplayShiftRight, 0);
    EXPECT_EQ(r.first_col, 33);
}

// Three objects share the state: a is current, b is of the same kind with a second data set that
// is not current, and c is of another kind. Setting 0 confines a command to a, 1 extends it to the
// others, and 2 extends it to those of the same kind.
TEST_F(DisplayCmdTest, CorrelationSettings) {
    ViewerObject* b = add(kKind1D);
    trace_1d(b, 0, 1000, 101, 500);
    add_data_set(b, kKind1D);
    trace_1d(b, 1, 1000, 201, 300);
    b->data_sets[1].current = 0;
    ViewerObject* c = add(kKind2D);
    levels_2d(c, 0, 64, 64, 120000);
    ViewerObject* a = add(kKind1D);
    trace_1d(a, 0, 1000, 101, 500);
    ASSERT_EQ(s().current, a);

    display_command(&shell_, kDisplayScaleUp, 0);
    display_command(&shell_, kDisplayOverview, 0);
    EXPECT_FLOAT_EQ(trace(a).scale, 4.0f);
    EXPECT_FLOAT_EQ(trace(b).scale, 8.0f);
    EXPECT_EQ(region(b).first_col, 101);

    scale_correlation(&s()) = 1;
    // Here a goes from 4 to 2, b from 8 to 4 and the first level of c from 120000 to 60000.
    display_command(&shell_, kDisplayScaleUp, 0);
    EXPECT_FLOAT_EQ(trace(b).scale, 4.0f);
    EXPECT_FLOAT_EQ(trace(b, 1).scale, 8.0f);  // its current flag is 0
    EXPECT_EQ(object_contour_levels(c, 0)->words[1], 60000);

    scale_correlation(&s()) = 0;
    zoom_correlation(&s()) = 1;
    display_command(&shell_, kDisplayOverview, 0);
    EXPECT_EQ(region(b).first_col, 1);
    EXPECT_EQ(region(b, 1).first_col, 1);  // shown whole although not current
    EXPECT_EQ(region(b, 1).last_col, 1000);

    scale_correlation(&s()) = 2;
    zoom_correlation(&s()) = 2;
    // The scale of b halves again, from 4 to 2.
    display_command(&shell_, kDisplayScaleUp, 0);
    EXPECT_EQ(object_contour_levels(c, 0)->words[1], 60000);  // other kind: left alone
    EXPECT_FLOAT_EQ(trace(b).scale, 2.0f);
}

TEST_F(DisplayCmdTest, GuardsAndKinds) {
    display_command(&shell_, kDisplayScaleUp, 0);  // no object: the guard's message
    EXPECT_FALSE(boxes_.all().empty());
    EXPECT_EQ(s().command_state, 0);

    ViewerObject* a = add(kKind1D);
    trace_1d(a, 0, 1000, 101, 500);
    // An interactive command blocks the shift, whereas the busy state below lets it through and is
    // still set afterwards, since the command does not clear a state it did not set.
    s().command_state = kCommandInteractive;  // an interactive command runs
    display_command(&shell_, kDisplayShiftRight, 0);
    EXPECT_EQ(region(a).first_col, 101);
    s().command_state = kCommandBusy;  // inside an ordinary command
    display_command(&shell_, kDisplayShiftRight, 0);
    EXPECT_EQ(region(a).first_col, 201);
    EXPECT_EQ(s().command_state, kCommandBusy);
    s().command_state = 0;

    a->data_sets[0].current = 0;  // no current data set: nothing
    display_command(&shell_, kDisplayShiftRight, 0);
    EXPECT_EQ(region(a).first_col, 201);

    ViewerObject* cube = add(kKind3D);
    // With the whole cube as current plane, a shift leaves the stored plane region alone.
    object_cube(cube, 0)->current_plane = kPlaneCube;
    object_cube(cube, 0)->plane_regions[0] = Region{1, 64, 1, 32};
    display_command(&shell_, kDisplayShiftRight, 0);
    EXPECT_EQ(object_cube(cube, 0)->plane_regions[0].first_col, 1);

    ViewerObject* stat = add(kKindStatPlot);
    (void)stat;
    // Drops the messages collected so far, so the exact comparison sees this command's text only.
    boxes_.boxes().clear();
    display_command(&shell_, kDisplayScaleUp, 0);  // not the statistics tool
    EXPECT_EQ(boxes_.all(), "Command is not available for this type of object");
}

// The scale codes reach an LC-MS object's attached MS trace; in the
// statistics tool a statistics plot hands them to the last spectrum object;
// a molecule as current object gets the guard's message.
TEST_F(DisplayCmdTest, AttachedTracesStatisticsToolAndMolecules) {
    ViewerObject* run = add(kKindMs2D);
    ViewerObject* ms = add(kKindMs1D);
    run->attached = ms;
    ms->attached_marker = kAttachedMarker;
    TraceView& t = trace(ms);
    t.scale = 8.0f;
    // Adding ms made it current; the object it is attached to must be current for the scale code
    // to be passed on.
    select_object_ptr(&s(), run);
    display_command(&shell_, kDisplayScaleUp, 0);
    EXPECT_FLOAT_EQ(t.scale, 4.0f);
    display_command(&shell_, kDisplayShiftRight, 0);  // not a scale code: the trace keeps its scale
    EXPECT_FLOAT_EQ(t.scale, 4.0f);

    ViewerObject* one = add(kKind1D);
    trace_1d(one, 0, 1000, 101, 500);
    add(kKindStatPlot);
    // The tool id is global, so it is set to 11 for this one command and returned to 0 before
    // anything is checked.
    set_tool_id(11);
    display_command(&shell_, kDisplayScaleUp, 0);
    set_tool_id(0);
    EXPECT_FLOAT_EQ(trace(one).scale, 4.0f);

    add(kKindMolecule);
    boxes_.boxes().clear();
    display_command(&shell_, kDisplayScaleUp, 0);
    EXPECT_FALSE(boxes_.all().empty());
    // The refused command passes nothing on: the spectrum keeps the 4 it got from the statistics
    // plot.
    EXPECT_FLOAT_EQ(trace(one).scale, 4.0f);
    EXPECT_EQ(s().command_state, 0);
}

}  // namespace
