#pragma once
// The "sum formula from mass" command: a three-page wizard for the measured
// mass and the conditions of the formula search (accuracy, charge, elements,
// unsaturation, electron rule, per-element limits), the search and its
// report, and the popup entry that takes the mass from the peak at the
// pointer.
#include <string>
#include <vector>

#include "platform/win_types.h"

struct PeakRecord;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;

// Symbols of the element-symbol table (H .. Mt, "Uun", "Uuu").
inline constexpr int kWizardElementCount = 111;
// Room of the count arrays handed to the search.
inline constexpr int kWizardElementRoom = 128;

// The stored settings of the command.
struct SumFormulaSettings {
    double mass = 90.0;
    double mass_accuracy = 2.0;        // ppm
    int charge = 1;
    double intensity_accuracy = 0.1;   // fraction
    int mono_only = 1;
    int electron_choice = 0;           // 0 even, 1 odd
    double dbe_max = 300.0;
    double dbe_min = 0.0;
    int builtin_table = 1;
    double hc_min = 0.0;
    double hc_max = 3.0;
    int ratio_check = 1;               // mass_check_atom_dist
    int selected[kWizardElementCount] = {};  // H, C, N, O, P, S by default
    std::string result_file = "massList.txt";
    std::string table_path;            // periodic table of the MS settings
};

// Reads the keys (defaults for missing ones) and the session file
// "selected_elements".
void sum_formula_settings_load(SumFormulaSettings* settings);
// Writes them back, with the periodic-table path and 0.01 as ppthres_ms.
void sum_formula_settings_save(const SumFormulaSettings& settings);

// What the wizard hands to the search.
struct SumFormulaRequest {
    std::string elements;              // symbols, each followed by a blank
    std::vector<int> minima;           // kWizardElementRoom entries, one per symbol in order
    std::vector<int> maxima;
    double mass = 0.0;
    double tolerance = 0.0;            // u: ppm x mass x 1e-6
    double intensity_tolerance = 0.25;
    int charge = 0;
    int electron_code = 0;             // 2 even, 4 odd
    double dbe_min = 0.0, dbe_max = 0.0;
    double hc_min = 0.0, hc_max = 3.0;
    double m1_ratio = 0.0, m2_ratio = 0.0;
    int mono_only = 1;
    int ratio_check = 1;
    std::string table_path;
    std::string result_file;
};

// The wizard (shell null: no dialogs and no command state, the pages run on
// the stored values). mass 0: none; ratios (may be null) fractions of the
// monoisotopic peak; min_h / min_c 0: none; the DBE overrides apply when
// neither is negative. 0 when every page was confirmed, else -1.
int sum_formula_wizard(ShellRecord* shell, const char* title, double mass, double m1_ratio, double m2_ratio,
                       int min_h, int min_c, double min_dbe, double max_dbe, SumFormulaRequest* request);

// The command (object and ratio flag are not used: 0). 0, or -1 on cancel
// or error.
int mass_to_sum_formula(ShellRecord* shell, ViewerObject* object, int ratio_flag, double mass, double m1_ratio,
                        double m2_ratio, int min_h, int min_c, double min_dbe, double max_dbe);
// Replaces the run of mass_to_sum_formula (null: the wizard of this folder) and returns the
// one before; tests of the commands that call it use it.
using SumFormulaCommandRun = int (*)(ShellRecord* shell, ViewerObject* object, int ratio_flag, double mass,
                                     double m1_ratio, double m2_ratio, int min_h, int min_c, double min_dbe,
                                     double max_dbe);
SumFormulaCommandRun mass_to_sum_formula_set_run(SumFormulaCommandRun run);

// The number in a peak name after its first ':' (the whole name without
// one), read as a decimal number; 0 for none.
double peak_label_mass(const char* name);
// M+1 and M+2 ratios of peak `index` of the list: the largest peak inside
// the open windows m + 1 +- 0.02 and m + 2 +- 0.02 (in points) among the
// peaks whose row lies within 1.0 of the peak's, over its intensity. 0
// when one was found, else -1.
int ms_isotope_ratios_of_peak(const SpectrumHeader* header, const PeakRecord* peaks, int count, int index,
                              double* m1_ratio, double* m2_ratio);
// The search the command runs (ms_formulas_from_mass unless replaced, for
// tests): an MS-tools code. Returns the call it replaces.
using FormulaSearchCall = int (*)(const SumFormulaRequest& request, double intensity_tolerance);
FormulaSearchCall sum_formula_search_set(FormulaSearchCall call);
// The popup entry: the mass and ratios of the peak at the pointer.
void ms_sum_formula_at_cursor(ShellRecord* shell);
