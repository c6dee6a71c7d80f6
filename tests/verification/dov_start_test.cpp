// The start of the structure-verification tool in its three modes: the
// tables the window start gets, the settings it loads and stores, the
// initial state, the window-ready call-back and the menus.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/menu_system.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WButtons.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "toolkit/settings_store.h"
#include "toolkit/unbuilt.h"
#include "verification/dov_common.h"
#include "verification/dov_menus.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_startup.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// What the recording window start received.
struct StartRecord {
    // Counts calls, so a test can tell "started once" (1) from "never reached the window" (0).
    int calls = 0;
    // Both lists are held without their closing zero, as zero_ended drops it.
    std::vector<int> menus, groups;
    int buttons = 0;
    int shown = 0, available = 0;
    // A null pointer is kept as the text "<null>", so a missing key and an empty key stay
    // distinguishable in the expectations.
    std::string button_key, title, viewer_key, pattern_key;
    std::vector<std::string> files;
    void* record = nullptr;
    ToolWindowReady ready = nullptr;
    // The state as the window saw it.
    DovState seen;
};
// Global because the window start is installed as a plain function and has no other place to leave
// its results. It outlives a test, so SetUp clears it.
StartRecord g_record;

// Copies the values up to, but not including, the first 0. A null pointer gives an empty vector,
// so the caller needs no check of its own.
std::vector<int> zero_ended(const int* v) {
    std::vector<int> out;
    for (int i = 0; v && v[i]; ++i) out.push_back(v[i]);
    return out;
}

// Takes the place of the real window start: it copies its arguments into g_record and returns 0
// without opening anything. The signature has to match the start member of ToolWindowServices,
// because SetUp assigns it there.
int recording_start(int, char**, const int* menus, const int* groups, const ToolButton* buttons, int shown,
                    int available, const char* button_key, const char* const* files, void* record,
                    ToolWindowReady ready, const char* title, const char* viewer_key, const char* pattern_key) {
    StartRecord& r = g_record;
    ++r.calls;
    r.menus = zero_ended(menus);
    r.groups = zero_ended(groups);
    // The button table ends at the entry whose label is null; a null table counts as 0 buttons.
    for (int i = 0; buttons && buttons[i].label; ++i) ++r.buttons;
    r.shown = shown;
    r.available = available;
    r.button_key = button_key ? button_key : "<null>";
    r.title = title ? title : "<null>";
    r.viewer_key = viewer_key ? viewer_key : "<null>";
    r.pattern_key = pattern_key ? pattern_key : "<null>";
    // The file list ends with a null pointer. Names are appended, so a second call on an uncleared
    // record would add to the first call's list.
    for (int i = 0; files && files[i]; ++i) r.files.emplace_back(files[i]);
    r.record = record;
    r.ready = ready;
    // The state is copied at the moment of the call. Tests that read seen therefore check what the
    // window was handed, not what the state became after the start returned. The cast relies on
    // record pointing to a DovState.
    if (record) r.seen = *static_cast<DovState*>(record);
    return 0;
}

// Runs dov_start_tool against the recorder instead of a real window. The service table is shared
// by the process, so the table found in SetUp is kept in old_ and put back in TearDown.
class DovStartTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        g_record = StartRecord{};
        // Only start is set; every other service keeps the value of a default-constructed table.
        // DovWindowTest instead begins with a copy of the current table.
        ToolWindowServices recording;
        recording.start = recording_start;
        old_ = install_tool_window_services(recording);
    }
    void TearDown() override {
        install_tool_window_services(old_);
        // A test may end with a forced failure still pending, as
        // ResetWithoutAllocationKeepsBuffers can; setting 0 here keeps it from hitting the next
        // test.
        dov_force_allocation_failure(0);
        GuiTest::TearDown();
    }
    // Builds the smallest valid command line: one program name in a writable array, closed by a
    // null pointer, with argc 1.
    int start(int mode) {
        char name[] = "viewer";
        char* argv[] = {name, nullptr};
        return dov_start_tool(1, argv, mode);
    }
    ToolWindowServices old_;
};

