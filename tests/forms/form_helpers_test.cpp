// The table helpers, the wizard page marks, the one-value prompts and the
// list-selection helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/file_search.h"
#include "forms/edit_lib_1.h"
#include "forms/form_table.h"
#include "forms_fixture.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

using namespace forms_test;
using vexa_test::read_file;

TEST(FormAddTextLines, LabelsAndTheBlankLine) {
    const char* const lines[] = {"one", "two", "three", nullptr};
    DialogField table[6];
    // Writing starts at record 1, so three labels and the blank line fill records 1 to 4, and the
    // end record takes slot 5, the last of the six. Record 0 is left to the caller.
    EXPECT_EQ(form_add_text_lines(table, 1, lines, 1), 4);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(table[i].type, kDialogText) << i;
    EXPECT_STREQ(table[1].label, "one");
    EXPECT_STREQ(table[4].label, "         ");
    EXPECT_EQ(table[4].width, 0);
    EXPECT_EQ(table[5].type, kDialogEnd);
    // From index 1 a span of three has only slots 1 and 2 left, so two of the four wanted rows are
    // written and counted.
    EXPECT_EQ(form_add_text_lines(std::span<DialogField>(table, 3), 1, lines, 1), 2);  // stops at the end

    FormTable t;
    // With 0 as the last argument no blank line follows the labels. The count of a FormTable
    // leaves out the end record.
    EXPECT_EQ(form_add_text_lines(t, lines, 0), 3);
    EXPECT_EQ(t.count(), 3);
}

