// "2D HSQC prediction" on a 2D object: predicted and external patterns, the
// verification with its result file and displayed patterns, the temporary
// molecule file and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chemistry/mol_record_support.h"
#include "data/fb_lib.h"
#include "display/window_lib.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/hsqc_verify.h"
#include "patterns/pattern.h"
#include "patterns/pattern_verify.h"
#include "patterns/patterns_register.h"
#include "peaks/deconvolution_fixture.h"
#include "platform/script_queue.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/viewer_mouse_fixture.h"
#include "perch_stub.h"

namespace {

namespace fs = std::filesystem;

// Builds a one-box pattern and returns the text of its file. The box is given as w1 high, w1 low,
// w2 high, w2 low; the pattern itself is freed on return.
std::string hc_pattern_file(const char* name, std::vector<float> box) {
    PatternPtr p(pattern_new(nullptr));
    str_copy_n(p->name, name, sizeof p->name);
    p->dim = 2;
    pattern_add_item(p.get(), box, "X");
    // The list carries a null entry behind its one pattern.
    Pattern* list[2] = {p.get(), nullptr};
    std::string text;
    pattern_write_all_text(list, 1, &text);
    return text;
}

class HsqcCommandTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        patterns_register();
        pattern_pool_clear();
        // The strong peak lies at point 40 in w1 and 90 in w2, the weak one at 100 and 30 with
        // half the height.
        const std::vector<std::int32_t> m =
            decon_test::gauss_matrix(128, 128, {{40, 90, 4.0e6, 1.5, 1.5}, {100, 30, 2.0e6, 1.5, 1.5}}, 50.0);
        SpectrumHeader h{};
        path_ = decon_test::write_matrix(dir_.path() + "/exp", 128, 128, m, 400.0, 0, &h);
        ASSERT_FALSE(path_.empty());
        folder_ = fs::path(path_).parent_path().string();
        nuclei("13C");
        float w1 = 0, w2 = 0;
        unit_point_to_value(&h, 1, 40.0f, &w1);
        unit_point_to_value(&h, 2, 90.0f, &w2);
        // Limits 0.3 ppm to either side of the strong peak, high before low, as hc_pattern_file
        // takes them.
        box_ = {w1 + 0.3f, w1 - 0.3f, w2 + 0.3f, w2 - 0.3f};
        program_.prediction(perch_stub::one_correlation(w1, w2));
        object_ = add(kKind2D, 1);
        *object_data_header(object_, 0) = h;
        *object_data_region(object_, 0) = Region{1, 128, 1, 128};
        // Location 0 looks for the molecule file in the spectrum's own folder.
        settings_save_int(kVerifyKeyMolfileLocation, 0);
        settings_save(kVerifyKeySettings, "%f %f %f %f %f %F %F %d", 9.8, 8.5, 5.8, 4.5, 5.0, 0.0, 0.0, 0);
    }
    void TearDown() override {
        // The object holds plain pointers into the pattern pool, so they go before the pool frees
        // the patterns. The object is still null if SetUp stopped at its assertion.
        if (object_ != nullptr) object_->patterns.clear();
        pattern_pool_clear();
        MouseWindowTest::TearDown();
    }
    // Rewrites the acquisition parameters; the second nucleus decides whether the command accepts
    // the spectrum.
    void nuclei(const char* second) {
        dir_.write("exp/demo/10/acqus", std::string("##TITLE= t\n##$NUC1= <1H>\n##$NUC2= <") + second +
                                            ">\n##$SOLVENT= <XYZ>\n##END=\n");
    }
    // Runs the command with the stored settings and mode.
    void run_mode(int mode, std::vector<plat::ScriptStep> after = {}) {
        settings_save_int(kVerifyKeyMode, mode);
        // The answers are queued before the callback is called, since the callback returns only
        // after its windows have been dealt with. The first one confirms the form.
        plat::script_push(plat::step_click("OK"));
        for (plat::ScriptStep& s : after) plat::script_push(std::move(s));
        hsqc_prediction_cb(nullptr, rec_, nullptr);
    }
    // Steps for a run that ends by showing the result file: the window is identified by its title
    // and then closed.
    static std::vector<plat::ScriptStep> text_window() {
        std::vector<plat::ScriptStep> steps;
        steps.push_back(perch_stub::wait_for_the_run());
        steps.push_back(plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "File Display"); }));
        steps.push_back(plat::step_close());
        return steps;
    }
    std::vector<std::string> displayed() const {
        std::vector<std::string> names;
        for (const Pattern* p : object_->patterns) names.emplace_back(p->name);
        return names;
    }
    std::string last_box() const { return shown().empty() ? "" : shown().back().text; }

    // Uses dir_ of the base fixture, which is constructed before the members of this class.
    perch_stub::Program program_{dir_.file("perch")};
    std::string path_, folder_;
    std::vector<float> box_;
    ViewerObject* object_ = nullptr;
};

TEST_F(HsqcCommandTest, PredictOnlyShowsThePredictedPatternWithoutAResultFile) {
    dir_.write("exp/demo/10/pdata/1/Aspirin.mol", "m\n");
    // A pool pattern of the same name is replaced.
    dir_.write("old.txt", hc_pattern_file("verify_Aspirin", {1, 0, 1, 0}));
    ASSERT_EQ(pattern_pool_read_file(dir_.file("old.txt").c_str(), 0, 0), 1);
    run_mode(kVerifyPredictOnly);
    EXPECT_EQ(program_.runs(), 1);
    EXPECT_EQ(program_.molecule(), folder_ + "/Aspirin.mol");
    ASSERT_EQ(pattern_pool_count(), 1);
    EXPECT_EQ(displayed(), (std::vector<std::string>{"verify_Aspirin"}));
    EXPECT_EQ(object_->patterns[0], pattern_pool_list()[0]);
    // The pool pattern read above had 1 as its upper w1 limit, so this value shows that the box
    // comes from the prediction.
    EXPECT_NEAR(object_->patterns[0]->items[0].w1_high, box_[0], 1e-4);
    EXPECT_FALSE(fs::exists(folder_ + "/pattern_verification.txt"));
    EXPECT_EQ(object_->pattern_options.result_display, 0);
}

