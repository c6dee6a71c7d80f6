// The interactive compound search and molecular-weight commands on an
// LC-MS object of a started headless viewer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "chemistry/ms_compound_search.h"
#include "chemistry/ms_lcms_mw.h"
#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_ms_fixture.h"
#include "forms/forms_fixture.h"
#include "platform/script_queue.h"
#include "toolkit/WReport.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/registry.h"
#include "viewer/Viewer_panel.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/viewer_test_fixture.h"

using ms_fixture::scan_line;

namespace {

// Runs the commands in a viewer whose install folder is the test's temporary folder, so the adduct
// file they read is the one written here.
class MsSearchCommandTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        // The install path is a global buffer shared with other tests; the whole of it is saved
        // here and copied back in TearDown.
        std::memcpy(old_install_, g_install_paths.install_dir, sizeof old_install_);
        // The folder is stored with a trailing slash, which the path of the adduct file is built
        // on.
        std::snprintf(g_install_paths.install_dir, sizeof g_install_paths.install_dir, "%s/", dir_.path().c_str());
        std::filesystem::create_directories(dir_.path() + "/VuZezur");
        // With a single adduct in the file no selection list opens, so tests that keep this file
        // need no script step for it.
        dir_.write("VuZezur/adducts", "ADDUCT\nname=[M+H]+\nion=H\ncharge=1\nEND\n");
    }
    void TearDown() override {
        std::memcpy(g_install_paths.install_dir, old_install_, sizeof old_install_);
        LoaderTest::TearDown();
    }
    // Runs body on the loaded run's object (by default a run of 5 scans).
    void on_run(const std::function<void(ShellRecord*, ViewerObject*)>& body, std::string text = {}) {
        // The default run has scans at 1.0 to 5.0 minutes, each with peaks at 181.0707 and 250.0.
        if (text.empty())
            for (int s = 0; s < 5; ++s) text += scan_line(1.0 + s, 1, {{181.0707, 5000.0}, {250.0, 1000.0}});
        const std::string run = dir_.write("run.ascii", text);
        bool ran = false;
        with_viewer([&](ShellRecord* w) {
            load(w, {run});
            ViewerState* s = shell_viewer_state(w);
            // A failed assertion leaves just this lambda. As ran is still false then, the check
            // after the viewer fails too.
            ASSERT_EQ(s->object_count, 1);
            ran = true;
            body(w, s->objects[0].get());
            // Checked after every body, so a command that returns without releasing the viewer is
            // caught in each test that uses this helper.
            EXPECT_EQ(s->command_state, 0);
        });
        EXPECT_TRUE(ran);
    }

private:
    char old_install_[sizeof g_install_paths.install_dir] = {};
};

}  // namespace

TEST_F(MsSearchCommandTest, CompoundSearchFormDefaultsAndCancel) {
    // A stored source above 1 opens as 0.
    settings_save("compound_search_ms", "%d %d %F %F %s %s %s %s %d %F %F %d %d %F", 3, 1, 180.0, 15.0, "CH4O",
                  "molfile.mol", "mass_search_result.txt", "x", 1, 1.0, 5.0, 1, 0, 200.0);
    on_run([&](ShellRecord* w, ViewerObject* o) {
        plat::script_push({forms_test::check([](DialogRecord* d) {
                               EXPECT_EQ(forms_test::title(d), "Search for molecule in LC-MS");
                               EXPECT_EQ(forms_test::checked_choice(d, 0), 0);
                           }),
                           plat::step_click("Cancel")});
        ms_compound_search_command(w, o);
    });
}

// The result file is there before the command starts, so OK leads to the overwrite question; the
// second answer closes the message at the end of the search.
TEST_F(MsSearchCommandTest, ExistingResultFileIsAskedForAndTheSearchRuns) {
    const std::string result = dir_.write("result.txt", "old");
    settings_save("compound_search_ms", "%d %d %F %F %s %s %s %s %d %F %F %d %d %F", 0, 1, 180.0, 15.0, "CH4O",
                  "molfile.mol", result.c_str(), "x", 1, 1.0, 5.0, 1, 0, 200.0);
    on_run([&](ShellRecord* w, ViewerObject* o) {
        plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                           plat::step_answer(plat::BoxResult::Ok)});
        ms_compound_search_command(w, o);
    });
    // CH4O is not in the run: the search ends with its message.
    EXPECT_TRUE(box_with("The resultfile already exists.\nDo you want to overwrite?"));
    // The protonated CH4O would be at about 33.03, while the run has peaks at 181.0707 and 250.0
    // alone. The recorded boxes can still be read after the viewer has closed.
    EXPECT_TRUE(box_with("Compound not found in MS spectrum"));
}

