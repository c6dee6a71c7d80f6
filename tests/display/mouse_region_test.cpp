// Rubber bands, region and zoom-box definition, click waits and region
// boxes, driven by scripted pointer input on the headless window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/cursor_lib.h"
#include "display/mouse_lib.h"
#include "interactive_window_fixture.h"

namespace {

using vexa_test::PixelSet;

// An NMR data set of si points on each axis of dimension dim.
SpectrumHeader region_test_header(int dim, int si1, int si2) {
    // The step is width / points, for example 10 / 1000 = 0.01. Both axes are filled even for
    // dimension 1, where the tests pass 0 points for the second axis; dividing by 1 there avoids
    // an infinite step.
    SpectrumHeader h{};
    h.DataTypeCode = 64;
    h.dim_code = dim;
    h.SI[0] = si1;
    h.SI[1] = si2;
    for (int k = 0; k < 2; ++k) {
        h.width[k] = 10.0f;
        h.SF[k] = 400.0f;
        h.step[k] = 10.0f / static_cast<float>(h.SI[k] > 0 ? h.SI[k] : 1);
    }
    return h;
}

bool same_region(const Region& a, const Region& b) {
    return a.first_row == b.first_row && a.last_row == b.last_row && a.first_col == b.first_col &&
           a.last_col == b.last_col;
}

// Prints the bounds in the order of a Region initializer, so a failure message can be compared
// directly with the expected value in the test.
std::string region_str(const Region& r) {
    return "{" + std::to_string(r.first_row) + ", " + std::to_string(r.last_row) + ", " + std::to_string(r.first_col) +
           ", " + std::to_string(r.last_col) + "}";
}

// Adds picture comparison and a ready-made drag to the headless window. The tests queue their
// pointer steps first and then call the command, because the command blocks in its event wait and
// the steps run from there. A step queued after the call would come too late.
class MouseRegion : public vexa_test::InteractiveWindowTest {
protected:
    // Pixels that differ from the background outside the window's status
    // line (the top 25 rows of the window).
    PixelSet changed_below_status(const plat::Surface& background, const GrRect& window) const {
        // With y pointing up, the status line has the highest y values: for a window at y 0 and
        // height 300, pixels from y 275 upwards are skipped. Nothing is cut off at the left, right
        // or bottom, so stray drawing beside or below the window counts as a change too.
        PixelSet out;
        for (const auto& p : diff(background, shot()))
            if (p.second < window.y + window.h - 25) out.insert(p);
        return out;
    }
    // A left drag: press at (x0, y0) (the box's fixed corner lies 2 pixels
    // below and left of it), a move, and the release at (x1, y1).
    void drag(int x0, int y0, int x1, int y1) {
        // The stop halfway gives the command an intermediate box to draw and remove again before
        // the final corner arrives. The release repeats the position of the last move, so it adds
        // no movement.
        press(x0, y0);
        move((x0 + x1) / 2, (y0 + y1) / 2);
        move(x1, y1);
        release(x1, y1);
    }
};

TEST_F(MouseRegion, ZoomBoxWidenedToTheMinimumAndClampedToTheData) {
    store_background();
    const plat::Surface background = shot();
    struct Case {
        const char* what;
        int dim;
        int x0, y0, x1, y1;  // press and release
        Region want;
    };
    // 1D: 501 points in 1000 pixels (2 pixels a point); 2D: 101 x 201
    // points in 400 x 200 pixels (2 pixels a point on both axes).
    const Case cases[] = {
        {"1D points 201..203", 1, 402, 150, 404, 160, {1, 1, 199, 205}},
        {"1D points 1..3", 1, 2, 150, 4, 160, {1, 1, 1, 5}},
        {"2D 3 x 3 points", 2, 202, 102, 204, 104, {49, 55, 99, 105}},
        {"2D 3 x 3 points at the data's corner", 2, 2, 2, 4, 4, {1, 5, 1, 5}},
    };
    // Each round presses, looks at the help, drags and releases. A box over points 201..203 comes
    // back as 199..205, two points more at either end; at the start of the data the low end stays
    // at 1, so 1..3 becomes 1..5. In 2D the same happens to rows and columns separately.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpectrumHeader h = c.dim == 1 ? region_test_header(1, 501, 0) : region_test_header(2, 101, 201);
        Region region = c.dim == 1 ? Region{1, 1, 1, 501} : Region{1, 101, 1, 201};
        const GrRect window = c.dim == 1 ? GrRect{0, 0, 1000, 300} : GrRect{0, 0, 400, 200};
        // This takes effect at once, before the queued steps, and leaves the pointer 10 pixels
        // away from the press. The box must therefore start from the press and not from where the
        // pointer was when the command began.
        warp(c.x0 + 10, c.y0 + 10);
        std::vector<std::string> help_during;
        press(c.x0, c.y0);
        // Runs between the press and the first move, while the command is waiting, which is the
        // moment the help should be visible. The vector is captured by reference and is filled
        // during the call below.
        queue([&](const plat::ScriptContext&) { help_during = help_texts(); });
        move(c.x1 - 1, c.y1);
        move(c.x1, c.y1);
        release(c.x1, c.y1);
        EXPECT_EQ(mouse_define_zoom_region(&h, &region, &window, 0), 1);
        EXPECT_TRUE(same_region(region, c.want)) << region_str(region);
        ASSERT_EQ(help_during.size(), 1u);
        // Searching backwards from position 0 can match at the very start or not at all, so this
        // is a test for the prefix.
        EXPECT_EQ(help_during[0].rfind("Spectral region:", 0), 0u) << help_during[0];
        EXPECT_TRUE(help_texts().empty());
        // The rubber band has to be gone after the release; the status line is left out because it
        // may still show the read-out.
        EXPECT_TRUE(changed_below_status(background, window).empty());
    }
}

