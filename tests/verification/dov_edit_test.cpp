// The Zanthe menu and result buttons around a verification, run headless
// in a started Zanthe window on a synthetic library: open, verify, amend,
// save, reload, select and import.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/io_ms_fixture.h"
#include "demo_data.h"
#include "dov_window_fixture.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "synthetic_library.h"
#include "toolkit/WDialog.h"
#include "toolkit/WShell.h"
#include "toolkit/settings_store.h"
#include "verification/combichem.h"
#include "verification/dov_common.h"
#include "verification/dov_io.h"
#include "verification/dov_menus.h"
#include "verification/dov_panel.h"
#include "viewer/model/model_window.h"

namespace {

namespace fs = std::filesystem;
using dov_window_test::choose_row;
using vexa_test::read_file;

// Puts text into the first file or folder field of the open form.
plat::ScriptStep set_file(std::string text) {
    // The text is captured by value because the step runs later, once the form is open and
    // set_file has returned. Field i of field_table belongs to control i, and the search stops at
    // the first match, so a second file field stays untouched. No button is pressed here; the
    // caller queues the OK click after it.
    return forms_test::check([text](DialogRecord* d) {
        for (std::size_t i = 0; i < d->field_table.size(); ++i) {
            const int t = d->field_table[i].type;
            if (t == kDialogFileOpen || t == kDialogFileSave || t == kDialogFolder) {
                ButtonTextSet(d->controls[i], text.c_str());
                return;
            }
        }
        ADD_FAILURE() << "no file field";
    });
}

// The fixture writes a synthetic library into the temporary folder and stores the parameters
// before a window runs. Inside the run_in callback a test first queues the answers and then starts
// the command that consumes them; the other order would leave the forms without an answer.
class ZantheCommandsTest : public dov_window_test::ToolWindowTest {
protected:
    // The folder layout matters, because name/1/pdata/1 becomes the label name_1_1 in the result
    // tables. An empty fragment list also turns the last argument false, which gives the blank
    // spectrum. A failed write is reported, but the path is returned all the same.
    std::string spectrum(const std::string& name, const std::vector<std::string>& fragments) {
        const std::string path = dir_.path() + "/lib/" + name + "/1/pdata/1/2rr";
        EXPECT_EQ(synthetic_library::write_compound_2d(path, fragments, !fragments.empty()), 0);
        return path;
    }
    // Four compounds: c3 lacks its B3, c4 is blank.
    std::string library() {
        // The codes behind a path are what a compound is claimed to hold, while the list given to
        // spectrum() is what its spectrum shows. The expected verdicts rest on the difference
        // between the two.
        std::string text = "FRAGMENTS\nA1\nA2\nB1\nB2\nB3\nEND\nFILELIST\n";
        text += spectrum("c1", {"A1", "B1"}) + " A1 B1\n";
        text += spectrum("c2", {"A2", "B2"}) + " A2 B2\n";
        text += spectrum("c3", {"A1"}) + " A1 B3\n";
        text += spectrum("c4", {}) + " A2 B3\n";
        return dir_.write("lib.txt", text + "END\n");
    }
    void add_patterns() {
        for (const synthetic_library::Fragment& f : synthetic_library::kFragments) {
            Pattern* p = synthetic_library::make_pattern(f.name, {synthetic_library::box_at(f.f1, f.f2)});
            std::snprintf(p->description, sizeof p->description, "ref_%s", f.name);
            ASSERT_EQ(pattern_pool_add(p), 1);
        }
    }
    void store_parameters(const std::string& input) {
        combichem_parameter p;
        // Loading before changing keeps the stored values of the fields that are not set here. The
        // tests confirm the parameter form with a plain OK, so the run works with what is saved
        // here.
        combichem_parameter_load(&p);
        std::snprintf(p.result_path, sizeof p.result_path, "%s", dir_.file("results").c_str());
        std::snprintf(p.input_file, sizeof p.input_file, "%s", input.c_str());
        p.noise_left = 9.8f;
        p.noise_right = 9.0f;
        p.noise_bottom = 9.8f;
        p.noise_top = 9.0f;
        p.noise_factor = 10.0f;
        p.verification_threshold = 1.0f;
        combichem_parameter_save(&p);
    }
    static std::vector<int> own_verdicts(const DovState* s) {
        std::vector<int> out;
        for (int i = 0; i < s->entry_count; ++i) out.push_back(s->entries[static_cast<std::size_t>(i)].verdict);
        return out;
    }
};

TEST_F(ZantheCommandsTest, OpenVerifyAmendSaveAndReload) {
    const std::string input = library();
    store_parameters(input);
    const std::string results = dir_.file("results");
    run_in(kDovModeZanthe, [&](ShellRecord* w) {
        DovState* s = dov_state_of(w);
        ASSERT_NE(s, nullptr);
        using namespace forms_test;
        // Open: the remembered-file form, then the input shown.
        push({set_file(input), plat::step_click("OK"), plat::step_close()});
        choose_row(w, "Zanthe", "Open Zanthe input file");
        ASSERT_EQ(s->entry_count, 4);
        // Verdict 3 is what an entry holds between opening and verification; the run replaces it
        // by 0, 1 or 2.
        EXPECT_EQ(own_verdicts(s), (std::vector<int>{3, 3, 3, 3}));
        // Verify: all patterns, the parameter form, the table shown, no LC-MS.
        add_patterns();
        std::vector<plat::ScriptStep> steps;
        for (int i = 0; i < 5; ++i) steps.push_back(ctrl_click(i));
        steps.push_back(plat::step_click("OK"));
        steps.push_back(plat::step_click("OK"));
        steps.push_back(plat::step_close());
        steps.push_back(plat::step_click("Cancel"));
        push(std::move(steps));
        testing::internal::CaptureStdout();
        choose_row(w, "Zanthe", "Verify");
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(fs::exists(results + "/Zanthe_Result.all"));
        // c1 and c2 show both fragments of their codes and get 1. c3 is coded A1 B3 but shows A1
        // alone, so it gets 0. The blank c4 gets 2, the unclear verdict.
        EXPECT_EQ(own_verdicts(s), (std::vector<int>{1, 1, 0, 2}));
        const int panel = dov_result_panel_id();
        SampleRack* rack = dov_window_test::panel_rack(panel);
        ASSERT_NE(rack, nullptr);
        EXPECT_EQ(dov_window_test::panel_title(panel), "Zanthe result panel");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rack->positions[static_cast<std::size_t>(i)].colours[0],
                      tool_window_verdict_colour(own_verdicts(s)[static_cast<std::size_t>(i)]))
                << i;
        // Entry 2 is amended and saved.
        s->current_number = 2;
        // current_number counts from 1, so number 2 is entries[1] and rack position 1. The panel
        // is recoloured at once, before anything is saved, from the colour of verdict 1 to that of
        // verdict 0.
        dov_set_negative_cb(nullptr, w, nullptr);
        EXPECT_EQ(rack->positions[1].colours[0], tool_window_verdict_colour(0));
        push({plat::step_answer(plat::BoxResult::Yes)});
        dov_save_modified_results_cb(nullptr, w, nullptr);
        const std::string modified = read_file(results + "/Zanthe_Result.all.modified");
        EXPECT_NE(modified.find("c2_1_1          "), std::string::npos);
        // Reload with the user's verdicts, then with the original ones.
        for (int choice : {1, 0}) {
            // Choice 1 must bring back the amended verdict 0 of entry 2, and choice 0 the computed
            // verdict 1. Taking 1 first means the second pass has to replace an amended verdict
            // that is already in the state.
            push({plat::step_answer(plat::BoxResult::Yes), plat::step_click("OK"), form_layout::pick(0, choice),
                  plat::step_click("OK")});
            dov_reload_results_cb(nullptr, w, nullptr);
            ASSERT_EQ(s->entry_count, 4) << choice;
            EXPECT_EQ(s->entries[1].verdict, choice == 1 ? 0 : 1) << choice;
            EXPECT_EQ(settings_load_int("dov_reload_modified_results", -1), choice);
            // The pool already holds five patterns when the reload starts. Five afterwards means
            // they were replaced; a reload that appended them would give ten.
            EXPECT_EQ(pattern_pool_count(), 5);
            EXPECT_NE(s->calculation_modes & kCalcVerify, 0);
        }
        model_close_panels_of_kind(-1);
    });
}

