// The statistics tool's window start, its menu tables and the workspace
// commands run with scripted answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/graph_lib.h"
#include "forms/forms_fixture.h"
#include "stat_fixture.h"
#include "statistics/StatIO.h"
#include "statistics/StatPca.h"
#include "statistics/StatViewer.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "toolkit/registry.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/model_window.h"

namespace {

using stat_test::boxes;

// A null pointer counts as an empty string. Only trailing blanks go, so a leading blank would
// still show up in a comparison.
std::string trimmed(const char* s) {
    std::string t = s ? s : "";
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// label (mnemonic) help, with submenus indented below their entry.
void dump(const MenuEntry* e, int depth, std::ostringstream& out) {
    // The entry with a null label ends the table. Separators are recognised by their kind inside
    // the loop, so they need a non-null label or they would end the walk early.
    for (; e->label != nullptr; ++e) {
        // Four blanks per level: nothing at depth 0, four at depth 1.
        const std::string pad(static_cast<std::size_t>(depth) * 4, ' ');
        if (e->kind == kMenuSeparator) {
            // A top-level separator is indented by two blanks and a nested one by the pad of its
            // level, so the golden text shows which level it belongs to.
            out << (depth == 0 ? "  " : pad) << "----\n";
            continue;
        }
        out << pad << '"' << trimmed(e->label) << "\" (" << static_cast<char>(e->mnemonic) << ')';
        // Below the top level a submenu is only marked, not opened. This keeps the dump two levels
        // deep; the test compares the marked tables through labels(). The two blanks before the
        // newline are part of the golden text.
        if (e->submenu != nullptr && depth > 0) {
            out << ", submenu  \n";
        } else if (e->submenu != nullptr) {
            out << '\n';
            // The only recursion, and it is entered only from depth 0, since the branch above
            // catches deeper submenus.
            dump(e->submenu, depth + 1, out);
        } else if (depth == 0) {
            // A top-level entry without a submenu acts directly, so its help text goes on a line
            // of its own marked (entry), as for "Display options".
            out << "\n    (entry) \"" << e->help << "\"\n";
        } else {
            // The help text is quoted untrimmed, so its leading blanks count; a null help prints
            // as an empty pair of quotes.
            out << "  \"" << (e->help ? e->help : "") << "\"\n";
        }
    }
}

// Starts the walk at depth 0 and collects the text, so a whole menu can be compared as one string.
std::string dump(const MenuEntry* e) {
    std::ostringstream out;
    dump(e, 0, out);
    return out.str();
}

// Lists one level as "label (mnemonic)" and ignores help texts and submenus. A null table gives an
// empty list, so a submenu that submenu() did not find shows as a failed comparison and not as a
// crash.
std::vector<std::string> labels(const MenuEntry* e) {
    std::vector<std::string> out;
    for (; e && e->label != nullptr; ++e)
        out.push_back(e->kind == kMenuSeparator ? "----" : trimmed(e->label) + " (" + static_cast<char>(e->mnemonic) + ")");
    return out;
}

// Compares trimmed labels and takes the first match. Null means either that no entry has the label
// or that the entry has no submenu. The table itself must not be null.
const MenuEntry* submenu(const MenuEntry* e, const std::string& label) {
    for (; e->label != nullptr; ++e)
        if (trimmed(e->label) == label) return e->submenu;
    return nullptr;
}

// The exact output of dump() for the statistics menu, compared byte for byte. The text starts
// right after the opening parenthesis and ends with a newline, and the blanks behind each
// "submenu" are significant, so an editor that strips trailing blanks would break the test.
// Mnemonics may repeat within a menu, as (O) does for "Open", "Export" and "Import".
constexpr const char kGolden[] = R"golden("Bucket table" (B)
    "Open" (O)  " load bucket file"
    "New" (N)  " do histogram calculation of a set of 1D or 2D spectra, store table"
    "Recalculate" (R)  " do histogram calculation of a set of spectra, use spectra and group IDs from reference table"
    ----
    "Add spectra to bucket table" (A)  " load existing table, bucket new spectra the same way, add"
    ----
    "Statistics" (S)  " shows descriptive statistics of table in separate viewer"
    ----
    "Export" (O)  " export bucket table to a text file"
    "Import" (O)  " import a table from text file and use as bucket table"
"Other table (Y-table)" (O)
    "Open" (O)  " Open Y-table for PLS"
    ----
    "New" (N)  " Create new Y-table for PLS"
    "Edit" (E)  " Edit current Y-table"
  ----
"PCA" (P)
    "Basic PCA" (B)  " perform basic PCA"
    "Number of PCs" (N)  " interactive change of number of included PCs"
    "Number of Spectra" (M), submenu  
    "Number of Buckets" (u), submenu  
    ----
    "Cross validation" (C)  " do cross validation of model"
    "Test set validation" (T)  " calculate model via PCA of sub-table and test the remaining part of original table"
    ----
    "View results" (V)  " define the PCA related plots"
    "Group IDs" (G), submenu  
    ----
    "Save as class model" (S)  " save to disk as class model available for classification"
"Classification" (S)
    "Classify" (C)  " perform classification"
    ----
    "View results" (V)  " define the PCA related plots"
    "View result table" (t)  " show latest result table again"
    "Set group ID display" (E)  "Define group IDs of spectra according initial file selection procedure for bucket table calculation"
  ----
"PLS" (L)
    "Basic PLS" (P)  "Perform PLS"
    "Number of Spectra" (M), submenu  
    ----
    "Cross validation" (P)  "Perform PLS cross-validation"
    "Test set validation" (P)  "Perform PLS test-Set validation"
    ----
    "View PLS plots" (S)  " select PLS plots (e.g. T, U- scores, DModX)"
    "Group IDs" (G), submenu  
    ----
    "Save as PLS model" (P)  "save model to disk"
"Prediction" (L)
    "Predict" (C)  " perform prediction on base of PLS model"
    ----
    "View result table" (t)  " show latest result table again"
  ----
"Select spectra" (S)
    "All spectra" (A)  " Select all spectra involved in the latest Bucket calcultion, PCA or classification"
    "Spectra from list" (l)  " Select subset of spectra from list"
    "All critical spectra" (c)  " Select all spectra in the critical zones of the influence plot"
    "All non critical spectra" (n)  " Select all spectra from the non-critical zone in the influence plot"
    "All spectra with user defined IDs" (u)  " Select all spectra which obtained a user defined group Id"
    "Use tool bar for selection" (l)  " select spectra via tool bar (from list, graphically)"
"Display options" (D)
    (entry) " set statistics related display options"
  ----
"Special Tools" (S)
    "Covariance Tool" (V)  "Calculate and display covariance matrix of current bucket table"
    "Combined Covariance Tool" (m)  " Calculate and display combined covariance matrix of 2 bucket tables"
    "Save statistic plot" (S)  "Save current scores or influence plot to disk"
    "Load statistic plot" (L)  "Load previously saved plot from disk"
    "Name correspondence" (N)  "Define part of spectra names for correspondence search"
    ----
    "Check MS Buckets" (C)  "  checks if bucket is a mass from an existing compound (sum formula can be calculated)"
)golden";

// Compares the full dump first, then opens the nested submenus that the dump only marks.
TEST(StatMenus, StatisticsMenuSubmenusAndWorkspaceMenu) {
    EXPECT_EQ(dump(stat_menu_title()), kGolden);
    const MenuEntry* pca = submenu(stat_menu_title(), "PCA");
    const MenuEntry* pls = submenu(stat_menu_title(), "PLS");
    // These must stop the test, because submenu() reads through its argument without a null check.
    ASSERT_NE(pca, nullptr);
    ASSERT_NE(pls, nullptr);
    // "Number of Spectra" exists under both PCA and PLS with different entries, so each is looked
    // up in its own parent table.
    EXPECT_EQ(labels(submenu(pca, "Number of Spectra")),
              (std::vector<std::string>{"Take out spectra interactively (T)", "Take out user defined spectra (T)",
                                        "Reintroduce spectra (i)", "Reset (R)", "Save modified tables (S)"}));
    EXPECT_EQ(labels(submenu(pca, "Number of Buckets")),
              (std::vector<std::string>{"Take out buckets (T)", "Take out buckets from List (L)",
                                        "Edit take out bucket list (E)", "Reintroduce buckets (i)", "Reset (R)",
                                        "Save modified tables (S)"}));
    EXPECT_EQ(labels(submenu(pls, "Number of Spectra")),
              (std::vector<std::string>{"Take out spectra (T)", "Reintroduce spectra (i)", "Reset (R)",
                                        "Save modified table (R)"}));
    EXPECT_EQ(labels(submenu(pca, "Group IDs")),
              (std::vector<std::string>{"Set group ID display (E)", "----", "New (N)", "Delete (D)", "From table (t)",
                                        "Save modified table (R)"}));
    // The help texts here have a blank at both ends; only the label is trimmed by dump().
    EXPECT_EQ(dump(stat_workspace_menu_title()), "\"Statistics Object\" (O)\n"
                                                 "    \"New\" (N)  \" Sets up new statistics object \"\n"
                                                 "    \"Select\" (S)  \" Select active statistics object \"\n"
                                                 "    \"Close\" (C)  \" Closes selected statistics object \"\n");
}

// What the recording window start received.
struct StartRecord {
    // Menu tables are copied without their ending zero.
    std::vector<int> menus, file_menu;
    // The pointer fields start with values that are not null. The test expects null for them, and
    // that result can then only come from a call that really passed null.
    const ToolButton* buttons = reinterpret_cast<const ToolButton*>(1);
    int shown = 0, available = 0;
    std::string button_key, title, viewer_key;
    // Starts as non-null for the same reason as the buttons; the pointer itself is kept so that a
    // null key can be told from an empty one.
    const char* pattern_key = "x";
    std::vector<std::string> files;
    ToolWindowReady ready = reinterpret_cast<ToolWindowReady>(1);
};
// Global because the service is a plain function without a pointer to the test. The file names are
// appended and never cleared, so a second recorded start would add to the first.
StartRecord g_start;

// Copies the values before the first 0, so {1, 4, 0} gives {1, 4}. A null table gives an empty
// list.
std::vector<int> zero_ended(const int* v) {
    std::vector<int> out;
    for (int i = 0; v && v[i]; ++i) out.push_back(v[i]);
    return out;
}

// Stands in for the real window start: it copies what it is given and opens nothing. The unnamed
// parameters are not recorded.
int recording_start(int, char**, const int* menus, const int* file_menu, const ToolButton* buttons, int shown,
                    int available, const char* button_key, const char* const* files, void*, ToolWindowReady ready,
                    const char* title, const char* viewer_key, const char* pattern_key) {
    g_start.menus = zero_ended(menus);
    g_start.file_menu = zero_ended(file_menu);
    g_start.buttons = buttons;
    g_start.shown = shown;
    g_start.available = available;
    // This key, the title and the viewer key go into strings and must not be null, unlike the
    // pattern key, which is stored as a pointer.
    g_start.button_key = button_key;
    g_start.title = title;
    g_start.viewer_key = viewer_key;
    g_start.pattern_key = pattern_key;
    // The file name table has no count; a null pointer ends it.
    for (int i = 0; files[i]; ++i) g_start.files.emplace_back(files[i]);
    g_start.ready = ready;
    // The test expects this 0 back from start_statistics_tool, so the result of the window start
    // has to be passed through.
    return 0;
}

TEST(StatStart, TheWindowStartGetsTheToolsTables) {
    ToolWindowServices recording;
    recording.start = recording_start;
    // Installing returns the services that were active before; they are kept so they can be put
    // back.
    const ToolWindowServices old = install_tool_window_services(recording);
    char name[] = "viewer";
    char* argv[] = {name, nullptr};
    const int rc = start_statistics_tool(1, argv);
    // Restored before the first assertion: ASSERT_EQ leaves the test at once, and the recording
    // start would otherwise stay installed for later tests.
    install_tool_window_services(old);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(g_start.menus, (std::vector<int>{0x1, 0x4, 0x10, 0x200000, 0x40}));
    // Order and repeats both count: 0x1 appears six times in this table, and each one has to be at
    // its place.
    EXPECT_EQ(g_start.file_menu, (std::vector<int>{0x2, 0x1, 0x4, 0x8, 0x20, 0x1, 0x10000, 0x40, 0x80, 0x1, 0x200,
                                                   0x1, 0x800, 0x1000, 0x1, 0x2000, 0x4000, 0x1, 0x8000}));
    // Both counts are 22 although no button table is passed, as the null check below shows.
    EXPECT_EQ(g_start.shown, 22);
    EXPECT_EQ(g_start.available, 22);
    EXPECT_EQ(g_start.buttons, nullptr);
    EXPECT_EQ(g_start.button_key, "button_config_statistics");
    EXPECT_EQ(g_start.files, (std::vector<std::string>{"1r", "1r.s", "2rr", ".hist", ".xml", ".cdf", ".ascii", ".csv",
                                                       ".mol", ".ctx", ".dx", ".jdx"}));
    EXPECT_EQ(g_start.ready, nullptr);
    EXPECT_EQ(g_start.title, "VEXA Statistics");
    EXPECT_EQ(g_start.viewer_key, "statistics_viewer_config");
    EXPECT_EQ(g_start.pattern_key, nullptr);
}

// Filled by the recording start below, which has no other way to hand the title to the test.
std::string g_data_viewer_title;
int recording_data_viewer(int, char**, const char* title) {
    g_data_viewer_title = title;
    return 0;
}

TEST(StatStart, TheDataViewerIsTitledWithTheBuildDate) {
    ModelWindow ops;
    ops.data_viewer_start = recording_data_viewer;
    const ModelWindow old = install_model_window(ops);
    char name[] = "viewer";
    char* argv[] = {name, nullptr};
    // EXPECT and not ASSERT, so the line that puts the old window operations back runs even when
    // this fails.
    EXPECT_EQ(start_data_viewer(1, argv), 0);
    install_model_window(old);
    // kBuildDate is the same constant the program uses, so the test does not depend on the day it
    // was built.
    EXPECT_EQ(g_data_viewer_title, std::string("data viewer ") + kBuildDate);
}

// A tool window's state behind a shell record.
class StatWorkspaceTest : public stat_test::StatTest {
protected:
    void SetUp() override {
        StatTest::SetUp();
        // The fixture owns the state; the shell record holds only a plain pointer to it, and the
        // commands reach the state through that record.
        state_ = new_viewer_state();
        shell_.client_data = state_.get();
    }
    void TearDown() override {
        // The workspaces are released while the state that lists them still exists; the state
        // itself goes with the fixture afterwards.
        stat_free_all_workspaces(state_.get());
        StatTest::TearDown();
    }
    // Passed as the second argument of each command, in the place of the real window.
    void* window() { return &shell_; }
    ViewerState* state() { return state_.get(); }
    // Reads the slots from 0 to stat_count - 1 without a null check, so it also relies on the
    // slots having no gaps.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int i = 0; i < state()->stat_count; ++i) out.emplace_back(state()->stat_objects[i]->statObjectName.data());
        return out;
    }
    // Scripted steps choosing the lines (Ctrl+click each) of the list, after
    // checking what it shows.
    static plat::ScriptStep expect_lines(std::vector<std::string> expected) {
        // Only compares the displayed lines; choosing one is left to the steps that follow. The
        // expected lines are captured by value because the step runs later, when the dialog is up
        // and this function has returned.
        return forms_test::check_list(
            [expected](const plat::ScriptContext& c) { EXPECT_EQ(forms_test::list_lines(c), expected); });
    }
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
};

