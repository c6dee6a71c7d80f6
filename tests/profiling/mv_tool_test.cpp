// The profiling tool's window start, menus and toolbar, the Configure
// command and the Knowledge Base commands, driven as a user would drive
// them (scripted answers to every form).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "profiling/DAvuredViewer.h"
#include "profiling/KbCommands.h"
#include "profiling/KbFile.h"
#include "profiling/KbList.h"
#include "profiling/MvRules.h"
#include "profiling/MvSetup.h"
#include "profiling/MvState.h"
#include "viewer/model/model_tool_window.h"
#include "profiling/kb_compound.h"
#include "profiling/mv_fixture.h"
#include "profiling/profiling_register.h"
#include "forms/sbase_fixture.h"
#include "vuvod/ref_spectrum_fixture.h"
#include "data/services.h"
#include "patterns/segment_services.h"
#include "toolkit/WButtons.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "viewer/Viewer_menu.h"
#include "viewer/model/Viewer_manager.h"

namespace {

using forms_test::check;
using forms_test::choose_item;
using forms_test::ctrl_click;
using forms_test::push;
using forms_test::retype;
using forms_test::set_text;
using mv_test::MvTest;

// --- menus, toolbar and start ---------------------------------------------------------

std::string handler_name(MenuHandler h) {
    // Only the handlers listed here get a name in the dump. The other entries print without an
    // arrow, so the expected text says nothing about their handlers.
    static const std::map<MenuHandler, std::string> names = {{mv_configure, "mv_configure"},
                                                             {mv_ProfileCB, "mv_ProfileCB"}};
    const auto it = names.find(h);
    return it == names.end() ? "" : " -> " + it->second;
}

std::string dump_entries(const MenuEntry* entries, const std::string& menu) {
    std::ostringstream out;
    // An entry with a null label ends the table. Separators therefore need a label that is not
    // null, or the entries behind them would be lost.
    for (const MenuEntry* e = entries; e->label; ++e) {
        if (e->kind == kMenuSeparator) {
            out << menu << ": ----\n";
            continue;
        }
        // The mnemonic is cast to char so that it prints as a letter and not as its number.
        out << menu << ": \"" << e->label << "\" " << (e->submenu ? "submenu" : "command") << " "
            << static_cast<char>(e->mnemonic) << handler_name(e->handler) << "\n";
        // A submenu is written directly after the entry that opens it, with that entry's label in
        // front of its lines, so the text shows both nesting and order.
        if (e->submenu) out << dump_entries(e->submenu, e->label);
    }
    return out.str();
}

TEST(MvMenus, ProfileMenuOnTheToolsMenuBar) {
    // The list read below is filled by this call, so it has to come first.
    ASSERT_GT(build_menu_bar_list(kMvMenuIds), 0);
    const MenuEntry* profile = nullptr;
    const MenuEntry* analysis = nullptr;
    for (const MenuEntry* const* e = viewer_menu_bar_list(); *e; ++e) {
        if (std::string((*e)->label) == "Profile") profile = *e;
        if (std::string((*e)->label) == "Analysis") analysis = *e;
    }
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->kind, kMenuCascade);
    EXPECT_EQ(profile->mnemonic, 'P');
    // The same table is expected, not an equal copy, so the menu bar and mv_profile_menu cannot
    // drift apart.
    EXPECT_EQ(profile->submenu, mv_profile_menu());
    // This owner number is also among the menu ids that mv_start_tool hands to the viewer start.
    EXPECT_EQ(menu_table_of_owner(0x1000000), mv_profile_menu());
    // The whole menu is compared as one text, so a moved entry, a changed letter or a lost
    // separator fails. Knowledge Base entries show no handler because handler_name does not know
    // theirs.
    EXPECT_EQ(dump_entries(mv_profile_menu(), "Profile"),
              "Profile: \"Configure Vantor\" command C -> mv_configure\n"
              "Profile: \"Knowledge Base\" submenu K\n"
              "Knowledge Base: \"Show Knowledge Base\" command N\n"
              "Knowledge Base: \"Add reference to Knowledge Base\" command A\n"
              "Knowledge Base: \"Add compound to Knowledge Base\" command c\n"
              "Knowledge Base: \"Remove compound from Knowledge Base\" command R\n"
              "Knowledge Base: \"Edit compound in Knowledge Base\" command E\n"
              "Knowledge Base: ----\n"
              "Knowledge Base: \"Create new Knowledge Base from VUVOD\" command D\n"
              "Knowledge Base: ----\n"
              "Knowledge Base: \"Store Knowledge Base as Pattern\" command D\n"
              "Profile: ----\n"
              "Profile: \"Profile\" command P -> mv_ProfileCB\n");
    // The Analysis menu of the tool window carries the quantification entries.
    ASSERT_NE(analysis, nullptr);
    // Only the presence of the labels is tested, not their order, so other entries may stand
    // between them. The match is exact, including the trailing blank of the first label.
    std::vector<std::string> labels;
    for (const MenuEntry* e = analysis->submenu; e->label; ++e) labels.push_back(e->label);
    for (const char* label : {"1D deconvolution ", "show last 1D deconvolution", "show last pattern deconvolution",
                              "Automated quantification", "Special 1D manipultion", "Pattern quantification",
                              "Show last quantification"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
}

TEST(MvMenus, ToolbarButtons) {
    const ToolButton* b = mv_tool_buttons();
    struct Expected {
        const char* label;
        int image;
        const char* help;
        MenuHandler handler;
    };
    // The order is that of the toolbar, and the blanks around the labels and help texts are part
    // of the comparison.
    const Expected expected[] = {{"reload ", 34, "reload", mv_read_results},
                                 {"result file ", 36, " show result file", mv_show_result_file},
                                 {"panel ", 35, " show panel", mv_show_panel}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(b[i].label, expected[i].label);
        EXPECT_EQ(b[i].image, expected[i].image);
        EXPECT_EQ(b[i].flags, 0x401);
        EXPECT_STREQ(b[i].help, expected[i].help);
        EXPECT_EQ(b[i].handler, expected[i].handler);
    }
    // A null label after the third button ends the table.
    EXPECT_EQ(b[3].label, nullptr);
}

// What the window start was given.
struct StartCall {
    // The lists and texts are copied, so they can be checked after the call without relying on the
    // caller's arrays.
    std::vector<int> menu_ids, pairs;
    const ToolButton* buttons = nullptr;
    int shown = 0, available = 0;
    std::string button_key, title, viewer_key, pattern_key;
    std::vector<std::string> files;
};
// The start service is a plain function pointer and cannot carry data of its own, so the double
// leaves its record here.
StartCall g_start;

// Stands in for the viewer's start function: it opens no window, records what it was given and
// returns 0, which mv_start_tool must pass on. Its parameters have to match the service entry
// exactly.
int start_double(int, char**, const int* menu_ids, const int* pairs, const ToolButton* buttons, int shown,
                 int available, const char* button_key, const char* const* files, void*,
                 void (*)(int, char**, ShellRecord*), const char* title, const char* viewer_key,
                 const char* pattern_key) {
    // Starts from an empty record, or a second call would append to the lists of the first.
    g_start = StartCall{};
    // The number lists end with 0 and the file list with a null pointer. A 0 inside a list would
    // cut the record short.
    for (const int* p = menu_ids; *p; ++p) g_start.menu_ids.push_back(*p);
    for (const int* p = pairs; *p; ++p) g_start.pairs.push_back(*p);
    g_start.buttons = buttons;
    g_start.shown = shown;
    g_start.available = available;
    g_start.button_key = button_key;
    for (const char* const* f = files; *f; ++f) g_start.files.push_back(*f);
    g_start.title = title;
    g_start.viewer_key = viewer_key;
    g_start.pattern_key = pattern_key;
    return 0;
}

TEST(MvStart, PassesTheToolWindowToTheViewerStart) {
    // The present services are copied and just the start entry is exchanged, so the others keep
    // working as registered.
    ToolWindowServices calls = tool_window_services();
    calls.start = start_double;
    const ToolWindowServices old = install_tool_window_services(calls);
    // Writable arrays and a closing null pointer give the argument list the form that main
    // receives.
    char arg0[] = "viewer";
    char arg1[] = "-MV";
    char* argv[] = {arg0, arg1, nullptr};
    EXPECT_EQ(mv_start_tool(2, argv), 0);
    // Put back before the record is examined. The check above is an EXPECT, which goes on after a
    // failure, so this line is still reached.
    install_tool_window_services(old);
    EXPECT_EQ(g_start.menu_ids, (std::vector<int>{1, 4, 8, 16, 8192, 0x1000000, 64}));
    // The numbers are compared as one flat list whose order counts, because the double records
    // them without grouping.
    EXPECT_EQ(g_start.pairs, (std::vector<int>{2, 1, 0x20000, 4, 8, 32, 1, 0x10000, 64, 128, 1, 512, 1, 2048, 4096,
                                               1, 8192, 16384, 1, 32768}));
    EXPECT_EQ(g_start.buttons, mv_tool_buttons());
    EXPECT_EQ(g_start.shown, 34);
    EXPECT_EQ(g_start.available, 38);
    EXPECT_EQ(g_start.button_key, "button_config_davured");
    EXPECT_EQ(g_start.files, (std::vector<std::string>{"1r", "2rr", ".mol", ".hist", ".hdx", ".ascii", ".cdf"}));
    EXPECT_EQ(g_start.title, "Analytic Vantor");
    EXPECT_EQ(g_start.viewer_key, "davured_viewer_config");
    EXPECT_EQ(g_start.pattern_key, "davured_viewer_pattern_display");
}

// --- result buttons ---------------------------------------------------------------------

std::vector<std::string> g_urls;
// Records the address in place of opening a browser.
void url_double(const char* url) { g_urls.push_back(url); }

class MvToolTest : public MvTest {
protected:
    // An empty rule base keeps new states at their defaults without a message. The address list is
    // global and must be cleared, or a test would see the entries of the one before.
    void SetUp() override {
        MvTest::SetUp();
        std::ofstream(installed_rules()) << "";
        ProfilingViewerCalls calls = profiling_viewer_calls();
        calls.url_open = url_double;
        old_calls_ = profiling_viewer_calls_install(calls);
        g_urls.clear();
    }
    // The viewer calls are restored before the base class takes its own set-up down, so that the
    // double does not reach later tests.
    void TearDown() override {
        profiling_viewer_calls_install(old_calls_);
        MvTest::TearDown();
    }
    ProfilingViewerCalls old_calls_{};
};

TEST_F(MvToolTest, ResultButtonsBeforeAndAfterAState) {
    // One answer for each of the two buttons: without a state on the window both show a message
    // and return.
    push({ok(), ok()});
    mv_show_panel(nullptr, &shell_, nullptr);
    mv_show_result_file(nullptr, &shell_, nullptr);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0].text, "Profile first");
    EXPECT_EQ(shown()[1].text, "calculate first");
    // The window takes over ownership of the state; s only looks at it and stays usable as long as
    // the window keeps that state.
    ProfilingState* s = mv_window_state_set(viewer_.get(), mv_state_new());
    ASSERT_NE(s, nullptr);
    std::snprintf(s->result_path, sizeof s->result_path, "%s", dir_.file("res").c_str());
    // html_report decides the route: 1 hands mprofile.html in the result folder to the URL call, 0
    // shows mprofile.txt in a text window.
    s->html_report = 1;
    mv_show_result_file(nullptr, &shell_, nullptr);
    EXPECT_EQ(g_urls, (std::vector<std::string>{dir_.file("res") + "/mprofile.html"}));
    // The text result opens at the current spectrum's line.
    s->html_report = 0;
    dir_.write("res/mprofile.txt", "header\nspectrum /data/a\nspectrum /data/b\n");
    // The buffer belongs to the state, so the two names remain valid for as long as the state
    // does.
    s->names_buffer = std::make_unique<char[]>(2 * kMvNameSize);
    s->spectrum_names[0] = s->names_buffer.get();
    s->spectrum_names[1] = s->names_buffer.get() + kMvNameSize;
    std::snprintf(s->spectrum_names[0], kMvNameSize, "/data/a");
    std::snprintf(s->spectrum_names[1], kMvNameSize, "/data/b");
    s->spectrum_count = 2;
    // Index 1 is /data/b, the name looked up in the text file.
    s->current_spectrum = 1;
    // The steps run while the window is open inside the call below. The edit control holds its
    // text with CR/LF, although the file has plain line ends.
    push({plat::step_run([](const plat::ScriptContext& c) {
              ShellRecord* r = ShellRecordOf(c.window);
              EXPECT_EQ(plat::window_text(r->window), "File Display");
              EXPECT_EQ(plat::edit_text(r->drawing_child), "header\r\nspectrum /data/a\r\nspectrum /data/b\r\n");
          }),
          plat::step_close()});
    mv_show_result_file(nullptr, &shell_, nullptr);
    // Lines are counted from 0: the header is 0, /data/a is 1 and /data/b is 2.
    EXPECT_EQ(kb_find_line(dir_.file("res/mprofile.txt").c_str(), "/data/b"), 2);
}

