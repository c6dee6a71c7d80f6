// Option forms of the bucket-table statistics commands and of the
// measurement, quantification and covariance commands.
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "forms/edit_lib_4.h"
#include "forms/edit_lib_1.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"

namespace {

// The position of an entry is the number kept in the caller's int, so entries cannot be reordered
// without changing what stored settings mean. The order also feeds the enabling conditions:
// edit_bucket_selection enables its bucket rows for value 0, which is the list choice here. The
// closing nullptr marks the end of the array.
const char* const kBucketSelectionModes[] = {"select from list below        ", "search for maximum correlation",
                                             nullptr};
// Entry 1, the text file import, is the value that the file and column rows of edit_second_table
// depend on.
const char* const kSecondTableTypes[] = {"second bucket table         ", "import table from text file ", nullptr};
// Three entries, matching the 0 to 2 range that edit_second_table enforces before showing them.
const char* const kCorrelationThree[] = {"covariance                  ", "correlation                 ",
                                         "Pearson's rank correlation  ", nullptr};
// Holds the first two kinds of kCorrelationThree in the same order, so 0 and 1 mean the same in
// both forms while 2 exists in the longer list alone.
const char* const kCorrelationTwo[] = {"covariance       ", "correlation      ", nullptr};
const char* const kCovarianceSearchModes[] = {"search for all selected compounds",
                                              "search for compounds identified by the Analytical Vantor Tool",
                                              nullptr};
const char* const kIonisationModes[] = {"[M+H]+", "[M-H]-", "neutral", nullptr};

// Entry 1, ppm, is the choice that enables the two weighting factors in
// edit_peak_shift_calculation.
const char* const kPeakShiftUnits[] = {"calculate peak shifts in Hz", "calculate peak shifts in ppm", nullptr};
const char* const kMoveDirections[] = {"any       ", "up / down ", "left/right", nullptr};
// Three entries, matching the group of three states that edit_covariance creates; a fourth kind
// would need a larger group and another entry in its enable vector.
const char* const kCovarianceKinds[] = {"indirect unsymmetrical covariance (X * Y')     ",
                                        "F2 covariance  (X  * X', horizontal dim equal) ",
                                        "F1 covariance  (X' * X,  vertical dim equal)   ", nullptr};
const char* const kResultProcessing[] = {"no further processing (recommended)", "Square Root of result (time consuming)",
                                         nullptr};
// Plain text lines for the head of the concentration form, not choices, so their order carries no
// stored value.
const char* const kConcentrationLines[] = {"To get the absolute concentration of a compound in a mixture",
                                           "a reference signal is required.",
                                           "The ratio of signal intensities has to be multiplied with the",
                                           "ratio of their number of protons, ratio of molecular weights",
                                           "and ratio of weights", nullptr};

// Strings shown by the substitution form (its table holds 64 records).
constexpr int kSubstituteStringsMax = 57;

// Shared last step of the forms built with FormTable. finish() is called here, so every row and
// condition has to be added beforehand. The dialog's result goes back unchanged, and the caller's
// table stays alive during the call because it is held by reference.
int open_measure_form(const char* title, FormTable& t) {
    return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish());
}

// Counts entries up to the terminating null pointer; a null array counts as 0. An array without
// the terminator would be read past its end.
int count_names(const char* const* names) {
    int n = 0;
    while (names && names[n]) ++n;
    return n;
}

}  // namespace

// Edits the extra search radius in place and displays the bucket width for information.
// apply_matching is optional: a null pointer means matching is not possible at the moment, and the
// form then explains why instead of offering the check box.
int edit_bucket_signal_search(double bucket_width, double* search_radius, int* apply_matching) {
    if (!search_radius) return 0;
    char width_line[64];
    // Three decimals, so a width of 0.04 reads "width (0.040 ppm)". snprintf cuts an oversized
    // number to fit the 64 bytes, terminator included.
    std::snprintf(width_line, sizeof width_line, "width (%.3f ppm)", bucket_width);
    FormTable t;
    t.add({"Signals are searched within current bucket", nullptr, kDialogText});
    // This label is built at run time in a local buffer, so it goes through own_label, unlike the
    // literal labels around it.
    t.add({t.own_label(width_line), nullptr, kDialogText});
    t.add({"The search areas may be +/- extended by you", nullptr, kDialogText});
    t.add({"additional search radius", "", kDialogDouble, 9, search_radius});
    t.add({"Data matching techniqes apply additional tests", nullptr, kDialogText});
    t.add({"e.g. line shape comparison and give better results", nullptr, kDialogText});
    if (apply_matching) {
        t.add({"Apply data matching", nullptr, kDialogCheck, 5, apply_matching});
    } else {
        t.add({"A spectrum must have been selected (e.g. from scores)", nullptr, kDialogText});
        t.add({"to make data matching possible", nullptr, kDialogText});
    }
    return open_measure_form("Tune signal search", t);
}

