// The status line, framed text boxes and the interactive measurements on a
// headless drawing area, with the pointer driven by scripted input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "data/par/getpar.h"
#include "data/par/ptable.h"
#include "data/region.h"
#include "display/cursor_lib.h"
#include "display/window_lib.h"
#include "forms/forms_register.h"
#include "platform/ctl_edit.h"
#include "platform/script_queue.h"
#include "platform/surface.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/prompts.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"

namespace {

// A tool window whose drawing area shows a striped backdrop, also kept as
// the whole-window backing store in slot 0; font class 1 (9 x 15).
class CursorWindow : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // SetUp changes this global geometry, so it is kept here and put back near the end of
        // TearDown.
        saved_geometry = g_draw_geometry;
        shell = ShellOpen(nullptr, nullptr, "cursor", kShellGraphArea | kShellMessageLine, 900, 700, nullptr);
        ASSERT_NE(shell, nullptr);
        area = shell->drawing_child;
        ToplevelSet(shell->window);
        DrawAreaSet(area);
        CurrentWindowSet(shell);
        plat::focus_set(area);
        plat::run_until_idle();
        // Drops the events left from opening the window; the loop ends when gr_wait_event returns
        // -1. Otherwise a test's first measurement could take them for its own input.
        while (gr_wait_event(2) != -1) {
        }
        // The metrics are derived from the font class, so the class is set first. The text widths
        // expected in the tests are multiples of the 9 pixels asserted below.
        g_draw_geometry.font_size_class = 1;
        gr_font_metrics(&g_draw_geometry);
        gr_set_background_mode(kBackgroundWhite);
        gr_attach_window(area, 1);
        ASSERT_GE(g_draw_geometry.width, 600);
        ASSERT_GE(g_draw_geometry.height, 450);
        ASSERT_EQ(g_draw_geometry.char_width, 9);
        whole = GrRect{0, 0, g_draw_geometry.width, g_draw_geometry.height};
        gr_clear_window();
        gr_set_colour(g_named_colours.blue);
        // Diagonal lines seven pixels apart cover the whole area; starting at -whole.h also fills
        // the left part. On such a backdrop, an area restored from the wrong place is likely to
        // show up as differing pixels.
        for (int k = -whole.h; k < whole.w; k += 7) {
            gr_move_to(k, 0);
            gr_line_to(k + whole.h, whole.h);
        }
        // The store must be made after the drawing and before the first box or crosshair, since
        // restore_backdrop() and the tests that use slot 0 copy from it.
        ASSERT_EQ(gr_store_area(&whole, 0), 0);
        backdrop = shot();
        gr_redraw_needed = 0;
        old_prompts = prompts_registered();
    }
    void TearDown() override {
        prompts_register(old_prompts);
        // The box has to go while the window is still attached, since removing it draws back what
        // it covered; so this comes before the pixmaps are cleared and the window is detached.
        text_box_clear();
        // Some tests end on a button press without its release. The releases sent here and the
        // drain after them keep a held button or a late event from reaching the next test.
        for (plat::MouseButton b : {plat::kButtonLeft, plat::kButtonRight, plat::kButtonMiddle})
            plat::inject_button_at(area, 1, 1, b, false);
        while (gr_wait_event(2) != -1) {
        }
        gr_skip_next_paint_set(0);
        gr_pixmaps_clear();
        gr_detach_window(nullptr);
        close_new_windows();
        plat::run_until_idle();
        ToplevelSet(nullptr);
        DrawAreaSet(nullptr);
        CurrentWindowSet(nullptr);
        g_draw_geometry = saved_geometry;
        GuiTest::TearDown();
    }

    plat::Surface shot() const { return plat::window_snapshot(area); }
    void restore_backdrop() { gr_copy_area(&whole, &whole, 0, 0, 4); }
    int height() const { return whole.h; }

    // Pixels (y up) where a and b differ, outside the rectangle skip
    // ({0, 0, -1, -1}: nothing skipped).
    static int differing(const plat::Surface& a, const plat::Surface& b, GrRect skip = {0, 0, -1, -1}) {
        // -1 marks pictures of different size, so a comparison with 0 fails instead of reading
        // outside the smaller one.
        if (a.width != b.width || a.height != b.height) return -1;
        int n = 0;
        for (int row = 0; row < a.height; ++row)
            for (int x = 0; x < a.width; ++x) {
                // Surface rows run down from 0 while y runs up, so row 0 is y = height. Both ends
                // of skip are included; the default width of -1 asks for x >= 0 and x <= -1
                // together, so nothing is skipped.
                const int y = a.height - row;
                const bool skipped = x >= skip.x && x <= skip.x + skip.w && y >= skip.y && y <= skip.y + skip.h;
                if (!skipped && a.get(x, row) != b.get(x, row)) ++n;
            }
        return n;
    }
    uint32_t pixel(const plat::Surface& s, int x, int y) const { return s.get(x, s.height - y); }
    static int count_colour(const plat::Surface& s, GrRect r, uint32_t rgb) {
        int n = 0;
        for (int y = r.y; y <= r.y + r.h; ++y)
            for (int x = r.x; x <= r.x + r.w; ++x) n += s.get(x, s.height - y) == rgb;
        return n;
    }

    // Scripted input, one event per step (y up).
    void queue(std::function<void()> fn) {
        plat::script_push(plat::step_run([fn](const plat::ScriptContext&) { fn(); }));
    }
    void move(int x, int y) {
        // The conversion to a y counted downwards happens when the step runs, since the height is
        // read inside the lambda.
        queue([this, x, y] { plat::inject_mouse_move_at(area, x, height() - y); });
    }
    void button(int x, int y, plat::MouseButton b, bool down) {
        queue([this, x, y, b, down] { plat::inject_button_at(area, x, height() - y, b, down); });
    }
    void click(int x, int y, plat::MouseButton b) {
        button(x, y, b, true);
        button(x, y, b, false);
    }
    // Types text into field 0 of the open form and confirms it.
    void answer_form(const std::string& text, const char* title = nullptr) {
        std::string want = title ? title : "";
        plat::script_push(plat::step_run([want](const plat::ScriptContext& c) {
            if (!want.empty()) EXPECT_EQ(c.title, want);
        }));
        // Field 0 is focused and its content selected first, so that the typed text replaces
        // whatever stands there instead of being added to it.
        plat::script_push(plat::step_focus_field(0));
        plat::script_push(plat::step_run([](const plat::ScriptContext&) {
            if (plat::Window f = plat::focus_get()) plat::edit_select_all(f);
        }));
        plat::script_push(plat::step_type(text));
        plat::script_push(plat::step_click("OK"));
    }

    ShellRecord* shell = nullptr;
    plat::Window area = nullptr;
    GrRect whole{};
    plat::Surface backdrop;
    PromptTable old_prompts{};
    DrawGeometry saved_geometry{};
};