TEST_F(MvToolTest, ReadResultsReportsWhatItCannotRead) {
    const std::string result = dir_.file("result");
    // The folder exists but is empty, so the form accepts it and the failure comes from the
    // missing settings file.
    std::filesystem::create_directories(result);
    // The title is checked first, so a wrong form is reported before the path is typed. The last
    // step answers the error message.
    push({check([](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), "Read Analytic Vantor Results"); }),
          set_text(0, result), plat::step_click("OK"), ok()});
    mv_read_results(nullptr, &shell_, nullptr);
    EXPECT_EQ(shown().back().text, "error reading settings file\n" + result + "/settings");
    // Every way out has to set the command state back to 0; a window left busy would refuse the
    // next command.
    EXPECT_EQ(viewer_->command_state, 0);
    // The settings are read; the rules are missing.
    auto stored = std::make_unique<ProfilingState>();
    // One field is then moved away from its default, which later shows that the settings came from
    // the file.
    mv_state_defaults(stored.get());
    std::snprintf(stored->weights_file, sizeof stored->weights_file, "stored_weights.txt");
    ASSERT_EQ(mv_setup_write(stored.get(), (result + "/settings").c_str(), 0), 0);
    // Two messages are answered this time, and the one examined below is the last.
    push({set_text(0, result), plat::step_click("OK"), ok(), ok()});
    mv_read_results(nullptr, &shell_, nullptr);
    EXPECT_EQ(shown().back().text, "error reading rulebase file\n" + result + "/rules");
    // The failed rules do not undo the settings: the window has a state with the stored weights
    // file and the result folder, but no run is marked.
    ProfilingState* s = mv_window_state(viewer_.get());
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->weights_file, "stored_weights.txt");
    EXPECT_STREQ(s->compounds.result_folder, result.c_str());
    EXPECT_EQ(s->run_state, 0);
    EXPECT_EQ(viewer_->command_state, 0);
}

