// Text display, printing of texts and files, documents and the PDF reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/gui_fixture.h"
#include "display/plot_common.h"
#include "display/text_print_register.h"
#include "platform/ctl_edit.h"
#include "platform/menu_system.h"
#include "platform/print_setup.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

using plat::ScriptContext;
using vexa_test::GuiTest;
using vexa_test::read_file;

// --- a recording plot device at 300 units per inch -------------------------------

struct Printed {
    // Number of new_page calls before the text was drawn, so texts on the page a document starts
    // with have page 0.
    int page;
    int x;
    int y;
    std::string text;
};

// What the recording device has seen. It is a global because the device consists of callbacks
// without captures, and tests clear it by assigning a fresh Recorder between prints.
struct Recorder {
    bool cancel = false;
    int documents = 0;
    int ended = 0;
    int page = 0;
    std::vector<Printed> texts;
};
Recorder g_rec;

// The cast cuts off the fraction: the character height of 0.35 cm is 41.3 units and becomes 41,
// the line pitch the layout tests count with.
int rec_cm(float cm) { return static_cast<int>(300.0 * cm / 2.54); }

TextPrintDevice recording_device() {
    TextPrintDevice d{};
    d.start_printer_document = [](int) {
        // A negative result stands for a user who cancels the printer dialogue; the document is
        // then not counted as started.
        if (g_rec.cancel) return -1;
        ++g_rec.documents;
        return 0;
    };
    d.font_upright = [] { return 0; };
    d.reset_pen = [] {};
    d.cm_to_dev_x = rec_cm;
    d.cm_to_dev_y = rec_cm;
    d.char_height = [] { return 0.35; };
    d.new_page = [] { ++g_rec.page; };
    d.text_at = [](const char* t, int x, int y) { g_rec.texts.push_back({g_rec.page, x, y, t}); };
    d.end_document = [] { ++g_rec.ended; };
    return d;
}

// Swaps in the recording device and an installation directory inside the test's temporary
// directory. The device, the install paths and the prompt table are process-wide, so SetUp keeps
// the old ones and TearDown puts them back, also for tests that register others in between.
class HelpTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        g_rec = Recorder{};
        old_device_ = text_print_device_register(recording_device());
        old_paths_ = g_install_paths;
        old_prompts_ = prompts_registered();
        install_ = dir_.file("inst");
        std::filesystem::create_directories(install_ + "/docu/help");
        std::filesystem::create_directories(install_ + "/docu/manual");
        // The stored directory ends in a slash, while install_ itself does not; expected paths are
        // therefore built as install_ + "/docu/...".
        std::snprintf(g_install_paths.install_dir, sizeof g_install_paths.install_dir, "%s/", install_.c_str());
    }
    void TearDown() override {
        close_new_windows();
        text_print_device_register(old_device_);
        g_install_paths = old_paths_;
        prompts_register(old_prompts_);
        GuiTest::TearDown();
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Printed& p : g_rec.texts) out.push_back(p.text);
        return out;
    }

    std::string install_;

private:
    TextPrintDevice old_device_{};
    InstallPaths old_paths_{};
    PromptTable old_prompts_{};
};

std::vector<std::string> bar_labels(const ShellRecord* r) {
    std::vector<std::string> out;
    for (const plat::MenuItemInfo& i : plat::menu_items(r->menu_bar)) out.push_back(plat::menu_label_text(i.label));
    return out;
}

// --- display -----------------------------------------------------------------------------

TEST_F(HelpTest, NothingIsShownWithoutWindows) {
    ui_mode = 8;
    const std::string path = dir_.write("a.txt", "a\n");
    // No script steps are queued in this test, and the window count is compared with this one
    // because other top-level windows may already exist.
    const std::size_t before = plat::toplevel_windows().size();
    show_text_window("a.txt", 1, -1);
    show_text_window(path.c_str(), 0, -1);
    display_text_file(path.c_str(), -1);
    browse_text_file(path.c_str(), -1);
    EXPECT_EQ(plat::toplevel_windows().size(), before);
    EXPECT_TRUE(shown().empty());
}

