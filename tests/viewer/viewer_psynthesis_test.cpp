// The verification of a parallel synthesis in a started headless viewer:
// the scaffold spectrum, its signals in the pattern pool, the products of
// an input file, the result folder with its companion files and the panel.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../forms/form_script_steps.h"
#include "common/temp_dir.h"
#include "demo_data.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "platform/win_inject.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_redraw.h"
#include "viewer_match_panel_fixture.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_psynthesis.h"

namespace {

namespace fs = std::filesystem;
using match_panel_test::MatchPanelTest;

// Runs the verification of a parallel synthesis from its command down to the files it writes, with
// scripted answers in place of a user. The fixture prepares a scaffold spectrum, two products, an
// input file that lists them and the stored settings that name this file and the result folder.
// Scaffold signals are put into the global pattern pool under the name the command looks for, so a
// run asks whether to reuse them and no drawing is needed. Each script has to list its answers in
// the order the dialogs appear, and has to be pushed before the call. Later tests cover refusals,
// a cancelled compound search, the redraw callback and signals drawn with injected mouse events.
plat::ScriptStep ps_click(const char* text) { return plat::step_click(text); }
plat::ScriptStep ps_yes() { return plat::step_answer(plat::BoxResult::Yes); }
plat::ScriptStep ps_no() { return plat::step_answer(plat::BoxResult::No); }
plat::ScriptStep ps_ok() { return plat::step_answer(plat::BoxResult::Ok); }

// A pool pattern of 1D items (upper, lower ppm).
Pattern* ps_pool_pattern(const char* name, const std::vector<std::pair<float, float>>& items) {
    Pattern* p = pattern_new(nullptr);
    std::snprintf(p->name, sizeof p->name, "%s", name);
    p->dim = 1;
    for (const auto& [high, low] : items) {
        const float c[2] = {high, low};
        pattern_add_item(p, c, "");
    }
    // Once added, the pattern is reached through the pool as well as through the returned pointer,
    // so a test may compare addresses but must not use the pointer after the pool has dropped the
    // pattern.
    EXPECT_EQ(pattern_pool_add(p), 1);
    return p;
}

// Shared setup of the tests. Pool, current panel and settings live outside the viewer, so they are
// set before it starts, and the pool is emptied again at the end.
class PsynthesisTest : public MatchPanelTest {
protected:
    void SetUp() override {
        MatchPanelTest::SetUp();
        // A "scaffold" pattern left by an earlier test would bring up the reuse question and shift
        // every scripted answer by one.
        pattern_pool_clear();
        match_set_current_result_panel(-1);
        ASSERT_EQ(vexa_demo::write_examples(dir_.path()), 0);
        scaffold_ = dir_.file(vexa_demo::kExample1d);
        // One product holds the scaffold's signals, the other lacks them.
        same_ = dir_.file("lib/prod_a/10/pdata/1/1r");
        fs::create_directories(fs::path(same_).parent_path());
        // Copies the whole processed-data folder and not just 1r, because the spectrum is read
        // together with the files beside it.
        for (const auto& e : fs::directory_iterator(fs::path(scaffold_).parent_path()))
            fs::copy(e.path(), fs::path(same_).parent_path() / e.path().filename(), fs::copy_options::recursive);
        other_ = dir_.file("lib/prod_b/10/pdata/1/1r");
        // Peaks at 9.0 and 0.0 only: none falls into the scaffold ranges 3.85-3.75 and 2.35-2.25
        // used below, while the one at 0 serves as the reference signal.
        ASSERT_EQ(vexa_demo::write_1d(other_, 16384, 400.13, 4001.3, 10.0, {{9.0, 1.0e6}, {0.0, 3.0e5}}), 0);
        input_ = dir_.file("lib/products.txt");
        // Each spectrum path is followed by the lines that belong to it, here its place on the
        // panel: prod_a at A1 and prod_b at A2.
        dir_.write("lib/products.txt", "FILELIST\n" + same_ + "\nPANEL_ROW=A\nPANEL_COL=1\n" + other_ +
                                           "\nPANEL_ROW=A\nPANEL_COL=2\nEND\n");
        results_ = dir_.file("results");
        // The stored details: reference signal at 0 ppm, no shift test.
        settings_save("subspecmatch.details", "%d %d %d %d %f %f %f %f %d %d %f %F %f %d %s %s", 0, 0, 1, 2, 10.0f,
                      15.0f, 3.0f, 0.1f, 1, 0, 0.0f, 1.0, -1.0f, 0, "???", input_.c_str());
        // The result files go into this folder under the base name "match"; the tests build their
        // expected paths from it.
        settings_save("subspec_result_dir", "%s", results_.c_str());
    }
    void TearDown() override {
        pattern_pool_clear();
        MatchPanelTest::TearDown();
    }
    std::string scaffold_, same_, other_, input_, results_;
};

TEST_F(PsynthesisTest, ProductsAreMatchedAndTheResultsWritten) {
    with_viewer([&](ShellRecord* w) {
        load(w, {scaffold_});
        ViewerState* s = shell_viewer_state(w);
        // The name matters: the command finds existing signals by the beginning "scaffold".
        // Without a match it would ask for new ones to be drawn, and the script below would not
        // fit.
        Pattern* signals = ps_pool_pattern("scaffold-0", {{3.85f, 3.75f}, {2.35f, 2.25f}});
        // Reuse the signals, the details, the result thresholds, the panel
        // shrunk to the products' places.
        plat::script_push({ps_yes(), ps_click("OK"), ps_click("OK"), ps_yes()});
        verify_parallel_synthesis_cb(nullptr, w, nullptr);
        EXPECT_TRUE(box_with("Scaffold resonances are already defined.\nUse them?"));
        // State and text callback both have to be released when the command ends, or the viewer
        // would stay busy or go on drawing the text of a finished run.
        EXPECT_EQ(s->command_state, 0);
        EXPECT_EQ(s->text_callback, nullptr);
        MatchRun* run = s->current->match_run.get();
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(run->application, 2);
        // Compares addresses, so the run has to use the pool's own pattern and not a copy of it.
        EXPECT_EQ(run->pattern, signals);
        EXPECT_EQ(run->count, 2);
        EXPECT_EQ(run->lcms_mode, 0);  // no LC-MS runs in the list
        const std::string result = results_ + "/match";
        // The result path carries no extension. The companion files add theirs to it, such as
        // match.csv, match.best_fw and match.pattern.
        EXPECT_STREQ(run->result_file, result.c_str());
        EXPECT_TRUE(fs::exists(result));
        EXPECT_NE(vexa_test::read_file(result + ".csv").find(same_), std::string::npos);
        // The matched areas: the count, then per product its areas.
        std::string expected = "2\n";
        for (int i = 0; i < 2; ++i) {
            const int n = run->region_counts[static_cast<std::size_t>(i)];
            expected += std::to_string(n) + " ";
            for (int k = 0; k < n; ++k) {
                // The regions lie in one flat array with kMatchRegions slots per product, so
                // region 1 of product 1 is at kMatchRegions + 1. Only the first n slots of a
                // product are counted as matched.
                const Region& r = run->master_regions[static_cast<std::size_t>(i) * kMatchRegions + k];
                for (int v : {r.first_row, r.last_row, r.first_col, r.last_col}) expected += std::to_string(v) + " ";
            }
            // Each number is followed by a space, the last one too, so a product with one region
            // gives "1 r0 r1 c0 c1 " before the line break. The comparison is exact.
            expected += "\n";
        }
        EXPECT_EQ(vexa_test::read_file(result + ".best_fw"), expected);
        // The file comparison would also hold with no regions at all; this makes sure the product
        // with the signals really matched.
        EXPECT_GT(run->region_counts[0], 0);
        // The scaffold pattern as a pattern file; no disappearing signals.
        EXPECT_NE(vexa_test::read_file(result + ".pattern").find("scaffold-0"), std::string::npos);
        EXPECT_FALSE(fs::exists(result + ".signals_disapear"));
        // The product that holds the signals scores above the other.
        const int a = match_find_spectrum(*run, same_.c_str()), b = match_find_spectrum(*run, other_.c_str());
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        EXPECT_GT(run->intensity[static_cast<std::size_t>(a)], run->intensity[static_cast<std::size_t>(b)]);
        // The panel shows both products, the object the popup of the method.
        const int id = match_current_result_panel();
        ASSERT_GT(id, 0);
        EXPECT_EQ(rack_of(id).positions.size() >= 2, true);
        EXPECT_EQ(s->current->extra_popup, match_popup_for_method(run));
        // A following command is accepted.
        EXPECT_EQ(begin_command(w, kCommandBusy, 0), 1);
        end_command(w);
    });
}

TEST_F(PsynthesisTest, DisappearingSignalsAreWrittenBesideTheResults) {
    // With these values stored, the run also deals with disappearing signals; the test above,
    // which does not store them, gets no such file.
    settings_save("subspecmatch.details2", "%d %f %d", 1, 0.2f, 1);
    with_viewer([&](ShellRecord* w) {
        load(w, {scaffold_});
        ViewerState* s = shell_viewer_state(w);
        ps_pool_pattern("scaffold-0", {{3.85f, 3.75f}, {2.35f, 2.25f}});
        // Signals to disappear without items end the verification.
        ps_pool_pattern("disapearing signals-0", {});
        // Reuse the scaffold signals, confirm the details, reuse the disappearing signals, then
        // acknowledge the message about the empty pattern.
        plat::script_push({ps_yes(), ps_click("OK"), ps_yes(), ps_ok()});
        verify_parallel_synthesis(w);
        EXPECT_TRUE(box_with("Disappearing resonances are already defined.\nUse them?"));
        EXPECT_TRUE(box_with("no disappearing signals defined"));
        EXPECT_EQ(s->command_state, 0);
        // The empty pattern has to go first, because its successor has the same name and the
        // lookup by name could otherwise return the old one. The spelling "disapearing" is part of
        // the lookup and must match the pattern's name.
        pattern_pool_remove(find_pool_pattern("disapearing"));

        Pattern* gone = ps_pool_pattern("disapearing signals-0", {{7.10f, 7.00f}});
        // The first three answers are the same as before; with an item present the run goes on to
        // the result thresholds and the question about shrinking the panel.
        plat::script_push({ps_yes(), ps_click("OK"), ps_yes(), ps_click("OK"), ps_yes()});
        verify_parallel_synthesis(w);
        MatchRun* run = s->current->match_run.get();
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(run->disappear_pattern, gone);
        // The pattern file of the signals: the version line, a blank line,
        // the pattern.
        const std::string text = vexa_test::read_file(results_ + "/match.signals_disapear");
        // rfind with position 0 tests only the start of the text, so the version line has to come
        // first.
        EXPECT_EQ(text.rfind("$##", 0), 0u) << text;
        EXPECT_NE(text.find("disapearing signals-0"), std::string::npos);
    });
}

TEST_F(PsynthesisTest, TheTextCallbackDrawsAfterEveryRedraw) {
    // The callback captures nothing, so its counter has to be static. It is set to 0 separately
    // because the initialiser runs only once, even if the test is repeated in one process.
    static int drawn = 0;
    drawn = 0;
    with_viewer([&](ShellRecord* w) {
        load(w, {scaffold_});
        ViewerState* s = shell_viewer_state(w);
        s->text_callback = [](plat::Window, ShellRecord*, void*) { ++drawn; };
        // Makes the first redraw compute the layout anew while the second finds it valid. The
        // callback has to run on both paths, which gives 2.
        invalidate_layout(s);
        redraw_viewer(nullptr, w, nullptr);
        redraw_viewer(nullptr, w, nullptr);  // the layout unchanged
        EXPECT_EQ(drawn, 2);
        s->text_callback = nullptr;
        // With the callback removed the redraw has to work without it, and the count stays at 2.
        redraw_viewer(nullptr, w, nullptr);
        EXPECT_EQ(drawn, 2);
    });
}

TEST_F(PsynthesisTest, RefusalsEndWithAReleasedState) {
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        // No spectrum: the message, then the 1D file choice (cancelled).
        plat::script_push({ps_ok(), plat::step_escape()});
        verify_parallel_synthesis(w);
        EXPECT_TRUE(box_with("Please load the 1D spectrum of the scaffold"));

        load(w, {scaffold_});
        // A scaffold pattern without items.
        ps_pool_pattern("scaffold-0", {});
        // Yes accepts the empty pattern for reuse; the refusal comes only after that, as a message
        // to acknowledge.
        plat::script_push({ps_yes(), ps_ok()});
        verify_parallel_synthesis(w);
        EXPECT_TRUE(box_with("no scaffold signals defined"));
        // Removes the empty "scaffold-0" so that the pattern added next under the same name is the
        // one found.
        pattern_pool_clear();

        // A missing input file.
        ps_pool_pattern("scaffold-0", {{3.85f, 3.75f}});
        // The same record as in the setup except for its last field, the input file, which now
        // names a file that was never written.
        settings_save("subspecmatch.details", "%d %d %d %d %f %f %f %f %d %d %f %F %f %d %s %s", 0, 0, 1, 2, 10.0f,
                      15.0f, 3.0f, 0.1f, 1, 0, 0.0f, 1.0, -1.0f, 0, "???", dir_.file("none.txt").c_str());
        plat::script_push({ps_yes(), ps_click("OK"), ps_ok()});
        verify_parallel_synthesis(w);
        EXPECT_TRUE(box_with("the selected file containing NMR,\nMS and MOL files does not exist"));

        // An input file without products: the state is released.
        dir_.write("lib/empty.txt", "FILELIST\nEND\n");
        settings_save("subspecmatch.details", "%d %d %d %d %f %f %f %f %d %d %f %F %f %d %s %s", 0, 0, 1, 2, 10.0f,
                      15.0f, 3.0f, 0.1f, 1, 0, 0.0f, 1.0, -1.0f, 0, "???", dir_.file("lib/empty.txt").c_str());
        plat::script_push({ps_yes(), ps_click("OK"), ps_ok()});
        verify_parallel_synthesis(w);
        EXPECT_TRUE(box_with("NMR spectra defined in input file could not be found"));
        EXPECT_EQ(s->command_state, 0);
        EXPECT_EQ(s->text_callback, nullptr);
        // No refusal on the way here may have left a result file.
        EXPECT_FALSE(fs::exists(results_ + "/match"));
    });
}