// The dialog does not number top-band markers: enable entries go to the
// field number of the dependent record, not to its index in the table.
TEST_F(FormsTest, EnableArraysSkipTopBandMarkers) {
    // The box starts unchecked, so the field tied to state 1 must open disabled and the one tied
    // to state 0 enabled.
    int32_t use = 0;
    char name[40] = "";
    int32_t count = 3;
    FormTable t;
    // A group of two has one state for the unchecked box (0) and one for the checked box (1). It
    // is made first because bind and enable_only both refer to it.
    const int group = t.add_group(2);
    t.bind(t.add({"", "use a name", kDialogCheck, 0, &use}), group);
    EXPECT_EQ(t.field_position(), 1);
    t.add({nullptr, nullptr, kDialogTopBand});
    EXPECT_EQ(t.count(), 2);
    EXPECT_EQ(t.field_position(), 1);  // the marker takes no number
    // enable_only comes before the add of the record it governs and works on the next field
    // number, here 1. Called after the add, it would hit the following field.
    t.enable_only(group, 1);
    t.add({"name ", nullptr, kDialogString, 20, DialogValue(name)});
    t.enable_only(group, 0);
    t.add({"count ", nullptr, kDialogInt, 5, &count});
    // Check box, name and count hold the numbers 0, 1 and 2, so the next one is 3 although the
    // table has four records.
    EXPECT_EQ(t.field_position(), 3);

    // The steps are queued before AppDialogOpen, which returns only once the dialog has been
    // answered.
    push({check([](DialogRecord* d) {
              ASSERT_EQ(d->fields, 3);
              EXPECT_EQ(d->field_ptrs[1]->type, kDialogString);
              EXPECT_FALSE(enabled(d, 1));  // name: only when checked
              EXPECT_TRUE(enabled(d, 2));   // count: only when unchecked
          }),
          plat::step_click(kDialogFieldIdBase + 0),
          check([](DialogRecord* d) {
              // One click on the box turns both dependents around, which shows that each state has
              // its own entries.
              EXPECT_TRUE(enabled(d, 1));
              EXPECT_FALSE(enabled(d, 2));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(AppDialogOpen(ToplevelGet(), "Names", nullptr, t.finish()), 0);
}

TEST(FormCheckCapacity, StopsTheProgramWhenTheTableIsFull) {
    // The threadsafe style starts the child by running the test program afresh instead of going on
    // from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One slot must stay free: 19 against 20 passes, while 20 against 20 ends the program below.
    form_check_capacity(20, 19, "x");  // returns
    // EXPECT_EXIT matches its pattern against standard error only, so descriptor 1 is pointed at
    // descriptor 2 inside the child. The flush comes first, so that text already buffered does not
    // end up in the captured message.
    EXPECT_EXIT(
        {
            ui_mode = 8;
            std::fflush(stdout);
            dup2(2, 1);  // the message goes to standard output
            form_check_capacity(20, 20, "x");
        },
        testing::ExitedWithCode(255), "DEVELOPPER, x:\n20 items needed, but only 20 items available");
}

class WizardTest : public FormsTest {
protected:
    // Wizard mode and the page mark last beyond a single dialog. Resetting them here keeps a test
    // that stopped early from changing the button row of the next one.
    void TearDown() override {
        AppWizardOff();
        form_wizard_page_end();
        FormsTest::TearDown();
    }
};

TEST_F(WizardTest, PageMarksGiveTheButtonRowAndAreClearedAfterThePage) {
    AppWizardOn();
    // Modes 1 and 2 end with the Next button and mode 3 with Finish; each gives the dialog a
    // different style value.
    for (auto [mode, style] : {std::pair{1, 184}, {2, 56}, {3, 120}}) {
        SCOPED_TRACE(mode);
        float value = 1.0f;
        push({check([style](DialogRecord* d) { EXPECT_EQ(d->style, style); })});
        push(retype(0, "2.5"));
        push({plat::step_click(mode == 3 ? "Finish" : "Next >")});
        form_wizard_page_begin(mode);
        // In wizard mode the result tells which button ended the page: 1 for Finish, 2 for Next, 3
        // for Back. Outside it, Cancel gives 0.
        const int result = ask_float("value ", &value, "page");
        form_wizard_page_end();
        EXPECT_EQ(result, mode == 3 ? 1 : 2);
        EXPECT_EQ(value, 2.5f);
        // Both marks must read 0 again after form_wizard_page_end, or the next prompt in the loop
        // would start from the old page.
        EXPECT_EQ(AppWizardIsFirst(), 0);
        EXPECT_EQ(AppWizardPage(), 0);
    }
    float value = 1.0f;
    push(retype(0, "4"));
    // Back stores the typed value just as Next does, so the 4 must arrive although the user leaves
    // the page backwards.
    push({plat::step_click("< Back")});
    form_wizard_page_begin(2);
    EXPECT_EQ(ask_float("value ", &value, "page"), 3);
    form_wizard_page_end();
    EXPECT_EQ(value, 4.0f);

    // With the wizard off the same prompt gets the plain OK and Cancel row again.
    AppWizardOff();
    EXPECT_EQ(AppDialogStyle(), 0);
    push({check([](DialogRecord* d) { EXPECT_EQ(d->style, kDialogOK | kDialogCancel); }), plat::step_click("Cancel")});
    EXPECT_EQ(ask_float("value ", &value, "page"), 0);
}

// A top-band marker is no field: the record after it and the dependent one
// after that keep the positions the dialog gives them.
TEST_F(FormsTest, EnableSkipsTheTopBandMarkerWhenCountingFields) {
    // Both start states are tried. The file field is record 3 but field 2; an entry written under
    // the record index would miss it, and it would stay enabled with the box unchecked.
    for (const int32_t checked : {0, 1}) {
        int32_t save = checked;
        char note[32] = "";
        char file[64] = "";
        FormTable t;
        const int group = t.add_group(2);
        t.bind(t.add({"", " save", kDialogCheck, 0, &save}), group);
        t.add({nullptr, nullptr, kDialogTopBand});
        // This record has no enable entry, so it must be enabled in both states; an entry off by
        // one would show up here.
        t.add({"note ", nullptr, kDialogString, 20, DialogValue(note)});
        t.enable_only(group, 1);
        t.add({"file ", nullptr, kDialogString, 20, DialogValue(file)});
        push({check([checked](DialogRecord* d) {
                  ASSERT_EQ(d->fields, 3);
                  EXPECT_TRUE(enabled(d, 1));
                  EXPECT_EQ(enabled(d, 2), checked == 1);
              }),
              plat::step_click("Cancel")});
        EXPECT_EQ(AppDialogOpen(ToplevelGet(), "T", nullptr, t.finish()), 0);
    }
}

TEST_F(FormsTest, TwoChoicesStartOnTheFirstChoiceForAnOddIndex) {
    // Only 0 and 1 name a choice. The 5 is put back to 0 in the caller's variable before the
    // dialog shows, which the check sees through its reference to index.
    int index = 5;
    push({check([&](DialogRecord* d) {
              EXPECT_EQ(index, 0);
              EXPECT_EQ(title(d), "Remove");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogText, "Base x was unregistered.", 0}, {kDialogRadio, "", 0}}));
              EXPECT_EQ(checked_choice(d, 1), 0);
          }),
          plat::step_click("remove"), plat::step_click("OK")});
    EXPECT_EQ(ask_two_choices("Remove", "Base x was unregistered.", "keep", "remove", &index), 1);
    EXPECT_EQ(index, 1);

    // Without a message there is no text record, and the radio group moves from record 1 to record
    // 0.
    push({check([](DialogRecord* d) { EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "", 0}})); }),
          plat::step_click("keep"), plat::step_click("Cancel")});
    EXPECT_EQ(ask_two_choices("Remove", nullptr, "keep", "remove", &index), 0);
    // The click on "keep" changed only the open dialog: after Cancel the index still holds the 1
    // of the call before.
    EXPECT_EQ(index, 1);
}

