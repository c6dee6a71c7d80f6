// Forms of the fragment-based structure verification, the pattern files and
// the multiple integration.
#include <new>

#include "forms/edit_lib_3.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"

namespace {

// Builds dialogs whose rows point straight at the caller's own variables, so the caller's values
// fill the form and its edits go back without a copying step here. A request that lacks a needed
// pointer or buffer gives 0 before any dialog is built; otherwise the result of AppDialogOpen is
// passed on unchanged. Forms with a fixed set of rows use a local DialogField array closed by an
// empty entry, since no row count is passed. Forms whose rows depend on the arguments collect them
// in a FormTable and go through pattern_form_open. No state is kept between calls.
const char* const kLoadSelection[] = {"load all patterns from file      ", "load selected patterns from file ",
                                      nullptr};
const char* const kSaveSelection[] = {"save all patterns      ", "save selected patterns ", nullptr};
const char* const kExistingFile[] = {"overwrite", "append", nullptr};
// The chosen entry reaches the caller as a plain int, so changing the order of a choice list
// changes the meaning of the stored number. The closing nullptr marks the end of the choices.
const char* const kIntegrationModes[] = {"sum all points in region ", "use line shape analysis  ", nullptr};
// Label pairs for edit_pattern_file: entry 0 labels the file row and entry 1 the selection row.
// They are read by index, so unlike the choice lists they need no closing nullptr.
const char* const kReadingLabels[] = {"pattern file name :       ", "select patterns from file "};
const char* const kWritingLabels[] = {"pattern file name : ", "select patterns   "};
// The order matches the storage of a region's borders: edit_fragment_input uses the same index for
// the label and the value. A 1D form takes just the first two.
const char* const kBorderLabels[] = {"left   ", "right  ", "bottom ", "top    "};
const char* const kAreaLabels[] = {"Exclusion area 1", "exclusion area 2", "exclusion area 3"};

// Callers keep this call inside their try block together with the adding of rows, so that finish()
// is covered by the same handler.
int pattern_form_open(const char* title, FormTable& t) {
    return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish());
}

// A pattern-definition field in ppm with its limits.
DialogField ppm_field(const char* label, float* value, const char* low = nullptr, const char* high = nullptr) {
    // The limits are passed as text, and a null limit leaves that side open. The noise borders
    // rely on this, while epsilons and box sizes pass both limits.
    return {label, "ppm", kDialogFloat, 10, value, low, high};
}

}  // namespace

int edit_reference_search_files(std::span<char> input_file, std::span<char> overlap_file, int* overwrite) {
    if (input_file.empty() || overlap_file.empty() || !overwrite) return 0;
    DialogField table[] = {{"name of Zanthe input file ", nullptr, kDialogFileOpen, 40, DialogValue(input_file)},
                           {"overlap analysis file       ", nullptr, kDialogFileSave, 40, DialogValue(overlap_file)},
                           {"overwrite existing file     ", nullptr, kDialogCheck, 0, overwrite},
                           DialogField{}};
    return AppDialogOpen(ToplevelGet(), "Searching reference spectra", nullptr, table);
}

int edit_pattern_definition_1d(float* epsilon, float* aromatic_box, float* aliphatic_box, float* noise_left,
                               float* noise_right) {
    // The pointers go into the table unchecked, so one missing value has to reject the whole form
    // here.
    if (!epsilon || !aromatic_box || !aliphatic_box || !noise_left || !noise_right) return 0;
    DialogField table[] = {ppm_field("peak epsilon                      ", epsilon, "0.0", "100.0"),
                           ppm_field("minimum aromatic box sizes        ", aromatic_box, "0.0", "10000.0"),
                           ppm_field("minimum aliphatic box sizes       ", aliphatic_box, "0.0", "10000.0"),
                           {"noise region                      ", nullptr, kDialogText},
                           ppm_field("left border                       ", noise_left),
                           ppm_field("right border                      ", noise_right),
                           DialogField{}};
    return AppDialogOpen(ToplevelGet(), "Parameters used for automated pattern definition", nullptr, table);
}

