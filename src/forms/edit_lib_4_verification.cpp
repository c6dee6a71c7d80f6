// Forms of the pattern-based structure verification (result directory,
// plots and files written there), of the calculation of 3D objects and of
// the pattern display and its panel.
#include <cstdio>
#include <cstring>
#include <string>

#include "data/combichem_records.h"
#include "data/object3d_records.h"
#include "data/pattern_display_records.h"
#include "forms/edit_lib_4.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Titles and labels of these forms.
constexpr char kResultOutputTitle[] = "Set parameters for pattern integration / verification";
constexpr char kPlotPathTitle[] = "check/change spectral patterns";
constexpr char k3dObjectsTitle[] = "Calculation of 3D objects";
constexpr char kPatternDisplayTitle[] = "pattern display options";

// This format and the three below each hold one %s, which result_line fills with the matching file
// name. Another placeholder would read an argument that is not passed.
constexpr char kCopyInputLine[] = "copy Zanthe input file to [result directory]/%s";
constexpr char kPatternsLine[] = "write patterns to           [result directory]/%s";
constexpr char kResultLine[] = "write result table to       [result directory]/%s";
constexpr char kShortResultLine[] = "write short result table to [result directory]/%s";
constexpr char kInputFileName[] = "Zanthe.input";
constexpr char kPatternsFileName[] = "Patterns.used";
constexpr char kResultFileName[] = "Zanthe_Result.all";
constexpr char kShortResultFileName[] = "Zanthe_Result.short";

constexpr char kResultDirectoryLabel[] = "result dirctory :    ";
constexpr char kPlotFilesLabel[] = "automatic creation of plot files ?   ";
constexpr char kOverwriteLabel[] = "overwrite existing files             ";
constexpr char kNoiseFactorLabel[] = "noise factor  ";
constexpr char kVerificationModeLabel[] = "verification mode";
constexpr char kThresholdLabel[] = "threshold for +/- qualification  ";
constexpr char kInputFileLabel[] = "name of Zanthe input file      ";
constexpr char kPlotPathLabel[] = "plot path";
constexpr char kAppendLabel[] = "if files exist, append or overwrite  ";

// Entry 0 is the heading and entries 1 to 4 name the borders, in the order in which
// form_add_region_borders lists its values.
const char* const kNoiseAreaLabels[] = {"define noise area", "left border   ", "right border  ", "bottom border ",
                                        "top border    "};
const char* const kPlotFilesLong[] = {"no plots",
                                      "plot all spectra",
                                      "plot reference spectra",
                                      "plot verified spectra",
                                      "plot non-verified spectra",
                                      "plot un-clear spectra",
                                      nullptr};
// Has to agree with the first three entries of kPlotFilesLong, because both lists set the same
// plot_option.
const char* const kPlotFilesShort[] = {"no plots", "plot all spectra", "plot reference spectra", nullptr};
const char* const kVerificationModes[] = {"verify using simple thresholding  ", "verify using the Ref_int pattern  ",
                                          nullptr};

// In the order of the flags array in edit_3d_objects, which pairs label and flag by index.
const char* const k3dObjectLabels[] = {"Calculate w1w2 planes ?     ", "Calculate w1w3 planes ?     ",
                                       "Calculate w2w3 planes ?     ", "Smooth contours ?           ",
                                       "draw ppm axis  ?            "};
const char* const kAxisNameLabels[] = {"label/axis 1 (e.g. N15)     ", "label/axis 2 (e.g. C13)     ",
                                       "label/axis 3 (e.g. 1H)      "};

// edit_pattern_display reads these by position: 0 to 6 are the switches, 7 the resize box, 8 and
// 11 headings, 9 and 10 the panel boxes, 12 and 13 the item counts. A new label in between shifts
// all later ones.
const char* const kPatternDisplayLabels[] = {
    "show pattern name in title area of spectrum  ", "show pattern name at areas                   ",
    "show individual area names  (if available)   ", "show pattern as peak (1D only)               ",
    "staggered display (1D only)                  ", "show pattern areas as filled boxes (2D only) ",
    "highlight area if cursor is moved into it    ", "auto resize spectrum                         ",
    "pattern panel options ",                         "show panel with patterns    ",
    "show pattern names in panel ",                   "panel geometry",
    "horizontal items ",                              "vertical items   "};