namespace {

// The name line of the molfile is left out, so that a test can put its own in front, as for the
// records of an SD file.
constexpr char kMscMethanol[] =
    "  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0  0  0  0\nM  END\n";
constexpr char kMscAdductH[] = "ADDUCT\nname=[M+H]+\nion=H\nionMass=1.007276\ncharge=1\nEND\n";

// Stores the command's settings with the given source, molecule, result
// file and noise (time range 1.0 - 5.0 and neighbouring traces on).
void msc_save(int source, const std::string& molfile, const std::string& result, double noise = 200.0) {
    // The order of the fourteen values is the contract with the command and with msc_setting
    // below. The first is the source: 0 searches the typed formula, 1 the molecule file.
    settings_save("compound_search_ms", "%d %d %F %F %s %s %s %s %d %F %F %d %d %F", source, 1, 180.0, 15.0, "CH4O",
                  molfile.c_str(), result.c_str(), "x", 1, 1.0, 5.0, 1, 0, noise);
}

// The stored values, blank-separated ("" without the key).
std::string msc_setting() {
    int source = 0, standard = 0, range = 0, neighbouring = 0, automatic = 0;
    double mass = 0, ppm = 0, start = 0, end = 0, noise = 0;
    char formula[256] = {}, molfile[256] = {}, result[256] = {}, adducts[256] = {};
    // A missing key makes the load fail, which is reported as an empty string. This lets a test
    // check that nothing was saved.
    if (settings_load("compound_search_ms", "%d %d %F %F %s %s %s %s %d %F %F %d %d %F", &source, &standard, &mass,
                      &ppm, formula, molfile, result, adducts, &range, &start, &end, &neighbouring, &automatic,
                      &noise) != 0)
        return "";
    char line[1400];
    // %g drops trailing zeros, so 15.0 appears as 15. Two readings can be compared as whole
    // strings, and a single text value is found by searching for it with a blank on both sides.
    std::snprintf(line, sizeof line, "%d %d %g %g %s %s %s %s %d %g %g %d %d %g", source, standard, mass, ppm, formula,
                  molfile, result, adducts, range, start, end, neighbouring, automatic, noise);
    return line;
}

// The file field of the name prompt.
int msc_file_field(const DialogRecord* d) {
    // The field is looked up by its type, because its position in the prompt is not fixed by these
    // tests. -1 means that the prompt has no such field, which callers check before using the
    // index.
    for (std::size_t i = 0; i < d->field_table.size(); ++i)
        if (d->field_table[i].type == kDialogFileSave) return static_cast<int>(i);
    return -1;
}

}  // namespace

// No settings are stored, so this pins down what the form offers a new user on a run.
TEST_F(MsSearchCommandTest, CompoundSearchFormDefaultsWithoutStoredSettings) {
    const std::string adducts = dir_.path() + "/VuZezur/adducts";
    on_run([&](ShellRecord* w, ViewerObject* o) {
        plat::script_push({forms_test::check([&](DialogRecord* d) {
                               using forms_test::checked_choice;
                               using forms_test::text_of;
                               EXPECT_EQ(checked_choice(d, 0), 0);
                               EXPECT_EQ(text_of(d, 1), "CH4O");
                               EXPECT_EQ(text_of(d, 2), "molfile.mol");
                               // Numbers are compared by value, which leaves the number of
                               // decimals shown in the field open.
                               EXPECT_EQ(std::stod(text_of(d, 4)), 15.0);
                               EXPECT_TRUE(plat::button_checked(d->controls[5]));  // neighbouring traces
                               EXPECT_EQ(checked_choice(d, 6), 1);                 // time range on
                               // The offered range agrees with the first and the last scan of the
                               // default run, 1.0 and 5.0 minutes.
                               EXPECT_EQ(std::stod(text_of(d, 7)), 1.0);
                               EXPECT_EQ(std::stod(text_of(d, 8)), 5.0);
                               EXPECT_EQ(checked_choice(d, 9), 0);  // absolute noise level
                               EXPECT_EQ(std::stod(text_of(d, 10)), 200.0);
                               EXPECT_TRUE(plat::button_checked(d->controls[11]));  // standard adducts
                               EXPECT_EQ(text_of(d, 12), adducts);
                               EXPECT_EQ(text_of(d, 13), "mass_search_result.txt");
                           }),
                           plat::step_click("Cancel")});
        ms_compound_search_command(w, o);
    });
    EXPECT_EQ(msc_setting(), "");  // Cancel saves nothing
}

