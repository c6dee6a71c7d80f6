// The dialog engine driven by scripted input: button rows, results and
// copy-back, numeric checks, radio groups, dependents, push-button fields,
// scrolling and window arrangement, and the application wrapper.
#include "toolkit/WDialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/ctl_button.h"
#include "platform/ctl_combo.h"
#include "platform/ctl_edit.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"

namespace {

using plat::ScriptContext;
using plat::ScriptStep;
using plat::Window;

// The wizard, decimals and top-level settings are set through free functions without a dialog
// argument, so they outlast a test and have to be put back here. The windows are closed and the
// queue is drained before the top-level window is forgotten. A new test that changes another such
// setting must reset it here too.
class DialogTest : public vexa_test::GuiTest {
protected:
    void TearDown() override {
        vexa_test::GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
        ToplevelSet(nullptr);
        AppFixedDecimalsOff();
        AppWizardOff();
        AppWizardFirstOff();
        AppWizardPageMiddle();
    }
};

// The script context carries the record as an untyped pointer. It may be null when no dialog is
// running, so check tests it before use; other steps that call rec rely on a dialog being open.
DialogRecord* rec(const ScriptContext& c) { return static_cast<DialogRecord*>(c.record); }

// A step that looks at the running dialog.
ScriptStep check(std::function<void(DialogRecord*)> fn) {
    // fn is copied into the step because the step runs later, inside the dialog's loop. A failed
    // ASSERT only leaves this lambda: the remaining steps still run and the dialog still gets its
    // closing click.
    return plat::step_run([fn](const ScriptContext& c) {
        ASSERT_NE(rec(c), nullptr);
        fn(rec(c));
    });
}

// Focus field k, select its text, type over it.
std::vector<ScriptStep> retype(int field, const std::string& text) {
    // The explicit selection makes the typed text replace the old one instead of adding to it, and
    // it lets "\b" empty the field. The focus stays in the field afterwards, so checks made on
    // leaving it need a following Tab or a step that focuses another field.
    return {plat::step_focus_field(field), plat::step_run([](const ScriptContext&) {
                if (Window f = plat::focus_get()) plat::edit_select_all(f);
            }),
            plat::step_type(text)};
}

// Calls add to one queue, so a test can build its script in pieces. Everything a dialog needs has
// to be queued before it opens, because opening returns only once the dialog has ended.
void push(std::vector<ScriptStep> steps) { plat::script_push(std::move(steps)); }

// The result is 0 for Cancel and for a refused table, 1 for OK or Finish, 2 for Next and 3 for
// Back.
int open(std::vector<DialogField>& t, int style = 0, const char* title = "Test dialog") {
    return DialogOpen(nullptr, title, nullptr, style, t);
}

std::vector<Window> row_buttons(DialogRecord* d) {
    std::vector<Window> out;
    for (Window b : plat::window_children(d->button_row)) out.push_back(b);
    return out;
}

std::vector<std::string> row_texts(DialogRecord* d) {
    std::vector<std::string> out;
    for (Window b : row_buttons(d)) out.push_back(plat::window_text(b));
    return out;
}

// Controls are indexed by field number, as in the layout: top-band markers do not count, while
// texts do.
std::string text_of(DialogRecord* d, int field) { return plat::window_text(d->controls[static_cast<size_t>(field)]); }
std::string hint(DialogRecord* d) { return plat::window_text(d->hint_line); }

// Turns the child's screen rectangle into one relative to its parent's client area by subtracting
// the screen position of the parent's client origin. A child at (130, 70) in a parent whose client
// area starts at (100, 20) gives (30, 50). The size is left unchanged.
plat::WinRect rel(Window child) {
    plat::WinRect r = plat::window_rect(child);
    int x = 0, y = 0;
    plat::client_to_screen(plat::window_parent(child), x, y);
    r.x -= x;
    r.y -= y;
    return r;
}

// Declared ahead because the test of the refused tables needs an owner window before the
// definition further down.
Window make_toplevel();

// --- button rows and results -------------------------------------------------------

TEST_F(DialogTest, EmptyTableOpensWithButtonRowAndOkReturnsOne) {
    // A default-made record marks the end of a table. Here it is also the first one, so the dialog
    // has no fields at all and yet opens normally.
    std::vector<DialogField> t = {DialogField{}};
    push({check([](DialogRecord* d) {
              EXPECT_EQ(row_texts(d), (std::vector<std::string>{"OK", "Cancel"}));
              EXPECT_EQ(d->fields, 0);
          }),
          plat::step_click("OK")});
    EXPECT_EQ(open(t), 1);
}

// Every button except Cancel writes the fields back, so the typed 7 must arrive for Next and Back
// as well as for OK.
TEST_F(DialogTest, StyleChoosesButtonsAndNextBackCopyBack) {
    struct Case {
        int style;
        std::vector<std::string> texts;
        bool back_enabled;
        const char* press;
        int result;
    };
    // The styles differ from 56 by one addend each: 1 more (57) puts OK in front, 64 more (120)
    // turns Next into Finish with result 1, and 128 more (184) keeps Back visible but disabled.
    const Case cases[] = {
        {0, {"OK", "Cancel"}, false, "OK", 1},
        {56, {"< Back", "Next >", "Cancel"}, true, "Next >", 2},
        {184, {"< Back", "Next >", "Cancel"}, false, "Next >", 2},
        {57, {"OK", "< Back", "Next >", "Cancel"}, true, "< Back", 3},
        {120, {"< Back", "Finish", "Cancel"}, true, "Finish", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        int32_t v = 1;
        std::vector<DialogField> t = {{"value ", nullptr, kDialogInt, 6, &v}, DialogField{}};
        push({check([&](DialogRecord* d) {
                  EXPECT_EQ(row_texts(d), c.texts);
                  for (Window b : row_buttons(d)) {
                      if (plat::window_text(b) == "< Back") {
                          EXPECT_EQ(plat::window_enabled(b), c.back_enabled);
                      }
                  }
                  // The property holds a number stored as a pointer, so 0 reads back as nullptr.
                  // Among the styles used here only 0 gives that.
                  EXPECT_EQ(plat::prop_get(d->button_row, "OKContainerStyle") != nullptr, c.style != 0);
              })});
        push(retype(0, "7"));
        push({plat::step_click(c.press)});
        EXPECT_EQ(open(t, c.style), c.result);
        EXPECT_EQ(v, 7);
    }
}

// Field 1 is typed first and field 0 last, so the focus is in the integer field when the dialog is
// ended. Both fields hold changed text by then, and neither may reach its variable.
TEST_F(DialogTest, EscCloseBoxAndCancelLeaveVariablesUntouched) {
    enum Way { Esc, CloseBox, CancelButton, CancelOutOfRange };
    for (Way way : {Esc, CloseBox, CancelButton, CancelOutOfRange}) {
        SCOPED_TRACE(way);
        int32_t v = 1;
        char text[20] = "keep";
        std::vector<DialogField> t = {{"value ", nullptr, kDialogInt, 6, &v, "0", "100"},
                                      {"text ", nullptr, kDialogString, 10, {text}},
                                      DialogField{}};
        push(retype(1, "changed"));
        push(retype(0, way == CancelOutOfRange ? "500" : "55"));
        // The Tab makes the engine reject 500 against the limit of 100 before Cancel is pressed. A
        // field in error must not keep the dialog from being cancelled, nor may the limit be
        // stored in its place.
        if (way == CancelOutOfRange) push({plat::step_tab()});
        if (way == Esc) push({plat::step_escape()});
        if (way == CloseBox) push({plat::step_close()});
        if (way == CancelButton || way == CancelOutOfRange) push({plat::step_click("Cancel")});
        EXPECT_EQ(open(t), 0);
        EXPECT_EQ(v, 1);
        EXPECT_STREQ(text, "keep");
    }
}

TEST_F(DialogTest, EnterConfirmsFromAnyFieldEvenMultiLine) {
    char text[20] = "a";
    char notes[64] = "line one";
    char one[4] = "q";
    std::vector<DialogField> t = {{"text ", nullptr, kDialogString, 10, {text}},
                                  {nullptr, nullptr, kDialogMultiLine, 20, {notes}, 3},
                                  {"char ", nullptr, kDialogChar, 2, {one}},
                                  DialogField{}};
    push(retype(0, "typed"));
    push(retype(2, "xyz"));
    // Enter is pressed while the multi-line field has the focus. It must end the dialog there too,
    // not add a line to the notes.
    push({plat::step_focus_field(1), plat::step_type("more"), plat::step_enter()});
    EXPECT_EQ(open(t), 1);
    EXPECT_STREQ(text, "typed");
    EXPECT_STREQ(notes, "line one");  // the multi-line field is not written back
    EXPECT_STREQ(one, "x");           // the first character only

    // An emptied one-character field leaves the variable as it was.
    push(retype(2, "\b"));
    // The backspace has removed the selected "x", so the copy-back finds no first character to
    // take.
    push({plat::step_enter()});
    EXPECT_EQ(open(t), 1);
    EXPECT_STREQ(one, "x");
}

// The font of a multi-line field after opening a dialog with one.
bool multi_line_font_is(plat::CtlFontSize want) {
    // Reports through its return value instead of EXPECT, because it runs in a child process whose
    // only answer is an exit code. ok starts as false, so a dialog that fails to open or a step
    // that does not run counts as the wrong font.
    char notes[32] = "n";
    std::vector<DialogField> t = {{nullptr, nullptr, kDialogMultiLine, 20, {notes}, 2}, DialogField{}};
    bool ok = false;
    plat::script_push({check([&](DialogRecord* d) {
                           const plat::CtlFontSize f = plat::ctl_font(d->controls[0]);
                           ok = f.cell_width == want.cell_width && f.cell_height == want.cell_height &&
                                f.bold == want.bold &&
                                plat::prop_get(d->controls[0], "SmallFont") != nullptr;
                       }),
                       plat::step_escape()});
    DialogOpen(nullptr, "Notes", nullptr, 0, t);
    return ok;
}

TEST_F(DialogTest, MultiLineFieldsUseTheSmallFontOrTheSavedOne) {
    // Fresh processes: the small font is made once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the thread-safe style the child starts the test program again and runs this test from its
    // beginning up to the statement. It therefore writes the settings files itself and makes its
    // own small font. _Exit hands the comparison back as code 0 or 1 without running any cleanup.
    EXPECT_EXIT(std::_Exit(multi_line_font_is(plat::kSmallFontSize) ? 0 : 1), ::testing::ExitedWithCode(0), "");
    // The negative height stands for a cell 16 pixels high, and weight 400 is not bold. The next
    // file differs only in weight 700, which must come out as bold.
    dir_.write("korvel.ini", "[SmallFont]\nHeight=-16\nWidth=9\nWeight=400\nItalic=0\nPitch=1\nFace=Mono\n");
    EXPECT_EXIT(std::_Exit(multi_line_font_is(plat::CtlFontSize{9, 16, false}) ? 0 : 1), ::testing::ExitedWithCode(0), "");
    dir_.write("korvel.ini", "[SmallFont]\nHeight=-16\nWidth=9\nWeight=700\nItalic=0\nPitch=1\nFace=Mono\n");
    EXPECT_EXIT(std::_Exit(multi_line_font_is(plat::CtlFontSize{9, 16, true}) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// --- numeric fields --------------------------------------------------------------------

TEST_F(DialogTest, IntegerFieldScalesSuffixesAndReportsLimits) {
    // The suffix is worked out when the field is left: "2k" becomes 2000 and passes the limits 0
    // to 10000. "20k" becomes 20000, which fails, so the focus returns to the field with all five
    // digits selected and the hint line shows the error.
    int32_t v = 5;
    char other[10] = "";
    std::vector<DialogField> t = {{"count ", nullptr, kDialogInt, 8, &v, "0", "10000"},
                                  {"other ", nullptr, kDialogString, 8, {other}},
                                  DialogField{}};
    push({check([](DialogRecord* d) {
        EXPECT_EQ(plat::focus_get(), d->controls[0]);  // the first field of type 5 to 24
        EXPECT_EQ(hint(d), "Enter a INTEGER value between 0 and 10000");
    })});
    push(retype(0, "2k"));
    push({plat::step_tab(), check([](DialogRecord* d) {
              EXPECT_EQ(text_of(d, 0), "2000");
              EXPECT_EQ(plat::focus_get(), d->controls[1]);
              EXPECT_EQ(hint(d), "");
          })});
    push(retype(0, "20k"));
    push({plat::step_tab(), check([](DialogRecord* d) {
              EXPECT_EQ(text_of(d, 0), "20000");
              EXPECT_EQ(plat::focus_get(), d->controls[0]);
              int s = -1, e = -1;
              plat::edit_selection(d->controls[0], s, e);
              EXPECT_EQ(s, 0);
              EXPECT_EQ(e, 5);
              EXPECT_EQ(hint(d), "Error : Input out of range (0,10000)");
          }),
          plat::step_click("OK")});
    // An out-of-range number does not block OK. The dialog closes and the copy-back stores the
    // nearest limit, 10000 for the 20000 still shown.
    EXPECT_EQ(open(t), 1);
    EXPECT_EQ(v, 10000);
}

TEST_F(DialogTest, BinaryIntegerFieldUsesPowersOfTwoOnLeavingOnly) {
    int32_t v = 0, w = 0;
    std::vector<DialogField> t = {{"size ", nullptr, kDialogIntBinary, 10, &v, "0"},
                                  {"free ", nullptr, kDialogIntBinary, 10, &w},
                                  DialogField{}};
    push({check([](DialogRecord* d) { EXPECT_EQ(hint(d), "Enter positive INTEGER value; k = 1024 (1k,6k, ...)"); })});
    push(retype(0, "6k"));
    push({plat::step_tab(), check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 0), "6144"); })});
    push(retype(0, "1M"));
    push({plat::step_tab(), check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 0), "1048576"); })});
    // 3000 * 1048576 is 3145728000, more than 32 bits with a sign can hold, so the field shows the
    // largest value instead of a wrapped one.
    push(retype(1, "3000m"));
    push({plat::step_tab(), check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 1), "2147483647"); })});
    push(retype(0, "-3"));
    push({plat::step_tab(), check([](DialogRecord* d) { EXPECT_EQ(hint(d), "Error : Input should be >= 0"); })});
    push(retype(0, "6k"));
    // Enter ends the dialog without the field being left, so its text is still "6k" and only the
    // leading 6 is read. With a Tab before it the stored value would be 6144.
    push({plat::step_enter()});
    EXPECT_EQ(open(t), 1);
    EXPECT_EQ(v, 6);  // the suffix counts only once the field is left
    EXPECT_EQ(w, 2147483647);
}

