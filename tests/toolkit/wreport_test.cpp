// Progress panel: modes without effect, opening, steps, nesting, closing,
// and the geometry inside the top-level window.
#include "toolkit/WReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/ctl_progress.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/err_lib.h"

namespace {

using namespace plat;

int64_t report_top_proc(Window w, Message& m) { return default_proc(w, m); }

// Gives each test a fresh top-level window of known size and forgets any panel state left by an
// earlier test. The panel is looked up among the children of that window, so the window must be
// handed over with ToplevelSet before show_progress can open anything.
class ReportTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        reset_short_help();
        // SetUp runs once per test, while the class name can still be registered from the test
        // before.
        if (!class_registered("ReportTestTop")) {
            WindowClass wc;
            wc.name = "ReportTestTop";
            wc.proc = report_top_proc;
            ASSERT_TRUE(class_register(wc));
        }
        CreateParams p;
        p.class_name = "ReportTestTop";
        p.style = kStyleVisible;
        p.x = 10;
        p.y = 10;
        p.width = 800;  // no border: the client area is 800 x 600
        p.height = 600;
        top_ = window_create(p);
        ASSERT_TRUE(top_);
        ToplevelSet(top_);
    }
    void TearDown() override {
        // The toolkit drops its panel state and its top-level window before the windows themselves
        // are closed, so it keeps no handle to a destroyed one.
        reset_short_help();
        ToplevelSet(nullptr);
        close_new_windows();
        GuiTest::TearDown();
    }
    std::vector<Window> panels() const {
        std::vector<Window> out;
        for (Window c : window_children(top_))
            if (window_class_name(c) == "ReportWindow") out.push_back(c);
        return out;
    }
    // Null means none or more than one, so a non-null result also proves that there is exactly one
    // panel.
    Window panel() const {
        const std::vector<Window> p = panels();
        return p.size() == 1 ? p[0] : nullptr;
    }
    // Relies on the child order, bar first and text line second. at() throws if a child is
    // missing.
    Window bar() const { return window_children(panel()).at(0); }
    std::string text() const { return window_text(window_children(panel()).at(1)); }
    // Screen rectangle turned into the parent's client coordinates: client_to_screen maps (0, 0)
    // to the parent's origin, which is then subtracted. A panel at screen x 110 in the window at x
    // 10 gives 100.
    static WinRect rel(Window child) {
        WinRect r = window_rect(child);
        int x = 0, y = 0;
        client_to_screen(window_parent(child), x, y);
        r.x -= x;
        r.y -= y;
        return r;
    }
    Window top_ = nullptr;
};

TEST_F(ReportTest, QuietAndWindowlessModesAndNoTopLevelHaveNoEffect) {
    for (int mode : {4, 8}) {
        ui_mode = mode;
        show_progress("working", 0, 10);
        show_progress("step", 5, 10);
        EXPECT_TRUE(panels().empty()) << mode;
    }
    // Nothing was opened, so a start in mode 1 now opens the panel.
    ui_mode = 1;
    // A start without a top-level window must not count as an open run, or the next start would be
    // taken for a nested one and open nothing.
    ToplevelSet(nullptr);
    show_progress("working", 0, 10);
    ToplevelSet(top_);
    EXPECT_TRUE(panels().empty());
    show_progress("working", 0, 10);
    EXPECT_NE(panel(), nullptr);
    show_progress("", 10, 10);
    EXPECT_TRUE(panels().empty());
}