TEST_F(HsqcCommandTest, VerifyPredictionShowsResultsAndTheFile) {
    dir_.write("exp/demo/10/pdata/1/Aspirin.mol", "m\n");
    run_mode(kVerifyPrediction, text_window());
    const std::string result = folder_ + "/pattern_verification.txt";
    const std::string text = vexa_test::read_file(result);
    EXPECT_NE(text.find("! pattern  = verify_Aspirin\n"), std::string::npos) << text;
    EXPECT_NE(text.find("VERIFIED_PATTERN_ITEMS\nBOTTOM="), std::string::npos);
    EXPECT_EQ(object_->pattern_options.result_display, 1);
    // The weak peak lies outside: a "peaks" pattern follows; no exclusions.
    EXPECT_EQ(displayed(), (std::vector<std::string>{"verify_Aspirin", "peaks"}));
    // The attached name is formed with the pattern's verify_ prefix, although the file in the
    // folder is Aspirin.mol.
    EXPECT_EQ(std::string(attached_molecule_name(object_, 0)), folder_ + "/verify_Aspirin.mol");
}

TEST_F(HsqcCommandTest, ARepeatedRunLeavesNoObjectShowingAFreedPattern) {
    dir_.write("exp/demo/10/pdata/1/Aspirin.mol", "m\n");
    run_mode(kVerifyPrediction, text_window());
    // Another object shows the first run's patterns, which the second run
    // replaces in the pool.
    ViewerObject* other = add(kKind2D, 1);
    // Copies the pointers, not the patterns, so both objects now refer to the same pool entries.
    other->patterns = object_->patterns;
    // Makes the first object the selected one again, so that the second run works on it and not on
    // the object just added.
    select_object_ptr(&s(), object_);
    run_mode(kVerifyPrediction, text_window());
    Pattern** pool = pattern_pool_list();
    // What the other object still shows must be in the pool as it is after the second run. An
    // empty list passes as well.
    for (const Pattern* p : other->patterns)
        EXPECT_NE(std::find(pool, pool + pattern_pool_count(), p), pool + pattern_pool_count());
    EXPECT_EQ(displayed(), (std::vector<std::string>{"verify_Aspirin", "peaks"}));
    // TearDown clears the pointers of object_ but not of this object, so they are dropped here
    // before the pool is emptied.
    other->patterns.clear();
}

TEST_F(HsqcCommandTest, ExternalPatternIsReadWithoutAFileDialog) {
    const std::string file = dir_.write("external.txt", hc_pattern_file("external", box_));
    settings_save(kVerifyKeyPatternFile, "%s", file.c_str());
    run_mode(kVerifyExternalPattern, text_window());
    EXPECT_EQ(program_.runs(), 0);
    // Compares the first name alone, since a "peaks" pattern may follow for peaks outside the box.
    EXPECT_EQ(displayed().front(), "external");
    EXPECT_TRUE(fs::exists(folder_ + "/pattern_verification.txt"));
}

TEST_F(HsqcCommandTest, RefusalsEndWithoutChanges) {
    // No molecule file beside the spectrum.
    run_mode(kVerifyPrediction, {plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(last_box(), "No mol file found");
    EXPECT_TRUE(object_->patterns.empty());

    // A homonuclear spectrum: refused before the form.
    nuclei("1H");
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // Calls the callback directly, because run_mode would queue a click for a form that does not
    // open here.
    hsqc_prediction_cb(nullptr, rec_, nullptr);
    EXPECT_EQ(last_box(), "This command can be applied to 1H, 13C HSQC spectra only");
    EXPECT_EQ(pattern_pool_count(), 0);
}

TEST_F(HsqcCommandTest, TemporaryMoleculeFromAnSdFileIsDeletedEitherWay) {
    const std::vector<molrec_test::Atom> one = {{0, 0, 0, "C"}};
    const std::string sd =
        dir_.write("lib.sdf", molrec_test::sd_entry(molrec_test::record("Aspirin", one, {}), "n", "a"));
    // Location 2 takes the file named in the settings, here an SD file from which one record is
    // copied to a session file.
    settings_save_int(kVerifyKeyMolfileLocation, 2);
    settings_save(kVerifyKeyMolfile, "%s", sd.c_str());
    char session[kSessionPathSize];
    session_file_path(session, sizeof session, "Aspirin.mol");

    // An SD file of one record: the list still asks.
    run_mode(kVerifyPredictOnly, {plat::step_click_line(0), plat::step_click("OK")});
    EXPECT_EQ(program_.molecule(), session);
    EXPECT_TRUE(program_.molecule_existed());
    EXPECT_FALSE(fs::exists(session));
    EXPECT_EQ(displayed(), (std::vector<std::string>{"verify_Aspirin"}));

    // The second pass takes the failure path, which must delete the session file too. It needs two
    // more steps, the wait and the answer to the failure message.
    program_.fails(true);
    run_mode(kVerifyPredictOnly,
             {plat::step_click_line(0), plat::step_click("OK"), perch_stub::wait_for_the_run(),
              plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(program_.runs(), 2);
    EXPECT_FALSE(fs::exists(session));
    EXPECT_EQ(last_box(), "prediction failed");
}

}  // namespace
