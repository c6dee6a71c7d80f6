// The interactive view commands: zoom, scale and shift by dragging, the
// exact-zoom form, the resets and the spreading of a new region.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/display_lib.h"
#include "display/multi_window.h"
#include "toolkit/WDialog.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_display.h"
#include "viewer/Viewer_view_cmds.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

// Runs each view command against scripted input and checks the region, scale, baseline or
// calibration it leaves behind. Mouse events, dialog answers and callbacks are put in place first;
// the command is called afterwards and works through them before it returns, so setup must come
// before the call. Expected values come either from the library's own region functions applied to
// copies, or from numbers worked out by hand for an 800 by 600 object. The objects live in the
// shared viewer state, so tests that need a fresh start within one body free them all and add new
// ones. After most commands expect_released checks that nothing of the command lingers.
class ViewCmdTest : public MouseWindowTest {
protected:
    // One 1D NMR object over {0, 0, 800, 600} with n traces of 1000 points
    // showing 101..500.
    ViewerObject* traces(int n) {
        ViewerObject* o = add(kKind1D, n, GrRect{0, 0, 800, 600});
        for (int i = 0; i < n; ++i) trace_1d(o, i, 1000, 101, 500);
        return o;
    }
    // A left drag from the object's centre by the offsets, then the command.
    void drag_by(const ViewerObject* o, const std::vector<std::pair<int, int>>& offsets) {
        // The start point follows the object's own rect: {0, 0, 800, 600} gives (400, 300), and
        // {0, 100, 800, 500} gives (400, 350). Offsets are all relative to this centre, not to the
        // previous point, so {0, 10}, {0, 20} are two steps of 10 pixels.
        const int cx = o->rect.x + o->rect.w / 2, cy = o->rect.y + o->rect.h / 2;
        std::vector<std::pair<int, int>> path;
        for (const auto& [dx, dy] : offsets) path.push_back({cx + dx, cy + dy});
        drag(cx, cy, path);
    }
    // After every command the state is free, input on and the line restored.
    void expect_released(const char* what) {
        EXPECT_EQ(s().command_state, 0) << what;
        EXPECT_EQ(rec_->input_off, 0) << what;
        EXPECT_EQ(message_line_text(), "") << what;
    }
    // Returns a copy, so a region taken before a command keeps its old values while the command
    // changes the object's own. The object must have a data region for trace i, since the pointer
    // is dereferenced unchecked.
    static Region region_of(ViewerObject* o, int i = 0) { return *object_data_region(o, i); }
    static bool same(const Region& a, const Region& b) {
        return a.first_row == b.first_row && a.last_row == b.last_row && a.first_col == b.first_col &&
               a.last_col == b.last_col;
    }
};

TEST_F(ViewCmdTest, HorizontalZoomFactorBySensitivityAndDirection) {
    ViewerObject* o = traces(1);
    struct Case {
        int sensitivity;
        int dx;
        int factor;
        bool in;
    };
    // At sensitivity 3 a move of 40 pixels yields factor 1, while at sensitivity 1 only 10 pixels
    // yield factor 10. Moving right zooms in and moving left zooms out by the same factor.
    const Case cases[] = {{3, 40, 1, true}, {1, 10, 10, true}, {1, -10, 10, false}};
    for (const Case& c : cases) {
        // Puts the region back to 101..500, because the previous case has left it zoomed.
        trace_1d(o, 0, 1000, 101, 500);
        Region expected = region_of(o);
        TraceView copy = trace(o);
        // The zoom runs on the copied region and trace view, so the object itself is still
        // unzoomed when the command starts.
        c.in ? trace_zoom_in_10(&expected, &copy, c.factor) : trace_zoom_out_10(&expected, &copy, c.factor);
        s().mouse_sensitivity = c.sensitivity;
        std::string during;
        press(400, 300);
        // The callback sits between the press and the move, so it reads the message line while the
        // command is still running. Afterwards the line is empty again and the prompt could not be
        // checked.
        queue([&](const plat::ScriptContext&) { during = message_line_text(); });
        move(400 + c.dx, 300);
        release(400 + c.dx, 300);
        interactive_horizontal_zoom(rec_);
        EXPECT_TRUE(same(region_of(o), expected)) << c.dx << " sensitivity " << c.sensitivity;
        EXPECT_EQ(during, "Attention : <<   Move cursor left/right,  release left button to exit  >>   ");
        expect_released("<>");
    }
    // A histogram zooms by its own steps.
    free_all_objects(&s());
    ViewerObject* h = add(kKindHistogram, 1, GrRect{0, 0, 800, 600});
    trace_1d(h, 0, 1000, 101, 500);
    Region expected = region_of(h);
    TraceView copy = trace(h);
    // Uses trace_zoom_in instead of trace_zoom_in_10. The factor of 10 matches the drag of 10
    // pixels below because the last case of the loop left the sensitivity at 1.
    trace_zoom_in(&expected, &copy, 10);
    drag_by(h, {{10, 0}});
    interactive_horizontal_zoom(rec_);
    EXPECT_TRUE(same(region_of(h), expected));
}

