// The settings forms of the MS searches, answered by scripted steps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chemistry/chemistry_register.h"
#include "chemistry/ms_compound_search.h"
#include "data/services.h"
#include "chemistry/ms_lcms_mw.h"
#include "chemistry/ms_mass_search.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

using form_layout::cancel;
using form_layout::ok;
using form_layout::pick;
using forms_test::check;
using forms_test::checked_choice;
using forms_test::push;
using forms_test::retype;
using forms_test::text_of;

namespace {

// A single record, so the compound search test can expect one adduct for positive runs and none
// for negative ones.
constexpr char kMsfAdducts[] = "ADDUCT\nname=[M+H]+\nion=H\ncharge=1\nEND\n";

// Points the global install directory at the fixture's temporary directory, so the forms find the
// adduct file written here instead of an installed one. Both that path and the registered services
// are process-wide, so their old values are kept in the members and put back after the test.
class MsSearchFormsTest : public forms_test::FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        plat::script_line_locator_set(plat::kCtlReportList, vexa_test::locate_list_line);
        // The adduct reader takes the ion masses from the chemistry.
        old_services_ = data_services_register(DataServices{});
        // Runs after the empty set has been put in, so old_services_ holds what was registered
        // before the chemistry came in.
        chemistry_register();
        std::memcpy(old_install_, g_install_paths.install_dir, sizeof old_install_);
        // The trailing slash belongs to the value: with a temporary directory /tmp/x the default
        // adduct file becomes /tmp/x/VuZezur/adducts, the path the compound search form is
        // expected to show.
        std::snprintf(g_install_paths.install_dir, sizeof g_install_paths.install_dir, "%s/", dir_.path().c_str());
        std::filesystem::create_directories(dir_.path() + "/VuZezur");
        dir_.write("VuZezur/adducts", kMsfAdducts);
    }
    void TearDown() override {
        std::memcpy(g_install_paths.install_dir, old_install_, sizeof old_install_);
        data_services_register(old_services_);
        FormsTest::TearDown();
    }
    // The zeroed buffer makes a load that writes nothing come back as an empty string.
    std::string setting(const char* key) {
        char line[512] = {};
        settings_load(key, "%s", line);
        return line;
    }

private:
    DataServices old_services_{};
    char old_install_[sizeof g_install_paths.install_dir] = {};
};

}  // namespace

TEST_F(MsSearchFormsTest, MassSearchSettingsDefaultsSavingAndCancel) {
    // Start values that differ from the expected results, so an output the form leaves untouched
    // is noticed: 7 must become 2 and 0, and -1.0 must become 15.0.
    int ionisation = 7, remove = 7;
    double ppm = -1.0;
    char elements[256] = "";
    // The steps are queued first and played while the settings call below runs. The check comes
    // before the pick, so it sees the default choice 0 and not the 2 that is chosen afterwards.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(forms_test::title(d), "Search compound by mass");
              EXPECT_EQ(checked_choice(d, 0), 0);
              EXPECT_EQ(std::stod(text_of(d, 1)), 15.0);
              EXPECT_EQ(text_of(d, 2), "C H O N P S");
          }),
          pick(0, 2), ok()});
    ASSERT_EQ(ms_mass_search_settings(&ionisation, &ppm, elements, &remove), 0);
    EXPECT_EQ(ionisation, 2);
    EXPECT_EQ(ppm, 15.0);
    EXPECT_STREQ(elements, "C H O N P S");
    EXPECT_EQ(remove, 0);
    int stored_ion = -1;
    double stored_ppm = 0;
    // The key holds two values in one line, the ionisation and then the mass accuracy, and has to
    // be read back in that order.
    ASSERT_EQ(settings_load("search_mass_pubchem", "%d %F", &stored_ion, &stored_ppm), 0);
    EXPECT_EQ(stored_ion, 2);
    // Without elements and flag only the first key is saved.
    push({check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 0), 2); }), ok()});
    ASSERT_EQ(ms_mass_search_settings(&ionisation, &ppm, {}, nullptr), 0);
    EXPECT_EQ(settings_load("search_mass_remove_unusual", "%s", elements), 0);
    // Cancelling gives -1 where OK gives 0.
    push({cancel()});
    EXPECT_EQ(ms_mass_search_settings(&ionisation, &ppm, {}, nullptr), -1);
}