TEST_F(MouseRegion, ZoomBoxGivesUpAndRefuses) {
    store_background();
    SpectrumHeader h = region_test_header(1, 501, 0);
    const GrRect window{0, 0, 1000, 300};
    const Region full{1, 1, 1, 501};
    Region region = full;
    // ESC before the press, the middle button, ESC during the drag, a click
    // without moving.
    escape();
    // Each abandoned attempt must return 0 and leave the region alone, so one region serves them
    // all and is compared once after the last attempt.
    EXPECT_EQ(mouse_define_zoom_region(&h, &region, &window, 0), 0);
    click(500, 100, plat::kButtonMiddle);
    EXPECT_EQ(mouse_define_zoom_region(&h, &region, &window, 0), 0);
    press(500, 100);
    move(600, 120);
    escape();
    EXPECT_EQ(mouse_define_zoom_region(&h, &region, &window, 0), 0);
    // The drag before this ended at (600, 120). Putting the pointer on the click position first
    // makes the click free of movement.
    warp(500, 100);
    click(500, 100, plat::kButtonLeft);
    EXPECT_EQ(mouse_define_zoom_region(&h, &region, &window, 0), 0);
    EXPECT_TRUE(same_region(region, full)) << region_str(region);
    EXPECT_TRUE(help_texts().empty());
    // A right click only closes the help; the drag still follows.
    click(500, 100, plat::kButtonRight);
    // Sampled after the right click and before the drag, so an empty list shows that the right
    // button closed the help while the command went on waiting.
    std::vector<std::string> help_after_right;
    queue([&](const plat::ScriptContext&) { help_after_right = help_texts(); });
    drag(402, 150, 404, 150);
    EXPECT_EQ(mouse_define_zoom_region(&h, &region, &window, 0), 1);
    EXPECT_TRUE(help_after_right.empty());
    EXPECT_TRUE(same_region(region, (Region{1, 1, 199, 205}))) << region_str(region);

    // No background slot.
    region = full;
    // The error box waits for an answer, so the answer has to be queued before the call that opens
    // the box.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(mouse_define_zoom_region(&h, &region, &window, -1), 0);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Internal error in background memory handling");
    EXPECT_TRUE(same_region(region, full));
    // An empty window: no rubber band.
    const GrRect empty{0, 0, 0, 300};
    // No steps are queued for this call, so it has to return without waiting for the pointer.
    EXPECT_EQ(mouse_define_zoom_region(&h, &region, &empty, 0), 0);
}