// The handler of a menu entry, found by its labels from the Profile menu on.
MenuHandler menu_handler(std::initializer_list<const char*> labels) {
    // Walks down one menu level for each label. An unknown label gives null, and so does a label
    // looked for below a plain command, since that has no submenu to search.
    const MenuEntry* entries = mv_profile_menu();
    const MenuEntry* found = nullptr;
    for (const char* label : labels) {
        found = nullptr;
        // The test of e covers an entry without a submenu, where entries is null. If a label
        // occurs twice on one level, the last one counts.
        for (const MenuEntry* e = entries; e && e->label; ++e)
            if (std::string(e->label) == label) found = e;
        if (!found) return nullptr;
        entries = found->submenu;
    }
    return found ? found->handler : nullptr;
}

// Runs a Knowledge Base menu entry on the window.
void choose_kb(const char* label, ShellRecord* shell) {
    // Finding the handler by its label also tests that the menu entry leads to the right command.
    // The assertion ends only this helper, not the calling test.
    MenuHandler h = menu_handler({"Knowledge Base", label});
    ASSERT_NE(h, nullptr) << label;
    h(nullptr, shell, nullptr);
}

// --- Configure ---------------------------------------------------------------------------

// Sets the text of the field whose label starts with label.
plat::ScriptStep set_field(const std::string& label, const std::string& text) {
    // Label and text are captured by value because the step runs later, when the caller's strings
    // may already be gone.
    return check([label, text](DialogRecord* d) {
        for (std::size_t i = 0; i < d->field_table.size(); ++i) {
            const char* l = d->field_table[i].label;
            // rfind with position 0 tests for a beginning, so "expno 1D" also finds a longer
            // label. The first match wins, and fields without a label are passed over.
            if (l && std::string(l).rfind(label, 0) == 0) {
                ButtonTextSet(d->controls[i], text.c_str());
                return;
            }
        }
        // Without this failure a renamed field would leave the form unchanged and the cause would
        // be hard to see.
        ADD_FAILURE() << "no field " << label;
    });
}