TEST_F(FormsTest, OneNumberPrompts) {
    float f = 1.5f;
    double d = 2.0;
    std::int32_t i = 3;
    // The prompts take different value types, so each is wrapped in a call without arguments and
    // one loop can run them all.
    struct Case {
        std::function<int()> open;
        std::string title, header;
        Row row;
    };
    // A null title falls back to a text that depends on the value type. ask_double instead puts
    // its prompt in the header and leaves both the title and the field label empty.
    const Case cases[] = {
        {[&] { return ask_float("factor ", &f, nullptr); }, "enter a floating point number", "", {kDialogFloat, "factor ", 9}},
        {[&] { return ask_float("factor ", &f, "Scale"); }, "Scale", "", {kDialogFloat, "factor ", 9}},
        {[&] { return ask_int("count ", &i); }, "enter an integer number", "", {kDialogInt, "count ", 9}},
        {[&] { return ask_int_titled("count ", &i, "Rows"); }, "Rows", "", {kDialogInt, "count ", 9}},
        {[&] { return ask_double("Enter the shift", &d); }, "", "Enter the shift", {kDialogDouble, "", 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        push({check([&](DialogRecord* dlg) {
                  EXPECT_EQ(title(dlg), c.title);
                  EXPECT_EQ(rows(dlg), std::vector<Row>{c.row});
                  // A header that begins with the expected text gives position 0. A prompt without
                  // a header gives npos on both sides.
                  EXPECT_EQ(dlg->header ? plat::window_text(dlg->header).find(c.header) : std::string::npos,
                            c.header.empty() ? std::string::npos : 0u);
                  EXPECT_EQ(field(dlg, 0).extra1.kind, DialogArg::Kind::None);  // no limits
              })});
        // A number is typed before Cancel so that the checks after the loop prove the edit was
        // dropped.
        push(retype(0, "7"));
        push({plat::step_click("Cancel")});
        EXPECT_EQ(c.open(), 0);
    }
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(d, 2.0);

    push(retype(0, "abc"));
    push({plat::step_click("OK")});
    EXPECT_EQ(ask_double("x", &d), 1);
    EXPECT_EQ(d, 0.0);  // a text that is no number stores 0

    // The prompt text is split at the line break into two text records, which pushes the number
    // field to record 2; retype has to use that index.
    push({check([](DialogRecord* dlg) {
              EXPECT_EQ(rows(dlg), (std::vector<Row>{{kDialogText, "a", 0}, {kDialogText, "b", 0}, {kDialogDouble, "", 15}}));
          })});
    push(retype(2, "9.25"));
    push({plat::step_click("OK")});
    EXPECT_EQ(ask_double_text("a\nb", "T", &d), 1);
    EXPECT_EQ(d, 9.25);
}

// --- remembered file prompt and file lists -------------------------------------------

int file_field(const DialogRecord* d) {
    // The index in the field table also serves as the index into controls. The result is -1 when
    // the form has no file field.
    for (std::size_t i = 0; i < d->field_table.size(); ++i)
        if (d->field_table[i].type == kDialogFileSave) return static_cast<int>(i);
    return -1;
}

// Shared setup for the file prompts: the session folder where they keep their files, a step that
// fills in the file field, and room for the chosen names.
class FileListTest : public FormsTest {
protected:
    std::string session(const std::string& name) const { return dir_.file("home/MO_SESSION/" + name); }
    // Answers the pattern question with text.
    plat::ScriptStep answer_pattern(const std::string& text) {
        // The text is captured by value because the step runs later, when the argument of
        // answer_pattern may be gone.
        return check([text](DialogRecord* d) {
            ButtonTextSet(d->controls[static_cast<std::size_t>(file_field(d))], text.c_str());
        });
    }
    // The name after the last chosen one is set to null, so the array needs one slot more than the
    // count passed in. The largest count used here is 5.
    char* names_[8] = {};
    char buffer_[2048] = {};
};

TEST_F(FileListTest, RememberedFileStartsFromTheSavedName) {
    // The buffer's old content must not show up in the prompt: the start text comes from the saved
    // setting, which is still empty.
    char name[259] = "ignored";
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Peak list file");
              ASSERT_GE(file_field(d), 0);
              EXPECT_EQ(text_of(d, file_field(d)), "");
          }),
          answer_pattern("/tmp/r.txt"), plat::step_click("OK")});
    EXPECT_EQ(ask_file_remembered("Peak list file", "peak_list_file", name, sizeof name, nullptr), 1);
    EXPECT_STREQ(name, "/tmp/r.txt");
    EXPECT_EQ(read_file(session("peak_list_file")), "$##051206\ns: /tmp/r.txt\n");
    EXPECT_FALSE(std::filesystem::exists(session("fselect.dfile")));  // not searched

    push({check([](DialogRecord* d) { EXPECT_EQ(text_of(d, file_field(d)), "/tmp/r.txt"); }),
          plat::step_click("Cancel")});
    EXPECT_EQ(ask_file_remembered("Peak list file", "peak_list_file", name, sizeof name, nullptr), 0);

    // A remembered name longer than the buffer: at most size - 1 characters arrive.
    const std::string long_name = "/" + std::string(39, 'r');
    // The saved name has 40 characters and the buffer 20, so 19 characters and the terminator fit.
    ASSERT_EQ(settings_save("peak_list_file", "%s", long_name.c_str()), 0);
    struct {
        char name[20];
        char guard[8];
    } small;
    // Filling everything with '#' leaves no terminator in name beforehand and marks the eight
    // bytes behind it. A write past the end would change guard.
    std::memset(&small, '#', sizeof small);
    push({plat::step_click("OK")});
    EXPECT_EQ(ask_file_remembered("Peak list file", "peak_list_file", small.name, sizeof small.name, nullptr), 1);
    EXPECT_EQ(std::string(small.name), long_name.substr(0, 19));
    EXPECT_EQ(std::string(small.guard, sizeof small.guard), std::string(8, '#'));
}

