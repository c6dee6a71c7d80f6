// The per-user MS settings.
#include <gtest/gtest.h>

#include <string>

#include "chemistry/msCommonFunctions.h"
#include "chemistry/ms_settings.h"
#include "common/gui_fixture.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

class MsSettingsTest : public vexa_test::GuiTest {};

TEST_F(MsSettingsTest, DefaultsAndSkippedOutputs) {
    // The buffers start as "x" and the mode as 7, values that differ from the expected ones, so an
    // output left unwritten fails the comparisons below.
    char table[kMsSettingsPathSize] = "x", molecules[kMsSettingsPathSize] = "x";
    double isotope = 0, abundance = 0, threshold = 0;
    int mass_decimals = 0, probability_decimals = 0, mode = 7, maximum = 0;
    ms_settings(table, molecules, &isotope, &mass_decimals, &probability_decimals, &abundance, &mode, &maximum,
                &threshold);
    char expected_table[kMsSettingsPathSize];
    periodic_table_path(expected_table, sizeof expected_table);
    EXPECT_EQ(std::string(table), expected_table);
    // The table path is checked twice: against periodic_table_path, which other code can call, and
    // against the spelled-out folder, so a change that moves both together is still noticed.
    EXPECT_EQ(std::string(table), std::string(install_dir()) + "VuZezur/periodic_tab");
    EXPECT_EQ(std::string(molecules), std::string(install_dir()) + "VuZezur/Molecules");
    EXPECT_EQ(isotope, 1e-5);
    EXPECT_EQ(mass_decimals, 5);
    EXPECT_EQ(probability_decimals, 5);
    EXPECT_EQ(abundance, 0.01);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(maximum, 10);
    EXPECT_EQ(threshold, 0.1);
    // Null outputs are skipped.
    ms_settings(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maximum, nullptr);
    EXPECT_EQ(maximum, 10);
}

TEST_F(MsSettingsTest, SaveWritesOnlyGivenValues) {
    ms_settings_save("/t/table", "/m", 1, 20, 0.3);
    // A null path and a zero number count as "not given", so the values of the call before must
    // survive. It follows that a stored mode of 1 cannot be set back to 0 by passing 0 here.
    ms_settings_save(nullptr, nullptr, 0, 0, 0.0);  // changes nothing
    char table[kMsSettingsPathSize], molecules[kMsSettingsPathSize];
    int mode = 0, maximum = 0;
    double threshold = 0;
    // The four null outputs also check that reading with gaps still puts the later values into the
    // right variables.
    ms_settings(table, molecules, nullptr, nullptr, nullptr, nullptr, &mode, &maximum, &threshold);
    EXPECT_STREQ(table, "/t/table");
    EXPECT_STREQ(molecules, "/m");
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(maximum, 20);
    EXPECT_EQ(threshold, 0.3);
}

}  // namespace