TEST_F(ViewCmdTest, HorizontalZoomCarriesOtherObjectsWithTheCorrelation) {
    ViewerObject* other = add(kKind1D, 1, GrRect{0, 0, 800, 100});
    trace_1d(other, 0, 1000, 101, 500);
    ViewerObject* o = add(kKind1D, 1, GrRect{0, 100, 800, 500});
    trace_1d(o, 0, 1000, 101, 500);
    zoom_correlation(&s()) = 1;
    // The drag starts at (400, 350), inside the lower object, so the upper one can change only
    // through the correlation.
    drag_by(o, {{10, 0}});
    interactive_horizontal_zoom(rec_);
    // Both objects start at 101..500, so the equality below would also hold if the command did
    // nothing; this check rules that out.
    EXPECT_NE(region_of(o).first_col, 101);
    EXPECT_TRUE(same(region_of(other), region_of(o)));
}

TEST_F(ViewCmdTest, AxisShiftMovesPointsAndCalibration) {
    // The two origins take different paths: both move the region and the calibration, but only the
    // one that is not kOriginDerived records the shift in the data set and marks the object as
    // shifted.
    for (int origin : {0, kOriginDerived}) {
        free_all_objects(&s());
        ViewerObject* o = traces(1);
        o->data_sets[0].origin = origin;
        // 10 pixels right, then out of the inner area (warped back, skipped).
        press(400, 300);
        move(410, 300);
        move(700, 300);
        release(700, 300);
        interactive_axis_shift(rec_, kAllObjects);
        // Ten pixels move both ends by ten points, 101 to 111 and 500 to 510, so the width stays
        // at 400 points. Had the jump to x = 700 counted, the shift would be far larger.
        EXPECT_EQ(region_of(o).first_col, 111);
        EXPECT_EQ(region_of(o).last_col, 510);
        const SpectrumHeader* h = object_data_header(o, 0);
        EXPECT_NEAR(h->low_edge[0], 0.1, 1e-5);
        EXPECT_NEAR(h->low_edge[1], 0.1, 1e-5);
        const bool marked = origin != kOriginDerived;
        EXPECT_EQ(o->data_sets[0].shift_1 != 0.0f, marked) << origin;
        EXPECT_EQ(o->shifted, marked ? 1 : 0) << origin;
        // The pointer is back at the press position although the last events were at x = 700.
        EXPECT_EQ(gr_pointer_x(), 400);
        EXPECT_EQ(gr_pointer_y(), 300);
        expect_released("axis shift");
        o->shifted = 0;  // no write-back question when the object goes
    }
}

TEST_F(ViewCmdTest, VerticalShiftsAndScale) {
    struct Case {
        int proportional;
        std::vector<double> weights;
    };
    // With three traces the proportional shift gives trace i the weight (2 - i) / 3, so the last
    // trace stays put; otherwise every trace moves by the full amount. A drag of 10 pixels over a
    // height of 600 gives 1.5 / 600 * 10 = 0.025, hence 0.0167, 0.0083 and 0 in the proportional
    // case.
    const Case cases[] = {{1, {2.0 / 3.0, 1.0 / 3.0, 0.0}}, {0, {1.0, 1.0, 1.0}}};
    for (const Case& c : cases) {
        free_all_objects(&s());
        ViewerObject* o = traces(3);
        for (int i = 0; i < 3; ++i) trace(o, i).baseline = 0.0f;
        drag_by(o, {{0, 10}});
        vertical_shift(rec_, c.proportional);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(trace(o, i).baseline_fraction, 1.5 / 600.0 * 10.0 * c.weights[i], 1e-6) << i;
        expect_released("vertical shift");
    }
    // The factor of the vertical scale follows the sensitivity.
    for (const auto& [sensitivity, factor] : {std::pair{1, 1.21}, std::pair{3, 1.43}}) {
        free_all_objects(&s());
        ViewerObject* o = traces(1);
        s().mouse_sensitivity = sensitivity;
        drag_by(o, {{0, 10}});
        interactive_vertical_scale(rec_, kAllObjects);
        // Dragging down divides the starting scale of 8: 8 / 1.21 is about 6.61 at sensitivity 1,
        // and 8 / 1.43 about 5.59 at sensitivity 3.
        EXPECT_NEAR(trace(o).scale, 8.0 / factor, 1e-4) << sensitivity;
        expect_released("vertical scale");
    }
}

