// Profiling runs over a generated data tree: the headless run and its
// values, every refusal of the run, the Profile command with its wizard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "forms/edit_lib_DAvured.h"
#include "forms/form_services.h"
#include "forms/forms_register.h"
#include "profiling/DAvuredViewer.h"
#include "profiling/MvIdentify.h"
#include "profiling/MvPanels.h"
#include "profiling/MvRelative.h"
#include "profiling/KbList.h"
#include "profiling/MvRun.h"
#include "profiling/MvRules.h"
#include "profiling/MvSetup.h"
#include "data/dump_lib.h"
#include "profiling/MvState.h"
#include "profiling/mv_results_fixture.h"
#include "profiling/mv_run_fixture.h"
#include "toolkit/WDialog.h"
#include "toolkit/WMenu.h"
#include "toolkit/WReport.h"
#include "vuvod/SampleRack.h"
#include "verification/quessa.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_startup.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/model_window.h"
#include "vuvod/match_run.h"

namespace {

using forms_test::check;
using forms_test::ctrl_click;
using forms_test::push;
using mv_run_test::kMixtures;
using mv_run_test::Mixture;
using mv_run_test::MvRunTest;

// Reads the amount of compound j in spectrum i relative to the reference, from the area block,
// because prepare() selects area integration (algorithm 0). The cell is dereferenced unchecked, so
// i and j must lie inside a run that got as far as filling its cells.
double relative(ProfilingState* s, int i, int j) { return mv_cell(s, i, j)->blocks[kQuantArea].relative; }

int g_progress_open = 0;  // progress runs started and not ended
// A call (0, n) counts a start and a call (n, n) an end; steps between change nothing. With n = 3
// the calls 0, 1, 2, 3 add 1, 0, 0 and -1, so a balanced run leaves the counter at 0. A call (0,
// 0) fails the first test and counts as an end.
void progress_observer(const char*, int i, int n) {
    if (i == 0 && n > 0) ++g_progress_open;
    else if (i == n) --g_progress_open;
}

// The window takes ownership of the state and s stays a plain pointer into it. prepare() sets
// run_state 2, so the run asks nothing and no dialog answers are scripted.
TEST_F(MvRunTest, HeadlessRunGivesTheGeneratedRatios) {
    ProfilingState* s = mv_window_state_set(viewer_.get(), std::make_unique<ProfilingState>());
    prepare(s, write_mixtures(), write_kb());
    g_progress_open = 0;
    show_progress_observer_set(&progress_observer);
    const int r = mv_run(&shell_, s);
    // The observer is removed before the first ASSERT, which would leave the test on failure and
    // keep the observer installed for later tests.
    show_progress_observer_set(nullptr);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(g_progress_open, 0);  // every progress window closed
    ASSERT_EQ(s->compounds.count, 3);
    EXPECT_STREQ(s->compounds.compounds[0]->name, "REF");
    EXPECT_EQ(s->scaling, 1);  // runs without questions scale by the reference compounds
    // Mixture 1 as an example: A has the height 2 * 1000 * 0.5 = 1000, which over 2 protons is 500
    // per proton; the reference has 9000 / 9 = 1000, so the ratio is 0.5. B gives 1500 / 1 against
    // 1000, hence 1.5. The tolerance is 2 % of the expected amount.
    for (std::size_t k = 0; k < kMixtures.size(); ++k) {
        const int i = static_cast<int>(k);
        EXPECT_NEAR(relative(s, i, 0), 1.0, 1e-12);
        EXPECT_NEAR(relative(s, i, 1), kMixtures[k].a, 0.02 * kMixtures[k].a) << k;
        EXPECT_NEAR(relative(s, i, 2), kMixtures[k].b, 0.02 * kMixtures[k].b) << k;
        // Identification off: every cell "mixture not tested".
        for (int j = 0; j < 3; ++j) EXPECT_EQ(mv_cell(s, i, j)->flags, 0x1000u);
    }
    // Exact block sums: 11 points of 9000 for the reference.
    EXPECT_EQ(mv_cell(s, 0, 0)->blocks[kQuantArea].region_raw_integral[0], 11.0 * 9000.0);
    // The text arrives through the message output that the fixture's SetUp installs, which
    // collects the lines in info_lines_.
    EXPECT_TRUE(info_said("integrating spectra finished"));
    EXPECT_EQ(viewer_->geometry_mode, 0);
    // "res" is the folder that the first prepare() of a test hands out; a second call in the same
    // test would make it "res2".
    EXPECT_STREQ(s->compounds.result_folder, dir_.file("res").c_str());
}

// The refusals of a run: code and message (empty: none expected).
TEST_F(MvRunTest, RefusalsShowTheirMessageAndReturnTheirCode) {
    const std::vector<std::string> spectra = write_mixtures();
    const std::string kb = write_kb();
    // The path is spelled out here because the expected message needs it when the table is built,
    // while the data set itself is written later, by the change of its case.
    const std::string two_d = root() + "/cosy/10/pdata/1/2rr";
    // One refusal: how the prepared state is spoilt, the dialog answers the run will use up, and
    // the code and last message expected. change is a plain function pointer, so its lambdas
    // cannot capture and get the fixture as an argument instead.
    struct Case {
        const char* what;
        void (*change)(ProfilingState* s, MvRunTest* t);
        std::vector<plat::ScriptStep> answers;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"no spectra", [](ProfilingState* s, MvRunTest*) { s->spectrum_count = 0; }, {}, -1, ""},
        {"no knowledge base",
         [](ProfilingState* s, MvRunTest*) { s->kb_location.file_name[0] = '\0'; },
         {ok()}, -2, "no metabolites defined"},
        {"a 2D data set in the list",
         [](ProfilingState* s, MvRunTest* t) {
             std::snprintf(s->spectrum_names[2], kMvNameSize, "%s", t->write_2d().c_str());
         },
         {ok()}, -7, "error integrating spectra\n" + two_d + " is not a 1D spectrum"},
        {"no reference region",
         [](ProfilingState* s, MvRunTest* t) {
             // write_kb uses one file name, so this replaces the knowledge base that kb points to
             // as well. The cases after this one therefore load a reference without a
             // quantification region; a case that needs the region has to stand earlier or write
             // the file again.
             const std::string other = t->write_kb(0);
             std::snprintf(s->kb_location.file_name, sizeof s->kb_location.file_name, "%s", other.c_str());
         },
         {ok()}, -7, "No quantification region defined for reference compound"},
        {"no reference chosen",
         [](ProfilingState* s, MvRunTest*) {
             // run_state 1 makes the run ask for its compounds, and scaling 1 makes it ask for the
             // reference too. The script marks all three in the first list, then confirms the
             // second list with nothing marked.
             s->run_state = 1;
             s->scaling = 1;
         },
         // all compounds for profiling; none as reference
         {ctrl_click(0), ctrl_click(1), ctrl_click(2), plat::step_click("OK"), plat::step_click("OK"), ok()},
         -3, "no reference compound selected."},
        {"2D data missing",
         [](ProfilingState* s, MvRunTest*) {
             // HSQC is requested through the quantification switch and COSY through the
             // identification kinds, so the message must name both. The compound selection still
             // comes first, which is why two clicks and an OK precede the message answer.
             s->run_state = 1;
             s->quantify_hsqc = 1;
             s->identification = 1;
             s->identification_kinds = kMvKind1d | kMvKindCosy;
         },
         {ctrl_click(0), ctrl_click(1), plat::step_click("OK"), ok()}, -8,
         "2D identification / quantification was requestet but\nHSQC,COSY spectra can not be found\n"
         "Please check your configuration\n(Profile->Configure Vantor)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a state of its own, since both the change and the run write into
        // it; setting it replaces the one of the case before.
        ProfilingState* s = mv_window_state_set(viewer_.get(), std::make_unique<ProfilingState>());
        prepare(s, spectra, kb);
        c.change(s, this);
        // shown() keeps growing over the cases, so the count before the run is what tells a silent
        // refusal from one with a message.
        const std::size_t before = shown().size();
        // The answers have to be queued before the run, because its dialogs take them while mv_run
        // is still executing.
        push(c.answers);
        EXPECT_EQ(mv_run(&shell_, s), c.code);
        if (c.message.empty()) {
            EXPECT_EQ(shown().size(), before);
        } else {
            // Without this check back() could be the message of an earlier case, or be called on
            // an empty list.
            ASSERT_GT(shown().size(), before);
            EXPECT_EQ(shown().back().text, c.message);
        }
        // A step left over means that an expected dialog did not open, and it would also answer a
        // dialog of the next case.
        EXPECT_EQ(plat::script_steps_left(), 0u);
    }
}

int g_match_calls = 0;
// Stands in for the match and fails for every spectrum. The count lives in a global because the
// hook is a plain function pointer.
int failing_match(MatchRun*) {
    ++g_match_calls;
    return -1;
}

// Identification is switched on with a match that fails each time. The run must still go through
// all the spectra, then return -6 with its message, and leave the cell flags set so far readable.
TEST_F(MvRunTest, AFailingLastMatchEndsTheRun) {
    ProfilingState* s = mv_window_state_set(viewer_.get(), std::make_unique<ProfilingState>());
    prepare(s, write_mixtures(), write_kb());
    // One spectra base holding the 1D reference of A.
    const std::string base = dir_.file("sbase");
    // The experiment type's name is also a folder level in the spectra base: ref/A/1H/1r.cpr
    // below. The file can stay empty because the replaced match does not open it.
    std::snprintf(s->exp_types[kExpType1d], kMvNameSize, "1H");
    dir_.write("sbase/ref/A/1H/1r.cpr", "");
    std::snprintf(s->sbase_list.slots[0].path, sizeof s->sbase_list.slots[0].path, "%s", base.c_str());
    // The base is entered by hand in slot 0, so its path, its selection mark and the slot count
    // have to agree.
    s->sbase_list.selected[0] = 1;
    s->sbase_list.vuvodCount = 1;
    s->identification = 1;
    s->identification_kinds = kMvKind1d;
    s->match_method_1d = kMatchPositional;
    const MvMatchCall old = mv_identify_set_match(&failing_match);
    g_match_calls = 0;
    push({ok()});
    EXPECT_EQ(mv_run(&shell_, s), -6);
    // The former match goes back before the results are checked. No ASSERT stands between
    // installing and restoring it, so a failed expectation cannot leave the failing match in
    // place.
    mv_identify_set_match(old);
    EXPECT_EQ(shown().back().text, "Out of memory, must stop");
    EXPECT_EQ(g_match_calls, 3);  // once per spectrum: only A has a reference
    // The compounds without a reference spectrum say so in their cells.
    EXPECT_EQ(mv_cell(s, 0, 0)->flags & 0x1u, 0x1u);
    // The lowest flag bit is clear for A, whose reference was found, while REF in the same
    // spectrum has it set. That shows the flag belongs to the single cell and not to the spectrum.
    EXPECT_EQ(mv_cell(s, 0, 1)->flags & 0x1u, 0u);
}

// The screening tool's comparison on the generated mixtures: mixture 1 the
// reference spectrum, the others tests; the summed region integrals change
// by the generated amounts.
TEST_F(MvRunTest, TheScreeningToolGetsTheChangesAgainstTheReferenceSpectrum) {
    const std::vector<std::string> spectra = write_mixtures();
    KbCompoundList list;
    ASSERT_EQ(kb_load_compounds(nullptr, &list, 0, nullptr, nullptr, 1, write_kb().c_str(), 400.0, 1.0), 0);
    ASSERT_EQ(list.count, 3);
    // These pointers borrow from the strings in spectra, which must stay unchanged while the
    // comparison runs.
    const char* const tests[] = {spectra[1].c_str(), spectra[2].c_str()};
    // Two tests times three compounds give six entries. They start at 99, a value that no check
    // below accepts, so an entry left unwritten fails.
    std::vector<double> changes(6, 99.0);
    std::vector<std::uint32_t> status(6, 99);
    ASSERT_EQ(mv_quantify_relative_to_reference(spectra[0].c_str(), tests, 2, 3.5, &list, changes.data(),
                                                status.data(), 0, 0, 0.2, 0),
              0);
    // The results lie test by test, so compound j of test t is at 3 * t + j. A change is the
    // quotient of the amounts minus 1: for A 1.0 / 0.5 - 1 = 1 and 2.0 / 0.5 - 1 = 3, for B 0.75 /
    // 1.5 - 1 = -0.5 and 0.25 / 1.5 - 1 = about -0.83.
    for (int t = 0; t < 2; ++t) {
        const Mixture& m = kMixtures[static_cast<std::size_t>(t + 1)];
        const std::size_t k = static_cast<std::size_t>(3 * t);
        EXPECT_NEAR(changes[k], 0.0, 1e-12);
        EXPECT_EQ(status[k], kMvRelUnchanged);
        EXPECT_NEAR(changes[k + 1], m.a / kMixtures[0].a - 1.0, 0.02) << t;
        EXPECT_EQ(status[k + 1], kMvRelIncrease) << t;
        EXPECT_NEAR(changes[k + 2], m.b / kMixtures[0].b - 1.0, 0.02) << t;
        EXPECT_EQ(status[k + 2], kMvRelDecrease) << t;
    }
    // The caller's compounds are back in its list.
    ASSERT_EQ(list.count, 3);
    EXPECT_STREQ(list.compounds[1]->name, "A");

    // The screening tool's evaluation of one pair goes the same way.
    QuessaState screen;
    // The names stand in the order of the knowledge base, so index 1 is A and 2 is B in the block
    // as well.
    screen.compounds = {"REF", "A", "B"};
    // The compounds move into the screening state here; list must not be used for them afterwards.
    screen.kb_compounds = std::move(list);
    QuessaExperiment block;
    ASSERT_EQ(quessa_evaluate_experiment(&screen, spectra[0].c_str(), spectra[2].c_str(), &block), 0);
    // The pair of spectra 0 and 2 was test 1 of the call above, so its values for A and B are at 3
    // + 1 = 4 and 3 + 2 = 5.
    EXPECT_NEAR(block.change[1], changes[4], 1e-12);
    EXPECT_EQ(block.status[1], static_cast<int>(kMvRelIncrease));
    EXPECT_NEAR(block.change[2], changes[5], 1e-12);
    EXPECT_EQ(block.status[2], static_cast<int>(kMvRelDecrease));
    // A reference spectrum that is not there: the evaluation fails.
    EXPECT_EQ(quessa_evaluate_experiment(&screen, dir_.file("none/1r").c_str(), spectra[2].c_str(), &block), -1);
}

// --- the Profile command ------------------------------------------------------------------

// The spectra page's selection answers with the test's mixtures.
std::vector<std::string> g_selection;
// Packs the paths one behind the other into the buffer, each with its terminating zero, and points
// the list entries at them. The size arguments are ignored: the buffer must hold all the paths and
// the list one entry more than their number, for the closing null. An empty selection returns -1.
int select_double(char** list, char* buffer, int, int, int, int, const char*, const char*) {
    char* at = buffer;
    int n = 0;
    for (const std::string& path : g_selection) {
        std::memcpy(at, path.c_str(), path.size() + 1);
        list[n++] = at;
        at += path.size() + 1;
    }
    list[n] = nullptr;
    return n > 0 ? n : -1;
}

// Puts the selection double in place of the data selection, so the Profile command finds the
// generated mixtures without a user choosing them. Tests store a setup, queue the answers for the
// pages and dialogs, and then call the command, which uses the queue up in order.
class MvProfileTest : public MvRunTest {
protected:
    void SetUp() override {
        MvRunTest::SetUp();
        // The services are copied and a single entry is replaced, so the other form services keep
        // working.
        FormDataServices services = form_data_services();
        services.general_data_select = &select_double;
        old_services_ = form_data_services_register(services);
        // This needs the data tree of the base class, so it cannot come before MvRunTest::SetUp.
        g_selection = write_mixtures();
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the services go back before the base class clears
        // its own doubles.
        form_data_services_register(old_services_);
        MvRunTest::TearDown();
    }
    // The stored setup a new state of the Profile command starts from.
    void store_setup(const std::string& kb) {
        auto s = std::make_unique<ProfilingState>();
        // The first prepare() of a test names the result folder "res", and that path goes into the
        // stored setup. Tests that look into "res" rely on no earlier call of prepare().
        prepare(s.get(), g_selection, kb);
        ASSERT_EQ(mv_setup_write(s.get(), kMvSetupName, 1), 0);
    }
    // Notes the title of the page shown.
    plat::ScriptStep note() {
        // The title is recorded when the page opens, not when the step is queued, so titles_ shows
        // the order in which the pages really came.
        return check([this](DialogRecord* d) { titles_.push_back(forms_test::title(d)); });
    }
    // Next on the pages from the knowledge base to the report.
    void answer_pages_next(int pages) {
        // Two steps per page. The number has to match the pages shown exactly, or the steps queued
        // after it reach the wrong dialog.
        for (int k = 0; k < pages; ++k) push({note(), plat::step_click(kDialogIdNext)});
    }
    std::vector<std::string> titles_;
    FormDataServices old_services_{};
};

TEST_F(MvProfileTest, ProfileRunsTheWizardAndTheRunAndSavesTheSetup) {
    store_setup(write_kb());
    answer_pages_next(7);  // the match page is left out: identification is off
    // The compounds for profiling besides the reference.
    push({ctrl_click(0), ctrl_click(1), plat::step_click("OK")});
    // The handler is looked up by its label, which tests the menu entry along with the command.
    // The table ends with an entry whose label is null.
    MenuHandler profile = nullptr;
    for (const MenuEntry* e = mv_profile_menu(); e->label; ++e)
        if (std::string(e->label) == "Profile") profile = e->handler;
    ASSERT_NE(profile, nullptr);
    profile(nullptr, &shell_, nullptr);
    EXPECT_EQ(titles_, (std::vector<std::string>{"Knowledge Base", "Identification of pure compounds",
                                                 "Noise level estimation", "Quantification of pure compounds",
                                                 "remove underground signals by special filter", "T1 values: get acquistion time",
                                                 "Generate Result Display and Report"}));
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ProfilingState* s = mv_window_state(viewer_.get());
    ASSERT_NE(s, nullptr);
    // A run started by the command carries run_state 1, as opposed to 2 for runs without
    // questions.
    EXPECT_EQ(s->run_state, 1);
    EXPECT_EQ(AppWizardIsOn(), 0);
    EXPECT_EQ(viewer_->command_state, 0);
    EXPECT_EQ(viewer_->object_count, 0);
    EXPECT_TRUE(info_said("integrating spectra finished"));
    for (std::size_t k = 0; k < kMixtures.size(); ++k)
        EXPECT_NEAR(relative(s, static_cast<int>(k), 1), kMixtures[k].a, 0.02 * kMixtures[k].a);
    EXPECT_TRUE(std::filesystem::exists(session_file(kMvSetupName)));
}

// The "mean int." column of each compound in every block of the short
// result text: per compound name its values, spectrum by spectrum.
std::map<std::string, std::vector<double>> short_values(const std::string& text) {
    std::map<std::string, std::vector<double>> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string name = line.substr(0, tab);
        // Removes the padding behind the name. For a field of blanks find_last_not_of gives npos,
        // and npos + 1 is 0, so the whole name is erased and the line is passed over.
        name.erase(name.find_last_not_of(' ') + 1);
        // The name filter keeps out headings and other rows, on which stod could throw. stod stops
        // at the next tab, so it takes just the first column after the name.
        if (name == "REF" || name == "A" || name == "B") values[name].push_back(std::stod(line.substr(tab + 1)));
    }
    return values;
}