TEST_F(HelpTest, DisplayCallsChooseTitleOwnerAndCommands) {
    ShellRecord* top = ShellOpen(nullptr, nullptr, "Main", kShellMessageLine, 300, 200, nullptr);
    ASSERT_NE(top, nullptr);
    ToplevelSet(top->window);
    dir_.write("inst/docu/help/topic.txt", "help text\n");
    const std::string file = dir_.write("report.txt", "report\n");
    // One display call with what its window must show: title, text, whether the main shell owns
    // it, and the menu bar commands in order.
    struct Case {
        const char* name;
        void (*show)(const std::string& file);
        const char* title;
        std::string text;
        bool owned;
        std::vector<std::string> bar;
    };
    // Files are written with "\n" but the edit control holds "\r\n", hence the different expected
    // texts. Only display_text_file opens a window without an owner, and only browse_text_file
    // adds Save.
    const Case cases[] = {
        {"help", [](const std::string&) { show_text_window("topic.txt", 1, -1); }, "MORVENA Help", "help text\r\n",
         true, {"Close", "Print"}},
        {"file", [](const std::string& f) { show_text_window(f.c_str(), 0, -1); }, "File Display", "report\r\n",
         true, {"Close", "Print"}},
        {"display", [](const std::string& f) { display_text_file(f.c_str(), -1); }, "File Display", "report\r\n",
         false, {"Close", "Print"}},
        {"browse", [](const std::string& f) { browse_text_file(f.c_str(), -1); }, "File Display", "report\r\n",
         true, {"Close", "Print", "Save"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Steps are queued before the call that opens the window: the first inspects it, the
        // second closes it. The lambda captures by reference, so it must run before this round of
        // the loop ends.
        plat::script_push(plat::step_run([&](const ScriptContext& c) {
            ShellRecord* r = ShellRecordOf(c.window);
            EXPECT_EQ(plat::window_text(r->window), k.title);
            EXPECT_EQ(plat::edit_text(r->drawing_child), k.text);
            EXPECT_EQ(plat::window_owner(r->window), k.owned ? top->window : nullptr);
            EXPECT_EQ(bar_labels(r), k.bar);
        }));
        plat::script_push(plat::step_close());
        k.show(file);
    }
    ShellClose(top);
    ToplevelSet(nullptr);
}

TEST_F(HelpTest, TextListIsWrittenToTheSessionFileAndShown) {
    char path[kSessionPathSize];
    ASSERT_EQ(session_file_path(path, sizeof path, "mo_text_browse"), 0);
    struct Case {
        std::vector<const char*> list;
        const char* file;
    };
    const Case cases[] = {{{"a", "b", "c", nullptr}, "a\nb\nc\n"}, {{nullptr}, ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        plat::script_push(plat::step_run([&](const ScriptContext& c) {
            ShellRecord* r = ShellRecordOf(c.window);
            EXPECT_EQ(plat::window_text(r->window), "File Display");
            // The list size includes the closing null, which matches the empty line after the last
            // line end: a, b, c and null are 4 entries and 4 lines. An empty list gives 1 for
            // both, since an empty edit control still has one line.
            EXPECT_EQ(plat::edit_line_count(r->drawing_child), static_cast<int>(k.list.size()));
        }));
        plat::script_push(plat::step_close());
        EXPECT_EQ(browse_text_list(k.list.data(), -1), 0);
        EXPECT_EQ(read_file(path), k.file);
    }
    // A session file that cannot be written.
    std::filesystem::remove(path);
    // A directory in the file's place makes writing fail, and the entry inside keeps a plain
    // remove from clearing it away. The file from the loop has to be removed first, or the
    // directory could not be created.
    std::filesystem::create_directories(std::string(path) + "/blocked");
    const char* const one[] = {"x", nullptr};
    EXPECT_EQ(browse_text_list(one, -1), -1);
}

// --- printing ------------------------------------------------------------------------------

TEST_F(HelpTest, PrintTextStringLaysOutLinesAndPages) {
    // Geometry at 300 per inch, character height 0.35 cm.
    ASSERT_EQ(print_text_string("x"), 0);
    ASSERT_EQ(g_rec.texts.size(), 1u);
    EXPECT_EQ(g_rec.texts[0].x, 177);
    EXPECT_EQ(g_rec.texts[0].y, 3147);  // top 3188 - pitch 41
    EXPECT_EQ(g_rec.documents, 1);
    EXPECT_EQ(g_rec.ended, 1);

    g_rec = Recorder{};
    const std::string long_line(130, 'q');
    print_text_string(long_line.c_str());
    // A line holds 127 characters, so 130 are split into 127 and 3, with the rest one pitch of 41
    // lower.
    ASSERT_EQ(texts(), (std::vector<std::string>{std::string(127, 'q'), "qqq"}));
    EXPECT_EQ(g_rec.texts[1].y, 3147 - 41);

    g_rec = Recorder{};
    print_text_string("a\r\nb\r\n");
    // "\r" and "\n" each end a line, so every "\r\n" adds an empty text, and the remainder after
    // the last line end is printed as one more: five texts in all.
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "", "b", "", ""}));

    g_rec = Recorder{};
    std::string many;
    for (int i = 0; i < 72; ++i) many += "x\n";
    print_text_string(many.c_str());
    // 72 lines each ending in "\n" give 73 texts, the last one empty.
    ASSERT_EQ(g_rec.texts.size(), 73u);
    for (int i = 0; i < 71; ++i) {
        EXPECT_EQ(g_rec.texts[i].page, 0);
        EXPECT_EQ(g_rec.texts[i].y, 3147 - 41 * i);
    }
    // The 71st text is the last on the first page: 3147 - 70 * 41 = 277.
    EXPECT_EQ(g_rec.texts[70].y, 277);
    EXPECT_EQ(g_rec.texts[71].page, 1);
    // A following page begins at the top value 3188 itself, whereas the first page begins one
    // pitch below it, at 3147.
    EXPECT_EQ(g_rec.texts[71].y, 3188);
    EXPECT_EQ(g_rec.texts[71].text, "x");
    EXPECT_EQ(g_rec.texts[72].y, 3147);
    EXPECT_EQ(g_rec.texts[72].text, "");
    EXPECT_EQ(g_rec.ended, 1);

    g_rec = Recorder{};
    // Must come after the reset above, which sets cancel back to false.
    g_rec.cancel = true;
    EXPECT_EQ(print_text_string("x\n"), -1);
    EXPECT_TRUE(g_rec.texts.empty());
    EXPECT_EQ(g_rec.ended, 0);
}