TEST_F(MvToolTest, ConfigureWritesThePerUserRuleBase) {
    const std::string copy = session_file("vantor_rulebase.txt");
    // First round: the value is typed but the form is cancelled, so no per-user copy may appear.
    push({check([](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), "Analytical Vantor Rulebase"); }),
          set_field("expno 1D", "17"), plat::step_click("Cancel")});
    mv_configure(nullptr, &shell_, nullptr);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(viewer_->command_state, 0);
    // Second round: the same change with OK, started through the menu entry this time. The value
    // has to be typed again because the cancelled form kept nothing.
    push({set_field("expno 1D", "17"), plat::step_click("OK")});
    menu_handler({"Configure Vantor"})(nullptr, &shell_, nullptr);
    EXPECT_EQ(viewer_->command_state, 0);
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_NE(vexa_test::read_file(copy).find("EXPNO_1D = 17\n"), std::string::npos);
    // A new window's state reads the changed value back.
    std::unique_ptr<ProfilingState> fresh = mv_state_new();
    // Loads through the normal route, which prefers the per-user copy to the installed rule base.
    ASSERT_EQ(mv_rulebase_defaults(fresh.get()), 0);
    EXPECT_EQ(fresh->expnos[kExpno1d], 17);
}

// --- Knowledge Base commands ------------------------------------------------------------