// The flag changes the text of double fields only, both when the dialog opens and when a field is
// left; the stored numbers are the same in both passes.
TEST_F(DialogTest, DecimalFieldsFormatByFixedDecimalsFlag) {
    for (bool fixed : {true, false}) {
        SCOPED_TRACE(fixed);
        if (fixed) AppFixedDecimalsOn();
        else AppFixedDecimalsOff();
        double d1 = 1.5, d2 = 0;
        float f = 3.0f;
        std::vector<DialogField> t = {{"double ", nullptr, kDialogDouble, 12, &d1},
                                      {"other ", nullptr, kDialogDouble, 12, &d2},
                                      {"float ", nullptr, kDialogFloat, 12, &f, "0.0"},
                                      DialogField{}};
        push({check([fixed](DialogRecord* d) {
            EXPECT_EQ(text_of(d, 0), fixed ? "1.5000" : "1.5");
            EXPECT_EQ(text_of(d, 2), "3");  // floats always "%g"
        })});
        push(retype(0, "2k"));
        push({plat::step_tab(),
              check([fixed](DialogRecord* d) { EXPECT_EQ(text_of(d, 0), fixed ? "2000.0000" : "2000"); })});
        push(retype(1, "1.5k"));
        // Focusing field 2 counts as leaving field 1, so "1.5k" has become 1500 without a Tab.
        push(retype(2, "-1"));
        // The hint names the limit as it is written in the table, "0.0", and not as a formatted
        // number. It changes from a request to an error once the field is left with -1, and OK
        // then stores the limit 0.
        push({check([](DialogRecord* d) { EXPECT_EQ(hint(d), "Enter a FLOAT value >= 0.0"); }), plat::step_tab(),
              check([](DialogRecord* d) { EXPECT_EQ(hint(d), "Error : Input should be >= 0.0"); }),
              plat::step_click("OK")});
        EXPECT_EQ(open(t), 1);
        EXPECT_DOUBLE_EQ(d1, 2000.0);
        EXPECT_DOUBLE_EQ(d2, 1500.0);
        EXPECT_EQ(f, 0.0f);
    }
}