TEST_F(PsynthesisTest, CancelledCompoundSearchLeavesNoResults) {
    // The products name LC-MS runs: the search settings are asked.
    const std::string lcms = dir_.file("lib/run_a.ascii");
    dir_.write("lib/run_a.ascii", "x\n");
    // Overwrites the list written by the setup under the same path, so the stored details still
    // lead to it. The MS and MOL lines belong to the spectrum above them.
    dir_.write("lib/products.txt", "FILELIST\n" + same_ + "\nMS=" + lcms + "\nMOL=" + dir_.file("lib/a.mol") +
                                       "\nEND\n");
    dir_.write("lib/a.mol", "a\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n");
    with_viewer([&](ShellRecord* w) {
        load(w, {scaffold_});
        ViewerState* s = shell_viewer_state(w);
        ps_pool_pattern("scaffold-0", {{3.85f, 3.75f}, {2.35f, 2.25f}});
        // Cancel answers the third dialog, the search settings, after the reuse question and the
        // details.
        plat::script_push({ps_yes(), ps_click("OK"), ps_click("Cancel")});
        verify_parallel_synthesis(w);
        EXPECT_EQ(s->command_state, 0);
        EXPECT_EQ(s->text_callback, nullptr);
        EXPECT_FALSE(fs::exists(results_ + "/match"));
        EXPECT_FALSE(fs::exists(results_ + "/match.best_fw"));
        // The setup set the current panel to -1, and an open panel has an id above 0, so this
        // shows that none was opened.
        EXPECT_LE(match_current_result_panel(), 0);
    });
}

