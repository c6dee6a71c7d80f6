// File and folder dialogs: pattern matching, filter lists, scripted answers,
// refusals that keep the dialog open, and the dialog's own controls.
#include "platform/filedlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/ctl_edit.h"
#include "platform/ctl_listview.h"
#include "platform/msgbox_system.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"

namespace {

using namespace plat;

TEST(FilePattern, MatchesCaseInsensitivelyWithSeveralPatterns) {
    struct Case {
        const char* patterns;
        const char* name;
        bool match;
    };
    // Patterns are separated by semicolons, blanks around them are dropped, and one match is
    // enough. The pattern has to cover the whole name, so "*.txt" takes neither "a.txt.bak" nor
    // "txt", which lacks the dot. "*.*" is the exception and takes README without a dot. A
    // question mark needs exactly one character, so "a?c" misses "ac".
    const Case cases[] = {
        {"*.*", "README", true},         {"*", "no_dot", true},          {"*.TXT", "a.txt", true},
        {"*.txt;*.dat", "b.DAT", true},  {" *.dat ; *.x", "y.x", true},  {"*.txt", "a.txt.bak", false},
        {"*.txt", "txt", false},         {"a?c", "abc", true},           {"a?c", "ac", false},
        {"1r*", "1rr.cpr", true},        {"*.txt;*.dat", "c.csv", false}, {"x*y*z", "xaaybbz", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_pattern_match(c.patterns, c.name), c.match) << c.patterns << " / " << c.name;
}

TEST(FileFilters, ParsesPairsUntilTheEmptyText) {
    // Name and pattern alternate, each ended by a zero, and an empty text closes the list. It has
    // to be passed as a raw array, since a conversion to a string would stop at the first zero.
    const char list[] = "Text files\0*.txt;*.TXT\0all\0*.*\0\0";
    const std::vector<FileFilter> f = file_filters_parse(list);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].name, "Text files");
    EXPECT_EQ(f[0].pattern, "*.txt;*.TXT");
    EXPECT_EQ(f[1].name, "all");
    EXPECT_EQ(f[1].pattern, "*.*");
    EXPECT_TRUE(file_filters_parse(nullptr).empty());
    // The text after the name is already the empty one, so the half pair is dropped.
    EXPECT_TRUE(file_filters_parse("only a name\0\0").empty());
}

int64_t filedlg_owner_proc(Window w, Message& m) { return default_proc(w, m); }

// Gives each test a visible owner window and a folder with a.txt, b.dat, C.TXT and an empty
// sub-folder. A test pushes its script steps first and then calls file_dialog_run, which plays
// them while the dialog is open and returns once it has closed.
class FileDialogTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // SetUp runs before each test, and the class may still be registered from an earlier one.
        if (!class_registered("FileDlgTestOwner")) {
            WindowClass wc;
            wc.name = "FileDlgTestOwner";
            wc.proc = filedlg_owner_proc;
            ASSERT_TRUE(class_register(wc));
        }
        CreateParams p;
        p.class_name = "FileDlgTestOwner";
        p.style = kStyleVisible;
        p.x = 40;
        p.y = 40;
        p.width = 700;
        p.height = 500;
        owner_ = window_create(p);
        ASSERT_TRUE(owner_);
        folder_ = dir_.file("data");
        std::filesystem::create_directories(folder_ + "/sub");
        existing_ = dir_.write("data/a.txt", "a");
        dir_.write("data/b.dat", "b");
        dir_.write("data/C.TXT", "c");
    }
    void TearDown() override {
        // The owner goes before the base class undoes its own set-up.
        if (window_valid(owner_)) window_destroy(owner_);
        GuiTest::TearDown();
    }
    // Leaves filters and proposed name to the test. Without filters the dialog supplies a single
    // one, "all" with "*.*".
    FileDialogRequest request(FileDialogMode mode) const {
        FileDialogRequest r;
        r.mode = mode;
        r.title = "Pick one";
        r.folder = folder_;
        r.owner = owner_;
        return r;
    }
    // A refusal is written into a control of the dialog itself, so it can be read only while the
    // dialog is open, from inside a step.
    static std::string status_text(const ScriptContext& c) {
        return window_text(window_child_by_id(c.window, kFileDialogIdStatus));
    }

    Window owner_ = nullptr;
    std::string folder_;
    // Full path of a.txt, the answer several tests expect back.
    std::string existing_;
};