// Field of region 0 in column col of the resonance page.
constexpr int region_field(int col) { return col * 14 + 3; }

// Scripts the forms of the Knowledge Base commands. The answers are used up in the order they are
// pushed, so a test calls answer_location first, then the answers of the command's own forms, and
// the command last.
class KbCommandTest : public MvToolTest {
protected:
    // The location form with the knowledge base's path.
    void answer_location() {
        // The title check catches a command that opens another form first. Field 1 takes the path.
        push({check([](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), "Load knowledge base"); }),
              set_text(1, kb_), plat::step_click("OK")});
    }
    // The compound wizard: name, one region with a shape, protons and couplings.
    void answer_compound(const char* name, const char* left, const char* right, int shape, const char* protons,
                         const char* coupling) {
        // The answers follow the wizard's pages: the name, Next, the first region, Next, OK.
        // Columns are 14 fields apart, so the right bound is field 1 * 14 + 3 = 17 and the
        // coupling field 7 * 14 + 3 = 101.
        push(retype(0, name));
        push({plat::step_click(kDialogIdNext)});
        push(retype(region_field(0), left));
        push(retype(region_field(1), right));
        push(retype(region_field(4), protons));
        push({choose_item(region_field(6), shape)});
        push(retype(region_field(7), coupling));
        push({plat::step_click(kDialogIdNext), plat::step_click(kDialogIdOK)});
    }
    // Reads the file anew each time, so the tests see what a command stored and not what it held
    // in memory. The reader delivers the compounds separately, and they are then moved into the
    // list.
    KbCompoundList read_kb(int need_reference = 0) {
        KbCompoundList list;
        KbCompounds read;
        kb_read_file(kb_.c_str(), read, &list, need_reference, 600.0, 0.0);
        for (auto& c : read) kb_append_compound(&list, std::move(c));
        return list;
    }
    // Base classes are constructed before members, so dir_ is ready here. The file itself does not
    // exist until a command or a test writes it.
    std::string kb_ = dir_.file("kb.txt");
};

// Position of the doublet in the shape list; the stored code "D" confirms it below.
constexpr int kShapeD = 1;

