// The peak cursor loop driven by scripted pointer, button and key events:
// its ways out, prompts, the selecting click, the drag hand-over and the
// information text of a peak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chemistry/mol_lib_1.h"
#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "chemistry/mol_record_support.h"
#include "chemistry/ms_overlay.h"
#include "common/temp_dir.h"
#include "data/io_ms_fixture.h"
#include "data/ms_records.h"
#include "display/cursor_lib.h"
#include "display/graph_lib.h"
#include "forms/forms_fixture.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_cursor.h"
#include "peaks/peak_define.h"
#include "peaks/peak_select_clicks.h"
#include "statistics/stat_display_request.h"
#include "toolkit/l_gr_common.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_layout.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_services.h"
#include "viewer/Viewer_tools.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mouse_test::MouseWindowTest;

// Axes of 10 units from 0 over SI points on the three first axes.
void PeakInfoTextAxes(SpectrumHeader* h) {
    for (int a = 0; a < 3; ++a) {
        h->width[a] = 10.0f;
        h->low_edge[a] = 0.0f;
        // An SI of 500 gives a step of 0.02. Zero or a negative SI counts as 1000 points, step
        // 0.01, which keeps the division away from zero.
        h->step[a] = 10.0f / static_cast<float>(h->SI[a] > 0 ? h->SI[a] : 1000);
        h->SF[a] = 500.0f;
    }
}

// Common base of the cursor tests. The helpers queue pointer, button and key events; run() then
// enters the cursor loop, which works through them until one ends it. So a test queues its whole
// script, with an event that ends the loop, before it calls run().
class PeakCursorTest : public MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        // The highlighted legend entry is remembered between calls, so what an earlier test left
        // must be dropped before this one makes its own objects.
        peak_cursor_forget_highlight();
    }
    // A 1D NMR object over rect with a 1000-point trace shown whole
    // (10 ppm wide, point p at 10 - p / 100 ppm).
    ViewerObject* spectrum(GrRect rect = GrRect{100, 100, 600, 300}) {
        ViewerObject* o = add(kKind1D, 1, rect);
        trace_1d(o, 0, 1000, 1, 1000);
        return o;
    }
    // The pixel of 1D point p in an object at x 100, 600 wide.
    static int pixel_of(double p) { return 100 + static_cast<int>((p - 1.0) * 600.0 / 999.0 + 0.5); }
    // Makes one peak for each w2. A w1 list shorter than w2 is filled up with 1, the only row of a
    // 1D trace, so 1D tests pass just the columns.
    static void peaks_at(ViewerObject* o, std::vector<float> w2, std::vector<float> w1 = {}) {
        std::vector<PeakRecord> list(w2.size());
        for (std::size_t k = 0; k < w2.size(); ++k) {
            list[k].w2 = w2[k];
            list[k].w1 = k < w1.size() ? w1[k] : 1.0f;
        }
        set_peak_list(o, 0, std::move(list));
        o->data_sets[0].peak_flags[0] = 1;
    }
    void click(int x, int y, plat::MouseButton b = plat::kButtonLeft) {
        move(x, y);
        press(x, y, b);
        release(x, y, b);
    }
    void escape() {
        queue([](const plat::ScriptContext&) { plat::inject_key(plat::kKeyEscape, 0, true); });
    }
    // Records the message line while the loop runs.
    void note_message_line(std::string* out) {
        // The pointer is kept until the step runs, so the string must outlive the call to run().
        queue([out](const plat::ScriptContext&) { *out = message_line_text(); });
    }
    // Puts the pointer in place before the loop starts, as the cursor refuses to start from
    // outside the drawing area. The default (300, 200) lies within the default spectrum. Flag 1
    // asks for linked windows.
    int run(ViewerObject* o, int mode, int* selected = nullptr, int flag = 0, int x = 300, int y = 200) {
        gr_warp_pointer(x, y);
        return peak_cursor(rec_, o, mode, selected, flag);
    }
};

TEST_F(PeakCursorTest, WaysOut) {
    ViewerObject* o = spectrum();
    // Mode 0 keeps 5 pixels off the left, right and bottom edges.
    move(106, 200);
    // The rectangle starts at x 100: 106 is 6 pixels in and keeps the cursor alive, 103 is only 3
    // pixels in and ends it.
    move(103, 200);
    EXPECT_EQ(run(o, kPeakCursorPlain), kPeakCursorNone);
    // The other modes use the whole rectangle; ESC ends them.
    move(103, 200);
    // On the left edge and 2 pixels above the bottom, where mode 0 would already have stopped.
    // Only the ESC queued next may end this run.
    move(100, 102);
    escape();
    EXPECT_EQ(run(o, kPeakCursorSelectQuiet), kPeakCursorCancelled);
    // The right button ends with the position in the object.
    move(250, 250);
    click(250, 250, plat::kButtonRight);
    EXPECT_EQ(run(o, kPeakCursorPlain), kPeakCursorCancelled);
    const PeakCursorPosition& p = o->last_cursor;
    EXPECT_EQ(p.x, 250);
    EXPECT_EQ(p.y, 250);
    // Pixel 250 is 150 of 600 pixels in, so the point is 1 + 150 * 999 / 600 = 250.75 and the
    // value 10 - 2.5075 = 7.4925 ppm.
    EXPECT_NEAR(p.point_2, 1.0 + 150.0 * 999.0 / 600.0, 1e-3);
    EXPECT_NEAR(p.value_2, 10.0 - p.point_2 / 100.0, 1e-3);
    EXPECT_FALSE(crosshair_state().active);
}

// No event is queued for any of these calls, so each has to return by itself before it waits for
// input.
TEST_F(PeakCursorTest, RefusesToStart) {
    // A cube shown whole or no plane at all: at once, no prompt.
    for (int plane : {kPlaneCube, kPlaneNone}) {
        ViewerObject* cube = add(kKind3D, 1);
        set_current_plane(cube, 0, plane);
        EXPECT_EQ(run(cube, kPeakCursorSelect), kPeakCursorNone) << plane;
        EXPECT_EQ(message_line_text(), "") << plane;
    }
    // Linked windows asked for but none there.
    ViewerObject* o = spectrum();
    EXPECT_EQ(run(o, kPeakCursorPlain, nullptr, 1), kPeakCursorNone);
    // An object of zero size, a pointer outside the drawing area.
    ViewerObject* flat = spectrum(GrRect{100, 100, 0, 0});
    EXPECT_EQ(run(flat, kPeakCursorSelectQuiet), kPeakCursorNone);
    // The same object and mode could start with the pointer inside; only the position (-5, -5)
    // makes the difference.
    EXPECT_EQ(run(o, kPeakCursorSelectQuiet, nullptr, 0, -5, -5), kPeakCursorNone);
    EXPECT_FALSE(crosshair_state().active);
}