// Two passes in one viewer: first the user gives up at the name prompt, then enters a new name.
// The old file must survive both.
TEST_F(MsSearchCommandTest, NoToTheOverwriteQuestionAsksForAnotherName) {
    const std::string old = dir_.write("old.txt", "old");
    const std::string renamed = dir_.file("renamed.txt");
    msc_save(0, "molfile.mol", old);
    on_run([&](ShellRecord* w, ViewerObject* o) {
        // No, then Cancel at the name: the command ends, nothing saved.
        plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::No),
                           plat::step_click("Cancel")});
        ms_compound_search_command(w, o);
        // The overwrite question is the one box so far; cancelling the name adds no message.
        EXPECT_EQ(shown().size(), 1u);
        // The blanks on both sides make sure that the whole field is the old path and not part of
        // another one.
        EXPECT_NE(msc_setting().find(" " + old + " "), std::string::npos);
        // No, then another name: the search runs on it and the name is kept.
        plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::No),
                           forms_test::check([&](DialogRecord* d) {
                               EXPECT_EQ(forms_test::title(d), "Search for mass in LC_MS");
                               ASSERT_GE(msc_file_field(d), 0);
                               // The text is set directly in the control while the prompt is open;
                               // the OK step that follows then accepts it.
                               ButtonTextSet(d->controls[static_cast<std::size_t>(msc_file_field(d))],
                                             renamed.c_str());
                           }),
                           plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
        ms_compound_search_command(w, o);
    });
    EXPECT_TRUE(box_with("Compound not found in MS spectrum"));
    EXPECT_NE(msc_setting().find(" " + renamed + " "), std::string::npos) << msc_setting();
    // After No the search must not touch the existing file, even though it ran under the other
    // name.
    EXPECT_EQ(vexa_test::read_file(old), "old");
}

TEST_F(MsSearchCommandTest, SingleSpectrumSearchOfAnSdRecord) {
    // One scan at 0.5 min: outside the stored time range 1.0 - 5.0, and a
    // single row, which neighbouring traces would refuse in a run.
    dir_.write("VuZezur/adducts", kMscAdductH);
    // Two records with the same molecule under different names, each closed by a $$$$ line. The
    // molecule number in the report is then what tells them apart.
    const std::string sd = dir_.write("two.sdf", std::string("alpha\n") + kMscMethanol + "$$$$\nbeta\n" +
                                                     kMscMethanol + "$$$$\n");
    const std::string result = dir_.file("out/found.txt");
    msc_save(1, sd, result);
    const std::string stored = msc_setting();
    // 33.033491 is methanol plus a proton, 32.026215 + 1.007276. The small peak at 34.0368 lies
    // about 1.0033 higher with 1.2 percent of the intensity, as expected for one carbon-13.
    const std::string one = scan_line(0.5, 1, {{33.033491, 10000.0}, {34.0368, 120.0}, {60.0, 500.0}}, "full",
                                      "30-100");
    on_run(
        [&](ShellRecord* w, ViewerObject* o) {
            // Makes sure that the scan was loaded as a single spectrum; as a run it would take the
            // other form and miss the point of this test.
            ASSERT_EQ(object_data_header(o, 0)->dim_code, 1);
            // Cancel at the record ends the command without a search.
            plat::script_push({forms_test::check([](DialogRecord* d) {
                                   // The form on a run has fields up to index 13; here those that
                                   // make sense for a run alone are gone.
                                   EXPECT_EQ(d->field_table.size(), 8u);  // no run fields
                               }),
                               plat::step_click("OK"), plat::step_click("Cancel")});
            ms_compound_search_command(w, o);
            // The command was ended at the record list, after the form had been accepted, and must
            // not have created the report by then.
            EXPECT_FALSE(std::filesystem::exists(result));
            // The second record ("beta"), found: history and text window.
            plat::script_push({plat::step_click("OK"), plat::step_click_line(1), plat::step_click("OK"),
                               plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "File Display"); }),
                               plat::step_close()});
            ms_compound_search_command(w, o);
            // The form's source 0 searches the typed formula.
            const std::string by_formula = dir_.file("out/formula.txt");
            // The SD file stays in the settings while the source changes to 0. The command must
            // then ignore it, open no record list and leave the file out of the report.
            msc_save(0, sd, by_formula);
            plat::script_push({plat::step_click("OK"), plat::step_close()});
            ms_compound_search_command(w, o);
            const std::string text = vexa_test::read_file(by_formula);
            EXPECT_NE(text.find("\nsum formula        : CH4O\n"), std::string::npos) << text;
            EXPECT_EQ(text.find("molfile"), std::string::npos) << text;
            msc_save(1, sd, result);
        },
        one);
    // A refusal because of the time range or the single row, or a compound that was not found,
    // would have left a box here.
    EXPECT_TRUE(shown().empty());
    const std::string report = vexa_test::read_file(result);
    EXPECT_NE(report.find("\n\nCompound found in LC-MS spectrum\n"), std::string::npos) << report;
    EXPECT_NE(report.find("molfile            : " + sd + " (molecule no. 2)\nsum formula        : CH4O\n"),
              std::string::npos)
        << report;
    EXPECT_NE(vexa_test::read_file(file_history_path()).find(result + "\t (Search compound in LC-MS)\n"),
              std::string::npos);
    // The switched-off time range and neighbouring traces are not saved.
    EXPECT_EQ(msc_setting(), stored);
}

