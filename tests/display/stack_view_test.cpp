/*
 * Runs the interactive stacked view from scripted events instead of a real pointer and keyboard.
 * SvScript replaces the view's input, reading and question functions, and SvWindows builds the
 * windows the view works on. A test queues its events, calls stack_plot_interactive, which runs
 * until an end event, and then looks at the changed regions, the last result and the counters. The
 * queue, the answers and the counters are static, so several runs under one script share them,
 * while the view's own settings start anew with each run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "display/display_types.h"
#include "data/box_capture.h"
#include "display/stack_view.h"
#include "display/window_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"

namespace {

// One scripted event: its code and the pointer and buttons it leaves.
struct SvStep {
    int code;
    // The default pointer position is outside the first window, which spans x from 0 to 200, so
    // key events do not touch its overview box.
    int x = 300;
    int y = 300;
    int b1 = 0, b2 = 0, b3 = 0;
};

// Scripted events, reads and forms of the view; the queue ends with "e" so
// that a view always stops.
struct SvScript {
    // Static because the replaced functions have no object to work on. A test sets steps after
    // building the script, since the constructor empties them.
    static inline std::deque<SvStep> steps;
    static inline SvStep now{0};
    static inline int reads = 0;
    static inline std::deque<int> step_answers;
    static inline int step_asked = 0;
    static inline int button3_waits = 0;

    // Makes the next step the current state, which the pointer and button functions then report
    // until the next wait.
    static int wait() {
        if (steps.empty()) now = SvStep{'e'};
        else {
            now = steps.front();
            steps.pop_front();
        }
        return now.code;
    }
    static int px() { return now.x; }
    static int py() { return now.y; }
    static int b1() { return now.b1; }
    static int b2() { return now.b2; }
    static int b3() { return now.b3; }
    // Stands for waiting until the button is released: it counts the wait and clears the button,
    // so the view does not see it as still pressed.
    static void b3_up() {
        ++button3_waits;
        now.b3 = 0;
    }
    // Fills the block with a sawtooth from 0 to 960, so there is something to draw without a data
    // file. The return value 0 reports success.
    static int read(SpectrumHeader*, const Region*, int, std::span<int32_t> out, SubmatrixCache*) {
        ++reads;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int32_t>(i % 97) * 10;
        return 0;
    }
    static int ask(const char* prompt, int32_t* value) {
        ++step_asked;
        EXPECT_STREQ(prompt, "number of points to shift : ");
        // With no answer queued the question counts as cancelled: 0 is returned and the value is
        // left as it was.
        if (step_answers.empty()) return 0;
        *value = step_answers.front();
        step_answers.pop_front();
        return 1;
    }

    StackViewOps before;
        SvScript() {
        steps.clear();
        step_answers.clear();
        now = SvStep{0};
        reads = step_asked = button3_waits = 0;
        // The functions are matched by position; several share one signature, so a swapped pair
        // would still compile.
        before = stack_view_set_ops(StackViewOps{wait, px, py, b1, b2, b3, b3_up, read, ask, nullptr});
    }
    ~SvScript() {
        stack_view_set_ops(before);
    }
    // A copy would put the earlier functions back a second time when destroyed, possibly while the
    // script is still in use.
    SvScript(const SvScript&) = delete;
    SvScript& operator=(const SvScript&) = delete;
};

// Axis 0 holds the rows and axis 1 the columns. Both cover the same width, so an axis with twice
// the points has half the step.
SpectrumHeader sv_header(int si1, int si2, float width = 10.0f) {
    SpectrumHeader h;
    std::memset(&h, 0, sizeof h);
    h.DataTypeCode = 1;
    h.dim_code = 2;
    const int si[2] = {si1, si2};
    for (int k = 0; k < 2; ++k) {
        h.SI[k] = si[k];
        h.XDIM[k] = si[k];
        h.width[k] = width;
        h.low_edge[k] = 0.5f;
        h.SF[k] = 500.0f;
        h.step[k] = width / static_cast<float>(si[k]);
    }
    return h;
}

// Windows over their own headers and regions, stacked mode by default.
struct SvWindows {
    std::vector<SpectrumHeader> headers;
    std::vector<Region> regions;
    std::vector<PlotParams> params;
    std::vector<StackViewWindow> windows;
    void add(SpectrumHeader h, Region r, int mode = kStackViewStacked) {
        headers.push_back(h);
        regions.push_back(r);
        PlotParams p{};
        // Values chosen to be recognisable, so the last test can tell whether the view put them
        // back.
        p.x_offset = 7;
        p.options[kScaleFirstRuler] = 'y';
        p.options[kScaleSecondRuler] = 'c';
        params.push_back(p);
        windows.push_back(StackViewWindow{});
        windows.back().mode = mode;
    }
    // The pointers are set here and not in add(), because a later push_back may move the vectors'
    // contents. Call it after the last add(); calling it again refreshes the same links.
    std::span<StackViewWindow> span() {
        for (std::size_t i = 0; i < windows.size(); ++i) {
            windows[i].header = &headers[i];
            windows[i].region = &regions[i];
            windows[i].params = &params[i];
            windows[i].rect = GrRect{static_cast<int>(i) * 200, 0, 200, 300};
        }
        return windows;
    }
};

bool sv_same(const Region& a, const Region& b) {
    return a.first_row == b.first_row && a.last_row == b.last_row && a.first_col == b.first_col &&
           a.last_col == b.last_col;
}

TEST(StackView, WholeDataSetIsRefusedWithoutReading) {
    SvScript script;
    vexa_test::BoxCapture boxes;
    SvWindows w;
    w.add(sv_header(64, 128), Region{1, 64, 1, 128});
    // A region that covers all 64 rows and 128 columns is refused with return value 1 and a
    // message, before any data are read.
    EXPECT_EQ(stack_plot_interactive(w.span()), 1);
    EXPECT_EQ(boxes.all(), "Select a region of interest first ('zoom')");
    EXPECT_EQ(SvScript::reads, 0);
    EXPECT_TRUE(SvScript::steps.empty());
}

// Four windows, two of them at twice the resolution over the same ppm range:
// the arrows move the first window by the step and the others follow in
// their own point scales; a fifth window is left alone.
TEST(StackView, ArrowsMoveAllWindowsInTheirOwnScales) {
    SvScript script;
    SvWindows w;
    w.add(sv_header(256, 512), Region{65, 128, 129, 256});
    w.add(sv_header(512, 1024), Region{130, 256, 258, 512});
    w.add(sv_header(256, 512), Region{65, 128, 129, 256}, 2);
    w.add(sv_header(512, 1024), Region{130, 256, 258, 512}, 2);
    w.add(sv_header(256, 512), Region{5, 9, 5, 9});
    // The default step of 16 points moves the first window from 129 to 113. These are 16 * 10 /
    // 512 = 0.3125 ppm, or 32 points at 1024, so the finer windows go from 258 to 226.
    SvScript::steps = {{kEventLeft}};
    EXPECT_EQ(stack_plot_interactive(w.span()), 0);
    EXPECT_TRUE(sv_same(w.regions[0], Region{65, 128, 113, 240}));
    EXPECT_TRUE(sv_same(w.regions[1], Region{130, 256, 226, 480}));
    EXPECT_TRUE(sv_same(w.regions[2], Region{65, 128, 113, 240}));
    EXPECT_TRUE(sv_same(w.regions[3], Region{130, 256, 226, 480}));
    EXPECT_TRUE(sv_same(w.regions[4], Region{5, 9, 5, 9}));

    // Right, down and up keep inside SI2 - step, step and SI1 - step.
    struct Case {
        Region start;
        int key;
        Region expected;
    };
    // A move is made in full or not at all, so the region keeps its size. Left from column 17 ends
    // at 1, while from 16 it would reach 0 and is refused. Right is accepted with the last column
    // at 495 and refused at 496, which is 512 - 16; the rows have the same limit at 256 - 16 =
    // 240.
    const Case cases[] = {
        {{65, 128, 17, 100}, kEventLeft, {65, 128, 1, 84}},
        {{65, 128, 16, 100}, kEventLeft, {65, 128, 16, 100}},
        {{65, 128, 100, 495}, kEventRight, {65, 128, 116, 511}},
        {{65, 128, 100, 496}, kEventRight, {65, 128, 100, 496}},
        {{16, 128, 100, 200}, kEventDown, {16, 128, 100, 200}},
        {{17, 128, 100, 200}, kEventDown, {1, 112, 100, 200}},
        {{65, 240, 100, 200}, kEventUp, {65, 240, 100, 200}},
        {{65, 239, 100, 200}, kEventUp, {81, 255, 100, 200}},
    };
    for (const Case& c : cases) {
        SvWindows one;
        one.add(sv_header(256, 512), c.start);
        SvScript::steps = {{c.key}};
        // One script serves all cases, so the counter is set back by hand.
        SvScript::reads = 0;
        stack_plot_interactive(one.span());
        EXPECT_TRUE(sv_same(one.regions[0], c.expected)) << c.key << " " << c.start.first_row;
        // The overview and the first reading, and one more after a move.
        const bool moved = !sv_same(c.start, c.expected);
        EXPECT_EQ(SvScript::reads, moved ? 3 : 2) << c.key;
    }
}

TEST(StackView, KeysScaleSignPerspectiveAndStep) {
    SvScript script;
    SvWindows w;
    w.add(sv_header(256, 512), Region{65, 128, 129, 256});
    w.add(sv_header(256, 512), Region{65, 128, 129, 256});
    SvScript::steps = {{'u'}, {'u'}, {'u'}, {'+'}, {'p'}, {'c'}};
    stack_plot_interactive(w.span());
    const StackViewResult& r = stack_view_last_result();
    // Each 'u' multiplies by 1.1, and three of them give 1.331. The factor applies to both
    // windows.
    EXPECT_NEAR(r.factors[0], 1.331, 1e-6);
    EXPECT_NEAR(r.factors[1], 1.331, 1e-6);
    EXPECT_EQ(r.sign_mode, 2);
    EXPECT_EQ(r.perspective, 1);
    EXPECT_EQ(r.align, 1);
    EXPECT_EQ(r.step, 16);

    SvScript::steps = {{'d'}, {'-'}};
    stack_plot_interactive(w.span());
    // A single 'd' divides by 1.1. The result is 0.909 and not 1.21, so the factor of the run
    // before has not been carried over.
    EXPECT_NEAR(stack_view_last_result().factors[0], 1.0 / 1.1, 1e-6);
    EXPECT_EQ(stack_view_last_result().sign_mode, 3);
    SvScript::steps = {{'-'}, {'b'}};
    stack_plot_interactive(w.span());
    // The key 'b' returns from the sign chosen by '-' to mode 1, and the perspective switched on
    // in the first run is off again.
    EXPECT_EQ(stack_view_last_result().sign_mode, 1);
    EXPECT_EQ(stack_view_last_result().perspective, 0);

    // "s" answered 32 moves the arrows by 32; 0, a negative step or a
    // cancelled question keep the step.
    SvScript::steps = {{'s'}, {kEventLeft}, {'s'}, {'s'}, {'s'}};
    SvScript::step_answers = {32, 0, -4};
    stack_plot_interactive(w.span());
    // Four questions for three answers: 32 is taken, 0 and -4 are rejected, and the fourth counts
    // as cancelled. The left arrow comes after the first answer, so both windows move from 129 to
    // 97.
    EXPECT_EQ(SvScript::step_asked, 4);
    EXPECT_EQ(stack_view_last_result().step, 32);
    EXPECT_EQ(w.regions[0].first_col, 97);
    EXPECT_EQ(w.regions[1].first_col, 97);
}

TEST(StackView, ButtonsZoomAndEnd) {
    SvScript script;
    SvWindows w;
    w.add(sv_header(256, 512), Region{65, 128, 129, 256});
    // Left zooms in, middle zooms out, right ends after its release.
    SvScript::steps = {{0, 300, 300, 1}};
    // The third button ends the view at once, so the 'u' queued behind it must still be there
    // afterwards.
    SvScript::steps.push_back({-1, 300, 300, 0, 0, 1});
    SvScript::steps.push_back({'u'});
    stack_plot_interactive(w.span());
    EXPECT_LT(w.regions[0].last_col - w.regions[0].first_col, 127);
    EXPECT_EQ(SvScript::button3_waits, 1);
    ASSERT_EQ(SvScript::steps.size(), 1u);  // nothing read after the right button
    // A copy, since the next run changes the region itself.
    const Region zoomed = w.regions[0];
    SvScript::steps = {{0, 300, 300, 0, 1}};
    stack_plot_interactive(w.span());
    EXPECT_GT(w.regions[0].last_col - w.regions[0].first_col, zoomed.last_col - zoomed.first_col);
}

TEST(StackView, OverviewClickCentresTheRegion) {
    const SpectrumHeader h = sv_header(1200, 1200);
    const GrRect box{1, 50, 120, 120};
    struct Case {
        int dx, dy;
        Region expected;
    };
    // With 1200 points on 120 pixels one pixel is 10 points. A click at 60 means point 600: 100
    // rows become 550 to 649 and 200 columns 500 to 699. Near an edge the region is pushed back
    // inside with its size kept, so 119 gives rows 1101 to 1200 and 0 gives 1 to 100.
    const Case cases[] = {
        {60, 60, {550, 649, 500, 699}},
        {119, 119, {1101, 1200, 1001, 1200}},
        {0, 0, {1, 100, 1, 200}},
    };
    for (const Case& c : cases) {
        Region r{101, 200, 301, 500};
        region_center_at(&h, &r, &box, c.dx, c.dy);
        EXPECT_TRUE(sv_same(r, c.expected)) << c.dx;
    }

    // Through the view: a left click inside the overview box.
    SvScript script;
    SvWindows w;
    w.add(h, Region{101, 200, 301, 500});
    w.add(sv_header(1200, 1200), Region{101, 200, 301, 500});
    const GrRect r0{0, 0, 200, 300};
    // The overview box stands at the lower left of the first window, one pixel in from the side
    // and above the text line.
    const int bx = r0.x + 1, by = r0.y + r0.h - kStackViewOverviewSize - g_draw_geometry.text_box_height;
    // The pointer enters the box, then the click.
    SvScript::steps = {{-1, bx + 60, by + 60}, {-1, bx + 60, by + 60, 1}};
    stack_plot_interactive(w.span());
    EXPECT_TRUE(sv_same(w.regions[0], Region{550, 649, 500, 699}));
    // The second window has an equal header, so it follows to the same points.
    EXPECT_TRUE(sv_same(w.regions[1], Region{550, 649, 500, 699}));
}

TEST(StackView, EndRestoresPlotParametersAndPixmaps) {
    SvScript script;
    int used_before = 0;
    // Slots may be in use before the test starts, so the counts before and after are compared
    // instead of expecting zero.
    for (int i = 0; i < kPixmapSlots; ++i) used_before += gr_pixmap_used(i);
    SvWindows w;
    // The align bit is added to the window's mode, and the view starts with alignment on without
    // the 'c' key.
    w.add(sv_header(256, 512), Region{65, 128, 129, 256}, 2 | kStackViewAlignBit);
    w.add(sv_header(256, 512), Region{65, 128, 129, 256});
    // A copy taken before the run, because the view works on the parameters through pointers and
    // may change them while it draws.
    const std::vector<PlotParams> before = w.params;
    SvScript::steps = {{'u'}, {kEventRight}, {'e'}};
    stack_plot_interactive(w.span());
    EXPECT_EQ(stack_view_last_result().align, 1);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(w.params[i].x_offset, before[i].x_offset);
        EXPECT_EQ(w.params[i].plot_width, before[i].plot_width);
        EXPECT_EQ(std::memcmp(w.params[i].options, before[i].options, sizeof before[i].options), 0);
    }
    int used_after = 0;
    for (int i = 0; i < kPixmapSlots; ++i) used_after += gr_pixmap_used(i);
    EXPECT_EQ(used_after, used_before);
}

}  // namespace