// The message line is read by a queued step between the move and ESC, while the loop still runs,
// and again after the return. Plain mode has two prompts, chosen by whether the object has peaks.
TEST_F(PeakCursorTest, PromptsByMode) {
    struct Case {
        int mode;
        bool peaks;
        const char* prompt;  // null: none
    };
    const Case cases[] = {
        {kPeakCursorSelect, true, kPeakCursorSelectPrompt},
        {kPeakCursorSelectMolecule, true, kPeakCursorMoleculePrompt},
        {kPeakCursorPlain, true, kPeakCursorAnnotatePrompt},
        {kPeakCursorPlain, false, kPeakCursorPlainPrompt},
        {kPeakCursorSelectQuiet, true, nullptr},
    };
    for (const Case& c : cases) {
        ViewerObject* o = spectrum();
        if (c.peaks) peaks_at(o, {500.0f});
        // Empties what an earlier case left, since the quiet mode is checked by the line being
        // empty during the loop.
        message_line_text().clear();
        std::string during;
        move(300, 200);
        note_message_line(&during);
        escape();
        EXPECT_EQ(run(o, c.mode), kPeakCursorCancelled);
        if (c.prompt == nullptr) {
            EXPECT_EQ(during, "") << c.mode;
        } else {
            EXPECT_NE(during.find(c.prompt), std::string::npos) << during;
            EXPECT_EQ(message_line_text().find(c.prompt), std::string::npos) << c.mode;  // restored
        }
    }
}

// The result gives the index of the peak, counted from 0, while *selected tells whether a click
// ended the loop. Both are needed, as a click far from every peak counts as a selection without a
// peak.
TEST_F(PeakCursorTest, SelectingClick) {
    ViewerObject* o = spectrum();
    peaks_at(o, {100.0f, 200.0f, 400.0f});
    const plat::Surface before = shot();
    // 300 points from every peak: none, but selected.
    int selected = 7;
    // Point 700 falls on pixel 520. The nearest peak is at 400, 300 points away, which is too far
    // to be hit. The preset 7 shows that the call writes the flag itself.
    click(pixel_of(700.0), 200);
    EXPECT_EQ(run(o, kPeakCursorSelect, &selected), -1);
    EXPECT_EQ(selected, 1);
    EXPECT_FALSE(crosshair_state().active);
    EXPECT_EQ(shot().pixels, before.pixels) << "status line and crosshair restored";
    // 5 points from peak 2.
    click(pixel_of(405.0), 200);
    // Point 405 falls on pixel 343, 5 points from the peak at 400, which has index 2.
    EXPECT_EQ(run(o, kPeakCursorSelectQuiet, &selected), 2);
    EXPECT_EQ(selected, 1);
    // Ended otherwise: not selected.
    escape();
    EXPECT_EQ(run(o, kPeakCursorSelect, &selected), kPeakCursorCancelled);
    // The flag was 1 from the click before, so the call must clear it and not just leave it alone.
    EXPECT_EQ(selected, 0);
}

TEST_F(PeakCursorTest, SelectingClickIn2dUsesTheSquaredDistance) {
    ViewerObject* o = add(kKind2D, 1);
    levels_2d(o, 0, 300, 600, 100);
    // Data set and object get the same rectangle, so no margin enters the pixel arithmetic below.
    o->data_sets[0].rect = o->rect = GrRect{100, 100, 600, 400};
    // Region {1, 300, 1, 600} over 600 x 400 pixels: a column per pixel,
    // 4/3 pixels per row.
    peaks_at(o, {300.0f, 305.0f}, {150.0f, 100.0f});
    // The click at (404, 232) is within about a point of peak 1 at row 100, column 305. Peak 0 is
    // only about 5 columns away but 50 rows off, so both axes have to count for the answer to be
    // 1.
    const int x = 100 + 304, y = 100 + static_cast<int>(99.0 * 400.0 / 299.0);
    click(x, y);
    EXPECT_EQ(run(o, kPeakCursorSelect), 1);
}

// A press with a few moves stays a click; a longer drag is passed to the zoom, which ends the
// cursor. The two halves differ in the number of moves, five and seven, and in what is left of the
// shown region.
TEST_F(PeakCursorTest, DragHandsOverToZoom) {
    ViewerObject* o = spectrum();
    // The zoom claims the second interactive mode beside this one; the
    // press handed over afterwards then only records its position.
    s().command_state = kCommandInteractive2;
    // Five moves and a release: no zoom, the cursor goes on.
    const Region whole = *object_data_region(o, 0);
    move(300, 200);
    drag(300, 200, {{310, 200}, {320, 200}, {330, 200}, {340, 200}, {350, 200}});
    escape();
    EXPECT_EQ(run(o, kPeakCursorPlain), kPeakCursorCancelled);
    // Compares the whole region with the copy taken before the drag, so a change of any of its
    // limits would show.
    EXPECT_EQ(std::memcmp(object_data_region(o, 0), &whole, sizeof whole), 0);
    // Six moves: the rubber band starts at the press point.
    move(300, 200);
    drag(300, 200, {{310, 200}, {320, 200}, {330, 200}, {340, 200}, {350, 200}, {400, 200}, {500, 250}});
    // There is no ESC in this script: the zoom itself must end the loop, with None as the result
    // and not Cancelled.
    EXPECT_EQ(run(o, kPeakCursorPlain), kPeakCursorNone);
    const Region* zoomed = object_data_region(o, 0);
    // The drag from x 300 to 500 covers 200 to 400 of 600 pixels, which is about column 334 to
    // 667. The tolerance of 5 points is 3 pixels.
    EXPECT_NEAR(zoomed->first_col, 1.0 + 200.0 * 999.0 / 600.0, 5.0);
    EXPECT_NEAR(zoomed->last_col, 1.0 + 400.0 * 999.0 / 600.0, 5.0);
    // After the zoom the popup position must be that of the pointer.
    EXPECT_EQ(s().popup.x, gr_pointer_x());
    EXPECT_EQ(s().popup.y, gr_pointer_y());
}

// --- legend highlight --------------------------------------------------------------------

TEST_F(PeakCursorTest, LegendHighlight) {
    // Walks the pointer over the legend entries of one object. Entering an entry saves its colours
    // and puts the highlight in; leaving it gives them back. The data sets and their traces get
    // different colours, so a mix-up of the two on restoring would show.
    ViewerObject* o = add(kKind1D, 3);
    for (int i = 0; i < 3; ++i) trace_1d(o, i, 100, 1, 100);
    layout_object_selector_boxes(o);
    const int fg = gr_foreground_colour();
    o->data_sets[0].colour = fg;
    o->data_sets[1].colour = 5;
    o->data_sets[2].colour = 6;
    trace(o, 0).colour = 11;
    trace(o, 1).colour = 12;
    const GrRect b0 = o->data_sets[0].selector_box, b1 = o->data_sets[1].selector_box;
    ASSERT_GT(b0.w, 0);
    EXPECT_EQ(data_set_at_legend_point(o, b0.x, b0.y), 0);  // edges count
    EXPECT_EQ(data_set_at_legend_point(o, b0.x + b0.w, b0.y + b0.h), 0);
    // One pixel left of the box is already outside, while the points on the border tested above
    // still hit.
    EXPECT_EQ(data_set_at_legend_point(o, b0.x - 1, b0.y), -1);

    peak_cursor_select_data_set(rec_, o, b0.x, b0.y);
    // Data set 0 already has the foreground colour, so that colour would not stand out; it gets
    // the highlight colour instead.
    EXPECT_EQ(o->data_sets[0].colour, gr_highlight_colour());  // drawn in the foreground colour
    EXPECT_EQ(trace(o, 0).colour, gr_highlight_colour());
    // Moving straight to the next entry does two things in one call: entry 0 gets back its
    // foreground colour and trace colour 11, and entry 1 is highlighted.
    peak_cursor_select_data_set(rec_, o, b1.x + 1, b1.y + 1);
    EXPECT_EQ(o->data_sets[0].colour, fg);
    EXPECT_EQ(trace(o, 0).colour, 11);
    EXPECT_EQ(o->data_sets[1].colour, fg);  // another colour: the foreground one
    // The point (10, 10) hits no entry, so entry 1 returns to 5 and its trace to 12.
    peak_cursor_select_data_set(rec_, o, 10, 10);
    EXPECT_EQ(o->data_sets[1].colour, 5);
    EXPECT_EQ(trace(o, 1).colour, 12);

    // A change of the count forgets without giving colours back.
    peak_cursor_select_data_set(rec_, o, b1.x + 1, b1.y + 1);
    // With a fourth data set the remembered entry no longer fits the object. The next call drops
    // it, and entry 1 keeps the foreground colour instead of returning to 5.
    add_data_set(o, kKind1D);
    peak_cursor_select_data_set(rec_, o, 10, 10);
    EXPECT_EQ(o->data_sets[1].colour, fg);

    ViewerObject* one = spectrum();
    layout_object_selector_boxes(one);
    const GrRect b = one->data_sets[0].selector_box;
    // With a single data set there is nothing to choose between, so a point at its own selector
    // box gives no hit.
    EXPECT_EQ(data_set_at_legend_point(one, b.x + 1, b.y + 1), -1);
}

