// The Zanthe menu rows that prepare a library, run from the tool window
// with scripted answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "common/temp_dir.h"
#include "demo_data.h"
#include "dov_window_fixture.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "platform/menu_system.h"
#include "platform/print_setup.h"
#include "platform/script_queue.h"
#include "synthetic_library.h"
#include "toolkit/WDialog.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "toolkit/settings_store.h"
#include "verification/combichem.h"
#include "verification/dov_common.h"
#include "verification/dov_io.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_startup.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_window.h"
#include "verification/dov_panel.h"
#include "viewer/Viewer_panel.h"
#include "toolkit/spectrum_name.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/viewer_test_fixture.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::read_file;

// The index found here serves for both field_table and controls, which the callers index alike.
// They cast the result to an unsigned index without a check, so call this only for a form that has
// a file field; -1 is the answer for a form without one.
int first_file_field(const DialogRecord* d) {
    for (std::size_t i = 0; i < d->field_table.size(); ++i)
        if (d->field_table[i].type == kDialogFileOpen || d->field_table[i].type == kDialogFileSave)
            return static_cast<int>(i);
    return -1;
}

// Everything a test needs from the menu goes through run_row, and its body runs inside the
// window's main loop. Dialog and message answers therefore have to be in the script queue before
// the row that asks for them is chosen.
class ZantheMenuTest : public dov_window_test::ToolWindowTest {
protected:
    // Starts the Zanthe window and chooses the row; after from the window.
    void run_row(const std::string& label, std::function<void(ShellRecord*)> after = nullptr) {
        // The capture by reference is sound because run_in comes back only after the window's loop
        // has ended. A failed assertion in choose_row leaves choose_row alone, so after still runs
        // and should check its own preconditions.
        run_in(kDovModeZanthe, [&](ShellRecord* w) {
            dov_window_test::choose_row(w, "Zanthe", label);
            if (after) after(w);
        });
    }
};

TEST_F(ZantheMenuTest, PrepareInputRowWritesAndLoadsTheFile) {
    std::vector<std::string> paths;
    std::string list = "FILELIST\n";
    // Four copies of the same example give four different paths, fewer than the six codes that two
    // A and three B fragments allow. The order of this loop is the order in which the codes are
    // handed out below.
    for (const char* copy : {"ca", "cb", "cc", "cd"}) {
        ASSERT_EQ(vexa_demo::write_examples(dir_.file(copy)), 0);
        paths.push_back(dir_.file(copy) + "/" + vexa_demo::kExample2d);
        list += paths.back() + "\n";
    }
    const std::string list_file = dir_.write("spectra.lst", list + "END\n");
    // The form gets the bare name zanthe.txt, so the working directory has to be the temporary one
    // for the file to be found there afterwards.
    vexa_test::ScopedCwd cwd(dir_.path());
    using namespace forms_test;
    // The steps are consumed in order: the first form is answered by a pick, the second gets the
    // list file, the third the fragments and the output name. A check step fills its form but
    // doesn't close it, so an ok step follows each one.
    push({form_layout::pick(0, 2), form_layout::ok(), check([&](DialogRecord* d) {
              ButtonTextSet(d->controls[static_cast<std::size_t>(first_file_field(d))], list_file.c_str());
          }),
          form_layout::ok(), check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Prepare Zanthe input");
              // Letters and counts belong together by position: A has 2 members and B has 3. The
              // last letter counts fastest, which gives A1 B1, A1 B2, A1 B3, A2 B1 for the four
              // files.
              ButtonTextSet(d->controls[0], "A, B");
              ButtonTextSet(d->controls[1], "2, 3");
              ButtonTextSet(d->controls[static_cast<std::size_t>(first_file_field(d))], "zanthe.txt");
          }),
          form_layout::ok(), plat::step_close()});
    run_row("Prepare 2D Zanthe input file", [&](ShellRecord* w) {
        DovState* s = dov_state_of(w);
        // An assertion that fails in here returns from the lambda only. The window still closes,
        // and the checks after run_row still run.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->input_file, "zanthe.txt");
        EXPECT_EQ(s->entry_count, 4);
        // Index 3 is the first entry after the three B members of A1 are used up, so it shows the
        // carry from B to A.
        EXPECT_EQ(s->entries[3].structure_code, "A2 B1");
        EXPECT_EQ(s->entries[0].verdict, kVerdictNotVerified);
    });
    const std::string text = read_file(dir_.file("zanthe.txt"));
    // The blank at the end of each code belongs to the written format: a line is the path, two
    // blanks, the code with its trailing blank and the line end.
    const char* codes[] = {"A1 B1 ", "A1 B2 ", "A1 B3 ", "A2 B1 "};
    std::string filelist = "FILELIST\n";
    for (int k = 0; k < 4; ++k) filelist += paths[static_cast<std::size_t>(k)] + "  " + codes[k] + "\n";
    // The search covers the file list up to END as one block, so an extra, missing or reordered
    // line fails it, while the text before FILELIST stays unchecked here.
    EXPECT_NE(text.find(filelist + "END\n"), std::string::npos) << text;
    // The file just written is read back through the ordinary reader, to show that the output of
    // the one is valid input for the other. The captured output is dropped to keep it out of the
    // test log.
    CombiInput in;
    in.want_paths = in.want_structure_codes = true;
    in.path_capacity = 256;
    testing::internal::CaptureStdout();
    combi_input_read(dir_.file("zanthe.txt").c_str(), &in);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(in.path_count, 4);
}

