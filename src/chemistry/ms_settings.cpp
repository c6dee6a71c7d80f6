/*
 * Reads and writes the user's MS settings through the settings store, filling in a default where a
 * key is missing. The paths and the peak picking values come from the store; the isotope
 * precisions are constants handed out by the same call, and saving does not touch them. Both paths
 * go through load_path, which limits them to the fixed buffer size.
 */
#include "chemistry/ms_settings.h"

#include <string>

#include "chemistry/msCommonFunctions.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"

namespace {

// A text key into a kMsSettingsPathSize buffer, its default when missing.
void load_path(const char* key, char* out, const std::string& fallback) {
    // A nonzero result of settings_load selects the fallback. The copy is bounded by
    // kMsSettingsPathSize, so out must be at least that large.
    char text[kSettingsTextSize] = {};
    const std::string value = settings_load(key, "%s", text) == 0 ? std::string(text) : fallback;
    str_copy_n(out, value.c_str(), kMsSettingsPathSize);
}

}  // namespace

void ms_settings(char* periodic_table, char* molecule_list, double* isotope_threshold, int* mass_decimals,
                 int* probability_decimals, double* abundance_threshold, int* pick_mode, int* pick_maximum,
                 double* pick_threshold) {
    if (periodic_table) {
        char fallback[kMsSettingsPathSize] = {};
        periodic_table_path(fallback, sizeof fallback);
        load_path(kMsPeriodicTableKey, periodic_table, fallback);
    }
    // No separator is inserted here, so the install directory has to end with one.
    if (molecule_list) load_path(kMsMoleculeListKey, molecule_list, std::string(install_dir()) + "VuZezur/Molecules");
    if (isotope_threshold) *isotope_threshold = kMsIsotopeThreshold;
    if (mass_decimals) *mass_decimals = kMsMassDecimals;
    if (probability_decimals) *probability_decimals = kMsProbabilityDecimals;
    if (abundance_threshold) *abundance_threshold = kMsAbundanceThreshold;
    if (pick_mode) *pick_mode = settings_load_int(kMsPickModeKey, 0);
    if (pick_maximum) *pick_maximum = settings_load_int(kMsPickMaximumKey, 10);
    if (pick_threshold) *pick_threshold = settings_load_double(kMsPickThresholdKey, 0.1);
}

void ms_settings_save(const char* periodic_table, const char* molecule_list, int pick_mode, int pick_maximum,
                      double pick_threshold) {
    if (periodic_table) settings_save(kMsPeriodicTableKey, "%s", periodic_table);
    if (molecule_list) settings_save(kMsMoleculeListKey, "%s", molecule_list);
    // Zero means keep: with a maximum of 25 stored, a call passing 0 leaves 25 for the next
    // ms_settings.
    if (pick_threshold != 0.0) settings_save_double(kMsPickThresholdKey, pick_threshold);
    if (pick_mode != 0) settings_save_int(kMsPickModeKey, pick_mode);
    if (pick_maximum != 0) settings_save_int(kMsPickMaximumKey, pick_maximum);
}