// --- the information box ------------------------------------------------------------------

TEST_F(PeakCursorTest, InformationBoxOnThePeakUnderThePointer) {
    // Visits the peak and leaves it again within one run, once with peak_flags[3] set and once
    // without. Queued steps read the box at both places, because it is gone when the loop has
    // returned.
    ViewerObject* o = spectrum();
    peaks_at(o, {400.0f});
    std::snprintf(peak_list(o, 0)[0].name, sizeof peak_list(o, 0)[0].name, "H7");
    // Point 402 is pixel 341, two points beside the peak at 400: close enough to count as on it.
    const int x = pixel_of(402.0), y = 250;
    for (int word3 : {1, 0}) {
        o->data_sets[0].peak_flags[3] = word3;
        GrRect box{};
        move(x, y);
        queue([&box](const plat::ScriptContext&) { box = text_box_shown(); });
        move(pixel_of(800.0), y);  // off every peak: no box, no message
        GrRect after{};
        queue([&after](const plat::ScriptContext&) { after = text_box_shown(); });
        escape();
        EXPECT_EQ(run(o, kPeakCursorSelect), kPeakCursorCancelled);
        if (word3) {
            // The box stands 5 pixels right of the pointer and 5 pixels plus one text line below
            // it, y counting up.
            EXPECT_EQ(box.x, x + 5);
            EXPECT_EQ(box.y, y - g_draw_geometry.char_height - 5);
            EXPECT_GT(box.w, 0);
        } else {
            EXPECT_EQ(box.w, 0);
        }
        EXPECT_EQ(after.w, 0);
        // Leaving the loop must not leave a box behind, even though the last position was off the
        // peak already.
        EXPECT_EQ(text_box_shown().w, 0);
    }
    EXPECT_TRUE(shown().empty());
}

// --- linked windows -----------------------------------------------------------------------

// Columns inside x0..x1 of the snapshot holding at least 100 pixels of the
// colour (vertical lines).
std::vector<int> columns_with(const plat::Surface& shot, int x0, int x1, int colour) {
    // A column counts when 100 of its pixels have the colour, wherever they are; this keeps text
    // and short pieces of the trace out and lets a long crosshair line in. x1 is included, and
    // columns beyond the snapshot are skipped.
    const uint32_t rgb = gr_palette_rgb(colour);
    std::vector<int> out;
    for (int x = x0; x <= x1 && x < shot.width; ++x) {
        int n = 0;
        for (int y = 0; y < shot.height; ++y) n += shot.get(x, y) == rgb ? 1 : 0;
        if (n >= 100) out.push_back(x);
    }
    return out;
}

