// The viewer's "Match" menu in a started headless viewer: the current
// spectrum matched against three references, the result panel, its update
// and the result file read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../forms/form_layout_check.h"
#include "../forms/form_script_steps.h"
#include "demo_data.h"
#include "forms/edit_lib_1.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer_match_panel_fixture.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/match_commands.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_result_text.h"
#include "vuvod/vuvod_select.h"
#include "vuvod/vuvod_select.h"

namespace {

namespace fs = std::filesystem;
using match_panel_test::MatchPanelTest;

using match_panel_test::base_spectra;

// Rack positions with an empty name are unused and skipped; the rest keep their order, so index 0
// is the first reference listed in the panel.
std::vector<std::string> panel_names(const SampleRack& r) {
    std::vector<std::string> out;
    for (const RackPosition& p : r.positions)
        if (p.name[0]) out.emplace_back(p.name);
    return out;
}

plat::ScriptStep click(const char* text) { return plat::step_click(text); }

// Gives each test a 1D master and three references on disk. Dialogs are answered by steps queued
// before the command is called, and the choice of references is replaced by an answer function
// that a test installs itself.
class MatchCommandTest : public MatchPanelTest {
protected:
    void SetUp() override {
        MatchPanelTest::SetUp();
        ASSERT_EQ(vexa_demo::write_examples(dir_.path()), 0);
        master_ = dir_.file(vexa_demo::kExample1d);
        // The whole data directory of the master is copied to a second path, which gives a
        // reference with identical data but a different name.
        const std::string same = dir_.file("base/same/10/pdata/1/1r");
        fs::create_directories(fs::path(same).parent_path());
        for (const auto& e : fs::directory_iterator(fs::path(master_).parent_path()))
            fs::copy(e.path(), fs::path(same).parent_path() / e.path().filename(), fs::copy_options::recursive);
        const std::string other = dir_.file("base/other/10/pdata/1/1r");
        const std::string third = dir_.file("base/third/10/pdata/1/1r");
        ASSERT_EQ(vexa_demo::write_1d(other, 16384, 400.13, 4001.3, 10.0, {{7.05, 6.0e5}, {5.5, 1.0e6}}), 0);
        ASSERT_EQ(vexa_demo::write_1d(third, 16384, 400.13, 4001.3, 10.0, {{9.0, 1.0e6}}), 0);
        // The identical spectrum is placed second on purpose: if it leads the results, the sorting
        // put it there and not the input order.
        base_spectra() = {third, same, other};
        settings_save_int("data_source_select", kDataFromVuvod);
    }
    void TearDown() override {
        // The answer function is global to the process, so it is removed before the next test can
        // pick it up.
        vuvod_spectra_source_set_answer(nullptr);
        MatchPanelTest::TearDown();
    }
    // Kept out of SetUp so that a test can install a different answer, such as one that selects
    // nothing.
    void install_base() {
        vuvod_spectra_source_set_answer(&match_panel_test::select_base_spectra);
    }
    // The steps of one positional match of the current spectrum.
    static void push_match_answers() {
        // Wizard, source of the references, result settings (sorted), the
        // result text.
        plat::script_push({click("Next >"), click("Finish"), click("OK"), form_layout::toggle(6), click("OK"),
                           plat::step_close()});
    }
    std::string master_;
};

TEST_F(MatchCommandTest, MenuHoldsTheMatchCommandsBeforeTheAssignment) {
    const MenuEntry* m = match_menu();
    std::vector<std::string> labels;
    // An entry without a label ends the menu. Separators become "-" and keep their place, which is
    // why the commands checked below sit at the even indexes 0, 2 and 4.
    for (int i = 0; m[i].label; ++i) labels.emplace_back(m[i].kind == kMenuSeparator ? "-" : m[i].label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Match", "-", "Open previous result file", "-", "HSQC Match", "-",
                                                "Assign by Match"}));
    EXPECT_EQ(m[0].mnemonic, 'M');
    EXPECT_STREQ(m[0].help, " spectra match match calculation");
    EXPECT_EQ(m[2].mnemonic, 'O');
    EXPECT_EQ(m[4].mnemonic, 'K');
}