// Enter is pressed while the field still has the focus, so these cases show the copy-back alone,
// without the rewriting done on leaving a field.
TEST_F(DialogTest, IntegerCopyBackReadsLeadingNumberAndHoldsRange) {
    struct Case {
        const char* typed;
        const char* lower;
        const char* upper;
        int32_t stored;
    };
    // The text is read first and the limits are applied afterwards: "abc" reads as 0 and is then
    // raised to the lower limit 5, while 99999999999 stops at the largest 32-bit value and is then
    // lowered to 500. A null limit leaves that side open. The smallest value is written as a
    // subtraction because 2147483648 does not fit an int.
    const Case cases[] = {
        {"12.7", nullptr, nullptr, 12},         {"abc", nullptr, nullptr, 0},
        {"abc", "5", "9", 5},                   {"99999999999", nullptr, nullptr, 2147483647},
        {"99999999999", nullptr, "500", 500},   {"-99999999999", nullptr, nullptr, -2147483647 - 1},
        {"  -42xyz", "-100", nullptr, -42},     {"7k", nullptr, nullptr, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        int32_t v = 1;
        std::vector<DialogField> t = {{"n ", nullptr, kDialogInt, 14, &v, c.lower, c.upper}, DialogField{}};
        push(retype(0, c.typed));
        push({plat::step_enter()});
        EXPECT_EQ(open(t), 1);
        EXPECT_EQ(v, c.stored);
    }
    // Leaving the field turns a non-number into 0.
    int32_t v = 3;
    char s[4] = "";
    // The second field is there to take the focus, so that the Tab really leaves the first one.
    std::vector<DialogField> t = {{"n ", nullptr, kDialogInt, 6, &v}, {"s ", nullptr, kDialogString, 3, {s}},
                                  DialogField{}};
    push(retype(0, "abc"));
    push({plat::step_tab(), check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 0), "0"); }), plat::step_escape()});
    EXPECT_EQ(open(t), 0);
}

// --- texts ---------------------------------------------------------------------------------

TEST_F(DialogTest, TextCopyBackIsBoundedByTheDestination) {
    char small[8] = "old";
    char large[300] = "";
    std::vector<DialogField> t = {{"small ", nullptr, kDialogString, 20, {small}},
                                  {"large ", nullptr, kDialogString, 20, {large}},
                                  DialogField{}};
    push(retype(0, std::string(30, 's')));
    push(retype(1, std::string(200, 'L')));
    push({plat::step_enter()});
    EXPECT_EQ(open(t), 1);
    // The 8-byte buffer takes 7 characters and the closing zero, although 30 were typed.
    EXPECT_EQ(std::string(small), std::string(7, 's'));
    // The destination has room for 299 characters and 200 were typed, yet 126 arrive: text fields
    // have a limit of their own besides the size of the buffer.
    EXPECT_EQ(std::string(large), std::string(126, 'L'));
}