// The box around the pixels that differ ({0, 0, 0, 0}: none), y from the top.
GrRect changed_box(const plat::Surface& a, const plat::Surface& b) {
    // The limits start inside out, so the first differing pixel sets all four. If x1 is still -1
    // at the end, nothing differed. Both snapshots must have the same size, as only the first
    // one's is used.
    int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.get(x, y) != b.get(x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? GrRect{} : GrRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Two spectra of the same size and range stand side by side, and the cursor runs in the left one
// with linked windows asked for. A line must show at the same relative place in the right one and
// be gone afterwards.
TEST_F(PeakCursorTest, LinkedWindowsFollowAndAreRestored) {
    ViewerObject* b = spectrum(GrRect{520, 100, 400, 300});
    ViewerObject* a = spectrum(GrRect{60, 100, 400, 300});
    trace_1d(b, 0, 1000, 1, 1000);
    trace_1d(a, 0, 1000, 1, 1000);
    // Drawn before the reference snapshot is taken, so that the drawing done on the way out does
    // not count as a difference.
    draw_object(rec_, object_index(&s(), a));  // as the cursor's way out does
    const plat::Surface before = shot();
    std::vector<int> in_b;
    move(260, 200);
    queue([&](const plat::ScriptContext&) {
        // Looks 5 pixels inside the right object (520 to 920), so the vertical lines of its frame
        // are not taken for the crosshair.
        in_b = columns_with(shot(), 525, 915, gr_foreground_colour());
    });
    escape();
    EXPECT_EQ(run(a, kPeakCursorPlain, nullptr, 1, 200, 200), kPeakCursorCancelled);
    ASSERT_FALSE(in_b.empty());
    // The pointer at x 260 is 200 pixels into the left object, and with equal width and range the
    // linked line belongs at 520 + 200 = 720.
    EXPECT_NEAR(in_b.front(), 520 + 200, 2);
    // Covers the whole window, so a piece of crosshair or status text left in either object fails
    // the test.
    const GrRect left = changed_box(before, shot());
    EXPECT_EQ(left.w, 0) << left.x << " " << left.y << " " << left.w << " " << left.h;
}

// --- keys and wheel ------------------------------------------------------------------------

TEST_F(PeakCursorTest, WheelScalesAndGNamesTheNearestPeak) {
    ViewerObject* o = spectrum();
    peaks_at(o, {400.0f});
    move(pixel_of(402.0), 250);
    // The injected wheel event counts y from the top, while move() counts it from the bottom,
    // hence height_ - 250 for the same place.
    queue([this](const plat::ScriptContext&) { plat::inject_wheel_at(area_, pixel_of(402.0), height_ - 250, 120); });
    move(pixel_of(401.0), 250);
    queue([](const plat::ScriptContext&) { plat::inject_char(kKeyNamePeak); });
    // These form steps are pushed after the key that opens the form, so they are next in line when
    // it appears. Field 2 takes the new name.
    std::vector<plat::ScriptStep> answer = forms_test::retype(2, "H9");
    answer.push_back(plat::step_click("OK"));
    plat::script_push(std::move(answer));
    move(pixel_of(401.0), 250);
    escape();
    EXPECT_EQ(run(o, kPeakCursorPlain, nullptr, 0, pixel_of(402.0), 250), kPeakCursorCancelled);
    // One wheel step divides the scale by 1.1, here from 8 to about 7.27.
    EXPECT_FLOAT_EQ(trace(o).scale, 8.0f / 1.1f);  // one step up
    EXPECT_STREQ(peak_list(o, 0)[0].name, "H9");
    EXPECT_EQ(o->data_sets[0].peaks_changed, 1);
}

// --- difference marks --------------------------------------------------------------------

TEST_F(PeakCursorTest, DifferenceMarksOfThreeClicks) {
    ViewerObject* o = add(kKind2D, 1);
    levels_2d(o, 0, 300, 600, 100);
    PeakInfoTextAxes(object_data_header(o, 0));
    GrRect r = o->data_sets[0].rect;
    const Region* region = object_data_region(o, 0);
    click(200, 200);
    click(300, 220);
    click(400, 240);
    move(400, 250);
    click(400, 250, plat::kButtonRight);
    int xs[kDifferencePairs] = {}, ys[kDifferencePairs] = {}, n = -1;
    // The function is called here without the cursor loop around it, so the input block that the
    // loop would hold is set up by the test.
    ShellInputBlock input(rec_);  // as inside the cursor
    testing::internal::CaptureStdout();
    EXPECT_EQ(peak_difference_marks(object_data_header(o, 0), region, &r, xs, ys, &n), 3);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, 3);
    // Three clicks form 3 * 2 / 2 = 3 pairs. These are the left ends of 200-300, 200-400 and
    // 300-400.
    EXPECT_EQ((std::vector<int>{xs[0], xs[1], xs[2]}), (std::vector<int>{200, 200, 300}));
    // Three pairs, two lines each.
    std::size_t units = 0, pixels = 0;
    // Counts the matches: each search starts one character after the last match, and npos ends the
    // loop.
    for (std::size_t at = 0; (at = console.find("unit1 = ", at)) != std::string::npos; ++at) ++units;
    for (std::size_t at = 0; (at = console.find("pixel from ", at)) != std::string::npos; ++at) ++pixels;
    EXPECT_EQ(units, 3u);
    EXPECT_EQ(pixels, 3u);
    EXPECT_NE(console.find(", (x,y) = 200 "), std::string::npos) << console;

    testing::internal::CaptureStdout();
    draw_difference_marks(&r, -1, 250, 260, xs, ys, n);
    const std::string marks = testing::internal::GetCapturedStdout();
    char expected[128];
    // The set of marks is moved as a whole so that the first one stands at (250, 260); the others
    // keep their distance from it. The third is 300 - 200 = 100 further right, at x 350.
    std::snprintf(expected, sizeof expected, "x = %d, y = %d\nx = %d, y = %d\nx = %d, y = %d\n", 250, 260, 250,
                  260 + ys[1] - ys[0], 350, 260 + ys[2] - ys[0]);
    EXPECT_EQ(marks, expected);

    // A 1D data set: no pairs.
    ViewerObject* one = spectrum();
    r = one->data_sets[0].rect;
    EXPECT_EQ(peak_difference_marks(object_data_header(one, 0), object_data_region(one, 0), &r, xs, ys, &n), 0);
    // n still held 3 from the call above, so the 0 shows that it is written even when there are no
    // pairs.
    EXPECT_EQ(n, 0);
}

// --- the information text ----------------------------------------------------------------

class PeakInfoTextTest : public PeakCursorTest {
protected:
    // Point of a value on an axis of 10 units from 0 over si points.
    static float point_of(double value, int si) { return static_cast<float>((10.0 - value) * si / 10.0); }
    // Sets three axes in spite of its name, so it serves the cube too. The step 0.01 is the width
    // 10 over 1000 points, which matches point_of() with si 1000. The subtype tells the J-resolved
    // case from a plain one.
    static void axes_2d(SpectrumHeader* h, int subtype) {
        h->DataTypeCode = 64;
        h->dim_code = 2;
        h->subtype = subtype;
        for (int a = 0; a < 3; ++a) {
            h->SI[a] = 1000;
            h->width[a] = 10.0f;
            h->low_edge[a] = 0.0f;
            h->step[a] = 0.01f;
            h->SF[a] = 500.0f;
        }
    }
};

// Compares the text line by line for each kind of object. Positions are made from chosen values by
// point_of(), so the expected text can be read straight from the test.
TEST_F(PeakInfoTextTest, LinesByKind) {
    // 1D, with NC_proc 2 in the processing parameters.
    ViewerObject* o = spectrum();
    SpectrumHeader* h = object_data_header(o, 0);
    dir_.write("procs", "##TITLE= parameters\n##$NC_proc= 2\n##END=\n");
    // Points the header at a 1r beside the procs file just written, which is where the scaling
    // exponent comes from. The 1r itself is not written.
    std::snprintf(h->path, sizeof h->path, "%s", dir_.file("1r").c_str());
    PeakRecord peak{};
    std::snprintf(peak.name, sizeof peak.name, "H3");
    // The value 7.2603 becomes point 273.97 and must come back rounded to three decimals, 7.260.
    peak.w2 = point_of(7.2603, 1000);
    peak.intensity = 5000;
    peak.volume = 12.4;
    std::vector<std::string> lines;
    peak_info_text(o, h, &peak, &lines);
    // The intensity is scaled by the exponent, 5000 * 2^2 = 20000; the volume is only rounded,
    // 12.4 to 12. An empty line closes the text.
    EXPECT_EQ(lines, (std::vector<std::string>{"peak: H3", "ppm:  7.260  ppm", "intensity: 20000   ",
                                                "volume:  : 12      ", ""}));

    // 2D, J-resolved and 3D without a plane: the position lines.
    ViewerObject* two = add(kKind2D, 1);
    axes_2d(object_data_header(two, 0), 0);
    ViewerObject* jres = add(kKind2D, 1);
    axes_2d(object_data_header(jres, 0), 0x100000);
    ViewerObject* cube = add(kKind3D, 1);
    set_current_plane(cube, 0, kPlaneCube);
    axes_2d(object_data_header(cube, 0), 0);
    PeakRecord p2{};
    p2.w1 = point_of(1.25, 1000);
    p2.w2 = point_of(3.5, 1000);
    p2.w3 = point_of(2.0, 1000);
    struct Case {
        ViewerObject* object;
        float w1;
        const char* line;
    };
    const Case cases[] = {
        {two, p2.w1, "ppm:  1.250  3.500 "},
        {jres, point_of(0.01, 1000), "5.000  Hz 3.500  ppm"},
        {cube, p2.w1, "ppm:  1.250  3.500  2.000 "},
    };
    // The same peak runs through three kinds of object. Only the J-resolved case uses another row
    // position: 0.01 ppm at 500 MHz is 5 Hz, so its first value is given in Hz and its second in
    // ppm.
    for (const Case& c : cases) {
        PeakRecord p = p2;
        p.w1 = c.w1;
        peak_info_text(c.object, object_data_header(c.object, 0), &p, &lines);
        ASSERT_EQ(lines.size(), 5u) << c.line;
        EXPECT_EQ(lines[1], c.line);
        EXPECT_EQ(lines[0], "peak: ");
        EXPECT_EQ(lines.back(), "");
    }

    // 3D showing a plane: two values, then the plane's title.
    ViewerObject* planes = add(kKind3D, 1);
    // With plane 0 shown, w3 is no longer printed as a value; the plane's title takes a line of
    // its own instead, which makes six lines where the whole cube has five.
    set_current_plane(planes, 0, 0);
    axes_2d(object_data_header(planes, 0), 0);
    char title[256] = {};
    plane_title_text(object_cube(planes, 0), title, sizeof title);
    // An empty title would make the comparison below say nothing.
    ASSERT_NE(title[0], '\0');
    peak_info_text(planes, object_data_header(planes, 0), &p2, &lines);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "ppm: 1.250  3.500 ");
    EXPECT_EQ(lines[2], title);
}

}  // namespace