TEST_F(MouseRegion, DefineRegionClampsAndKeepsAZeroWidthBox) {
    store_background();
    const plat::Surface background = shot();
    // The window reaches up to (500, 400). The release at (600, 500) lies outside and is held at
    // that corner, while the press at (303, 253) fixes the other corner at (301, 251). After the
    // conversion to points and back the box runs from (300, 250) to (499, 399).
    const GrRect window{100, 100, 400, 300};
    // The pixel rectangle of window_drag_box comes back through a data set
    // of one point per pixel (w / (w - 1) pixels a point).
    GrRect box = window;
    warp(150, 150);
    press(303, 253);
    move(400, 300);
    move(600, 500);  // beyond the window's upper right corner
    release(600, 500);
    EXPECT_EQ(window_drag_box(&box, 0, 0, 2), 1);
    EXPECT_EQ(box.x, 300);
    EXPECT_EQ(box.y, 250);
    EXPECT_EQ(box.w, 199);
    EXPECT_EQ(box.h, 149);
    EXPECT_TRUE(changed_below_status(background, window).empty());

    SpectrumHeader h = region_test_header(2, 300, 400);
    const Region start{1, 300, 1, 400};
    Region region = start;
    // The press at x 302 fixes the corner at 300, and the release is at 300 too. The call still
    // reports success with 1, but a box without width leaves the region as it was.
    press(302, 252);
    move(300, 300);
    release(300, 300);  // x stays: no width
    EXPECT_EQ(mouse_define_region(&h, &region, &window, 2, 0), 1);
    EXPECT_TRUE(same_region(region, start)) << region_str(region);
    press(302, 252);
    move(350, 300);
    escape();
    EXPECT_EQ(mouse_define_region(&h, &region, &window, 2, 0), 0);
    EXPECT_TRUE(same_region(region, start)) << region_str(region);
    EXPECT_TRUE(changed_below_status(background, window).empty());
    // Drawing a colour outlines the dragged rectangle.
    box = window;
    // The box is both input and output: it enters as the limiting window and returns as the
    // dragged rectangle, hence the reset above before it is used again.
    drag(202, 202, 300, 300);
    EXPECT_EQ(window_drag_box(&box, gr_highlight_colour(), 0, 2), 1);
    // Ten pixels above the lower left corner lies on the left edge, so this samples the outline
    // and not the area inside it.
    EXPECT_EQ(pixel(shot(), box.x, box.y + 10), gr_palette_rgb(gr_highlight_colour()));
    // An empty rectangle: nothing.
    GrRect empty{100, 100, 400, -3};
    // A negative height counts as empty, and no steps are queued, so the call must not start a
    // drag.
    EXPECT_EQ(window_drag_box(&empty, 0, 0, 2), 0);
}

TEST_F(MouseRegion, DefineRegionHelpByModeAndARepairedBackground) {
    const GrRect window{100, 100, 400, 300};
    struct Case {
        int mode;
        const char* help;  // first line, or null for none
    };
    const Case cases[] = {{0, "Rectangle:"}, {1, "Spectral region:"}, {3, "Spectral region:"}, {2, nullptr}};
    store_background();
    const plat::Surface background = shot();
    // One pixel a point: 301 x 401 points in 300 x 400 pixels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SpectrumHeader h = region_test_header(2, 301, 401);
        Region region{1, 301, 1, 401};
        std::vector<std::string> help_during;
        warp(300, 250);
        press(302, 252);
        queue([&](const plat::ScriptContext&) { help_during = help_texts(); });
        move(400, 350);
        release(400, 350);
        EXPECT_EQ(mouse_define_region(&h, &region, &window, c.mode, 0), 1);
        if (c.help) {
            ASSERT_EQ(help_during.size(), 1u);
            EXPECT_EQ(help_during[0].rfind(c.help, 0), 0u) << help_during[0];
        } else {
            EXPECT_TRUE(help_during.empty());
        }
        EXPECT_TRUE(help_texts().empty());
        // Every mode but 0 shows the read-out in the status line.
        EXPECT_EQ(diff(background, shot()).empty(), c.mode == 0);
        EXPECT_TRUE(changed_below_status(background, window).empty());
        // Copies slot 0 back over the whole area. Otherwise the read-out left by one mode would
        // count as a difference in the next round, and mode 0 expects none.
        gr_copy_area(nullptr, nullptr, 0, 0, 4);
        // Corners 300..400 of 100..500 and 250..350 of 100..400.
        EXPECT_TRUE(same_region(region, (Region{151, 251, 201, 301}))) << region_str(region);
    }

    // Without a background copy the whole-window copy is made first.
    gr_pixmaps_clear();
    SpectrumHeader h = region_test_header(2, 301, 401);
    Region region{1, 301, 1, 401};
    // Passing -1 as the slot brings up a message box, which takes this answer before the drag
    // steps are reached. The command then goes on with slot 0, which it has filled itself, and
    // gives the same region as with a prepared copy.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    press(302, 252);
    move(400, 350);
    release(400, 350);
    EXPECT_EQ(mouse_define_region(&h, &region, &window, 2, -1), 1);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "No suitable background copy available");
    EXPECT_EQ(gr_pixmap_used(0), 1);
    EXPECT_TRUE(same_region(region, (Region{151, 251, 201, 301}))) << region_str(region);
    EXPECT_TRUE(changed_below_status(background, window).empty());
}