TEST_F(FileListTest, PatternChoosesAmongTheMatchingFiles) {
    const std::string a = dir_.write("files/a.txt", "x"), b = dir_.write("files/b.txt", "x");
    dir_.write("files/c.txt", "x");
    dir_.write("files/d.dat", "x");
    const std::string pattern = dir_.file("files") + "/*.txt";
    // count works both ways: it goes in as the largest number of names and comes back as the
    // number chosen. It is therefore set again before each call.
    int count = 2;
    push({check([](DialogRecord* d) { EXPECT_EQ(title(d), "Files"); }), answer_pattern(pattern), plat::step_click("OK"),
          check_list([](const plat::ScriptContext& c) {
              EXPECT_EQ(c.title, "Select up to 2 files from list (3 files)");
              EXPECT_EQ(list_lines(c).size(), 3u);
          }),
          plat::step_click_line(0), ctrl_click(1), ctrl_click(2), plat::step_click("OK")});
    EXPECT_EQ(select_files_from_list(names_, buffer_, sizeof buffer_, &count, "Choose\n", "Files", "", 0, nullptr), 1);
    // Three lines were clicked with a limit of two, so the third click adds nothing and a and b
    // remain.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(names_[0], a);
    EXPECT_EQ(names_[1], b);
    EXPECT_EQ(names_[2], nullptr);
    // rfind with start 0 compares only the beginning of the text: the list file opens with '#' and
    // the pattern.
    EXPECT_EQ(read_file(session("fselect.dfile")).rfind("#" + pattern + "\n", 0), 0u);

    // Every name without a list.
    count = 5;
    // Only the pattern prompt is scripted here, as no list opens. All three matches come back
    // because they stay under the limit of 5.
    push({answer_pattern(pattern), plat::step_click("OK")});
    EXPECT_EQ(select_files_from_list(names_, buffer_, sizeof buffer_, &count, "p", "Files", "", kSelectAll, nullptr), 1);
    EXPECT_EQ(count, 3);

    // One name and the check-box mode: its box opens checked.
    count = 5;
    // The ? stands for one character, so the pattern matches a.txt alone but still goes through
    // the search.
    push({answer_pattern(dir_.file("files") + "/a.t?t"), plat::step_click("OK"), check([&](DialogRecord* d) {
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogCheck, a, 1}}));
              EXPECT_TRUE(plat::button_checked(d->controls[0]));
          }),
          plat::step_click("OK")});
    EXPECT_EQ(select_files_from_list(names_, buffer_, sizeof buffer_, &count, "p", "Files", "", kSelectCheckBoxes,
                                     nullptr),
              1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(names_[0], a);
}