// --- peaks chosen by clicks ------------------------------------------------------------------

namespace {

// Tests of the loop that collects peaks by clicks. That loop waits for a pointer move and then
// runs the peak cursor, which takes the click, so each choice needs events for both.
class ClickSelectionTest : public PeakCursorTest {
protected:
    // Five peaks at points 100, 250, 400, 550, 700 of a drawn spectrum.
    ViewerObject* five_peaks() {
        ViewerObject* o = spectrum();
        peaks_at(o, {100.0f, 250.0f, 400.0f, 550.0f, 700.0f});
        // The intensities 10 to 50 serve as labels: they tell which peak a copied record came
        // from.
        for (int k = 0; k < 5; ++k) peak_list(o, 0)[k].intensity = 10 * (k + 1);
        return o;
    }
    // A move for the selection loop, then a click the peak cursor takes.
    void pick(double point) {
        move(pixel_of(point), 200);
        click(pixel_of(point), 200);
    }
    // Moves into the spectrum first and then presses the right button there, which ends the
    // selection.
    void right_button() {
        move(300, 200);
        press(300, 200, plat::kButtonRight);
        release(300, 200, plat::kButtonRight);
    }
};

// The second click on peak 3 takes it out again, so peaks 1 and 4 remain, with intensities 20 and
// 50.
TEST_F(ClickSelectionTest, ClicksToggleAndCopiesFollowTheList) {
    ViewerObject* o = five_peaks();
    // Cleared here so that the check at the end shows the selection setting it to 1.
    o->data_sets[0].peak_flags[0] = 0;
    gr_warp_pointer(300, 200);
    for (double p : {550.0, 250.0, 550.0, 700.0}) pick(p);  // peaks 3, 1, 3, 4
    move(300, 200);
    right_button();
    // Starts with three records although two will be chosen, so the result must replace the
    // contents and not add to them.
    std::vector<PeakRecord> chosen(3);
    EXPECT_EQ(define_multiplet_by_clicks(rec_, o, 0, &chosen), 2);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].intensity, 20);
    EXPECT_EQ(chosen[1].intensity, 50);
    EXPECT_EQ(o->data_sets[0].peak_flags[0], 1);
    EXPECT_EQ(s().command_state, 0);
    // All scripted events must have been used; one left over would mean that the loop ended early.
    EXPECT_EQ(plat::script_steps_left(), 0u);
}

// An end without a choice gives 0 and empties the vector, whatever ended it; a refusal to start
// gives -1. So a caller can tell "nothing chosen" from "could not run".
TEST_F(ClickSelectionTest, EndsWithoutChoice) {
    ViewerObject* o = five_peaks();
    std::vector<PeakRecord> chosen(1);
    gr_warp_pointer(300, 200);
    // ESC; the interrupt flag (cleared); the right button.
    escape();
    EXPECT_EQ(define_multiplet_by_clicks(rec_, o, 0, &chosen), 0);
    EXPECT_TRUE(chosen.empty());
    s().interrupt = 1;
    move(300, 200);
    EXPECT_EQ(define_multiplet_by_clicks(rec_, o, 0, &chosen), 0);
    // The flag must be cleared by the loop that obeyed it, or the next run would end at once as
    // well.
    EXPECT_EQ(s().interrupt, 0);
    right_button();
    EXPECT_EQ(define_multiplet_by_clicks(rec_, o, 0, &chosen), 0);
    // Another command holds the state.
    s().command_state = kCommandBusy;
    EXPECT_EQ(define_multiplet_by_clicks(rec_, o, 0, &chosen), -1);
    take_problems();
}


// Pixel columns of the window inside x 101..699 showing the highlight
// colour.
std::vector<int> highlight_columns(const plat::Surface& shot) {
    // One pixel of the highlight colour is enough for a column, and the break keeps a column from
    // being listed twice. The range leaves out the object's left and right edge.
    const uint32_t rgb = gr_palette_rgb(gr_highlight_colour());
    std::vector<int> columns;
    for (int x = 101; x < 700 && x < shot.width; ++x)
        for (int y = 0; y < shot.height; ++y)
            if (shot.get(x, y) == rgb) {
                columns.push_back(x);
                break;
            }
    return columns;
}

// The region is changed behind the loop's back while one peak is marked. The loop must notice at
// the next event and draw the mark at its new place.
TEST_F(ClickSelectionTest, MarksFollowAZoom) {
    ViewerObject* o = five_peaks();
    // Gives the object its off-screen layers, with the spectrum layer also as the shown one.
    o->bgr_spec = o->shown_pixmap = gr_pixmap_create(&o->rect, -1);
    o->bgr_ppl = gr_pixmap_create(&o->rect, -1);
    gr_warp_pointer(300, 200);
    pick(400.0);
    std::vector<int> before, after;
    queue([&](const plat::ScriptContext&) { before = highlight_columns(shot()); });
    // Cuts the first 200 points off directly in the region, without the zoom command. The move
    // after it wakes the loop.
    queue([o](const plat::ScriptContext&) { object_data_region(o, 0)->first_col = 201; });
    move(300, 200);
    queue([&](const plat::ScriptContext&) { after = highlight_columns(shot()); });
    right_button();
    std::vector<PeakRecord> chosen;
    EXPECT_EQ(define_multiplet_by_clicks(rec_, o, 0, &chosen), 1);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    EXPECT_NEAR(before.front(), pixel_of(400.0), 3);
    // The peak was at pixel 340. With points 201 to 1000 over the same 600 pixels it belongs at
    // 100 + 199 * 600 / 799 = 249, far outside the tolerance of a mark that stayed.
    EXPECT_NEAR(after.front(), 100 + (400 - 201) * 600 / (1000 - 201), 3);
}

}  // namespace

// --- MS/MS scans of precursor marks ---------------------------------------------------------