// Maps each file name to its content, so that comparing two such maps reveals added, removed and
// changed files alike.
std::map<std::string, std::string> folder_bytes(const std::string& folder) {
    std::map<std::string, std::string> bytes;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        bytes[e.path().filename().string()] = vexa_test::read_file(e.path().string());
    return bytes;
}

// Follows one result folder through a first run, an overwrite, a cancelled and a completed reload,
// and at last a refusal. The steps build on each other: every one uses the folder and the panels
// that the one before left behind.
TEST_F(MvProfileTest, ProfileAndReloadWriteTheResultFolderAgainAndCloseThePanels) {
    const ToolWindowServices services = tool_window_services();
    tool_window_register();
    init_panels();
    {
        auto stored = std::make_unique<ProfilingState>();
        prepare(stored.get(), g_selection, write_kb());
        // prepare() switches the result panels off; this test is about them, so the stored setup
        // switches them on.
        stored->show_result_panel = 1;
        ASSERT_EQ(mv_setup_write(stored.get(), kMvSetupName, 1), 0);
    }
    // Queues the answers in the order the command asks: seven pages, the overwrite question if the
    // folder exists, the compound selection, and the refusal message if one is expected. A wrong
    // flag shifts all later answers.
    const auto profile = [this](bool folder_exists, bool refused = false) {
        answer_pages_next(7);
        if (folder_exists) push({plat::step_answer(plat::BoxResult::Yes)});  // overwrite it
        push({ctrl_click(0), ctrl_click(1), plat::step_click("OK")});  // A and B besides the reference
        if (refused) push({ok()});                                      // the refusal to write over it
        mv_ProfileCB(nullptr, &shell_, nullptr);
    };
    profile(false);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_TRUE(info_said("integrating spectra finished"));
    const std::string res = dir_.file("res");
    for (const char* name : {"mprofile.txt", "short_result.txt", "mprofile.html", "mprofile.xml", "settings", "rules",
                             "mprofile_1dbt.txt"})
        EXPECT_TRUE(std::filesystem::exists(res + "/" + name)) << name;
    // The run does not write this name itself. That matters because its presence is what makes the
    // folder refused at the end of this test.
    EXPECT_FALSE(std::filesystem::exists(res + "/result.txt"));
    EXPECT_EQ(opened_urls_, (std::vector<std::string>{res + "/mprofile.html"}));
    // The compound panel lists the three compounds.
    RackContainer* panel = tool_window_services().panel_by_id(mv_compound_panel_id());
    ASSERT_NE(panel, nullptr);
    // The positions are filled from the front, so the first empty name ends the count.
    int rows = 0;
    while (rows < kRackPositions && panel->racks[0].positions[static_cast<std::size_t>(rows)].name[0]) ++rows;
    EXPECT_EQ(rows, 3);
    EXPECT_STREQ(panel->racks[0].positions[1].name, "A");
    // The short result holds 100 x the amount relative to the reference.
    const auto values = short_values(vexa_test::read_file(res + "/short_result.txt"));
    ASSERT_EQ(values.at("A").size(), kMixtures.size());
    ASSERT_EQ(values.at("B").size(), kMixtures.size());
    // The tolerance is again 2 %: mixture 1 must give 50 within 1 for A and 150 within 3 for B.
    for (std::size_t k = 0; k < kMixtures.size(); ++k) {
        EXPECT_NEAR(values.at("REF")[k], 100.0, 0.01);
        EXPECT_NEAR(values.at("A")[k], 100.0 * kMixtures[k].a, 2.0 * kMixtures[k].a) << k;
        EXPECT_NEAR(values.at("B")[k], 100.0 * kMixtures[k].b, 2.0 * kMixtures[k].b) << k;
    }
    // The workbook's 1D quantity sheet: a row per spectrum, the values as numbers.
    const mv_test::Workbook book = mv_test::parse_workbook(res + "/mprofile.xml");
    const auto sheet = std::find(book.sheets.begin(), book.sheets.end(), "quantify_1D");
    ASSERT_NE(sheet, book.sheets.end());
    // Sheets and rows are parallel lists, so the position of the sheet's name selects its table.
    // Row 0 is the heading and spectrum k is in row k + 1.
    const auto& table = book.rows[static_cast<std::size_t>(sheet - book.sheets.begin())];
    ASSERT_EQ(table.size(), kMixtures.size() + 1);
    EXPECT_EQ(table[0][3].second, "A");
    for (std::size_t k = 0; k < kMixtures.size(); ++k) {
        EXPECT_EQ(table[k + 1][3].first, "Number");
        // The workbook holds the plain ratio, 0.5 for A in mixture 1, where the short result text
        // has 50.
        EXPECT_NEAR(std::stod(table[k + 1][3].second), kMixtures[k].a, 0.02 * kMixtures[k].a) << k;
        EXPECT_NEAR(std::stod(table[k + 1][4].second), kMixtures[k].b, 0.02 * kMixtures[k].b) << k;
    }
    // Searches every message shown so far, not just the last. Once the refusal has appeared this
    // stays true, so the checks for its absence must come before the refused run.
    const auto said = [this](const std::string& text) {
        return std::any_of(shown().begin(), shown().end(), [&](const auto& m) { return m.text == text; });
    };
    // A closed panel's id is reset to -1, which is sorted out before the lookup.
    const auto open = [](int id) { return id >= 0 && tool_window_services().panel_by_id(id) != nullptr; };
    // The same Profile again, answered Yes: the folder is written again.
    std::filesystem::remove(res + "/short_result.txt");
    profile(true);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_TRUE(std::filesystem::exists(res + "/short_result.txt"));
    EXPECT_FALSE(said("result directory already exists\n overwrite is not allowed"));

    // "reload " cancelled at the result path: both panels closed, their ids reset.
    const int compounds = mv_compound_panel_id(), spectra = mv_spectrum_panel_id();
    // Both panels must be open at this point, or the checks that the reload closed them would pass
    // without meaning.
    ASSERT_TRUE(open(compounds));
    ASSERT_TRUE(open(spectra));
    push({plat::step_click("Cancel")});
    mv_read_results(nullptr, &shell_, nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_FALSE(open(compounds));
    EXPECT_FALSE(open(spectra));
    EXPECT_EQ(mv_compound_panel_id(), -1);
    EXPECT_EQ(mv_spectrum_panel_id(), -1);
    EXPECT_EQ(model_panel_of_kind_open(-1), 0);
    // "reload " of the finished run writes its folder again; "panel " opens new panels.
    std::filesystem::remove(res + "/short_result.txt");
    // Two steps are enough: the reload takes its compounds from the stored settings and neither
    // asks for them nor about overwriting.
    push({forms_test::set_text(0, res), plat::step_click("OK")});
    mv_read_results(nullptr, &shell_, nullptr);
    EXPECT_TRUE(std::filesystem::exists(res + "/short_result.txt"));
    EXPECT_FALSE(said("result directory already exists\n overwrite is not allowed"));
    mv_show_panel(nullptr, &shell_, nullptr);
    const int compounds_now = mv_compound_panel_id(), spectra_now = mv_spectrum_panel_id();
    EXPECT_TRUE(open(compounds_now));
    EXPECT_TRUE(open(spectra_now));
    // Clearing the compound list closes the compound panel, not the spectra.
    mv_clear_compounds(&shell_, &mv_window_state(viewer_.get())->compounds);
    EXPECT_FALSE(open(compounds_now));
    EXPECT_TRUE(open(spectra_now));

    // A folder with a hand-made "result.txt" is refused, its files unchanged.
    dir_.write("res/result.txt", "kept\n");
    // Taken after result.txt is in place, so the comparison covers that file too.
    const std::map<std::string, std::string> before = folder_bytes(res);
    // The refusal comes late: the overwrite question is still answered Yes and the compounds are
    // still selected before the folder is rejected.
    profile(true, true);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_TRUE(said("result directory already exists\n overwrite is not allowed"));
    EXPECT_EQ(folder_bytes(res), before);
    // The panels are closed while the services that opened them are still installed; the former
    // ones go back last.
    close_panels_of_kind(-1);
    install_tool_window_services(services);
}

TEST_F(MvProfileTest, ARefusedRunStillSavesTheSetup) {
    store_setup(dir_.file("missing_kb.txt"));
    // The stored setup is gone once the state is made from it.
    const std::string setup = session_file(kMvSetupName);
    // This check is queued ahead of the pages, so it runs when the first dialog opens and the
    // stored setup has already been read. Deleting the file there makes its later existence proof
    // that the command saved it again.
    push({check([setup](DialogRecord*) { std::filesystem::remove(setup); })});
    answer_pages_next(7);
    push({ok()});
    mv_ProfileCB(nullptr, &shell_, nullptr);
    EXPECT_EQ(shown().back().text, "no metabolites defined");
    EXPECT_TRUE(std::filesystem::exists(setup));
    EXPECT_EQ(viewer_->command_state, 0);
    EXPECT_EQ(viewer_->object_count, 0);
}

TEST_F(MvProfileTest, AnExistingResultFolderIsAskedForAgainAfterANewPath) {
    store_setup(dir_.file("missing_kb.txt"));
    std::filesystem::create_directories(dir_.file("res"));
    std::filesystem::create_directories(dir_.file("res2"));
    answer_pages_next(7);
    const std::string asked = "Result path " + dir_.file("res") + "\nalreay exists. Do you want to overwrite";
    // No leads to the path dialog, and the new path is tested just like the first. Since "res2"
    // exists too, the question returns; No and then Cancel leave the command.
    push({plat::step_answer(plat::BoxResult::No),
          check([](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), "Analytic Vantor result path"); }),
          forms_test::set_text(0, dir_.file("res2")), plat::step_click("OK"),
          plat::step_answer(plat::BoxResult::No), plat::step_click("Cancel")});
    mv_ProfileCB(nullptr, &shell_, nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ASSERT_GE(shown().size(), 2u);
    EXPECT_EQ(shown()[shown().size() - 2].text, asked);
    EXPECT_EQ(shown().back().text, "Result path " + dir_.file("res2") + "\nalreay exists. Do you want to overwrite");
    // Cancelled: no run, nothing saved.
    EXPECT_EQ(mv_window_state(viewer_.get())->run_state, 0);
    EXPECT_EQ(viewer_->command_state, 0);
}