TEST_F(FileListTest, NamesWithoutWildcardsAndFailures) {
    int count = 3;
    // A name without wildcards is handed on as typed, and no list file is written, as the last
    // check of this part shows.
    push({answer_pattern("/data/plain.txt"), plat::step_click("OK")});
    EXPECT_EQ(select_files_from_list(names_, buffer_, sizeof buffer_, &count, "p", "T", "", 0, nullptr), 1);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(names_[0], "/data/plain.txt");
    EXPECT_EQ(names_[1], nullptr);
    EXPECT_FALSE(std::filesystem::exists(session("fselect.dfile")));

    const std::string none = dir_.path() + "/*.xyz";
    count = 3;
    // The search finds nothing, so the last step answers the message box that reports it.
    push({answer_pattern(none), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(select_files_from_list(names_, buffer_, sizeof buffer_, &count, "p", "T", "", 0, nullptr), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(names_[0], nullptr);
    // This must stop the test when no message came, because back() on an empty list is undefined.
    ASSERT_FALSE(shown().empty());
    EXPECT_NE(shown().back().text.find("no file (" + none + ") found"), std::string::npos);
}

// A search of our own: what it writes stands in for what a search found.
std::string g_result_text;
// The texts are globals because fake_search is installed as a plain function and cannot capture
// anything.
std::string g_error_text;
void write_to(const char* path, const std::string& text) {
    // Binary mode keeps the CR LF pairs as given. The temporary stream closes at the end of the
    // statement, so the file is complete when the caller reads it.
    std::ofstream(path, std::ios::binary) << text;
}
// An old error file is removed first, so one case cannot leak its error into the next. An old
// result file stays when the new text is empty. The return is 0 even with an error text, so the
// caller has to learn of the error from the file.
int fake_search(char*, const char* result_path, const char* error_path, int) {
    std::remove(error_path);
    if (!g_result_text.empty()) write_to(result_path, g_result_text);
    if (!g_error_text.empty()) write_to(error_path, g_error_text);
    return 0;
}

TEST_F(FileListTest, SearchErrorsAndLongLines) {
    wildcard_file_search_set_run(&fake_search);
    // The destructor puts the normal search back on every way out, also when an ASSERT returns
    // early.
    struct PutBack {
        ~PutBack() { wildcard_file_search_set_run(nullptr); }
    } put_back;
    int count = 4;

    // The search's error line is shown as it is.
    g_result_text.clear();
    // Two lines are written but only the first may reach the message box.
    g_error_text = "disk not ready\nsecond line\n";
    push({answer_pattern("/x/*"), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(select_files_from_list(names_, buffer_, sizeof buffer_, &count, "p", "T", "", 0, nullptr), 0);
    EXPECT_EQ(shown().back().text, "disk not ready");

    // No result file.
    g_error_text.clear();
    g_result_text.clear();
    // The fake search leaves an existing result file in place, so it is removed here to be sure
    // there is none to read.
    std::remove(session("fselect.dfile").c_str());
    count = 4;  // every call returns the count it found
    push({answer_pattern("/x/*"), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(select_files_from_list(names_, buffer_, sizeof buffer_, &count, "p", "T", "", 0, nullptr), 0);
    EXPECT_NE(shown().back().text.find("Reading from this file failed."), std::string::npos);

    // One line is one name; a line longer than any path is left out.
    const std::string long_path = "/" + std::string(120, 'p');
    // Four lines go in and two names come out: the '#' line is no name, the 121-character path
    // loses its CR, and the line of 251 characters is dropped.
    g_result_text = "#/x/*\n" + long_path + "\r\n/" + std::string(250, 'q') + "\n/short\n";
    count = 4;
    push({answer_pattern("/x/*"), plat::step_click("OK"), check_list([&](const plat::ScriptContext& c) {
              EXPECT_EQ(list_lines(c), (std::vector<std::string>{long_path, "/short"}));
          }),
          plat::step_click_line(0), plat::step_click("OK")});
    EXPECT_EQ(select_files_from_list(names_, buffer_, sizeof buffer_, &count, "p", "T", "", 0, nullptr), 1);
    ASSERT_NE(names_[0], nullptr);
    EXPECT_EQ(names_[0], long_path);
}

// --- item lists ------------------------------------------------------------------------

const char* const kItems[] = {nullptr, "alpha", "beta", "gamma", nullptr};

TEST_F(FormsTest, SelectItemsModes) {
    // Flags are counted from 1, like the items behind the leading null of kItems. The 9s must be
    // overwritten and the 77 must survive.
    int flags[5] = {9, 9, 9, 9, 77};  // flags[1..3]; flags[4] is not the caller's
    EXPECT_EQ(select_items("T", kItems, flags, 3, 512), 0);
    EXPECT_TRUE(shown().empty());

    // Choice order: item 3 picked before item 1.
    push({check_list([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "Pick"); }), ctrl_click(2), ctrl_click(0),
          plat::step_click("OK")});
    EXPECT_EQ(select_items("Pick", kItems, flags, 3, kSelectOrdered), 2);
    EXPECT_EQ(flags[1], 2);
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(flags[4], 77);

    // One pick.
    push({ctrl_click(0), ctrl_click(1), plat::step_click("OK")});
    // The second click replaces the first, so only beta stays marked, and the order numbers of the
    // call before are gone.
    EXPECT_EQ(select_items("Pick", kItems, flags, 3, kSelectOne), 1);
    EXPECT_EQ(std::vector<int>(flags + 1, flags + 4), (std::vector<int>{0, 1, 0}));

    // Check boxes start from the flags.
    flags[1] = 0;
    flags[2] = 1;
    flags[3] = 0;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Boxes");
              // The 1 in each row is not the check state: all three boxes carry it while only beta
              // is preset. The state is read from the button itself.
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogCheck, "alpha", 1}, {kDialogCheck, "beta", 1}, {kDialogCheck, "gamma", 1}}));
              EXPECT_TRUE(plat::button_checked(d->controls[1]));
          }),
          plat::step_click(kDialogFieldIdBase + 0), plat::step_click("OK")});
    // With check boxes the result is 1 for OK and not the number of boxes, as two are checked
    // here.
    EXPECT_EQ(select_items("Boxes", kItems, flags, 3, kSelectCheckBoxes), 1);
    EXPECT_EQ(std::vector<int>(flags + 1, flags + 4), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(flags[4], 77);

    push({ctrl_click(1), plat::step_click("Cancel")});
    EXPECT_EQ(select_items("Pick", kItems, flags, 3, kSelectSeveral), 0);

    int out[3] = {};
    push({ctrl_click(0), ctrl_click(2), plat::step_click("OK")});
    // This call takes the items without the leading null and fills out from index 0. The values
    // again give the order of picking: alpha 1, gamma 2.
    EXPECT_EQ(select_list_va("List", kItems + 1, out, 3), 2);
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{1, 0, 2}));
    push({plat::step_click("Cancel")});
    EXPECT_EQ(select_list_va("List", kItems + 1, out, 3), 0);
}