TEST_F(FileDialogTest, OpenRefusesAMissingFileAndStaysOpenUntilAnExistingOne) {
    std::vector<FileDialogRequest> seen;
    std::string refusal;
    bool owner_enabled = true;
    // All three steps belong to one dialog: the missing file is refused, the second step reads the
    // message from the dialog that stayed open, and the third gives a name that exists.
    script_push({step_file([&](const FileDialogRequest& r) -> std::optional<std::string> {
                     seen.push_back(r);
                     // Has to be read here, because the owner is disabled only while the dialog
                     // runs.
                     owner_enabled = window_enabled(owner_);
                     return folder_ + "/missing.txt";
                 }),
                 step_run([&](const ScriptContext& c) { refusal = status_text(c); }),
                 step_file(std::optional<std::string>("a.txt"))});
    FileDialogRequest r = request(FileDialogMode::Open);
    r.proposed = "proposal.txt";
    const std::optional<std::string> got = file_dialog_run(r);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, existing_);  // relative answers are taken in the folder shown
    EXPECT_EQ(common_dialog_error(), 0);
    // rfind at position 0 tests for a prefix, so the message may go on after the fixed text.
    EXPECT_EQ(refusal.rfind(kFileDialogFileMissing, 0), 0u) << refusal;
    EXPECT_FALSE(owner_enabled);
    EXPECT_TRUE(window_enabled(owner_));

    // Only the first step has a callback; the last one is a fixed answer.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Pick one");
    EXPECT_EQ(seen[0].proposed, "proposal.txt");
    ASSERT_EQ(seen[0].filters.size(), 1u);  // the default filter
    EXPECT_EQ(seen[0].filters[0].name, "all");
    EXPECT_EQ(seen[0].filters[0].pattern, "*.*");
    // The refusal does not count as a second dialog.
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].kind, ShownKind::FileOpen);
    EXPECT_EQ(shown()[0].caption, "Pick one");
    EXPECT_EQ(shown()[0].owner, owner_);
}

TEST_F(FileDialogTest, SaveTakesAnExistingFileWithoutAQuestionButNeedsTheFolder) {
    std::string refusal;
    // Saving needs only the folder to exist. This path is refused for its folder, while new.txt
    // further down is accepted although there is no such file.
    script_push({step_file(std::optional<std::string>(folder_ + "/nofolder/x.txt")),
                 step_run([&](const ScriptContext& c) { refusal = status_text(c); }),
                 step_file(std::optional<std::string>(existing_))});
    const std::optional<std::string> got = file_dialog_run(request(FileDialogMode::Save));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, existing_);
    EXPECT_EQ(refusal.rfind(kFileDialogFolderMissing, 0), 0u) << refusal;
    ASSERT_EQ(shown().size(), 1u);  // no box asked about overwriting
    EXPECT_EQ(shown()[0].kind, ShownKind::FileSave);

    // A new name in an existing folder is fine for saving.
    script_push(step_file(std::optional<std::string>(folder_ + "/new.txt")));
    EXPECT_EQ(file_dialog_run(request(FileDialogMode::Save)), folder_ + "/new.txt");
}

TEST_F(FileDialogTest, APathOfMoreThan259CharactersIsRefused) {
    // With a folder_ of 40 characters the name gets 219, and 40 + 1 + 219 is 260, one too many.
    // folder_ must be shorter than 258 characters, or the unsigned subtractions in this test would
    // leave no usable name length.
    const std::string name = std::string(259 - folder_.size(), 'n');  // 260 characters with the '/'
    std::string refusal;
    // The refusal keeps the dialog open, so an empty answer has to follow to cancel it.
    script_push({step_file(std::optional<std::string>(folder_ + "/" + name)),
                 step_run([&](const ScriptContext& c) { refusal = status_text(c); }),
                 step_file(std::optional<std::string>())});
    EXPECT_FALSE(file_dialog_run(request(FileDialogMode::Save)));
    EXPECT_EQ(refusal, kFileDialogTooLong);
    EXPECT_EQ(common_dialog_error(), 0);  // a plain cancel

    // The same sum now ends at 259, the longest path accepted.
    const std::string fits = std::string(258 - folder_.size(), 'n');
    script_push(step_file(std::optional<std::string>(folder_ + "/" + fits)));
    const std::optional<std::string> got = file_dialog_run(request(FileDialogMode::Save));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 259u);
}

TEST_F(FileDialogTest, WithoutAStepTheDialogEndsAsCancelNamingItsTitle) {
    // With no step queued the dialog does not wait for input: it returns nothing and records one
    // problem that quotes its title.
    EXPECT_FALSE(file_dialog_run(request(FileDialogMode::Open)));
    const std::vector<std::string> problems = take_problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("\"Pick one\""), std::string::npos) << problems[0];
    for (Window w : toplevel_windows()) EXPECT_NE(window_class_name(w), "PlatFileDialog");
    EXPECT_TRUE(window_enabled(owner_));
}