TEST_F(MvProfileTest, ReloadRunsTheStoredSettingsWithoutQuestions) {
    // A result folder with its settings and rules; the knowledge base its
    // settings name (the session's location points elsewhere).
    const std::string result = dir_.file("stored");
    std::filesystem::create_directories(result);
    auto stored = std::make_unique<ProfilingState>();
    prepare(stored.get(), g_selection, write_kb());
    // The knowledge base is recorded in the settings through metabolite_file, so the path has to
    // be copied there from the location.
    std::snprintf(stored->metabolite_file, sizeof stored->metabolite_file, "%s", stored->kb_location.file_name);
    ASSERT_EQ(mv_setup_write(stored.get(), (result + "/settings").c_str(), 0), 0);
    ASSERT_EQ(mv_rulebase_write(stored.get(), (result + "/rules").c_str()), 0);
    // The session's own location is pointed at a file that does not exist. Finding three compounds
    // later therefore proves that the reload used the path from the settings.
    DataLocation elsewhere = stored->kb_location;
    std::snprintf(elsewhere.file_name, sizeof elsewhere.file_name, "%s", dir_.file("missing_kb.txt").c_str());
    ASSERT_EQ(io_location_write(&elsewhere, "knowledge_base_io"), 0);
    push({forms_test::set_text(0, result), plat::step_click("OK")});
    mv_read_results(nullptr, &shell_, nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ProfilingState* s = mv_window_state(viewer_.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->run_state, 2);
    ASSERT_EQ(s->compounds.count, 3);
    for (std::size_t k = 0; k < kMixtures.size(); ++k)
        EXPECT_NEAR(relative(s, static_cast<int>(k), 2), kMixtures[k].b, 0.02 * kMixtures[k].b);
    EXPECT_EQ(viewer_->command_state, 0);
}

TEST_F(MvProfileTest, ReloadRefusesAKnowledgeBasePathLongerThanItsLocation) {
    // The settings name a knowledge base whose path does not fit the file
    // name of the location record: refused by name, never cut to another file.
    const std::string result = dir_.file("long_kb");
    std::filesystem::create_directories(result);
    auto stored = std::make_unique<ProfilingState>();
    prepare(stored.get(), g_selection, write_kb());
    // The name is 24 characters longer than the size of the location's field, yet must fit into
    // metabolite_file. The check below ensures this, as a path already cut in the settings would
    // test something else.
    const std::string kb = std::string(sizeof stored->kb_location.file_name + 20, 'k') + ".txt";
    ASSERT_LT(kb.size(), sizeof stored->metabolite_file);
    std::snprintf(stored->metabolite_file, sizeof stored->metabolite_file, "%s", kb.c_str());
    ASSERT_EQ(mv_setup_write(stored.get(), (result + "/settings").c_str(), 0), 0);
    ASSERT_EQ(mv_rulebase_write(stored.get(), (result + "/rules").c_str()), 0);
    push({forms_test::set_text(0, result), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
    mv_read_results(nullptr, &shell_, nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ASSERT_FALSE(shown().empty());
    EXPECT_NE(shown().back().text.find("knowledge base path longer than the file name of its location"), std::string::npos)
        << shown().back().text;
    EXPECT_NE(shown().back().text.find(kb), std::string::npos);
    const ProfilingState* s = mv_window_state(viewer_.get());
    // The refusal may leave the window without a state; if there is one, it must not be marked as
    // a run without questions.
    EXPECT_TRUE(s == nullptr || s->run_state != 2);
}

TEST_F(MvProfileTest, WizardSkipsAndGoesBackInTheDirectionOfTravel) {
    auto s = std::make_unique<ProfilingState>();
    prepare(s.get(), g_selection, write_kb());
    s->quantify_1d = 0;  // the underground and T1 pages answer "skipped"
    // The wizard is called directly here, so the test itself switches the wizard mode on and off,
    // which the Profile command otherwise does.
    AppWizardOn();
    push({note(), plat::step_click(kDialogIdNext),     // knowledge base
          note(), plat::step_click(kDialogIdNext),     // identification, off: the match page is left out
          note(), plat::step_click(kDialogIdBack),     // noise: back to the identification
          note(), plat::step_click(kDialogIdNext),     // identification
          note(), plat::step_click(kDialogIdNext),     // noise
          note(), plat::step_click(kDialogIdNext),     // quantification; underground and T1 skipped
          note(), plat::step_click(kDialogIdBack),     // report: back over T1 and underground
          note(), plat::step_click("Cancel")});        // quantification
    EXPECT_EQ(mv_run_wizard(s.get()), 0);
    AppWizardOff();
    // Eight pages for eight pairs of steps. A skipped page passes the travel on in the same
    // direction, so Back from the report lands on the quantification and not on the T1 page.
    EXPECT_EQ(titles_, (std::vector<std::string>{"Knowledge Base", "Identification of pure compounds",
                                                 "Noise level estimation", "Identification of pure compounds",
                                                 "Noise level estimation", "Quantification of pure compounds",
                                                 "Generate Result Display and Report",
                                                 "Quantification of pure compounds"}));
}

}  // namespace