TEST_F(KbCommandTest, AddShowAndRemoveCompounds) {
    // All answers are queued before the command starts, because it returns only after its forms
    // are closed.
    answer_location();
    answer_compound("alanine", "1.50", "1.44", kShapeD, "3", "7.2");
    choose_kb("Add compound to Knowledge Base", &shell_);
    EXPECT_EQ(viewer_->command_state, 0);
    {
        KbCompoundList list = read_kb();
        ASSERT_EQ(list.count, 1);
        const KbCompound& a = *list.compounds[0];
        EXPECT_STREQ(a.name, "alanine");
        // Kind 1 is an ordinary compound, in contrast to the reference kind 0.
        EXPECT_EQ(a.kind, 1);
        ASSERT_EQ(a.region_count, 1);
        EXPECT_EQ(a.region_x1[0], 1.50);
        EXPECT_EQ(a.region_x2[0], 1.44);
        EXPECT_EQ(a.protons[0], 3);
        EXPECT_STREQ(a.multip[0], "D");
        // A doublet has two lines and so a single gap, which is the coupling as typed, 7.2.
        EXPECT_EQ(a.n_coup[0], 1);
        EXPECT_EQ(a.spacing[0][0], 7.2);
    }
    answer_location();
    answer_compound("lactate", "1.35", "1.31", kShapeD, "3", "6.9");
    choose_kb("Add compound to Knowledge Base", &shell_);
    {
        KbCompoundList list = read_kb();
        ASSERT_EQ(list.count, 2);
        // The new compound goes behind the existing one, so alanine keeps slot 0.
        EXPECT_STREQ(list.compounds[1]->name, "lactate");
        EXPECT_EQ(list.compounds[1]->spacing[0][0], 6.9);
    }
    // Show: the file in the text window.
    answer_location();
    push({plat::step_run([](const plat::ScriptContext& c) {
              const std::string text = plat::edit_text(ShellRecordOf(c.window)->drawing_child);
              EXPECT_NE(text.find("METABOLITE = \"alanine\""), std::string::npos);
              EXPECT_NE(text.find("METABOLITE = \"lactate\""), std::string::npos);
          }),
          plat::step_close()});
    choose_kb("Show Knowledge Base", &shell_);
    // Remove lactate, then try slot 0: it stays.
    answer_location();
    push({ctrl_click(1), plat::step_click("OK")});
    choose_kb("Remove compound from Knowledge Base", &shell_);
    KbCompoundList list = read_kb();
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(list.compounds[0]->name, "alanine");
    answer_location();
    push({ctrl_click(0), plat::step_click("OK")});
    kb_cmd_remove(nullptr, &shell_, nullptr);
    EXPECT_EQ(read_kb().count, 1);
    EXPECT_EQ(viewer_->command_state, 0);
    // The location form also records the path in the session's file history.
    EXPECT_NE(vexa_test::read_file(dir_.file("home/MO_SESSION/file_history")).find("Knowledgebase"),
              std::string::npos);
}

TEST_F(KbCommandTest, ReferenceAnsweredNoAddsAnOrdinaryCompound) {
    // Starts with a file that already has a reference, so that the command has to ask about it.
    // The answer No must keep TSP and add the new compound as an ordinary one.
    KbCompoundList start;
    auto ref = kb_compound_new();
    std::snprintf(ref->name, kKbNameSize, "TSP");
    ref->kind = 0;
    ref->region_count = 1;
    ref->region_x1[0] = 0.1;
    ref->region_x2[0] = -0.1;
    kb_append_compound(&start, std::move(ref));
    ASSERT_EQ(kb_write(&start, kb_.c_str()), 0);
    answer_location();
    push({plat::step_answer(plat::BoxResult::No)});
    answer_compound("DSS", "0.05", "-0.05", kShapeD, "9", "1.0");
    choose_kb("Add reference to Knowledge Base", &shell_);
    // This read asks for a reference; TSP in slot 0 provides it.
    KbCompoundList list = read_kb(1);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.compounds[0]->kind, 0);
    EXPECT_STREQ(list.compounds[1]->name, "DSS");
    EXPECT_EQ(list.compounds[1]->kind, 1);
}