TEST_F(MouseRegion, StatusLineShowsTheReadOutOfTheMovingCorner) {
    store_background();
    // 1D NMR, 10 ppm on 1000 points over 1000 pixels: the corner at x 404
    // reads 9.99 - 404 * 0.01 ppm.
    SpectrumHeader h = region_test_header(1, 1000, 0);
    const GrRect window{0, 0, 1000, 300};
    GrRect status{};
    // The expected picture is made first with the same text and box functions, photographed and
    // wiped again. The drag must then reproduce it pixel for pixel over the whole area, which also
    // proves that the rubber band is gone.
    window_status_line_rect(&window, &status, kStatusLineChars * g_draw_geometry.char_width);
    ASSERT_GT(status.w, 0);
    char text[128];
    cursor_text_full(&h, text, sizeof text, 9.99f - 404 * 0.01f, 0.0f, nullptr);
    // An empty text would make the expected picture show nothing useful, and the comparison at the
    // end would prove little.
    ASSERT_NE(text[0], '\0');
    window_text_box(&status, text, gr_foreground_colour());
    const plat::Surface expected = shot();
    gr_copy_area(nullptr, nullptr, 0, 0, 4);

    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    warp(398, 150);
    press(398, 150);
    // Going to 420 first makes the read-out show another value, which must be fully replaced by
    // the one for 404, 9.99 - 4.04 = 5.95 ppm.
    move(420, 200);
    move(404, 160);
    release(404, 160);
    EXPECT_EQ(mouse_drag_box(&h, &window, &status, 0.0f, 9.99f, 0.0f, 0.01f, &x1, &y1, &x2, &y2, 0, kDragMove),
              kDragAccepted);
    EXPECT_EQ(x2, 404);
    EXPECT_TRUE(diff(expected, shot()).empty());
}