TEST_F(ZantheMenuTest, AutoDefineRowFillsThePool) {
    namespace lib = synthetic_library;
    // The library crosses two A with three B fragments: 5 fragment names and 2 x 3 = 6 spectra,
    // the numbers expected of the pool and of the entries further down.
    std::string text = "FRAGMENTS\nA1\nA2\nB1\nB2\nB3\nEND\nFILELIST\n";
    for (const char* a : {"A1", "A2"})
        for (const char* b : {"B1", "B2", "B3"}) {
            const std::string path = dir_.path() + "/lib/" + a + b + "/1/pdata/1/2rr";
            ASSERT_EQ(lib::write_compound_2d(path, {a, b}), 0);
            text += path + " " + a + " " + b + "\n";
        }
    const std::string input = dir_.write("lib.txt", text + "END\n");
    combichem_parameter p;
    combichem_parameter_load(&p);
    std::snprintf(p.input_file, sizeof p.input_file, "%s", input.c_str());
    // Left is larger than right and bottom larger than top, so the noise range runs from 9.8 down
    // to 9.0 in both directions. Swapping the ends would turn the range round.
    p.noise_left = 9.8f;
    p.noise_right = 9.0f;
    p.noise_bottom = 9.8f;
    p.noise_top = 9.0f;
    p.noise_factor = 10.0f;
    // The parameters reach the command through the stored settings, so they are saved before the
    // window starts.
    combichem_parameter_save(&p);
    // This answers the message of the first attempt, which run_row makes before the body below has
    // set an input file.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    testing::internal::CaptureStdout();
    run_row("Auto define patterns", [&](ShellRecord* w) {
        DovState* s = dov_state_of(w);
        ASSERT_NE(s, nullptr);
        // The row needs a loaded input file first.
        EXPECT_EQ(pattern_pool_count(), 0);
        EXPECT_EQ(shown().back().text, "open Zanthe input file first");
        // Setting the name is enough: the entries are still unread at this point, and the command
        // is expected to bring in all six itself.
        s->input_file = input;
        // The check only looks at the form, which stays open for the click on OK queued next. Both
        // are queued here, after the first attempt has used up its own answer.
        plat::script_push(forms_test::check([](DialogRecord* d) {
            EXPECT_EQ(forms_test::title(d), "Parameters used for automated pattern definition");
        }));
        plat::script_push(plat::step_click("OK"));
        const int id = [&] {
            for (const plat::MenuItemInfo& i : plat::menu_items(w->menu_bar))
                if (plat::menu_label_text(i.label) == "Zanthe") return dov_window_test::row_id(i.submenu, "Auto define patterns");
            return 0;
        }();
        // The second attempt goes through the same command dispatch as choose_row. If the row were
        // not found, the id would be 0 and the expectations below would fail.
        MenuCommandDispatch(w->window, id);
        EXPECT_EQ(s->busy, 0);
        EXPECT_EQ(s->entry_count, 6);
        EXPECT_NE(s->calculation_modes & kCalcAutoDefine, 0);
        // One pattern per fragment, 2 + 3 = 5, and not one per spectrum; the loop then looks up
        // each fragment by name, so a duplicate can't hide a missing one.
        EXPECT_EQ(pattern_pool_count(), 5);
        for (const lib::Fragment& f : lib::kFragments)
            EXPECT_NE(pattern_find_by_name(pattern_pool_list(), pattern_pool_count(), f.name), nullptr) << f.name;
    });
    testing::internal::GetCapturedStdout();
    // The command also leaves its form values in the session directory. The comparison is exact,
    // so a change of the values, their order or the six decimals shows up here.
    char path[kSessionPathSize];
    ASSERT_EQ(session_file_path(path, sizeof path, "autopat_2d.txt"), 0);
    EXPECT_EQ(read_file(path), "2.000000 0.050000 2.000000 0.050000 2.000000 0.050000\n");
}