TEST_F(KbCommandTest, EveryExitReleasesTheCommandState) {
    // Cancel of the location form.
    push({plat::step_click("Cancel")});
    // The command is called directly, and no further answers are queued, so a second form after
    // Cancel would find no step.
    kb_cmd_add_compound(nullptr, &shell_, nullptr);
    EXPECT_EQ(viewer_->command_state, 0);
    // Cancel of the compound wizard.
    answer_location();
    push({plat::step_click("Cancel")});
    kb_cmd_add_compound(nullptr, &shell_, nullptr);
    EXPECT_EQ(viewer_->command_state, 0);
    // Cancelling the wizard must not leave an empty knowledge base behind.
    EXPECT_FALSE(std::filesystem::exists(kb_));
    // A compound without a region is refused.
    answer_location();
    push(retype(0, "empty"));
    // The second Next leaves the region page with nothing filled in; the last step answers the
    // refusal.
    push({plat::step_click(kDialogIdNext), plat::step_click(kDialogIdNext), ok()});
    kb_cmd_add_compound(nullptr, &shell_, nullptr);
    // Compares the beginning only, so further text in the message does not matter.
    EXPECT_EQ(shown().back().text.rfind("Error\nCompound must have at least one signal region", 0), 0u);
    EXPECT_EQ(viewer_->command_state, 0);
    // A missing file to show, remove or edit.
    for (auto command : {kb_cmd_show, kb_cmd_remove, kb_cmd_edit}) {
        // The file is still missing, since none of the exits above wrote it. Each of the three
        // commands is expected to show one message and release the window.
        answer_location();
        push({ok()});
        command(nullptr, &shell_, nullptr);
        EXPECT_EQ(viewer_->command_state, 0);
    }
    // A command while another runs is refused; the running one goes on.
    viewer_->command_state = kCommandBusy;
    // No answer for the location form is queued: the refusal has to come before any form opens.
    push({ok()});
    kb_cmd_show(nullptr, &shell_, nullptr);
    // The refused command must not clear a state it did not set, or a third command could start
    // while the first still runs.
    EXPECT_EQ(viewer_->command_state, kCommandBusy);
    // Reset by hand, because no command is really running that would do it.
    viewer_->command_state = 0;
}

// --- coupling texts of the compound dialog -------------------------------------------------