// --- status line and framed boxes --------------------------------------------------------

TEST_F(CursorWindow, StatusLineRectangle) {
    // x moves to the next even number above the window's x: 11 and 10 give 12, 12 gives 14. The
    // width is the smaller of the window's width less 1 and the 360 passed in, so 500 gives 360
    // and 360 gives 359. y lies 23 below the top: 20 + 200 - 23 = 197.
    const struct {
        GrRect window;
        GrRect line;
    } cases[] = {
        {{11, 20, 300, 200}, {12, 197, 299, 22}},
        {{10, 20, 500, 200}, {12, 197, 360, 22}},
        {{12, 0, 360, 50}, {14, 27, 359, 22}},
    };
    for (const auto& c : cases) {
        GrRect r{};
        window_status_line_rect(&c.window, &r, 360);
        EXPECT_EQ(r.x, c.line.x);
        EXPECT_EQ(r.y, c.line.y);
        EXPECT_EQ(r.w, c.line.w);
        EXPECT_EQ(r.h, c.line.h);
    }
}

TEST_F(CursorWindow, OneLineTextIsCutToTheLineOrNarrowsIt) {
    const GrRect line{12, 197, 299, 22};
    const int fg = gr_foreground_colour();
    const std::string long_text(60, 'M');
    // What the line should look like: the area cleared and the text from
    // the inset.
    auto expected = [&](GrRect cleared, const std::string& text) {
        restore_backdrop();
        gr_clear_rect(&cleared);
        gr_set_colour(fg);
        gr_text(text.c_str(), 17, 201);
        plat::Surface s = shot();
        restore_backdrop();
        return s;
    };
    // The line is 299 pixels wide: 33 characters of 9 pixels take 297, a 34th would need 306. For
    // "abc" the width is one character more than the text, 4 * 9 = 36.
    const plat::Surface cut = expected(line, long_text.substr(0, 33));
    const plat::Surface narrow = expected(GrRect{12, 197, 36, 22}, "abc");
    // Without a font both the expected and the real picture would lack text and still agree, so
    // this check comes first.
    ASSERT_GT(count_colour(narrow, line, gr_palette_rgb(fg)), 0) << "no font: the text draws nothing";

    GrRect rect = line;
    const std::string text = long_text;
    EXPECT_EQ(window_text_box(&rect, text.c_str(), fg), 299);
    EXPECT_EQ(differing(shot(), cut), 0);
    EXPECT_EQ(text, long_text);
    // The shorter text restores the longer one's area first.
    EXPECT_EQ(window_text_box(&rect, "abc", fg), 36);
    // The expected picture has the backdrop beyond x = 12 + 36 = 48, so the rest of the 299 pixels
    // cleared for the long text must have been put back.
    EXPECT_EQ(differing(shot(), narrow), 0);
    EXPECT_EQ(rect.x, 12);
    EXPECT_EQ(rect.w, 299);
    EXPECT_EQ(rect.h, 22);
}

