// Forms of the spectra-algebra tool, the quantification of mixtures, the
// match and pattern-explore result panels, the multi-integration and
// preparation tools and the hyphenated runs.
#include <new>
#include <string>
#include <utility>

#include "forms/edit_lib_series.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"

namespace {

// Every choice list here ends in nullptr, and the position of a string is the number stored in the
// caller's variable, so reordering entries changes what stored values mean.
const char* const kStatisticModes[] = {"statistics of a single spectrum            ",
                                       "get mean and standard dev. (set of spectra)", nullptr};
const char* const kDiscardShort[] = {"no discard", "match factor", "keep number of best matches", nullptr};
const char* const kDiscardWithList[] = {"no discard", "match factor", "keep number of best matches", "select from list",
                                        nullptr};
// The first three entries match those of the two shorter lists, so modes 0 to 2 mean the same in
// each; mode 3 is worded differently here than in kDiscardWithList.
const char* const kDiscardWithSelection[] = {"no discard",
                                             "match factor",
                                             "keep number of best matches",
                                             "discard from list",
                                             "discard selected items",
                                             "discard non-selected items",
                                             nullptr};
// These are positions in the discard lists above and must move with them, since add_discard_rows
// uses them to pick the field a mode enables.
constexpr int kDiscardByFactor = 1;
constexpr int kDiscardByCount = 2;
const char* const kResultDisplay[] = {"clean result display     ", "leave results on display ", nullptr};
const char* const kResultSaving[] = {"do not save result        ", "save results to text file ", nullptr};
constexpr int kSaveToFile = 1;
const char* const kExistingFile[] = {"append", "overwrite", nullptr};
const char* const kResultTypes[] = {"set OK (100%)     ", "set NOT OK (0%)   ", "set unclear (50%) ", nullptr};
const char* const kRegionScopes[] = {"complete spectrum ", "selected region   ", nullptr};
const char* const kArtefactRemoval[] = {"replace segment by line       ", "replace segment by peak fit   ",
                                        "symmetrize peak               ", "fit peaks, remove some peaks  ",
                                        "interpolate segment by Bezier ", nullptr};
const char* const kSeriesFormTitles[] = {"Manage pattern explore results", "Set type of result"};
// Label and pattern pairs, each string closed by a NUL. The written last \0 and the literal's own
// terminator together give the double NUL that ends such a list.
constexpr char kHyphenationFilter[] = "Hyphenation index file\0*.hdx;*.idx\0all\0*.*\0";
constexpr std::size_t kValuesHeaderChars = 63;  // the header of the individual values

// Finishes the table and opens it in one step, so all rows must be added before this call. The
// form stays in the caller's scope until the dialog has returned, which keeps its labels alive
// while they are shown.
int series_form_open(const char* title, FormTable& t) {
    return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish());
}

// Runs a dialog with a single radio group whose chosen position goes to index. A null index
// returns 0 just as Cancel does, so the ask_ functions built on it carry no check of their own.
int series_one_group(const char* title, const char* label, int width, int* index, const char* const* choices) {
    if (!index) return 0;
    DialogField table[] = {{label, nullptr, kDialogRadio, width, index, choices}, DialogField{}};
    return AppDialogOpen(ToplevelGet(), title, nullptr, table);
}

// The discard rows of the result panel: the choices and the two fields
// each choice of them enables.
void add_discard_rows(FormTable& t, int* discard_mode, float* discard_threshold, std::int32_t* max_matches,
                      int list_choice, int selection_choices) {
    // selection_choices wins when both flags are set, as it is tested first here and again for the
    // state count.
    const char* const* choices = selection_choices ? kDiscardWithSelection
                                 : list_choice     ? kDiscardWithList
                                                   : kDiscardShort;
    // The state count must equal the number of strings in the list picked above, without the
    // closing nullptr. Adding a choice means changing both.
    const int states = selection_choices ? 6 : list_choice ? 4 : 3;
    const int group = t.add_group(states);
    // The result of add is what bind uses to tie the radio row to the group; each enable_only then
    // names the state in which the row added next can be used. Mode 1 opens the threshold, mode 2
    // the match count, the other modes neither.
    t.bind(t.add({"discard according to", nullptr, kDialogRadio, 5, discard_mode, choices}), group);
    t.enable_only(group, kDiscardByFactor);
    t.add({"discard threshold      ", "%", kDialogFloat, 5, discard_threshold, "1", "100"});
    t.enable_only(group, kDiscardByCount);
    t.add({"max. number of matches ", nullptr, kDialogInt, 5, max_matches, "1"});
}

}  // namespace

