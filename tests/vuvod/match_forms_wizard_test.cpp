// The match wizard, the sub-spectra and scaffold details and their stored
// settings.
#include <gtest/gtest.h>

#include <string>

#include "../forms/form_layout_check.h"
#include "../forms/form_script_steps.h"
#include "../forms/forms_fixture.h"
#include "match_fixture.h"
#include "data/pattern_records.h"
#include "toolkit/settings_store.h"
#include "vuvod/match_forms.h"
#include "vuvod/match_run.h"

namespace {

using forms_test::checked_choice;
using forms_test::push;
using form_layout::cancel;
using form_layout::ok;
using form_layout::pick;
using match_test::MatchTest;

using WizardTest = MatchTest;

// Both buttons are found by their captions, so these texts have to match the wizard's exactly.
plat::ScriptStep next() { return plat::step_click("Next >"); }
plat::ScriptStep finish() { return plat::step_click("Finish"); }

// Puts a new run with its buffers into owner and returns the bare pointer that the dialog calls
// take. The pointer is valid as long as owner keeps this run.
MatchRun* fresh(std::unique_ptr<MatchRun>& owner) {
    owner = std::make_unique<MatchRun>();
    match_run_alloc(owner.get());
    return owner.get();
}

// The dialogs run inside match_parameter_dialog, so their steps are queued beforehand, one push
// for each page in the order of appearance. The checks run while the page is open.
TEST_F(WizardTest, FirstStartProposesThePositionalMatchWithoutPattern) {
    std::unique_ptr<MatchRun> owner;
    MatchRun* run = fresh(owner);
    push({forms_test::check([](DialogRecord* d) {
              EXPECT_EQ(forms_test::title(d), "Select match mode");
              EXPECT_EQ(checked_choice(d, 0), 0);
          }),
          next()});
    push({forms_test::check([](DialogRecord* d) {
              EXPECT_EQ(forms_test::title(d), "Select match details");
              EXPECT_EQ(forms_test::text_of(d, 7), "exclusions.txt");
          }),
          finish()});
    // Returns 1 when the wizard is finished and 0 when it is cancelled.
    EXPECT_EQ(match_parameter_dialog(nullptr, nullptr, nullptr, nullptr, run, 0, nullptr), 1);
    EXPECT_EQ(run->method, kMatchPositional);
    // Without a stored restriction the run gets -1 as pattern mode and an empty file name.
    EXPECT_EQ(run->pattern_mode, -1);
    EXPECT_STREQ(run->pattern_file, "");
    EXPECT_EQ(run->exclusion_count, 0);
    EXPECT_FALSE(AppWizardIsOn());
}

TEST_F(WizardTest, StoredPatternRestrictionGivesPatternRegions) {
    // The stored value is not copied as it stands: 1 in the settings becomes pattern_mode 3 in the
    // run.
    settings_save("match_pat_mode", "%d", 1);
    settings_save("match_pat_file", "%s", "mine.txt");
    std::unique_ptr<MatchRun> owner;
    MatchRun* run = fresh(owner);
    // No choice is touched on either page, so the result shows what the settings alone propose.
    push({next()});
    push({finish()});
    EXPECT_EQ(match_parameter_dialog(nullptr, nullptr, nullptr, nullptr, run, 0, nullptr), 1);
    EXPECT_EQ(run->pattern_mode, 3);
    EXPECT_STREQ(run->pattern_file, "mine.txt");
}

// The two pages save separately: leaving the first with Next stores the mode, while the details
// are stored when the second is finished. A cancel in between therefore keeps the one without the
// other.
TEST_F(WizardTest, CancelOnTheDetailsPageKeepsTheMethodSavedOnTheFirst) {
    std::unique_ptr<MatchRun> owner;
    MatchRun* run = fresh(owner);
    push({pick(0, 1), next()});  // J-resolved
    push({cancel()});
    EXPECT_EQ(match_parameter_dialog(nullptr, nullptr, nullptr, nullptr, run, 0, nullptr), 0);
    EXPECT_EQ(settings_load_int("match2d.mode", 0), kMatchJres);
    int details[6] = {};
    // A result other than 0 means that the key could not be loaded, so the details were not
    // written.
    EXPECT_NE(settings_load("match.details", "%d %d %d %d %d %d", &details[0], &details[1], &details[2], &details[3],
                            &details[4], &details[5]),
              0);
    EXPECT_FALSE(AppWizardIsOn());
}

TEST_F(WizardTest, BackReturnsToTheFirstPage) {
    std::unique_ptr<MatchRun> owner;
    MatchRun* run = fresh(owner);
    // J-resolved, back from its details, then the positional match.
    push({pick(0, 1), next()});
    // Going back opens the first page anew, which takes a further push of steps for it.
    push({forms_test::check([](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), "Select match details"); }),
          plat::step_click("< Back")});
    push({forms_test::check([](DialogRecord* d) {
              EXPECT_EQ(forms_test::title(d), "Select match mode");
              EXPECT_EQ(checked_choice(d, 0), 1);  // the choice made before
          }),
          pick(0, 0), next()});
    push({finish()});
    EXPECT_EQ(match_parameter_dialog(nullptr, nullptr, nullptr, nullptr, run, 0, nullptr), 1);
    EXPECT_EQ(run->method, kMatchPositional);
    // The second pass through the first page overwrites the J-resolved mode that the first pass
    // had stored.
    EXPECT_EQ(settings_load_int("match2d.mode", 0), kMatchPositional);
    EXPECT_FALSE(AppWizardIsOn());

    // The second variant goes back the same way.
    push({next()});
    push({plat::step_click("< Back")});
    // The same position means another method here: choice 1 is the J-resolved match in variant 0
    // and the pattern match in variant 2.
    push({pick(0, 1), next()});  // the pattern match: nothing more to ask
    EXPECT_EQ(match_parameter_dialog(nullptr, nullptr, nullptr, nullptr, run, 2, nullptr), 1);
    EXPECT_EQ(run->method, kMatchPattern);
}

