// The 1D prediction command in a started headless viewer: a prediction
// program of the test (it copies a processed data set into the output
// folder) and the predicted spectrum shown over the measured one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "demo_data.h"
#include "../patterns/perch_stub.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_window.h"
#include "viewer_test_fixture.h"
#include "vuvod/perch_prediction.h"

namespace {

namespace fs = std::filesystem;

// A spectrum with its molecule beside it, and a prediction program that
// copies the example's processed data set into the output folder.
class PredictionCommandTest : public viewer_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        ASSERT_EQ(vexa_demo::write_examples(dir_.path()), 0);
        example = fs::path(dir_.file(vexa_demo::kExample1d)).parent_path();
        spectrum_folder = dir_.file("cmpd/10/pdata/1");
        fs::create_directories(spectrum_folder);
        for (const auto& e : fs::directory_iterator(example)) fs::copy(e.path(), spectrum_folder / e.path().filename());
        dir_.write("cmpd/10/pdata/1/cmpd.mol", "cmpd\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n");
        output = dir_.file("cmpd/10/pdata/2");
        perch = dir_.file("perch");
        fs::create_directories(perch);
        // The program reads its output folder and molecule from the command
        // file it is given; with the file "fail" beside it, it writes nothing.
        dir_.write("perch/t1", "#!/bin/sh\n"
                               "field() { sed -n \"s/^#define char $1=\\\"\\(.*\\)\\\";\\$/\\1/p\" \"$2\" | tr '\\\\' '/'; }\n"
                               "field STRUCTURE_FILE \"$1\" > '" + perch + "/molecule.txt'\n"
                               "[ -f '" + perch + "/fail' ] && exit 1\n"
                               "cp '" + example.string() + "'/* \"$(field SPECT_OUTPUT_PATH \"$1\")\"\n");
        ::chmod((perch + "/t1").c_str(), 0755);
        // The molecule beside the spectrum, the processed-data folder 2.
        settings_save("verification_ph", "%F %F %d", 7.0, 1.0, 0);
        settings_save("verification_procdir", "%s", "2");
    }
    // The molecule file the program was given.
    std::string molecule_seen() const {
        std::string m = vexa_test::read_file(perch + "/molecule.txt");
        while (!m.empty() && m.back() == '\n') m.pop_back();
        return m;
    }
    fs::path example, spectrum_folder;
    std::string output, perch;
};

// Where the molecule is looked for: beside the spectrum, in the data-set
// folder (<name> of <name>/<expno>/pdata/<procno>), or the given file.
TEST_F(PredictionCommandTest, TheMoleculeIsFoundWhereEachChoicePutsIt) {
    vexa_test::ScopedEnv env("PERCH_KORVEL", perch.c_str());
    fs::remove(spectrum_folder / "cmpd.mol");
    const std::string mol = "x\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n";
    dir_.write("cmpd/10/pdata/1/beside.mol", mol);
    dir_.write("cmpd/dataset.mol", mol);
    dir_.write("elsewhere/given.mol", mol);
    const struct {
        int where;
        std::string expected;
    } cases[] = {{0, (spectrum_folder / "beside.mol").string()},
                 {1, dir_.file("cmpd/dataset.mol")},
                 {2, dir_.file("elsewhere/given.mol")}};
    with_viewer([&](ShellRecord* w) {
        load(w, {(spectrum_folder / "1r").string()});
        ViewerState* s = shell_viewer_state(w);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.where);
            fs::remove_all(output);
            fs::remove(perch + "/molecule.txt");
            settings_save("verification_ph", "%F %F %d", 7.0, 1.0, c.where);
            settings_save("verification_molfile", "%s", dir_.file("elsewhere/given.mol").c_str());
            plat::script_push(plat::step_click("OK"));
            prediction_1d_cb(nullptr, w, nullptr);
            EXPECT_EQ(molecule_seen(), c.expected);
            EXPECT_FALSE(box_with("Could not find mol file"));
            EXPECT_TRUE(fs::exists(output + "/1r"));
            EXPECT_EQ(s->command_state, 0);
        }
    });
}