// Shows one check box per bucket name of both tables, below a radio that decides whether the boxes
// matter. Each flag array must hold at least as many ints as its name list has entries, because
// box i edits element i directly.
int edit_bucket_selection(int* table1_flags, int* table2_flags, const char* const* table1_names,
                          const char* const* table2_names, int* selection_mode) {
    if (!selection_mode || !table1_names || !table2_names) return 0;
    const int n1 = count_names(table1_names);
    const int n2 = count_names(table2_names);
    // A flag array may be null when its name list is empty, since no row then refers to it.
    if ((n1 > 0 && !table1_flags) || (n2 > 0 && !table2_flags)) return 0;
    // The number of rows depends on the caller's lists, so running out of memory is turned into
    // the same 0 that refused arguments give, rather than an exception reaching the caller.
    try {
        FormTable t;
        // A group has as many states as the controlling field has values, here the two selection
        // modes. bind ties the radio to the group, and later rows refer to the group by the
        // returned number.
        const int mode = t.add_group(2);
        t.bind(t.add({"selection mode          ", "", kDialogRadio, 32, selection_mode, kBucketSelectionModes}),
               mode);
        t.add({"near buckets / table 1 ", nullptr, kDialogText});
        for (int i = 0; i < n1; ++i) {
            // The condition is set again before every add because it belongs to the row that
            // follows, not to the whole list. Mode 0 picks from the list; the maximum correlation
            // search needs no boxes.
            t.enable_only(mode, 0);
            t.add({table1_names[i], nullptr, kDialogCheck, 32, &table1_flags[i]});
        }
        t.add({"near buckets / table 2 ", nullptr, kDialogText});
        for (int i = 0; i < n2; ++i) {
            t.enable_only(mode, 0);
            t.add({table2_names[i], nullptr, kDialogCheck, 32, &table2_flags[i]});
        }
        return open_measure_form("Select buckets", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Combines the choice of the second table with the correlation kind and an optional comparison of
// spectra names. The spans are text buffers edited in place, and one without a data pointer is
// refused like a null pointer.
int edit_second_table(int* table_type, std::span<char> text_file, std::int32_t* title_rows,
                      std::int32_t* title_columns, std::int32_t* columns_to_use, int* correlation_type,
                      int* compare_names, std::span<char> name_prefix) {
    if (!table_type || !text_file.data() || !title_rows || !title_columns || !columns_to_use || !correlation_type ||
        !compare_names || !name_prefix.data())
        return 0;
    // Stored settings outside the list fall back to the first choice, so the radio starts on an
    // existing entry; a correlation type of 3, for example, becomes 0. These corrections are
    // written to the caller's variables before the dialog opens, whatever its result.
    if (*table_type < 0 || *table_type > 1) *table_type = 0;
    if (*correlation_type < 0 || *correlation_type > 2) *correlation_type = 0;
    // Any nonzero flag becomes 1, because the prefix row below is enabled for the value 1; a
    // stored 5 would match neither state of the group.
    if (*compare_names) *compare_names = 1;
    FormTable t;
    const int type = t.add_group(2);
    t.bind(t.add({"type of second table", nullptr, kDialogRadio, 4, table_type, kSecondTableTypes}), type);
    // The file name and the three counts describe a text file, so they depend on type 1. The
    // correlation kind further down has no condition, as it applies to both table types.
    t.enable_only(type, 1);
    t.add({"text file containing table", nullptr, kDialogFileOpen, 40, DialogValue(text_file)});
    t.enable_only(type, 1);
    t.add({"number of title rows to skip       ", nullptr, kDialogInt, 5, title_rows});
    t.enable_only(type, 1);
    t.add({"number of title columns to skip    ", nullptr, kDialogInt, 5, title_columns});
    t.enable_only(type, 1);
    t.add({"number of remaining columns to use ", nullptr, kDialogInt, 5, columns_to_use});
    t.add({"Type of correlation", nullptr, kDialogRadio, 1, correlation_type, kCorrelationThree});
    const int compare = t.add_group(2);
    t.bind(t.add({"", "compare spectra names", kDialogCheck, 1, compare_names}), compare);
    // The prefix matters only while names are compared.
    t.enable_only(compare, 1);
    t.add({"name comparison starts with", nullptr, kDialogString, 10, DialogValue(name_prefix)});
    return open_measure_form("Selection of covariance calculation details", t);
}

// Short variant of the correlation question with two kinds. A value of 2, valid in
// edit_second_table, is reset to 0 here because this list has no third entry.
int ask_correlation_type(int* correlation_type) {
    if (!correlation_type) return 0;
    if (*correlation_type < 0 || *correlation_type > 1) *correlation_type = 0;
    // A form with fixed rows and no dependencies needs no FormTable; a plain array does, ended by
    // an empty DialogField that must stay last.
    DialogField table[] = {{"Type of correlation", nullptr, kDialogRadio, 1, correlation_type, kCorrelationTwo},
                           DialogField{}};
    return AppDialogOpen(ToplevelGet(), "Selection of covariance calculation details", nullptr, table);
}

// Asks for the threshold in standard deviations and the share of buckets that must exceed it, then
// optionally for a result file. The values are edited in place.
int edit_discriminating_variables(double* threshold, double* percentage, int* save_flag,
                                  std::span<char> result_file) {
    if (!threshold || !percentage || !save_flag || !result_file.data()) return 0;
    FormTable t;
    t.add({"threshold which an bucket should exceed   ", "stdev", kDialogDouble, 5, threshold});
    // The limits are passed as text, and the value is a percentage from 0 to 100, not a fraction:
    // 25 stands for a quarter of the buckets.
    t.add({"percentage of buckets exceeding threshold ", "%", kDialogDouble, 5, percentage, "0", "100"});
    const int save = t.add_group(2);
    t.bind(t.add({"", "save results to text file", kDialogCheck, 0, save_flag}), save);
    // The file name depends on the save box, which is bound just above.
    t.enable_only(save, 1);
    t.add({"resultfile", nullptr, kDialogFileSave, 40, DialogValue(result_file)});
    return open_measure_form("search for discriminating variables", t);
}

// The data type decides the unit of both values: ppm for NMR, m/z for LC-MS. The same two doubles
// serve both cases, so the caller has to interpret them by the type it passed in.
int edit_loading_search(int data_type, int hint_flag, int dimension, double* loading, double* epsilon) {
    if (!loading || !epsilon) return 0;
    FormTable t;
    if (data_type == kBucketDataNmr) {
        // NMR loadings are asked as a single ppm value, which fits one-dimensional data; other
        // dimensions return 0 without opening a dialog. The LC-MS branch does not look at
        // dimension or hint_flag.
        if (dimension != 1) return 0;
        if (hint_flag) t.add({"Formally use ppm numbers displayed if cursor is moved to loading", nullptr, kDialogText});
        t.add({"specify loading  ", "ppm", kDialogDouble, 9, loading});
        t.add({"specify epsilon  ", "ppm", kDialogDouble, 9, epsilon});
    } else if (data_type == kBucketDataLcms) {
        t.add({"specify loading  ", "m/z", kDialogDouble, 9, loading});
        t.add({"specify epsilon  ", "m/z", kDialogDouble, 9, epsilon});
    }
    return open_measure_form("Search  loading on display", t);
}

// Holds two independent dependencies: the search mode controls the input file, and the NMR-MS box
// controls the MS settings. The signature lists nmr_ms_noise before nmr_nmr_noise while the form
// shows them the other way round; both are double pointers, so the compiler would not notice a
// swap.
int edit_vuvod_covariance(int* search_mode, std::span<char> profiling_result_file, int* nmr_ms_flag,
                          double* nmr_ms_noise, double* nmr_nmr_noise, std::span<char> result_file,
                          int* ionisation_mode) {
    if (!search_mode || !profiling_result_file.data() || !nmr_ms_flag || !nmr_ms_noise || !nmr_nmr_noise ||
        !result_file.data() || !ionisation_mode)
        return 0;
    FormTable t;
    t.add({"Covariance analysis compares rows with reference spectra in VUVOD.", nullptr, kDialogText});
    t.add({"Reasonable resolution of the covariance matrix recommended", nullptr, kDialogText});
    const int mode = t.add_group(2);
    t.bind(t.add({"", "", kDialogRadio, 40, search_mode, kCovarianceSearchModes}), mode);
    // The result file of the other tool is needed for mode 1, the search limited to compounds it
    // identified.
    t.enable_only(mode, 1);
    t.add({"Vantor result file ", nullptr, kDialogFileOpen, 30, DialogValue(profiling_result_file)});
    t.add({nullptr, nullptr, kDialogSeparator});
    const int ms = t.add_group(2);
    t.bind(t.add({"", "use NMR-MS covariance (MS bucket table needed)", kDialogCheck, 0, nmr_ms_flag}), ms);
    // Has no condition because the NMR-NMR noise level applies with or without MS data. Its lower
    // limit is 0 and no upper limit is given.
    t.add({"noise level in NMR-NMR covariance      ", nullptr, kDialogDouble, 5, nmr_nmr_noise, "0"});
    // Needs its own call, as does the ionization row below, since a condition covers one row.
    t.enable_only(ms, 1);
    t.add({"noise level NMR-MS combined covariance ", nullptr, kDialogDouble, 5, nmr_ms_noise, "0"});
    t.enable_only(ms, 1);
    t.add({"ionization mode", nullptr, kDialogRadio, 0, ionisation_mode, kIonisationModes});
    t.add({"result file for identified compounds ", nullptr, kDialogFileSave, 30, DialogValue(result_file)});
    return open_measure_form("Automated NMR-NMR/NMR-MS covariance analysis", t);
}

// Lists the strings as read-only text for orientation, then edits the find and replace buffers in
// place. It performs no substitution itself. A null list is accepted and simply shows no strings.
int edit_substitute_string(const char* const* strings, std::span<char> find, std::span<char> replace) {
    if (!find.data() || !replace.data()) return 0;
    FormTable t;
    t.add({"A string or a part of a string can be replaced by another string.", nullptr, kDialogText});
    t.add({" ", nullptr, kDialogText});
    // Strings from index 57 on are left out of the display, which keeps the two input rows within
    // the form.
    for (int i = 0; strings && strings[i] && i < kSubstituteStringsMax; ++i) t.add({strings[i], nullptr, kDialogText});
    t.add({" ", nullptr, kDialogText});
    t.add({"find string ", "", kDialogString, 60, DialogValue(find)});
    t.add({"replace with", "", kDialogString, 60, DialogValue(replace)});
    return open_measure_form("Substitute string", t);
}

// --- measurement, quantification and covariance -----------------------------------

int edit_common_peak_tolerance(float* w2_variation, float* w1_variation) {
    if (!w2_variation || !w1_variation) return 0;
    DialogField table[] = {
        {"allowed variation of w1 position (ppm)    ", "ppm", kDialogFloat, 6, w1_variation, "0", "10000"},
        {"allowed variation of w2 position (ppm)    ", "ppm", kDialogFloat, 6, w2_variation, "0", "10000"},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), "Searching for common peaks in different data sets :", nullptr, table);
}

// The weighting factors put proton and hetero nucleus shifts on a common scale and are enabled for
// the ppm unit, value 1. The search radii below them apply to both units. The hetero factor comes
// first in the signature but second in the form.
int edit_peak_shift_calculation(int* unit, double* hetero_factor, double* proton_factor, double* w1_radius,
                                double* w2_radius) {
    if (!unit || !hetero_factor || !proton_factor || !w1_radius || !w2_radius) return 0;
    FormTable t;
    const int units = t.add_group(2);
    t.bind(t.add({"peak shift", nullptr, kDialogRadio, 1, unit, kPeakShiftUnits}), units);
    t.enable_only(units, 1);
    t.add({"proton weighting factor         ", "", kDialogDouble, 10, proton_factor});
    t.enable_only(units, 1);
    t.add({"hetero nucleus weighting factor ", "", kDialogDouble, 10, hetero_factor});
    t.add({"connecting peaks are searched within ranges", nullptr, kDialogText});
    t.add({"w1 search radius  ", "", kDialogDouble, 10, w1_radius});
    t.add({"w2 search radius  ", "", kDialogDouble, 10, w2_radius});
    return open_measure_form("Details for peak shift calculation", t);
}

// Builds one row per peak, with a list for its direction: directions[i] receives 0 for any, 1 for
// up/down and 2 for left/right. Both arrays need count elements. A count of 0 permits null arrays
// and leaves just the heading.
int edit_peak_tracing(const char* const* peak_texts, int* directions, int count) {
    if (count < 0 || (count > 0 && (!peak_texts || !directions))) return 0;
    // The row count comes from the caller, so a failed allocation is reported as 0, as in
    // edit_bucket_selection.
    try {
        FormTable t;
        t.add({"peak position, name, direction of movement", "", kDialogText});
        for (int i = 0; i < count; ++i)
            t.add({peak_texts[i] ? peak_texts[i] : "", nullptr, kDialogList, 0, &directions[i], kMoveDirections});
        return open_measure_form("peak shift details of peak tracing", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Asks for two ppm borders under a title chosen by the caller. The order of the borders is not
// compared, so a caller that relies on left being the larger ppm value has to check it afterwards.
int ask_region_borders(double* left_border, double* right_border, const char* title) {
    if (!left_border || !right_border) return 0;
    DialogField table[] = {
        {"left border of region ", "ppm", kDialogDouble, 10, left_border},
        {"right border of region", "ppm", kDialogDouble, 10, right_border},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), title ? title : "", nullptr, table);
}

// The kind, the result processing and the save settings are required; the four check boxes between
// them are optional. Passing null for one of those removes its row, which lets a caller offer just
// the options that apply to it.
int edit_covariance(int* covariance_kind, int* result_processing, int* mean_centering, int* equalize,
                    int* t1_noise, int* line_shape_analysis, int* save_flag, std::span<char> output_folder) {
    if (!covariance_kind || !result_processing || !save_flag || !output_folder.data()) return 0;
    FormTable t;
    const int kind = t.add_group(3);
    t.bind(t.add({"Calculate covariance as:   ", nullptr, kDialogRadio, 0, covariance_kind, kCovarianceKinds}), kind);
    // One entry per covariance kind, in the order of kCovarianceKinds, applied to the result
    // processing row that follows. The first entry, for the indirect unsymmetrical kind, differs
    // from the two for the symmetric products X * X' and X' * X.
    t.enable(kind, std::vector<int>{-1, 1, 1});
    t.add({"result processing             ", nullptr, kDialogRadio, 0, result_processing, kResultProcessing});
    if (mean_centering) t.add({"", " perform mean centering        ", kDialogCheck, 0, mean_centering});
    if (equalize) t.add({"", " Equalize spectra intensity    ", kDialogCheck, 0, equalize});
    if (t1_noise) t.add({"", " Subtract t1-noise             ", kDialogCheck, 0, t1_noise});
    if (line_shape_analysis) t.add({"", " Perform line shape analysis   ", kDialogCheck, 0, line_shape_analysis});
    const int save = t.add_group(2);
    t.bind(t.add({"", " Save result in MeriDal format ", kDialogCheck, 0, save_flag}), save);
    // The output folder has a use only when the result is saved.
    t.enable_only(save, 1);
    t.add({"Output folder ", nullptr, kDialogFolder, 40, DialogValue(output_folder)});
    return open_measure_form("Indirect covariance calculation with 2D spectra", t);
}

// Collects the inputs for the ratio explained in the form's head: weights, molecular weights and
// proton counts of reference and compound. It edits the values and calculates nothing. The rows
// are grouped by substance, so sample_weight comes last on the form although it precedes
// compound_protons in the signature.
int edit_absolute_concentration(int* calculate_flag, double* reference_mw, double* reference_weight,
                                std::int32_t* reference_protons, double* compound_mw, double* sample_weight,
                                std::int32_t* compound_protons) {
    if (!calculate_flag || !reference_mw || !reference_weight || !reference_protons || !compound_mw ||
        !sample_weight || !compound_protons)
        return 0;
    FormTable t;
    form_add_text_lines(t, kConcentrationLines, 0);
    const int calc = t.add_group(2);
    t.bind(t.add({"", " Calculate absolute concentration ?", kDialogCheck, 0, calculate_flag}), calc);
    // Pairs the condition with the row it governs, so a value row cannot be added without
    // depending on the check box. The headings use t.add directly and keep no condition.
    auto value = [&](const DialogField& f) {
        t.enable_only(calc, 1);
        t.add(f);
    };
    t.add({"Reference ", nullptr, kDialogText});
    value({"molecular weight          ", nullptr, kDialogDouble, 10, reference_mw});
    value({"weight                    ", "[e.g. in mg]", kDialogDouble, 10, reference_weight});
    value({"number of protons         ", nullptr, kDialogInt, 10, reference_protons});
    t.add({"Compound ", nullptr, kDialogText});
    value({"molecular weight          ", nullptr, kDialogDouble, 10, compound_mw});
    value({"number of protons         ", nullptr, kDialogInt, 10, compound_protons});
    t.add({"Sample ", nullptr, kDialogText});
    value({"sample weight             ", "mg (if available)", kDialogDouble, 10, sample_weight});
    return open_measure_form("Calculate absolute concentrations", t);
}

// Small form for a proton count and a free factor. The count has a lower limit of 1, since a
// signal without protons gives no usable ratio; the factor has no limits.
int edit_concentration(std::int32_t* protons, double* factor) {
    if (!protons || !factor) return 0;
    DialogField table[] = {
        {"number of protons     ", "", kDialogInt, 10, protons, "1"},
        {"multiplication factor ", "", kDialogDouble, 10, factor},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), "Caclulate concentration", nullptr, table);
}

// Serves two uses: with apply_flag the form starts with a check box that switches the rest, and
// without it the removal is taken as wanted and the rows carry no condition. The borders are
// edited but not compared here; underground_noise_inside is the matching test for the entered
// values.
int edit_underground_removal(int* apply_flag, double* left_border, double* right_border, double* filter_width,
                             double* noise_left, double* noise_right, const char* title) {
    if (!left_border || !right_border || !filter_width || !noise_left || !noise_right) return 0;
    FormTable t;
    // Stays -1 when there is no check box, which tells the row helper below that no group exists
    // to refer to.
    int apply = -1;
    if (apply_flag) {
        apply = t.add_group(2);
        t.bind(t.add({"", "Apply underground removal on 1D spectra", kDialogCheck, 0, apply_flag}), apply);
    }
    auto row = [&](const DialogField& f) {
        // Explanatory texts go through this helper as well, so they follow the check box together
        // with the values they describe.
        if (apply >= 0) t.enable_only(apply, 1);
        t.add(f);
    };
    row({"Underground removal takes place in specified region", nullptr, kDialogText});
    row({"left border of region       ", "ppm", kDialogDouble, 10, left_border});
    row({"right border of region      ", "ppm", kDialogDouble, 10, right_border});
    row({"filter width (e.g. 20)      ", "Hz", kDialogDouble, 10, filter_width});
    row({"Final base line offset correction has to be applied", nullptr, kDialogText});
    row({"using noise area inside the specified region", nullptr, kDialogText});
    row({"left border of noise region ", "ppm", kDialogDouble, 10, noise_left});
    row({"right border of noise region", "ppm", kDialogDouble, 10, noise_right});
    return open_measure_form(title ? title : "", t);
}

// Tests whether both noise borders lie in the region, borders included. Left is the larger number,
// as on a ppm axis: for a region from 10 to 0, noise from 9.5 to 9 passes and noise from 10.5 to 9
// fails. With region borders in reverse order, such as 0 and 10, no noise value can pass. The
// order of the two noise borders is not tested, and a NaN makes the result false.
bool underground_noise_inside(double left_border, double right_border, double noise_left, double noise_right) {
    return right_border <= noise_left && noise_left <= left_border && right_border <= noise_right &&
           noise_right <= left_border;
}

// Edits the two search radii in ppm and the choice to store the matched peaks. Storing replaces
// the peak list, as the label warns, so the flag is a decision about existing data and not just
// about display.
int edit_hsqc_match(int* store_flag, float* w1_radius, float* w2_radius) {
    if (!store_flag || !w1_radius || !w2_radius) return 0;
    DialogField table[] = {
        {"assignment will be shown as annotated peaks", nullptr, kDialogText},
        {"", "store peaks to disk (subtitutes peaklist)", kDialogCheck, 2, store_flag},
        {"search radius w1", "ppm", kDialogFloat, 10, w1_radius},
        {"search radius w2", "ppm", kDialogFloat, 10, w2_radius},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), "HSQC match settings", nullptr, table);
}
