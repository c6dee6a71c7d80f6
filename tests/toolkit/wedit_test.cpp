// Text editor and file browser: loading with CR LF, saving, line selection,
// the modified flag, closing, the menus, Open / Save As and the browser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/ctl_edit.h"
#include "platform/menu_system.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WEdit.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"

namespace {

using plat::BoxResult;
using plat::ScriptContext;
using vexa_test::GuiTest;
using vexa_test::read_file;

// Runs the text editor and the read-only file browser against real files in a temporary folder.
// Steps for the script queue are pushed first, then the opening call is made. That call returns 1
// only after the window has closed, so the queued steps do the typing, choosing and checking while
// it runs. For this reason each script has to end in a close step, and lambdas may hold references
// to locals of the test. Checks placed after the opening call look at what is left behind: the
// files on disk and the record of dialogs shown.
constexpr char kAskSave[] = "Current text was modified\nSave it ??";

// Steps get only a window, so the shell record is looked up from it. The record leads to the edit
// control, the message line and the menu bar that the helpers below read.
ShellRecord* rec_of(const ScriptContext& c) { return ShellRecordOf(c.window); }
std::string edit_text(const ShellRecord* r) { return plat::edit_text(r->drawing_child); }
std::string message(const ShellRecord* r) { return plat::window_text(r->message_line); }
bool modified(const ShellRecord* r) { return plat::edit_modified(r->drawing_child); }

// Types text at the end of the editor's text, as the user would.
std::vector<plat::ScriptStep> type_at_end(const std::string& text) {
    // The end position is computed when the step runs, not when it is queued, so it counts text
    // loaded or typed by earlier steps. With "a\r\n" loaded the caret goes to 3.
    return {plat::step_run([](const ScriptContext& c) {
                ShellRecord* r = rec_of(c);
                // step_type names no window, so the focus is what directs the typed text to the
                // edit control.
                plat::focus_set(r->drawing_child);
                const int end = static_cast<int>(plat::edit_text(r->drawing_child).size());
                plat::edit_select(r->drawing_child, end, end);
            }),
            plat::step_type(text)};
}

// Labels of a menu as shown ('&' removed).
std::vector<std::string> labels(plat::Menu menu) {
    // Item order is kept and a separator becomes "-", so one comparison with a list checks names,
    // grouping and position together.
    std::vector<std::string> out;
    for (const plat::MenuItemInfo& i : plat::menu_items(menu))
        out.push_back(i.kind == plat::MenuItemKind::Separator ? "-" : plat::menu_label_text(i.label));
    return out;
}

// The record of shown dialogs also holds file dialogs. The kind is compared as well as the text,
// so just message boxes with exactly this wording are counted.
int count_boxes(const std::vector<plat::ShownRecord>& shown, const std::string& text) {
    int n = 0;
    for (const auto& s : shown)
        if (s.kind == plat::ShownKind::Box && s.text == text) ++n;
    return n;
}

TEST_F(GuiTest, EditorLoadsWithCrLfAndSavesTheControlText) {
    // shown serves twice: it is the text expected in the control after loading and the bytes
    // expected in the file after saving.
    struct Case {
        const char* file;
        const char* shown;
    };
    // Loading ends lines with CR LF whatever the file used and completes an unfinished last line:
    // the 3 bytes of "a\nb" become the 6 characters "a\r\nb\r\n". An empty file stays empty and
    // gains no line.
    const Case cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\nb", "a\r\nb\r\n"},          // last line without LF
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb\n", "a\r\nb\r\n"},          // a lone CR ends a line, nothing dropped
        {"", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        const std::string path = dir_.write("t.txt", k.file);
        // The load message reports the bytes in the file, not the characters in the control. For
        // "a\nb" it says 3, while the save message further down says 6.
        const std::string size = std::to_string(std::string(k.file).size());
        plat::script_push(plat::step_run([&](const ScriptContext& c) {
            ShellRecord* r = rec_of(c);
            EXPECT_EQ(edit_text(r), k.shown);
            EXPECT_EQ(message(r), size + " loaded bytes from " + path + ".");
            EXPECT_FALSE(modified(r));
            EXPECT_EQ(plat::window_class_name(r->window), "TextEditor");
            EXPECT_EQ(plat::window_text(r->window), "Edit");
            // This has to come before TextEditorSave. That call writes even an unmodified text and
            // turns the file's line ends into CR LF, after which the comparison with the original
            // bytes would fail for the LF cases.
            EXPECT_EQ(TextEditorSaveModified(r, path.c_str()), 0);  // unchanged: nothing written
            EXPECT_EQ(read_file(path), k.file);
            EXPECT_EQ(TextEditorSave(r, path.c_str()), 1);
            EXPECT_EQ(read_file(path), k.shown);
            EXPECT_EQ(message(r), std::to_string(std::string(k.shown).size()) + " bytes saved to " + path);
        }));
        // Queued behind the checks, since closing ends the opening call and the edit control goes
        // with it.
        plat::script_push(plat::step_menu_choose("File>Close"));
        EXPECT_EQ(TextEditorOpen(nullptr, path.c_str(), "Edit", -1), 1);
    }
    EXPECT_TRUE(shown().empty());  // nothing was modified: no question
}

TEST_F(GuiTest, EditorSelectsTheRequestedLine) {
    const std::string path = dir_.write("t.txt", "l0\nl1\nl2\nl3\n");
    struct Case {
        int line;
        int start;
        int end;
    };
    // Lines are "lN\r\n", 4 characters each.
    const Case cases[] = {{2, 8, 12}, {0, 0, 4}, {9, 12, 16}, {-1, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        plat::script_push(plat::step_run([&](const ScriptContext& c) {
            // No case expects -1, so a query that fills in nothing cannot pass by accident.
            int s = -1, e = -1;
            plat::edit_selection(rec_of(c)->drawing_child, s, e);
            EXPECT_EQ(s, k.start);
            EXPECT_EQ(e, k.end);
        }));
        plat::script_push(plat::step_close());
        EXPECT_EQ(TextEditorOpen(nullptr, path.c_str(), "Edit", k.line), 1);
    }
}

TEST_F(GuiTest, EditorSaveWritesOnlyAModifiedText) {
    const std::string path = dir_.write("t.txt", "a\n");
    // Taken before the window opens. Comparing the time as well as the bytes shows that the first
    // Save leaves the file entirely alone, rather than writing it again.
    const std::filesystem::file_time_type before = std::filesystem::last_write_time(path);
    plat::script_push(plat::step_menu_choose("File>Save ..."));
    plat::script_push(plat::step_run([&](const ScriptContext&) {
        EXPECT_EQ(read_file(path), "a\n");
        EXPECT_EQ(std::filesystem::last_write_time(path), before);
    }));
    // The new line lands behind "a\r\n", which makes 3 + 3 = 6 bytes for the save message below.
    plat::script_push(type_at_end("b\n"));
    plat::script_push(plat::step_run([&](const ScriptContext& c) { EXPECT_TRUE(modified(rec_of(c))); }));
    plat::script_push(plat::step_menu_choose("File>Save ..."));
    plat::script_push(plat::step_run([&](const ScriptContext& c) {
        ShellRecord* r = rec_of(c);
        // Saving clears the modified flag. Close then has nothing to ask about, which the empty
        // list of dialogs at the end confirms.
        EXPECT_FALSE(modified(r));
        // A line typed into the control is written with CR LF like the others.
        EXPECT_EQ(read_file(path), "a\r\nb\r\n");
        EXPECT_EQ(message(r), "6 bytes saved to " + path);
    }));
    plat::script_push(plat::step_menu_choose("File>Close"));
    EXPECT_EQ(TextEditorOpen(nullptr, path.c_str(), "Edit", -1), 1);
    EXPECT_TRUE(shown().empty());
}

TEST_F(GuiTest, EditorSavesAnEmptiedTextAsAnEmptyFile) {
    const std::string path = dir_.write("t.txt", "keep?\n");
    // An explicit mode, so the check at the end can tell permissions that were kept from those a
    // newly created file would get.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    plat::script_push(plat::step_run([&](const ScriptContext& c) {
        ShellRecord* r = rec_of(c);
        plat::edit_select_all(r->drawing_child);
        plat::edit_replace_selection(r->drawing_child, "");
        // TextEditorSaveModified writes only when the flag is set. Setting it by hand keeps the
        // test independent of whether a replacement made from code marks the text as modified.
        plat::edit_modified_set(r->drawing_child, true);
        // The result tells the cases apart: 1 after writing, and 0 in the loading test, where the
        // text was unmodified. An empty text still counts as something to write.
        EXPECT_EQ(TextEditorSaveModified(r, path.c_str()), 1);
        EXPECT_EQ(read_file(path), "");
        EXPECT_FALSE(modified(r));
    }));
    plat::script_push(plat::step_close());
    EXPECT_EQ(TextEditorOpen(nullptr, path.c_str(), "Edit", -1), 1);
    EXPECT_TRUE(std::filesystem::exists(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its permissions
    EXPECT_EQ(std::filesystem::directory_iterator(dir_.path())->path().filename(), "t.txt");
}

TEST_F(GuiTest, ClosingAModifiedEditorAsksOnceThenRaisesTheToplevel) {
    ShellRecord* top = ShellOpen(nullptr, nullptr, "Main", kShellMessageLine, 300, 200, nullptr);
    ASSERT_NE(top, nullptr);
    // Names the window that has to be in the foreground once the editor has closed.
    ToplevelSet(top->window);
    // The close step is stored in the case, so the menu command and the close box go through the
    // same checks. Both must ask the same question and treat the answer alike.
    struct Case {
        const char* name;
        plat::ScriptStep close;
        BoxResult answer;
        const char* file_after;
    };
    const Case cases[] = {
        {"menu, Yes", plat::step_menu_choose("File>Close"), BoxResult::Yes, "a\r\nz\r\n"},
        {"menu, No", plat::step_menu_choose("File>Close"), BoxResult::No, "a\n"},
        {"close box, Yes", plat::step_close(), BoxResult::Yes, "a\r\nz\r\n"},
        {"close box, No", plat::step_close(), BoxResult::No, "a\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The list of shown dialogs must start empty for each case. Otherwise the second case
        // would count two questions where one is expected.
        plat::script_reset();
        // Written again for each case because a Yes replaces the contents.
        const std::string path = dir_.write("t.txt", "a\n");
        plat::script_push(type_at_end("z\n"));
        plat::script_push(k.close);
        // The answer is queued behind the close step, since closing is what brings up the
        // question.
        plat::script_push(plat::step_answer(k.answer));
        EXPECT_EQ(TextEditorOpen(top->window, path.c_str(), "Edit", -1), 1);
        EXPECT_EQ(count_boxes(shown(), kAskSave), 1);
        // After No the file still reads "a\n": even the change of line ends made by loading is not
        // written. After Yes it holds both lines with CR LF.
        EXPECT_EQ(read_file(path), k.file_after);
        EXPECT_EQ(plat::foreground_get(), top->window);
        vexa_test::ExpectScriptClean();
    }
    ShellClose(top);
    // The toplevel setting is shared with later tests, so it must not go on naming the window just
    // closed.
    ToplevelSet(nullptr);
}

TEST_F(GuiTest, EditorMenuAndOpenDialog) {
    const std::string first = dir_.write("first.txt", "one\n");
    const std::string second = dir_.write("second.txt", "two\n");
    plat::script_push(plat::step_run([&](const ScriptContext& c) {
        ShellRecord* r = rec_of(c);
        const std::vector<plat::MenuItemInfo> bar = plat::menu_items(r->menu_bar);
        // An ASSERT, because bar[0] is read next and would be out of range on an empty bar.
        ASSERT_EQ(bar.size(), 1u);
        EXPECT_EQ(bar[0].label, "&File");
        EXPECT_EQ(labels(bar[0].submenu),
                  (std::vector<std::string>{"Open ...", "Save ...", "Save As ...", "-", "Close"}));
        // Every command carries the editor's record as client data.
        for (const plat::MenuItemInfo& i : plat::menu_items(bar[0].submenu))
            if (i.kind == plat::MenuItemKind::Command) EXPECT_EQ(MenuCommandGet(i.id)->client_data, r);
    }));
    // Opening over a modified text asks first (No: the edit is dropped).
    plat::script_push(type_at_end("1\n"));
    plat::script_push(plat::step_menu_choose("File>Open ..."));
    // The proposal "*.*" is a pattern and not a name. The returned path becomes the editor's file,
    // which is why the later Save writes to second.
    plat::script_push(plat::step_file([&](const plat::FileDialogRequest& q) -> std::optional<std::string> {
        EXPECT_EQ(q.title, "File open dialog");
        EXPECT_EQ(q.mode, plat::FileDialogMode::Open);
        EXPECT_EQ(q.proposed, "*.*");
        return second;
    }));
    // No discards the "1\n" typed into the first file, so that file keeps its original bytes with
    // a bare LF.
    plat::script_push(plat::step_answer(BoxResult::No));
    plat::script_push(type_at_end("2\n"));
    plat::script_push(plat::step_menu_choose("File>Save ..."));
    plat::script_push(plat::step_menu_choose("File>Close"));
    EXPECT_EQ(TextEditorOpen(nullptr, first.c_str(), "Edit", -1), 1);
    // The opened file is the one saved to.
    EXPECT_EQ(read_file(first), "one\n");
    // "two\r\n" comes from loading the second file and "2\r\n" from typing after it. Had the old
    // text survived the switch, "one" or "1" would appear here.
    EXPECT_EQ(read_file(second), "two\r\n2\r\n");
    // One question, from the Open. The final Close asks nothing because Save has just cleared the
    // flag.
    EXPECT_EQ(count_boxes(shown(), kAskSave), 1);
}

TEST_F(GuiTest, EditorSaveAsAcceptsANewNameAndConfirmsAnExistingOne) {
    const std::string path = dir_.write("t.txt", "a\n");
    const std::string fresh = dir_.file("new.txt");
    const std::string existing = dir_.write("old.txt", "old\n");
    // Builds a file dialog step that checks the request and then picks a path. chosen is captured
    // by value because the step runs long after this lambda has returned, when its parameter is
    // gone.
    auto answer = [&](const std::string& chosen) {
        return plat::step_file([&, chosen](const plat::FileDialogRequest& q) -> std::optional<std::string> {
            EXPECT_EQ(q.title, "Save the current file as ...");
            EXPECT_EQ(q.mode, plat::FileDialogMode::Save);
            EXPECT_EQ(q.folder, dir_.path());
            EXPECT_EQ(q.proposed, "");
            return chosen;
        });
    };
    plat::script_push(plat::step_menu_choose("File>Save As ..."));
    plat::script_push(answer(fresh));
    plat::script_push(plat::step_menu_choose("File>Save As ..."));
    plat::script_push(answer(existing));
    plat::script_push(plat::step_answer(BoxResult::No));
    // Looks at the file between the two attempts, while the refused replacement can still be told
    // from the accepted one.
    plat::script_push(plat::step_run([&](const ScriptContext&) { EXPECT_EQ(read_file(existing), "old\n"); }));
    plat::script_push(plat::step_menu_choose("File>Save As ..."));
    plat::script_push(answer(existing));
    plat::script_push(plat::step_answer(BoxResult::Yes));
    // The window keeps its own file: Save goes there.
    plat::script_push(type_at_end("b\n"));
    plat::script_push(plat::step_menu_choose("File>Save ..."));
    plat::script_push(plat::step_menu_choose("File>Close"));
    EXPECT_EQ(TextEditorOpen(nullptr, path.c_str(), "Edit", -1), 1);
    // Both copies were made before "b" was typed, so they hold just the first line. The original
    // has both lines, as Save still goes to it after three uses of Save As.
    EXPECT_EQ(read_file(fresh), "a\r\n");
    EXPECT_EQ(read_file(existing), "a\r\n");
    EXPECT_EQ(read_file(path), "a\r\nb\r\n");
    // Two questions for two attempts on old.txt. The name that did not exist yet brings up none.
    EXPECT_EQ(count_boxes(shown(), existing + " already exists.\nDo you want to replace it?"), 2);
}

TEST_F(GuiTest, EditorRefusesFilesItCannotReadAndKeepsItsText) {
    const std::string path = dir_.write("t.txt", "kept\n");
    const std::string unreadable = dir_.write("secret.txt", "x\n");
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    // Root can read a file whatever its mode bits say. The unreadable file therefore joins the
    // list only when this process is really refused access.
    const bool root = ::access(unreadable.c_str(), R_OK) == 0;
    // A folder, a name that does not exist and a path of 301 characters, each failing for a
    // different reason but reported with the same message.
    std::vector<std::string> bad = {dir_.path(), dir_.file("missing.txt"), "/" + std::string(300, 'x')};
    if (!root) bad.push_back(unreadable);
    plat::script_push(plat::step_run([&](const ScriptContext& c) {
        ShellRecord* r = rec_of(c);
        for (const std::string& b : bad) {
            SCOPED_TRACE(b);
            EXPECT_EQ(TextEditorLoadFile(r, b.c_str(), -1), 0);
            EXPECT_EQ(message(r), "Cannot open " + b + " for reading");
            // Compared after each failure, since a load that emptied the control before finding
            // the file unusable would lose the user's text.
            EXPECT_EQ(edit_text(r), "kept\r\n");
        }
        // A null path is refused with the same result, 0.
        EXPECT_EQ(TextEditorLoadFile(r, nullptr, -1), 0);
        // A save that cannot be written fails and leaves the old file alone.
        const std::string blocked = dir_.file("no/such/folder/t.txt");
        EXPECT_EQ(TextEditorSave(r, blocked.c_str()), -1);
        EXPECT_EQ(message(r), "Can't save to " + blocked + ".");
        // Missing folders on the way to the target are not created by a failed save.
        EXPECT_FALSE(std::filesystem::exists(blocked));
    }));
    plat::script_push(plat::step_close());
    EXPECT_EQ(TextEditorOpen(nullptr, path.c_str(), "Edit", -1), 1);
}

// A failed load does not stop the window from opening. It comes up with an empty text and the
// reason in its message line, so the script still needs a close step, and the call returns 1 as
// usual.
TEST_F(GuiTest, EditorWithATooLongPathShowsTheMessageAndStaysOpen) {
    const std::string path = "/" + std::string(300, 'y');
    plat::script_push(plat::step_run([&](const ScriptContext& c) {
        EXPECT_EQ(message(rec_of(c)), "Cannot open " + path + " for reading");
        EXPECT_EQ(edit_text(rec_of(c)), "");
    }));
    plat::script_push(plat::step_close());
    EXPECT_EQ(TextEditorOpenPlain(nullptr, path.c_str(), "Edit", -1), 1);
}

// record_print leaves what it saw in these variables, because the handler has no other way back to
// the test. They keep their values between tests and must be reset before use.
ShellRecord* g_printed = nullptr;
int g_print_calls = 0;
void record_print(plat::Window, void* client_data, void*) {
    // Browser menu commands pass the shell record as client data, which is what makes this cast
    // valid.
    g_printed = static_cast<ShellRecord*>(client_data);
    ++g_print_calls;
}

TEST_F(GuiTest, BrowserMenusFollowTheHandlerAndSaveFlag) {
    const std::string path = dir_.write("r.txt", "x\ny\n");
    // Close is present in each case. A handler adds Print and a nonzero save flag adds Save, in
    // that order. These are commands directly on the bar, without a File menu around them.
    struct Case {
        MenuHandler print;
        int save;
        std::vector<std::string> bar;
    };
    const Case cases[] = {
        {nullptr, 0, {"Close"}},
        {record_print, 0, {"Close", "Print"}},
        {nullptr, 1, {"Close", "Save"}},
        {record_print, 1, {"Close", "Print", "Save"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bar.size());
        plat::script_push(plat::step_run([&](const ScriptContext& c) {
            ShellRecord* r = rec_of(c);
            EXPECT_EQ(labels(r->menu_bar), k.bar);
            EXPECT_EQ(plat::window_class_name(r->window), "FileBrowser");
            EXPECT_EQ(edit_text(r), "x\r\ny\r\n");
            EXPECT_EQ(message(r), "");  // no load message
            EXPECT_TRUE(plat::edit_read_only(r->drawing_child));
        }));
        // Typing changes nothing.
        plat::script_push(type_at_end("zz"));
        plat::script_push(plat::step_run([&](const ScriptContext& c) { EXPECT_EQ(edit_text(rec_of(c)), "x\r\ny\r\n"); }));
        plat::script_push(plat::step_menu_choose("Close"));
        // The path and title stay the same through the loop, and just save and print vary, so a
        // difference in the bar comes from those two.
        EXPECT_EQ(FileBrowserOpenFile(nullptr, path.c_str(), "Report", 0, k.save, k.print, -1), 1);
    }
    // The browser shows CR LF, but the file keeps its bare LF because nothing was saved over it.
    EXPECT_EQ(read_file(path), "x\ny\n");
}

TEST_F(GuiTest, BrowserPrintAndSaveCommands) {
    const std::string path = dir_.write("r.txt", "x\n");
    const std::string copy = dir_.file("copy.txt");
    g_printed = nullptr;
    g_print_calls = 0;
    // Kept to compare addresses after the window has closed. By then it must not be dereferenced.
    ShellRecord* seen = nullptr;
    plat::script_push(plat::step_run([&](const ScriptContext& c) { seen = rec_of(c); }));
    plat::script_push(plat::step_menu_choose("Print"));
    plat::script_push(plat::step_menu_choose("Save"));
    plat::script_push(plat::step_file(copy));
    plat::script_push(plat::step_menu_choose("Close"));
    // Close is the last of the queued commands, so Print and Save have both run by the time this
    // returns.
    EXPECT_EQ(FileBrowserOpenFile(nullptr, path.c_str(), "Report", 0, 1, record_print, -1), 1);
    EXPECT_EQ(g_print_calls, 1);
    EXPECT_EQ(g_printed, seen);
    // Save writes the text as the control holds it, hence CR LF in the copy of an LF file.
    EXPECT_EQ(read_file(copy), "x\r\n");

    // Without a print handler, and owned by a parent.
    ShellRecord* top = ShellOpen(nullptr, nullptr, "Main", kShellMessageLine, 300, 200, nullptr);
    ASSERT_NE(top, nullptr);
    plat::script_push(plat::step_run([&](const ScriptContext& c) {
        EXPECT_EQ(plat::window_owner(c.window), top->window);
        // Offsets 0 to 3 cover the first line with its line end, "x\r\n".
        int s = -1, e = -1;
        plat::edit_selection(rec_of(c)->drawing_child, s, e);
        EXPECT_EQ(s, 0);
        EXPECT_EQ(e, 3);
    }));
    plat::script_push(plat::step_close());
    EXPECT_EQ(FileBrowserOpenText(top->window, path.c_str(), "Report", 1, 0, 0), 1);
    // The parent is closed after the browser it owns, whose call has already returned by now.
    ShellClose(top);
}

}  // namespace