TEST_F(MsSearchFormsTest, CompoundSearchSettingsOfTheBatchCallers) {
    double ppm = 0, start = -1, end = -1, noise = 0;
    int automatic = -1, count = -1;
    std::vector<MsAdduct> adducts;
    char standard[512];
    // Built the same way as the install directory in SetUp; the lambda below holds it by
    // reference, which works because the step runs before this test returns.
    std::snprintf(standard, sizeof standard, "%s/VuZezur/adducts", dir_.path().c_str());
    push({check([&](DialogRecord* d) {
              EXPECT_EQ(forms_test::title(d), "Search for molecule in LC-MS");
              EXPECT_EQ(std::stod(text_of(d, 0)), 15.0);
              EXPECT_EQ(checked_choice(d, 1), 1);  // automatic noise
              EXPECT_EQ(std::stod(text_of(d, 2)), 200.0);
              EXPECT_EQ(std::stod(text_of(d, 4)), 0.0);
              EXPECT_EQ(std::stod(text_of(d, 5)), 20.0);
              EXPECT_EQ(text_of(d, 7), standard);
          }),
          ok()});
    // The last argument selects the polarity of the runs: 1 keeps the [M+H]+ record with its
    // charge of 1, while -1 further down leaves no adduct.
    ASSERT_EQ(ms_compound_search_settings(&ppm, &start, &end, &automatic, &noise, &adducts, &count, 1), 0);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(adducts.size(), 1u);
    EXPECT_STREQ(adducts[0].name, "[M+H]+");
    EXPECT_EQ(automatic, 1);
    EXPECT_EQ(end, 20.0);
    // The time is stored as text with six decimals, so the comparison is with the exact string and
    // not with a number.
    EXPECT_EQ(setting("psynthese_ms_rt_range"), "0.000000");
    // Negative runs find no adduct: count 0, result 0.
    push({ok()});
    // A result of 0 does not mean that there is an adduct to search with; a caller has to look at
    // the count too.
    EXPECT_EQ(ms_compound_search_settings(&ppm, &start, &end, &automatic, &noise, &adducts, &count, -1), 0);
    EXPECT_EQ(count, 0);
    take_problems();
    push({cancel()});
    EXPECT_EQ(ms_compound_search_settings(&ppm, &start, &end, &automatic, &noise, &adducts, &count, 1), -1);
}

TEST_F(MsSearchFormsTest, MolecularWeightSettingsAskBeforeOverwriting) {
    double ppm = 0, noise = 0, start = -1, end = -1;
    int automatic = 0, count = 0;
    char result[256] = {};
    std::vector<MsAdduct> adducts;
    // The file has the name the form offers by default, and its presence is what brings up the
    // overwrite question.
    dir_.write("determine_mw_result.txt", "old");
    // Replaces the file from SetUp with one of two records, because the list asks for at least two
    // adducts. The second record gives its ion mass directly and has no charge line, yet it is
    // still offered for positive runs, as the count of 2 shows.
    dir_.write("VuZezur/adducts", std::string(kMsfAdducts) + "ADDUCT\nname=[M+Na]+\nionMass=22.989218\nEND\n");
    // One call opens three dialogs in turn: the settings form, the overwrite question and the
    // adduct list. The steps must stand in this order.
    push({check([](DialogRecord* d) {
              EXPECT_EQ(forms_test::title(d), "Determine molecular weights from LC-MS");
              EXPECT_EQ(std::stod(text_of(d, 4)), 0.0);
              EXPECT_EQ(std::stod(text_of(d, 5)), 20.0);
              EXPECT_EQ(text_of(d, 9), "determine_mw_result.txt");
          }),
          ok(), plat::step_answer(plat::BoxResult::Yes),
          // The adduct list: both chosen.
          plat::step_run([](const plat::ScriptContext& c) { EXPECT_EQ(c.title, "Select at least two adducts"); }),
          plat::step_click_line(0, plat::kStateControl), plat::step_click_line(1, plat::kStateControl),
          plat::step_click("OK")});
    ASSERT_EQ(ms_determine_mw_settings(2, &ppm, &automatic, &noise, &start, &end, result, &adducts, &count, 1), 0);
    EXPECT_EQ(end, 20.0);
    EXPECT_STREQ(result, "determine_mw_result.txt");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(shown().size(), 1u);  // the overwrite question
    // The cancel ends the call at the first form, so no steps for the question or the list are
    // queued.
    push({cancel()});
    EXPECT_EQ(ms_determine_mw_settings(2, &ppm, &automatic, &noise, &start, &end, result, &adducts, &count, 1), -1);
}