TEST_F(DovStartTest, EachModeHandsTheWindowItsTables) {
    // The same group list is expected in all three modes. The value 1 recurs between the others,
    // and the comparison is sensitive to order, so moving one entry in the tool's table fails
    // every case.
    const std::vector<int> groups = {2, 1, 4, 8, 64, 1, 256, 1, 512, 1, 2048, 4096, 1, 8192, 16384, 1, 32768};
    // Shared by the Dov and Quessa cases. The Zanthe case expects the same eight names but ends in
    // .ascii, .cdf, .hist, so the order matters too.
    const std::vector<std::string> dov_files = {"1r", "2rr", ".mol", ".sdf", ".sd", ".hist", ".cdf", ".ascii"};
    struct Case {
        int mode;
        std::vector<int> menus;
        int buttons;
        const char* button_key;
        std::vector<std::string> files;
        const char* title;
        const char* viewer_key;
        const char* pattern_key;
    };
    // Zanthe is the only mode with tool buttons, ten of them, and Quessa the only one that passes
    // no pattern key, which the recorder turns into "<null>".
    const Case cases[] = {
        {kDovModeDov, {1, 4, 8, 0x100, 0x40}, 0, "button_config_zanthe", dov_files, "Quality control",
         "dov_viewer_config", "dov_viewer_pattern_display"},
        {kDovModeZanthe, {1, 4, 0x200, 0x800, 0x40}, 10, "button_config_dov",
         {"1r", "2rr", ".mol", ".sdf", ".sd", ".ascii", ".cdf", ".hist"}, "Combichem", "dov_viewer_config",
         "dov_viewer_pattern_display"},
        {kDovModeQuessa, {1, 4, 8, 0x10000000, 0x40}, 0, "button_config_zanthe", dov_files, "Drug Discovery",
         "config_viewer_config", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Needed for each mode: without it calls would reach 2 in the second round, and buttons
        // and files would pile up.
        g_record = StartRecord{};
        ASSERT_EQ(start(c.mode), 0);
        ASSERT_EQ(g_record.calls, 1);
        EXPECT_EQ(g_record.menus, c.menus);
        EXPECT_EQ(g_record.groups, groups);
        EXPECT_EQ(g_record.buttons, c.buttons);
        EXPECT_EQ(g_record.shown, 54);
        EXPECT_EQ(g_record.available, 54);
        EXPECT_EQ(g_record.button_key, c.button_key);
        EXPECT_EQ(g_record.files, c.files);
        EXPECT_EQ(g_record.title, c.title);
        EXPECT_EQ(g_record.viewer_key, c.viewer_key);
        EXPECT_EQ(g_record.pattern_key, c.pattern_key);
        // The window must get the tool's one shared state itself, not a copy, since later look-ups
        // compare against the same address.
        EXPECT_EQ(g_record.record, dov_tool_state());
        EXPECT_EQ(g_record.ready, &dov_window_ready);
        // Only the Dov mode starts with a calculation mode already set; the other two start at 0.
        // The value of last_run_modes is 5 in all three.
        EXPECT_EQ(g_record.seen.calculation_modes, c.mode == kDovModeDov ? 0x1000 : 0);
        EXPECT_EQ(g_record.seen.last_run_modes, 5);
    }
}

// Nothing is stored beforehand, so every value seen here is a built-in default. The second half
// checks that the start also writes the defaults out, which means the next start finds its keys.
TEST_F(DovStartTest, InitialValuesAndMissingSettings) {
    ASSERT_EQ(start(kDovModeZanthe), 0);
    const DovState& s = g_record.seen;
    EXPECT_EQ(s.current_number, 1);
    EXPECT_EQ(s.entry_count, 0);
    EXPECT_EQ(s.calculation_modes, 0);
    EXPECT_EQ(s.navigation_mode, 0);
    EXPECT_EQ(s.display_flags, 1);
    EXPECT_EQ(s.panel_horizontal, 12);
    EXPECT_EQ(s.panel_vertical, 8);
    for (int w : s.weights) EXPECT_EQ(w, 0);
    EXPECT_EQ(s.run_pattern_file, "prediction.txt");
    EXPECT_EQ(s.pattern_file, "pattern.asc");
    EXPECT_EQ(s.molecule_extension, ".mol");
    EXPECT_EQ(s.input_file, "");
    // The left limit is greater than the right (-0.7 against -5.0) and the bottom greater than the
    // top (120 against 100), so code that uses these limits can't assume an ascending range.
    EXPECT_FLOAT_EQ(s.noise_left, -0.7f);
    EXPECT_FLOAT_EQ(s.noise_right, -5.0f);
    EXPECT_FLOAT_EQ(s.noise_bottom, 120.0f);
    EXPECT_FLOAT_EQ(s.noise_top, 100.0f);
    EXPECT_FLOAT_EQ(s.multiplication_factor, 0.000001f);
    EXPECT_FLOAT_EQ(s.peak_epsilon_w1, 0.2f);
    // -1 stands for no choice here, while chosen_fragment below starts at 1.
    EXPECT_EQ(s.chosen_chemistry_pattern, -1);
    EXPECT_EQ(s.chosen_chemistry_record, -1);
    EXPECT_EQ(s.position_names.size(), 10u);
    // Each position starts with one fragment, and that one is chosen. The choice counts from 1, so
    // 1 means the first fragment.
    for (int i = 0; i < kDovMaxPositions; ++i) {
        EXPECT_EQ(s.fragments_per_position[static_cast<std::size_t>(i)], 1);
        EXPECT_EQ(s.chosen_fragment[static_cast<std::size_t>(i)], 1);
    }
    // After the start the keys are stored.
    int nav = -1, flags = -1, h = 0, v = 0;
    // Both variables start at -1, a value the defaults don't use, so a load that returned 0
    // without filling them would still be noticed.
    EXPECT_EQ(settings_load("dov_display", "%d %d", &nav, &flags), 0);
    EXPECT_EQ(nav, 0);
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(settings_load("datapanel_geometry", "%d %d", &h, &v), 0);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(v, 8);
    std::string pattern, extension;
    EXPECT_EQ(settings_load("dov_file_options", "%s %s", &pattern, &extension), 0);
    EXPECT_EQ(pattern + " " + extension, "pattern.asc .mol");
}

// Stores non-default values first and then starts the tool. Display, panel and weight settings
// must be taken over, while the stored file options give way to the defaults.
TEST_F(DovStartTest, StoredSettingsAreReadAndWrittenInTheirOrder) {
    ASSERT_EQ(settings_save("dov_display", "%d %d", 2, 48), 0);
    ASSERT_EQ(settings_save("datapanel_geometry", "%d %d", 6, 4), 0);
    // These two values must not survive: the state shows pattern.asc and .mol, and after the start
    // the stored key holds those as well.
    ASSERT_EQ(settings_save("dov_file_options", "%s %s", "x.asc", ".sdf"), 0);
    // One %d for each of the twenty weights; the format and the number of values or targets have
    // to be changed together.
    constexpr const char kTwenty[] = "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d";
    SettingsValue stored[20];
    // Stores 1 to 20, all different, so that a swapped group or a shifted element shows up as a
    // wrong number.
    for (int i = 0; i < 20; ++i) stored[i] = {SettingsValue::kInt, nullptr, i + 1, 0.0};
    ASSERT_EQ(settings_save_values("result.weights", kTwenty, std::span<const SettingsValue>(stored)), 0);
    ASSERT_EQ(start(kDovModeZanthe), 0);
    const DovState& s = g_record.seen;
    EXPECT_EQ(s.navigation_mode, 2);
    EXPECT_EQ(s.display_flags, 48);
    EXPECT_EQ(s.panel_horizontal, 6);
    EXPECT_EQ(s.panel_vertical, 4);
    EXPECT_EQ(s.pattern_file, "pattern.asc");
    EXPECT_EQ(s.molecule_extension, ".mol");
    // Stored order: Zanthe, cross check, external, iteration, simple match.
    auto group = [&s](int g) {
        // Group g occupies four neighbouring weights from g * 4; group 2, for example, covers the
        // elements 8 to 11. Looking groups up by their constants keeps the check independent of
        // how the groups are ordered in memory.
        return std::vector<int>(s.weights.begin() + g * 4, s.weights.begin() + g * 4 + 4);
    };
    EXPECT_EQ(group(kWeightZanthe), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(group(kWeightCrossCheck), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(group(kWeightExternal), (std::vector<int>{9, 10, 11, 12}));
    EXPECT_EQ(group(kWeightIteration), (std::vector<int>{13, 14, 15, 16}));
    EXPECT_EQ(group(kWeightSimpleMatch), (std::vector<int>{17, 18, 19, 20}));
    int back[20] = {};
    SettingsTarget targets[20];
    for (int i = 0; i < 20; ++i) targets[i] = {SettingsTarget::kInt, &back[i], 0};
    // Reads back what the start has stored. Saving must use the same group order as loading; if
    // only one of them changed, the weights would be shuffled on every start.
    ASSERT_EQ(settings_load_targets("result.weights", kTwenty, std::span<const SettingsTarget>(targets)), 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(back[i], i + 1);
    std::string pattern, extension;
    EXPECT_EQ(settings_load("dov_file_options", "%s %s", &pattern, &extension), 0);
    EXPECT_EQ(pattern + " " + extension, "pattern.asc .mol");
}

// When the state can't be allocated, the start must return -1 before it calls the window start, so
// no window ever receives an unusable record.
TEST_F(DovStartTest, AllocationFailureOpensNoWindow) {
    dov_force_allocation_failure(1);
    EXPECT_EQ(start(kDovModeZanthe), -1);
    EXPECT_EQ(g_record.calls, 0);
}

// The second argument of dov_state_init selects between allocating (1) and only resetting (0). The
// state is filled first, so the reset has something to clear.
TEST_F(DovStartTest, ResetWithoutAllocationKeepsBuffers) {
    DovState s;
    ASSERT_EQ(dov_state_init(&s, 1), 0);
    s.entry_count = 3;
    s.entries[0].spectrum = "x";
    s.position_names[2] = "R2";
    s.fragment_names[0] = {"A1"};
    // With a failure pending, the reset still has to return 0, which shows that it doesn't depend
    // on a new allocation.
    dov_force_allocation_failure(1);
    ASSERT_EQ(dov_state_init(&s, 0), 0);
    EXPECT_EQ(s.entry_count, 0);
    EXPECT_EQ(s.entries[0].spectrum, "");
    // The names are emptied but the ten slots stay, so code that indexes by position remains valid
    // after a reset.
    EXPECT_EQ(s.position_names.size(), 10u);
    EXPECT_EQ(s.position_names[2], "");
    EXPECT_TRUE(s.fragment_names[0].empty());
    // After the reset each table slot checked here points at the entry of the same index again.
    EXPECT_EQ(s.entry_table[5], &s.entries[5]);
    EXPECT_EQ(dov_state_init(nullptr, 0), -1);
}

// --- menus -------------------------------------------------------------------------------------

void dump_entries(std::ostringstream& out, const MenuEntry* e, int depth) {
    // A menu table ends at the first entry with a null label. A separator therefore needs a
    // non-null label too, or it would cut off everything behind it.
    for (; e && e->label; ++e) {
        out << std::string(static_cast<std::size_t>(depth) * 2, ' ');
        if (e->kind == kMenuSeparator) {
            out << "-\n";
            continue;
        }
        // A mnemonic of 0 prints as empty brackets, so a lost shortcut changes the text.
        out << e->label << " [" << (e->mnemonic ? std::string(1, static_cast<char>(e->mnemonic)) : "") << "]";
        if (e->help) out << " \"" << e->help << "\"";
        // Marks an entry that has neither a handler nor a submenu. The golden text contains no
        // such mark, so an entry that loses its command fails the test.
        out << (e->handler || e->submenu ? "" : " (no command)") << "\n";
        if (e->submenu) dump_entries(out, e->submenu, depth + 1);
    }
}

// Needs no fixture, since it only walks the menu tables. Labels, mnemonics, help texts, nesting
// and order are all compared at once, with "==" lines between the four menus.
TEST(DovMenus, FourMenusEqualTheirGoldenText) {
    std::ostringstream out;
    dump_entries(out, dov_menu_options(), 0);
    out << "==\n";
    dump_entries(out, dov_menu_drug_discovery(), 0);
    out << "==\n";
    dump_entries(out, dov_menu_zanthe(), 0);
    out << "==\n";
    dump_entries(out, dov_menu_verify(), 0);
    // The GOLD delimiter is required because several help texts contain a closing parenthesis
    // followed by a quote, which would end a plain raw string. The blanks at the start of some
    // help texts belong to the data.
    const std::string golden = R"GOLD(Result display options [R] "configure result display"
Button configuration [B] "configure buttons"
Set pattern display options [o] "configure pattern display"
==
HSQC match [H] " verifies a Quessa run (STD, LOGSY, CPMG)"
HSQC match results [m] " verifies a Quessa run (STD, LOGSY, CPMG)"
-
HSQC trace peaks [t] " trace all peaks of the current spectrum to other spectra"
HSQC edit trace peaks [e] " Peak links of the latest Trace peaks command can be changed by hand"
HSQC trace peaks results [l] " Display results of the latest peak trace"
-
STD match [V] " compares a STD spectrum with ligand spectra to see which ones bind"
STD match results [m] " show results of previous STD match calculation"
-
Quessa: Knowledge base [K]
  Show Knowledge Base [N] " show knowledge base"
  Add compound to Knowledge Base [A] " add compound to knowledge base"
  Remove compound from Knowledge Base [R] " remove compound from knowledge base"
  Edit compound in Knowledge Base [E] " edit compound in knowledge base"
  -
  Define compounds from VUVOD [S] " define compound automatically from spectra base"
Quessa: Verify [V] " verifies a Quessa run (STD, LOGSY, CPMG)"
Quessa: Show results [r] " show Quessa panel and result file"
==
Get input files [G]
  Open Zanthe input file [O] "load Zanthe input file"
  -
  Prepare 1D Zanthe input file [1] "create an Zanthe input file (1D NMR spectra)"
  Prepare 2D Zanthe input file [2] "create an Zanthe input file (2D NMR spectra)"
  Prepare chemistry description [c] "create chemical description input file"
  -
  Assign chemistry to Zanthe input [A] "assign a chemical description file to an Zanthe input file"
-
Get patterns [p]
  Open pattern file [R] "read pattern file from disk"
  Auto define patterns [A] "program will calculate patterns automatically"
Improve patterns [m]
  Show Panel [P] "display result panel"
  -
  Check chemistry [C] "check chemistry"
  Check integral ratios [i] "check intensity ratios"
  Check overlap [o] "check for overlapping patterns"
  -
  Select spectra for correction [S] "select spectra for correction"
  Edit pattern [E] "edit a pattern in memory"
  Define new pattern [D] "define new pattern"
  Save pattern file [v] "save patterns to file"
  -
  Repeat ref spec [R] "find current reference spectra for all patterns"
  Plot [l] "plot result"
Verify [V] "automatic verification"
-
Import external results [I] "load extern results from a text file (containing "+", "-" or "?")"
==
Verify compounds in parallel synthesis [p] "automated verification of parallel synthesis"
)GOLD";
    EXPECT_EQ(out.str(), golden);
}

// --- the real window, headless -------------------------------------------------------------------

ToolWindowReady g_tool_ready = nullptr;
// The checks a test wants to run inside the open window. It is global because the lambda posted in
// ready_then_check has no captures.
std::function<void(ShellRecord*)> g_in_window;

// Runs the tool's own call-back first, so the window is set up as in normal use, and then posts
// the checks as a request to the window instead of running them directly.
void ready_then_check(int argc, char** argv, ShellRecord* shell) {
    if (g_tool_ready) g_tool_ready(argc, argv, shell);
    service_request_post(shell->window, [](ShellRecord* w) {
        if (g_in_window) g_in_window(w);
        plat::Message m;
        // Close is posted after the checks, even when an ASSERT has ended them early, so the
        // window goes away and the start can return to the test.
        m.code = plat::Msg::Close;
        m.window = w->window;
        plat::post(w->window, m);
    });
}

int start_checked(int argc, char** argv, const int* menus, const int* groups, const ToolButton* buttons, int shown,
                  int available, const char* button_key, const char* const* files, void* record,
                  ToolWindowReady ready, const char* title, const char* viewer_key, const char* pattern_key) {
    // Keeps the tool's call-back and hands ready_then_check to the real viewer start in its place;
    // all other arguments pass through unchanged.
    g_tool_ready = ready;
    return viewer_start(argc, argv, menus, groups, buttons, shown, available, button_key, files, record,
                        ready_then_check, title, viewer_key, pattern_key);
}

std::vector<std::string> bar_labels(ShellRecord* w) {
    std::vector<std::string> out;
    for (const plat::MenuItemInfo& i : plat::menu_items(w->menu_bar)) out.push_back(plat::menu_label_text(i.label));
    return out;
}

plat::Menu bar_menu(ShellRecord* w, const std::string& label) {
    // Returns the submenu of the first bar entry with this label, or null if there is none, so
    // callers check the result before using it.
    for (const plat::MenuItemInfo& i : plat::menu_items(w->menu_bar))
        if (plat::menu_label_text(i.label) == label) return i.submenu;
    return nullptr;
}

int item_id(plat::Menu menu, const std::string& label) {
    // Looks only at the direct items of the menu, not into submenus. 0 means not found.
    for (const plat::MenuItemInfo& i : plat::menu_items(menu))
        if (plat::menu_label_text(i.label) == label) return i.id;
    return 0;
}

class DovWindowTest : public viewer_test::ViewerGuiTest {
protected:
    void SetUp() override {
        ViewerGuiTest::SetUp();
        // Copies the current services and replaces only start, so the real window keeps all the
        // others.
        ToolWindowServices t = tool_window_services();
        t.start = start_checked;
        old_ = install_tool_window_services(t);
        g_in_window = nullptr;
    }
    void TearDown() override {
        // The stored function captures local variables of the test body by reference, and these no
        // longer exist here, so it is dropped.
        g_in_window = nullptr;
        install_tool_window_services(old_);
        ViewerGuiTest::TearDown();
    }
    int start(int mode, int tool) {
        // The tool id is set before the start, as the window is built during that call.
        set_tool_id(tool);
        char name[] = "viewer";
        char* argv[] = {name, nullptr};
        return dov_start_tool(1, argv, mode);
    }
    ToolWindowServices old_;
};

TEST_F(DovWindowTest, ThreeModesOpenTheirWindows) {
    // The viewer's own menu switches (Analysis, Patterns, Measure, ...) are
    // set so that only the tool's menus show: Analysis where the tool has it.
    struct Case {
        int mode, tool;
        const char* appearance_key;
        int analysis;
        const char* title;
        std::vector<std::string> bar;
        bool buttons;
    };
    const Case cases[] = {
        {kDovModeDov, 1, "viewer_menu_settings_DOV", 1, "Quality control",
         {"File", "Config", "Analysis", "Verify", "Help"}, false},
        {kDovModeZanthe, 2, "viewer_menu_settings_ZANTHE", 0, "Combichem",
         {"File", "Config", "Zanthe", "Options", "Help"}, true},
        {kDovModeQuessa, 15, "viewer_menu_settings_QUESSA", 1, "Drug Discovery",
         {"File", "Config", "Analysis", "Drug Discovery", "Help"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Seven switches: the first is Analysis, the other six are off. They are saved before the
        // start so the window finds them when it builds its menu bar.
        ASSERT_EQ(settings_save(c.appearance_key, "%d %d %d %d %d %d %d", c.analysis, 0, 0, 0, 0, 0, 0), 0);
        // Without this flag a window that never ran the checks would pass unnoticed.
        bool checked = false;
        g_in_window = [&](ShellRecord* w) {
            checked = true;
            // rfind with position 0 tests only for the prefix; the version text behind it is left
            // open.
            EXPECT_EQ(plat::window_text(w->window).rfind(std::string(c.title) + ", version: ", 0), 0u);
            std::vector<std::string> bar = bar_labels(w);
            for (std::string& l : bar)
                if (!l.empty() && l[0] == '\x07') l.erase(0, 1);
            EXPECT_EQ(bar, c.bar);
            ViewerState* vs = shell_viewer_state(w);
            // A failed ASSERT leaves only this lambda, not the test.
            ASSERT_NE(vs, nullptr);
            EXPECT_EQ(vs->tool_record, dov_tool_state());
            EXPECT_EQ(dov_state_of(w), dov_tool_state());
            EXPECT_EQ(vs->object_panel, 1);
            EXPECT_EQ(vs->peak_display.pattern_ints[0], 0);
            EXPECT_EQ(vs->tool_buttons != nullptr, c.buttons);
            if (c.buttons) EXPECT_EQ(vs->tool_buttons, dov_zanthe_tool_buttons());
        };
        EXPECT_EQ(start(c.mode, c.tool), 0);
        EXPECT_TRUE(checked);
    }
}

TEST_F(DovWindowTest, ZantheOptionsOpenThePatternDisplayForm) {
    bool checked = false;
    g_in_window = [&](ShellRecord* w) {
        checked = true;
        plat::Menu options = bar_menu(w, "Options");
        ASSERT_NE(options, nullptr);
        const int id = item_id(options, "Set pattern display options");
        ASSERT_NE(id, 0);
        // The click is queued before the command is sent, so it is already waiting when the form
        // opens during the dispatch.
        plat::script_push(plat::step_click("OK"));
        MenuCommandDispatch(w->window, id);
    };
    EXPECT_EQ(start(kDovModeZanthe, 2), 0);
    EXPECT_TRUE(checked);
    // The form's OK stored the options under the tool's pattern key.
    char path[kSessionPathSize];
    // Checks only that the file of this key exists with some content, not which options it holds.
    ASSERT_EQ(session_file_path(path, sizeof path, "dov_viewer_pattern_display"), 0);
    EXPECT_FALSE(vexa_test::read_file(path).empty());
}

}  // namespace