TEST_F(MouseRegion, DragBoxPresetStartClickModeAndAborts) {
    store_background();
    const plat::Surface background = shot();
    const GrRect window{100, 100, 400, 300};
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Without a header and a status rectangle there is no read-out, so the picture can be compared
    // as a whole. The corners land in the four variables outside, which the next call overwrites.
    auto band = [&](int mode) {
        return mouse_drag_box(nullptr, &window, nullptr, 0, 0, 0, 0, &x1, &y1, &x2, &y2, 0, mode);
    };
    // The preset start replaces the pointer once.
    warp(300, 250);
    // The preset (350, 200) wins over the press at (300, 250), and the usual 2 pixels are taken
    // off: 348, 198. The second drag shows that the preset is used up, since its corner 298, 248
    // comes from the press again.
    mouse_preset_start(350, 200);
    press(300, 250);
    move(360, 210);
    release(360, 210);
    EXPECT_EQ(band(kDragMove), kDragAccepted);
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{348, 198, 360, 210}));
    EXPECT_TRUE(diff(background, shot()).empty());
    warp(300, 250);
    press(300, 250);
    move(310, 260);
    release(310, 260);
    EXPECT_EQ(band(kDragMove), kDragAccepted);
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{298, 248, 310, 260}));

    // Drag mode without movement aborts.
    warp(300, 250);
    press(300, 250);
    release(300, 250);
    EXPECT_EQ(band(kDragMove), kDragAborted);

    // Click mode: a left click swaps the corners, the right button accepts.
    warp(300, 250);
    move(350, 280);
    click(350, 280, plat::kButtonLeft);
    move(250, 200);
    click(250, 200, plat::kButtonRight);
    // The band starts at the pointer, (300, 250). The left click at (350, 280) makes that point
    // the fixed corner, and the right click at (250, 200) sets the other. The corners are returned
    // as placed, without sorting or the 2 pixel offset, so x1 can be larger than x2.
    EXPECT_EQ(band(kDragClick), kDragAccepted);
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{350, 280, 250, 200}));
    EXPECT_TRUE(diff(background, shot()).empty());
    warp(300, 250);
    move(350, 280);
    click(350, 280, plat::kButtonMiddle);
    EXPECT_EQ(band(kDragClick), kDragAborted);
    EXPECT_TRUE(diff(background, shot()).empty());
    // No rubber band in an empty window.
    const GrRect flat{100, 100, 400, 0};
    EXPECT_EQ(mouse_drag_box(nullptr, &flat, nullptr, 0, 0, 0, 0, &x1, &y1, &x2, &y2, 0, kDragMove), kDragAborted);
}

TEST_F(MouseRegion, OneDimensionalBoxHasDottedHorizontalEdges) {
    store_background();
    const plat::Surface background = shot();
    // mouse_draw_box takes no colour argument and draws in the current one, so the colour is set
    // before each box whose pixels are counted.
    gr_set_colour(gr_foreground_colour());
    mouse_draw_box(1, 200, 150, 300, 250);
    const plat::Surface drawn = shot();
    const uint32_t fg = gr_palette_rgb(gr_foreground_colour());
    int bottom = 0, top = 0, left = 0, right = 0;
    // Counts the 99 pixels between the corners; the corners belong to the vertical edges as well
    // and would blur the result. A dotted edge gives a count above 0 and below 99, a solid one
    // exactly 99.
    for (int x = 201; x < 300; ++x) {
        bottom += pixel(drawn, x, 150) == fg;
        top += pixel(drawn, x, 250) == fg;
    }
    for (int y = 151; y < 250; ++y) {
        left += pixel(drawn, 200, y) == fg;
        right += pixel(drawn, 300, y) == fg;
    }
    EXPECT_GT(bottom, 0);
    EXPECT_LT(bottom, 99);
    EXPECT_GT(top, 0);
    EXPECT_LT(top, 99);
    EXPECT_EQ(left, 99);
    EXPECT_EQ(right, 99);
    // The corners are given in the opposite order from the drawing call; erasing has to work
    // either way, as a drag can go in any direction.
    mouse_erase_box(300, 250, 200, 150, 0);
    EXPECT_TRUE(diff(background, shot()).empty());
    gr_set_colour(gr_foreground_colour());
    mouse_draw_box(2, 200, 150, 300, 250);
    int solid = 0;
    for (int x = 201; x < 300; ++x) solid += pixel(shot(), x, 150) == fg;
    EXPECT_EQ(solid, 99);
    mouse_erase_box(200, 150, 300, 250, 0);
    EXPECT_TRUE(diff(background, shot()).empty());
}