TEST_F(DialogTest, TableWithoutEndRecordIsRefused) {
    ToplevelSet(make_toplevel());  // owner of the message boxes
    int32_t v = 4;
    std::vector<DialogField> t = {{"value ", nullptr, kDialogInt, 6, &v}};
    // A bare pointer does not compile as a text field's variable; a shown
    // text given to a text field is refused when the dialog opens.
    static_assert(!std::is_convertible_v<char*, DialogValue>);
    static_assert(!std::is_convertible_v<const char*, DialogValue>);
    // Only an array converts by itself, because its type carries the size that bounds the
    // copy-back. A value made with shown has no such size, which is why the table below is refused
    // for a string field.
    static_assert(std::is_convertible_v<char (&)[10], DialogValue>);
    char buf[10] = "x";
    std::vector<DialogField> u = {{"text ", nullptr, kDialogString, 6, DialogValue::shown(buf)}, DialogField{}};
    // Each refused table puts up one message box, so one answer has to be queued for each of the
    // two calls.
    push({plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(DialogOpen(nullptr, "Peak table", nullptr, 0, t), 0);
    EXPECT_EQ(DialogOpen(nullptr, "Unsized", nullptr, 0, u), 0);
    EXPECT_EQ(v, 4);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_NE(shown()[0].text.find("Developer"), std::string::npos);
    EXPECT_NE(shown()[0].text.find("\"Peak table\""), std::string::npos);
    EXPECT_NE(shown()[1].text.find("\"Unsized\""), std::string::npos);
    push({plat::step_answer(plat::BoxResult::Ok)});
    // The step-by-step entry makes the same check. It reports the refusal by a null record, so
    // callers must test the result before they create fields.
    EXPECT_EQ(DialogShellCreate(nullptr, "Steps", nullptr, std::span<DialogField>(t), 0), nullptr);
    EXPECT_EQ(shown().size(), 3u);
}

// --- file and folder fields ------------------------------------------------------------

TEST_F(DialogTest, FileFieldArrowOpensTheBrowserAndTakesTheChosenPath) {
    // The folder string and the buffers must stay alive while the dialog is open, because the
    // table holds only pointers to them.
    const std::string folder = dir_.path();
    const std::string chosen = dir_.write("chosen.txt", "x");
    char path[260] = "initial";
    char shortbuf[12] = "short";
    char saved[260] = "";
    char where[260] = "";
    // The filter is a list of name and pattern separated by zero characters, so it must not be
    // handled as an ordinary C string. The literal's own closing zero ends the list.
    std::vector<DialogField> t = {{"file ", nullptr, kDialogFileOpen, 30, {path}, nullptr, "text\0*.txt\0"},
                                  {"short ", nullptr, kDialogFileOpen, 30, {shortbuf}},
                                  {"save ", nullptr, kDialogFileSave, 30, {saved}, folder.c_str()},
                                  {"dir ", nullptr, kDialogFolder, 30, {where}},
                                  DialogField{}};
    std::vector<plat::FileDialogRequest> seen;
    // Makes a step that stands in for the file browser: it records the request and returns the
    // prepared result. An empty optional plays Cancel. The result is copied into the step, while
    // seen is shared by all of them.
    auto answer = [&seen](std::optional<std::string> result) {
        return plat::step_file([&seen, result](const plat::FileDialogRequest& r) {
            seen.push_back(r);
            return result;
        });
    };
    // Three keys after F1 is F4, which opens the browser for the field that has the focus.
    const ScriptStep arrow = plat::step_key(static_cast<plat::Key>(plat::kKeyF1 + 3));
    // The text is set directly and not typed, so it has not been copied to path when the browser
    // opens. The first check shows that opening the browser does this copy, and that cancelling
    // the browser does not undo it.
    push({plat::step_focus_field(0), check([&](DialogRecord* d) { ButtonTextSet(d->controls[0], folder.c_str()); }),
          arrow, answer(std::nullopt), check([&](DialogRecord* d) {
              EXPECT_EQ(std::string(path), folder);  // taken when the browser opened, kept after Cancel
              EXPECT_EQ(text_of(d, 0), folder);
              EXPECT_EQ(plat::focus_get(), d->controls[0]);
          })});
    push({arrow, answer(chosen), check([&](DialogRecord* d) { EXPECT_EQ(text_of(d, 0), chosen); })});
    push({plat::step_focus_field(1), arrow, answer(chosen), check([&](DialogRecord* d) {
              EXPECT_EQ(text_of(d, 1), "short");  // does not fit the buffer
              EXPECT_EQ(hint(d), "path too long");
          })});
    push({plat::step_focus_field(2), arrow, answer(folder + "/new.txt")});
    push({plat::step_focus_field(3), arrow, answer(folder), plat::step_click("OK")});
    EXPECT_EQ(open(t), 1);
    // The requests come in script order: two from the first field, the first of them cancelled,
    // then one each from the short, save and folder fields. The indexes below depend on this.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].mode, plat::FileDialogMode::Open);
    EXPECT_EQ(seen[0].title, "Select the file");
    EXPECT_EQ(seen[0].folder, folder);  // the field's text as start
    ASSERT_FALSE(seen[0].filters.empty());
    EXPECT_EQ(seen[0].filters[0].name, "text");
    EXPECT_EQ(seen[0].filters[0].pattern, "*.txt");
    EXPECT_EQ(seen[3].mode, plat::FileDialogMode::Save);
    EXPECT_EQ(seen[3].folder, folder);  // extra1 as start
    EXPECT_EQ(seen[4].mode, plat::FileDialogMode::Folder);
    EXPECT_EQ(seen[4].title, "Select a folder");
    EXPECT_EQ(std::string(path), chosen);
    EXPECT_STREQ(shortbuf, "short");
    EXPECT_EQ(std::string(saved), folder + "/new.txt");
    EXPECT_EQ(std::string(where), folder);
}

// --- radio groups, ids and focus -------------------------------------------------------

TEST_F(DialogTest, RadioGroupValueOutsideChoicesBecomesZeroAndIdsGrow) {
    static const char* const kChoices[] = {"first", "second", "third", nullptr};
    int32_t r = 7;
    int first_id = 0;
    std::vector<DialogField> t = {{nullptr, nullptr, kDialogTopBand},
                                  {"intro", nullptr, kDialogText, 20},
                                  {"Mode", nullptr, kDialogRadio, 10, &r, kChoices},
                                  DialogField{}};
    // The value 7 has no matching choice, so opening the dialog writes 0 into the variable at
    // once. That is not part of the copy-back, and Cancel does not restore it.
    push({check([&](DialogRecord* d) {
              EXPECT_EQ(r, 0);  // already while the dialog is open
              Window group = d->controls[1];
              EXPECT_EQ(plat::window_control_id(group), kDialogFieldIdBase + 1);  // the marker is not counted
              ASSERT_EQ(d->radio_buttons[1].size(), 3u);
              first_id = plat::window_control_id(d->radio_buttons[1][0]);
              EXPECT_GE(first_id, kDialogRadioIdBase);
              for (int i = 0; i < 3; ++i) {
                  Window b = d->radio_buttons[1][static_cast<size_t>(i)];
                  EXPECT_EQ(plat::window_control_id(b), first_id + i);
                  // The stored number counts from 1 while the variable counts from 0, so the
                  // button with RadioId 3 gives the value 2.
                  EXPECT_EQ(reinterpret_cast<intptr_t>(plat::prop_get(b, "RadioId")), i + 1);
                  EXPECT_EQ(plat::button_checked(b), i == 0);
              }
              EXPECT_EQ(plat::focus_get(), d->radio_buttons[1][0]);
          }),
          plat::step_click("third"), plat::step_click("Cancel")});
    r = 7;
    EXPECT_EQ(open(t), 0);
    EXPECT_EQ(r, 0);  // also after Cancel

    push({check([&](DialogRecord* d) {
              // Ids are handed out from a counter that is not reset between dialogs. The first
              // dialog used three, so this one starts three higher.
              EXPECT_EQ(plat::window_control_id(d->radio_buttons[1][0]), first_id + 3);  // the counter goes on
          }),
          plat::step_click("third"), plat::step_click("OK")});
    EXPECT_EQ(open(t), 1);
    EXPECT_EQ(r, 2);
}

// The radio-button ids of two dialogs opened one after the other.
std::vector<int> radio_ids_of_two_dialogs() {
    // The queue serves both dialogs in turn: the first check and OK belong to the first one, the
    // second pair to the next. The ids are gathered in the order of creation.
    static const char* const kChoices[] = {"a", "b", "c", nullptr};
    int32_t r = 0;
    std::vector<DialogField> t = {{"Mode", nullptr, kDialogRadio, 4, &r, kChoices}, DialogField{}};
    std::vector<int> ids;
    auto collect = [&ids](DialogRecord* d) {
        for (Window b : d->radio_buttons[0]) ids.push_back(plat::window_control_id(b));
    };
    plat::script_push({check(collect), plat::step_click("OK"), check(collect), plat::step_click("OK")});
    DialogOpen(nullptr, "First", nullptr, 0, t);
    DialogOpen(nullptr, "Second", nullptr, 0, t);
    return ids;
}

TEST_F(DialogTest, RadioIdsStartAt8192InTheProcessesFirstDialog) {
    // Run in a fresh process, where the counter has not been used yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Three buttons per dialog give 8192 to 8194 and then 8195 to 8197. Any radio group opened
    // earlier in the process would shift these numbers, hence the child process.
    const std::vector<int> expected = {8192, 8193, 8194, 8195, 8196, 8197};
    EXPECT_EXIT(std::_Exit(radio_ids_of_two_dialogs() == expected ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A dependents table has one row per value of its field, and a row has one entry per field of the
// dialog: 1 enables, -1 disables and 0 leaves the control alone. Both tables act on field 3 here.
TEST_F(DialogTest, DependentsEnableAndDisableControlsOnly) {
    static const char* const kChoices[] = {"a", "b", nullptr};
    static const int32_t kOff[] = {0, 0, 0, -1};
    static const int32_t kOn[] = {0, 0, 0, 1};
    static const int32_t kKeep[] = {0, 0, 0, 0};
    static const int32_t* const kCheckTable[] = {kOff, kOn};
    static const int32_t* const kRadioTable[] = {kOff, kKeep};
    int32_t c = 0, r = 0, v = 0;
    static const char* const kList[] = {"x", "y", nullptr};
    int32_t l = 1;
    std::vector<DialogField> t = {{"check ", "use it", kDialogCheck, 0, &c, kCheckTable},
                                  {"Mode", nullptr, kDialogRadio, 4, &r, kChoices, kRadioTable},
                                  {"list ", nullptr, kDialogList, 4, &l, kList},
                                  {"field3 ", nullptr, kDialogInt, 4, &v},
                                  DialogField{}};
    auto field3_enabled = [](DialogRecord* d) { return plat::window_enabled(d->controls[3]); };
    // At the start the check box and the radio group both select kOff, so field 3 opens disabled
    // while its label stays enabled. Afterwards the latest click decides: choice a disables the
    // field although the box is still ticked. Two more clicks untick the box and tick it again,
    // and the last one enables the field.
    push({check([&](DialogRecord* d) {
              EXPECT_FALSE(field3_enabled(d));
              bool label_enabled = false;
              for (Window w : plat::window_children(d->main_pane))
                  if (plat::window_text(w) == "field3 ") label_enabled = plat::window_enabled(w);
              EXPECT_TRUE(label_enabled);
              EXPECT_EQ(plat::combo_selection(d->controls[2]), 1);
          }),
          plat::step_click(kDialogFieldIdBase + 0), check([&](DialogRecord* d) { EXPECT_TRUE(field3_enabled(d)); }),
          plat::step_click("b"),
          check([&](DialogRecord* d) { EXPECT_TRUE(field3_enabled(d)); }),  // choice b holds 0: unchanged
          plat::step_click("a"), check([&](DialogRecord* d) { EXPECT_FALSE(field3_enabled(d)); }),
          plat::step_click(kDialogFieldIdBase + 0), plat::step_click(kDialogFieldIdBase + 0),
          check([&](DialogRecord* d) { EXPECT_TRUE(field3_enabled(d)); }), plat::step_click("OK")});
    EXPECT_EQ(open(t), 1);
    EXPECT_EQ(c, 1);  // toggled three times
    EXPECT_EQ(r, 0);
    EXPECT_EQ(l, 1);
}

// Chooses an item of the open list of a drop-down list field with the mouse.
ScriptStep choose_item(int field, int item) {
    // Works through real mouse input, because the dependents run when the list closes and setting
    // the selection directly would not show that. The point lies 2 pixels inside the item's
    // corner, and both press and release are needed for a choice.
    return plat::step_run([field, item](const ScriptContext& c) {
        Window list = rec(c)->controls[static_cast<size_t>(field)];
        plat::combo_show_list(list, true);
        Window open_list = plat::combo_list_window(list);
        ASSERT_NE(open_list, nullptr);
        const plat::WinRect r = plat::combo_list_item_rect(list, item);
        plat::inject_button_at(open_list, r.x + 2, r.y + 2, plat::kButtonLeft, true);
        plat::inject_button_at(open_list, r.x + 2, r.y + 2, plat::kButtonLeft, false);
    });
}

TEST_F(DialogTest, ListChoiceRunsDependentsWhenTheListCloses) {
    static const char* const kList[] = {"off", "on", "other", nullptr};
    static const int32_t kOff[] = {0, -1};
    static const int32_t kOn[] = {0, 1};
    // Three choices share two rows. Choosing "other" therefore leaves the field as the choice
    // before it did, which is disabled after "off".
    static const int32_t* const kTable[] = {kOff, kOn};
    int32_t l = 1, v = 0;
    std::vector<DialogField> t = {{"list ", nullptr, kDialogList, 6, &l, kList, kTable},
                                  {"value ", nullptr, kDialogInt, 4, &v},
                                  DialogField{}};
    auto enabled = [](DialogRecord* d) { return plat::window_enabled(d->controls[1]); };
    // The starting value 1 selects kOn, so the dependents are applied when the dialog opens and
    // not only after a choice.
    push({check([&](DialogRecord* d) {
              EXPECT_TRUE(enabled(d));
              EXPECT_EQ(reinterpret_cast<intptr_t>(plat::prop_get(d->controls[0], "MaxID")), 3);
          }),
          choose_item(0, 0), check([&](DialogRecord* d) { EXPECT_FALSE(enabled(d)); }),
          choose_item(0, 2), check([&](DialogRecord* d) { EXPECT_FALSE(enabled(d)); }),  // beyond the table: unchanged
          plat::step_click("OK")});
    EXPECT_EQ(open(t), 1);
    EXPECT_EQ(l, 2);
}

// --- push-button fields and callbacks --------------------------------------------------------

void set_42(Window button, DialogRecord* d, void* data) {
    *static_cast<int*>(data) += 1;
    // A button field with an edit consists of two windows. The record's controls hold the edit,
    // and the button refers to it by this property.
    EXPECT_EQ(static_cast<Window>(plat::prop_get(button, "ButtonEditField")), d->controls[1]);
    ButtonTextSet(d->controls[2], "42");
}

// Shows the calls DialogOpen otherwise makes in one go, in the order they need: shell, fields,
// run, copy-back, destroy. The table has to stay in place throughout, as its records are read and
// filled along the way.
TEST_F(DialogTest, StepByStepCallerAttachesButtonCallback) {
    char value[20] = "shown";
    int32_t n = 0;
    int calls = 0;
    std::vector<DialogField> t = {{"intro", nullptr, kDialogText, 10},
                                  {"Set", nullptr, kDialogButtonEdit, 10, {value}},
                                  {"n ", nullptr, kDialogInt, 6, &n},
                                  DialogField{}};
    DialogRecord* d = DialogShellCreateArgs(nullptr, "Steps", nullptr, 0, t);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(DialogCreateFields(d), 1);
    ASSERT_NE(t[1].window, nullptr);
    EXPECT_EQ(plat::window_text(d->controls[1]), "shown");
    // The table's window member is filled in when the fields are created, so a callback can be
    // attached only after that and before the dialog runs. For this field type it is the button
    // and not the edit.
    plat::prop_set(t[1].window, "Callback", reinterpret_cast<void*>(&set_42));
    plat::prop_set(t[1].window, "CallbackData", &calls);
    push({plat::step_click("Set"), plat::step_click("OK")});
    EXPECT_EQ(DialogRun(d), 1);
    // Running the dialog only returns the button's result. The variables change in this separate
    // call, which needs the record and so must come before it is destroyed.
    DialogValuesCopyBack(d);
    DialogDestroy(d);
    // Destroying a null record must do nothing, so that callers can clean up without a test.
    DialogDestroy(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(n, 42);
    EXPECT_STREQ(value, "shown");  // type 21 writes nothing back
}

// Starts at -1, a value no dialog returns, so a callback that did not run cannot be mistaken for a
// cancelled inner dialog.
int g_inner_result = -1;
int32_t g_inner_value = 0;

// The inner dialog runs its own loop inside the callback, so the local table stays valid until
// that dialog has closed.
void open_inner(Window, DialogRecord*, void*) {
    std::vector<DialogField> inner = {{"inner ", nullptr, kDialogInt, 6, &g_inner_value}, DialogField{}};
    g_inner_result = DialogOpen(nullptr, "Inner", nullptr, 0, inner);
}

TEST_F(DialogTest, ButtonCallbackMayOpenASecondDialog) {
    int32_t outer = 1;
    std::vector<DialogField> t = {{"outer ", nullptr, kDialogInt, 6, &outer},
                                  {nullptr, nullptr, kDialogButton, 0, DialogValue::shown("More"), &open_inner},
                                  DialogField{}};
    // One queue feeds both dialogs. After the click on "More" the inner dialog is on top and takes
    // the 5 and the first OK; only then do the 9 and the second OK reach the outer one. Changing
    // this order would send the values to the wrong dialog.
    push({plat::step_click("More")});
    push(retype(0, "5"));
    push({plat::step_click("OK")});
    push(retype(0, "9"));
    push({plat::step_click("OK")});
    EXPECT_EQ(open(t), 1);
    EXPECT_EQ(g_inner_result, 1);
    EXPECT_EQ(g_inner_value, 5);
    EXPECT_EQ(outer, 9);
}

// Direction 0 turns the value into text before an edit exists, so the window is null and must not
// be used. The other direction reads the text back: "v=17" starts with the prefix, so reading
// begins at offset 2 and gives 17. A text without the prefix is read from its start.
void convert(Window edit, char* text, DialogField* field, int direction) {
    int32_t* v = static_cast<int32_t*>(field->value.ptr);
    if (direction == 0) {
        EXPECT_EQ(edit, nullptr);
        std::snprintf(text, kDialogValueTextSize, "v=%d", *v);
    } else {
        EXPECT_NE(edit, nullptr);
        *v = std::atoi(text + (std::strncmp(text, "v=", 2) == 0 ? 2 : 0));
    }
}

TEST_F(DialogTest, ConvertCallbackMakesAndReadsTheText) {
    int32_t v = 3;
    std::vector<DialogField> t = {{"conv ", nullptr, kDialogConvert, 8, &v, &convert}, DialogField{}};
    push({check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 0), "v=3"); })});
    push(retype(0, "v=17"));
    push({plat::step_enter()});
    EXPECT_EQ(open(t), 1);
    EXPECT_EQ(v, 17);
}

// --- the modal loop ------------------------------------------------------------------------

struct TopCounts {
    int user = 0;
    int paint = 0;
};
// Kept at file level because the window procedure is a plain function and cannot capture a test's
// variables.
TopCounts g_top;

// Counts the two messages of interest and then hands every message on, so the window still behaves
// normally.
int64_t dialog_top_proc(Window w, plat::Message& m) {
    if (m.code == plat::Msg::User) ++g_top.user;
    if (m.code == plat::Msg::Paint) ++g_top.paint;
    return plat::default_proc(w, m);
}

Window make_toplevel() {
    plat::WindowClass wc;
    wc.name = "DialogTestTop";
    wc.proc = dialog_top_proc;
    plat::class_register(wc);
    plat::CreateParams p;
    p.class_name = "DialogTestTop";
    p.style = plat::kStyleVisible;
    p.x = 100;
    p.y = 20;
    p.width = 800;
    p.height = 600;
    Window w = plat::window_create(p);
    // Handles the messages left over from creating the window, so that later counts and pending
    // paints come from the test itself.
    plat::run_until_idle();
    return w;
}

TEST_F(DialogTest, TopLevelGetsOnlyPaintWhileDialogRuns) {
    Window top = make_toplevel();
    ToplevelSet(top);
    // Cleared after the window is made, since its first paint has been counted already.
    g_top = {};
    std::vector<DialogField> t = {DialogField{}};
    push({plat::step_run([top](const ScriptContext&) {
              plat::Message m;
              m.code = plat::Msg::User;
              plat::post(top, m);
              plat::invalidate(top, true);
          }),
          check([top](DialogRecord* d) {
              EXPECT_EQ(plat::window_owner(d->shell), top);
              EXPECT_TRUE(plat::window_enabled(top));  // no parent given: nothing disabled
          }),
          plat::step_click("OK")});
    EXPECT_EQ(open(t), 1);
    plat::run_until_idle();
    // The posted message is dropped and not merely delayed: the count is still 0 after the dialog
    // has ended and the queue has been run empty.
    EXPECT_EQ(g_top.user, 0);
    EXPECT_GE(g_top.paint, 1);
}

TEST_F(DialogTest, ParentIsDisabledWhileOpenAndPendingEventsRunAfterAppDialog) {
    Window top = make_toplevel();
    ToplevelSet(top);
    std::vector<DialogField> t = {DialogField{}};
    // The repaint is requested in the same step that posts OK, so it is still waiting when the
    // dialog ends. A scripted click would leave time for the window to be painted in between.
    auto finish = [top](const ScriptContext& c) {
        EXPECT_FALSE(plat::window_enabled(top));
        plat::invalidate(top, true);
        plat::Message m;
        m.code = plat::Msg::Command;
        m.p1 = kDialogIdOK;
        plat::post(rec(c)->shell, m);
    };
    plat::run_until_idle();
    push({plat::step_run(finish)});
    EXPECT_EQ(DialogOpen(top, "Plain", nullptr, 0, t), 1);
    EXPECT_TRUE(plat::window_enabled(top));
    EXPECT_TRUE(plat::paint_pending(top));
    // Clears the repaint left by the plain call, so the second half starts without one and shows
    // what the wrapper does by itself.
    plat::run_until_idle();

    push({plat::step_run(finish)});
    EXPECT_EQ(AppDialogOpen(top, "Wrapped", nullptr, t), 1);
    EXPECT_FALSE(plat::paint_pending(top));  // repainted before the call returned
}

TEST_F(DialogTest, QuitMessageInsideDialogEndsProcess) {
    // The quit message has to end the process from inside the dialog's loop with the posted code
    // 0. Code 5 is reached only if DialogOpen returns, which fails the test.
    EXPECT_EXIT(
        {
            std::vector<DialogField> t = {DialogField{}};
            plat::script_push(plat::step_run([](const ScriptContext&) { plat::post_quit(0); }));
            DialogOpen(nullptr, "Quit", nullptr, 0, t);
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DialogTest, UnansweredDialogEndsAsCancelNamingItsTitle) {
    int32_t v = 2;
    std::vector<DialogField> t = {{"v ", nullptr, kDialogInt, 4, &v}, DialogField{}};
    // Nothing has been queued, so the dialog would wait for ever. Instead it ends like Cancel,
    // leaves the variable alone and reports one problem line with its title.
    EXPECT_EQ(open(t, 0, "Nobody answers"), 0);
    const std::vector<std::string> lines = take_problems();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"Nobody answers\""), std::string::npos);
    EXPECT_EQ(v, 2);
}

// --- windows ------------------------------------------------------------------------------

TEST_F(DialogTest, ButtonRowSpreadsOrRightAlignsButtons) {
    struct Case {
        int style;
        int width;
        int height;
        std::vector<int> xs;
        int button_width;
        int y;
        int button_height;
    };
    // Two buttons of 95 in 300 pixels leave 110, shared out as three gaps of 36: 36, then 36 + 95
    // + 36 = 167. With style 56 Back and Next touch, and a gap of 23 stands before and after
    // Cancel. Four buttons of 95 do not fit into 300 and shrink to 73. Buttons are at most 20 high
    // and centred, (40 - 20) / 2 = 10; a row of 15 sets its own height.
    const Case cases[] = {
        {9, 300, 28, {36, 167}, 95, 4, 20},
        {56, 400, 28, {69, 164, 282}, 95, 4, 20},
        {57, 300, 28, {0, 73, 146, 219}, 73, 4, 20},
        {9, 300, 15, {36, 167}, 95, 1, 15},
        {9, 300, 40, {36, 167}, 95, 10, 20},
    };
    Window top = make_toplevel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        Window row = DialogButtonRow(top, c.style);
        ASSERT_NE(row, nullptr);
        // The row arranges its buttons when its size changes, so the positions can be read only
        // after this move.
        plat::window_move(row, 0, 0, c.width, c.height, false);
        const std::vector<Window> buttons = plat::window_children(row);
        ASSERT_EQ(buttons.size(), c.xs.size());
        for (size_t i = 0; i < buttons.size(); ++i) {
            const plat::WinRect r = rel(buttons[i]);
            EXPECT_EQ(r.x, c.xs[i]);
            EXPECT_EQ(r.y, c.y);
            EXPECT_EQ(r.width, c.button_width);
            EXPECT_EQ(r.height, c.button_height);
        }
        EXPECT_EQ(reinterpret_cast<intptr_t>(plat::prop_get(row, "NofButtons")), static_cast<intptr_t>(c.xs.size()));
        EXPECT_EQ(reinterpret_cast<intptr_t>(plat::prop_get(row, "NofRows")), 1);
        EXPECT_EQ(plat::prop_get(row, "OriButtons"), nullptr);
        EXPECT_EQ(reinterpret_cast<intptr_t>(plat::prop_get(row, "OKContainerStyle")), c.style == 9 ? 0 : 1);
        plat::window_destroy(row);
    }
}

TEST_F(DialogTest, HeaderHintLineAndRowAreStackedInTheShell) {
    int cw = 0, lh = 0;
    DialogUnitsGet(&cw, &lh);
    std::vector<DialogField> t = {DialogField{}};
    // The cast is needed because a list holding a bare nullptr and a string literal has no common
    // type for the loop to deduce.
    for (const char* header : {static_cast<const char*>(nullptr), "A header"}) {
        SCOPED_TRACE(header ? header : "none");
        DialogRecord* d = DialogShellCreate(nullptr, "Arranged", header, t, 0);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(DialogCreateFields(d), 1);
        plat::window_move(d->shell, 10, 10, 400, 300, false);
        // The parts fill the shell from top to bottom without a gap. With lh 16 and a header they
        // are 48, 200, 20 and 32 high, together 300. Without a header the container takes over its
        // 48 pixels and starts at 0.
        const int hh = header ? 3 * lh : 0;
        const int ih = static_cast<int>(lh * 1.2) + 1;
        EXPECT_EQ(d->header != nullptr, header != nullptr);
        if (header) {
            EXPECT_EQ(rel(d->header).height, hh);
            EXPECT_NE(plat::prop_get(d->header, "Decorate"), nullptr);
            EXPECT_EQ(plat::window_text(d->header), header);
        }
        EXPECT_EQ(rel(d->container).y, hh);
        EXPECT_EQ(rel(d->container).height, 300 - hh - ih - 2 * lh);
        EXPECT_EQ(rel(d->hint_line).y, 300 - 2 * lh - ih);
        EXPECT_EQ(rel(d->hint_line).height, ih);
        EXPECT_NE(plat::prop_get(d->hint_line, "Decorate"), nullptr);
        EXPECT_EQ(rel(d->button_row).y, 300 - 2 * lh);
        EXPECT_EQ(rel(d->button_row).height, 2 * lh);
        DialogDestroy(d);
    }
}

TEST_F(DialogTest, ContainerScrollsByStepsAndThumbWithinTheContent) {
    // The vector gets its full size first, because the table keeps the address of each element and
    // growing it later would leave those pointers dangling.
    std::vector<int32_t> values(30, 0);
    std::vector<DialogField> t;
    for (int32_t& v : values) t.push_back({"row ", nullptr, kDialogInt, 50, &v});
    t.push_back(DialogField{});
    DialogRecord* d = DialogShellCreate(nullptr, "Scroll", nullptr, t, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(DialogCreateFields(d), 1);
    plat::window_move(d->shell, 10, 10, 300, 260, false);
    const uint32_t style = plat::window_style(d->container);
    EXPECT_TRUE(style & plat::kStyleVScroll);
    EXPECT_TRUE(style & plat::kStyleHScroll);
    // Read after the move, as it depends on the new size. The content height less this value is
    // the furthest the pane can be scrolled.
    const int visible = plat::client_rect(d->container).height;
    // Sends one scroll request and returns the top of the pane, which is the scroll position with
    // its sign turned. The message is sent and not posted, so the pane has already moved when rel
    // reads it.
    auto vscroll = [&](int request, int thumb = 0) {
        plat::Message m;
        m.code = plat::Msg::VScroll;
        m.p1 = request;
        m.p2 = thumb;
        plat::message_send(d->container, m);
        return rel(d->main_pane).y;
    };
    // A line is 10 pixels and a page 100, whatever the size of the window: 10, then 110, then back
    // to 100.
    EXPECT_EQ(vscroll(plat::kScrollLineDown), -10);
    EXPECT_EQ(vscroll(plat::kScrollPageDown), -110);
    EXPECT_EQ(vscroll(plat::kScrollLineUp), -100);
    EXPECT_EQ(vscroll(plat::kScrollThumbTrack, 250), -250);
    EXPECT_EQ(plat::scroll_info(d->container, plat::kBarVertical).position, 250);
    // Never past the end of the content.
    EXPECT_EQ(vscroll(plat::kScrollThumbTrack, 100000), -(d->content_height - visible));
    // Stepping back starts from the limited position and not from the 100000 asked for, so one
    // page up moves the pane at once.
    EXPECT_EQ(vscroll(plat::kScrollPageUp), -(d->content_height - visible) + 100);
    EXPECT_EQ(vscroll(plat::kScrollTop), 0);
    EXPECT_EQ(vscroll(plat::kScrollLineUp), 0);
    // The pane holds its last row however far it is scrolled.
    EXPECT_GE(rel(d->main_pane).height, d->content_height);

    // Content that fits shows no scroll bars.
    plat::window_move(d->shell, 10, 10, d->content_width + 50, d->content_height + 200, false);
    EXPECT_FALSE(plat::window_style(d->container) & (plat::kStyleVScroll | plat::kStyleHScroll));
    // The pane was at the top before the shell grew, and removing the bars must leave it there.
    EXPECT_EQ(rel(d->main_pane).y, 0);
    DialogDestroy(d);
}

TEST_F(DialogTest, ShellIsSizedToItsContent) {
    int cw = 0, lh = 0;
    DialogUnitsGet(&cw, &lh);
    int32_t v = 0;
    std::vector<DialogField> t = {{"value ", nullptr, kDialogInt, 10, &v}, DialogField{}};
    DialogRecord* d = DialogShellCreate(nullptr, "Sized", "Head", t, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(DialogCreateFields(d), 1);
    const plat::WinRect r = plat::window_rect(d->shell);
    // The content is 50 pixels narrower than the shell. With cw 8 the last row ends at 5 + 56 + 4
    // + 88 + 12 = 165, so the shell is 215 wide.
    EXPECT_EQ(r.width, d->content_width + 50);
    // The addends after the content are the hint line, the button row, 20 spare pixels and the
    // header. With lh 16 the height is 41 + 20 + 32 + 20 + 48 = 161.
    EXPECT_EQ(r.height, d->content_height + static_cast<int>(lh * 1.2) + 1 + 2 * lh + 20 + 3 * lh);
    const plat::WinRect label = rel(plat::window_children(d->main_pane).front());
    EXPECT_EQ(label.x, 5);
    EXPECT_EQ(label.y, 9);
    EXPECT_EQ(label.width, 7 * cw);
    EXPECT_EQ(rel(d->controls[0]).x, 5 + 7 * cw + static_cast<int>(cw * 0.5));
    EXPECT_EQ(plat::window_control_id(d->controls[0]), kDialogFieldIdBase);
    DialogDestroy(d);
}

// --- application wrapper --------------------------------------------------------------------

TEST_F(DialogTest, WizardStateChoosesTheStyle) {
    struct Case {
        bool wizard, last, first;
        int style;
    };
    // With the wizard off the other two flags are ignored. With it on they add to 56: 64 for the
    // last page and 128 for the first, so both together give 248.
    const Case cases[] = {
        {false, false, false, 0}, {false, true, true, 0},  {true, false, false, 56},
        {true, false, true, 184}, {true, true, false, 120}, {true, true, true, 248},
    };
    for (const Case& c : cases) {
        // Each pass sets all three flags, on or off, so no case depends on the one before it.
        c.wizard ? AppWizardOn() : AppWizardOff();
        c.last ? AppWizardPageLast() : AppWizardPageMiddle();
        c.first ? AppWizardFirstOn() : AppWizardFirstOff();
        EXPECT_EQ(AppDialogStyle(), c.style) << c.wizard << c.last << c.first;
        EXPECT_EQ(AppWizardIsOn(), c.wizard ? 1 : 0);
        EXPECT_EQ(AppWizardIsFirst(), c.first ? 1 : 0);
        EXPECT_EQ(AppWizardPage(), c.last ? 1 : 0);
    }
    EXPECT_EQ(AppListOption(), 1);
    std::vector<DialogField> t = {DialogField{}};
    // The flags of the last case are still set, so the wrapper opens this dialog with style 248:
    // Finish replaces Next, and Back is there but disabled. Adding a case at the end of the table
    // would change what is expected here.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(row_texts(d), (std::vector<std::string>{"< Back", "Finish", "Cancel"}));
              EXPECT_FALSE(plat::window_enabled(row_buttons(d)[0]));
          }),
          plat::step_click("Finish")});
    EXPECT_EQ(AppDialogOpen(nullptr, "Last page", nullptr, t), 1);
}

}  // namespace
