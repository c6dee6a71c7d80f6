// The match and prediction commands as a user of the general viewer reaches
// them: the "Match" cascade of the tools menu, the File menu's prediction
// cascade and the "Verification" cascade, each fired as a menu click with
// the dialogs answered from the script.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../forms/form_layout_check.h"
#include "common/temp_dir.h"
#include "demo_data.h"
#include "platform/menu_system.h"
#include "toolkit/WButtons.h"
#include "toolkit/WDialog.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"
#include "viewer_match_panel_fixture.h"
#include "vuvod/match_commands.h"
#include "vuvod/match_files.h"
#include "vuvod/perch_prediction.h"
#include "vuvod/vuvod_select.h"

namespace {

namespace fs = std::filesystem;
using match_panel_test::MatchPanelTest;

// The item of a menu labelled label; null when there is none.
const plat::MenuItemInfo* menu_item_labelled(plat::Menu menu, const std::string& label,
                                             std::vector<plat::MenuItemInfo>* items) {
    *items = plat::menu_items(menu);
    for (const plat::MenuItemInfo& i : *items)
        if (plat::menu_label_text(i.label) == label) return &i;
    return nullptr;
}

// The item at the end of a path of labels from the viewer's menu bar.
plat::MenuItemInfo menu_path_item(ShellRecord* w, const std::vector<std::string>& path) {
    plat::Menu menu = w->menu_bar;
    plat::MenuItemInfo found{};
    for (const std::string& label : path) {
        std::vector<plat::MenuItemInfo> items;
        const plat::MenuItemInfo* i = menu_item_labelled(menu, label, &items);
        if (!i) {
            ADD_FAILURE() << "no menu item " << label;
            return {};
        }
        found = *i;
        menu = i->submenu;
    }
    return found;
}

// "label|mnemonic|help" per item, "-" for separators.
std::vector<std::string> menu_rows(plat::Menu menu) {
    std::vector<std::string> out;
    for (const plat::MenuItemInfo& i : plat::menu_items(menu)) {
        if (i.kind == plat::MenuItemKind::Separator) {
            out.emplace_back("-");
            continue;
        }
        const char* help = MenuCommandHelp(nullptr, i.id);
        const int key = plat::menu_label_mnemonic(i.label);
        out.push_back(plat::menu_label_text(i.label) + "|" + (key ? std::string(1, static_cast<char>(key)) : "") +
                      "|" + (help ? help : ""));
    }
    return out;
}

// A click on the menu item: its command reaches the viewer's window.
void click_menu(ShellRecord* w, const std::vector<std::string>& path) {
    const plat::MenuItemInfo item = menu_path_item(w, path);
    ASSERT_GT(item.id, 0);
    plat::Message m;
    m.code = plat::Msg::Command;
    m.p1 = item.id;
    plat::post(w->window, m);
    plat::run_until_idle();
}

MenuHandler handler_of(ShellRecord* w, const std::vector<std::string>& path) {
    const MenuCommand* c = MenuCommandGet(menu_path_item(w, path).id);
    return c ? c->handler : nullptr;
}

plat::ScriptStep field_text(int k, std::string text) {
    return plat::step_run([k, text](const plat::ScriptContext& c) {
        auto* d = static_cast<DialogRecord*>(c.record);
        ASSERT_NE(d, nullptr);
        ButtonTextSet(d->controls[static_cast<std::size_t>(k)], text.c_str());
    });
}

// Picks the choice of the source form (its first field) whose text begins
// with prefix.
plat::ScriptStep pick_source(std::string prefix) {
    return forms_test::check([prefix](DialogRecord* d) {
        const std::vector<std::string> choices = form_layout::recs(d)[0].choices;
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (choices[i].rfind(prefix, 0) == 0) {
                plat::button_click(d->radio_buttons[0][i]);
                return;
            }
        ADD_FAILURE() << "no source " << prefix;
    });
}

// The example 1D spectrum in a data tree of the test, with a small title,
// acquisition and histogram file.
class MatchMenuTest : public MatchPanelTest {
protected:
    void SetUp() override {
        MatchPanelTest::SetUp();
        ASSERT_EQ(vexa_demo::write_examples(dir_.file("examples")), 0);
        root_ = dir_.file("t");
        ASSERT_LT(root_.size(), 31u) << "the partition field holds 31 characters";
        const fs::path from = fs::path(dir_.file("examples/" + std::string(vexa_demo::kExample1d))).parent_path();
        const fs::path proc = root_ + "/data/guest/nmr/ex1/10/pdata/1";
        fs::create_directories(proc);
        for (const auto& e : fs::directory_iterator(from)) fs::copy(e.path(), proc / e.path().filename());
        dir_.write("t/data/guest/nmr/ex1/10/pdata/1/title", "Example one\n");
        if (!fs::exists(proc / "1r.hist")) dir_.write("t/data/guest/nmr/ex1/10/pdata/1/1r.hist", "0\n");
        if (!fs::exists(proc.parent_path().parent_path() / "acqus"))
            dir_.write("t/data/guest/nmr/ex1/10/acqus", "##$NUC1= <1H>\n##$SFO1= 400.13\n");
        master_ = (proc / "1r").string();
    }
    void TearDown() override {
        vuvod_spectra_source_set_answer(nullptr);
        MatchPanelTest::TearDown();
    }
    std::string root_, master_;
};

TEST_F(MatchMenuTest, GeneralViewerMenusHoldTheMatchAndPredictionCommands) {
    with_viewer([&](ShellRecord* w) {
        EXPECT_EQ(menu_path_item(w, {"Vexa-Tools", "Match"}).id, 0);  // a cascade
        EXPECT_EQ(plat::menu_label_mnemonic(menu_path_item(w, {"Vexa-Tools", "Match"}).label), 'M');
        EXPECT_EQ(menu_rows(menu_path_item(w, {"Vexa-Tools", "Match"}).submenu),
                  (std::vector<std::string>{
                      "Match|M| spectra match match calculation", "-",
                      "Open previous result file|O| load results (stored in a text file) from a previous match "
                      "calculation",
                      "-", "HSQC Match|| perform spectra matching of HSQC spectra and auto assign peaks", "-",
                      "Assign by Match||perform spectra matching and auto assign peaks"}));
        // After "Spectra bases".
        std::vector<std::string> top;
        for (const plat::MenuItemInfo& i : plat::menu_items(menu_path_item(w, {"Vexa-Tools"}).submenu))
            top.push_back(plat::menu_label_text(i.label));
        const auto bases = std::find(top.begin(), top.end(), "Spectra bases");
        ASSERT_NE(bases, top.end());
        ASSERT_NE(bases + 1, top.end());
        EXPECT_EQ(*(bases + 1), "Match");
        EXPECT_EQ(handler_of(w, {"Vexa-Tools", "Match", "Match"}), &match_cb);
        EXPECT_EQ(handler_of(w, {"Vexa-Tools", "Match", "Open previous result file"}),
                  &open_previous_match_results_cb);

        // "1D Prediction" in the File menu's cascade and before "2D HSQC
        // prediction" in "Verification".
        const std::string prediction =
            "1D Prediction|1| Use Perch to predict 1H or 13C spectrum for comparison to experimental";
        EXPECT_EQ(menu_rows(menu_path_item(w, {"File", "PERCH Prediction"}).submenu),
                  std::vector<std::string>{prediction});
        EXPECT_EQ(handler_of(w, {"File", "PERCH Prediction", "1D Prediction"}), &prediction_1d_cb);
        const std::vector<std::string> verification =
            menu_rows(menu_path_item(w, {"Vexa-Tools", "Verification"}).submenu);
        const auto at = std::find(verification.begin(), verification.end(), prediction);
        ASSERT_NE(at, verification.end());
        ASSERT_NE(at + 1, verification.end());
        EXPECT_EQ(at[1].substr(0, 19), "2D HSQC prediction|");
        EXPECT_EQ(handler_of(w, {"Vexa-Tools", "Verification", "1D Prediction"}), &prediction_1d_cb);
    });
}

// Vexa-Tools > Match > Match: the master from the data tree, matched
// positionally against itself; the result panel and the result file, which
// "Open previous result file" shows again.
TEST_F(MatchMenuTest, MatchOfADataTreeMasterFromTheMenu) {
    match_panel_test::base_spectra() = {master_};
    const std::string result = dir_.file("out/result.txt");
    fs::create_directories(dir_.file("out"));
    settings_save("match_dump", "%s", result.c_str());
    settings_save_int("data_source_select", kDataFromTree);
    with_viewer([&](ShellRecord* w) {
        vuvod_spectra_source_set_answer(&match_panel_test::select_base_spectra);
        // Source of the masters (the data tree), the path dialog, the list;
        // the parameter wizard (positional match); the source of the
        // references; the result settings; the result text.
        plat::script_push({plat::step_click("OK"), field_text(0, root_), field_text(1, "data"),
                           field_text(2, "guest"), field_text(3, "nmr"), field_text(4, "*"), field_text(5, "10"),
                           field_text(6, "pdata"), field_text(7, "1"), form_layout::pick(8, 0), plat::step_click("OK"),
                           plat::step_click_line(0), plat::step_click("OK"), plat::step_click("Next >"),
                           plat::step_click("Finish"), pick_source("VUVOD"), plat::step_click("OK"),
                           plat::step_click("OK"),
                           plat::step_close()});
        click_menu(w, {"Vexa-Tools", "Match", "Match"});
        const int id = match_current_result_panel();
        ASSERT_GT(id, 0);
        EXPECT_EQ(title_of(id), "Match result panel");
        std::vector<std::unique_ptr<MatchRun>> runs;
        ASSERT_EQ(read_match_results(nullptr, &runs, 4, result.c_str(), nullptr), 1);
        ASSERT_EQ(match_panel_test::run_names(*runs[0]), std::vector<std::string>{master_});
        EXPECT_NEAR(runs[0]->intensity[0], 1.0f, 0.0005f);
        EXPECT_NE(vexa_test::read_file(result).find("1.000"), std::string::npos) << vexa_test::read_file(result);

        plat::script_push(plat::step_click("OK"));  // the remembered result file
        click_menu(w, {"Vexa-Tools", "Match", "Open previous result file"});
        const int again = match_current_result_panel();
        ASSERT_GT(again, 0);
        EXPECT_NE(again, id);
        const MatchRun& shown_run = *record_of_id(again).runs[0];
        EXPECT_EQ(match_panel_test::run_names(shown_run), std::vector<std::string>{master_});
        EXPECT_NEAR(shown_run.intensity[0], 1.0f, 0.0005f);
    });
}

// The match into an existing result file, "overwrite?" answered Yes: the
// file holds this run's protocol only (no results of the run before), and
// the result panel of this run opens, each time.
TEST_F(MatchMenuTest, MatchIntoAnExistingResultFileReplacesIt) {
    match_panel_test::base_spectra() = {master_};
    const std::string result = dir_.file("out/result.txt");
    fs::create_directories(dir_.file("out"));
    settings_save("match_dump", "%s", result.c_str());
    settings_save_int("data_source_select", kDataFromTree);
    with_viewer([&](ShellRecord* w) {
        vuvod_spectra_source_set_answer(&match_panel_test::select_base_spectra);
        // The spectrum on screen is the master ("use active spectrum").
        load(w, {master_});
        ASSERT_NE(shell_viewer_state(w)->current, nullptr);
        const auto run_match = [&](std::vector<plat::ScriptStep> tail) {
            std::vector<plat::ScriptStep> steps{plat::step_click("Next >"), plat::step_click("Finish"),
                                                pick_source("VUVOD"), plat::step_click("OK"), plat::step_click("OK")};
            steps.insert(steps.end(), tail.begin(), tail.end());
            plat::script_push(steps);
            click_menu(w, {"Vexa-Tools", "Match", "Match"});
        };
        run_match({plat::step_close()});
        const std::string first = vexa_test::read_file(result);
        ASSERT_FALSE(first.empty());
        int previous = match_current_result_panel();
        for (int round = 0; round < 2; ++round) {
            run_match({plat::step_answer(plat::BoxResult::Yes), plat::step_close()});
            EXPECT_TRUE(box_with("file already exists"));
            EXPECT_EQ(vexa_test::read_file(result).size(), first.size()) << vexa_test::read_file(result);
            std::vector<std::unique_ptr<MatchRun>> runs;
            ASSERT_EQ(read_match_results(nullptr, &runs, 4, result.c_str(), nullptr), 1);
            EXPECT_NEAR(runs[0]->intensity[0], 1.0f, 0.0005f);
            const int id = match_current_result_panel();
            ASSERT_GT(id, 0);
            EXPECT_NE(id, previous);
            EXPECT_EQ(title_of(id), "Match result panel");
            ASSERT_EQ(record_of_id(id).runs.size(), 1u);
            EXPECT_EQ(match_panel_test::run_names(*record_of_id(id).runs[0]), std::vector<std::string>{master_});
            previous = id;
        }
        // The table beside it: one head line and one row.
        const std::string table = vexa_test::read_file(result + ".table");
        EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;

        // A result file that is a folder: a message, no new panel, the
        // folder as it was.
        const std::string folder = dir_.file("out/folder");
        fs::create_directories(folder);
        settings_save("match_dump", "%s", folder.c_str());
        run_match({plat::step_answer(plat::BoxResult::Yes), plat::step_answer(plat::BoxResult::Ok)});
        EXPECT_TRUE(box_with("error writing match results to file"));
        EXPECT_EQ(match_current_result_panel(), previous);
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_EQ(shell_viewer_state(w)->command_state, 0);
    });
}

// File > "PERCH Prediction" > "1D Prediction" on the example: without a
// molecule beside it, then with one but without the prediction program.
TEST_F(MatchMenuTest, PredictionFromTheFileMenu) {
    vexa_test::ScopedEnv unset("PERCH_KORVEL", nullptr);
    settings_save("verification_ph", "%F %F %d", 7.0, 1.0, 0);
    settings_save("verification_procdir", "%s", "2");
    with_viewer([&](ShellRecord* w) {
        load(w, {master_});
        ViewerState* s = shell_viewer_state(w);
        ASSERT_NE(s->current, nullptr);
        plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
        click_menu(w, {"File", "PERCH Prediction", "1D Prediction"});
        EXPECT_TRUE(box_with("Could not find mol file"));
        EXPECT_EQ(s->current->data_set_count, 1);

        dir_.write("t/data/guest/nmr/ex1/10/pdata/1/ex1.mol",
                   "ex1\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n");
        plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
        click_menu(w, {"Vexa-Tools", "Verification", "1D Prediction"});
        EXPECT_TRUE(box_with("Perch not installed"));
        EXPECT_EQ(s->current->data_set_count, 1);
        EXPECT_EQ(s->command_state, 0);
    });
}

}  // namespace