std::string result_line(const char* format, const char* file) {
    char line[128];
    // snprintf cuts a line that would not fit into 128 characters. The return value is a
    // std::string, so the text outlives the local buffer.
    std::snprintf(line, sizeof line, format, file);
    return line;
}

// Finishes the table and opens the form; a null title becomes an empty one. No field can be added
// afterwards.
int open_verification_form(const char* title, FormTable& t) {
    return AppDialogOpen(ToplevelGet(), title ? title : "", nullptr, t.finish());
}

}  // namespace

// Adds a heading and four ppm fields to a table that the caller is still building, and returns the
// number of fields added: 5, or 0 without labels. The labels need five entries, the heading first.
int form_add_region_borders(FormTable& table, const char* const* labels, float* left, float* right, float* bottom,
                            float* top) {
    if (!labels) return 0;
    table.add({labels[0], nullptr, kDialogText});
    // The order has to follow the labels, since value k is shown under label k + 1.
    float* values[4] = {left, right, bottom, top};
    for (int k = 0; k < 4; ++k) table.add({labels[k + 1], "ppm", kDialogFloat, 8, values[k]});
    return 5;
}

// The fields point straight into the record, so no copying back is needed after the dialog. The
// file names at the top are fixed texts for information; the user chooses only the directory they
// refer to.
int edit_fragment_result_output(combichem_parameter* parameters) {
    if (!parameters) return 0;
    combichem_parameter& p = *parameters;
    // Set before the dialog opens, so positive_only is 0 afterwards even if the result is zero.
    p.positive_only = 0;
    FormTable t;
    t.add({t.own_label(result_line(kCopyInputLine, kInputFileName)), nullptr, kDialogText});
    t.add({t.own_label(result_line(kPatternsLine, kPatternsFileName)), nullptr, kDialogText});
    t.add({t.own_label(result_line(kResultLine, kResultFileName)), nullptr, kDialogText});
    t.add({t.own_label(result_line(kShortResultLine, kShortResultFileName)), nullptr, kDialogText});
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({kResultDirectoryLabel, nullptr, kDialogFolder, 50, DialogValue(p.result_path)});
    t.add({kPlotFilesLabel, nullptr, kDialogList, 0, &p.plot_option, kPlotFilesLong});
    t.add({kOverwriteLabel, nullptr, kDialogCheck, 0, &p.overwrite});
    // The return value is not needed here, as the labels are a constant array and the five fields
    // are always added.
    form_add_region_borders(t, kNoiseAreaLabels, &p.noise_left, &p.noise_right, &p.noise_bottom, &p.noise_top);
    t.add({kNoiseFactorLabel, "e.g. 3.0", kDialogFloat, 8, &p.noise_factor});
    t.add({kVerificationModeLabel, nullptr, kDialogRadio, 0, &p.verification_mode, kVerificationModes});
    t.add({kThresholdLabel, "%", kDialogFloat, 8, &p.verification_threshold});
    t.add({kInputFileLabel, nullptr, kDialogFileOpen, 40, DialogValue(p.input_file)});
    return open_verification_form(kResultOutputTitle, t);
}

// The record keeps the open mode as text while the form shows a check box, so the mode is
// translated before and after the dialog.
int ask_plot_path(combichem_parameter* parameters) {
    if (!parameters) return 0;
    combichem_parameter& p = *parameters;
    // Only exactly "a" leaves the box off; any other text, an empty one included, opens the form
    // with overwriting switched on.
    std::int32_t overwrite = std::strcmp(p.plot_open_mode, "a") != 0 ? 1 : 0;
    FormTable t;
    t.add({kPlotPathLabel, nullptr, kDialogString, 60, DialogValue(p.plot_path)});
    t.add({kAppendLabel, nullptr, kDialogCheck, 0, &overwrite});
    t.add({kPlotFilesLabel, nullptr, kDialogRadio, 0, &p.plot_option, kPlotFilesShort});
    t.add({kInputFileLabel, nullptr, kDialogFileOpen, 40, DialogValue(p.input_file)});
    // Leaves before the open mode is rewritten, so a zero result keeps the old text.
    if (!open_verification_form(kPlotPathTitle, t)) return 0;
    str_copy_n(p.plot_open_mode, overwrite ? "w" : "a", sizeof p.plot_open_mode);
    return 1;
}