TEST_F(ZantheMenuTest, CheckRowsWithoutPatterns) {
    // Both checks say so and leave the state's checks as the command sets them.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // Three answers are queued for the two commands together. The test compares the last message
    // of each command and doesn't check whether a step is left over.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_row("Check integral ratios", [&](ShellRecord* w) {
        EXPECT_EQ(shown().back().text, "no patterns defined");
        DovState* s = dov_state_of(w);
        ASSERT_NE(s, nullptr);
        // The comparison is for equality and not for a bit, so no other check may be recorded,
        // although the command ended with a message.
        EXPECT_EQ(s->checks_run, kCheckIntegrals);
        const int id = [&] {
            for (const plat::MenuItemInfo& i : plat::menu_items(w->menu_bar))
                if (plat::menu_label_text(i.label) == "Zanthe") return dov_window_test::row_id(i.submenu, "Check chemistry");
            return 0;
        }();
        MenuCommandDispatch(w->window, id);
        EXPECT_EQ(shown().back().text, "error compare patterns to chemistry description");
        // The busy state has to be released on the failing path too, not just after a successful
        // check.
        EXPECT_EQ(s->busy, 0);
    });
}

TEST_F(ZantheMenuTest, PlotRowWritesThePlotsOfTheReferenceSpectra) {
    namespace lib = synthetic_library;
    std::string text = "FRAGMENTS\nA1\nB1\nEND\nFILELIST\n";
    for (const char* name : {"c1", "c2"}) {
        const std::string path = dir_.path() + "/lib/" + name + "/1/pdata/1/2rr";
        ASSERT_EQ(lib::write_compound_2d(path, {"A1", "B1"}), 0);
        text += path + " A1 B1\n";
    }
    const std::string input = dir_.write("lib.txt", text + "END\n");
    combichem_parameter p;
    combichem_parameter_load(&p);
    // The plots are looked for in the plots directory below this result path, so the path has to
    // be stored before the window starts.
    std::snprintf(p.result_path, sizeof p.result_path, "%s", dir_.file("results").c_str());
    std::snprintf(p.input_file, sizeof p.input_file, "%s", input.c_str());
    p.plot_option = 2;  // the reference spectra
    combichem_parameter_save(&p);
    vexa_test::ScopedCwd cwd(dir_.path());
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // no patterns yet
    run_row("Plot", [&](ShellRecord* w) {
        DovState* s = dov_state_of(w);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(shown().back().text, "No patterns loaded or defined");
        EXPECT_NE(s->calculation_modes & kCalcPlot, 0);  // the closing steps run always
        // The first attempt has already set the plot bit. Clearing it here makes the later
        // expectation prove that the second attempt set it again.
        s->calculation_modes = 0;
        Pattern* a1 = lib::make_pattern("A1", {lib::box_at(2.0, 2.0)});
        // The description ties a pattern to its reference spectrum. The short name c2_1_1 belongs
        // to the path c2/1/pdata/1/2rr, so the plot has to be that of c2 and not of c1.
        std::snprintf(a1->description, sizeof a1->description, "c2_1_1");
        ASSERT_EQ(pattern_pool_add(a1), 1);
        plat::PrintSetup printer;
        // The print setup names an output file of its own. The last expectation of the test shows
        // that the plots don't go there but to the result path.
        printer.file = dir_.file("printer.pdf");
        using namespace forms_test;
        push({check([](DialogRecord* d) { EXPECT_EQ(title(d), "check/change spectral patterns"); }),
              plat::step_click("OK"), plat::step_print_setup(printer), plat::step_click("OK")});
        dov_window_test::choose_row(w, "Zanthe", "Plot");
        EXPECT_EQ(s->busy, 0);
        EXPECT_NE(s->calculation_modes & kCalcPlot, 0);
        EXPECT_EQ(s->results_present, 1);
    });
    std::vector<std::string> plotted;
    for (const auto& e : fs::directory_iterator(dir_.file("results/plots"))) plotted.push_back(e.path().filename());
    // The whole directory listing is compared: c1 has the same fragments but is no pattern's
    // reference, so it must not get a plot.
    EXPECT_EQ(plotted, std::vector<std::string>{"c2_1_1.ps"});
    const std::string ps = read_file(dir_.file("results/plots/c2_1_1.ps"));
    EXPECT_NE(ps.find(" c2_1_1  A1 B1 A1 "), std::string::npos);  // the code, then the patterns it is the reference of
    // The two closing lines are 10 and 6 characters long with their line ends, hence 16. They show
    // that the PostScript file was finished and not cut off.
    EXPECT_EQ(ps.substr(ps.size() - 16), "%%Trailer\n%%EOF\n");
    EXPECT_FALSE(fs::exists(dir_.file("printer.pdf")));
}