// Reads the first column in display order, with ".." and folders included, so an index in the
// result is also the line number for click_file_line.
std::vector<std::string> list_names(Window dialog) {
    Window list = window_child_by_id(dialog, kFileDialogIdList);
    std::vector<std::string> out;
    for (int i = 0; i < list_count(list); ++i) out.push_back(list_item_text(list, i, 0));
    return out;
}

// Presses and releases just inside the left edge of the row, at half its height. Callers check the
// effect in a later step, not in the one that clicks.
void click_file_line(Window dialog, int line) {
    Window list = window_child_by_id(dialog, kFileDialogIdList);
    const WinRect r = list_item_rect(list, line);
    inject_button_at(list, r.x + 5, r.y + r.height / 2, kButtonLeft, true);
    inject_button_at(list, r.x + 5, r.y + r.height / 2, kButtonLeft, false);
}

TEST_F(FileDialogTest, ListsFoldersAndMatchingFilesAndIsDrivenByItsControls) {
    std::vector<std::string> first, inside_sub;
    std::string name_after_click;
    FileDialogRequest r = request(FileDialogMode::Open);
    r.filters = {{"Text", "*.txt"}, {"all", "*.*"}};
    script_push({step_run([&](const ScriptContext& c) {
                     first = list_names(c.window);
                     click_file_line(c.window, 3);  // "C.TXT"
                 }),
                 step_run([&](const ScriptContext& c) {
                     // The click of the step before has been handled by now and has put the file's
                     // name into the name field.
                     name_after_click = edit_text(window_child_by_id(c.window, kFileDialogIdName));
                     click_file_line(c.window, 1);  // "sub", twice: opened
                     click_file_line(c.window, 1);
                 }),
                 step_run([&](const ScriptContext& c) { inside_sub = list_names(c.window); }),
                 step_focus_field(0), step_type("../a.txt"), step_enter()});
    const std::optional<std::string> got = file_dialog_run(r);
    // The parent entry and folders come before the files, and a.txt before C.TXT shows an order
    // that ignores case. b.dat is missing because the first filter, "*.txt", applies at the start.
    EXPECT_EQ(first, (std::vector<std::string>{"..", "sub", "a.txt", "C.TXT"}));
    EXPECT_EQ(name_after_click, "C.TXT");
    EXPECT_EQ(inside_sub, (std::vector<std::string>{".."}));
    ASSERT_TRUE(got);
    // "../a.txt" was typed while sub was shown, so it is resolved from there and comes back as the
    // plain path.
    EXPECT_EQ(*got, existing_);
}

TEST_F(FileDialogTest, AWildcardNameFiltersTheListAndEscapeCancels) {
    std::vector<std::string> listed;
    FileDialogRequest r = request(FileDialogMode::Open);
    // A name with a wildcard is not taken as an answer: Enter turns it into the list's filter and
    // the dialog stays open.
    r.proposed = "*.dat";
    script_push({step_enter(), step_run([&](const ScriptContext& c) { listed = list_names(c.window); }),
                 step_escape()});
    EXPECT_FALSE(file_dialog_run(r));
    // Patterns apply to files only, so sub stays in the list.
    EXPECT_EQ(listed, (std::vector<std::string>{"..", "sub", "b.dat"}));
}

TEST_F(FileDialogTest, FolderBrowserShowsItsInstructionAndListsFilesBesideFolders) {
    std::vector<std::string> listed;
    std::string instruction;
    FileDialogRequest r = request(FileDialogMode::Folder);
    r.title = "Select a folder";
    script_push({step_run([&](const ScriptContext& c) {
                     listed = list_names(c.window);
                     // In Folder mode the request's title serves as the instruction, and this
                     // relies on its control being the dialog's first child.
                     instruction = window_text(window_children(c.window).front());
                 }),
                 step_file(std::optional<std::string>("nothing_here")), step_file(std::optional<std::string>("sub"))});
    // "nothing_here" names no folder and does not end the dialog; "sub" is then taken relative to
    // the folder shown.
    EXPECT_EQ(file_dialog_run(r), folder_ + "/sub");
    EXPECT_EQ(instruction, "Select a folder");
    EXPECT_EQ(listed, (std::vector<std::string>{"..", "sub", "a.txt", "b.dat", "C.TXT"}));
    EXPECT_EQ(shown().back().kind, ShownKind::Folder);

    // OK with an empty name takes the folder shown.
    script_push(step_answer(BoxResult::Ok));
    EXPECT_EQ(file_dialog_run(r), folder_);
}

}  // namespace
