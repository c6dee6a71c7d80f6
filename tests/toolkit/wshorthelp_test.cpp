// Short-help popups: the texts of every mode, size and placement, the
// stack, the modes without popups, focus, and the text limit.
#include "toolkit/WShortHelp.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"

namespace {

using namespace plat;

int64_t shorthelp_top_proc(Window w, Message& m) { return default_proc(w, m); }

// Short-help popups are placed relative to the registered top-level window and kept on a stack
// inside the toolkit. SetUp therefore empties that stack and registers a window at a known
// position, whose right edge is 100 + 800 = 900.
class ShortHelpTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        reset_short_help();
        // The class can outlast the test that registered it, so only the first SetUp needs to do
        // so.
        if (!class_registered("ShortHelpTestTop")) {
            WindowClass wc;
            wc.name = "ShortHelpTestTop";
            wc.proc = shorthelp_top_proc;
            ASSERT_TRUE(class_register(wc));
        }
        CreateParams p;
        p.class_name = "ShortHelpTestTop";
        p.style = kStyleVisible;
        p.x = 100;
        p.y = 20;
        p.width = 800;
        p.height = 600;
        top_ = window_create(p);
        ASSERT_TRUE(top_);
        ToplevelSet(top_);
    }
    void TearDown() override {
        // The stack and the top-level window are forgotten before the windows are closed, which
        // leaves the toolkit no handle to a destroyed window. Tests may thus end with popups still
        // open.
        reset_short_help();
        ToplevelSet(nullptr);
        close_new_windows();
        GuiTest::TearDown();
    }
    // Searches the top-level windows, because a popup is owned by the main window and is not one
    // of its children.
    static std::vector<Window> popups() {
        std::vector<Window> out;
        for (Window w : toplevel_windows())
            if (window_class_name(w) == "ShortHelpWindow") out.push_back(w);
        return out;
    }
    // The text is held by the popup's first child. The popup's own window text is its caption.
    static std::string text_of(Window popup) { return window_text(window_children(popup).at(0)); }
    // The text of the one popup a call opens (closed again afterwards).
    static std::string shown_by(const std::function<void()>& call) {
        call();
        const std::vector<Window> p = popups();
        EXPECT_EQ(p.size(), 1u);
        const std::string t = p.empty() ? std::string() : text_of(p[0]);
        pop_short_help();
        EXPECT_TRUE(popups().empty());
        return t;
    }
    Window top_ = nullptr;
};

