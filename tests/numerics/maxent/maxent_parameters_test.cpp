// The maximum-entropy parameter form with its settings keys.
#include <gtest/gtest.h>

#include <string>

#include "common/temp_dir.h"
#include "data/dataset_maker.h"
#include "forms/forms_fixture.h"
#include "numerics/maxent/MaxEntInterface.h"
#include "platform/ctl_combo.h"
#include "toolkit/settings_store.h"

namespace {

using namespace forms_test;

// Field numbers of the 1D form with the threshold mode.
constexpr int kParNoiseFactor = 4;
// These indices fit the 1D form. The 2D form has one more field ahead of them, so its tests add 1
// to each.
constexpr int kParIterations = 9;
constexpr int kParSpeed = 14;
constexpr int kParAutoNoise = 19;
constexpr int kParNoiseLevel = 20;
constexpr int kParBackground = 24;
constexpr int kParPrecision = 28;

// Turns a key name into the path of its settings file. An empty string stands for failure, which a
// caller should check before removing or reading the file.
std::string par_key_path(const char* key) {
    char path[kSessionPathSize];
    return session_file_path(path, sizeof path, key) == 0 ? std::string(path) : std::string();
}

// Holds the variables the form reads and writes through pointers. The user's steps must be pushed
// before open is called, because the form runs them while open is waiting; open then gives 0 after
// OK and -1 after Cancel.
class MaxentParametersTest : public FormsTest {
protected:
    float widths[2] = {8.0f, 6.0f};
    float fraction = 0.7f, factor = 3.5f;
    int threshold_mode = 0;
    std::int32_t threshold = 0;
    MaxEntParams params;

    int open(int dimension) {
        return maxent_parameters(&params, dimension, widths, &fraction, &threshold_mode, &factor, &threshold);
    }
    static int selection(DialogRecord* d, int i) {
        return plat::combo_selection(d->controls[static_cast<std::size_t>(i)]);
    }
    static bool checked(DialogRecord* d, int i) {
        return plat::button_checked(d->controls[static_cast<std::size_t>(i)]);
    }
};

// Follows the defaults from the form into both outputs, the settings key and the run parameters.
// The two differ on purpose where the noise is concerned.
TEST_F(MaxentParametersTest, FirstRunShowsDefaultsAndSavesTheKey) {
    const std::string key = par_key_path("maxent_par_1d");
    ASSERT_FALSE(key.empty());
    // A key left by an earlier run would be loaded in place of the defaults.
    std::remove(key.c_str());
    push({check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "MAXENT parameter");
              EXPECT_EQ(text_of(d, kParNoiseLevel), "1");
              EXPECT_TRUE(checked(d, kParAutoNoise));
              EXPECT_EQ(selection(d, kParSpeed), 2);
              EXPECT_EQ(selection(d, kParBackground), 1);
              EXPECT_FALSE(checked(d, kParPrecision));
              EXPECT_EQ(text_of(d, kParIterations), "999");
          }),
          plat::step_click("OK")});
    ASSERT_EQ(open(1), 0);
    // The order in the key is noise level, rate, negative peaks, iterations, automatic noise, line
    // shape, precision and background. Changing it would make stored keys load into the wrong
    // fields.
    EXPECT_EQ(vexa_test::read_file(key),
              "$##051206\nF: 1.000000\nF: 1.000000\nd: 0\nd: 999\nd: 1\nd: 2\nF: 0.030000\nF: 0.010000\n");
    // The form shows 1 and the key stores 1, but with automatic noise on the run gets 0, which
    // leaves the level to be found.
    EXPECT_EQ(params.noise_level, 0.0);
    EXPECT_EQ(params.rate, 1.0);
    EXPECT_EQ(params.background, 0.01);
    EXPECT_EQ(params.utol, 0.03);
    EXPECT_EQ(params.line_shape, 2);
    // The mixed shape takes its fraction from the caller's float, hence the comparison in float
    // precision.
    EXPECT_FLOAT_EQ(static_cast<float>(params.lorentz_fraction), 0.7f);
    EXPECT_EQ(params.max_iterations, 999);
    EXPECT_EQ(params.shape_samples, nullptr);
    EXPECT_EQ(params.shape_counts, nullptr);
    EXPECT_EQ(threshold, 1);  // a threshold below 1 becomes 1
}