// Auto define rebuilds an open pattern panel on the new pool and recolours
// an open result panel: the new patterns' reference spectra by code 4, the
// other entries by code 3. Without a pattern panel none opens.
TEST_F(ZantheMenuTest, AutoDefineRebuildsThePatternPanelAndRecoloursTheResults) {
    namespace lib = synthetic_library;
    std::string text = "FRAGMENTS\nA1\nA2\nB1\nB2\nB3\nEND\nFILELIST\n";
    for (const char* a : {"A1", "A2"})
        for (const char* b : {"B1", "B2", "B3"}) {
            const std::string path = dir_.path() + "/lib/" + a + b + "/1/pdata/1/2rr";
            ASSERT_EQ(lib::write_compound_2d(path, {a, b}), 0);
            text += path + " " + a + " " + b + "\n";
        }
    const std::string input = dir_.write("lib.txt", text + "END\n");
    combichem_parameter p;
    combichem_parameter_load(&p);
    std::snprintf(p.input_file, sizeof p.input_file, "%s", input.c_str());
    p.noise_left = p.noise_bottom = 9.8f;
    p.noise_right = p.noise_top = 9.0f;
    p.noise_factor = 10.0f;
    combichem_parameter_save(&p);
    for (const bool with_pattern_panel : {true, false}) {
        SCOPED_TRACE(with_pattern_panel);
        // SetUp clears the pool once per test, but this test runs two windows. Without this line
        // the patterns of the first pass would still be there in the second.
        pattern_pool_clear();
        run_in(kDovModeZanthe, [&](ShellRecord* w) {
            DovState* s = dov_state_of(w);
            ASSERT_NE(s, nullptr);
            s->input_file = input;
            // The entries are read first because the result panel is built from them; positions
            // and entries then share their index, which the colour check relies on.
            ASSERT_EQ(dov_read_input_filelist(s), 6);
            ASSERT_GE(dov_build_result_panel(w), 0);
            if (with_pattern_panel) {
                // The panel is opened on a pattern that lies outside the new library, so a panel
                // that is not rebuilt still lists the name old.
                ASSERT_EQ(pattern_pool_add(lib::make_pattern("old", {lib::box_at(9.0, 9.0)})), 1);
                ASSERT_GE(model_show_pattern_panel(w, kPanelPattern, nullptr), 0);
            }
            plat::script_push(plat::step_click("OK"));  // the automated pattern form
            testing::internal::CaptureStdout();
            dov_window_test::choose_row(w, "Zanthe", "Auto define patterns");
            testing::internal::GetCapturedStdout();
            ASSERT_GE(pattern_pool_count(), 5);
            std::vector<std::string> pool, listed, references;
            // Names and descriptions are taken in pool order after the command, so the comparison
            // with the panel's rows also covers their order.
            for (int k = 0; k < pattern_pool_count(); ++k) {
                pool.emplace_back(pattern_pool_list()[k]->name);
                references.emplace_back(pattern_pool_list()[k]->description);
            }
            // A slot can outlast its panel, so the panel has to be alive before its kind counts.
            // -1 stays when there is none, and panel_rack answers null for it, which leaves listed
            // empty.
            int pattern_panel = -1;
            for (const PanelSlot& slot : panel_slots)
                if (slot.panel && data_panel_alive(slot.panel) && slot.kind == kPanelPattern) pattern_panel = slot.id;
            EXPECT_EQ(pattern_panel >= 0, with_pattern_panel);
            if (SampleRack* r = dov_window_test::panel_rack(pattern_panel))
                for (const RackPosition& pos : r->positions)
                    if (pos.name[0]) listed.emplace_back(pos.name);
            EXPECT_EQ(listed, with_pattern_panel ? pool : std::vector<std::string>{});
            SampleRack* results = dov_window_test::panel_rack(dov_result_panel_id());
            ASSERT_NE(results, nullptr);
            int fours = 0;
            for (int i = 0; i < s->entry_count; ++i) {
                char short_name[kVuvodPathSize] = "";
                // Descriptions hold short names while entries hold full paths, so the path is
                // shortened before the two are compared.
                ASSERT_EQ(spectrum_short_name(s->entries[static_cast<std::size_t>(i)].spectrum.c_str(), short_name), 0);
                const bool reference =
                    std::find(references.begin(), references.end(), std::string(short_name)) != references.end();
                fours += reference ? 1 : 0;
                EXPECT_EQ(results->positions[static_cast<std::size_t>(i)].colours[0],
                          tool_window_verdict_colour(reference ? 4 : 3))
                    << short_name;
            }
            // Both colours have to occur. Otherwise the loop above would also pass if no entry, or
            // every entry, counted as a reference.
            EXPECT_GT(fours, 0);
            EXPECT_LT(fours, s->entry_count);
            // Panels are closed before the window goes, so that the second pass, which expects no
            // pattern panel, doesn't find the one of the first.
            model_close_panels_of_kind(-1);
        });
    }
}