// Walks one window through New, Select and Close. The rule behind it: the used slots are 0 to
// stat_count - 1 without gaps, and stat_current points to one of them once the first workspace
// exists.
TEST_F(StatWorkspaceTest, NewSelectAndCloseKeepTheSlotsDense) {
    EXPECT_EQ(stat_current(&shell_), nullptr);  // a window starts without a workspace
    // Asking for the object, unlike stat_current above, creates the first workspace when there is
    // none.
    ASSERT_NE(stat_current_object(&shell_), nullptr);
    EXPECT_EQ(names(), std::vector<std::string>{"Workspace 0"});
    // The default radius, compared again at the end to recognise a fresh workspace.
    EXPECT_EQ(state()->stat_current->displayOptions.symbolRadius, 5);

    // New: an empty answer takes the proposal, a typed name is kept, Cancel
    // adds nothing.
    plat::script_push({forms_test::check([](DialogRecord* d) { EXPECT_EQ(forms_test::text_of(d, 0), "Workspace 1"); }),
                       forms_test::set_text(0, ""), plat::step_click("OK")});
    // The script has to be pushed before the command, since the command runs its dialog and uses
    // the steps before it returns.
    stat_workspace_new(nullptr, window(), nullptr);
    // A plot in the window makes the clearing visible: a successful New must bring the object
    // count from 1 back to 0.
    append_object(state(), kKind1D);
    plat::script_push({forms_test::set_text(0, "mine"), plat::step_click("OK")});
    stat_workspace_new(nullptr, window(), nullptr);
    EXPECT_EQ(state()->object_count, 0);
    append_object(state(), kKind1D);
    plat::script_push(plat::step_click("Cancel"));
    stat_workspace_new(nullptr, window(), nullptr);
    // The cancelled New left the plot in place, so the window is cleared only once a workspace is
    // really added.
    EXPECT_EQ(state()->object_count, 1);
    free_all_objects(state());
    EXPECT_EQ(names(), (std::vector<std::string>{"Workspace 0", "Workspace 1", "mine"}));
    // Each new workspace becomes the current one; the cancelled attempt did not move the pointer
    // away from "mine".
    EXPECT_EQ(state()->stat_current, state()->stat_objects[2]);
    // Zero means that no command is marked as running, so the next one can start.
    EXPECT_EQ(state()->command_state, 0);

    // Select lists every workspace with the marker on the current one.
    const std::string ctx = " Statistics context: unknown       ";
    const std::string act = "last action: unknown       ";
    // Selecting the current workspace removes no plot.
    append_object(state(), kKind1D);
    plat::script_push({plat::step_click_line(2), plat::step_click("OK")});
    stat_workspace_select(nullptr, window(), nullptr);
    EXPECT_EQ(state()->object_count, 1);
    // The marker "-> " takes the same three columns that are blank in the other lines, so the slot
    // numbers stay aligned.
    plat::script_push({expect_lines({"   0  " + ctx + "  " + act + "  Workspace 0",
                                     "   1  " + ctx + "  " + act + "  Workspace 1",
                                     "-> 2  " + ctx + "  " + act + "  mine"}),
                       plat::step_click_line(0), plat::step_click("OK")});
    stat_workspace_select(nullptr, window(), nullptr);
    EXPECT_EQ(state()->stat_current, state()->stat_objects[0]);
    EXPECT_EQ(state()->object_count, 0);  // another workspace: the window is cleared

    // Closing a workspace that is not current keeps the current one and its
    // plots.
    append_object(state(), kKind1D);
    // The pointer is kept and not the slot number, because closing moves later workspaces:
    // removing slot 1 brings "mine" from slot 2 to slot 1.
    statObject* current = state()->stat_current;
    plat::script_push({forms_test::ctrl_click(1), plat::step_click("OK")});
    stat_workspace_close(nullptr, window(), nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"Workspace 0", "mine"}));
    EXPECT_EQ(state()->stat_current, current);
    EXPECT_EQ(state()->object_count, 1);
    // Closing the current one: the rest move up and the first is current.
    plat::script_push({forms_test::ctrl_click(0), plat::step_click("OK")});
    stat_workspace_close(nullptr, window(), nullptr);
    EXPECT_EQ(names(), std::vector<std::string>{"mine"});
    EXPECT_EQ(state()->stat_current, state()->stat_objects[0]);
    // The slot left behind by the move is set to null, so no second pointer to "mine" remains.
    EXPECT_EQ(state()->stat_objects[1], nullptr);
    // Closing all leaves a fresh "Workspace 0".
    state()->stat_current->displayOptions.symbolRadius = 9;
    plat::script_push({forms_test::ctrl_click(0), plat::step_click("OK")});
    stat_workspace_close(nullptr, window(), nullptr);
    EXPECT_EQ(names(), std::vector<std::string>{"Workspace 0"});
    EXPECT_EQ(state()->stat_current->displayOptions.symbolRadius, 5);
}

