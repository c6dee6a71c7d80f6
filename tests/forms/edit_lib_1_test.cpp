// The prompt helpers: the yes/no question and the text, folder and file-name
// prompts, checked through the fields of the dialogs they open.
#include "forms/edit_lib_1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "forms_fixture.h"
#include "toolkit/err_lib.h"

namespace {

using namespace forms_test;

// Set to 0 by the yes/no test before it installs the hook, since a global keeps its value from one
// test to the next within a run.
int g_pending_calls = 0;
std::size_t g_boxes_at_pending = 0;
// Notes how many boxes the script had on record when the hook ran, which turns the order of two
// events into a number: 1 means the box was already recorded by then, 0 would mean that the hook
// came first.
void count_pending() {
    ++g_pending_calls;
    g_boxes_at_pending = plat::script_records().size();
}

class PromptTest : public FormsTest {
protected:
    // The hook is global state, so it is taken out here and not at the end of the test body: an
    // ASSERT that fails returns early, and count_pending would then stay installed for the tests
    // that follow.
    void TearDown() override {
        PendingEventsHookSet(nullptr);
        FormsTest::TearDown();
    }
};

TEST_F(PromptTest, YesNoAsksOnlyInteractively) {
    // No script step is pushed for these two modes, as the answer 0 has to come without a box. The
    // empty record list after the loop confirms that nothing was opened.
    for (int mode : {8, 4}) {
        ui_mode = mode;
        EXPECT_EQ(ask_yes_no("Delete?"), 0);
    }
    EXPECT_TRUE(shown().empty());
    ui_mode = 1;

    g_pending_calls = 0;
    PendingEventsHookSet(count_pending);
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    EXPECT_EQ(ask_yes_no("Delete the peaks ?"), 1);
    // Read between the two questions, because the hook stays installed during the second one as
    // well.
    EXPECT_EQ(g_pending_calls, 1);
    EXPECT_EQ(g_boxes_at_pending, 1u);  // after the box was answered
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    EXPECT_EQ(ask_yes_no("Delete the peaks ?"), 0);

    // An ASSERT, since shown()[0] is read next. The two records come from the two questions asked
    // in mode 1.
    ASSERT_EQ(shown().size(), 2u);
    const plat::ShownRecord& box = shown()[0];
    EXPECT_EQ(box.kind, plat::ShownKind::Box);
    EXPECT_EQ(box.caption, "");
    EXPECT_EQ(box.icon, plat::BoxIcon::Question);
    EXPECT_EQ(box.buttons, plat::BoxButtons::YesNo);
    EXPECT_EQ(box.text, "Delete the peaks ?");
    EXPECT_EQ(box.owner, top_);
}

TEST_F(PromptTest, AskTextShowsPromptSeparatorAndTextField) {
    char buf[64] = "stale";
    push({check([&](DialogRecord* d) {
              EXPECT_EQ(title(d), "Give peak name");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogText, "enter peak name :  ", 0},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogString, "  ", 40}}));
              // This runs while the dialog is open, so the default has replaced "stale" before any
              // input. That is why the buffer holds "old" after Cancel too: a caller has to look
              // at the return value, 0 or 1, and not at the buffer, to learn whether the user
              // confirmed.
              EXPECT_STREQ(buf, "old");
              EXPECT_EQ(text_of(d, 2), "old");
          }),
          plat::step_click("Cancel")});
    push(retype(2, "H2"));
    EXPECT_EQ(ask_text("enter peak name :  ", "Give peak name", "old", buf, 40, sizeof buf), 0);
    EXPECT_STREQ(buf, "old");

    push(retype(2, "H1"));
    push({plat::step_click("OK")});
    EXPECT_EQ(ask_text("enter peak name :  ", "Give peak name", "old", buf, 40, sizeof buf), 1);
    EXPECT_STREQ(buf, "H1");
}