TEST_F(MatchCommandTest, CurrentSpectrumAgainstThreeReferences) {
    with_viewer([&](ShellRecord* w) {
        install_base();
        load(w, {master_});
        ViewerState* s = shell_viewer_state(w);
        ASSERT_NE(s->current, nullptr);
        // The steps must be queued first, since the callback runs through its dialogs before it
        // returns.
        push_match_answers();
        match_cb(nullptr, w, nullptr);
        // The callback has to end the command it began; a mask left behind would block the next
        // command.
        EXPECT_EQ(s->command_state, 0);
        const int id = match_current_result_panel();
        ASSERT_GT(id, 0);
        EXPECT_EQ(title_of(id), "Match result panel");
        SampleRack& rack = rack_of(id);
        const std::vector<std::string> names = panel_names(rack);
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names[0], base_spectra()[1]);  // the identical spectrum first
        const MatchRun& run = *record_of_id(id).runs[0];
        EXPECT_GT(run.intensity[0], 0.99f);
        // The colour of an entry follows its match quality: the identical spectrum is green, the
        // next one is not.
        EXPECT_EQ(panel_item_value(id, 0, 0), kMatchColourGreen);
        EXPECT_NE(panel_item_value(id, 1, 0), kMatchColourGreen);
        // The table beside the result file: one row, the three references.
        std::FILE* f = std::fopen("match_result.txt.table", "r");
        ASSERT_NE(f, nullptr);
        char line[4096];
        ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
        // Searching backwards from position 0 is a prefix test: the header line has to begin with
        // a quoted field of 64 blanks, above the column of master names.
        EXPECT_EQ(std::string(line).rfind(std::string("\"") + std::string(64, ' ') + "\"", 0), 0u);
        ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
        // The identical reference must appear in the master's row as a full match of 1.00000, with
        // a tab in front of it.
        EXPECT_NE(std::string(line).find("\t 1.00000"), std::string::npos) << line;
        std::fclose(f);
        // The object keeps the parameters for later matches of its spectrum.
        EXPECT_EQ(s->current->match_defined, 1);
        ASSERT_NE(s->current->match_run, nullptr);
        EXPECT_EQ(s->current->match_run->method, kMatchPositional);

        // The stored results come back as an equal panel.
        plat::script_push(click("OK"));  // the remembered result file
        open_previous_match_results_cb(nullptr, w, nullptr);
        const int again = match_current_result_panel();
        ASSERT_GT(again, 0);
        // Reading the file opens a second panel beside the first instead of refilling it, so the
        // ids differ while the names agree.
        EXPECT_NE(again, id);
        EXPECT_EQ(panel_names(rack_of(again)), names);
    });
}

TEST_F(MatchCommandTest, SubSpectraOfATwoDimensionalMasterIsRefused) {
    with_viewer([&](ShellRecord* w) {
        install_base();
        const std::string two = dir_.file(vexa_demo::kExample2d);
        // The list of masters ends with a null pointer and its length is passed as well.
        const char* masters[] = {two.c_str(), nullptr};
        // The pick in the wizard chooses sub spectra matching; the last step answers the message
        // box that refuses the 2D master.
        plat::script_push({form_layout::pick(1, 3), click("Next >"), click("OK"), plat::step_answer(plat::BoxResult::Ok)});
        EXPECT_EQ(match_select_masters(w, nullptr, masters, 1), -1);
        EXPECT_TRUE(box_with("sub spectra matching can only be applied to 1D NMR"));
    });
}

TEST_F(MatchCommandTest, CurrentSpectrumNeedsItsParameters) {
    with_viewer([&](ShellRecord* w) {
        load(w, {master_});
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        // Called directly on a freshly loaded spectrum. Parameters are kept with the object only
        // after a match, so there is nothing to reuse and the call must stop at the message.
        match_current_spectrum(nullptr, w, nullptr, 16, 0, 1);
        EXPECT_TRUE(box_with("No match parameters defined since the current\nspectrum was loaded\n"
                             "Use Vexa-Tools / Match / set parameters"));
    });
}

}  // namespace

namespace {

TEST_F(MatchCommandTest, HsqcMatchWithoutReferencesChangesNothing) {
    with_viewer([&](ShellRecord* w) {
        // Stands in for the installed base selection: a null first entry and a count of 0 mean
        // that nothing was chosen.
        vuvod_spectra_source_set_answer([](char** list, char*, int, int, int, const char*, const char*) {
            list[0] = nullptr;
            return 0;
        });
        load(w, {dir_.file(vexa_demo::kExample2d)});
        ViewerState* s = shell_viewer_state(w);
        plat::script_push({click("OK"), plat::step_answer(plat::BoxResult::Ok)});
        hsqc_spectra_match_cb(nullptr, w, nullptr);
        EXPECT_TRUE(box_with("No suitable spectra selected"));
        // The early exit must release the command just as a finished match does.
        EXPECT_EQ(s->command_state, 0);
        // Either no panel id is set, or the id belongs to a panel that no longer exists. Both are
        // accepted, as an id may remain from an earlier test.
        EXPECT_EQ(match_current_result_panel() > 0 && panel_by_id(match_current_result_panel()) != nullptr, false);
    });
}

TEST_F(MatchCommandTest, HsqcMatchOfTheExampleAgainstItself) {
    // Replaces the three 1D references from SetUp, so the one reference is the very file that is
    // loaded as master.
    base_spectra() = {dir_.file(vexa_demo::kExample2d)};
    // Clears an id left by an earlier match, which would otherwise satisfy the check for a new
    // panel below.
    match_set_current_result_panel(-1);
    with_viewer([&](ShellRecord* w) {
        install_base();
        load(w, {dir_.file(vexa_demo::kExample2d)});
        ViewerState* s = shell_viewer_state(w);
        // Source, HSQC settings, result settings.
        plat::script_push({click("OK"), click("OK"), click("OK")});
        hsqc_spectra_match_cb(nullptr, w, nullptr);
        EXPECT_EQ(s->command_state, 0);
        const int id = match_current_result_panel();
        ASSERT_GT(id, 0);
        // The reference is listed even though its match value turns out to be 0.
        ASSERT_EQ(panel_names(rack_of(id)).size(), 1u);
        const MatchRun& run = *record_of_id(id).runs[0];
        EXPECT_EQ(run.method, kMatch2dOnly);
        // The weakest diagonal peak lies below the first contour level, the
        // master's picking threshold: its area stays empty, no match.
        EXPECT_FLOAT_EQ(run.intensity[0], 0.0f);
    });
}

}  // namespace

