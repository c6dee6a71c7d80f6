#pragma once
// Per-user settings of the MS tools: the periodic table and reference
// molecules in use, the fixed precisions of the isotope computations and the
// automatic MS peak picking.
#include <cstddef>

// Size of the path outputs of ms_settings.
inline constexpr std::size_t kMsSettingsPathSize = 192;

// Fixed values of the isotope computations.
inline constexpr double kMsIsotopeThreshold = 1e-5;   // of the strongest isotope peak
inline constexpr int kMsMassDecimals = 5;
inline constexpr int kMsProbabilityDecimals = 5;
inline constexpr double kMsAbundanceThreshold = 0.01; // element table of the formula search

// Settings keys.
inline constexpr char kMsPeriodicTableKey[] = "periodic_table";
inline constexpr char kMsMoleculeListKey[] = "molecule_list";
inline constexpr char kMsPickThresholdKey[] = "ppthres_ms";
inline constexpr char kMsPickModeKey[] = "pp_mode_ms";
inline constexpr char kMsPickMaximumKey[] = "pp_max_ms";

// Every output may be null (skipped); the paths are kMsSettingsPathSize
// buffers. Missing keys give their defaults: the periodic_table_path,
// "<install dir>VuZezur/Molecules", mode 0, maximum 10, threshold 0.1.
void ms_settings(char* periodic_table, char* molecule_list, double* isotope_threshold, int* mass_decimals,
                 int* probability_decimals, double* abundance_threshold, int* pick_mode, int* pick_maximum,
                 double* pick_threshold);

// Writes the two paths when given, the threshold when it is not 0 and the
// mode and the maximum when they are not 0.
void ms_settings_save(const char* periodic_table, const char* molecule_list, int pick_mode, int pick_maximum,
                      double pick_threshold);