TEST_F(WizardTest, SubSpectraEndsInItsDetailsAndSavesTheShiftTestOff) {
    std::unique_ptr<MatchRun> owner;
    MatchRun* run = fresh(owner);
    // Choice 3 leads to a form of its own in place of the usual details page. It is closed with
    // OK, not with Finish.
    push({pick(0, 3), next()});
    push({forms_test::check([](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), "Details for subspectrum match"); }),
          ok()});
    EXPECT_EQ(match_parameter_dialog(nullptr, nullptr, nullptr, nullptr, run, 0, nullptr), 1);
    EXPECT_EQ(run->method, kMatchSubSpectra);
    // -1 stands for the shift test being off, and it is saved in that form too.
    EXPECT_FLOAT_EQ(run->min_shift, -1.0f);
    EXPECT_EQ(run->lineshape_mode, 1);
    EXPECT_DOUBLE_EQ(run->user_factor, 0.0);  // no concentration: no factor
    // A new run is loaded from the settings, so it shows what was stored. The factor differs from
    // the one in use: 0 in the run after the form, 1 in the settings.
    MatchRun back;
    subspectra_details_load(&back);
    EXPECT_FLOAT_EQ(back.min_shift, -1.0f);
    EXPECT_DOUBLE_EQ(back.user_factor, 1.0);
    EXPECT_FALSE(AppWizardIsOn());
}

// With nothing stored, loading fills in the defaults checked here. Saving changed values and
// loading them into a third run then shows that they pass through the settings and not through a
// shared object.
TEST_F(WizardTest, SubSpectraDetailsRoundTripAndDefaults) {
    MatchRun defaults;
    subspectra_details_load(&defaults);
    EXPECT_FLOAT_EQ(defaults.ref_signal_percentage, 10.0f);
    EXPECT_FLOAT_EQ(defaults.max_coupling, 15.0f);
    EXPECT_FLOAT_EQ(defaults.min_shift, 0.005f);
    EXPECT_FLOAT_EQ(defaults.max_ratio_diff, 0.2f);
    EXPECT_FLOAT_EQ(defaults.min_conc, 1.0f);
    EXPECT_STREQ(defaults.input_file, "???");
    EXPECT_STREQ(defaults.result_folder, "result_directory");
    MatchRun run = defaults;
    run.area_mode = 1;
    run.shift_variation = 0.25f;
    run.user_factor = 2.5;
    run.check_ratios = 1;
    run.check_min_conc = 1;
    run.min_conc = 3.0f;
    std::snprintf(run.input_file, sizeof run.input_file, "%s", "list.txt");
    std::snprintf(run.result_folder, sizeof run.result_folder, "%s", "out");
    subspectra_details_save(&run);
    MatchRun back;
    subspectra_details_load(&back);
    EXPECT_EQ(back.area_mode, 1);
    EXPECT_FLOAT_EQ(back.shift_variation, 0.25f);
    EXPECT_DOUBLE_EQ(back.user_factor, 2.5);
    EXPECT_EQ(back.check_ratios, 1);
    EXPECT_EQ(back.check_min_conc, 1);
    EXPECT_FLOAT_EQ(back.min_conc, 3.0f);
    EXPECT_STREQ(back.input_file, "list.txt");
    EXPECT_STREQ(back.result_folder, "out");
}

TEST_F(WizardTest, CancelledVerificationFormsLeaveTheSettingsUnsaved) {
    MatchRun run;
    push({cancel()});
    EXPECT_EQ(subspectra_details_form(&run, 1), 0);
    push({cancel()});
    EXPECT_EQ(scaffold_verification_form(&run), 0);
    char text[kSettingsTextSize] = {};
    // The result folder stands for the details as a whole: after two cancelled forms its key is
    // still unknown.
    EXPECT_NE(settings_load("subspec_result_dir", "%s", text), 0);
    // Confirmed (one scaffold signal): the result file lies in the result folder.
    Pattern scaffold{};
    // The pattern holds one signal, from 1.9 to 2.1, although two items are allocated; count is
    // what matters. The run just points to it, so it has to outlive the form call.
    scaffold.count = 1;
    scaffold.items.resize(2);
    scaffold.items[0].w2_high = 2.1f;
    scaffold.items[0].w2_low = 1.9f;
    run.pattern = &scaffold;
    run.which_norm = 4;  // past the items: back to the first
    push({ok()});
    EXPECT_GT(scaffold_verification_form(&run), 0);
    // The name is made of the result folder, here still its default, and the fixed ending match.
    EXPECT_STREQ(run.result_file, "result_directory/match");
    EXPECT_EQ(run.concentration_mode, 1);
    EXPECT_EQ(run.check_ratios, 1);
    EXPECT_EQ(run.which_norm, 0);
}

}  // namespace