// An empty prompt still gives one text row, and a prompt of ten lines keeps its first eight, so
// "9" and "10" are missing from the expected rows. A width of 70 is held at 60, while 20 passes
// unchanged.
TEST_F(PromptTest, AskTextPromptLinesAndWidthLimits) {
    struct Case {
        const char* prompt;
        int width;
        std::vector<Row> expected;
    };
    const Case cases[] = {
        {"", 70, {{kDialogText, "", 0}, {kDialogSeparator, "", 0}, {kDialogString, "  ", 60}}},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10",
         20,
         {{kDialogText, "1", 0},
          {kDialogText, "2", 0},
          {kDialogText, "3", 0},
          {kDialogText, "4", 0},
          {kDialogText, "5", 0},
          {kDialogText, "6", 0},
          {kDialogText, "7", 0},
          {kDialogText, "8", 0},
          {kDialogSeparator, "", 0},
          {kDialogString, "  ", 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        char buf[40] = "";
        // Capturing c by reference works because the step runs inside the ask_text call below,
        // within the same pass of the loop.
        push({check([&](DialogRecord* d) { EXPECT_EQ(rows(d), c.expected); }), plat::step_click("Cancel")});
        EXPECT_EQ(ask_text(c.prompt, "T", "", buf, c.width, sizeof buf), 0);
    }
}

TEST_F(PromptTest, AskTextDefaultIsCutToTheDestination) {
    char buf[8] = "";
    const std::string long_default(30, 'x');
    push({plat::step_click("Cancel")});
    // The default is cut by the size of the destination and not by the field width of 20: 8 bytes
    // leave room for 7 characters and the closing zero. It happens on Cancel too, since the
    // default is copied in before the dialog is answered.
    EXPECT_EQ(ask_text("p", "T", long_default.c_str(), buf, 20, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), std::string(7, 'x'));
}

// The last prompt line becomes the label of the folder field, so a prompt of one line gives no
// text row and the field has index 0. With "a\nb\nc" two text rows come first and the field moves
// to index 2. The width 184 is held at 60.
TEST_F(PromptTest, AskLineLabelsTheFolderFieldWithTheLastPromptLine) {
    char folder[259] = "/tmp";
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Choose");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFolder, "folder ", 30}}));
              EXPECT_EQ(text_of(d, 0), "/tmp");
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(ask_line(folder, 30, "folder ", "Choose", sizeof folder), 0);

    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogText, "a", 0}, {kDialogText, "b", 0},
                                                   {kDialogFolder, "c", 60}}));
          })});
    push({set_text(2, "/data/x"), plat::step_click("OK")});
    EXPECT_EQ(ask_line(folder, 184, "a\nb\nc", "Choose", sizeof folder), 1);
    EXPECT_STREQ(folder, "/data/x");
}

// The last argument picks the kind of field, 1 for saving and 0 for opening, and a null mode
// pointer leaves the radio group out. The size passed with the name also bounds the field width:
// 192 gives 60, 40 gives 40.
TEST_F(PromptTest, AskOutputFileFieldsFollowFlagAndModePointer) {
    char name[192] = "list.txt";
    int mode = 0;
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogText, "Save list", 0},
                                                   {kDialogFileSave, "file name ", 60},
                                                   {kDialogRadio, "If file exists :", 0}}));
              // The choices are an array of strings closed by a null pointer, so the entry after
              // "overwrite" has to be null.
              const char* const* choices = field(d, 2).extra1.as_choices();
              ASSERT_NE(choices, nullptr);
              EXPECT_STREQ(choices[0], "append");
              EXPECT_STREQ(choices[1], "overwrite");
              EXPECT_EQ(choices[2], nullptr);
              EXPECT_EQ(text_of(d, 1), "list.txt");
          }),
          plat::step_click("overwrite"), plat::step_click("OK")});
    EXPECT_EQ(ask_output_file("Save list", name, 192, &mode, 1), 1);
    // The stored mode is the index of the chosen entry: "append" is 0 and "overwrite" is 1.
    EXPECT_EQ(mode, 1);

    push({check([](DialogRecord* d) {
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogText, "Read list", 0},
                                                   {kDialogFileOpen, "file name ", 40}}));
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(ask_output_file("Read list", name, 40, nullptr, 0), 0);
}

TEST_F(PromptTest, AskOutputFileKeepsTypedNamesWithinTheBuffer) {
    char name[16] = "";
    push(retype(1, std::string(40, 'n')));
    push({plat::step_click("OK")});
    EXPECT_EQ(ask_output_file("p", name, sizeof name, nullptr, 1), 1);
    // Forty typed characters meet a buffer of 16 bytes, so 15 are kept and the last byte holds the
    // closing zero.
    EXPECT_EQ(std::string(name), std::string(15, 'n'));
}

TEST_F(PromptTest, AskTextChoicesListOffersASaveFieldWithFilter) {
    // Labels and patterns alternate, parted by zero bytes inside the literal, so ordinary string
    // functions see no more than "Text file".
    static const char kFilter[] = "Text file\0*.txt\0all\0*.*\0";
    char out[259] = "previous";
    push({check([&](DialogRecord* d) {
              EXPECT_EQ(title(d), "T");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogText, "a", 0},
                                                   {kDialogText, "b", 0},
                                                   {kDialogSeparator, "", 0},
                                                   {kDialogFileSave, "  ", 60}}));
              // EXPECT_EQ compares the addresses here: the field has to carry the caller's filter
              // itself. A comparison by content would stop at the first zero byte.
              EXPECT_EQ(field(d, 3).extra2.as_text(), kFilter);
              EXPECT_STREQ(out, "x.txt");
          }),
          plat::step_click("Cancel")});
    EXPECT_EQ(ask_text_choices_list("a\nb", "T", "x.txt", out, 60, kFilter, sizeof out), 0);
    EXPECT_STREQ(out, "x.txt");

    // The default may be the destination itself.
    push({check([](DialogRecord* d) { EXPECT_EQ(text_of(d, 3), "x.txt"); })});
    push({set_text(3, "y.txt"), plat::step_click("OK")});
    // Source and destination are the same buffer, so clearing the destination before copying the
    // default would lose the text that the check expects in the field.
    EXPECT_EQ(ask_text_choices_list("a\nb", "T", out, out, 60, kFilter, sizeof out), 1);
    EXPECT_STREQ(out, "y.txt");
}

}  // namespace
