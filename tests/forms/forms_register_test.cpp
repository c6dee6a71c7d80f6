// The lower layers reach the forms through the prompt table and the
// palette's background dialog once the forms are registered.
#include "forms/forms_register.h"

#include <gtest/gtest.h>

#include <string>

#include "data/fb_lib.h"
#include "forms_fixture.h"
#include "toolkit/l_gr_common.h"

namespace {

using namespace forms_test;

// Checks that code which knows only the prompt functions and the palette's background edit ends up
// in the registered dialogs. Each test queues its steps first and then makes the call, because the
// call runs the dialog and uses up the queue before it returns. Background mode and dialog hook
// outlive a test, so this fixture resets them on top of what FormsTest restores.
class RegisterTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        old_background_ = gr_background_mode();
    }
    void TearDown() override {
        gr_set_background_mode(old_background_);
        // FormsTest puts back the prompt table and the data services but not this hook, so it is
        // cleared here.
        gr_background_dialog_set(nullptr);
        FormsTest::TearDown();
    }
    int old_background_ = 0;
};

TEST_F(RegisterTest, PromptsReachTheForms) {
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    EXPECT_EQ(prompt_yes_no("MUST upgrade old parameters, ok ? (will exit otherwise)"), 1);

    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = 16;
    int t = 0;
    char text[32] = "";
    // One queue serves the four prompts below: each pair of check and Cancel belongs to one call,
    // in the order of the calls.
    push({check([](DialogRecord* d) { EXPECT_EQ(title(d), "Calibrate spectra"); }), plat::step_click("Cancel"),
          check([](DialogRecord* d) { EXPECT_EQ(title(d), "Volume calculation by iterative segmentation"); }),
          plat::step_click("Cancel"),
          check([](DialogRecord* d) { EXPECT_EQ(title(d), "Selection of the projection type"); }),
          plat::step_click("Cancel"), check([](DialogRecord* d) { EXPECT_EQ(title(d), "Name"); }),
          plat::step_click("Cancel")});
    EXPECT_EQ(prompt_edit_spectrum_calibration(&h), 0);
    EXPECT_EQ(prompt_edit_segment_integration(&h), 0);
    EXPECT_EQ(prompt_projection_type(&t), 0);
    EXPECT_EQ(prompt_text("name", "Name", "x", text, 20, sizeof text), 0);
    // The buffer started empty, so the default text is copied in even though the form was
    // cancelled.
    EXPECT_STREQ(text, "x");
}

TEST_F(RegisterTest, BackgroundEditOpensTheFontsAndColorsForm) {
    gr_set_background_mode(0);
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "Set fonts & colors");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogRadio, "background color", 1}}));
              EXPECT_EQ(checked_choice(d, 0), 0);
          }),
          plat::step_click("light (white) background    "), plat::step_click("OK")});
    EXPECT_EQ(gr_background_edit(), 1);
    EXPECT_EQ(gr_background_mode(), kBackgroundWhite);
}

TEST_F(RegisterTest, UnregisteredPromptsGiveTheirCancelValue) {
    // An empty table replaces the one from SetUp; TearDown registers the old one again.
    prompts_register(PromptTable{});
    plat::script_push({plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok)});
    EXPECT_EQ(prompt_edit_text_file("/tmp/x.txt", nullptr), -2);
    int t = 1;
    EXPECT_EQ(prompt_projection_type(&t), 0);
    // Fatal on a mismatch, since the next lines index both boxes.
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_NE(shown()[0].text.find("Developer"), std::string::npos);
    EXPECT_NE(shown()[0].text.find("edit_text_file"), std::string::npos);
    EXPECT_NE(shown()[1].text.find("ask_projection_type"), std::string::npos);
}

}  // namespace