TEST_F(ShortHelpTest, TextsOfEveryMode) {
    // The name only labels a failure. The text is compared exactly, so the blanks at line ends and
    // the lines holding a single blank matter.
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* text;
    };
    // Functions that take a flag appear once with 1 and once with 0. In most pairs 1 only adds
    // lines, such as "g : give peak name" for help_scale. The area scale texts differ both ways: 0
    // leaves out the scaling keys and offers "l : levels" instead. A new line in a help text has
    // to be added here in the same place.
    const std::vector<Case> cases = {
        {"drag 1", [] { help_drag_area(1); },
         "Spectral region:\nClick left button to active data\nKeep button clicked and move\nRelease button to "
         "finish\n"},
        {"drag 0", [] { help_drag_area(0); },
         "Rectangle:\nClick left button\nKeep button clicked and move\nRelease button to finish\n"},
        {"area scale 1", [] { help_area_scale(1); },
         "Click\nleft   -> area +\nmiddle -> area -\nright  -> exit\nenter :\n u : scale up\n d : scale down\n"
         " p : perspective\n + : positive\n - : negative\n b : both\n use arrow keys\n-> : shift right\n"
         "<- : shift left\n ^ : shift up\n v : shift down\n s : enter shift\n e : exit\n \nClick to icon ? \n"},
        {"area scale 0", [] { help_area_scale(0); },
         "Click\nleft   -> area +\nmiddle -> area -\nright  -> exit\n l : levels\n use arrow keys\n"
         "-> : shift right\n<- : shift left\n ^ : shift up\n v : shift down\n s : enter shift\n e : exit\n \n"
         "Click to icon ? \n"},
        {"measure", help_measure,
         "left button  -> measure distances\nmiddle / ESC -> stop measurement\nright button -> exit\n"},
        {"calibrate", help_calibrate, "Move mouse, click\nleft button  -> calibrate\nright button -> quit, exit\n"},
        {"slices", help_slices,
         "left button -> scale down slices\nmiddle      -> scale up slices\nright       -> exit\n"
         "or enter at keyboard\nu   to scale up\nd   to scale down\n"},
        {"peak define", help_peak_define,
         "Move cursor and click :\n\n  g    -> annotate peak,\nleft   -> define a peak,\nmiddle -> remove a peak,\n"
         "right  -> to exit\n"},
        {"box editor", help_box_editor,
         "mouse buttons :\nleft  -> add box\nright -> exit\n  \nif cursor is in a\nbox enter :\n\nd : delete box\n"
         "e : edit box name\nW : larger width\nw : smaller width\nH : larger height\nh : smaller height\n"
         "s : split box\nc : combine boxes\n+ : scale up\n- : scale down\n\n->  move right\n<-  move left\n"
         "^   move up\nv   move down\n\n<Ctrl-X> cut\n<Ctrl-C> copy\n<Ctrl-V> paste\nn   switch names on/off\n"
         "x   text add box\n"},
        {"box move", help_box_move,
         "mouse buttons :\nleft  -> add box\nright -> exit\n  \nif cursor is in a\nbox enter :\nd : delete box\n"
         "  \nif cursor is in a\nbox (lower part)\nclick left, \nkeep clicked for\ndata movement\n"},
        {"overlay", help_overlay,
         "click buttons\nleft   -> next\nmiddle -> prev\nright  -> exit\n\nor enter\na : auto on/off\n"
         "r : resize on/off\n\nm : move overlay\nc : clipboard\np : print\n\ne : exit\n"},
        {"area info 1", [] { help_area_info(1); },
         "Move mouse to get infos,\nclick :\nleft   -> infos of area\nright  -> exit\nenter at keyboard\n"
         "r : search radius (ppm)\na : area\n1 : transf. vert. name\n2 : transf. horiz. name\n"
         "b : transfer both names\nt : total transfer\nc : clear peak name\nC : clear all names\n \n"
         "f : refresh graphics\n"},
        {"area info 0", [] { help_area_info(0); },
         "Move mouse to get infos,\nclick :\nleft   -> infos of area\nright  -> exit\nenter at keyboard\n"
         "r : search radius (ppm)\na : area\n \nf : refresh graphics\n"},
        {"exit only", help_exit_only, "Move cursor, click\n\nright  > exit\n"},
        {"scale 1", [] { help_scale(1); },
         "Move cursor, click\n\nleft   > scale ^\nmiddle > scale v\nright  > exit\n \nor enter :\n+ : scale up\n"
         "- : scale down\n \ny : magnify area\ng : give peak name\n"},
        {"scale 0", [] { help_scale(0); },
         "Move cursor, click\n\nleft   > scale ^\nmiddle > scale v\nright  > exit\n \nor enter :\n+ : scale up\n"
         "- : scale down\n \ny : magnify area\n"},
        {"levels 2d 1", [] { help_levels_2d(1); },
         "Move cursor, click\n\nleft   > levels ^\nmiddle > levels v\nright  > exit\n \nor enter :\n"
         "+ : levels up\n- : levels down\nl : set levels\n \ny : magnify area\ns : sym. area\no : overlay\n"},
        {"levels 2d 0", [] { help_levels_2d(0); },
         "Move cursor, click\n\nleft   > levels ^\nmiddle > levels v\nright  > exit\n \nor enter :\n"
         "+ : levels up\n- : levels down\nl : set levels\n \ny : magnify area\n"},
        {"levels magnify 1", [] { help_levels_magnify(1); },
         "Move cursor, click\n\nleft   -> levels ^\nmiddle -> levels v\nright  -> exit\n \nor enter :\n"
         "+ : levels up\n- : levels down\n-\ng : give peak name\ny : magnify area\ns : sym. area\no : overlay\n"},
        {"levels magnify 0", [] { help_levels_magnify(0); },
         "Move cursor, click\n\nleft   -> levels ^\nmiddle -> levels v\nright  -> exit\n \nor enter :\n"
         "+ : levels up\n- : levels down\n-\ng : give peak name\ny : magnify area\n"},
    };
    // Every case opens and closes its own popup, so one wrong text does not stop the remaining
    // cases from being checked.
    for (const Case& c : cases) EXPECT_EQ(shown_by(c.call), c.text) << c.name;
}