// --- data-tree selection definition ------------------------------------------------------

class DataTreeDefsTest : public FormsTest {
protected:
    std::string fdef() const { return dir_.file("home/MO_SESSION/morvena.fdef"); }
    std::string root() const { return dir_.file("disk"); }
};

TEST_F(DataTreeDefsTest, DefaultsSaveAndRead) {
    // The empty braces matter: a record that is already filled is left alone by the load, so each
    // fresh read needs a zeroed one.
    FileSelectDefs d{};
    file_select_defs_load(&d);
    EXPECT_STREQ(d.root, home_dir());
    const std::vector<std::string> want = {d.root, "data", "guest", "nmr", "*", "*", "pdata", "*", "2rr"};
    EXPECT_EQ((std::vector<std::string>{d.root, d.data_folder, d.user, d.type_folder, d.name, d.experiment,
                                        d.processed_folder, d.processing, d.file_name}),
              want);
    EXPECT_EQ(d.option1, 'n');
    EXPECT_EQ(d.option2, 'n');
    EXPECT_EQ(std::string(d.result_list_path), dir_.file("home/MO_SESSION/morvena.dfile"));
    EXPECT_EQ(std::string(d.error_list_path), dir_.file("home/MO_SESSION/morvena.errf"));

    ASSERT_EQ(file_select_defs_save(&d), 0);
    // The file holds the nine path parts, one to a line in path order; the two option letters and
    // the two list paths are not in it.
    EXPECT_EQ(read_file(fdef()), std::string(d.root) + "\ndata\nguest\nnmr\n*\n*\npdata\n*\n2rr\n");
    FileSelectDefs back{};
    file_select_defs_load(&back);
    // memcmp also covers the bytes behind each terminator, which agree only because both records
    // started zeroed.
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);

    // A loaded record is kept as it is; CR and long lines; a short file.
    file_select_defs_load(&back);
    EXPECT_STREQ(back.user, "guest");
    dir_.write("home/MO_SESSION/morvena.fdef", "c:\\\r\n" + std::string(40, 'd') + "\r\nanna\r\n");
    FileSelectDefs odd{};
    file_select_defs_load(&odd);
    EXPECT_STREQ(odd.root, "c:\\");
    // The field holds 31 characters and the terminator. The other nine of the 40 are dropped and
    // do not run over into the user field.
    EXPECT_EQ(std::string(odd.data_folder), std::string(31, 'd'));
    EXPECT_STREQ(odd.user, "anna");
    // Fields for which a short file has no line stay empty; they do not fall back to defaults such
    // as 2rr.
    EXPECT_STREQ(odd.file_name, "");
}