TEST_F(HelpTest, BrowserPrintPrintsTheWholeText) {
    const std::string path = dir_.write("two.txt", "a\nb\n");
    plat::script_push(plat::step_menu_choose("Print"));
    plat::script_push(plat::step_close());
    display_text_file(path.c_str(), -1);
    // The file has plain "\n" ends, but the text comes from the edit control with "\r\n", so it
    // prints like "a\r\nb\r\n" in the layout test, with the extra empty texts.
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "", "b", "", ""}));
    EXPECT_EQ(g_rec.documents, 1);
}

TEST_F(HelpTest, PrintTextFileStartsANewPageWhenTheFileDoesNotFit) {
    std::string content;
    for (int i = 0; i < 59; ++i) content += "line " + std::to_string(i) + "\n";
    content += "\n";  // an empty last line
    const std::string path = dir_.write("sixty.txt", content);
    const int pitch = static_cast<int>(41 * 1.05);  // 43

    // Room for 40 lines only: a new page from the frame's top.
    print_text_file(path.c_str(), 100, 40 * pitch, 2000, 3000);
    // The 60 lines need 60 * 43 = 2580 units but only 40 * 43 = 1720 are left, so the whole file
    // moves to a new page instead of being split.
    ASSERT_EQ(g_rec.texts.size(), 60u);
    EXPECT_EQ(g_rec.texts[0].page, 1);
    EXPECT_EQ(g_rec.texts[0].x, 100);
    // On the new page lines are counted down from the frame's top, y plus height: 1720 + 3000 - 43
    // = 4677 for the first.
    EXPECT_EQ(g_rec.texts[0].y, 40 * pitch + 3000 - pitch);
    EXPECT_EQ(g_rec.texts[0].text, "line 0");
    EXPECT_EQ(g_rec.texts[59].y, 40 * pitch + 3000 - 60 * pitch);
    // An empty line is drawn as a single blank, so it still takes up its place.
    EXPECT_EQ(g_rec.texts[59].text, " ");
    EXPECT_EQ(g_rec.texts[59].page, 1);
    EXPECT_EQ(g_rec.documents, 0);  // into the caller's document

    // Room enough: below y on the same page.
    g_rec = Recorder{};
    // 61 * 43 = 2623 units hold the 60 lines, so printing starts one pitch below y, at 2580, and
    // no page is begun.
    print_text_file(path.c_str(), 100, 61 * pitch, 2000, 3000);
    ASSERT_EQ(g_rec.texts.size(), 60u);
    EXPECT_EQ(g_rec.texts[0].page, 0);
    EXPECT_EQ(g_rec.texts[0].y, 60 * pitch);

    g_rec = Recorder{};
    // A file that cannot be read must leave the caller's page as it was, with neither text nor a
    // page change.
    print_text_file(dir_.file("missing.txt").c_str(), 100, 1000, 2000, 3000);
    EXPECT_TRUE(g_rec.texts.empty());
    EXPECT_EQ(g_rec.page, 0);
}

