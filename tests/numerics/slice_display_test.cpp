#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "numerics/slice_display.h"
#include "platform/script_queue.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_events.h"

namespace {

// One scripted user step of the slice display: the event code and where the
// pointer and buttons are when it arrives.
struct SliceStep {
    int event;
    int x, y;
    int buttons = 0;  // bit 0 left, 1 middle, 2 right
};

// Scripted events and recorded drawing of the slice display.
struct SliceScript {
    static inline std::deque<SliceStep> steps;
    static inline SliceStep now{};
    static inline std::vector<std::vector<int16_t>> traces;
    static inline std::vector<std::string> calls;
    static inline int waits = 0;

    static int wait_event(int) {
        // A script that runs dry ends the loop like ESC.
        if (steps.empty() || ++waits > 100) {
            now = {kEventEscape, -1, -1};
            return kEventEscape;
        }
        now = steps.front();
        steps.pop_front();
        return now.event;
    }
    static int px() { return now.x; }
    static int py() { return now.y; }
    static int b1() { return now.buttons & 1; }
    static int b2() { return (now.buttons >> 1) & 1; }
    static int b3() { return (now.buttons >> 2) & 1; }
    static void polyline(int n, const int16_t* p) {
        traces.emplace_back(p, p + 2 * n);
        calls.push_back("trace");
    }
    static void restore(int slot) { calls.push_back("restore " + std::to_string(slot)); }
    static void help_show() { calls.push_back("help"); }
    static void help_close() { calls.push_back("help closed"); }

    SliceDisplayOps before;
    explicit SliceScript(std::initializer_list<SliceStep> script) {
        steps = script;
        traces.clear();
        calls.clear();
        waits = 0;
        before = slice_set_display_ops({wait_event, px, py, b1, b2, b3, polyline, restore, help_show, help_close});
    }
    ~SliceScript() { slice_set_display_ops(before); }
};

class SliceDisplay : public vexa_test::GuiTest {};

// rows x cols block; row r holds r x 1000 at column c = r, 0 elsewhere, and
// one corner value to give the block its span.
std::vector<int32_t> slice_block(int rows, int cols, int32_t corner) {
    std::vector<int32_t> b(static_cast<size_t>(rows) * cols, 0);
    for (int r = 0; r < rows && r < cols; ++r) b[static_cast<size_t>(r) * cols + r] = r * 1000;
    b.back() = corner;
    return b;
}

// Warning boxes of the message layer, caught.
std::vector<std::string> g_slice_boxes;
void slice_catch_box(const char* text) { g_slice_boxes.push_back(text); }
void slice_ignore_line(const char*) {}

TEST_F(SliceDisplay, ZeroBlockShowsTheErrorAndDrawsNothing) {
    g_slice_boxes.clear();
    const MessageOutput out{slice_catch_box, slice_ignore_line, slice_ignore_line};
    message_output_set(&out);
    const plat::Window toplevel_before = ToplevelGet();
    ToplevelSet(reinterpret_cast<plat::Window>(static_cast<std::uintptr_t>(0x10)));  // never drawn into
    SliceScript script({});
    const std::vector<int32_t> zeros(16, 0);
    const GrRect r{10, 20, 200, 100};
    draw_rows_columns(nullptr, nullptr, &r, zeros, 4, 1, 4, 4, kSliceRows, -1);
    ToplevelSet(toplevel_before);
    message_output_set(nullptr);
    ASSERT_EQ(g_slice_boxes.size(), 1u);
    EXPECT_EQ(g_slice_boxes[0], "ERROR 13:\nCan't calculate 1d slices, data matrix probably 0");
    EXPECT_TRUE(SliceScript::calls.empty());
}

TEST(SliceScale, SpanOverAFifthOfTheWidth) {
    const std::vector<int32_t> block = {-1000, 0, 0, 4000};
    EXPECT_EQ(slice_scale(block, 2, 1, 2, 2, 200), 125);
    const std::vector<int32_t> flat = {-600, -600};
    EXPECT_EQ(slice_scale(flat, 1, 1, 1, 2, 100), 30);  // |max| of a flat block
    EXPECT_EQ(slice_scale(block, 2, 1, 2, 2, 3), 5000);  // narrower than 5 pixels: a fifth of 5
    EXPECT_EQ(slice_scale(block, 2, 1, 3, 2, 200), 0);   // past the data
}

TEST_F(SliceDisplay, RowModeFollowsThePointerAndRescales) {
    // 5 columns on 200 pixels: points 50 apart; span 5000 gives s = 125.
    const std::vector<int32_t> block = slice_block(5, 5, -2000);
    const GrRect r{10, 20, 200, 100};
    SliceScript script({{-1, 100, 70}, {'-', 100, 70}, {'+', 100, 70}, {-1, 300, 70}, {kEventEscape, 100, 70}});
    draw_rows_columns(nullptr, nullptr, &r, block, 5, 1, 5, 5, kSliceRows, 3);
    const auto& t = SliceScript::traces;
    ASSERT_EQ(t.size(), 4u);  // row 0, then the three steps in the rectangle
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[0][2 * i], 10 + 50 * i) << i;
    EXPECT_EQ(t[0][1], 20 + 50);  // value 0 on the baseline
    // The pointer at y 70: row trunc(50 x 5 / 100 + 0.5) = 3, value 3000 at
    // column 3 drawn from the baseline y 70.
    EXPECT_EQ(t[1][2 * 3 + 1], 70 + 3000 / 125);
    EXPECT_EQ(t[2][2 * 3 + 1], 70 + 3000 / 187);  // '-': s = 187
    EXPECT_EQ(t[3][2 * 3 + 1], 70 + 3000 / 124);  // '+': s = trunc(187 / 1.5) = 124
    // Every step restores the window first; the end restores it and closes the help.
    EXPECT_EQ(SliceScript::calls.front(), "help");
    EXPECT_EQ(SliceScript::calls[2], "restore 3");
    EXPECT_EQ(SliceScript::calls[SliceScript::calls.size() - 2], "restore 3");
    EXPECT_EQ(SliceScript::calls.back(), "help closed");
}