std::vector<std::string>& root_texts() {
    // The message callback captures nothing, so the texts it collects live in a static that both
    // it and the test can reach.
    static std::vector<std::string> texts;
    return texts;
}

// A home folder longer than the 31 characters of the root field: the
// default root is refused with a message naming it, never cut.
TEST_F(DataTreeDefsTest, HomeLongerThanTheRootFieldIsNotCut) {
    std::string home = dir_.file("home/");
    // The subtraction below is unsigned and would wrap round to a huge count if the folder name
    // were already longer than 44.
    ASSERT_LT(home.size(), 44u);
    home.append(44 - home.size(), 'h');
    std::filesystem::create_directories(home);
    vexa_test::ScopedEnv env("ANALYSIS_HOME_D", home.c_str());
    // The home folder is cached, so without this reset home_dir() could still return the one read
    // before the variable changed.
    registry_reset_cache();
    ASSERT_EQ(std::string(home_dir()), home);
    root_texts().clear();
    const MessageOutput out{[](const char* t) { root_texts().push_back(t ? t : ""); }, nullptr, nullptr};
    message_output_set(&out);
    FileSelectDefs d{};
    file_select_defs_load(&d);
    // The output was registered by address, so it is taken out before the local object ends.
    message_output_set(nullptr);
    registry_reset_cache();
    // Only the root is left empty; the other parts still get their defaults.
    EXPECT_STREQ(d.root, "");
    EXPECT_STREQ(d.file_name, "2rr");
    ASSERT_EQ(root_texts().size(), 1u);
    EXPECT_NE(root_texts()[0].find(home), std::string::npos) << root_texts()[0];
}