TEST_F(ReportTest, PanelGeometryInAn800By600Window) {
    show_progress("Reading spectra", 0, 10);
    ASSERT_NE(panel(), nullptr);
    const WinRect p = rel(panel());
    // The panel is 600 wide with 100 left on each side of the 800, and its top lies at half the
    // height of 600.
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 300);
    EXPECT_EQ(p.width, 600);
    EXPECT_EQ(p.height, 72);
    const std::vector<Window> kids = window_children(panel());
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(window_class_name(kids[0]), kCtlProgress);  // the bar, then the text line
    const WinRect t = rel(kids[1]);
    const WinRect b = rel(kids[0]);
    // A margin of 7 leaves 600 - 14 = 586 for the width. Two rows of 29 fill the height: 7 + 29 +
    // 29 + 7 = 72, which puts the bar at 7 + 29 = 36.
    EXPECT_EQ((std::vector<int>{t.x, t.y, t.width, t.height}), (std::vector<int>{7, 7, 586, 29}));
    EXPECT_EQ((std::vector<int>{b.x, b.y, b.width, b.height}), (std::vector<int>{7, 36, 586, 29}));
    EXPECT_TRUE(window_visible(panel()));
    show_progress("", 10, 10);
}

TEST_F(ReportTest, StepsMoveTextAndBarAndTheEndCloses) {
    show_progress("Reading spectra", 0, 10);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(text(), "Reading spectra");
    show_progress("half", 5, 10);
    EXPECT_EQ(text(), "half");
    EXPECT_EQ(progress_pos(bar()), 50);
    show_progress("", 3, 7);  // empty text: kept; 42.86 % truncated
    EXPECT_EQ(text(), "half");
    EXPECT_EQ(progress_pos(bar()), 42);
    // A total of 0 gives no percentage, so the text changes and the bar keeps its position.
    show_progress("text only", 4, 0);
    EXPECT_EQ(text(), "text only");
    EXPECT_EQ(progress_pos(bar()), 42);
    show_progress("", 10, 10);
    EXPECT_TRUE(panels().empty());
    show_progress("", 10, 10);  // an end without a panel
    EXPECT_TRUE(panels().empty());
}

TEST_F(ReportTest, AnInnerRunChangesNothingAndItsEndKeepsThePanel) {
    show_progress("outer", 0, 4);
    show_progress("outer step", 1, 4);
    // A start at 0 while a panel is open begins a nested run. Its step of 7 out of 10 would read
    // 70, but the bar stays at the outer 1 of 4, which is 25.
    show_progress("inner", 0, 10);
    show_progress("inner step", 7, 10);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(text(), "outer step");
    EXPECT_EQ(progress_pos(bar()), 25);
    show_progress("", 10, 10);  // inner end
    ASSERT_NE(panel(), nullptr);
    show_progress("outer again", 2, 4);
    EXPECT_EQ(text(), "outer again");
    EXPECT_EQ(progress_pos(bar()), 50);
    show_progress("", 4, 4);
    EXPECT_TRUE(panels().empty());
}

TEST_F(ReportTest, AfterAResetTheNextStartOpensOneNewPanel) {
    show_progress("first", 0, 10);
    Window first = panel();
    ASSERT_NE(first, nullptr);
    // Without the reset the second start would count as nested and leave the first panel and its
    // text in place.
    reset_short_help();
    show_progress("second", 0, 10);
    ASSERT_NE(panel(), nullptr);  // exactly one panel
    EXPECT_NE(panel(), first);
    EXPECT_EQ(text(), "second");
    show_progress("", 10, 10);
    EXPECT_TRUE(panels().empty());
}

// The observer is a plain function and cannot capture, so it reaches the test's local vector
// through this pointer, which must be set before the observer is installed.
std::vector<int>* g_report_calls = nullptr;
void observe(const char*, int i, int n) { g_report_calls->insert(g_report_calls->end(), {i, n}); }

TEST_F(ReportTest, TheObserverSeesCallsInEveryMode) {
    std::vector<int> calls;
    g_report_calls = &calls;
    show_progress_observer_set(observe);
    ui_mode = 8;
    show_progress("x", 0, 3);
    show_progress("x", 3, 3);
    // Removed before the vector goes out of scope, since the observer writes through a pointer to
    // it.
    show_progress_observer_set(nullptr);
    // Two calls, (0, 3) and (3, 3), flattened into pairs. Mode 8 opens no panel, yet the observer
    // still gets both.
    EXPECT_EQ(calls, (std::vector<int>{0, 3, 3, 3}));
    g_report_calls = nullptr;
}

}  // namespace