// Two ways in which the command ends with a message from a lower layer and without a report.
TEST_F(MsSearchCommandTest, CompoundSearchRunsThatEndWithAMessage) {
    const std::string result = dir_.file("none.txt");
    // No peak above the noise level: the search's own text.
    msc_save(0, "molfile.mol", result, 1e9);
    on_run([&](ShellRecord* w, ViewerObject* o) {
        plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
        ms_compound_search_command(w, o);
    });
    EXPECT_TRUE(box_with("Could not create peak list for ")) << (shown().empty() ? "" : shown().back().text);
    // No adduct chosen of two: the adduct reader's text, no search.
    dir_.write("VuZezur/adducts", std::string(kMscAdductH) + "ADDUCT\nname=[M+Na]+\nionMass=22.989218\nEND\n");
    msc_save(0, "molfile.mol", result);
    // The boxes of the first search are still in the list, so the new one is found by its
    // position.
    const std::size_t before = shown().size();
    on_run([&](ShellRecord* w, ViewerObject* o) {
        plat::script_push({plat::step_click("OK"),
                           plat::step_run([](const plat::ScriptContext& c) {
                               EXPECT_EQ(c.title, "Select up to 2 adducts");
                           }),
                           plat::step_click("Cancel"), plat::step_answer(plat::BoxResult::Ok)});
        ms_compound_search_command(w, o);
    });
    // Exactly one more box: the adduct message is not followed by a second one from the search.
    ASSERT_EQ(shown().size(), before + 1);
    EXPECT_EQ(shown()[before].text, "you must select at least one adduct");
    EXPECT_FALSE(std::filesystem::exists(result));
}