// Check chemistry without entries reads them from the stored input file,
// builds the result panel and shows entry 1; with entries it refreshes the
// open panel.
TEST_F(ZantheMenuTest, CheckChemistryBuildsOrRefreshesTheResultPanel) {
    namespace lib = synthetic_library;
    // The name= part links a fragment to its block in the chemistry list: A1 to NAME d1, B1 to
    // NAME d2. The two files have to agree on these names.
    std::string text = "FRAGMENTS\nA1 name=d1\nB1 name=d2\nEND\nFILELIST\n";
    std::vector<std::string> spectra;
    for (const char* name : {"c1", "c2"}) {
        spectra.push_back(dir_.path() + "/lib/" + name + "/1/pdata/1/2rr");
        ASSERT_EQ(lib::write_compound_2d(spectra.back(), {"A1", "B1"}), 0);
        text += spectra.back() + " A1 B1\n";
    }
    combichem_parameter p;
    combichem_parameter_load(&p);
    std::snprintf(p.input_file, sizeof p.input_file, "%s", dir_.write("lib.txt", text + "END\n").c_str());
    std::snprintf(p.result_path, sizeof p.result_path, "%s", dir_.file("results").c_str());
    p.overwrite = 1;
    combichem_parameter_save(&p);
    settings_save("cc_chemistry_list", "%s",
                  dir_.write("chem.txt", "NAME d1\n1 3.0 1.0 9.0 0.0\nEND\n\nNAME d2\n1 6.0 4.0 9.0 0.0\nEND\n").c_str());
    settings_save("cc_chemistry_out", "%s", dir_.file("chem_report.txt").c_str());
    run_in(kDovModeZanthe, [&](ShellRecord* w) {
        DovState* s = dov_state_of(w);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(pattern_pool_add(lib::make_pattern("A1", {lib::box_at(2.0, 2.0)})), 1);
        // The second pattern also gives 1, so the result of pattern_pool_add means success and is
        // not the number of patterns in the pool.
        ASSERT_EQ(pattern_pool_add(lib::make_pattern("B1", {lib::box_at(5.0, 2.0)})), 1);
        // One run takes exactly two steps. Asking for no steps left after each call shows that no
        // dialog was skipped.
        const auto check = [w] {
            plat::script_push({plat::step_click("OK"), plat::step_close()});  // the form, the report shown
            testing::internal::CaptureStdout();
            dov_window_test::choose_row(w, "Zanthe", "Check chemistry");
            testing::internal::GetCapturedStdout();
        };
        check();
        EXPECT_EQ(plat::script_steps_left(), 0u);
        ASSERT_EQ(s->entry_count, 2);
        // The current number counts from 1, while entries and rack positions count from 0, so
        // number 1 goes with spectra[0].
        EXPECT_EQ(s->current_number, 1);
        SampleRack* rack = dov_window_test::panel_rack(dov_result_panel_id());
        ASSERT_NE(rack, nullptr);
        EXPECT_STREQ(rack->positions[0].name, spectra[0].c_str());
        EXPECT_STREQ(rack->positions[1].name, spectra[1].c_str());
        // An empty name marks an unused position, so this shows that the rack has two rows and no
        // more.
        EXPECT_EQ(rack->positions[2].name[0], '\0');
        ViewerState* vs = shell_viewer_state(w);
        ASSERT_EQ(vs->object_count, 1);
        EXPECT_STREQ(data_set_name(vs->objects[0].get(), 0), spectra[0].c_str());

        // With entries: the open panel takes the verdicts as they are now.
        s->entries[1].verdict = kVerdictNegative;
        // The verdict was changed in the state alone, so the panel can only take its colour by
        // being refreshed. The count of 2 below shows that the entries are not read a second time.
        check();
        EXPECT_EQ(plat::script_steps_left(), 0u);
        EXPECT_EQ(s->entry_count, 2);
        EXPECT_EQ(vs->object_count, 1);
        // The rack pointer dates from the first run. Using it again needs a panel that is
        // refreshed in place and not closed and built anew.
        EXPECT_EQ(rack->positions[1].colours[0], tool_window_verdict_colour(kVerdictNegative));
        EXPECT_NE(s->calculation_modes & kCalcChemistry, 0);
        model_close_panels_of_kind(-1);
    });
}

}  // namespace