TEST_F(CursorWindow, FramedBoxPlacementAndRemoval) {
    const int fg = gr_foreground_colour(), bg = gr_background_colour();
    restore_backdrop();
    gr_set_colour(fg);
    // The fill lies two pixels inside the 45 x 38 box, from 102 to 143 and 102 to 136. The box is
    // five characters of 9 wide, one more than "cdef", and two lines of 19 high; the first line is
    // the upper one, at 104 + 19 = 123.
    gr_fill_rect(102, 102, 143, 136);
    gr_set_colour(bg);
    gr_text("cdef", 105, 104);
    gr_text("ab", 105, 123);
    const plat::Surface box_picture = shot();
    restore_backdrop();

    const GrRect at{100, 100, 0, 0};
    EXPECT_EQ(window_text_box(&at, "ab\ncdef", g_named_colours.red), 45);
    EXPECT_EQ(differing(shot(), box_picture), 0);
    // The colour passed in does not appear in the box, which uses foreground and background, but
    // it has to be the current colour afterwards.
    EXPECT_EQ(gr_colour(), g_named_colours.red);
    GrRect shown = text_box_shown();
    EXPECT_EQ(shown.x, 100);
    EXPECT_EQ(shown.y, 100);
    EXPECT_EQ(shown.w, 45);
    EXPECT_EQ(shown.h, 38);

    // Near the right edge the box opens to the left; near the bottom it
    // moves up. Each box replaces the one shown.
    const GrRect right{whole.w - 40, 100, 0, 0};
    window_text_box(&right, "ab\ncdef", fg);
    // The box opens left of the point by its width and a gap of 10: 45 + 10 = 55. In the next case
    // the height does the same upwards: 1 + 38 + 10 = 49.
    EXPECT_EQ(text_box_shown().x, whole.w - 40 - 55);
    const GrRect low{100, 1, 0, 0};
    window_text_box(&low, "ab\ncdef", fg);
    EXPECT_EQ(text_box_shown().y, 49);
    EXPECT_EQ(differing(shot(), backdrop, text_box_shown()), 0);

    // An empty text only removes the box.
    EXPECT_EQ(window_text_box(&at, "", fg), 0);
    EXPECT_EQ(text_box_shown().w, 0);
    EXPECT_EQ(differing(shot(), backdrop), 0);

    for (void (*clear)() : {text_box_clear, text_box_clear2}) {
        window_text_box(&at, "ab\ncdef", fg);
        ASSERT_GT(differing(shot(), backdrop), 0);
        clear();
        EXPECT_EQ(text_box_shown().w, 0);
        EXPECT_EQ(differing(shot(), backdrop), 0);
        clear();  // nothing shown: nothing happens
        EXPECT_EQ(differing(shot(), backdrop), 0);
    }
}