// PROC dir naming the spectrum's own processing: refused before anything
// runs, the measured spectrum byte for byte as it was, whether the
// program would succeed or fail.
TEST_F(PredictionCommandTest, TheMeasuredSpectrumIsNeverAPredictionsOutput) {
    vexa_test::ScopedEnv env("PERCH_KORVEL", perch.c_str());
    settings_save("verification_procdir", "%s", "1");
    const std::string measured = (spectrum_folder / "1r").string();
    const std::string bytes = vexa_test::read_file(measured);
    ASSERT_FALSE(bytes.empty());
    with_viewer([&](ShellRecord* w) {
        load(w, {measured});
        ViewerObject* o = shell_viewer_state(w)->current;
        for (const bool fails : {false, true}) {
            if (fails) dir_.write("perch/fail", "");
            plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Ok)});
            prediction_1d_cb(nullptr, w, nullptr);
            EXPECT_TRUE(box_with("holds the measured spectrum"));
            EXPECT_EQ(vexa_test::read_file(measured), bytes);
            EXPECT_EQ(o->data_set_count, 1);
            EXPECT_FALSE(fs::exists(perch + "/molecule.txt")) << "the program ran";
        }
    });
}

// A failed prediction into a folder that holds an earlier one: the old
// files stay as they were and no staging folder is left behind.
TEST_F(PredictionCommandTest, AFailedPredictionKeepsTheOldResult) {
    vexa_test::ScopedEnv env("PERCH_KORVEL", perch.c_str());
    fs::create_directories(output);
    dir_.write("cmpd/10/pdata/2/1r", "old prediction");
    dir_.write("perch/fail", "");
    with_viewer([&](ShellRecord* w) {
        load(w, {(spectrum_folder / "1r").string()});
        plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                           perch_stub::wait_for_the_run(), plat::step_answer(plat::BoxResult::Ok)});
        prediction_1d_cb(nullptr, w, nullptr);
        EXPECT_TRUE(box_with("prediction failed"));
        EXPECT_EQ(vexa_test::read_file(output + "/1r"), "old prediction");
        EXPECT_EQ(shell_viewer_state(w)->current->data_set_count, 1);
        int left = 0;
        for (const auto& e : fs::directory_iterator(dir_.file("cmpd/10/pdata"))) left += e.path() != output && e.path() != spectrum_folder;
        EXPECT_EQ(left, 0);
        // Without the program installed the same.
        vexa_test::ScopedEnv unset("PERCH_KORVEL", nullptr);
        plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                           plat::step_answer(plat::BoxResult::Ok)});
        prediction_1d_cb(nullptr, w, nullptr);
        EXPECT_TRUE(box_with("Perch not installed"));
        EXPECT_EQ(vexa_test::read_file(output + "/1r"), "old prediction");
    });
}

TEST_F(PredictionCommandTest, TheVerificationToolPredictsItsLastDataSet) {
    vexa_test::ScopedEnv env("PERCH_KORVEL", perch.c_str());
    with_viewer([&](ShellRecord* w) {
        // The example (no molecule beside it) first, the compound over it.
        load(w, {(example / "1r").string()});
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = 2;
        load(w, {(spectrum_folder / "1r").string()});
        s->input_mode = 0;
        ViewerObject* o = s->current;
        ASSERT_EQ(o->data_set_count, 2);
        set_tool_id(1);
        plat::script_push(plat::step_click("OK"));
        prediction_1d_cb(nullptr, w, nullptr);
        set_tool_id(0);
        ASSERT_EQ(o->data_set_count, 3);
        EXPECT_EQ(std::string(data_set_name(o, 2)), output + "/1r");
    });
}

TEST_F(PredictionCommandTest, PredictedSpectrumIsShownWithItsPeaksAndPopup) {
    vexa_test::ScopedEnv env("PERCH_KORVEL", perch.c_str());
    with_viewer([&](ShellRecord* w) {
        load(w, {(spectrum_folder / "1r").string()});
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* o = s->current;
        ASSERT_NE(o, nullptr);
        plat::script_push(plat::step_click("OK"));
        prediction_1d_cb(nullptr, w, nullptr);
        EXPECT_EQ(s->command_state, 0);
        ASSERT_EQ(o->data_set_count, 2);
        EXPECT_EQ(std::string(data_set_name(o, 1)), output + "/1r");
        EXPECT_EQ(o->data_sets[1].peak_flags[0], 1);
        EXPECT_STREQ(attached_molecule_name(o, 0), (output + "/verify_cmpd.mol").c_str());
        ASSERT_NE(model_prediction_popup_menu(), nullptr);
        EXPECT_EQ(o->extra_popup, model_prediction_popup_menu());
        EXPECT_STREQ(model_prediction_popup_menu()[1].label, "load molecule used for prediction");
    });
}

}  // namespace