// Loads values that lie between the choices of the form. They are moved to a choice when shown,
// and OK writes the moved values back, so the key is changed even though the user edited nothing.
TEST_F(MaxentParametersTest, StoredValuesSnapToTheirClasses) {
    ASSERT_EQ(settings_save("maxent_par_2d", "%F %F %d %d %d %d %F %F", 12.5, 1.5, 1, 50, 0, 1, 0.02, 0.005), 0);
    push({check([](DialogRecord* d) {
              // Rate 1.5 selects entry 3, which means 2.0, and background 0.005 selects entry 1,
              // which means 0.01. A precision of 0.02 leaves the box unchecked and comes back as
              // 0.03.
              EXPECT_EQ(selection(d, kParSpeed + 1), 3);  // the 2D form has w1 in addition
              EXPECT_EQ(selection(d, kParBackground + 1), 1);
              EXPECT_FALSE(checked(d, kParPrecision + 1));
              EXPECT_FALSE(checked(d, kParAutoNoise + 1));
              EXPECT_EQ(text_of(d, kParNoiseLevel + 1), "12.5");
              EXPECT_EQ(text_of(d, kParIterations + 1), "50");
          }),
          plat::step_click("OK")});
    ASSERT_EQ(open(2), 0);
    EXPECT_EQ(params.rate, 2.0);
    EXPECT_EQ(params.background, 0.01);
    EXPECT_EQ(params.utol, 0.03);
    EXPECT_EQ(params.noise_level, 12.5);  // automatic noise off
    EXPECT_EQ(params.max_iterations, 50);
    EXPECT_EQ(params.negative_peaks, 1);
    EXPECT_EQ(params.line_shape, 1);
    EXPECT_EQ(vexa_test::read_file(par_key_path("maxent_par_2d")),
              "$##051206\nF: 12.500000\nF: 2.000000\nd: 1\nd: 50\nd: 0\nd: 1\nF: 0.030000\nF: 0.010000\n");

    // Automatic noise on: the run finds the noise, the key keeps 12.5.
    push({check([](DialogRecord* d) {
              // A press and a release make one click on the check box. The pending events must run
              // before the OK step, or the form could close with the old state. The form starts
              // from the key saved by the first OK.
              plat::inject_button_at(d->controls[kParAutoNoise + 1], 2, 2, plat::kButtonLeft, true);
              plat::inject_button_at(d->controls[kParAutoNoise + 1], 2, 2, plat::kButtonLeft, false);
              plat::run_until_idle();
          }),
          plat::step_click("OK")});
    ASSERT_EQ(open(2), 0);
    EXPECT_EQ(params.noise_level, 0.0);
    EXPECT_NE(vexa_test::read_file(par_key_path("maxent_par_2d")).find("F: 12.500000\nF: 2.000000\nd: 1\nd: 50\nd: 1\n"),
              std::string::npos);
}

// Cancel must leave the key as it was, whether it is absent or holds values, even after typing.
// The last part repeats the typing with OK, where the typed value replaces the stored one.
TEST_F(MaxentParametersTest, TypedNoiseAndCancel) {
    const std::string key = par_key_path("maxent_par_1d");
    std::remove(key.c_str());
    // Cancel without a key writes none.
    push({plat::step_click("Cancel")});
    EXPECT_EQ(open(1), -1);
    // Reading a file that does not exist gives an empty string here, so this shows that no key was
    // created.
    EXPECT_EQ(vexa_test::read_file(key), "");

    ASSERT_EQ(settings_save("maxent_par_1d", "%F %F %d %d %d %d %F %F", 2.0, 0.25, 0, 999, 0, 2, 0.01, 0.1), 0);
    const std::string before = vexa_test::read_file(key);
    std::vector<plat::ScriptStep> steps = retype(kParNoiseLevel, "12.5");
    steps.push_back(plat::step_click("Cancel"));
    push(steps);
    EXPECT_EQ(open(1), -1);
    EXPECT_EQ(vexa_test::read_file(key), before);

    // The cancelled entry is gone and the key still holds 2.0, so the number has to be typed
    // again. The check step then confirms the lowest speed, the largest background and the fine
    // precision of 0.01, which ticks the box.
    steps = retype(kParNoiseLevel, "12.5");
    steps.push_back(check([](DialogRecord* d) {
        EXPECT_EQ(selection(d, kParSpeed), 0);
        EXPECT_EQ(selection(d, kParBackground), 0);
        EXPECT_TRUE(checked(d, kParPrecision));
        EXPECT_TRUE(enabled(d, kParNoiseFactor));
    }));
    steps.push_back(plat::step_click("OK"));
    push(steps);
    ASSERT_EQ(open(1), 0);
    EXPECT_EQ(params.noise_level, 12.5);
    EXPECT_EQ(params.rate, 0.25);
    EXPECT_EQ(params.background, 0.1);
    EXPECT_EQ(params.utol, 0.01);
}

// A key is taken as a whole or not at all: the first text has a valid first line but just two of
// the eight values, the second is no key at all. Either way the form opens with defaults, and OK
// still succeeds.
TEST_F(MaxentParametersTest, ForeignKeyTextCountsAsNoLoad) {
    const std::string key = par_key_path("maxent_par_1d");
    vexa_test::write_bytes(key, "$##051206\nF: 3.0\nF: 0.5\n");
    push({check([](DialogRecord* d) { EXPECT_EQ(text_of(d, kParIterations), "999"); }), plat::step_click("OK")});
    ASSERT_EQ(open(1), 0);
    EXPECT_EQ(params.max_iterations, 999);
    vexa_test::write_bytes(key, "garbage words here\n");
    push({plat::step_click("OK")});
    ASSERT_EQ(open(1), 0);
    EXPECT_EQ(params.max_iterations, 999);
}

}  // namespace