// Takes a w1 and w2 value for each of the three parameters that the 1D form holds once, and adds
// the bottom and top borders to the noise region. All ten pointers are required.
int edit_pattern_definition_2d(float* epsilon_w1, float* epsilon_w2, float* aromatic_w1, float* aromatic_w2,
                               float* aliphatic_w1, float* aliphatic_w2, float* noise_left, float* noise_right,
                               float* noise_bottom, float* noise_top) {
    if (!epsilon_w1 || !epsilon_w2 || !aromatic_w1 || !aromatic_w2 || !aliphatic_w1 || !aliphatic_w2 || !noise_left ||
        !noise_right || !noise_bottom || !noise_top)
        return 0;
    DialogField table[] = {ppm_field("peak epsilon w1                   ", epsilon_w1, "0.0", "100.0"),
                           ppm_field("peak epsilon w2                   ", epsilon_w2, "0.0", "100.0"),
                           ppm_field("minimum aromatic box sizes in w1  ", aromatic_w1, "0.0", "10000.0"),
                           ppm_field("minimum aromatic box sizes in w2  ", aromatic_w2, "0.0", "10000.0"),
                           ppm_field("minimum aliphatic box sizes in w1 ", aliphatic_w1, "0.0", "10000.0"),
                           ppm_field("minimum aliphatic box sizes in w2 ", aliphatic_w2, "0.0", "10000.0"),
                           {"noise region                      ", nullptr, kDialogText},
                           ppm_field("left border                       ", noise_left),
                           ppm_field("right border                      ", noise_right),
                           ppm_field("bottom border                     ", noise_bottom),
                           ppm_field("top border                        ", noise_top),
                           DialogField{}};
    return AppDialogOpen(ToplevelGet(), "Parameters used for automated pattern definition", nullptr, table);
}