TEST_F(ZantheCommandsTest, ReloadNeedsTheParameterFile) {
    const std::string folder = dir_.file("old");
    fs::create_directories(folder);
    // Zanthe.parameter is the one file left out. The others hold no usable content, so the counts
    // of 0 below also show that nothing was taken from them before the missing file stopped the
    // reload.
    for (const char* f : {"Zanthe.input", "Patterns.used", "Zanthe_Result.all"}) dir_.write(std::string("old/") + f, "x\n");
    run_in(kDovModeZanthe, [&](ShellRecord* w) {
        DovState* s = dov_state_of(w);
        using namespace forms_test;
        push({set_file(folder), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
        dov_reload_results_cb(nullptr, w, nullptr);
        EXPECT_EQ(shown().back().text.find("unable to open file"), 0u);
        EXPECT_NE(shown().back().text.find(folder + "/Zanthe.parameter"), std::string::npos);
        EXPECT_EQ(s->entry_count, 0);
        EXPECT_EQ(pattern_pool_count(), 0);
    });
}

TEST_F(ZantheCommandsTest, SelectByFragmentAndExternalResults) {
    const std::string input = library();
    store_parameters(input);
    run_in(kDovModeZanthe, [&](ShellRecord* w) {
        DovState* s = dov_state_of(w);
        using namespace forms_test;
        // Without entries.
        push({plat::step_answer(plat::BoxResult::Ok)});
        choose_row(w, "Zanthe", "Import external results");
        EXPECT_EQ(shown().back().text, "open spectra first");
        s->input_file = input;
        ASSERT_EQ(dov_read_input_filelist(s), 4);
        // Fragments "A1 B3" with AND: one entry, a kind-2 panel of that title.
        push({set_text(0, "A1 B3"), plat::step_click("OK")});
        dov_select_by_fragment_cb(nullptr, w, nullptr);
        ASSERT_TRUE(model_panel_of_kind_open(kPanelDovResult));
        EXPECT_EQ(settings_load_int("select_structcode_and_or", -1), 0);
        push({set_text(0, "C9"), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
        dov_select_by_fragment_cb(nullptr, w, nullptr);
        EXPECT_EQ(shown().back().text, "Fragment not found");
        model_close_panels_of_kind(-1);
        // External verdicts by spectrum names; a second import kept.
        const std::string list = dir_.write("ext.txt", "EXTERN_RESULTS\n+ " + s->entries[0].spectrum + "\n- " +
                                                           s->entries[1].spectrum + "\nEND\n");
        push({set_text(0, list), form_layout::toggle(3), plat::step_click("OK")});
        choose_row(w, "Zanthe", "Import external results");
        ASSERT_NE(s->calculation_modes & kCalcExternal, 0);
        const std::vector<int> first = {s->entries[0].external_verdict, s->entries[1].external_verdict};
        EXPECT_EQ(first, (std::vector<int>{1, 0}));
        // This OK changes no field, so the import runs with the choices the form opens with. The
        // copy in first was taken beforehand, so a reset of the verdicts would show in the
        // comparison.
        push({plat::step_click("OK")});  // "keep current external results"
        choose_row(w, "Zanthe", "Import external results");
        EXPECT_EQ((std::vector<int>{s->entries[0].external_verdict, s->entries[1].external_verdict}), first);
        model_close_panels_of_kind(-1);
    });
}

TEST_F(ZantheCommandsTest, ChemistryDescriptionsAndTheirAssignment) {
    const std::string descriptions = dir_.file("chem.txt");
    run_in(kDovModeZanthe, [&](ShellRecord* w) {
        using namespace forms_test;
        // Fields of the compound form: per column a label, a separator, 16
        // rows and a column break; then the name.
        const auto cell = [](int column, int row) { return column * 19 + 2 + row; };
        const int name = 5 * 19;
        push({set_file(descriptions), plat::step_click("OK")});
        // Column 0 holds the number of signals, column 1 the left and column 2 the right limit.
        // Row 0 gives 2 signals between 5 and 4. Row 1 has limits but no number, and row 2 a
        // number but no limits, so both are dropped and alpha keeps one area.
        push({set_text(cell(0, 0), "2"), set_text(cell(1, 0), "5"), set_text(cell(2, 0), "4"),  // kept
              set_text(cell(1, 1), "3"), set_text(cell(2, 1), "2"),                             // no signals
              set_text(cell(0, 2), "2"),                                                         // left = right = 0
              set_text(name, "alpha"), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes)});
        push({set_text(cell(0, 0), "1"), set_text(cell(1, 0), "2"), set_text(cell(2, 0), "1"), set_text(name, "beta"),
              plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes)});
        push({plat::step_click("Cancel")});
        choose_row(w, "Zanthe", "Prepare chemistry description");
        std::vector<ChemistryDescription> read;
        ASSERT_EQ(pattern_name_file_read(descriptions.c_str(), &read), 2);
        EXPECT_EQ(read[0].name, "alpha");
        ASSERT_EQ(read[0].areas.size(), 1u);
        EXPECT_FLOAT_EQ(read[0].areas[0].left, 5.0f);
        EXPECT_EQ(read[1].name, "beta");
        // Assignment: the fragment without a description is listed bare.
        const std::string input = dir_.write("frag.txt", "FRAGMENTS\nA1\nA2 name=old\nEND\n");
        push({set_text(0, input), set_text(1, descriptions), plat::step_click("OK")});
        push({check_list([](const plat::ScriptContext& c) {
                  EXPECT_EQ(list_lines(c), (std::vector<std::string>{"A1", "A2                               old"}));
              }),
              plat::step_click_line(0), plat::step_click("OK")});
        push({check_list([](const plat::ScriptContext& c) {
                  EXPECT_EQ(list_lines(c), (std::vector<std::string>{"alpha", "beta"}));
              }),
              plat::step_click_line(1), plat::step_click("OK"), plat::step_answer(plat::BoxResult::No)});
        choose_row(w, "Zanthe", "Assign chemistry to Zanthe input");
        std::vector<std::string> codes, names;
        int count = 0;
        ASSERT_EQ(zanthe_input_read_fragments(input.c_str(), &codes, &names, &count), 0);
        EXPECT_EQ(names, (std::vector<std::string>{"beta", "old"}));
    });
}

// "Verify" with the LC-MS check searching each compound's run with the
// adducts of the stored table: methanol's [M+H]+ is found in the first run
// only. A table that cannot be read leaves every search unclear; Cancel in
// the LC-MS form writes no LC-MS results.
TEST_F(ZantheCommandsTest, VerifyChecksTheLcmsRunsWithTheStoredAdducts) {
    const std::string mol = dir_.write("meoh.mol",
                                       "methanol\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
                                       "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                       "    1.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                       "  1  2  1  0  0  0  0\nM  END\n");
    std::string with_ion, without_ion;
    for (int k = 0; k < 4; ++k) {
        // The molecule file lists C and O, and the hydrogens are implied: CH4O weighs 32.026215,
        // and the ion mass 1.007276 brings it to 33.033491, the strongest peak here. The small
        // peak at 34.0368 is its carbon-13 partner, about one per cent as high. The second run has
        // no peak near either mass.
        with_ion += ms_fixture::scan_line(1.0 + k, 1, {{33.033491, 10000.0}, {34.0368, 120.0}, {60.0, 500.0}},
                                          "full", "30-100");
        without_ion += ms_fixture::scan_line(1.0 + k, 1, {{47.049, 10000.0}, {60.0, 500.0}}, "full", "30-100");
    }
    const std::string run1 = dir_.write("run1.ascii", with_ion), run2 = dir_.write("run2.ascii", without_ion);
    const std::string adducts = dir_.write("adducts", "ADDUCT\nname=[M+H]+\nion=H\nionMass=1.007276\ncharge=1\nEND\n");
    std::string text = "FRAGMENTS\nA1\nA2\nB1\nB2\nB3\nEND\nFILELIST\n";
    text += spectrum("c1", {"A1", "B1"}) + " A1 B1\nMS=" + run1 + "\nMOL=" + mol + "\n";
    text += spectrum("c2", {"A2", "B2"}) + " A2 B2\nMS=" + run2 + "\nMOL=" + mol + "\n";
    const std::string input = dir_.write("lib.txt", text + "END\n");
    struct Case {
        std::string adduct_file;
        bool confirm;
        std::string expected;  // empty: no LC-MS result file
    };
    // In the expected files "+" means found, "-" not found and "?" unclear. The second case names
    // a path that is not created, so its table cannot be read and both runs turn out unclear. The
    // third has a readable table but cancels the form.
    const Case cases[] = {
        {adducts, true, "EXTERN_RESULTS\n+ " + run1 + "\n- " + run2 + "\nEND\n"},
        {dir_.file("no_adducts"), true, "EXTERN_RESULTS\n? " + run1 + "\n? " + run2 + "\nEND\n"},
        {adducts, false, ""},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(k);
        // Each case gets its own result folder. With a shared one, the Zanthe_Result.ms of an
        // earlier case would still be there when the cancelled case expects none.
        const std::string results = dir_.file("results" + std::to_string(++k));
        store_parameters(input);
        combichem_parameter p;
        combichem_parameter_load(&p);
        std::snprintf(p.result_path, sizeof p.result_path, "%s", results.c_str());
        combichem_parameter_save(&p);
        settings_save("combi_ms_verify", "%d %F %s %d %F", 0, 15.0, c.adduct_file.c_str(), 1, 200.0);
        run_in(kDovModeZanthe, [&](ShellRecord* w) {
            add_patterns();
            std::vector<plat::ScriptStep> steps;
            for (int i = 0; i < 5; ++i) steps.push_back(forms_test::ctrl_click(i));
            steps.push_back(plat::step_click("OK"));  // the patterns
            steps.push_back(plat::step_click("OK"));  // the parameter form
            steps.push_back(plat::step_close());      // the result table shown
            steps.push_back(plat::step_click(c.confirm ? "OK" : "Cancel"));  // the LC-MS form
            if (!fs::exists(c.adduct_file)) steps.push_back(plat::step_answer(plat::BoxResult::Ok));  // unreadable
            forms_test::push(std::move(steps));
            testing::internal::CaptureStdout();
            choose_row(w, "Zanthe", "Verify");
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(fs::exists(results + "/Zanthe_Result.all"));
            EXPECT_EQ(dov_state_of(w)->entry_count, 2);
            // The external mode follows the confirmation and not the outcome: it is set in the
            // second case too, although both of its searches are unclear.
            EXPECT_EQ((dov_state_of(w)->calculation_modes & kCalcExternal) != 0, c.confirm);
            model_close_panels_of_kind(-1);
        });
        // Steps left in the queue would mean that an expected form or box did not open, which the
        // result files alone might not reveal.
        EXPECT_EQ(plat::script_steps_left(), 0u);
        if (c.expected.empty())
            EXPECT_FALSE(fs::exists(results + "/Zanthe_Result.ms"));
        else
            EXPECT_EQ(read_file(results + "/Zanthe_Result.ms"), c.expected);
    }
}

}  // namespace