// region must hold two values, or four when dimension is 2, as the rows point straight into it.
// min_ratio, normalise_mixture and the save pair are optional, and their rows are left out when
// they are absent.
int edit_normalization_statistics(int saving_forbidden, int* save_spectrum, std::span<char> spectrum_path,
                                  double* min_ratio, int* use_normalisation, int* normalise_mixture, float* region,
                                  int dimension, const char* title) {
    if (!use_normalisation || !region) return 0;
    const bool save_rows = save_spectrum && !spectrum_path.empty();
    // This write comes ahead of the dialog and no row can change it back, so the 0 remains after
    // Cancel as well.
    if (save_rows && saving_forbidden) *save_spectrum = 0;
    try {
        FormTable t;
        if (min_ratio) t.add({"minimum ratio of data points ? ", nullptr, kDialogDouble, 5, min_ratio, "0", "1"});
        t.add({"Normalization is recommended if sample concentrations or", nullptr, kDialogText});
        t.add({"experimental parameters are different", nullptr, kDialogText});
        // Two states match the values 0 and 1 of the check box. The mixture box and the region
        // fields all depend on state 1, and enable_only is repeated because it is given per row.
        const int use = t.add_group(2);
        t.bind(t.add({"use normalization", nullptr, kDialogCheck, 10, use_normalisation}), use);
        if (normalise_mixture) {
            t.add({"For better readibility the normalization", nullptr, kDialogText});
            t.add({"factor of the mixture can be set to 1", nullptr, kDialogText});
            t.enable_only(use, 1);
            t.add({"normalize mixture", nullptr, kDialogCheck, 10, normalise_mixture});
        }
        t.add({"normalization region", nullptr, kDialogText, 10});
        t.enable_only(use, 1);
        t.add({"left   ", nullptr, kDialogFloat, 10, &region[0]});
        t.enable_only(use, 1);
        t.add({"right  ", nullptr, kDialogFloat, 10, &region[1]});
        // Entries 2 and 3 of region are touched only here, so an array of two is enough for any
        // other dimension.
        if (dimension == 2) {
            t.enable_only(use, 1);
            t.add({"bottom ", "(2D only)", kDialogFloat, 10, &region[2]});
            t.enable_only(use, 1);
            t.add({"top    ", "(2D only)", kDialogFloat, 10, &region[3]});
        }
        if (save_rows && !saving_forbidden) {
            t.add({nullptr, nullptr, kDialogSeparator});
            const int save = t.add_group(2);
            t.bind(t.add({"save spectrum ", nullptr, kDialogCheck, 10, save_spectrum}), save);
            t.enable_only(save, 1);
            t.add({"spectrum path ", nullptr, kDialogFolder, 40, DialogValue(spectrum_path)});
        }
        return series_form_open(title ? title : "", t);
    } catch (const std::bad_alloc&) {
        // Running out of memory while building the form looks like Cancel to the caller.
        return 0;
    }
}