TEST_F(HelpTest, PrintThroughThePlotDeviceWithAScriptedPrinter) {
    // Replaces the recording device from SetUp, so results are read from the print journal and not
    // from g_rec. TearDown registers the earlier device again.
    text_print_register();
    plat::print_journal_reset();
    plat::PrintSetup choice;
    choice.file = dir_.file("out.pdf");
    // The same resolution as the recording device, so the positions 177 and 3147 worked out there
    // hold here too.
    choice.dpi = 300;
    plat::script_push(plat::step_print_setup(choice));
    ASSERT_EQ(print_text_string("a\nb"), 0);
    const plat::PrintJournal& j = plat::print_journal();
    EXPECT_TRUE(j.ended);
    EXPECT_EQ(j.pages, 1);
    ASSERT_EQ(j.texts.size(), 2u);
    const int page_height = plat::print_page_pixels_y(j.setup);
    EXPECT_EQ(j.texts[0].text, "a");
    EXPECT_EQ(j.texts[0].x, 177);
    // The journal counts y from the opposite edge to the device, so 3147 turns into page_height -
    // 3147; the second line is one pitch lower, 3147 - 41 = 3106.
    EXPECT_EQ(j.texts[0].y, page_height - 3147);
    EXPECT_EQ(j.texts[1].y, page_height - 3106);
    EXPECT_TRUE(std::filesystem::exists(choice.file));

    // Without this reset the journal would still show the finished document, and the check that
    // nothing was started would fail.
    plat::print_journal_reset();
    plat::script_push(plat::step_answer(plat::BoxResult::Cancel));
    EXPECT_EQ(print_text_string("a\n"), -1);
    EXPECT_FALSE(plat::print_journal().started);
}

// --- documents and the PDF reader -------------------------------------------------------------

struct PromptCall {
    std::string prompt, title, proposed, filter;
    int width = 0;
};
// Calls and answers of the fake prompts are globals, as the prompt table takes plain functions;
// ReaderTest clears them before each test.
std::vector<PromptCall> g_prompts;
std::string g_prompt_answer;  // empty: Cancel
std::vector<std::string> g_edited;

// Stands in for the file prompt: it records the call, then either cancels with 0 or copies the
// prepared answer to out and returns 1.
int fake_choices(const char* prompt, const char* title, const char* default_text, char* out, int width,
                 const char* filter, std::size_t size) {
    // The filter is two strings in a row, each with its own terminator, so the second begins one
    // past the end of the first. They are joined with "|" for comparison, as in "Executables|*".
    g_prompts.push_back({prompt, title, default_text, std::string(filter) + "|" + (filter + std::strlen(filter) + 1),
                         width});
    if (g_prompt_answer.empty()) return 0;
    // A size of 0 means the caller gave none, and 260 is then taken as the limit of out.
    std::snprintf(out, size ? size : 260, "%s", g_prompt_answer.c_str());
    return 1;
}

int fake_edit(const char* path, const char*) {
    g_edited.push_back(path);
    return 1;
}

// Adds fake prompts, a main shell as toplevel and an empty PATH directory to HelpTest, so that a
// PDF reader comes only from what a test stores or answers. TearDown undoes this in reverse before
// the base class restores the prompt table.
class ReaderTest : public HelpTest {
protected:
    void SetUp() override {
        HelpTest::SetUp();
        g_prompts.clear();
        g_edited.clear();
        g_prompt_answer.clear();
        // Starts from the registered table so that only the two faked entries change and the other
        // prompts keep working.
        PromptTable t = prompts_registered();
        t.ask_text_choices_list = fake_choices;
        t.edit_text_file = fake_edit;
        prompts_register(t);
        std::filesystem::create_directories(dir_.file("nobin"));
        path_env_ = std::make_unique<vexa_test::ScopedEnv>("PATH", dir_.file("nobin").c_str());
        registry_reset_cache();
        top_ = ShellOpen(nullptr, nullptr, "Main", kShellMessageLine, 300, 200, nullptr);
        ToplevelSet(top_ ? top_->window : nullptr);
    }
    void TearDown() override {
        ToplevelSet(nullptr);
        if (top_) ShellClose(top_);
        path_env_.reset();
        HelpTest::TearDown();
    }
    // A reader that writes its arguments into a file.
    std::string make_reader() {
        // The script writes to a temporary name and then moves it, so the marker file is complete
        // as soon as it exists. It calls /bin/mv by its full path because PATH points to an empty
        // directory.
        const std::string marker = dir_.file("reader.args");
        const std::string script =
            dir_.write("reader.sh", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + marker + ".tmp\n/bin/mv " + marker +
                                        ".tmp " + marker + "\n");
        ::chmod(script.c_str(), 0755);
        return script;
    }
    std::unique_ptr<vexa_test::ScopedEnv> path_env_;
    ShellRecord* top_ = nullptr;
};