TEST_F(DataTreeDefsTest, SelectsFromTheSavedDefinitionAndRewritesIt) {
    dir_.write("disk/data/guest/nmr/glu/1/pdata/1/1r", "x");
    // Both users have a matching file, so the result shows whether the user typed into the form
    // was really used.
    const std::string anna = dir_.write("disk/data/anna/nmr/glu/1/pdata/1/1r", "x");
    FileSelectDefs d{};
    file_select_defs_load(&d);
    std::snprintf(d.root, sizeof d.root, "%s/", root().c_str());  // a trailing separator doubles one
    // snprintf cuts a text that is too long without complaint. This check makes sure the root and
    // its separator went in whole.
    ASSERT_LT(root().size() + 1, sizeof d.root);
    ASSERT_EQ(file_select_defs_save(&d), 0);
    const std::string saved = read_file(fdef());

    char* list[4] = {};
    char buffer[1024] = {};
    int count = 3;
    push({check([&](DialogRecord* dlg) {
              EXPECT_EQ(text_of(dlg, 0), root() + "/");
              EXPECT_EQ(text_of(dlg, 2), "guest");
              EXPECT_EQ(text_of(dlg, 4), "*");
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(data_tree_select_files(list, buffer, sizeof buffer, &count, 1, "Data", nullptr), 0);
    EXPECT_EQ(count, 0);
    // Cancel must leave the saved definition untouched, byte for byte.
    EXPECT_EQ(read_file(fdef()), saved);

    count = 3;
    push(retype(2, "anna"));
    // The first OK closes the definition form and starts the search; the line click and the second
    // OK belong to the list that follows.
    push({plat::step_click("OK"), plat::step_click_line(0), plat::step_click("OK")});
    EXPECT_EQ(data_tree_select_files(list, buffer, sizeof buffer, &count, 1, "Data", nullptr), 1);
    EXPECT_EQ(count, 1);
    // The root was saved with a trailing separator, yet the path found must contain no doubled
    // one.
    EXPECT_EQ(list[0], anna);
    EXPECT_EQ(list[1], nullptr);
    // The typed user is saved, and the last line has changed from 2rr to 1r, the name of the files
    // made above.
    EXPECT_EQ(read_file(fdef()), root() + "/\ndata\nanna\nnmr\n*\n*\npdata\n*\n1r\n");
}

}  // namespace