TEST_F(ViewCmdTest, ScaleByDraggingTracesLevelsAndCorrelation) {
    ViewerObject* o = traces(1);
    drag_by(o, {{0, 10}});
    scale_interactively(rec_);
    // This command uses a factor of 1.1 for the same 10 pixels, giving about 7.27.
    EXPECT_FLOAT_EQ(trace(o).scale, 8.0f / 1.1f);
    expect_released("scale");

    free_all_objects(&s());
    ViewerObject* c = add(kKind2D, 1, GrRect{0, 0, 800, 600});
    levels_2d(c, 0, 64, 64, 1000000);
    drag_by(c, {{0, -10}});
    scale_interactively(rec_);
    // For a 2D object the drag changes the contour levels instead of a trace scale: 10 pixels up
    // raise 1000000 to 1100000.
    EXPECT_EQ(object_contour_levels(c, 0)->words[1], static_cast<int32_t>(1000000 * 1.1));
    drag_by(c, {{0, 10}, {0, 20}});
    scale_interactively(rec_);
    // Each of the two moves multiplies by roughly 1 / 1.1 and cuts the result to an integer before
    // the next one, so the casts must stay nested: 1100000 becomes 1000000, then 909090.
    EXPECT_EQ(object_contour_levels(c, 0)->words[1],
              static_cast<int32_t>(static_cast<int32_t>(static_cast<int32_t>(1000000 * 1.1) * 0.90909094) *
                                   0.90909094));

    // "reset v" puts the shift back: baseline fractions 0, initial levels.
    reset_vertical_shift(rec_);
    // The level was 909090 before the reset, so this value can only come from the stored initial
    // levels.
    EXPECT_EQ(object_contour_levels(c, 0)->words[1], 1000000);
    free_all_objects(&s());
    ViewerObject* t = traces(2);
    trace(t, 0).baseline_fraction = 0.3f;
    trace(t, 1).baseline_fraction = 0.1f;
    reset_vertical_shift(rec_);
    EXPECT_EQ(trace(t, 0).baseline_fraction, 0.0f);
    EXPECT_EQ(trace(t, 1).baseline_fraction, 0.0f);

    // With the scale correlation the other object is scaled too (the user
    // first picks the object to scale).
    ViewerObject* other = add(kKind1D, 1, GrRect{0, 0, 800, 100});
    trace_1d(other, 0, 1000, 101, 500);
    // Moves the two-trace object below the new one so that they do not overlap; its centre is now
    // (400, 350), where the click below picks it.
    t->rect = GrRect{0, 100, 800, 500};
    scale_correlation(&s()) = 1;
    // This first click is used up by the choice of object. It has to precede the drag, which would
    // otherwise be taken for the pick.
    press(400, 350);
    release(400, 350);
    drag_by(t, {{0, 10}});
    scale_interactively(rec_);
    EXPECT_FLOAT_EQ(trace(t, 0).scale, 8.0f / 1.1f);
    EXPECT_FLOAT_EQ(trace(other).scale, 8.0f / 1.1f);
    expect_released("scale");
}