TEST_F(ReaderTest, MissingManualIsReported) {
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(open_viewer_manual(), -1);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, install_ + "/docu/manual/viewer.pdf\n \nis not installed");
    // The manual is looked for before the reader: no reader is set either, yet the user is not
    // asked for one.
    EXPECT_TRUE(g_prompts.empty());
}

TEST_F(ReaderTest, FirstRequestAsksForTheReaderTheSecondOpensTheManual) {
    const std::string manual = dir_.write("inst/docu/manual/viewer.pdf", "%PDF-1.4\n");
    const std::string reader = make_reader();
    g_prompt_answer = reader;
    // Success here means that a reader was chosen and stored; the manual itself is opened by the
    // next request.
    EXPECT_EQ(open_viewer_manual(), 0);
    ASSERT_EQ(g_prompts.size(), 1u);
    EXPECT_EQ(g_prompts[0].prompt, "No Acrobat Reader found!\nplease select a PDF reader");
    EXPECT_EQ(g_prompts[0].title, "Acrobat Reader");
    EXPECT_EQ(g_prompts[0].width, 60);
    EXPECT_EQ(g_prompts[0].filter, "Executables|*");
    EXPECT_EQ(g_prompts[0].proposed, "");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("reader.args")));  // only asked
    char stored[kSettingsTextSize] = "";
    ASSERT_EQ(settings_load("pdf_reader", "%s", stored), 0);
    EXPECT_EQ(std::string(stored), reader);

    EXPECT_EQ(open_viewer_manual(), 0);
    EXPECT_EQ(g_prompts.size(), 1u);
    const std::string marker = dir_.file("reader.args");
    // The reader runs as a process of its own, so the test polls for its marker, for at most 1000
    // * 10 ms, about 10 seconds.
    for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The script's own path comes first, then its arguments, which shows that the manual's path is
    // the only one passed.
    EXPECT_EQ(read_file(marker), reader + "\n" + manual + "\n");
}

TEST_F(ReaderTest, StoredChoiceIsProposedAndCancelRefuses) {
    dir_.write("inst/docu/manual/tool.pdf", "%PDF-1.4\n");
    ASSERT_EQ(settings_save("pdf_reader", "%s", "/opt/reader"), 0);
    // g_prompt_answer is empty, which the fake prompt treats as Cancel, so the call is refused
    // even though a reader is stored.
    EXPECT_EQ(open_manual_pdf("tool.pdf"), -1);
    ASSERT_EQ(g_prompts.size(), 1u);
    EXPECT_EQ(g_prompts[0].proposed, "/opt/reader");
}

TEST_F(ReaderTest, AReaderThatCannotStartIsReported) {
    const std::string manual = dir_.write("inst/docu/manual/viewer.pdf", "%PDF-1.4\n");
    // Sets the reader directly, so the failure comes from starting it and not from the choice.
    pdf_reader_set(dir_.file("no-such-reader").c_str());
    // The error box waits for an answer, so the Ok is queued before the call that raises it.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(start_pdf_reader(manual.c_str()), -1);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Adobe Acrobat error : the PDF reader could not be started ");
}

TEST_F(ReaderTest, InstallationDocuments) {
    dir_.write("inst/docu/rel_letter.txt", "release\n");
    dir_.write("inst/docu/vexa_license.txt", "licence\n");
    for (const auto& [show, text] : {std::pair{&show_release_letter, "release\r\n"},
                                     std::pair{&show_licence_text, "licence\r\n"}}) {
        // The expected text is copied into the lambda under its own name, because a structured
        // binding cannot be captured directly in C++17.
        plat::script_push(plat::step_run([text = std::string(text)](const ScriptContext& c) {
            EXPECT_EQ(plat::edit_text(ShellRecordOf(c.window)->drawing_child), text);
            EXPECT_EQ(plat::window_text(c.window), "File Display");
        }));
        plat::script_push(plat::step_close());
        show();
    }
    // The 1 is the fake editor's result passed through. notes.txt was never created, so the path
    // reaches the editor without the file having to exist.
    EXPECT_EQ(open_docu_file("notes.txt"), 1);
    EXPECT_EQ(g_edited, (std::vector<std::string>{install_ + "/docu/notes.txt"}));
}

}  // namespace