// The record stores its switches as the characters 'y' and 'n', but a check box works on an
// integer, so the five flags pass through a local array.
int edit_3d_objects(Object3D* object) {
    if (!object) return 0;
    char* flags[5] = {&object->scan_w1w2, &object->scan_w1w3, &object->scan_w2w3, &object->smooth, &object->scales};
    std::int32_t boxes[5] = {};
    // Any character other than 'y' counts as off, and an accepted form then stores it as 'n'.
    for (int k = 0; k < 5; ++k) boxes[k] = *flags[k] == 'y' ? 1 : 0;
    FormTable t;
    for (int k = 0; k < 5; ++k) t.add({k3dObjectLabels[k], nullptr, kDialogCheck, 1, &boxes[k]});
    t.add({nullptr, nullptr, kDialogSeparator});
    // The axis names are edited in the record itself, unlike the flags above, which are copied
    // back only after a nonzero result.
    for (int k = 0; k < 3; ++k)
        t.add({kAxisNameLabels[k], nullptr, kDialogString, 15, DialogValue(object->axis_names[k])});
    if (!open_verification_form(k3dObjectsTitle, t)) return 0;
    for (int k = 0; k < 5; ++k) *flags[k] = boxes[k] ? 'y' : 'n';
    return 1;
}

// The caller supplies the texts, so labels needs 14 entries in the order of kPatternDisplayLabels.
// With hide_panel_names set, entry 10 is not read, but the later positions stay the same.
int edit_pattern_display(const char* const* labels, const char* title, PatternDisplayOptions* options,
                         int hide_panel_names) {
    if (!labels || !options) return 0;
    PatternDisplayOptions& o = *options;
    // Paired by index with labels 0 to 6, so the order of the members here decides which text
    // stands beside which switch.
    std::int32_t* switches[7] = {&o.show_name_in_title, &o.show_name_at_areas, &o.show_area_names, &o.show_as_peak,
                                 &o.staggered,          &o.filled_boxes,       &o.highlight};
    FormTable t;
    for (int k = 0; k < 7; ++k) t.add({"", labels[k], kDialogCheck, 0, switches[k]});
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({"", labels[7], kDialogCheck, 0, &o.auto_resize});
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({labels[8], nullptr, kDialogText});
    const int panel = t.add_group(2);
    t.bind(t.add({"", labels[9], kDialogCheck, 0, &o.show_panel}), panel);
    if (!hide_panel_names) {
        // The condition is stated again before each field that depends on the panel box; a new
        // panel field needs its own call.
        t.enable_only(panel, 1);
        t.add({"", labels[10], kDialogCheck, 0, &o.names_in_panel});
    }
    t.enable_only(panel, 1);
    t.add({labels[11], nullptr, kDialogText});
    t.enable_only(panel, 1);
    t.add({labels[12], nullptr, kDialogInt, 5, &o.horizontal_items});
    t.enable_only(panel, 1);
    t.add({labels[13], nullptr, kDialogInt, 5, &o.vertical_items});
    const int result = open_verification_form(title, t);
    // The panel always holds at least one item each way.
    if (o.horizontal_items < 1) o.horizontal_items = 1;
    // Both corrections run whatever the dialog returned, so a count of 0 or less is raised to 1
    // even after a zero result.
    if (o.vertical_items < 1) o.vertical_items = 1;
    return result;
}

// Opens the form with the standard texts and all panel fields, the names box included; a null
// options pointer is caught in edit_pattern_display.
int ask_pattern_display_options(PatternDisplayOptions* options) {
    return edit_pattern_display(kPatternDisplayLabels, kPatternDisplayTitle, options, 0);
}