TEST_F(ViewCmdTest, RefusalsReleaseTheCommand) {
    ViewerObject* plot = add(kKindStatPlot, 1);
    plot->sub_kind = 2;
    // The answer must be waiting before the call, since the refusal opens a message box that has
    // to be confirmed before the command can return.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    vertical_shift(rec_, 0);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "Command is not available for this type of object");
    expect_released("statistics plot");

    // ESC ends a drag; nothing has moved.
    free_all_objects(&s());
    ViewerObject* o = traces(1);
    press(400, 300);
    // No release is queued, so the escape key is what ends the drag.
    queue([](const plat::ScriptContext&) { plat::inject_key(plat::kKeyEscape, 0, true); });
    interactive_axis_shift(rec_, 0);
    EXPECT_EQ(region_of(o).first_col, 101);
    expect_released("escape");
}

TEST_F(ViewCmdTest, ZoomOnACube) {
    ViewerObject* cube = add(kKind3D, 1);
    DataSet3D* d = object_cube(cube, 0);
    ASSERT_NE(d, nullptr);
    d->cube_header.dim_code = 3;
    for (int a = 0; a < 3; ++a) {
        d->cube_header.SI[a] = 64;
        // Entries 0 to 2 of the region hold the first point of each axis and entries 6 to 8 the
        // last, so the whole cube of 64 points per axis is selected.
        d->cube_region[a] = 1;
        d->cube_region[6 + a] = 64;
    }
    // Without a current plane the zoom has nothing to work on and only shows a message; with
    // kPlaneCube, further down, it opens the form for a 3D region.
    set_current_plane(cube, 0, kPlaneNone);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    define_region_with_mouse(rec_);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "First display the spectrum as a 3D object\nor select and display a 2D plane.");

    set_current_plane(cube, 0, kPlaneCube);
    std::string title;
    plat::script_push({plat::step_run([&](const plat::ScriptContext& c) { title = c.title; }), plat::step_close()});
    define_region_with_mouse(rec_);
    EXPECT_EQ(title, "Select ROI from a 3D cube : ");
    expect_released("zoom");
}

TEST_F(ViewCmdTest, ExactZoomOffersTheShownRegionAndSavesTheLimits) {
    ViewerObject* o = traces(1);
    const SpectrumHeader* h = object_data_header(o, 0);
    float c1[2] = {}, c2[2] = {};
    // For a 1D object only element 0 of each array matters: c1[0] is the value at one end of the
    // region and c2[0] at the other, matching the two form fields.
    ASSERT_EQ(region_to_value_pair(h, object_data_region(o, 0), c1, c2), 0);
    std::vector<std::string> offered, units;
    plat::script_push({plat::step_run([&](const plat::ScriptContext& c) {
                           auto* d = static_cast<DialogRecord*>(c.record);
                           // A failed ASSERT here leaves only the callback, not the test; the size
                           // check after the command stops the test before offered is indexed.
                           ASSERT_NE(d, nullptr);
                           for (int i = 0; i < 2; ++i) {
                               offered.push_back(plat::window_text(d->controls[static_cast<std::size_t>(i)]));
                               const char* note = d->field_table[static_cast<std::size_t>(i)].trailer;
                               units.push_back(note ? note : "");
                           }
                       }),
                       plat::step_close()});
    exact_zoom(rec_);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_NEAR(std::stof(offered[0]), c1[0], 1e-3);
    EXPECT_NEAR(std::stof(offered[1]), c2[0], 1e-3);
    EXPECT_EQ(units, (std::vector<std::string>{"ppm", "ppm"}));
    // Cancel changes nothing and stores nothing.
    EXPECT_EQ(region_of(o).first_col, 101);
    float stored[4];
    // A nonzero result means there is no stored entry, so cancelling has not written one.
    EXPECT_NE(settings_load("exact_zoom", "%f %f %f %f", &stored[0], &stored[1], &stored[2], &stored[3]), 0);
    expect_released("exact zoom cancelled");

    // Stored limits are offered; confirmed they are saved and shown.
    const float wanted[2] = {7.0f, 5.0f};
    ASSERT_EQ(settings_save("exact_zoom", "%f %f %f %f", wanted[0], wanted[1], 0.0f, 0.0f), 0);
    // OK is clicked without typing anything, so the limits that come back can only be the stored
    // ones that the form offered.
    plat::script_push(plat::step_click("OK"));
    exact_zoom(rec_);
    ASSERT_EQ(settings_load("exact_zoom", "%f %f %f %f", &stored[0], &stored[1], &stored[2], &stored[3]), 0);
    EXPECT_FLOAT_EQ(stored[0], 7.0f);
    EXPECT_FLOAT_EQ(stored[1], 5.0f);
    // The expected region is built the way the values imply: 7.0 and 5.0 are converted to points
    // with the header's calibration, then clamped to the data. The stored pair is split over the
    // two arrays, one end in e1[0] and the other in e2[0].
    Region expected = region_of(o);
    const float e1[2] = {7.0f, 0.0f}, e2[2] = {5.0f, 0.0f};
    ASSERT_EQ(region_from_value_pair(h, &expected, e1, e2), 0);
    region_clamp(h, &expected);
    EXPECT_TRUE(same(region_of(o), expected));
    EXPECT_EQ(trace(o).first, expected.first_col);
    expect_released("exact zoom");
}

