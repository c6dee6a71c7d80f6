/*
 * Builds the dialogs for mass spectrometry and LC-MS work, from isotope calculation and peak
 * picking to molecule searches and the macros of hyphenated runs. Each form function first checks
 * its arguments and returns 0 without a dialog when a needed one is missing. It then fills a local
 * FormTable with rows that point at the caller's variables and passes it to open_ms_form, which
 * finishes and shows it. Radio rows and check boxes are bound to a group, and enable_only, called
 * just before a row, ties that row to one state of the group.
 */
#include "forms/edit_ms.h"

#include <cstdio>
#include <new>
#include <string>

#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/l_proc_lib.h"

namespace {

// The order is the reverse of kMassSource below: here 0 is the file and 1 the sum formula, there 0
// is the sum formula. The two lists and the values stored from them cannot be exchanged.
const char* const kMoleculeSource[] = {"MOL / SD file (extension .mol / .sdf)", "sum formula", nullptr};
const char* const kElectronParity[] = {"even, typical for electro spray ionization   ",
                                       "odd,  typical for electron impact ionization ", nullptr};
const char* const kMsPickingMode[] = {"maximum number of peaks   ", "all peaks above threshold ", nullptr};
const char* const kTraceSelection[] = {"trace  ", "time   ", nullptr};
const char* const kSearchSource[] = {"mass", "sum formula", "mol file", nullptr};
const char* const kMassSource[] = {"sum formula", "MOL / SD file (extension .mol / .sdf)", nullptr};
const char* const kTimeRange[] = {"use entire spectrum", "search in time range", nullptr};
// noise_rows_add and edit_ms_peak_options enable the level field for position 0, so the absolute
// count has to stay first.
const char* const kNoiseLevel[] = {"take absolute count", "calculate automatically", nullptr};
constexpr char kMsMoleculeFilter[] = "MDL mol file\0*.mol\0SD file\0*.sd;*.sdf\0all\0*.*\0";

// Call this last, since finish() closes the table. A null title is shown as an empty one, which
// lets callers pass their own title through unchecked.
int open_ms_form(const char* title, FormTable& t) {
    return AppDialogOpen(ToplevelGet(), title ? title : "", nullptr, t.finish());
}

// Fixed decimals while a form is open, switched off on every way out.
struct FixedDecimals {
    FixedDecimals() { AppFixedDecimalsOn(); }
    ~FixedDecimals() { AppFixedDecimalsOff(); }
    // Copying is ruled out because each copy would run the destructor and switch the setting off
    // again, possibly while a form is still open.
    FixedDecimals(const FixedDecimals&) = delete;
    FixedDecimals& operator=(const FixedDecimals&) = delete;
};

// The noise choice and its level, the level enabled under "take absolute count".
void noise_rows_add(FormTable& t, int* noise_mode, double* noise_level, const char* level_label) {
    // Adds its own group of two states, so it can be combined with other grouped rows in one form.
    // The pointers are not checked here; callers do that before they build the table.
    const int noise = t.add_group(2);
    t.bind(t.add({"noise level", nullptr, kDialogRadio, 0, noise_mode, kNoiseLevel}), noise);
    t.enable_only(noise, 0);
    t.add({level_label, "counts", kDialogDouble, 10, noise_level, "0"});
}

// The standard-adduct box and the adduct file, enabled while it is unchecked.
void adduct_rows_add(FormTable& t, int* use_standard, std::span<char> adduct_file, const char* file_label) {
    // State 0 is the unchecked box, so the file field works the opposite way to the save boxes of
    // other forms: ticking the box disables it. As above, callers check the arguments.
    const int box = t.add_group(2);
    t.bind(t.add({"", "use standard adduct file", kDialogCheck, 0, use_standard}), box);
    t.enable_only(box, 0);
    t.add({file_label, nullptr, kDialogFileOpen, 40, DialogValue(adduct_file)});
}

}  // namespace