// Goes through the molecular-weight command twice on the same run, first with too few adducts and
// then to the finished report. It needs at least two adducts, so the file provides two.
TEST_F(MsSearchCommandTest, MolecularWeightCommand) {
    dir_.write("VuZezur/adducts", std::string(kMscAdductH) + "ADDUCT\nname=[M+Na]+\nionMass=22.989218\nEND\n");
    settings_save("psynthese_ms_verify", "%d %F %s %d %F", 1, 15.0, "x", 0, 200.0);
    // This file exists so that the overwrite question comes up in both passes.
    const std::string old = dir_.write("mw_old.txt", "old");
    const std::string renamed = dir_.file("mw/new.txt");
    settings_save("determine_mw_settings", "%F %F %s", 0.0, 20.0, old.c_str());
    std::string text;
    // Five equal scans. The peak at 182.0741 is 1.0034 above the main one with 11 percent of its
    // intensity, 550 / 5000, in the manner of an isotope peak; the one at 150.0 is unrelated.
    for (int s = 0; s < 5; ++s)
        text += scan_line(1.0 + s, 1, {{181.0707, 5000.0}, {182.0741, 550.0}, {150.0, 2000.0}}, "full", "100-300");
    // Reads back the result name alone; the two numbers in front of it have to be read along to
    // reach it.
    auto stored_result = [] {
        double start = 0, end = 0;
        char name[256] = {};
        settings_load("determine_mw_settings", "%F %F %s", &start, &end, name);
        return std::string(name);
    };
    on_run(
        [&](ShellRecord* w, ViewerObject* o) {
            // One adduct chosen of two ends the command.
            plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                               plat::step_run([](const plat::ScriptContext& c) {
                                   EXPECT_EQ(c.title, "Select at least two adducts");
                               }),
                               forms_test::ctrl_click(0), plat::step_click("OK"),
                               plat::step_answer(plat::BoxResult::Ok)});
            ms_determine_mw_command(w, o);
            EXPECT_TRUE(box_with("you must select at least 2 adducts"));
            // Yes was answered to the overwrite question, yet the file is unchanged: a command
            // that ends at the adduct list must not have emptied it.
            EXPECT_EQ(vexa_test::read_file(old), "old");
            EXPECT_EQ(shell_viewer_state(w)->command_state, 0);

            // No to the overwrite question: another name, saved again; the
            // report goes into the history and is shown.
            plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::No),
                               forms_test::check([&](DialogRecord* d) {
                                   EXPECT_EQ(forms_test::title(d), "Determine molecular weight");
                                   ASSERT_GE(msc_file_field(d), 0);
                                   ButtonTextSet(d->controls[static_cast<std::size_t>(msc_file_field(d))],
                                                 renamed.c_str());
                               }),
                               plat::step_click("OK"),
                               plat::step_run([&](const plat::ScriptContext&) { EXPECT_EQ(stored_result(), renamed); }),
                               forms_test::ctrl_click(0), forms_test::ctrl_click(1), plat::step_click("OK"),
                               plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "File Display"); }),
                               plat::step_close()});
            ms_determine_mw_command(w, o);
        },
        text);
    EXPECT_TRUE(box_with("The result file already exists\nDo you want to overwrite?"));
    // Checked again after the second pass, in which the report went to the other file.
    EXPECT_EQ(vexa_test::read_file(old), "old");
    EXPECT_NE(vexa_test::read_file(renamed).find("Search for molecular weight in LC-MS spectrum"), std::string::npos);
    EXPECT_NE(vexa_test::read_file(file_history_path()).find(renamed + "\t (Determine molecular weight (LC-MS))\n"),
              std::string::npos)
        << vexa_test::read_file(file_history_path());
}

namespace {

// The answer to the list prompt. It is kept outside the functions because the prompt table holds
// plain function pointers that cannot capture it.
std::string g_msc_list_file;
// Answers the prompt with the prepared file name, cut to the length of the caller's buffer, and
// returns 1 for OK.
int msc_list_answer(const char*, char* name, int length, int*, int) {
    std::snprintf(name, static_cast<std::size_t>(length), "%s", g_msc_list_file.c_str());
    return 1;
}

// The list prompt of the batch: its title and the name it offered are kept;
// an empty g_msc_list_file answers Cancel.
std::string g_msc_prompt, g_msc_offered;
int msc_list_prompt(const char* prompt, char* name, int length, int*, int) {
    g_msc_prompt = prompt ? prompt : "";
    // The buffer carries the offered name when the prompt is called, so it has to be copied before
    // the answer is written over it.
    g_msc_offered = name;
    // 0 stands for Cancel; the name in the buffer stays as it was offered.
    if (g_msc_list_file.empty()) return 0;
    return msc_list_answer(prompt, name, length, nullptr, 0);
}

}  // namespace