TEST_F(ViewCmdTest, ExactZoomUnitsByType) {
    struct Case {
        int type;
        int subtype;
        const char* first;
        const char* second;
    };
    // The type alone decides the units except for 0x200000, where the subtype does. An unlisted
    // subtype such as 3, or an unlisted type such as 7, must give empty strings and not null
    // pointers, as EXPECT_STREQ tells the two apart.
    const Case cases[] = {
        {1, 0, "ppm", "ppm"},  {2, 0, "nm", "nm"},       {0x80000, 0, "u", "u"},         {32, 0, "ppm", "s"},
        {1024, 0, "min", "min"}, {2048, 0, "min", "nm"}, {0x100000, 0, "u", "min"},      {0x200000, 16, "ppm", "min"},
        {0x200000, 2, "ppm", "N"}, {0x200000, 2048, "min", "u"}, {0x200000, 3, "", ""}, {7, 0, "", ""},
    };
    for (const Case& c : cases) {
        SpectrumHeader h{};
        h.DataTypeCode = c.type;
        h.subtype = c.subtype;
        const char* units[2];
        exact_zoom_units(&h, units);
        EXPECT_STREQ(units[0], c.first) << c.type << "/" << c.subtype;
        EXPECT_STREQ(units[1], c.second) << c.type << "/" << c.subtype;
    }
}

TEST_F(ViewCmdTest, SetDisplayRegionSpreadsByTheCorrelation) {
    ViewerObject* o = traces(2);
    ViewerObject* same_kind = add(kKind1D, 1, GrRect{0, 0, 800, 100});
    trace_1d(same_kind, 0, 1000, 101, 500);
    ViewerObject* uv = add(kKindUv1D, 1, GrRect{0, 0, 800, 100});
    trace_1d(uv, 0, 1000, 101, 500);
    // A different data type keeps this object out of the spreading even though its points and
    // region equal those of the others.
    object_data_header(uv, 0)->DataTypeCode = 2;
    ViewerObject* apart = add(kKind1D, 1, GrRect{0, 0, 800, 100});
    trace_1d(apart, 0, 1000, 101, 500);
    // Same kind and type as the source, but its axis is moved far away, so the region's values do
    // not fall within its data.
    object_data_header(apart, 0)->low_edge[0] = object_data_header(apart, 0)->low_edge[1] = 500.0f;
    select_object_ptr(&s(), o);
    o->data_sets[0].aligned = 0;

    for (int correlation : {0, 1}) {
        zoom_correlation(&s()) = correlation;
        // The first column is 201 in the first round and 202 in the second, so the second call has
        // a real change to make; the objects keep their state between the rounds.
        const Region wanted{1, 1, 201 + correlation, 300};
        set_display_region(rec_, o, object_data_header(o, 0), &wanted, 0);
        EXPECT_TRUE(same(region_of(o), wanted));
        EXPECT_EQ(trace(o).first, wanted.first_col);
        EXPECT_EQ(trace(o).last, wanted.last_col);
        EXPECT_EQ(o->data_sets[0].aligned, 1);
        // The second trace of the same object follows in both rounds, whatever the correlation is
        // set to.
        EXPECT_TRUE(same(region_of(o, 1), wanted));
        EXPECT_EQ(trace(o, 1).first, wanted.first_col);
        // The separate object of the same kind stays at 101 in the first round and goes to 202 in
        // the second, when the correlation is on.
        EXPECT_EQ(region_of(same_kind).first_col, correlation ? wanted.first_col : 101) << correlation;
        EXPECT_EQ(region_of(uv).first_col, 101);
        EXPECT_EQ(region_of(apart).first_col, 101);
    }
}

}  // namespace