namespace {

// Sets up the MS record by hand instead of loading and drawing it, so the place of the precursor
// mark is known before the cursor starts.
class PeakCursorMsTest : public PeakCursorTest {
protected:
    // An MS 1D object of 100 displayed points (11 .. 110) over 200 x 100
    // pixels at (100, 100), showing its current scan, with one precursor mark
    // standing for scan 2 of the run written to the temp folder.
    ViewerObject* marked_object(int* mark_x, int* mark_y) {
        ViewerObject* o = add(kKindMs1D, 1, GrRect{100, 100, 200, 100});
        auto* d = dynamic_cast<DataSetMS*>(o->data_sets[0].record.get());
        EXPECT_NE(d, nullptr);
        if (d == nullptr) return o;
        std::string text;
        // Writes three scans, the first of level 1 and the others of level 2. The first intensity
        // is 1000 plus the scan number, so the scans differ.
        for (int s = 0; s < 3; ++s)
            text += ms_fixture::scan_line(s, s == 0 ? 1 : 2, {{250.0, 1000.0 + s}, {400.0, 500.0}});
        const std::string run = dir_.write("msms.ascii", text);
        std::snprintf(d->header.path, sizeof d->header.path, "%s", run.c_str());
        d->header.DataTypeCode = 64;
        d->header.dim_code = 1;
        for (int a = 0; a < 2; ++a) {
            d->header.SI[a] = 200;
            d->header.width[a] = 400.0f;
            d->header.step[a] = 2.0f;
        }
        // One row, columns 11 to 110: 100 points over 200 pixels, two pixels for each point.
        d->region = Region{1, 1, 11, 110};
        TraceView& t = d->trace;
        t.columns = 100;
        t.envelope.assign(400, 0.0f);
        t.points.assign(400, 0);
        // The points are stored as x, y pairs, so 200 columns fill the 400 entries. The flat
        // height of 50 gives the mark a known base to stand on.
        for (int c = 0; c < 200; ++c) {
            t.points[2 * c] = static_cast<int16_t>(c);
            t.points[2 * c + 1] = 50;  // the mark stands above the trace
        }
        d->scans.scan_count = 3;
        d->scans.current_scan = 0;
        d->scans.msms_child_count = 1;
        d->scans.msms_children[0] = MsMsmsChild{2, 250.0f, 51};
        o->data_sets[0].visible = 1;
        // The mark position is asked for relative to the object, so the object's origin is taken
        // off here and added to the result again below.
        GrRect area = o->data_sets[0].rect;
        area.x -= o->rect.x;
        area.y -= o->rect.y;
        EXPECT_EQ(ms_precursor_mark_position(o, 0, 0, area, kMsMarkSize, mark_x, mark_y), 0);
        *mark_x += o->rect.x;
        *mark_y += o->rect.y;
        return o;
    }
    vexa_test::TempDir dir_;
};

// Clicks twice near the same mark, at different distances. Only the close one may load a scan, and
// the loading is also what ends the loop.
TEST_F(PeakCursorMsTest, OnlyALoadedScanEndsTheCursor) {
    int x = 0, y = 0;
    ViewerObject* o = marked_object(&x, &y);
    // Squared distance 100 from the only mark: nothing loaded, the cursor
    // goes on; an ESC right after the click ends it.
    bool running = false;
    click(x + 6, y + 8);
    // Runs right after the click and before ESC. An active crosshair at that moment shows that the
    // miss itself did not end the cursor.
    queue([&running](const plat::ScriptContext&) { running = crosshair_state().active; });
    escape();
    EXPECT_EQ(run(o, kPeakCursorPlain, nullptr, 0, x + 6, y + 8), kPeakCursorCancelled);
    EXPECT_TRUE(running);
    EXPECT_EQ(s().object_count, 1);

    // Next to the mark: its scan is loaded and the cursor ends.
    click(x + 2, y + 2);
    // The click is 2 pixels off on each axis, squared distance 8 against 100 before. No ESC is
    // queued, so the loop must end by itself.
    EXPECT_EQ(run(o, kPeakCursorPlain, nullptr, 0, x + 2, y + 2), kPeakCursorNone);
    ASSERT_EQ(s().object_count, 2);
    auto* loaded = dynamic_cast<DataSetMS*>(s().objects[1]->data_sets[0].record.get());
    ASSERT_NE(loaded, nullptr);
    // The new object must stand on scan 2, the one named by the mark, not on scan 0 that the
    // clicked object shows.
    EXPECT_EQ(loaded->scans.current_scan, 2);
}

}  // namespace

// --- atoms of a linked molecule ------------------------------------------------------------

namespace {

// Like the plain cursor tests, but with the tables and default services that loading and drawing a
// molecule need. The services found at the start are put back at the end.
class PeakCursorAtomTest : public PeakCursorTest {
protected:
    void SetUp() override {
        PeakCursorTest::SetUp();
        mol_init_trig_tables();
        mol_init_sphere_tables();
        old_services_ = viewer_services_registered();
        viewer_services_register_defaults();
    }
    void TearDown() override {
        viewer_services_register(old_services_);
        PeakCursorTest::TearDown();
    }
    // A free molecule object of two hydrogens over {20, 100, 250, 250},
    // placed as the loader places it.
    ViewerObject* molecule() {
        ViewerObject* o = add(kKindMolecule, 1, GrRect{20, 100, 250, 250});
        MoMolManager* m = object_molecule(o, 0);
        EXPECT_NE(m, nullptr);
        // The placement is set before the load, in the order the loader uses.
        mol_manager_set_placement(m, &o->rect, o->attached_marker);
        const std::string file = dir_.write("m.mol", molrec_test::record("m", {{0, 0, 0, "H"}, {3, 0, 0, "H"}}, {}));
        mol_manager_set_source(m, kMolFileMol, file.c_str());
        EXPECT_EQ(mol_viewer_load(m, 1, 0), 0);
        mol_reset_view(m);
        return o;
    }
    // Pixels of columns 0 .. 299 that differ between two snapshots.
    static int changed_left(const plat::Surface& a, const plat::Surface& b) {
        // The molecule ends at x 270 and the spectra of these tests start at 320, so a difference
        // left of 300 can only come from the molecule, not from the crosshair.
        int n = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < 300 && x < a.width; ++x) n += a.get(x, y) != b.get(x, y) ? 1 : 0;
        return n;
    }
    vexa_test::TempDir dir_;
    ViewerServices old_services_{};
};

// Runs the same visit to a peak twice, with the atom's name as loaded and in lower case. Only the
// exact spelling may mark an atom, and leaving the peak must clear the mark.
TEST_F(PeakCursorAtomTest, PeakNamesMarkAtomsOfTheExactName) {
    ViewerObject* m = molecule();
    const std::string h = object_molecule(m, 0)->current->atom_names[0];
    ASSERT_FALSE(h.empty());
    std::string lower = h;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // If the name had no capital letter, both rounds would be the same and the second would expect
    // the wrong result.
    ASSERT_NE(lower, h);
    for (const std::string& name : {h, lower}) {
        SCOPED_TRACE(name);
        ViewerObject* o = spectrum(GrRect{320, 100, 600, 300});
        trace_1d(o, 0, 1000, 1, 1000);
        peaks_at(o, {400.0f});
        // The peak name is a list. X9 stands for a name that no atom has and must not hinder the
        // match of the first one.
        std::snprintf(peak_list(o, 0)[0].name, sizeof peak_list(o, 0)[0].name, "%s, X9", name.c_str());
        // Point 402 is 241 pixels in, so x is 561, two points from the peak at 400. The later move
        // by 200 pixels leaves the peak by over 300 points.
        const int x = 320 + static_cast<int>(401.0 * 600.0 / 999.0 + 0.5);
        const plat::Surface before = shot();
        int on = -1, off = -1;
        move(x, 250);
        queue([&](const plat::ScriptContext&) { on = changed_left(before, shot()); });
        move(x + 200, 250);
        queue([&](const plat::ScriptContext&) { off = changed_left(before, shot()); });
        escape();
        EXPECT_EQ(run(o, kPeakCursorPlain, nullptr, 0, x, 250), kPeakCursorCancelled);
        if (name == h) {
            EXPECT_GT(on, 0);
        } else {
            EXPECT_EQ(on, 0);
        }
        EXPECT_EQ(off, 0);
        // Removes the spectrum, so the next round starts from the molecule alone again and adds a
        // new spectrum at index 1. The selection goes back to the molecule because the selected
        // object may be gone.
        s().object_count = 1;
        s().objects[1].reset();
        select_object_ptr(&s(), m);
    }
}