// The limit is kMaxStatObjects, which is 32 here. The next request must be refused before a form
// opens.
TEST_F(StatWorkspaceTest, ThirtyThreeWorkspacesAreRefusedBeforeAsking) {
    ASSERT_NE(stat_current_object(&shell_), nullptr);
    // Starts at 1 because the first workspace already exists; 31 more fill the table.
    for (int i = 1; i < kMaxStatObjects; ++i) {
        // Each new workspace asks for its name, so every round needs its own OK.
        plat::script_push(plat::step_click("OK"));
        ASSERT_NE(stat_object_new_named(&shell_), nullptr) << i;
    }
    EXPECT_EQ(state()->stat_count, 32);
    // Emptied so that the count below holds only the message of the refusal.
    boxes().clear();
    EXPECT_EQ(stat_object_new_named(&shell_), nullptr);  // no form is shown
    EXPECT_EQ(state()->stat_count, 32);
    ASSERT_EQ(boxes().size(), 1u);
}

TEST_F(StatWorkspaceTest, OpenLoadsIntoTheCurrentWorkspaceAndFailuresKeepWhatItHolds) {
    const std::string folder = make_table("tab", 4);
    ASSERT_NE(stat_current_object(&shell_), nullptr);
    statObject* s = state()->stat_current;
    // Stale results and non-default states are planted here, so the checks after loading show that
    // they were reset and not merely never set.
    s->scores.assign(5, 1.0);
    s->statContext = 2;
    s->currentStatAction = 2;
    s->lastStatAction = 1;
    s->displayOptions.zoneGrouping = 2;
    // Field 1 of the form takes the folder of the table.
    plat::script_push({forms_test::set_text(1, folder), plat::step_click("OK")});
    stat_open_table(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Bucket table loaded"});
    ASSERT_FALSE(stat_test::info_lines().empty());
    EXPECT_EQ(stat_test::info_lines().front(), "Reading bucket table into memory");
    // The last information line is empty, so the progress text is cleared once loading is done.
    EXPECT_EQ(stat_test::info_lines().back(), "");
    ASSERT_EQ(stat_bucket_table(state()), s->bt.get());
    EXPECT_EQ(s->bt->nUsedSpectra, 4);
    EXPECT_TRUE(s->scores.empty());  // the PCA results are gone
    // Loading takes the context from 2 to 1, the current action from 2 to 1, the last action from
    // 1 to 0 and the zone grouping from 2 to 0.
    EXPECT_EQ((std::vector<int>{s->statContext, s->currentStatAction, s->lastStatAction, s->displayOptions.zoneGrouping}),
              (std::vector<int>{1, 1, 0, 0}));
    boxes().clear();
    EXPECT_EQ(stat_check_context(s, 2, 0, 5), nullptr);  // Number of PCs needs a new PCA
    EXPECT_EQ(boxes(), std::vector<std::string>{"do PCA first"});

    // With a PCA and its plots: a folder without a table, a cut table and a
    // cancelled Open change nothing.
    ASSERT_EQ(pca_run(s, 0, 1), 0);
    ASSERT_NE(append_object(state(), kKindStatPlot), nullptr);  // a plot of it
    const int plots = state()->object_count;
    ASSERT_EQ(plots, 1);
    // The scores are copied to compare their values later, while for the table the pointer is
    // kept: a failed Open must leave the very same table in the workspace.
    const std::vector<double> scores = s->scores;
    const BucketTable* table = s->bt.get();
    const std::string cut = make_table("cut", 4);
    const std::string data = cut + "/bucket_table";
    // Half of the data file is cut off while its parameters still announce 4 spectra; one complete
    // line is left, which gives the "1 of 4" in the message below.
    std::filesystem::resize_file(data, std::filesystem::file_size(data) / 2);
    std::filesystem::create_directories(dir_.file("none"));
    // One attempt to open: the scripted answers and the message expected first. With no message
    // listed, the message check is skipped.
    struct Case {
        std::vector<plat::ScriptStep> steps;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {{forms_test::set_text(1, dir_.file("none")), plat::step_click("OK")}, {"Error loading bucket table"}},
        // The reader's reason: the rows found and expected.
        {{forms_test::set_text(1, cut), plat::step_click("OK")}, {data + "\nholds 1 of 4 lines of spectra"}},
        {{plat::step_click("Cancel")}, {}},
    };
    for (const Case& k : cases) {
        boxes().clear();
        plat::script_push(k.steps);
        stat_open_table(nullptr, window(), nullptr);
        // Every step must be used up, or a leftover answer would go to the dialog of the next
        // case.
        EXPECT_EQ(plat::script_steps_left(), 0u);
        if (!k.said.empty()) {
            ASSERT_FALSE(boxes().empty());
            // Only the first message is compared; others may follow it.
            EXPECT_EQ(boxes().front(), k.said.front());
        }
        EXPECT_EQ(s->bt.get(), table);
        EXPECT_EQ(s->scores, scores);
        EXPECT_EQ(state()->object_count, plots);
        EXPECT_EQ(stat_bucket_table(state()), table);
    }
}

TEST_F(StatWorkspaceTest, AddSpectraRefusesABadReferenceAndProposesTheNewFolder) {
    // An unreadable reference: the message with its name, the command state
    // released.
    std::filesystem::create_directories(dir_.file("bad"));
    plat::script_push({forms_test::set_text(1, dir_.file("bad")), plat::step_click("OK")});
    stat_add_spectra_to_table(nullptr, window(), nullptr);
    EXPECT_TRUE(box_with("error reading reference bucket table")) << testing::PrintToString(boxes());
    // An early end must release the command state too, or the window would stay blocked for
    // further commands.
    EXPECT_EQ(state()->command_state, 0);

    // A good reference "tab": the output proposed is "tab.new"; Cancel there
    // changes nothing.
    const std::string folder = make_table("tab", 2);
    ASSERT_NE(stat_current_object(&shell_), nullptr);
    statObject* before = state()->stat_current;
    plat::script_push({forms_test::set_text(1, folder), plat::step_click("OK"),
                       forms_test::check([&](DialogRecord* d) { EXPECT_EQ(forms_test::text_of(d, 0), folder + ".new"); }),
                       plat::step_click("Cancel")});
    stat_add_spectra_to_table(nullptr, window(), nullptr);
    EXPECT_EQ(state()->stat_current, before);
    EXPECT_EQ(before->bt, nullptr);
    EXPECT_EQ(state()->command_state, 0);

    // No spectra chosen (the data selection cancelled, no next pass):
    // nothing changes and no table is written.
    boxes().clear();
    // The answers in order: the reference folder and its OK, OK for the proposed output, Cancel in
    // the data selection, and No to the question about another pass.
    plat::script_push({forms_test::set_text(1, folder), plat::step_click("OK"), plat::step_click("OK"),
                       plat::step_click("Cancel"), plat::step_answer(plat::BoxResult::No)});
    stat_add_spectra_to_table(nullptr, window(), nullptr);
    EXPECT_EQ(state()->stat_current, before);
    EXPECT_EQ(before->bt, nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder + ".new/bucket_table"));
    EXPECT_EQ(state()->command_state, 0);
}