TEST(KbCouplings, TextsGiveTheSpacings) {
    struct Case {
        const char* code;
        const char* text;
        std::vector<double> spacings;
    };
    // Spacings are the gaps between neighbouring lines. For DD with 7.2 and 1.5 the lines lie at
    // 0, 1.5, 7.2 and 8.7, giving 1.5, 5.7, 1.5. For DT with 7.0 and 1.0 they lie at 0, 1, 2, 7, 8
    // and 9, giving 1, 1, 5, 1, 1. A plain D with two numbers keeps both as typed, and "0" gives
    // no spacing.
    const Case cases[] = {
        {"T", "7.2", {7.2, 7.2}},
        {"DD", "7.2,1.5", {1.5, 5.7, 1.5}},
        {"D", "7.2,1.5", {7.2, 1.5}},
        {"DT", "7.0,1.0", {1.0, 1.0, 5.0, 1.0, 1.0}},
        {"D", "0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.text);
        auto k = kb_compound_new();
        k->region_count = 1;
        std::snprintf(k->multip[0], kKbMultipSize, "%s", c.code);
        kb_spacings_from_text(k.get(), 0, c.text);
        // A tolerance is needed because gaps such as 7.2 - 1.5 are calculated and need not equal
        // the literal 5.7 exactly.
        for (std::size_t i = 0; i < c.spacings.size(); ++i) EXPECT_NEAR(k->spacing[0][i], c.spacings[i], 1e-12) << i;
        if (c.spacings.empty()) EXPECT_EQ(k->n_coup[0], 0);
    }
    // The text the dialog shows for such regions.
    auto k = kb_compound_new();
    std::snprintf(k->multip[0], kKbMultipSize, "DD");
    kb_spacings_from_text(k.get(), 0, "7.2,1.5");
    // The couplings are worked back from the gaps: 1.5 is the first, and 1.5 + 5.7 gives 7.2. The
    // smaller comes first whatever the order typed, with two decimals.
    EXPECT_EQ(kb_coupling_text(*k, 0), "1.50,7.20");
    std::snprintf(k->multip[1], kKbMultipSize, "T");
    kb_spacings_from_text(k.get(), 1, "6.5");
    // A triplet has two equal gaps but only one coupling, so the number appears once.
    EXPECT_EQ(kb_coupling_text(*k, 1), "6.50");
}

TEST(KbCouplings, EmptyRegionSlotsDisappear) {
    auto k = kb_compound_new();
    char couplings[kKbMaxRegions][kKbCouplingTextSize] = {};
    // The middle slot has both bounds at zero, which marks it as empty although it has a name and
    // a shape.
    const double bounds[3][2] = {{3.0, 2.9}, {0.0, 0.0}, {2.0, 1.9}};
    for (int r = 0; r < 3; ++r) {
        k->region_x1[r] = bounds[r][0];
        k->region_x2[r] = bounds[r][1];
        std::snprintf(k->multip[r], kKbMultipSize, "%s", r == 2 ? "T" : "S");
        std::snprintf(k->region_name[r], kKbRegionNameSize, "r%d", r);
    }
    // The text belongs to old slot 2 and has to move with its region, or the triplet would end up
    // without a coupling.
    std::snprintf(couplings[2], kKbCouplingTextSize, "7.0");
    // Returns the number of regions left. The last three arguments may be null.
    EXPECT_EQ(kb_compact_regions(k.get(), couplings, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(k->region_count, 2);
    // Region r2 closes the gap and now stands in slot 1, with its bounds and name.
    EXPECT_STREQ(k->region_name[1], "r2");
    EXPECT_EQ(k->region_x1[1], 2.0);
    // Peaks and spacings are derived during the move: a triplet has 3 lines and two gaps of 7.0,
    // the second of which is checked next.
    EXPECT_EQ(k->npeaks[1], 3);
    EXPECT_EQ(k->spacing[1][1], 7.0);
    // The slot that became free at the end is cleared, so no second copy of r2 remains.
    EXPECT_EQ(k->region_x1[2], 0.0);
}


// "Create new Knowledge Base from VUVOD" on a disk spectra base of three
// synthetic references: the new knowledge base reads back.
TEST_F(KbCommandTest, CreateFromSpectraBaseReferences) {
    const std::string base = dir_.file("base");
    std::string contents;
    // One list of peak positions for each reference. Their lengths, 2, 1 and 3, are the region
    // counts expected at the end.
    const std::vector<std::vector<double>> shifts{{7.0, 3.0}, {6.0}, {4.0, 2.0, 1.0}};
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        const std::string c = "compound" + std::to_string(i), folder = base + "/ref/" + c + "/" + c + "_1h";
        // 16384 points cover 10 down to 0 ppm, so point k lies at 10 - k * 10 / 16384; the peak at
        // 7.0 falls near point 4915.
        std::vector<std::int32_t> p(16384);
        for (std::size_t k = 0; k < p.size(); ++k) {
            double v = 0.0;
            // Each peak is a Lorentzian of height 1e6 with a half width of 0.002 ppm at half
            // height, a little over 3 points. The peaks are so far apart that they stay separate.
            for (const double at : shifts[i]) v += 1e6 / (1.0 + std::pow((10.0 - k * 10.0 / 16384 - at) / 0.002, 2));
            p[k] = static_cast<std::int32_t>(v);
        }
        vuvod_test::write_compressed_1d(folder, p);
        // The contents file names each spectrum relative to the base folder, so the paths must
        // match the folders written just above.
        contents += "./ref/" + c + "/" + c + "_1h/1r.cpr\n";
    }
    dir_.write("base/vuvod.contents", contents);
    forms_test::register_sbases(dir_, {base + "/"});
    // The spectra-base selection and the pattern integration of the program.
    struct ServicesScope {
        // A member initialiser runs before the constructor body, so the services are remembered
        // before anything is registered.
        DataServices old_data = data_services_registered();
        ServicesScope() {
            vuvod_register_services();
            // Works on a copy, so old_data stays unchanged for the destructor.
            DataServices t = old_data;
            segment_services_fill(&t);
            data_services_register(t);
        }
        // Restores the services however the test ends, including the early return of a failed
        // ASSERT.
        ~ServicesScope() {
            data_services_register(old_data);
        }
    } const services;
    answer_location();
    push({ok()});  // which spectra to choose
    push({check([](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), "Select from spectra bases"); }),
          plat::step_click("OK"), plat::step_click_line(0), ctrl_click(1), ctrl_click(2), plat::step_click("OK")});
    push({plat::step_answer(plat::BoxResult::No), plat::step_answer(plat::BoxResult::No)});  // no HSQC, no COSY
    push({check([](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), "Create knowledge base"); }),
          plat::step_click("OK")});  // the expansions
    choose_kb("Create new Knowledge Base from VUVOD", &shell_);
    // No step may be left over; a remaining one would mean that an expected form or question never
    // appeared.
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(viewer_->command_state, 0);
    KbCompoundList list = read_kb();
    ASSERT_EQ(list.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(list.compounds[i]->name), "compound" + std::to_string(i));
        // Well separated peaks each become a region of their own, so the count equals the number
        // of shifts given for that reference.
        EXPECT_EQ(list.compounds[i]->region_count, static_cast<int>(shifts[static_cast<std::size_t>(i)].size()));
    }
}

}  // namespace