// The first mark follows the molecule's drawing in its object's layer, a
// later one the redraw straight into the window after the marks were
// cleared: both stand on the atom.
TEST_F(PeakCursorAtomTest, MarksStandOnTheAtomEachTimeThePeakIsVisited) {
    // Visits the peak, leaves it and visits it again in one run, and takes the box of the changed
    // pixels at each visit. The two boxes must start at the same place and lie within the
    // molecule's rectangle.
    ViewerObject* m = molecule();
    draw_object(rec_, object_index(&s(), m));
    const std::string h = object_molecule(m, 0)->current->atom_names[0];
    ViewerObject* o = spectrum(GrRect{320, 100, 600, 300});
    trace_1d(o, 0, 1000, 1, 1000);
    peaks_at(o, {400.0f});
    std::snprintf(peak_list(o, 0)[0].name, sizeof peak_list(o, 0)[0].name, "%s", h.c_str());
    const int x = 320 + static_cast<int>(401.0 * 600.0 / 999.0 + 0.5);
    plat::Surface before = shot();
    std::vector<GrRect> marks;
    auto note = [&] {
        queue([&](const plat::ScriptContext&) {
            const plat::Surface now = shot();
            int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;  // y up
            for (int yy = 0; yy < now.height; ++yy)
                for (int xx = 0; xx < 300; ++xx)
                    if (now.get(xx, yy) != before.get(xx, yy)) {
                        // Snapshots count rows from the top, object rectangles from the bottom;
                        // turning y round here lets the box be compared with m->rect directly.
                        const int up = height_ - yy;
                        x0 = std::min(x0, xx), y0 = std::min(y0, up), x1 = std::max(x1, xx), y1 = std::max(y1, up);
                    }
            marks.push_back(x1 < 0 ? GrRect{} : GrRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1});
        });
    };
    move(x, 250);
    note();
    move(x + 200, 250);  // the marks cleared, the molecule drawn again
    // The molecule has been redrawn since the first snapshot, so a new reference is taken;
    // otherwise differences of that redraw would count as part of the second mark.
    queue([&](const plat::ScriptContext&) { before = shot(); });
    move(x, 250);
    note();
    escape();
    EXPECT_EQ(run(o, kPeakCursorPlain, nullptr, 0, x, 250), kPeakCursorCancelled);
    ASSERT_EQ(marks.size(), 2u);
    const GrRect& view = m->rect;
    for (const GrRect& r : marks) {
        ASSERT_GT(r.w, 0);
        EXPECT_GE(r.x, view.x);
        EXPECT_GE(r.y, view.y);
        EXPECT_LE(r.x + r.w, view.x + view.w);
        EXPECT_LE(r.y + r.h, view.y + view.h);
    }
    // Equal corners show that the mark does not shift between drawing into the layer and drawing
    // straight into the window.
    EXPECT_EQ(marks[1].x, marks[0].x);
    EXPECT_EQ(marks[1].y, marks[0].y);
}

}  // namespace

namespace {

// Counts the overlay redraws of the objects that carry it.
int& overlay_redraws() {
    // The overlay hook is a plain function without user data, so the count has to live outside the
    // test. Every object with the hook shares it.
    static int n = 0;
    return n;
}
void count_overlay_redraw(ShellRecord*, ViewerObject*) { ++overlay_redraws(); }

// Both drawing layers and the counting overlay hook.
void count_overlays(ViewerObject* o) {
    o->bgr_spec = gr_pixmap_create(&o->rect, -1);
    o->bgr_ppl = gr_pixmap_create(&o->rect, -1);
    o->overlay_hook = count_overlay_redraw;
    // Set back to 0 last, so a test counts only from here and not what an earlier one left.
    overlay_redraws() = 0;
}

// Presses the naming key twice in one run, first far from the multiplet and then on it. The redraw
// count after each shows that only a real change of the name draws the overlay again.
TEST_F(PeakCursorTest, MNamesTheMultipletUnderThePointer) {
    ViewerObject* o = add(kKind1D, 1, GrRect{100, 100, 600, 300});
    // Points 1 to 601 over 600 pixels make x = 99 + point. So x 650 is point 551, 251 points away
    // from the multiplet at 300.
    trace_1d(o, 0, 16384, 1, 601);  // one point a pixel: x 399 is point 300
    count_overlays(o);
    Multiplet m;
    m.n_peaks = 1;
    m.s = std::make_shared<std::vector<float>>(1, 300.0f);
    m.center = 300.0f;
    std::snprintf(m.name, sizeof m.name, "d");
    set_multiplet_list(o, 0, {m});
    o->data_sets[0].multiplet_flags[0] = 1;
    // Far from the multiplet: told so, nothing named, no redraw.
    std::vector<int> redraws;
    move(650, 200);
    queue([](const plat::ScriptContext&) { plat::inject_char(kKeyNameMultiplet); });
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    move(651, 200);
    queue([&redraws](const plat::ScriptContext&) { redraws.push_back(overlay_redraws()); });
    // Moves onto the multiplet. The same key now opens the form, and the steps queued behind it
    // put in the new name.
    move(399, 200);
    queue([](const plat::ScriptContext&) { plat::inject_char(kKeyNameMultiplet); });
    std::vector<plat::ScriptStep> answer = forms_test::retype(2, "dd");
    answer.push_back(plat::step_click("OK"));
    plat::script_push(std::move(answer));
    move(400, 200);
    queue([&redraws](const plat::ScriptContext&) { redraws.push_back(overlay_redraws()); });
    escape();
    EXPECT_EQ(run(o, kPeakCursorPlain, nullptr, 0, 399, 200), kPeakCursorCancelled);
    // No redraw after the refused key, exactly one after the naming.
    EXPECT_EQ(redraws, (std::vector<int>{0, 1}));
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown()[0].text, "You must move cursor closer to an existing multiplet");
    EXPECT_STREQ(multiplet_list(o, 0)[0].name, "dd");
    EXPECT_EQ(multiplets_changed(o, 0), 1);
}

}  // namespace