// Works on a run built by hand, without a viewer. Product 0 names files that do not exist and
// product 1 names none; both have to be passed over even though the settings were confirmed.
TEST_F(PsynthesisTest, ProductsWithoutRunOrMoleculeAreNotSearched) {
    auto run = match_panel_test::make_match_run({"a", "b"}, {1.0f, 1.0f});
    // The name lists have to be allocated before a slot text can be set.
    ASSERT_EQ(match_run_alloc_lists(run.get()), 1);
    match_run_set_slot_text(run->ms_names, run->ms_pool, 0, dir_.file("missing.ascii").c_str());
    match_run_set_slot_text(run->mol_names, run->mol_pool, 0, dir_.file("missing.mol").c_str());
    // The compound-search settings, confirmed.
    plat::script_push(ps_click("OK"));
    EXPECT_EQ(verify_lcms_spectra(run.get()), 0);
    // -1 marks a product without a search result, so a skipped product can be told from one that
    // was searched.
    EXPECT_EQ(run->ms_results[0], -1);
    EXPECT_EQ(run->ms_results[1], -1);
}

TEST_F(PsynthesisTest, ANewDefinitionTakesTheNextName) {
    with_viewer([&](ShellRecord* w) {
        load(w, {scaffold_});
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* o = s->current;
        const plat::Window area = w->drawing_child;
        // The object's rectangle counts y from the bottom and the injected events count it from
        // the top, so the height is needed to turn one into the other.
        const int height = plat::client_rect(area).height;
        // Draws one box over the spectrum, then ends the editor.
        const auto draw_box = [&] {
            // The box spans from a third to half of the spectrum in both directions. With a width
            // of 600 that is 200 to 300 pixels from the left edge of the rectangle.
            const int x0 = o->rect.x + o->rect.w / 3, x1 = o->rect.x + o->rect.w / 2;
            const int y0 = height - (o->rect.y + o->rect.h / 3), y1 = height - (o->rect.y + o->rect.h / 2);
            // Press, move and release of the left button draw the box, and a right click ends the
            // editor. The steps run after this lambda has returned, so they capture the
            // coordinates by value.
            plat::script_push({plat::step_run([=](const plat::ScriptContext&) {
                                   plat::inject_button_at(area, x0, y0, plat::kButtonLeft, true);
                               }),
                               plat::step_run([=](const plat::ScriptContext&) {
                                   plat::inject_mouse_move_at(area, x1, y1);
                               }),
                               plat::step_run([=](const plat::ScriptContext&) {
                                   plat::inject_button_at(area, x1, y1, plat::kButtonLeft, false);
                               }),
                               plat::step_run([=](const plat::ScriptContext&) {
                                   plat::inject_button_at(area, x1, y1, plat::kButtonRight, true);
                               }),
                               plat::step_run([=](const plat::ScriptContext&) {
                                   plat::inject_button_at(area, x1, y1, plat::kButtonRight, false);
                               })});
        };
        int counter = 4;
        plat::script_push(ps_ok());  // "Now define ..."
        // Queued after the Ok, because the message has to be closed before the editor receives
        // mouse events.
        draw_box();
        Pattern* first = define_verification_signals(w, 1, &counter);
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->name, "scaffold-4");
        ASSERT_GT(first->count, 0);
        EXPECT_STREQ(first->items[0].name, "0");
        // The counter supplies the number in the name and is then advanced: 4 gives "scaffold-4"
        // and leaves 5 for the next definition.
        EXPECT_EQ(counter, 5);
        EXPECT_EQ(find_pool_pattern("scaffold"), first);

        // "no" to the reuse removes the old signals.
        plat::script_push({ps_no(), ps_ok()});
        draw_box();
        Pattern* second = define_verification_signals(w, 1, &counter);
        ASSERT_NE(second, nullptr);
        EXPECT_STREQ(second->name, "scaffold-5");
        // One pattern in the pool: the old signals were taken out and not merely joined by the new
        // ones. The pointer first must not be used from here on.
        EXPECT_EQ(pattern_pool_count(), 1);
        EXPECT_EQ(find_pool_pattern("scaffold"), second);
        // The object keeps its own list of patterns, and no entry may still point to the one that
        // was removed.
        for (const Pattern* p : o->patterns) EXPECT_EQ(p, second);
        EXPECT_EQ(s->command_state, 0);
    });
}

}  // namespace