int edit_hyphenation_display_options(std::span<std::int32_t> flags) {
    // The highest index used below is 8, so nine entries are needed. Entry 5 has no row and keeps
    // its value, as do entries beyond 8.
    if (flags.size() < 9) return 0;
    FormTable t;
    t.add({"show general spectra", nullptr, kDialogText});
    t.add({"Chromatogram (UNT file)                 ", nullptr, kDialogCheck, 0, &flags[0]});
    t.add({"DAD (diode array) spectrum (UV vs. time)", nullptr, kDialogCheck, 0, &flags[1]});
    t.add({"UV spectrum   (at current time)         ", nullptr, kDialogCheck, 0, &flags[2]});
    t.add({"MS spectrum 2D (LC-MS)                  ", nullptr, kDialogCheck, 0, &flags[3]});
    t.add({"MS spectrum (at current time)           ", nullptr, kDialogCheck, 0, &flags[4]});
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({"show spectra of fractions", nullptr, kDialogText});
    // The rows of this block do not follow the index order: NMR is entry 7 and MS entry 6.
    t.add({"NMR spectra ", nullptr, kDialogCheck, 0, &flags[7]});
    t.add({"MS spectra  ", nullptr, kDialogCheck, 0, &flags[6]});
    t.add({"Molecules   ", nullptr, kDialogCheck, 0, &flags[8]});
    return open_ms_form("Hyphenation display options", t);
}

// Both the file and the formula span must be non-empty whichever source is chosen, because both
// rows are always built and the user can switch between them. Charge and result file lie outside
// the group and stay available for either source.
int edit_isotope_source(int* source, std::span<char> mol_file, std::span<char> sum_formula, std::int32_t* charge,
                        std::span<char> result_file) {
    if (!source || !charge || mol_file.empty() || sum_formula.empty() || result_file.empty()) return 0;
    FormTable t;
    t.add({"Enter sum formula by hand or calculate from mol file", nullptr, kDialogText});
    const int group = t.add_group(2);
    t.bind(t.add({"source", nullptr, kDialogRadio, 5, source, kMoleculeSource}), group);
    t.enable_only(group, 0);
    t.add({"mol file    ", nullptr, kDialogFileOpen, 40, DialogValue(mol_file), nullptr, DialogArg(kMsMoleculeFilter)});
    t.enable_only(group, 1);
    t.add({"sum formula ", nullptr, kDialogString, 40, DialogValue(sum_formula)});
    t.add({"charge      ", nullptr, kDialogInt, 5, charge});
    t.add({"The result will be stored in a text file", nullptr, kDialogText});
    t.add({"and a MS spectrum will be displayed", nullptr, kDialogText});
    t.add({"result file", nullptr, kDialogFileSave, 40, DialogValue(result_file)});
    return open_ms_form("Calculate isotopic distribution", t);
}