TEST_F(CursorWindow, LineListBoxUsesItsColoursAndStaysInTheArea) {
    const std::vector<std::string> lines{"one", "three"};
    const int frame = g_named_colours.red, ink = g_named_colours.green;
    const GrRect near_top_right{whole.w - 20, whole.h - 20, 0, 0};
    // "three" has 5 characters, and one more gives 6 * 9 = 54. The box starts 54 + 10 = 64 to the
    // left of the point and 38 + 10 = 48 below it, because only 20 pixels are left towards the
    // right and top edges.
    EXPECT_EQ(text_box_lines(&near_top_right, lines, frame, ink), 54);
    const GrRect box = text_box_shown();
    EXPECT_EQ(box.x, whole.w - 20 - 64);
    EXPECT_EQ(box.y, whole.h - 20 - 48);
    EXPECT_EQ(box.h, 38);
    const plat::Surface s = shot();
    EXPECT_EQ(pixel(s, box.x + 3, box.y + 3), gr_palette_rgb(frame));
    EXPECT_EQ(pixel(s, box.x + 3, box.y + box.h - 3), gr_palette_rgb(frame));
    EXPECT_GT(count_colour(s, box, gr_palette_rgb(ink)), 0);
    EXPECT_EQ(differing(s, backdrop, box), 0);
    // Below the bottom edge: above its point.
    const GrRect low{100, -10, 0, 0};
    text_box_lines(&low, lines, frame, ink);
    EXPECT_EQ(text_box_shown().y, -10 + 38 + 10);
    text_box_clear();
    EXPECT_EQ(differing(shot(), backdrop), 0);
}