// Exclusions holds three areas with four slots each, in the order left, right, bottom, top. A 2D
// call needs 12 doubles; a 1D call reaches index 9 at most.
int edit_fragment_input(std::span<char> names, std::span<char> member_counts, std::span<char> output_file,
                        double* exclusions, int two_dimensional) {
    if (names.empty() || member_counts.empty() || output_file.empty() || !exclusions) return 0;
    // Running out of memory while the rows are collected ends in the same 0 as a missing argument,
    // so the caller cannot tell the two apart and no exception leaves the function.
    try {
        FormTable t;
        t.add({"fragment names ", nullptr, kDialogString, 60, DialogValue(names)});
        t.add({"no. of  members", nullptr, kDialogString, 60, DialogValue(member_counts)});
        const int borders = two_dimensional ? 4 : 2;
        for (int area = 0; area < 3; ++area) {
            t.add({kAreaLabels[area], nullptr, kDialogText});
            // The stride stays 4 in 1D too, so both cases share one layout: area 1 starts at index
            // 4, and its right border is index 5. In 1D, slots 2 and 3 of each area get no row and
            // keep their values.
            for (int k = 0; k < borders; ++k)
                t.add({kBorderLabels[k], "ppm", kDialogDouble, 15, &exclusions[4 * area + k]});
        }
        t.add({nullptr, nullptr, kDialogSeparator});
        t.add({"Output   ", nullptr, kDialogFileSave, 40, DialogValue(output_file)});
        return pattern_form_open("Prepare Zanthe input", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Common form behind ask_open_patterns_file and ask_save_patterns_file. Only the file buffer and
// the label pair are required; a null among the other pointers drops a row or leaves the title
// blank.
int edit_pattern_file(std::span<char> file, int* selection, int* exists_mode, const char* const* selection_choices,
                      const char* const* label_pair, const char* title, int writing) {
    if (file.empty() || !label_pair) return 0;
    try {
        FormTable t;
        // The writing flag affects just the kind of file row; whether the overwrite or append
        // choice appears depends on exists_mode alone.
        t.add({label_pair[0], nullptr, writing ? kDialogFileSave : kDialogFileOpen, 50, DialogValue(file)});
        if (exists_mode) t.add({"if file already exists", nullptr, kDialogRadio, 0, exists_mode, kExistingFile});
        // Both the target and its choices must be present, otherwise the row is left out and the
        // selection stays as the caller set it. The second label is read only in this case.
        if (selection && selection_choices)
            t.add({label_pair[1], nullptr, kDialogRadio, 0, selection, selection_choices});
        return pattern_form_open(title ? title : "", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Passes no exists_mode, because overwrite or append has no meaning when reading. A null selection
// is accepted and leaves a form with the file name alone.
int ask_open_patterns_file(std::span<char> file, int* selection) {
    return edit_pattern_file(file, selection, nullptr, kLoadSelection, kReadingLabels, "Open file containing patterns",
                             0);
}

// Either pointer may be null, and its row is then missing. An empty file buffer is rejected by
// edit_pattern_file.
int ask_save_patterns_file(std::span<char> file, int* selection, int* exists_mode) {
    return edit_pattern_file(file, selection, exists_mode, kSaveSelection, kWritingLabels, "Save patterns to file", 1);
}

// The chemistry file is the last parameter but the second row, so the order of the arguments is
// not that of the form.
int edit_fragment_check_options(std::span<char> input_file, std::span<char> result_file, int* overwrite,
                                std::span<char> chemistry_file) {
    if (input_file.empty() || result_file.empty() || chemistry_file.empty() || !overwrite) return 0;
    DialogField table[] = {{"Zanthe input file       ", nullptr, kDialogFileOpen, 40, DialogValue(input_file)},
                           {"chemistry description file", nullptr, kDialogFileOpen, 40, DialogValue(chemistry_file)},
                           {"result file               ", nullptr, kDialogFileOpen, 40, DialogValue(result_file)},
                           {"overwrite existing files  ", nullptr, kDialogCheck, 40, overwrite},
                           DialogField{}};
    return AppDialogOpen(ToplevelGet(), "auto correct patterns", nullptr, table);
}

int edit_fragment_overlap_check(std::span<char> input_file, std::span<char> result_file, int* overwrite) {
    if (input_file.empty() || result_file.empty() || !overwrite) return 0;
    DialogField table[] = {{"Zanthe input file     ", nullptr, kDialogFileOpen, 40, DialogValue(input_file)},
                           {"output result file      ", nullptr, kDialogFileOpen, 40, DialogValue(result_file)},
                           {"overwrite existing file ", nullptr, kDialogCheck, 40, overwrite},
                           DialogField{}};
    return AppDialogOpen(ToplevelGet(), "overlap analysis of pattern areas", nullptr, table);
}

int edit_fragment_integral_check(std::span<char> input_file, std::span<char> result_file, int* overwrite,
                                 double* factor) {
    // The factor is checked with the rest because its row is always shown. That row has a lower
    // limit of 1 and no upper one; the range in its unit text is just a hint.
    if (input_file.empty() || result_file.empty() || !overwrite || !factor) return 0;
    DialogField table[] = {{"Zanthe input file     ", nullptr, kDialogFileOpen, 40, DialogValue(input_file)},
                           {"output result file      ", nullptr, kDialogFileOpen, 40, DialogValue(result_file)},
                           {"overwrite existing file ", nullptr, kDialogCheck, 40, overwrite},
                           {nullptr, nullptr, kDialogSeparator},
                           {"allowed relative factor ", "(e.g. 1 .. 5)", kDialogDouble, 5, factor, "1"},
                           DialogField{}};
    return AppDialogOpen(ToplevelGet(), "check integral ratios of pattern areas", nullptr, table);
}

int ask_update_pattern_file(std::span<char> file) {
    if (file.empty()) return 0;
    DialogField table[] = {{"pattern file", nullptr, kDialogFileOpen, 40, DialogValue(file)}, DialogField{}};
    return AppDialogOpen(ToplevelGet(), "update pattern file", nullptr, table);
}

int edit_multi_integration(int* mode, int* normalise, std::span<char> result_folder) {
    if (!mode || !normalise || result_folder.empty()) return 0;
    DialogField table[] = {{"integration mode", nullptr, kDialogRadio, 0, mode, kIntegrationModes},
                           {"apply normalization             ", nullptr, kDialogCheck, 10, normalise},
                           {"result path ", nullptr, kDialogFolder, 30, DialogValue(result_folder)},
                           DialogField{}};
    return AppDialogOpen(ToplevelGet(), "general settings for multiple integration", nullptr, table);
}

// The pointers are needed only with line_shape set. Without it they may be null, and the form
// opens with its title but none of the rows below.
int edit_multi_integration_noise(int dimension, int* use_noise, float* noise_area, float* noise_factor, int line_shape,
                                 float* threshold) {
    if (line_shape && (!use_noise || !noise_area || !noise_factor || !threshold)) return 0;
    try {
        FormTable t;
        if (line_shape) {
            t.add({"Internal peak picking should use a noise level calculated", nullptr, kDialogText});
            t.add({"of a noise area:  noise = mean + factor*stdev", nullptr, kDialogText});
            // The group ties the rows that describe the noise area to the check box, which is
            // bound to it in the next statement.
            const int box = t.add_group(2);
            t.bind(t.add({"", "use noise level", kDialogCheck, 0, use_noise}), box);
            const char* const borders[] = {"left                ", "right               ", "bottom              ",
                                           "top                 "};
            // Only dimension 2 asks for bottom and top, so noise_area must hold four floats there
            // and two for any other value. The order is again left, right, bottom, top.
            for (int k = 0; k < (dimension == 2 ? 4 : 2); ++k) {
                // Repeated ahead of each dependent row, here and before the noise factor. A
                // further row that depends on the check box needs its own call, while the
                // threshold rows have none and do not depend on it.
                t.enable_only(box, 1);
                t.add({borders[k], "ppm", kDialogFloat, 8, &noise_area[k]});
            }
            t.enable_only(box, 1);
            // By the formula in the form's text, a mean of 10 and a deviation of 2 with factor 3.5
            // give a noise level of 17.
            t.add({"noise factor        ", "e.g. 3.5", kDialogFloat, 8, noise_factor, "0.001"});
            t.add({"line shape threshold (e.g. 0.01) defines how far down", nullptr, kDialogText});
            t.add({"each peak is integrated relative to its maximum (1.0)", nullptr, kDialogText});
            t.add({"line shape threshold", "e.g. 0.01", kDialogFloat, 8, threshold});
        }
        return pattern_form_open("individual settings for multiple integration", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int ask_multi_integration_result(std::span<char> result_folder) {
    if (result_folder.empty()) return 0;
    DialogField table[] = {{"result path", nullptr, kDialogFolder, 50, DialogValue(result_folder)}, DialogField{}};
    return AppDialogOpen(ToplevelGet(), "reload multi integration result", nullptr, table);
}

// Both bounds are percentages of the reference. With a reference integral of 200 and bounds of 120
// and 80, the text rows mean green above 240, red below 160 and yellow between. The form only
// edits the two numbers; the comparison is left to the caller.
int edit_result_interpretation(double* upper_bound, double* lower_bound) {
    if (!upper_bound || !lower_bound) return 0;
    DialogField table[] = {{"compare to reference * bound", nullptr, kDialogText},
                           {"red:    integral < lower bound", nullptr, kDialogText},
                           {"green:  integral > upper bound", nullptr, kDialogText},
                           {"yellow: in between", nullptr, kDialogText},
                           {"upper bound ", "%", kDialogDouble, 5, upper_bound, "0"},
                           {"lower bound ", "%", kDialogDouble, 5, lower_bound, "0"},
                           DialogField{}};
    return AppDialogOpen(ToplevelGet(), "details of result interpretation", nullptr, table);
}