// Bad arguments return 0 but a failed allocation returns -1, so the result must be compared with 1
// and not just tested for non-zero. With a count of 0, names and values may be null and the form
// shows only its header.
int edit_individual_values(const char* const* names, int count, double* values, const char* quantity) {
    if (count < 0 || (count > 0 && (!names || !values))) return 0;
    try {
        // "%10s    spectrum": the quantity right-aligned in ten characters,
        // the whole header kept within its room.
        std::string header = quantity ? quantity : "";
        // Example: "mass" has 4 characters and gets 6 blanks in front; with the 12 characters
        // added next the header is 22 long. A null quantity becomes ten blanks.
        if (header.size() < 10) header.insert(0, 10 - header.size(), ' ');
        header += "    spectrum";
        // Cuts from the end: a quantity of 60 characters plus 12 makes 72, and the 63 kept hold
        // the quantity and three blanks, without the word "spectrum".
        if (header.size() > kValuesHeaderChars) header.resize(kValuesHeaderChars);
        FormTable t;
        // The row takes a plain character pointer, so the text is moved into the form, which lives
        // until the dialog has returned.
        t.add({t.own_label(std::move(header)), nullptr, kDialogText, 10});
        t.add({nullptr, nullptr, kDialogSeparator});
        // Each row edits values[i] in place, so both arrays must hold count entries; a null name
        // is shown as an empty note.
        for (int i = 0; i < count; ++i) t.add({"", names[i] ? names[i] : "", kDialogDouble, 10, &values[i]});
        return series_form_open("set indiviual values", t);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int edit_statistic_calculation(int* mode, double* factor) {
    if (!mode || !factor) return 0;
    try {
        FormTable t;
        const int group = t.add_group(2);
        t.bind(t.add({"statistic calculation mode", nullptr, kDialogRadio, 5, mode, kStatisticModes}), group);
        t.enable_only(group, 1);
        t.add({"result spectrum = mean +", "* std. dev.", kDialogDouble, 5, factor});
        return series_form_open("set parameters for statistic calculation", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// factor is required only together with normalise_factors. The file and folder spans must be
// non-empty even if their save boxes start unchecked, because both rows are always built and the
// user may tick the boxes.
int edit_quantify_result(int* keep_result, int* normalise_factors, float* factor, int* save_factors,
                         std::span<char> factor_file, int* save_spectrum, std::span<char> spectrum_path) {
    if (!keep_result || (normalise_factors && !factor) || !save_factors || factor_file.empty() || !save_spectrum ||
        spectrum_path.empty())
        return 0;
    try {
        FormTable t;
        t.add({"keep result in memory    ", nullptr, kDialogCheck, 0, keep_result});
        if (normalise_factors) {
            // This group and the two further down are separate, so each box governs just the one
            // field that follows it.
            const int normalise = t.add_group(2);
            t.bind(t.add({"normalize result factors ", nullptr, kDialogCheck, 0, normalise_factors}), normalise);
            t.enable_only(normalise, 1);
            t.add({"normalization factor     ", nullptr, kDialogFloat, 10, factor, "0"});
            t.add({nullptr, nullptr, kDialogSeparator});
        }
        t.add({"output", nullptr, kDialogText});
        const int factors = t.add_group(2);
        t.bind(t.add({"save factors to file ", nullptr, kDialogCheck, 0, save_factors}), factors);
        t.enable_only(factors, 1);
        t.add({"factor file name     ", nullptr, kDialogFileSave, 40, DialogValue(factor_file)});
        const int spectrum = t.add_group(2);
        t.bind(t.add({"save spectrum        ", nullptr, kDialogCheck, 0, save_spectrum}), spectrum);
        t.enable_only(spectrum, 1);
        t.add({"spectrum path        ", nullptr, kDialogFolder, 40, DialogValue(spectrum_path)});
        return series_form_open("quantify result", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int edit_result_panel_update(float* green_yellow, float* yellow_red, int* discard_mode, float* discard_threshold,
                             std::int32_t* max_matches, int* sort_results, int* save_result, std::span<char> file_name,
                             int list_choice, int selection_choices, int* apply_to_all) {
    // discard_mode needs its threshold and match count with it. The check comes before the resets
    // below, so a refused call leaves the caller's values alone.
    if (!green_yellow || !yellow_red || (discard_mode && (!discard_threshold || !max_matches))) return 0;
    // A list- or selection-based discard is never the starting choice.
    if (discard_mode && (*discard_mode < 0 || *discard_mode > 2)) *discard_mode = 0;
    if (save_result && (*save_result < 0 || *save_result > 1)) *save_result = 0;
    try {
        FormTable t;
        t.add({"threshold green  / yellow ", "%", kDialogFloat, 5, green_yellow, "0", "100"});
        t.add({"threshold yellow / red    ", "%", kDialogFloat, 5, yellow_red, "0", "100"});
        if (discard_mode)
            add_discard_rows(t, discard_mode, discard_threshold, max_matches, list_choice, selection_choices);
        if (sort_results || save_result || apply_to_all) t.add({nullptr, nullptr, kDialogSeparator});
        if (sort_results) t.add({"sort results           ", nullptr, kDialogCheck, 0, sort_results});
        // -1 means there is no save group; the file row is then added without enable_only and
        // depends on no box.
        int save = -1;
        if (save_result) {
            save = t.add_group(2);
            t.bind(t.add({"save current result ", nullptr, kDialogCheck, 0, save_result}), save);
        }
        if (!file_name.empty()) {
            if (save >= 0) t.enable_only(save, 1);
            t.add({"file name ", nullptr, kDialogFileSave, 30, DialogValue(file_name)});
        }
        if (apply_to_all) t.add({"apply to all other result panels", nullptr, kDialogCheck, 0, apply_to_all});
        return series_form_open("Update result panel", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// The file comes first in the parameters but second in the dialog; both spans have the same type,
// so a swapped call would still compile.
int ask_save_regions_pattern(std::span<char> pattern_file, std::span<char> pattern_name) {
    if (pattern_file.empty() || pattern_name.empty()) return 0;
    DialogField table[] = {{"pattern name      ", nullptr, kDialogString, 20, DialogValue(pattern_name)},
                           {"pattern file name ", nullptr, kDialogFileSave, 40, DialogValue(pattern_file)},
                           DialogField{}};
    return AppDialogOpen(ToplevelGet(), "save regions to pattern file", nullptr, table);
}

int edit_multi_integrate_display(int* relate_ball_size) {
    if (!relate_ball_size) return 0;
    DialogField table[] = {
        {"Spectra used for multi integration can be selected", nullptr, kDialogText},
        {"by clicking to balls in the result panel. For better", nullptr, kDialogText},
        {"identification the ball size can be adjusted to the", nullptr, kDialogText},
        {"obtained integral.", nullptr, kDialogText},
        {"Relate ball size to integral", "(calc. without reference)", kDialogCheck, 1, relate_ball_size},
        DialogField{}};
    return AppDialogOpen(ToplevelGet(), "Multi integrate display options", nullptr, table);
}

int edit_result_output(int* display, int* save, std::span<char> output_file, int* if_exists) {
    if (!display || !save || output_file.empty() || !if_exists) return 0;
    try {
        FormTable t;
        t.add({"result display", nullptr, kDialogRadio, 1, display, kResultDisplay});
        // The file and the append or overwrite choice both depend on state 1 of this radio row, so
        // enable_only stands before each.
        const int saving = t.add_group(2);
        t.bind(t.add({"save results  ", nullptr, kDialogRadio, 1, save, kResultSaving}), saving);
        t.enable_only(saving, kSaveToFile);
        t.add({"output file", nullptr, kDialogFileSave, 40, DialogValue(output_file)});
        t.enable_only(saving, kSaveToFile);
        t.add({"If file exists :", nullptr, kDialogRadio, 0, if_exists, kExistingFile});
        return series_form_open(kSeriesFormTitles[0], t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int ask_options(int* result_type) {
    return series_one_group(kSeriesFormTitles[1], "options", 1, result_type, kResultTypes);
}

int ask_apply_region(int* scope, const char* title) {
    return series_one_group(title ? title : "", "apply to", 40, scope, kRegionScopes);
}

int ask_remove_artifacts(int* method) {
    return series_one_group("remove artifacts", "remove artifacts by", 40, method, kArtefactRemoval);
}

int ask_hyphenation_index_file(std::span<char> file_name, int* check_files) {
    if (file_name.empty() || !check_files) return 0;
    // The filter sits in the last position of its row with a nullptr before it, because that
    // earlier position carries the choices of radio rows and the lower limit of number rows.
    DialogField table[] = {
        {"The Hyphenation index file contains all relations between the spectra", nullptr, kDialogText},
        {"file name", nullptr, kDialogFileOpen, 60, DialogValue(file_name), nullptr, DialogArg(kHyphenationFilter)},
        {"", "check if files exist on disk", kDialogCheck, 0, check_files},
        DialogField{}};
    return AppDialogOpen(ToplevelGet(), "Load yphenation index file", nullptr, table);
}

int ask_fraction_molecule(std::int32_t* fraction, int fraction_count, std::span<char> molecule_file) {
    if (!fraction || molecule_file.empty()) return 0;
    try {
        FormTable t;
        // Limits are given as text, so the count is converted and kept by the form: 12 becomes
        // "12" and the field's range is 1 to 12.
        const char* highest = t.own_label(std::to_string(fraction_count));
        t.add({"add molecule to fraction ", nullptr, kDialogInt, 5, fraction, "1", highest});
        t.add({"molecule file ", nullptr, kDialogFileOpen, 40, DialogValue(molecule_file)});
        return series_form_open("Add molecule to hyphenation run", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