// rule_flag has no row: once the arguments pass the checks it is set to 1, and it stays so after
// Cancel. elements, add_ion and cross_check are optional, and their rows are left out when they
// are empty or null.
int edit_isotope_search(int show_intensity_accuracy, double* mass, double* mass_accuracy, std::int32_t* ion_charge,
                        std::span<char> elements, double* intensity_accuracy, int* electron_parity,
                        double* minimum_dbe, double* maximum_dbe, int* rule_flag, int* unusual_ratio_check,
                        int* cross_check, int* add_ion, std::span<char> added_ion_name, std::span<char> result_file,
                        const char* title) {
    // Some arguments are needed only with their row: intensity_accuracy when
    // show_intensity_accuracy is set, and added_ion_name when add_ion is given.
    if (!mass || !mass_accuracy || !ion_charge || !electron_parity || !minimum_dbe || !maximum_dbe || !rule_flag ||
        !unusual_ratio_check || result_file.empty() || (show_intensity_accuracy && !intensity_accuracy) ||
        (add_ion && added_ion_name.empty()))
        return 0;
    *rule_flag = 1;
    // Created after the argument checks, so a refused call never touches the setting, and outside
    // the try block, so it lasts until the dialog has returned. The destructor then restores it on
    // the normal return and on the one in the catch block.
    FixedDecimals fixed;
    try {
        FormTable t;
        t.add({"mass               ", "m/z", kDialogDouble, 10, mass, "1"});
        t.add({"mass accuracy      ", "ppm", kDialogDouble, 10, mass_accuracy, "0"});
        if (show_intensity_accuracy)
            t.add({"intensity accuracy ", "%", kDialogDouble, 10, intensity_accuracy, "0", "100"});
        // No limits are passed for the charge, in contrast to the mass and accuracy rows, so the
        // form sets no lower bound that would shut out negative ions.
        t.add({"ion charge         ", nullptr, kDialogInt, 4, ion_charge});
        if (!elements.empty()) t.add({"elements           ", nullptr, kDialogString, 15, DialogValue(elements)});
        if (add_ion) {
            t.add({nullptr, nullptr, kDialogSeparator});
            t.add({"ionization", nullptr, kDialogText});
            const int box = t.add_group(2);
            t.bind(t.add({"add ion           ", nullptr, kDialogCheck, 5, add_ion}), box);
            t.enable_only(box, 1);
            t.add({"name of added ion ", nullptr, kDialogString, 3, DialogValue(added_ion_name)});
        }
        t.add({"number of electrons must be  ", nullptr, kDialogRadio, 0, electron_parity, kElectronParity});
        t.add({"unsaturation: double bond equivalentes (DBE)", nullptr, kDialogText});
        t.add({"min. DBE ", nullptr, kDialogDouble, 10, minimum_dbe});
        t.add({"max. DBE ", nullptr, kDialogDouble, 10, maximum_dbe});
        t.add({"", "check for unusual element ratios", kDialogCheck, 0, unusual_ratio_check});
        if (cross_check) t.add({"cross-check sum formulas ", nullptr, kDialogCheck, 0, cross_check});
        t.add({"result file ", nullptr, kDialogFileSave, 40, DialogValue(result_file)});
        return open_ms_form(title, t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// selected and names have n entries, one per element, while minima and maxima are packed with one
// entry per selected element. With selected {1, 0, 1} and names C, H, N, entry 0 of the limits
// belongs to C and entry 1 to N.
int edit_element_limits(const int* selected, const char* const* names, int n, int number_selected,
                        std::int32_t* minima, std::int32_t* maxima) {
    if (n < 0 || number_selected < 0 || (n > 0 && (!selected || !names)) ||
        (number_selected > 0 && (!minima || !maxima)))
        return 0;
    try {
        FormTable t;
        // The elements shown: selected ones (counted by j) with a maximum.
        auto shown = [&](auto&& add_row) {
            int j = 0;
            // Stopping at number_selected keeps j inside minima and maxima even if more elements
            // are flagged than the caller counted.
            for (int i = 0; i < n && j < number_selected; ++i) {
                if (!selected[i]) continue;
                // A maximum of 0 hides the element, but j still moves on below. With maxima {0, 5}
                // in the example above only N is shown, with entry 1; skipping the increment would
                // give it the limits of C.
                if (maxima[j] != 0) add_row(i, j);
                ++j;
            }
        };
        t.add({"   min", nullptr, kDialogText});
        // The same walk runs once for each column, and maxima does not change between the two, so
        // the minimum and maximum of an element land in the same row. The names are given only in
        // the left column.
        shown([&](int i, int j) {
            t.add({names[i] ? names[i] : "", "", kDialogInt, 5, &minima[j], "0"});
        });
        t.add({nullptr, nullptr, kDialogColumn});
        t.add({"max", nullptr, kDialogText});
        shown([&](int, int j) { t.add({"", "", kDialogInt, 5, &maxima[j], "0"}); });
        return open_ms_form("min and max number of each element", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int edit_ms_peak_picking(int* mode, std::int32_t* maximum_peaks, double* threshold) {
    if (!mode || !maximum_peaks || !threshold) return 0;
    FormTable t;
    t.add({"auto MS peak picking", nullptr, kDialogText});
    const int group = t.add_group(2);
    // Mode 0 opens the peak count and mode 1 the threshold, so just one of the two fields below is
    // in use at a time.
    t.bind(t.add({"mode", nullptr, kDialogRadio, 0, mode, kMsPickingMode}), group);
    t.enable_only(group, 0);
    t.add({"maximum number of peaks          ", nullptr, kDialogInt, 7, maximum_peaks, "0"});
    t.enable_only(group, 1);
    t.add({"threshold (relative to max. peak)", "%", kDialogDouble, 7, threshold, "0", "100"});
    return open_ms_form("threshold for MS peak picking", t);
}

int edit_hyphenation_macros(const char* const* names, std::span<const std::span<char>> values,
                            const char* const* descriptions, const char* const* examples, int n,
                            std::span<char> index_file, std::int32_t* overwrite) {
    // n is tested for being negative before the cast, which would otherwise turn it into a huge
    // size. names, descriptions and examples carry no length, so the caller must supply n entries
    // in each.
    if (n < 0 || !overwrite || index_file.empty() || static_cast<std::size_t>(n) > values.size() ||
        (n > 0 && (!names || !descriptions || !examples)))
        return 0;
    try {
        FormTable t;
        for (int i = 0; i < n; ++i) {
            const char* description = descriptions[i];
            // A macro without a description gets no rows, and its value stays as it was. The index
            // i still advances, so values is matched by position and not by the number of rows
            // shown.
            if (!description || !*description) continue;
            const char* name = names[i] ? names[i] : "";
            t.add({description, nullptr, kDialogText});
            t.add({"Example: ", examples[i] ? examples[i] : "", kDialogText});
            // A name in which str_find finds "HOST" is edited with a folder picker, any other as
            // plain text.
            const int kind = str_find(name, "HOST") ? kDialogFolder : kDialogString;
            t.add({name, nullptr, kind, 40, DialogValue(values[static_cast<std::size_t>(i)])});
            t.add({nullptr, nullptr, kDialogSeparator});
        }
        t.add({"", "overwrite existing file", kDialogCheck, 0, overwrite});
        t.add({"Hyphenation index file", nullptr, kDialogFileSave, 40, DialogValue(index_file)});
        return open_ms_form("Edit Hyphenation macros", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int select_ms_trace(int* select_by, std::int32_t* trace, std::int32_t traces, double start_time, double end_time,
                    double* time) {
    if (!select_by || !trace || !time) return 0;
    FormTable t;
    // One buffer serves all five texts, so each is handed to the form by own_label before the next
    // snprintf overwrites it. The rows further down use the returned pointers, never the buffer
    // itself.
    char text[64];
    std::snprintf(text, sizeof text, "(0 - %d)", traces);
    const char* trace_note = t.own_label(text);
    std::snprintf(text, sizeof text, "%d", traces);
    const char* trace_limit = t.own_label(text);
    std::snprintf(text, sizeof text, "(%5.3f - %5.3f min)", start_time, end_time);
    const char* time_note = t.own_label(text);
    // The limits carry six decimals where the note shows three: a start time of 1.23456 is
    // displayed as 1.235 but limits the field at 1.234560.
    std::snprintf(text, sizeof text, "%f", start_time);
    const char* time_low = t.own_label(text);
    std::snprintf(text, sizeof text, "%f", end_time);
    const char* time_high = t.own_label(text);

    const int group = t.add_group(2);
    t.bind(t.add({"Select by", nullptr, kDialogRadio, 10, select_by, kTraceSelection}), group);
    // State 0 opens the trace field and state 1 the time field, in the order of kTraceSelection.
    t.enable_only(group, 0);
    t.add({"select trace ", trace_note, kDialogInt, 10, trace, "0", trace_limit});
    t.add({nullptr, nullptr, kDialogSeparator});
    t.enable_only(group, 1);
    t.add({"select time  ", time_note, kDialogDouble, 10, time, time_low, time_high});
    return open_ms_form("Select MS trace", t);
}

int edit_molecule_search_source(int* source, double* mass, std::span<char> sum_formula, std::span<char> mol_file) {
    if (!source || !mass || sum_formula.empty() || mol_file.empty()) return 0;
    FormTable t;
    // Three states for the three entries of kSearchSource, each opening exactly one of the fields
    // below. All three destinations must be given, since the user can change the source in the
    // form.
    const int group = t.add_group(3);
    t.bind(t.add({"source", nullptr, kDialogRadio, 10, source, kSearchSource}), group);
    t.enable_only(group, 0);
    t.add({"mass        ", nullptr, kDialogDouble, 10, mass, "0"});
    t.enable_only(group, 1);
    t.add({"sum formula ", nullptr, kDialogString, 20, DialogValue(sum_formula)});
    t.enable_only(group, 2);
    t.add({"mol file    ", nullptr, kDialogFileOpen, 40, DialogValue(mol_file)});
    return open_ms_form("Search molecule", t);
}

int edit_lcms_molecule_search(int* mass_source, double* search_radius, int* neighbouring_traces, int* time_range,
                              double* start_time, double* end_time, int* noise_mode, double* noise_level,
                              std::span<char> sum_formula, std::span<char> file_name, std::span<char> result_file,
                              int* use_standard_adducts, std::span<char> adduct_file, int dimension_code) {
    // A code above 1 adds the trace, time range and noise rows and makes their pointers mandatory.
    // For other codes these pointers may be null, as nothing below reads them.
    const bool run = dimension_code > 1;
    if (!mass_source || !search_radius || !use_standard_adducts || sum_formula.empty() || file_name.empty() ||
        result_file.empty() || adduct_file.empty() ||
        (run && (!neighbouring_traces || !time_range || !start_time || !end_time || !noise_mode || !noise_level)))
        return 0;
    // An out-of-range mode would match neither entry of the two-way noise choice, so it opens as
    // the absolute count. The run test must come first because noise_mode may be null otherwise;
    // the reset remains after Cancel.
    if (run && (*noise_mode < 0 || *noise_mode > 1)) *noise_mode = 0;
    FormTable t;
    const int source = t.add_group(2);
    t.bind(t.add({"get mass from ", nullptr, kDialogRadio, 10, mass_source, kMassSource}), source);
    t.enable_only(source, 0);
    t.add({"sum formula   ", nullptr, kDialogString, 40, DialogValue(sum_formula)});
    t.enable_only(source, 1);
    t.add({"file name     ", nullptr, kDialogFileOpen, 40, DialogValue(file_name), nullptr, DialogArg(kMsMoleculeFilter)});
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({"search radius ", "ppm (per peak)", kDialogDouble, 10, search_radius});
    if (run) {
        t.add({"", "peaks must occur in neighbouring traces", kDialogCheck, 0, neighbouring_traces});
        // Start and end time depend on entry 1 of this choice, "search in time range"; with the
        // entire spectrum chosen both are disabled.
        const int range = t.add_group(2);
        t.bind(t.add({"time range", nullptr, kDialogRadio, 0, time_range, kTimeRange}), range);
        t.enable_only(range, 1);
        t.add({"start time    ", "min", kDialogDouble, 10, start_time, "0"});
        t.enable_only(range, 1);
        t.add({"end time      ", "min", kDialogDouble, 10, end_time, "0"});
        noise_rows_add(t, noise_mode, noise_level, "noise level   ");
    }
    adduct_rows_add(t, use_standard_adducts, adduct_file, "Adduct file ");
    t.add({"result file ", nullptr, kDialogFileSave, 40, DialogValue(result_file)});
    return open_ms_form("Search for molecule in LC-MS", t);
}

// Combines an accuracy field with the two shared blocks. Each block brings its own group, so the
// noise choice and the adduct box do not affect each other.
int edit_molecule_ms_search(double* mass_accuracy, int* noise_mode, double* noise_level, int* use_standard_adducts,
                            std::span<char> adduct_file) {
    if (!mass_accuracy || !noise_mode || !noise_level || !use_standard_adducts || adduct_file.empty()) return 0;
    FormTable t;
    t.add({"mass accuracy  ", "ppm", kDialogDouble, 10, mass_accuracy});
    noise_rows_add(t, noise_mode, noise_level, "noise level    ");
    adduct_rows_add(t, use_standard_adducts, adduct_file, "Adduct file    ");
    return open_ms_form("Search for molecule in LC-MS", t);
}

int edit_ms_peak_options(int dimension_code, double* mass_accuracy, int* noise_mode, double* noise_level,
                         double* start_time, double* end_time, int* use_standard_adducts, std::span<char> adduct_file,
                         std::span<char> result_file, const char* title) {
    const bool run = dimension_code > 1;
    if (!mass_accuracy || !noise_mode || !noise_level || !use_standard_adducts || adduct_file.empty() ||
        (run && (!start_time || !end_time)))
        return 0;
    FormTable t;
    t.add({"mass accuracy ", "ppm", kDialogDouble, 10, mass_accuracy});
    // The same rows as in noise_rows_add, except that the radio label is padded to the width of
    // the labels around it; a change to the noise choice has to be made in both places.
    const int noise = t.add_group(2);
    t.bind(t.add({"noise level   ", nullptr, kDialogRadio, 0, noise_mode, kNoiseLevel}), noise);
    t.enable_only(noise, 0);
    t.add({"noise level   ", "counts", kDialogDouble, 10, noise_level, "0"});
    // Unlike in edit_lcms_molecule_search, the time fields belong to no group here, so they are
    // always open when they are shown.
    if (run) {
        t.add({"Please specify the retention time frame", nullptr, kDialogText});
        t.add({"start time    ", "min", kDialogDouble, 10, start_time, "0"});
        t.add({"end time      ", "min", kDialogDouble, 10, end_time, "0"});
    }
    adduct_rows_add(t, use_standard_adducts, adduct_file, "Adduct file   ");
    // The result file is optional: an empty span drops the row together with its separator and
    // does not refuse the call.
    if (!result_file.empty()) {
        t.add({nullptr, nullptr, kDialogSeparator});
        t.add({"result file   ", nullptr, kDialogFileSave, 40, DialogValue(result_file)});
    }
    return open_ms_form(title, t);
}