TEST_F(SliceDisplay, ValuesClampToTheRectangleAndTheScaleStaysAboveOne) {
    // Span 160 on 200 pixels: s = 4; '+' gives 2, a further '+' keeps 2.
    std::vector<int32_t> block(4 * 4, 0);
    block[1] = 160;
    const GrRect r{0, 0, 200, 100};
    SliceScript script({{'+', 10, 0}, {'+', 10, 0}, {'u', 10, 0}, {'e', 10, 0}});
    draw_rows_columns(nullptr, nullptr, &r, block, 4, 1, 4, 4, kSliceRows, -1);
    const auto& t = SliceScript::traces;
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0][3], 50 + 160 / 4);
    EXPECT_EQ(t[1][3], 100);  // 50 + 80 clamped to the top
    EXPECT_EQ(t[2][3], 100);
    for (const auto& c : SliceScript::calls) EXPECT_EQ(c.rfind("restore", 0), std::string::npos);
}

TEST_F(SliceDisplay, EndingEventsAndTheExposeWithoutPixmap) {
    const std::vector<int32_t> block = slice_block(4, 4, 500);
    const GrRect r{0, 0, 200, 100};
    const SliceStep enders[] = {{kEventEscape, 10, 10}, {'e', 10, 10}, {-1, 10, 10, 4}, {kEventExpose, 10, 10}};
    for (const SliceStep& end : enders) {
        SliceScript script({end, {-1, 10, 10}});
        draw_rows_columns(nullptr, nullptr, &r, block, 4, 1, 4, 4, kSliceColumns, -1);
        EXPECT_EQ(SliceScript::traces.size(), 1u) << end.event;
        EXPECT_EQ(SliceScript::steps.size(), 1u) << end.event;
    }
    // With a pixmap an expose does not end the loop.
    SliceScript script({{kEventExpose, 10, 10}, {kEventEscape, 10, 10}});
    draw_rows_columns(nullptr, nullptr, &r, block, 4, 1, 4, 4, kSliceColumns, 2);
    EXPECT_EQ(SliceScript::traces.size(), 2u);
}

TEST_F(SliceDisplay, SinglePointTracesAndEmptyBlocks) {
    const GrRect r{10, 20, 200, 100};
    const std::vector<int32_t> column = {0, 400, 800};  // 3 rows x 1 column
    {
        SliceScript script({});
        draw_rows_columns(nullptr, nullptr, &r, column, 1, 1, 3, 1, kSliceRows, -1);
        ASSERT_EQ(SliceScript::traces.size(), 1u);
        EXPECT_EQ(SliceScript::traces[0][0], 10);  // rect x + 0.5, no division by 0
    }
    {
        SliceScript script({});
        draw_rows_columns(nullptr, nullptr, &r, column, 1, 1, 1, 3, kSliceColumns, -1);
        ASSERT_EQ(SliceScript::traces.size(), 1u);
        EXPECT_EQ(SliceScript::traces[0][1], 20);  // rect y + 0.5
    }
    SliceScript script({});
    draw_rows_columns(nullptr, nullptr, &r, column, 1, 1, 0, 3, kSliceRows, -1);
    draw_rows_columns(nullptr, nullptr, &r, column, 1, 1, 3, 0, kSliceColumns, -1);
    draw_rows_columns(nullptr, nullptr, &r, column, 1, 1, 4, 1, kSliceColumns, -1);  // past the data
    EXPECT_TRUE(SliceScript::calls.empty());
}

}  // namespace