TEST_F(MouseRegion, RegionBoxesFromARegionOrFourBoundsMatch) {
    store_background();
    const plat::Surface background = shot();
    // The shown 101 rows and 201 columns fill 200 x 400 pixels, 2 pixels a point. Column 31 lies
    // at 10 + 30 * 2 = 70 and row 11 at 20 + 10 * 2 = 40; the extents are 30 * 2 = 60 and 10 * 2 =
    // 20.
    const Region shown_region{1, 101, 1, 201};
    const GrRect window{10, 20, 400, 200};
    const Region box{11, 21, 31, 61};
    const int colour = gr_highlight_colour();
    for (const auto& [region_mode, bounds_mode] : {std::pair{kRegionOutline, kRegionBoxOutline},
                                                    std::pair{kRegionFilled, kRegionBoxFilled}}) {
        SCOPED_TRACE(region_mode);
        GrRect out{};
        window_draw_region(&shown_region, &box, &window, &out, colour, region_mode);
        const plat::Surface by_region = shot();
        EXPECT_EQ((std::vector<int>{out.x, out.y, out.w, out.h}), (std::vector<int>{70, 40, 60, 20}));
        gr_copy_area(nullptr, nullptr, 0, 0, 4);
        // The second form must start from the untouched background, or leftovers of the first
        // drawing could make the two pictures match by accident.
        ASSERT_TRUE(diff(background, shot()).empty());
        const GrRect r = window_draw_region_box(&shown_region, &window, 11, 21, 31, 61, colour, bounds_mode);
        EXPECT_EQ(shot().pixels, by_region.pixels);
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{70, 40, 60, 20}));
        // This point is on the left edge at half height, so it has the colour for the outline as
        // well as for the filled box.
        EXPECT_EQ(pixel(by_region, 70, 30 + 20), gr_palette_rgb(colour));
        gr_copy_area(nullptr, nullptr, 0, 0, 4);
    }
    // Colour 0 of the four-bound form is the foreground colour.
    window_draw_region_box(&shown_region, &window, 11, 21, 31, 61, 0, kRegionBoxFilled);
    // The centre of the box is coloured by filling and not by an outline, so this checks the mode
    // together with the default colour.
    EXPECT_EQ(pixel(shot(), 100, 50), gr_palette_rgb(gr_foreground_colour()));
}

TEST_F(MouseRegion, ClickWaitAndButtonPoll) {
    const GrRect window{100, 100, 400, 300};
    std::string before_inside;
    click(50, 50, plat::kButtonLeft);  // outside: ignored
    // Runs after the click outside and before the press inside, so it records that the first
    // prompt is still there and the outside click was passed over.
    queue([&](const plat::ScriptContext&) { before_inside = message_line_text(); });
    press(200, 200);
    // Returns on the press without waiting for the release, which is why the button is still held
    // in the poll that follows.
    mouse_wait_click_in_window(&window, "peak");
    EXPECT_EQ(before_inside, "Attention : <<   Click left button in selected spectrum window  >>   ");
    EXPECT_EQ(message_line_text(), "Attention : <<   peak,  release left button to exit  >>   ");

    // The left button is still down.
    EXPECT_EQ(mouse_poll_button(), 0);
    // Injected directly, because no command is waiting at this point. The subtraction turns the
    // y-up position into the downward rows used by the injection.
    plat::inject_button_at(area_, 200, height_ - 200, plat::kButtonLeft, false);
    plat::inject_button_at(area_, 200, height_ - 200, plat::kButtonRight, true);
    // The right button is down when the poll begins and this queued release is the one way it
    // comes up, so the poll has to process events to see it. The empty script afterwards confirms
    // that the step was used.
    release(200, 200, plat::kButtonRight);
    EXPECT_EQ(mouse_poll_button(), 1);
    EXPECT_EQ(gr_button3_down(), 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(mouse_poll_button(), 1);
}

// Last: the prompt flag stays set for the rest of the process.
TEST_F(MouseRegion, ZoomPromptInTheMessageLineOnceFlagged) {
    store_background();
    SpectrumHeader h = region_test_header(1, 501, 0);
    const GrRect window{0, 0, 1000, 300};
    Region region{1, 1, 1, 501};
    // Switches the command from the help window to a prompt in the message line. The steps below
    // check both sides: the prompt is there during the drag, no help window is open, and the
    // prompt is gone afterwards.
    mouse_region_prompt_on();
    std::string line_during;
    std::vector<std::string> help_during;
    press(402, 150);
    queue([&](const plat::ScriptContext&) {
        line_during = message_line_text();
        help_during = help_texts();
    });
    move(404, 150);
    release(404, 150);
    EXPECT_EQ(mouse_define_zoom_region(&h, &region, &window, 0), 1);
    EXPECT_EQ(line_during, "Attention : <<   Define region: Click left - keep clicked & drag box - release  >>   ");
    EXPECT_TRUE(help_during.empty());
    EXPECT_NE(message_line_text(), line_during);
    EXPECT_TRUE(same_region(region, (Region{1, 1, 199, 205}))) << region_str(region);
}

}  // namespace
