// The 1D prediction command in a started headless viewer: a prediction
// program of the test (it copies a processed data set into the output
// folder) and the predicted spectrum shown over the measured one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "demo_data.h"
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
        dir_.write("perch/t1", "#!/bin/sh\ncp '" + example.string() + "'/* '" + output + "'/\n");
        ::chmod((perch + "/t1").c_str(), 0755);
        // The molecule beside the spectrum, the processed-data folder 2.
        settings_save("verification_ph", "%F %F %d", 7.0, 1.0, 0);
        settings_save("verification_procdir", "%s", "2");
    }
    fs::path example, spectrum_folder;
    std::string output, perch;
};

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