TEST(StatBucketScale, RowScalingGivesTheVerticalScalingMode) {
    struct Case {
        int option, row_scaling, mode;
    };
    // With the option on, row scaling 0 and 2 both give bucket scaling, 1 gives the displayed
    // region and 3 gives none. With the option off the row scaling does not matter for the values
    // tried: 0 and 1 both give noise scaling.
    for (const Case& c : {Case{1, 0, kScaleBuckets}, Case{1, 2, kScaleBuckets}, Case{1, 1, kScaleDisplayed},
                          Case{1, 3, kScaleNone}, Case{0, 0, kScaleNoise}, Case{0, 1, kScaleNoise}})
        EXPECT_EQ(stat_bucket_scale_mode(c.option, c.row_scaling), c.mode) << c.option << " " << c.row_scaling;
}

TEST_F(StatWorkspaceTest, DisplayOptionsOkRelabelsPlotsScalesAndShowsExclusions) {
    const std::string folder = make_table("tab", 3);
    ASSERT_NE(stat_current_object(&shell_), nullptr);
    statObject* s = state()->stat_current;
    DataLocation l = table_location(folder);
    ASSERT_EQ(load_bucket_table(s, &l, 0), 0);
    BucketTable* t = s->bt.get();
    // Row scaling 1 is what leads to kScaleDisplayed at the end of this test; the region 4.0 to
    // 3.0 set next must reach the reference scale with it.
    t->b->scaleMode = 1;
    t->b->normRegion[0] = 4.0f;
    t->b->normRegion[1] = 3.0f;
    // Two regions of four values each: 5.0 to 4.5 and 2.0 to 1.5, each followed by two zeros.
    t->exclusionCopy = {5.0f, 4.5f, 0.0f, 0.0f, 2.0f, 1.5f, 0.0f, 0.0f};

    // A statistics plot labelled with the full names, a plot labelled
    // otherwise, and a spectrum object.
    auto plot_with = [&](std::vector<std::string> labels) {
        ViewerObject* o = append_object(state(), kKindStatPlot);
        o->data_sets[0].record = new_data_set(kKindStatPlot);
        o->data_set_count = 1;
        PointDisplayPtr p(createPointDisplay(3, 0));
        p->labels = std::move(labels);
        EXPECT_EQ(set_stat_plot_record(o, 0, std::move(p)), 0);
        return o;
    };
    ViewerObject* named = plot_with({t->usedSpectrumPaths[0], t->usedSpectrumPaths[1], t->usedSpectrumPaths[2]});
    // These labels match no name from the table, so the command has to leave them alone.
    ViewerObject* other = plot_with({"x", "y", "z"});
    ViewerObject* spectrum = append_object(state(), kKind1D);

    // Additional info 2 (short names), exclusion areas on.
    plat::script_push({forms_test::check([](DialogRecord* d) {
                           EXPECT_EQ(plat::window_text(d->shell), "Set display options for statistic plot");
                       }),
                       plat::step_click("OK")});
    // Set after the script is pushed but before the command opens its dialog; the plain OK then
    // confirms these values.
    s->displayOptions.additionalInfo = 2;
    s->displayOptions.showExclusionAreas = 1;
    stat_display_options_cmd(nullptr, window(), nullptr);
    const PointDisplay* p = stat_plot_record(named, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->labels, (std::vector<std::string>{t->usedShortNames[0], t->usedShortNames[1], t->usedShortNames[2]}));
    EXPECT_EQ(stat_plot_record(other, 0)->labels, (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(spectrum->region_bar_switch, 1);
    // Both regions, each with its four values as the viewer reads them.
    EXPECT_EQ(spectrum->region_bars, (std::vector<float>{5.0f, 4.5f, 0.0f, 0.0f, 2.0f, 1.5f, 0.0f, 0.0f}));
    // Exclusion areas are drawn on spectra only, so the statistics plot keeps its switch off.
    EXPECT_EQ(named->region_bar_switch, 0);
    EXPECT_EQ(state()->ref_scale.mode_1d, kScaleDisplayed);
    EXPECT_EQ(state()->ref_scale.regions_1d[0], 4.0f);
    EXPECT_EQ(state()->ref_scale.regions_1d[1], 3.0f);
    // The default -1 is returned when the key is missing, so a 1 shows that the option was stored.
    EXPECT_EQ(settings_load_int(kStatDisplayOptions2Key, -1), 1);
}

TEST_F(StatWorkspaceTest, DisplayOptionsWithoutATableSaveTheOptionsAndScaleNothing) {
    ASSERT_NE(stat_current_object(&shell_), nullptr);
    ViewerObject* spectrum = append_object(state(), kKind1D);
    // A mode that the command would have to overwrite if it scaled without a table.
    spectrum->scaling_mode = kScaleHighest;
    const int mode = state()->ref_scale.mode_1d;
    // Stores 0 first, so that the 1 read back must have been written by this command and not by an
    // earlier test.
    settings_save_int(kStatDisplayOptions2Key, 0);
    state()->stat_current->displayOptions.useBucketScale = 1;
    plat::script_push(plat::step_click("OK"));
    stat_display_options_cmd(nullptr, window(), nullptr);
    EXPECT_EQ(settings_load_int(kStatDisplayOptions2Key, -1), 1);
    EXPECT_EQ(state()->ref_scale.mode_1d, mode);
    EXPECT_EQ(spectrum->scaling_mode, kScaleHighest);
}

TEST_F(StatWorkspaceTest, RecalculateEmptiesTheWorkspaceBeforeItsWizardAndCancelSaysNothing) {
    const std::string folder = make_table("tab", 2);
    ASSERT_NE(stat_current_object(&shell_), nullptr);
    statObject* s = state()->stat_current;
    DataLocation l = table_location(folder);
    ASSERT_EQ(load_bucket_table(s, &l, 0), 0);
    boxes().clear();
    plat::script_push(plat::step_click("Cancel"));
    stat_recalculate_table(nullptr, window(), nullptr);
    // The table is gone even though the wizard was cancelled: emptying happens first and is not
    // undone. The workspace object itself stays, as the next check shows.
    EXPECT_EQ(s->bt, nullptr);
    EXPECT_EQ(state()->stat_current, s);
    EXPECT_TRUE(boxes().empty()) << testing::PrintToString(boxes());
    EXPECT_EQ(state()->command_state, 0);
    // New: Cancel ends without a message and the next command runs.
    plat::script_push(plat::step_click("Cancel"));
    stat_new_table(nullptr, window(), nullptr);
    EXPECT_TRUE(boxes().empty()) << testing::PrintToString(boxes());
    EXPECT_EQ(state()->command_state, 0);
}

TEST_F(StatWorkspaceTest, ViewPlsPlotsNeedsAPlsModel) {
    const std::string folder = make_table("tab", 2);
    ASSERT_NE(stat_current_object(&shell_), nullptr);
    statObject* s = state()->stat_current;
    DataLocation l = table_location(folder);
    ASSERT_EQ(load_bucket_table(s, &l, 0), 0);
    stat_set_bucketing_state(s);
    // The second round sets the PLS context without any calculation, so the context value alone
    // must not be enough to open the plots.
    for (int context : {kStatContextBucketing, kStatContextPls}) {
        boxes().clear();
        s->statContext = context;
        stat_view_pls_plots(nullptr, window(), nullptr);
        EXPECT_EQ(boxes(), std::vector<std::string>{"do PLS first"}) << context;
        EXPECT_EQ(s->displayOptions.displayFlag2, 1);
    }
}

// Follows an LC-MS reference through the folder question. A folder that yields no spectra must
// change neither the workspace nor the remembered search folder.
TEST_F(StatWorkspaceTest, AddSpectraToAnLcmsTableAsksTheFolderAndKeepsItOnlyAfterAPick) {
    // An LC-MS reference: the folder table with the LC-MS data type.
    const std::string folder = make_table("lc", 2);
    std::string pars;
    {
        // The inner block closes the input file before the same path is written again.
        std::ifstream in(folder + "/bucket_table.pars");
        pars.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t at = pars.find("data type=64");
    // Must stop the test, since replace() throws when it is given npos as the position.
    ASSERT_NE(at, std::string::npos);
    // 12 is the length of "data type=64"; the replacement is longer, and the rest of the text
    // moves along.
    pars.replace(at, 12, "data type=1048576");
    // The temporary stream is closed at the end of this statement, so the whole file is written
    // before the command reads it.
    std::ofstream(folder + "/bucket_table.pars") << pars;

    ASSERT_NE(stat_current_object(&shell_), nullptr);
    statObject* before = state()->stat_current;
    const std::string missing = dir_.file("no_such_folder");
    boxes().clear();
    plat::script_push({forms_test::set_text(1, folder), plat::step_click("OK"), plat::step_click("OK"),
                       forms_test::check([](DialogRecord* d) {
                           EXPECT_EQ(forms_test::title(d), "select LCMS spectra");
                           // With no folder remembered yet, the form proposes the data folder
                           // under the home directory.
                           EXPECT_EQ(forms_test::text_of(d, 0), std::string(home_dir()) + "/data");
                       }),
                       forms_test::set_text(0, missing), plat::step_click("OK")});
    // After its own message the selection asks for another folder: no.
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    stat_add_spectra_to_table(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"no spectra found\nPlease select an other folder"});
    EXPECT_EQ(state()->stat_current, before);
    EXPECT_EQ(before->bt, nullptr);
    // The value -7 is the default passed in, so getting it back means the key was never written.
    EXPECT_EQ(settings_load_int("lsms_searchdir", -7), -7);
    EXPECT_EQ(state()->command_state, 0);
}

}  // namespace