TEST_F(ShortHelpTest, SizeAndPlacementBesideTheTopLevelWindow) {
    help_measure();
    const std::vector<Window> p = popups();
    ASSERT_EQ(p.size(), 1u);
    int cw = 0, ch = 0;
    // Sizes are worked out from the font that the text child really uses, so the test does not
    // depend on a particular font.
    FontCharSizeOf(window_children(p[0]).at(0), &cw, &ch);
    // With a character width of 0 the width check below would no longer depend on the text.
    ASSERT_GT(cw, 0);
    const WinRect r = window_rect(p[0]);
    // The longest line, "left button  -> measure distances", has 33 characters. The width allows
    // one more, 34, plus 16 pixels.
    EXPECT_EQ(r.width, 34 * cw + 16);
    // The text has three lines, hence three character heights on top of the caption and 32 pixels.
    EXPECT_EQ(r.height, kShortHelpCaptionHeight + 32 + 3 * ch);
    // The right edge of the popup ends up at 1000, which is 100 pixels beyond the right edge of
    // the main window, whatever the popup's width.
    EXPECT_EQ(r.x, 900 - r.width + 100);
    EXPECT_EQ(r.y, 0);  // 20 - 30, held at 0
    EXPECT_EQ(window_text(p[0]), "Short Help");
    EXPECT_EQ(window_owner(p[0]), top_);
    EXPECT_TRUE(window_visible(p[0]));

    // Further down the screen the popup stands 30 pixels above the window.
    pop_short_help();
    // Only the vertical position changes, from 20 to 200, so that subtracting 30 no longer falls
    // below 0.
    window_move(top_, 100, 200, 800, 600, false);
    help_measure();
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(window_rect(popups()[0]).y, 170);
}

TEST_F(ShortHelpTest, StackAndModes) {
    // In these two modes a help call opens no popup and, as the single pop below shows, leaves
    // nothing on the stack either.
    for (int mode : {4, 8}) {
        ui_mode = mode;
        help_measure();
        EXPECT_TRUE(popups().empty()) << mode;
    }
    ui_mode = 1;
    pop_short_help();  // empty stack: nothing to close

    help_measure();
    help_calibrate();
    ASSERT_EQ(popups().size(), 2u);
    // Closes the newest popup first: the calibrate text goes and the measure text stays.
    pop_short_help();
    ASSERT_EQ(popups().size(), 1u);
    // A prefix test: rfind with start position 0 can match only at the beginning, so it returns 0
    // or npos.
    EXPECT_EQ(text_of(popups()[0]).rfind("left button  -> measure", 0), 0u);

    ui_mode = 8;
    pop_short_help();  // does nothing in mode 8
    // The popup survives the call, and it is still there when the mode goes back to 1.
    EXPECT_EQ(popups().size(), 1u);
    ui_mode = 1;

    // After a reset the stack is empty: the popup stays, a pop closes nothing.
    reset_short_help();
    pop_short_help();
    EXPECT_EQ(popups().size(), 1u);
}

TEST_F(ShortHelpTest, ThePopupNeverTakesTheKeyboardFocus) {
    CreateParams c;
    c.class_name = "ShortHelpTestTop";
    // A child of the main window stands in for the place where the user types while a help popup
    // is open.
    c.style = kStyleVisible | kStyleChild;
    c.width = 100;
    c.height = 100;
    c.parent = top_;
    Window drawing = window_create(c);
    ASSERT_TRUE(drawing);
    // The focus is set before the popups open, so any change seen afterwards comes from them.
    focus_set(drawing);
    help_peak_define();
    help_overlay();
    EXPECT_EQ(focus_get(), drawing);
    // Checked apart from the focus, since opening a window could also bring it to the front.
    EXPECT_EQ(foreground_get(), top_);
    ASSERT_EQ(popups().size(), 2u);
}

TEST_F(ShortHelpTest, TextStopsGrowingAt16384Characters) {
    ShortHelpWindow* p = push_short_help();
    ASSERT_NE(p, nullptr);
    const std::string chunk(1000, 'x');
    // Offers 20 x 1000 = 20000 characters. Sixteen chunks make 16000, so the seventeenth is cut
    // after 384 and the rest is dropped.
    for (int i = 0; i < 20; ++i) ShortHelpAddLine(p, chunk.c_str());
    ShortHelpAddLine(p, "\n");
    const std::string t = text_of(p->window);
    EXPECT_EQ(t.size(), 16384u);
    // The newline came after the limit was reached, so it must be missing and the text remains one
    // single line.
    EXPECT_EQ(t.find('\n'), std::string::npos);
    // At only 2 pixels a character, 16384 characters need 32768 pixels, one more than a signed
    // 16-bit value can hold. A wrapped width would turn negative.
    EXPECT_GT(p->placement.width, 0);  // held within 16 bits, never wrapped
    pop_short_help();
    EXPECT_TRUE(popups().empty());
}

TEST_F(ShortHelpTest, NoTopLevelWindowNoPopup) {
    // Without a top-level window push_short_help returns null, and the help functions have to
    // accept that and do nothing.
    ToplevelSet(nullptr);
    help_measure();
    EXPECT_TRUE(popups().empty());
    EXPECT_EQ(push_short_help(), nullptr);
}

}  // namespace