TEST(TextSplitNewlines, LinesAndLongestLength) {
    // The longest length counts one more than the characters: "cdef" gives 5. For a lone line
    // break the whole length 1 is used, plus one, which gives 2. An empty text still counts as one
    // empty line.
    const struct {
        const char* text;
        std::vector<std::string_view> lines;
        int longest;
    } cases[] = {
        {"abc", {"abc"}, 4},
        {"a\nbcd", {"a", "bcd"}, 4},
        {"ab\ncdef", {"ab", "cdef"}, 5},
        {"\n", {"", ""}, 2},  // no line has characters: the whole length
        {"", {""}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> lines;
        int longest = 0;
        EXPECT_EQ(text_split_newlines(c.text, &lines, &longest), static_cast<int>(c.lines.size())) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
        EXPECT_EQ(longest, c.longest) << c.text;
    }
}

// --- measurements ------------------------------------------------------------------------

constexpr GrRect kMeasureWindow{100, 100, 400, 300};

SpectrumHeader measure_header(int dim) {
    SpectrumHeader h{};
    h.DataTypeCode = kDataNmr;
    h.dim_code = dim;
    for (int i = 0; i < 2; ++i) {
        h.width[i] = 10.0f;
        h.low_edge[i] = 0.0f;
        h.SI[i] = 1000;
        h.step[i] = 0.01f;
        h.SF[i] = 400.0f;
    }
    return h;
}

// The values under a pixel of the measuring window (x on axis 2, y on 1).
void measure_values(const SpectrumHeader& h, const Region& region, int px, int py, float* x, float* y) {
    float fx = 0, fy = 0;
    window_scale_factors(&region, &kMeasureWindow, &fx, &fy);
    pixel_to_value(&h, &region, 2, px, kMeasureWindow.x, fx, x);
    pixel_to_value(&h, &region, 1, py, kMeasureWindow.y, fy, y);
}

TEST_F(CursorWindow, DistanceLineFollowsThePointerAndLeavesTheBackground) {
    SpectrumHeader h = measure_header(1);
    const Region region{1, 1, 1, 1000};
    GrRect status{};
    window_status_line_rect(&kMeasureWindow, &status, kStatusLineChars * 9);
    const uint32_t mark = gr_palette_rgb(gr_highlight_colour());
    // The status line while the line ends at (300, 250).
    float v0x = 0, v0y = 0, v1x = 0, v1y = 0;
    measure_values(h, region, 200, 200, &v0x, &v0y);
    measure_values(h, region, 300, 250, &v1x, &v1y);
    char distance_text[128];
    cursor_distance_text(&h, distance_text, sizeof distance_text, v0x, v0y, v1x, v1y);
    ASSERT_EQ(std::string(distance_text).rfind("d=", 0), 0u) << distance_text;
    window_text_box(&status, distance_text, gr_foreground_colour());
    const plat::Surface with_distance = shot();
    restore_backdrop();

    // The events are queued first because mouse_distance does not return until the command ends;
    // it takes them one by one while it runs. The order is: start point, pointer to the end, look
    // at the screen, end the line, end the command.
    move(200, 200);
    click(200, 200, plat::kButtonLeft);
    move(300, 250);
    // Captures by reference: the step runs inside mouse_distance below, while mark, status and
    // with_distance still exist.
    queue([&] {
        const plat::Surface s = shot();
        // The start square and the wide line in the mark colour.
        EXPECT_EQ(pixel(s, 198, 198), mark);
        EXPECT_EQ(pixel(s, 202, 202), mark);
        EXPECT_EQ(pixel(s, 250, 225), mark);
        // The crosshair at the pointer, in the foreground colour.
        EXPECT_EQ(crosshair_state().x, 300);
        EXPECT_EQ(crosshair_state().y, 250);
        EXPECT_EQ(pixel(s, 300, 150), gr_palette_rgb(gr_foreground_colour()));
        // Inside the status line (the crosshair crosses its edge).
        const GrRect text_area{status.x + 1, status.y + 1, status.w - 2, status.h - 2};
        // The first count is over the whole area, the second leaves out the text area, so their
        // difference is the number of wrong pixels inside it.
        EXPECT_EQ(differing(s, with_distance) - differing(s, with_distance, text_area), 0);
    });
    click(300, 250, plat::kButtonRight);  // ends the line
    move(320, 260);
    button(320, 260, plat::kButtonRight, true);  // ends the command
    EXPECT_EQ(mouse_distance(&h, &region, &kMeasureWindow, 0), 0);
    EXPECT_EQ(gr_redraw_needed, 0);

    // Afterwards only the status line differs: it shows the last distance.
    const plat::Surface after = shot();
    EXPECT_EQ(differing(after, backdrop, status), 0);
    // The last text shown is the read-out where the pointer was last moved.
    float x = 0, y = 0;
    measure_values(h, region, 320, 260, &x, &y);
    char text[128];
    cursor_text_short(&h, text, sizeof text, x, y, nullptr);
    restore_backdrop();
    window_text_box(&status, text, gr_foreground_colour());
    EXPECT_EQ(differing(after, shot()), 0);
}

TEST_F(CursorWindow, ExposeWithoutBackgroundEndsTheMeasurement) {
    SpectrumHeader h = measure_header(1);
    const Region region{1, 1, 1, 1000};
    move(200, 200);
    // The -1 passed below gives the command no background slot, so it cannot restore the exposed
    // area: it ends by itself, without a button press, and leaves the redraw to the caller through
    // the flag.
    queue([this] { plat::invalidate(area, false); });
    EXPECT_EQ(mouse_distance(&h, &region, &kMeasureWindow, -1), 0);
    EXPECT_EQ(gr_redraw_needed, 1);

    // With a background copy the measurement goes on until the right button.
    gr_redraw_needed = 0;
    move(200, 200);
    queue([this] { plat::invalidate(area, false); });
    // The move and the press are there for a command that outlives the expose. The redraw flag is
    // expected in this case as well.
    move(210, 210);
    button(210, 210, plat::kButtonRight, true);
    EXPECT_EQ(mouse_distance(&h, &region, &kMeasureWindow, 0), 0);
    EXPECT_EQ(gr_redraw_needed, 1);
}

TEST_F(CursorWindow, BackingStoreCodeRestoresOrAsksForARedraw) {
    SpectrumHeader h = measure_header(1);
    const Region region{1, 1, 1, 1000};
    // Slot 0 matches the area: copied back, no redraw needed.
    move(200, 200);
    queue([] { plat::inject_char(11); });
    move(210, 210);
    button(210, 210, plat::kButtonRight, true);
    EXPECT_EQ(mouse_distance(&h, &region, &kMeasureWindow, -1), 0);
    EXPECT_EQ(gr_redraw_needed, 0);
    // Without a backing store the command goes on and asks for a redraw.
    plat::inject_button_at(area, 210, height() - 210, plat::kButtonRight, false);
    while (gr_wait_event(2) != -1) {
    }
    gr_backing_store_free();
    move(200, 200);
    queue([] { plat::inject_char(11); });
    move(210, 210);
    button(210, 210, plat::kButtonRight, true);
    EXPECT_EQ(mouse_distance(&h, &region, &kMeasureWindow, -1), 0);
    EXPECT_EQ(gr_redraw_needed, 1);
}

TEST_F(CursorWindow, DegenerateWindowsMeasureNothing) {
    SpectrumHeader h = measure_header(1);
    const Region region{1, 1, 1, 1000};
    float a = 7, b = 7;
    for (GrRect r : {GrRect{100, 100, 0, 300}, GrRect{100, 100, 400, -5}}) {
        // No input is queued, so both calls must return before they wait for an event. The 7 left
        // in a shows that no first result was written.
        EXPECT_EQ(mouse_distance(&h, &region, &r, 0), 0);
        EXPECT_EQ(mouse_fit_peak(&h, &region, &r, &a, &b, 0, nullptr), 0);
    }
    EXPECT_EQ(a, 7.0f);
    EXPECT_EQ(differing(shot(), backdrop), 0);
}

// A 1D data set <dir>/cal/1/pdata/1/1r with OFFSET 10 in its procs.
std::string calibration_dataset(const vexa_test::TempDir& dir) {
    const std::string folder = dir.file("cal/1/pdata/1");
    std::filesystem::create_directories(folder);
    std::FILE* f = std::fopen((folder + "/1r").c_str(), "wb");
    if (f) std::fclose(f);
    f = std::fopen((folder + "/procs").c_str(), "wb");
    if (f) {
        std::fputs("##TITLE= test\n##JCAMPDX= 5.0\n##$OFFSET= 10\n##$SI= 1000\n##END=\n", f);
        std::fclose(f);
    }
    return folder + "/1r";
}

double procs_offset(const std::string& data_path) {
    const std::string procs = std::filesystem::path(data_path).parent_path().string() + "/procs";
    ParameterTable t = ptable_program_defaults();
    EXPECT_EQ(getpar(procs.c_str(), "OFFSET", t), 1);
    double v = 0;
    ptable_get_number(t, "OFFSET", &v);
    return v;
}

TEST_F(CursorWindow, CalibrateAtAClickMovesTheAxisAndWritesTheOffset) {
    forms_register();
    SpectrumHeader h = measure_header(1);
    const std::string path = calibration_dataset(dir_);
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    const Region region{1, 1, 1, 1000};
    float fx = 0, fy = 0;
    window_scale_factors(&region, &kMeasureWindow, &fx, &fy);
    int px = 0;
    // A pixel covers 10 ppm / 400 = 0.025 ppm, so 4.70 need not be hit exactly. The pixel for it
    // is found first and its real value read back, which is why the expected shift uses clicked
    // and the tolerance is 0.03.
    ASSERT_EQ(value_to_pixel(&h, &region, 2, kMeasureWindow.x, fx, 4.70f, &px), 0);
    float clicked = 0, unused = 0;
    measure_values(h, region, px, 200, &clicked, &unused);
    ASSERT_NEAR(clicked, 4.70f, 0.03f);

    move(px, 200);
    click(px, 200, plat::kButtonLeft);
    answer_form("4.80", "Calibrate spectra");
    float first = 0, second = 0;
    EXPECT_EQ(mouse_fit_peak(&h, &region, &kMeasureWindow, &first, &second, 0, nullptr), 1);
    // The shift is the typed value less the clicked one, about 0.10. low_edge began at 0 on both
    // axes and so ends up equal to it, and the 10 in procs becomes 10 plus the shift.
    EXPECT_FLOAT_EQ(first, 4.80f - clicked);
    EXPECT_FLOAT_EQ(second, first);
    EXPECT_NEAR(first, 0.10f, 0.03f);
    EXPECT_FLOAT_EQ(h.low_edge[0], first);
    EXPECT_FLOAT_EQ(h.low_edge[1], first);
    EXPECT_NEAR(procs_offset(path), 10.0 + first, 1e-4);

    // A right press or a cancelled form changes nothing.
    const SpectrumHeader before = h;
    move(px, 200);
    click(px, 200, plat::kButtonRight);
    EXPECT_EQ(mouse_fit_peak(&h, &region, &kMeasureWindow, &first, &second, 0, nullptr), 0);
    move(px, 200);
    click(px, 200, plat::kButtonLeft);
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(mouse_fit_peak(&h, &region, &kMeasureWindow, &first, &second, 0, nullptr), 0);
    EXPECT_EQ(h.low_edge[0], before.low_edge[0]);
    EXPECT_EQ(h.low_edge[1], before.low_edge[1]);
    EXPECT_NEAR(procs_offset(path), 10.0 + before.low_edge[0], 1e-4);
}

TEST_F(CursorWindow, CalibrateTwoDimensionsMovesEachAxis) {
    forms_register();
    SpectrumHeader h = measure_header(2);
    const Region region{1, 1000, 1, 1000};
    float cx = 0, cy = 0;
    measure_values(h, region, 250, 200, &cx, &cy);
    move(250, 200);
    click(250, 200, plat::kButtonLeft);
    // Field 0 is w1 (the y value), field 1 w2 (the x value).
    plat::script_push(plat::step_focus_field(0));
    plat::script_push(plat::step_run([](const plat::ScriptContext&) { plat::edit_select_all(plat::focus_get()); }));
    plat::script_push(plat::step_type("5"));
    plat::script_push(plat::step_focus_field(1));
    plat::script_push(plat::step_run([](const plat::ScriptContext&) { plat::edit_select_all(plat::focus_get()); }));
    plat::script_push(plat::step_type("3"));
    plat::script_push(plat::step_click("OK"));
    float first = 0, second = 0;
    EXPECT_EQ(mouse_fit_peak(&h, &region, &kMeasureWindow, &first, &second, 0, nullptr), 1);
    // The first result belongs to axis 1 and so to the y value, the second to axis 2 and x. Each
    // axis gets its own shift, unlike the 1D case, where both get the same.
    EXPECT_FLOAT_EQ(first, 5.0f - cy);
    EXPECT_FLOAT_EQ(second, 3.0f - cx);
    EXPECT_FLOAT_EQ(h.low_edge[0], first);
    EXPECT_FLOAT_EQ(h.low_edge[1], second);
}

TEST_F(CursorWindow, FitModeReturnsClickedAndTypedValuesOnly) {
    forms_register();
    SpectrumHeader h = measure_header(1);
    const Region region{1, 1, 1, 1000};
    float clicked = 0, unused = 0;
    measure_values(h, region, 260, 200, &clicked, &unused);
    move(260, 200);
    // The prompt is gone once the command has ended, so it is read from a step between the move
    // and the click.
    queue([this] {
        EXPECT_EQ(plat::window_text(shell->message_line),
                  "Attention : <<   click left button at peak to be used for fit  >>   ");
    });
    click(260, 200, plat::kButtonLeft);
    answer_form("4.5", "fitted peak maximum will be set to ppm given below");
    const SpectrumHeader before = h;
    float first = 0, second = 0;
    EXPECT_EQ(mouse_fit_peak(&h, &region, &kMeasureWindow, &first, &second, -1, nullptr), 1);
    // With -1 instead of 0 after the two result pointers, the results are the clicked and the
    // typed value themselves, not shifts, and the axis edges in the header stay as they were.
    EXPECT_FLOAT_EQ(first, clicked);
    EXPECT_FLOAT_EQ(second, 4.5f);
    EXPECT_EQ(h.low_edge[0], before.low_edge[0]);
    EXPECT_EQ(h.low_edge[1], before.low_edge[1]);
    EXPECT_EQ(plat::window_text(shell->message_line).find("click left button"), std::string::npos);
}

}  // namespace