// Takes one list file through the whole batch and compares the three possible outcomes in the
// panel colours and in the output file.
TEST_F(MsSearchCommandTest, BatchVerificationOfThreePairs) {
    // Verified (methanol's [M+H]+ in every scan), not verified (missing
    // there), the run of the third pair missing.
    dir_.write("VuZezur/adducts", "ADDUCT\nname=[M+H]+\nion=H\nionMass=1.007276\ncharge=1\nEND\n");
    const char* mol_methanol =
        "methanol\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    1.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "  1  2  1  0  0  0  0\nM  END\n";
    const std::string mol = dir_.write("meoh.mol", mol_methanol);
    std::string found, other;
    for (int s = 0; s < 4; ++s) {
        // The first run has methanol's protonated ion at 33.033491 in each scan; the second has a
        // peak at 47.049 in its place and so nothing that fits the molfile.
        found += scan_line(1.0 + s, 1, {{33.033491, 10000.0}, {34.0368, 120.0}, {60.0, 500.0}}, "full", "30-100");
        other += scan_line(1.0 + s, 1, {{47.049, 10000.0}, {60.0, 500.0}}, "full", "30-100");
    }
    const std::string run1 = dir_.write("a.ascii", found);
    const std::string run2 = dir_.write("b.ascii", other);
    // A path without a file behind it: nothing is written here.
    const std::string run3 = dir_.file("c.ascii");
    // Between FILELIST and END each pair is a title line followed by its MS and MOL lines. The
    // three pairs share one molfile, so the spectra alone make the difference.
    g_msc_list_file = dir_.write("list.txt", "FILELIST\nfirst\nMS=" + run1 + "\nMOL=" + mol + "\nsecond\nMS=" + run2 +
                                                 "\nMOL=" + mol + "\nthird\nMS=" + run3 + "\nMOL=" + mol + "\nEND\n");
    // Fixes the identity used in text headers for this test; the call with nulls at the end
    // removes it again.
    text_header_identity_override("anna", "lab1");
    on_run([&](ShellRecord* w, ViewerObject*) {
        // The registered table is copied twice: one copy gets the replaced list prompt, the other
        // is kept unchanged for putting everything back.
        PromptTable prompts = prompts_registered();
        const PromptTable saved = prompts;
        prompts.ask_output_file = msc_list_answer;
        prompts_register(prompts);
        plat::script_push({plat::step_answer(plat::BoxResult::Ok),  // the missing run is named
                           plat::step_click("OK"),                  // the settings form
                           plat::step_answer(plat::BoxResult::Ok),  // the third run cannot be read
                           plat::step_click("OK"),                  // the proposed output name
                           plat::step_close()});                    // the text window of the file
        // Static because the observer below has no captures. It keeps its content between runs of
        // the test in one process, so it is cleared first.
        static std::vector<std::pair<std::string, int>> progress;
        progress.clear();
        show_progress_observer_set([](const char* t, int i, int) {
            if (t && std::string(t) == "verifing MS spectra") progress.emplace_back(t, i);  // not the conversions
        });
        ms_batch_verification(nullptr, w, nullptr);
        show_progress_observer_set(nullptr);
        // One report for each pair, counted from 0. The pair whose run is missing is counted as
        // well and does not end the batch.
        const std::vector<std::pair<std::string, int>> expected_progress = {
            {"verifing MS spectra", 0}, {"verifing MS spectra", 1}, {"verifing MS spectra", 2}};
        EXPECT_EQ(progress, expected_progress);
        // The prompt table is shared by the whole program, so the replaced entry must not stay
        // behind.
        prompts_register(saved);
        int slot = -1;
        // Looks for the panel opened by the batch, as its slot number is not known beforehand.
        for (int k = 0; k < kPanelSlots; ++k)
            if (panel_slots[k].panel && panel_slots[k].kind == kPanelDovResult) slot = k;
        ASSERT_GE(slot, 0);
        const SampleRack& rack = panel_slots[slot].panel->racks[0];
        std::vector<int> colours;
        for (int i = 0; i < 3; ++i) colours.push_back(rack.positions[static_cast<std::size_t>(i)].colours[0]);
        // The rack follows the order of the list: 22 for the verified pair, 20 for the one not
        // verified and 27 for the one whose run could not be read.
        EXPECT_EQ(colours, (std::vector<int>{22, 20, 27}));
    });
    text_header_identity_override(nullptr, nullptr);
    // The proposed name is "output_" plus the name of the list file, so list.txt gives
    // output_list.txt in the current folder.
    const std::string out = vexa_test::read_file(std::filesystem::current_path().string() + "/output_list.txt");
    EXPECT_NE(out.find("! TITLE = LC-MS batch verification\n"), std::string::npos) << out;
    // The missing spectrum is included in the count.
    EXPECT_NE(out.find("! number of spectra        = 3\n"), std::string::npos) << out;
    // The mark behind each spectrum is its outcome: + verified, - not verified, ? not readable.
    // The pairs keep the order of the list.
    EXPECT_NE(out.find("MS = " + run1 + " +\nMOL= " + mol + "\nMS = " + run2 + " -\nMOL= " + mol + "\nMS = " + run3 +
                       " ?\n"),
              std::string::npos)
        << out;
}