namespace {

// The item under the pointer is stored in the object, and the overlay is drawn again when it
// becomes another one. Moves within an item must do neither.
TEST_F(PeakCursorTest, PatternItemIsStoredOnlyWhenItChanges) {
    ViewerObject* o = spectrum();
    Pattern templ{};
    std::snprintf(templ.name, sizeof templ.name, "two");
    templ.dim = 1;
    templ.count = 2;
    PatternPtr p(pattern_new(&templ));
    // High and low value of each item, the same on both axes: item 0 covers 6 to 4 ppm and item 1
    // covers 3 to 2 ppm, with a gap between them.
    const float boxes[2][2] = {{6.0f, 4.0f}, {3.0f, 2.0f}};
    for (int k = 0; k < 2; ++k) {
        PatternItem& it = p->items[static_cast<std::size_t>(k)];
        it.w1_high = it.w2_high = boxes[k][0];
        it.w1_low = it.w2_low = boxes[k][1];
    }
    // The object gets only the bare pointer; p keeps the ownership.
    o->patterns.push_back(p.get());
    count_overlays(o);
    // The columns of each item.
    std::vector<int> xs[2];
    // Asks the lookup function itself which columns belong to which item, so the test needs no
    // pixel arithmetic of its own and follows its rounding.
    for (int x = 110; x < 690; ++x) {
        const int k = pattern_item_at_pointer(object_data_header(o, 0), object_data_region(o, 0),
                                              &o->data_sets[0].rect, x, 200, p.get());
        if (k >= 0) xs[k].push_back(x);
    }
    // The script uses the first and the third column of item 0, so at least three are needed.
    ASSERT_GE(xs[0].size(), 3u);
    ASSERT_FALSE(xs[1].empty());
    std::vector<int> seen, redraws;
    auto note = [&] {
        queue([&](const plat::ScriptContext&) {
            seen.push_back(o->pattern_highlight.item);
            redraws.push_back(overlay_redraws());
        });
    };
    move(xs[0][0], 200);
    note();
    // Stands for a stored item: a move within the same item leaves it.
    queue([o](const plat::ScriptContext&) { o->pattern_highlight.item = 77; });
    // Still item 0. If the cursor stored the item on each move, the 77 would be overwritten with
    // 0; storing 0 over 0 could not have been seen.
    move(xs[0][2], 200);
    note();
    move(xs[1][0], 200);
    note();
    escape();
    EXPECT_EQ(run(o, kPeakCursorPlain), kPeakCursorCancelled);
    EXPECT_EQ(seen, (std::vector<int>{0, 77, 1}));
    EXPECT_EQ(redraws, (std::vector<int>{1, 1, 2}));  // only on a change
    // The pattern is freed when p goes out of scope, while the object lives on in the fixture, so
    // its pointer is removed first.
    o->patterns.clear();
    o->pattern_highlight = PatternHighlight{};
}

}  // namespace

// --- linked statistics plots ---------------------------------------------------------------

namespace {

// Makes score plots whose points carry spectrum paths as labels. Plots made by the same helper
// have equal labels, which is what links point k of one to point k of the other.
class PeakCursorStatTest : public PeakCursorTest {
protected:
    // A scores plot of five points labelled by spectrum over rect, made as
    // the statistics tool makes it and drawn.
    ViewerObject* plot(GrRect rect) {
        StatPlotRequest r;
        r.window = rec_;
        r.title = "Scores";
        r.x_min = -0.5;
        r.x_max = 4.5;
        r.y_min = 0;
        r.y_max = 7;
        r.point_count = 5;
        for (int i = 0; i < 5; ++i) {
            // Point i lies at (i, i + 1) with a label such as /d/s2/1r, inside the axis ranges
            // -0.5 to 4.5 and 0 to 7.
            r.x_values.push_back(i);
            r.y_values.push_back(i + 1);
            r.point_labels.push_back("/d/s" + std::to_string(i) + "/1r");
        }
        r.display_options = std::vector<int32_t>(8, 0);
        r.display_options[2] = 4;
        r.dimension = 2;
        r.object_kind = kKindStatPlot;
        r.sub_kind = 0x80000;
        r.x_axis_code = 0x4000;
        r.y_axis_code = 0x8000;
        r.extra_flag = 1;
        auto request = stat_display_request_new(std::move(r));
        ViewerObject* o = create_tool_object(request.get());
        EXPECT_NE(o, nullptr);
        if (o == nullptr) return nullptr;
        // The tool picks a rectangle of its own; the test needs a known one, and the data set
        // rectangle then has to be fitted to it.
        o->rect = rect;
        fit_data_set_rect(o);
        return o;
    }
    // Point k of a plot in window pixels.
    static std::pair<int, int> point(ViewerObject* o, int k) {
        const PointDisplay* d = stat_plot_record(o, 0);
        // The stored pixels are relative to the object, so its origin is added. Read them only
        // after the plot has been drawn in its final rectangle.
        return {d->px[static_cast<std::size_t>(k)] + o->rect.x, d->py[static_cast<std::size_t>(k)] + o->rect.y};
    }
    // The box of the pixels of a colour inside r ({0, 0, 0, 0}: none), y up.
    GrRect colour_box(const plat::Surface& shot, const GrRect& r, int colour) const {
        const uint32_t rgb = gr_palette_rgb(colour);
        // Starts inside out like changed_box(), but scans a given rectangle with y up and turns y
        // round when reading the snapshot.
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                if (shot.get(x, height_ - y) == rgb) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        return x1 < 0 ? GrRect{} : GrRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
};

// The pointer goes onto a point of plot a and then off it. Queued steps take the text box and the
// highlighted pixels of plot b at both places, since both are cleared again.
TEST_F(PeakCursorStatTest, PointShowsItsTextAndMarksTheLinkedPointOfOtherPlots) {
    ViewerObject* b = plot(GrRect{520, 100, 400, 300});
    ViewerObject* a = plot(GrRect{60, 100, 400, 300});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    redraw_viewer(nullptr, rec_, nullptr);
    select_object_ptr(&s(), a);
    const auto [ax, ay] = point(a, 2);
    const auto [bx, by] = point(b, 2);
    const int hl = gr_highlight_colour();
    const plat::Surface before = shot();
    // Plot b must be free of the highlight colour at the start, so that any box found later
    // belongs to the mark alone.
    ASSERT_EQ(colour_box(before, b->rect, hl).w, 0);

    GrRect on_point{}, square{}, square_after{}, text_after{};
    move(ax, ay);
    queue([&](const plat::ScriptContext&) {
        on_point = text_box_shown();
        square = colour_box(shot(), b->rect, hl);
    });
    move(ax + 60, ay + 90);  // beside every point
    queue([&](const plat::ScriptContext&) {
        square_after = colour_box(shot(), b->rect, hl);
        text_after = text_box_shown();
    });
    escape();
    EXPECT_EQ(run(a, kPeakCursorPlain, nullptr, 0, ax, ay), kPeakCursorCancelled);
    // The text at the pointer.
    EXPECT_EQ(on_point.x, ax);
    EXPECT_GT(on_point.w, 0);
    // A filled 15 x 15 square on the linked point of the other plot.
    EXPECT_EQ(square.x, bx - 7);
    // The square reaches 7 pixels to each side of the point, 2 * 7 + 1 = 15 in all, so its corner
    // lies at the point minus 7.
    EXPECT_EQ(square.y, by - 7);
    EXPECT_EQ(square.w, 15);
    EXPECT_EQ(square.h, 15);
    // Off the point the plots are restored.
    EXPECT_EQ(square_after.w, 0);
    EXPECT_EQ(text_after.w, 0);
}

}  // namespace