namespace {

TEST_F(MatchCommandTest, LaterMastersSeeOnlyTheReferencesKeptSoFar) {
    const std::string fourth = dir_.file("base/fourth/10/pdata/1/1r");
    ASSERT_EQ(vexa_demo::write_1d(fourth, 16384, 400.13, 4001.3, 10.0, {{7.05, 1.0e6}, {3.0, 4.0e5}}), 0);
    // Appended at the end, so the indexes used below stay valid: 0 is the third spectrum and 1 the
    // identical copy.
    base_spectra().push_back(fourth);
    // A copy of its own, because the masters array holds a raw pointer into this string while the
    // match runs.
    const std::string third = base_spectra()[0];
    with_viewer([&](ShellRecord* w) {
        install_base();
        const char* masters[] = {master_.c_str(), third.c_str(), nullptr};
        // Wizard, references, "keep number of best matches" 2, result text.
        plat::script_push(form_steps::joined({{click("Next >"), click("Finish"), click("OK"), form_layout::pick(2, 2)},
                                              forms_test::retype(4, "2"),
                                              {click("OK"), plat::step_close()}}));
        ASSERT_EQ(match_select_masters(w, nullptr, masters, 2), 0);
        int master = -1;
        // Looks through all panel slots for a living match panel, since closed ones may still
        // occupy a slot. The loop does not stop at a hit, so the last one found counts.
        for (const PanelSlot& s : panel_slots)
            if (s.panel && data_panel_alive(s.panel) && s.kind == kPanelMatchSpectra) master = s.id;
        ASSERT_GT(master, 0);
        MatchPanelRecord& rec = record_of_id(master);
        // One panel collects the results of both masters, one run for each in the order they were
        // given.
        ASSERT_EQ(rec.runs.size(), 2u);
        // The first master keeps two of the four, the identical one among
        // them; the second is matched against those two only, so the third
        // spectrum (its own twin) is not among its results.
        const std::vector<std::string> first = match_panel_test::run_names(*rec.runs[0]);
        const std::vector<std::string> second = match_panel_test::run_names(*rec.runs[1]);
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0], base_spectra()[1]);
        EXPECT_EQ(std::count(first.begin(), first.end(), third), 0);
        // An upper bound only: the second master may keep fewer than the two references it was
        // offered.
        EXPECT_LE(second.size(), 2u);
        for (const std::string& n : second) EXPECT_EQ(std::count(first.begin(), first.end(), n), 1) << n;
        // The second master's protocol lists at most those two.
        std::vector<std::unique_ptr<MatchRun>> stored;
        // Read back from disk, so the limit is checked in the written file as well as in the
        // panel's memory.
        ASSERT_EQ(read_match_results(nullptr, &stored, 8, "match_result.txt", nullptr), 2);
        const std::vector<std::string> protocol = match_panel_test::run_names(*stored[1]);
        EXPECT_LE(protocol.size(), 2u);
        for (const std::string& n : protocol) EXPECT_EQ(std::count(first.begin(), first.end(), n), 1) << n;
        // The table's columns are the first master's two references.
        char line[4096];
        std::FILE* t = std::fopen("match_result.txt.table", "r");
        ASSERT_NE(t, nullptr);
        ASSERT_NE(std::fgets(line, sizeof line, t), nullptr);
        std::fclose(t);
        const std::string head = line;
        // Each reference column is preceded by one tab after the leading name field, so two tabs
        // mean two references; all four would give four.
        EXPECT_EQ(std::count(head.begin(), head.end(), '\t'), 2) << head;
        plat::script_push(plat::step_answer(plat::BoxResult::Yes));  // closing the viewer closes the panels
    });
}

}  // namespace