// Stops the batch at one stage after the other. No stage may leave an output file, a result panel
// or an occupied viewer behind, and at most one message appears.
TEST_F(MsSearchCommandTest, BatchVerificationEndsEarly) {
    dir_.write("VuZezur/adducts", kMscAdductH);
    const std::string mol = dir_.write("meoh.mol", std::string("methanol\n") + kMscMethanol);
    std::string text;
    for (int s = 0; s < 4; ++s) text += scan_line(1.0 + s, 1, {{33.033491, 10000.0}, {60.0, 500.0}}, "full", "30-100");
    const std::string run = dir_.write("a.ascii", text);
    const std::string pair = dir_.write("pair.txt", "FILELIST\nfirst\nMS=" + run + "\nMOL=" + mol + "\nEND\n");
    const std::string empty = dir_.write("empty.txt", "FILELIST\nEND\n");
    // The path leads through a regular file, so opening it fails for any user, whatever the access
    // rights of the folder are.
    const std::string blocked = pair + "/out.txt";  // a folder that is a file
    // One way to end the batch: the list file to answer with, where an empty name cancels the
    // prompt, the script steps that follow, and the expected message.
    struct Case {
        const char* what;
        std::string list;
        std::vector<plat::ScriptStep> steps;
        std::string box;  // the one message, or none
    };
    std::vector<Case> cases;
    cases.push_back({"list prompt cancelled", "", {}, ""});
    // The file has the right frame but no pair in it, so the batch ends with its message before
    // the settings form would open.
    cases.push_back({"no pair",
                     empty,
                     {plat::step_answer(plat::BoxResult::Ok)},
                     "There are no mol files and / or MS spectra defined\nin the input file. A detailed description "
                     "of the\nfile format is available in the manual"});
    cases.push_back({"settings cancelled", pair, {plat::step_click("Cancel")}, ""});
    cases.push_back({"output name cancelled", pair, {plat::step_click("OK"), plat::step_click("Cancel")}, ""});
    cases.push_back({"output not writable",
                     pair,
                     {plat::step_click("OK"), forms_test::check([&](DialogRecord* d) {
                          EXPECT_EQ(forms_test::title(d), "save verification results");
                          ASSERT_GE(msc_file_field(d), 0);
                          // The name is built from the list file, here pair.txt, before the test
                          // replaces it with the blocked path.
                          EXPECT_EQ(forms_test::text_of(d, msc_file_field(d)), "output_pair.txt");
                          ButtonTextSet(d->controls[static_cast<std::size_t>(msc_file_field(d))], blocked.c_str());
                      }),
                      plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)},
                     "Writing to file failed\n" + blocked});
    on_run([&](ShellRecord* w, ViewerObject*) {
        PromptTable prompts = prompts_registered();
        const PromptTable saved = prompts;
        prompts.ask_output_file = msc_list_prompt;
        prompts_register(prompts);
        // The loop variable is not const because the steps are moved into the script; a case can
        // be run just once.
        for (Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Boxes pile up over the cases, so each case is judged by what it adds to this number.
            const std::size_t before = shown().size();
            g_msc_list_file = c.list;
            plat::script_push(std::move(c.steps));
            ms_batch_verification(nullptr, w, nullptr);
            EXPECT_EQ(g_msc_prompt, "List of MS spectra and MOL files");
            if (c.box.empty()) {
                EXPECT_EQ(shown().size(), before);
            } else {
                ASSERT_EQ(shown().size(), before + 1);
                EXPECT_EQ(shown()[before].text, c.box);
            }
            EXPECT_EQ(shell_viewer_state(w)->command_state, 0);
            // Checked after each case, including those that end before a name is asked for.
            EXPECT_FALSE(std::filesystem::exists("output_pair.txt"));
            for (int k = 0; k < kPanelSlots; ++k)
                EXPECT_FALSE(panel_slots[k].panel && panel_slots[k].kind == kPanelDovResult);
        }
        // The list file is remembered and offered the next time.
        char remembered[512] = {};
        // The last three cases used this list file, so it is what has to be stored now, although
        // none of them ran to the end.
        ASSERT_EQ(settings_load("batch_ms_verif_FILELIST", "%s", remembered), 0);
        EXPECT_EQ(std::string(remembered), pair);
        // An empty name makes the prompt answer Cancel. This last call is there just to see which
        // name the batch offers.
        g_msc_list_file.clear();
        ms_batch_verification(nullptr, w, nullptr);
        EXPECT_EQ(g_msc_offered, pair);
        prompts_register(saved);
    });
}
