// Forms of the statistics tool: plot and model options, the bucket-table
// report before a PCA or PLS, scaling, exports, and the tables, groups and
// grids of values.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "forms/edit_lib_4.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Builds the dialogs in which a user sets statistics options or edits lists and grids of values. A
// form function usually checks its pointers, fills a field table whose entries point at the
// caller's variables, and returns the result of AppDialogOpen; 0 also stands for rejected
// arguments. Where one field depends on another, a group links them: the controlling box or radio
// is bound to the group, and the enabling condition is stated just before the dependent field is
// added. Texts made at run time are stored in the FormTable, so the table has to live until the
// dialog returns. Some functions also convert or correct values before or after the dialog.
const char* const kAxisModes[] = {"no axis             ", "axis inside object  ", "axis outside object ",
                                  "axis centered       ", nullptr};
// The position of an entry is the value held in info_mode, and edit_pca_plot_details tests
// positions 0, 1 and 2 to set short_names. Reordering the list would break that mapping.
const char* const kAdditionalInfo[] = {"none", "show spectra names", "show short spectra names",
                                       "show spectra titles (see QAVO-NMR)", nullptr};
const char* const kCursorLabels[] = {"spectra names", "short names", "spectra titles", nullptr};
const char* const kCrossValidation[] = {"full cross-validation ", "leave out 5%          ", "leave out 10%         ",
                                        nullptr};
const char* const kScoresLoadingsWindow[] = {"in new window ", "replace current ", nullptr};
// No nullptr ends this list, because it is not handed over as a set of choices: edit_pca_plot_kind
// indexes it and makes one check box per entry.
const char* const kPcPairs[] = {"PC 1 vs. PC  2 ", "PC 3 vs. PC  4 ", "PC 5 vs. PC  6 ", "PC 7 vs. PC  8 ",
                                "PC 9 vs. PC 10 "};
// Position 0 enables the count field and position 1 the variance field in show_bucket_table_info,
// so the order is tied to the enable_only calls there.
const char* const kPcCountModes[] = {"number of principal components ", "min. explained variance        ", nullptr};
const char* const kColumnScaling[] = {"No scaling             ", "Scale to unit variance ", "Pareto scaling         ",
                                      nullptr};
const char* const kExportedPoints[] = {"store all data points        ", "store only positive points   ",
                                       "store only negative points   ", nullptr};
// Positions 1 and 2 unlock the row number and the row unit in edit_row_export; position 0 needs no
// further input.
const char* const kRowSelection[] = {"take row at cursor           ", "select row by row number     ",
                                     "select row by unit (e.g.ppm) ", nullptr};
const char* const kRowCalculation[] = {"take single row only        ", "mean of 3 neighboring rows  ", nullptr};
// Indexed by the scaling argument of show_bucket_table_info, in the same order as kColumnScaling.
// A mode added to one list also belongs in the other and in the range test of that function.
const char* const kScalingLines[] = {"columns not scaled", "columns scaled to unit variance", "columns pareto scaled "};

// Position 0 has to stay the hidden state, because edit_group_id_display makes the other rows
// depend on the classify row being at 0.
const char* const kGroupIdDisplay[] = {"do not show   ", "show with colors  ", "show with symbols ", nullptr};
// select_initial_group_id compares its creation value with these positions: 0 asks for a new
// group, 1 enables the list of existing IDs.
const char* const kGroupCreation[] = {"create new group ", "add to existing group ", nullptr};
const char* const kYTableLines[] = {"The Y table contains the same number of lines as the bucket ",
                                    "table and one or more columns containing one or more additional",
                                    "measurements per spectrum.",
                                    "It is possible to keep different Y tables per bucket table."};
const char* const kAlignmentLines[] = {
    "Actions that involve different spectra of the same samples",
    "(e.g. NMR and MS) often require that the spectra are in identical",
    "order. This can be checked if file names follow a defined convention",
    "and contain a constant part, followed by _number, e.g.",
    "NMR: e:\\data\\guest\\nmr\\XXX_1\\1\\pdata\\1\\1r",
    "MS:  e:\\spectra\\XXX_1\\Analysis.cdf",
    "XXX would be the constant part in all names followed by underscore and number",
    "The number would for example be the sample number."};

// Has to equal the number of entries in kPcPairs, since it bounds the index into that array.
constexpr int kPcPairsMax = 5;

// Finishes the table and runs the dialog on it. Nothing can be added to the form after this call,
// so it comes last in the functions that use it.
int open_stats_form(const char* title, FormTable& t) { return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish()); }

// "%-4d" of a number followed by the rest of a report line.
std::string report_line(int number, const char* rest) {
    // The number is left-aligned in at least four places: 12 becomes "12" plus two blanks, while
    // 12345 takes five places and moves the text one to the right. The buffer has room for every
    // int value.
    char head[32];
    std::snprintf(head, sizeof head, "%-4d", number);
    return std::string(head) + rest;
}

}  // namespace

// Every pointer is required, and a missing one returns 0 before anything is written. Three values
// are also set outside the dialog: flag becomes 1 as soon as the pointers are checked,
// words_to_skip may be cleared afterwards, and short_names is derived from info_mode.
int edit_pca_plot_details(int* grid, int* axis_mode, int* info_mode, int* flag, int* show_exclusions,
                          int* extended_display, int* prepared_spectrum, int* short_names,
                          std::int32_t* title_row, std::int32_t* words_to_skip, int* cursor_labels,
                          int* point_colour, int* bucket_zoom, int* bucket_scale, std::int32_t* symbol_radius,
                          int* solid_balls) {
    if (!grid || !axis_mode || !info_mode || !flag || !show_exclusions || !extended_display || !prepared_spectrum ||
        !short_names || !title_row || !words_to_skip || !cursor_labels || !point_colour || !bucket_zoom ||
        !bucket_scale || !symbol_radius || !solid_balls)
        return 0;
    *flag = 1;
    // The check box has no variable of its own at the caller; its state is derived from the count.
    // A count of 3 opens the form with the box on, a count of 0 with it off.
    int skip = *words_to_skip != 0 ? 1 : 0;
    FormTable t;
    t.add({"show exclusion areas          ", nullptr, kDialogCheck, 0, show_exclusions});
    t.add({"show additional info in scores, influence, hotelling", nullptr, kDialogRadio, 0, info_mode,
           kAdditionalInfo});
    t.add({"details of title display (see QAVO-NMR)", nullptr, kDialogText, 4});
    t.add({"show which title row ?        ", nullptr, kDialogInt, 4, title_row, "1", "10"});
    const int skip_box = t.add_group(2);
    t.bind(t.add({"skip number of words in title ", nullptr, kDialogCheck, 0, &skip}), skip_box);
    // States the condition for the next field: the word count can be edited only while the skip
    // box is on.
    t.enable_only(skip_box, 1);
    t.add({"number of words to skip       ", nullptr, kDialogInt, 4, words_to_skip, "0"});
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({"attach to cursor        ", nullptr, kDialogRadio, 0, cursor_labels, kCursorLabels});
    t.add({"extended display of 'scores overview' and 1D loadings ", nullptr, kDialogCheck, 0, extended_display});
    t.add({"show 'prepared' spectrum ('special integration mode') ", nullptr, kDialogCheck, 0, prepared_spectrum});
    t.add({"use point color as spectrum color                     ", nullptr, kDialogCheck, 0, point_colour});
    t.add({"use bucket area as default zoom                       ", nullptr, kDialogCheck, 0, bucket_zoom});
    t.add({"use bucket scale as default scale                     ", nullptr, kDialogCheck, 0, bucket_scale});
    t.add({"symbol radius", nullptr, kDialogInt, 5, symbol_radius, "1"});
    t.add({"show solid balls", nullptr, kDialogCheck, 0, solid_balls});
    const int axis = t.add_group(4);
    t.bind(t.add({"display axis on statistic objects", nullptr, kDialogRadio, 0, axis_mode, kAxisModes}), axis);
    // One state per entry of kAxisModes: -1 for "no axis" and 1 for the three modes that draw one,
    // so the grid box is available only together with an axis.
    t.enable(axis, std::vector<int>{-1, 1, 1, 1});
    t.add({"show grid ", nullptr, kDialogCheck, 0, grid});
    const int result = open_stats_form("Set display options for statistic plot", t);
    // Clearing the box does not change the number in the disabled field, so the count is set to 0
    // here. With a count of 3 and the box switched off, an accepted form returns 0; a zero result
    // skips this step.
    if (result && !skip) *words_to_skip = 0;
    // Runs whatever the dialog returned. Modes 0 and 1 switch short names off and mode 2 switches
    // them on, while mode 3, the spectra titles, leaves short_names as it was.
    if (*info_mode == 0 || *info_mode == 1) *short_names = 0;
    else if (*info_mode == 2) *short_names = 1;
    return result;
}

// A fixed table is enough here, as no field depends on another; the empty DialogField at the end
// marks its end.
int edit_cross_validation(int* mode) {
    if (!mode) return 0;
    DialogField table[] = {
        {" specify percentage of left out spectra ", nullptr, kDialogRadio, 0, mode, kCrossValidation},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), "Cross-validation parameters", nullptr, table);
}

// pc_pairs needs one int for each pair offered, five at most. The two text buffers take free lists
// of components as typed; nothing here parses them or compares them with pc_count.
int edit_pca_plot_kind(int pc_count, int* pc_pairs, int* other_pc_flag, std::span<char> other_pc_text,
                       int* influence, int* hotelling, int* explained_variance, int* scores, int* loadings_2d,
                       int* window_mode, int* loadings_1d_flag, std::span<char> loadings_1d_text) {
    if (!pc_pairs || !other_pc_flag || !other_pc_text.data() || !influence || !hotelling || !explained_variance ||
        !scores || !loadings_2d || !window_mode || !loadings_1d_flag || !loadings_1d_text.data())
        return 0;
    // Two components make one plot, so an odd last one is dropped: 7 components give 3 pairs, 1
    // gives none, and 20 are cut to the 5 entries of kPcPairs. A negative count also ends at 0.
    const int pairs = std::clamp(pc_count / 2, 0, kPcPairsMax);
    FormTable t;
    t.add({"influence plot      ", nullptr, kDialogCheck, 0, influence});
    t.add({"hotelling's t2 plot ", nullptr, kDialogCheck, 0, hotelling});
    t.add({"explained variance  ", nullptr, kDialogCheck, 0, explained_variance});
    t.add({"scores              ", nullptr, kDialogCheck, 0, scores});
    t.add({"2D loadings         ", nullptr, kDialogCheck, 0, loadings_2d});
    t.add({" scores and loadings ", nullptr, kDialogRadio, 0, window_mode, kScoresLoadingsWindow});
    t.add({"predefined plots ", nullptr, kDialogText});
    // Only the flags of pairs that are shown get a field; the remaining entries of pc_pairs keep
    // their old values, so a caller should not read them as choices of this form.
    for (int i = 0; i < pairs; ++i) t.add({kPcPairs[i], nullptr, kDialogCheck, 0, &pc_pairs[i]});
    const int other = t.add_group(2);
    t.bind(t.add({"select other PC", nullptr, kDialogCheck, 0, other_pc_flag}), other);
    t.add({"e.g. 5 6, 7 9, 12 32", nullptr, kDialogText});
    // The text line above was added before this condition, so the hint is not tied to the box; the
    // input field below is.
    t.enable_only(other, 1);
    t.add({"pc ", nullptr, kDialogString, 20, DialogValue(other_pc_text)});
    const int one_d = t.add_group(2);
    t.bind(t.add({"1D loadings of PCs  ", nullptr, kDialogCheck, 0, loadings_1d_flag}), one_d);
    t.add({"e.g. 1, 2, 3", nullptr, kDialogText});
    t.enable_only(one_d, 1);
    t.add({"PC's ", nullptr, kDialogString, 12, DialogValue(loadings_1d_text)});
    return open_stats_form("specify PCA model plot", t);
}

// Shows a report on the bucket table and then asks how to limit the number of components, either
// by a count or by a minimum explained variance. The report numbers are for display, except
// largest_pc_count, which is also the upper limit of the count field.
int show_bucket_table_info(int* count_mode, std::int32_t* pc_count, double* minimum_variance, int scaling,
                           int largest_pc_count, int spectra, int columns_by_buckets, int columns_used) {
    if (!count_mode || !pc_count || !minimum_variance) return 0;
    // The field below takes its limits as text and keeps a pointer to this buffer, so the buffer
    // has to stay in scope until the dialog has returned.
    char upper[16];
    std::snprintf(upper, sizeof upper, "%d", largest_pc_count);
    FormTable t;
    // own_label keeps the text in the table, because a field holds only a pointer and the string
    // built for the call is gone when the call ends.
    auto line = [&t](std::string text) { t.add({t.own_label(std::move(text)), nullptr, kDialogText}); };
    // A spectra count of 0 leaves out the whole report, and the form then consists of the
    // parameter fields alone.
    if (spectra != 0) {
        line("Info about bucket table to be used:");
        line(report_line(spectra, " spectra considered in bucket table "));
        line(report_line(columns_by_buckets, " columns according to defined buckets "));
        // The ignored columns are the difference of the two counts: 250 defined buckets with 230
        // in use are reported as 20 ignored.
        line(report_line(columns_by_buckets - columns_used, " columns ignored (excluded or zero) "));
        // The range test guards the array index; a mode outside 0 to 2 gives an empty line
        // instead.
        line(scaling >= 0 && scaling <= 2 ? kScalingLines[scaling] : "");
        line(report_line(largest_pc_count, " maximum possible number of principal components "));
    }
    // Both value fields hang on this one group: choice 0 enables the count and choice 1 the
    // variance, so just one of them can be edited at a time.
    const int mode = t.add_group(2);
    t.bind(t.add({"select number of principal components by", nullptr, kDialogRadio, 8, count_mode, kPcCountModes}),
           mode);
    t.enable_only(mode, 0);
    t.add({"number of principal components ", nullptr, kDialogInt, 8, pc_count, "2", upper});
    t.enable_only(mode, 1);
    // The value is taken as a percentage from 0 to 100 with no conversion, unlike the variance in
    // edit_bucket_scaling, which the caller keeps as a fraction.
    t.add({"minimum explained variance     ", "%", kDialogDouble, 8, minimum_variance, "0", "100"});
    return open_stats_form("Set parameter for PCA calculation", t);
}

// The PLS counterpart of show_bucket_table_info: the report is shown even for 0 spectra, there is
// no choice of mode, and the component count may start at 1 instead of 2.
int show_bucket_table_info_2(std::int32_t* pls_count, int largest, int spectra, int columns, int y_columns,
                             int y_columns_ignored) {
    if (!pls_count) return 0;
    // Has to outlive the dialog call, as the upper limit of the count field points into it.
    char upper[16];
    std::snprintf(upper, sizeof upper, "%d", largest);
    FormTable t;
    auto line = [&t](std::string text) { t.add({t.own_label(std::move(text)), nullptr, kDialogText}); };
    line("Info about bucket table to be used:");
    line(report_line(spectra, " spectra considered in bucket table "));
    line(report_line(columns, " columns according to defined buckets "));
    line(report_line(y_columns, " columns in the Y-table "));
    // The line appears only if columns were dropped, so a Y table in full use gets no "0 columns"
    // message.
    if (y_columns_ignored != 0) line(report_line(y_columns_ignored, " columns ignored in the Y-table (all items 0)"));
    t.add({"number of pls components ", nullptr, kDialogInt, 8, pls_count, "1", upper});
    return open_stats_form("Set parameter for PLS calculation", t);
}

// Offers four index plots and five plot types with their own component lists. Each PlsPlotChoice
// brings the flag for its box and the buffer for its text, and both have to be present in all
// five.
int edit_pls_plot(PlsPlotChoice t_scores, PlsPlotChoice t_u_scores, PlsPlotChoice u_scores,
                  PlsPlotChoice x_loadings, PlsPlotChoice y, int* dmodx, int* dmody, int* r2x, int* r2y) {
    if (!dmodx || !dmody || !r2x || !r2y) return 0;
    struct Group {
        const char* box;
        const char* example;
        PlsPlotChoice choice;
    };
    // The order here is the order on screen, which differs from the parameter order: Y comes first
    // and T-U-Scores after U-Scores. Each entry names its choice explicitly, so rows can be moved
    // without touching the callers.
    const Group groups[] = {
        {"select Y(Ystar)  ", "e.g. 1, 2, 3, ", y},
        {"select T-Scores  ", "e.g. 5 6, 7 9, 12 32", t_scores},
        {"select U-Scores  ", "e.g. 5 6, 7 9, 12 32", u_scores},
        {"select T-U-Scores", "e.g. 5, 6, 7 ", t_u_scores},
        {"select X-Loadings", "e.g. 5 6, 7 9, 12 32", x_loadings},
    };
    // All five choices are checked before the first field is added, so an incomplete one rejects
    // the form as a whole.
    for (const Group& g : groups)
        if (!g.choice.flag || !g.choice.components.data()) return 0;
    FormTable t;
    t.add({"DModX vs. index  ", nullptr, kDialogCheck, 0, dmodx});
    t.add({"DModY vs. index  ", nullptr, kDialogCheck, 0, dmody});
    t.add({"R2X vs. index    ", nullptr, kDialogCheck, 0, r2x});
    t.add({"R2Y vs. index    ", nullptr, kDialogCheck, 0, r2y});
    t.add({nullptr, nullptr, kDialogSeparator});
    for (const Group& g : groups) {
        // A new group per pass keeps the boxes independent: each one enables just the component
        // field added at the end of its own pass.
        const int box = t.add_group(2);
        t.bind(t.add({g.box, nullptr, kDialogCheck, 0, g.choice.flag}), box);
        t.add({g.example, nullptr, kDialogText});
        t.enable_only(box, 1);
        t.add({"Components ", nullptr, kDialogString, 20, DialogValue(g.choice.components)});
    }
    return open_stats_form("specify PLS model plot", t);
}

// The caller keeps minimum_variance as a fraction while the form shows percent: 0.05 is multiplied
// to 5 for the dialog and divided back to 0.05 afterwards. The confidence value is not converted,
// and passing null for it leaves out that part of the form.
int edit_bucket_scaling(int* scaling, int* suppress, double* minimum_variance, double* confidence) {
    if (!scaling || !suppress || !minimum_variance) return 0;
    *minimum_variance *= 100.0;
    FormTable t;
    const int scale = t.add_group(3);
    t.bind(t.add({"Scaling of bucket variables (columns)", nullptr, kDialogRadio, 1, scaling, kColumnScaling}), scale);
    // One state per entry of kColumnScaling: 1 for "No scaling" and -1 for the two scaled modes,
    // so suppression of small variances is offered only for unscaled columns.
    t.enable(scale, std::vector<int>{1, -1, -1});
    const int box = t.add_group(2);
    t.bind(t.add({"Supress small variances", nullptr, kDialogCheck, 0, suppress}), box);
    // The next field gets two conditions, one from each group: the columns have to be unscaled and
    // the suppress box has to be on before a level can be entered.
    t.enable(scale, std::vector<int>{1, -1, -1});
    t.enable_only(box, 1);
    t.add({"min. variance level", "%", kDialogDouble, 5, minimum_variance});
    // The confidence level is optional; without it the separator and the explaining lines are
    // dropped too.
    if (confidence) {
        t.add({nullptr, nullptr, kDialogSeparator});
        t.add({"Confidence levels are needed for many different purposes", nullptr, kDialogText});
        t.add({"(e.g. Hotelling T2 or confidence ellipses in scores plots)", nullptr, kDialogText});
        t.add({"set default confidence level   ", "%", kDialogDouble, 5, confidence, "0", "100"});
    }
    // The result is held back instead of returned at once, because the variance has to be turned
    // back into a fraction first. An early return here would leave the caller with a value 100
    // times too large.
    const int result = open_stats_form("Details of PCA calculation", t);
    *minimum_variance /= 100.0;
    return result;
}

// All pointers are required, even row_number and row_unit, of which at most one is open for input
// under a given selection.
int edit_row_export(std::span<char> output_path, int* data_points, int* row_selection, std::int32_t* row_number,
                    double* row_unit, int* calculation) {
    if (!output_path.data() || !data_points || !row_selection || !row_number || !row_unit || !calculation) return 0;
    FormTable t;
    t.add({"output path", nullptr, kDialogFolder, 50, DialogValue(output_path)});
    t.add({"data points", nullptr, kDialogRadio, 1, data_points, kExportedPoints});
    const int rows = t.add_group(3);
    t.bind(t.add({"selection of row", nullptr, kDialogRadio, 1, row_selection, kRowSelection}), rows);
    // Selection 1 opens the row number and selection 2, below, the row unit. With selection 0 both
    // stay disabled, since the cursor gives the row.
    t.enable_only(rows, 1);
    t.add({"Enter row number  ", nullptr, kDialogInt, 4, row_number});
    t.enable_only(rows, 2);
    t.add({"Enter row unit    ", "e.g.ppm", kDialogDouble, 10, row_unit});
    t.add({"type of calculation", nullptr, kDialogRadio, 1, calculation, kRowCalculation});
    return open_stats_form("Store data to disk", t);
}

// The list of choices depends on no_selection, and so does the meaning of export_choice: "all
// possible PCs" is 4 normally but 3 when no_selection is set. A caller has to read the result with
// the same no_selection it passed in.
int edit_loadings_export(int* export_choice, std::span<char> file_name, const char* first_choice,
                         const char* second_choice, int* sort_flag, int* bucket_position_flag,
                         int* spectra_names_flag, int no_selection, const char* title) {
    if (!export_choice || !file_name.data() || !sort_flag) return 0;
    // Six slots are exactly enough: three fixed choices, up to two PC sets and the closing
    // nullptr. Another choice needs a larger array.
    const char* choices[6] = {first_choice ? first_choice : "", second_choice ? second_choice : "", "both"};
    int count = 3;
    if (!no_selection) choices[count++] = "all selected PCs";
    choices[count++] = "all possible PCs";
    choices[count] = nullptr;
    // A choice kept from an earlier call can lie outside the current list: 4 is valid with five
    // choices but not with the four left under no_selection, and then falls back to 0. The
    // correction is made before the dialog opens and stays whatever its result.
    if (*export_choice < 0 || *export_choice >= count) *export_choice = 0;

    // Per choice: the sort box for the two single components, the bucket
    // positions for every choice but the PC sets.
    std::vector<int> sort_states(static_cast<std::size_t>(count), -1);
    std::vector<int> position_states(static_cast<std::size_t>(count), -1);
    // Sorting is offered for choices 0 and 1 only; "both" and the PC sets keep the -1 set above.
    sort_states[0] = sort_states[1] = 1;
    position_states[0] = position_states[1] = position_states[2] = 1;
    FormTable t;
    // The group has one state per choice, so its size, the two state vectors and the choice list
    // all follow from count.
    const int group = t.add_group(count);
    t.bind(t.add({"export", nullptr, kDialogRadio, 0, export_choice, choices}), group);
    // The box for spectra names needs both a variable to store to and a selection of PCs; it is
    // not tied to the export choice.
    if (spectra_names_flag && !no_selection) t.add({"", "add spectra names", kDialogCheck, 0, spectra_names_flag});
    t.enable(group, sort_states);
    t.add({"", "sort according to absolute value ", kDialogCheck, 0, sort_flag});
    if (bucket_position_flag) {
        t.enable(group, position_states);
        t.add({"", "add bucket position / annotation", kDialogCheck, 0, bucket_position_flag});
    }
    t.add({"file name", nullptr, kDialogFileSave, 60, DialogValue(file_name)});
    return open_stats_form(title ? title : "", t);
}

// One form serves two kinds of data: kBucketDataLcms gives the wording for masses, any other kind
// the wording for ppm values. The fields are the same in both cases, so only texts depend on
// data_kind.
int edit_loading_mass_search(std::span<char> list_file, int* save_flag, std::span<char> result_file, int data_kind) {
    if (!list_file.data() || !save_flag || !result_file.data()) return 0;
    const bool masses = data_kind == kBucketDataLcms;
    FormTable t;
    t.add({masses ? "A list of masses (e.g. obtained by the Analytical Vantor, output option \"store as macros\" or "
                  : "A list of ppm values (e.g. obtained by the Analytical Vantor, output option \"store as macros\" or ",
           nullptr, kDialogText});
    // Continues the sentence of the line above, whose open "or" leads into this one, so the two
    // texts have to be changed together.
    t.add({"\"search all rows\" in covariance plot) can be loaded and identified in the loadings plot.", nullptr,
           kDialogText});
    t.add({"An example can be found in the VEXA installation directory (example_ppm_list.txt)", nullptr, kDialogText});
    t.add({masses ? "Enter file containing mass list" : "Enter file containing ppm list", nullptr, kDialogText});
    t.add({"file name ", nullptr, kDialogFileOpen, 40, DialogValue(list_file)});
    const int save = t.add_group(2);
    t.bind(t.add({"", " save identified loadings to file ", kDialogCheck, 0, save_flag}), save);
    // The result file can be chosen only while the save box is on; the list file above has no such
    // condition.
    t.enable_only(save, 1);
    t.add({"file name ", nullptr, kDialogFileSave, 40, DialogValue(result_file)});
    return open_stats_form(masses ? "Search for masses in loadings plot" : "Search for ppm values in loadings plot", t);
}

// --- tables, groups and grids ----------------------------------------------------

int edit_group_id_display(GroupIdDisplay* display, int show_critical, int show_classify) {
    if (!display) return 0;
    FormTable t;
    // Created before any row is added, because the rows above the classify row already refer to
    // the group while the radio is bound to it only at the end.
    const int classify = t.add_group(3);
    // The other rows are available while the classify row stands at "do not show", and disabled as
    // soon as classify IDs are shown in colors or symbols.
    const std::vector<int> under_classify = {1, -1, -1};
    // States the condition before adding the row, and only if the classify row exists; without it
    // there is no radio to control the group.
    auto other = [&](const char* label, int* value) {
        if (show_classify) t.enable(classify, under_classify);
        t.add({label, nullptr, kDialogRadio, 8, value, kGroupIdDisplay});
    };
    other("initial group IDs", &display->initial_ids);
    if (show_critical) other("critical IDs", &display->critical_ids);
    other("user defined group IDs", &display->user_ids);
    if (show_classify)
        t.bind(t.add({"classify IDs", nullptr, kDialogRadio, 8, &display->classify_ids, kGroupIdDisplay}), classify);
    return open_stats_form("Set group ID display", t);
}

namespace {

// The names padded with blanks to the longest plus extra characters, kept
// in the table's label store.
std::vector<const char*> padded_names(FormTable& t, const char* const* names, int n, std::size_t extra) {
    std::size_t longest = 0;
    // A null name counts as an empty one, here and in the second loop, so it adds nothing to the
    // width and becomes a label of blanks.
    for (int i = 0; i < n; ++i) longest = std::max(longest, std::strlen(names[i] ? names[i] : ""));
    std::vector<const char*> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        std::string s = names[i] ? names[i] : "";
        // Equal lengths line up the value fields. With the names "A" and "abc" and extra 1, both
        // labels become 4 characters long.
        s.resize(longest + extra, ' ');
        out.push_back(t.own_label(std::move(s)));
    }
    return out;
}

}  // namespace

// The values lie column by column and are counted from 1: each column takes n + 1 doubles, of
// which the first is not used. The array therefore needs m * (n + 1) elements. Running out of
// memory returns 0, like rejected arguments.
int edit_y_table(const char* const* names, double* y, int n, int m) {
    if (n < 0 || m < 0 || (n > 0 && !names) || (n > 0 && m > 0 && !y)) return 0;
    try {
        FormTable t;
        const std::vector<const char*> labels = padded_names(t, names, n, 1);
        for (int c = 1; c <= m; ++c) {
            t.add({nullptr, nullptr, kDialogColumn});
            for (int r = 1; r <= n; ++r) {
                const char* label = c == 1 ? labels[static_cast<std::size_t>(r - 1)] : nullptr;
                // With n = 3, column 1 uses elements 1 to 3 and column 2 elements 5 to 7; 0 and 4
                // are skipped. Only the first column carries names, as the rows run on across the
                // form.
                t.add({label, nullptr, kDialogDouble, 10, &y[static_cast<std::size_t>(c - 1) * (n + 1) + r]});
            }
        }
        return open_stats_form("Edit y table", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Asks for the size and version name of a new Y table. No table is created and no range is checked
// here, so that is left to the caller.
int edit_y_table_info(std::int32_t* variables, std::span<char> version_name) {
    if (!variables || !version_name.data()) return 0;
    FormTable t;
    for (const char* line : kYTableLines) t.add({line, nullptr, kDialogText});
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({"Number of variables (columns) ", nullptr, kDialogInt, 10, variables});
    t.add({"Y table version name          ", nullptr, kDialogString, 20, DialogValue(version_name)});
    return open_stats_form("Create new y table", t);
}

// Rejects an empty span, so a caller such as ask_workspace_name can rely on at least one character
// of room. A null title is replaced by an empty one.
int edit_workspace_name(std::span<char> name, const char* title) {
    if (name.empty()) return 0;
    DialogField table[] = {{"Workspace name : ", nullptr, kDialogString, 32, DialogValue(name)}, DialogField{}};
    return AppDialogOpen(ToplevelGet(), title ? title : "", nullptr, table);
}

// Puts a proposal such as "Workspace 3" into the buffer, replacing what was there, and lets the
// user edit it.
int ask_workspace_name(std::span<char> name, int number) {
    if (name.empty()) return 0;
    char proposal[32];
    std::snprintf(proposal, sizeof proposal, "Workspace %d", number);
    str_copy_n(name.data(), proposal, name.size());
    const int result = edit_workspace_name(name, "Workspace name");
    // If the name comes back empty, the proposal is put in again, whatever the dialog returned, so
    // the caller does not get a blank name.
    if (name[0] == '\0') str_copy_n(name.data(), proposal, name.size());
    return result;
}

// Unlike edit_y_table, the weights lie row by row and are counted from 0, so the array needs n * m
// elements. Mixing up the two layouts would show values under the wrong names without any error.
int edit_weights_table(const char* const* names, double* weights, int n, int m, const char* title,
                       const char* header) {
    if (n < 0 || m < 0 || (n > 0 && !names) || (n > 0 && m > 0 && !weights)) return 0;
    try {
        FormTable t;
        const std::vector<const char*> labels = padded_names(t, names, n, 2);
        if (header) t.add({header, nullptr, kDialogText});
        for (int c = 0; c < m; ++c) {
            if (c > 0) {
                t.add({nullptr, nullptr, kDialogColumn});
                // The blank line stands beside the header of the first column, so that the rows of
                // all columns start at the same height.
                if (header) t.add({"", nullptr, kDialogText});
            }
            for (int r = 0; r < n; ++r) {
                const char* label = c == 0 ? labels[static_cast<std::size_t>(r)] : nullptr;
                // With m = 2, the third name (r = 2) owns elements 4 and 5, one in each column.
                t.add({label, nullptr, kDialogDouble, 10, &weights[static_cast<std::size_t>(r) * m + c]});
            }
        }
        return open_stats_form(title ? title : "", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Shows a fixed number of rows, so every array passed in has to hold kExcludeBucketRows entries.
// The parameters name the second values before the first ones, but on screen the first values come
// first; second_values may be null unless dimension is 2.
int edit_exclude_buckets(std::span<char[kExcludeBucketNameSize]> names, double* second_values,
                         double* first_values, int dimension, const char* second_header, const char* first_header) {
    if (names.size() < kExcludeBucketRows || !first_values || (dimension == 2 && !second_values)) return 0;
    try {
        FormTable t;
        t.add({"name", nullptr, kDialogText});
        for (int i = 0; i < kExcludeBucketRows; ++i)
            t.add({nullptr, nullptr, kDialogString, 10, DialogValue(names[static_cast<std::size_t>(i)])});
        t.add({nullptr, nullptr, kDialogColumn});
        t.add({first_header ? first_header : "", nullptr, kDialogText});
        for (int i = 0; i < kExcludeBucketRows; ++i) t.add({nullptr, nullptr, kDialogDouble, 10, &first_values[i]});
        // Only two-dimensional buckets have a second coordinate; otherwise this column and its
        // header are left out.
        if (dimension == 2) {
            t.add({nullptr, nullptr, kDialogColumn});
            t.add({second_header ? second_header : "", nullptr, kDialogText});
            for (int i = 0; i < kExcludeBucketRows; ++i)
                t.add({nullptr, nullptr, kDialogDouble, 10, &second_values[i]});
        }
        return open_stats_form("Exclude buckets from list", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Lets the user put items into an existing group from 0 to largest_id or into a new one, which
// gets largest_id + 1. With largest_id 4, an incoming 5 opens the form on "create new group", and
// accepting that returns 5 again.
int select_initial_group_id(int* group_id, int largest_id) {
    if (!group_id || largest_id < 0) return 0;
    try {
        FormTable t;
        std::vector<const char*> choices;
        // The labels go into the table's store, as the vector holds only pointers to them.
        for (int i = 0; i <= largest_id; ++i) choices.push_back(t.own_label(std::to_string(i)));
        choices.push_back(nullptr);
        // An id beyond the list asks for a new group, shown on the largest id.
        const bool new_group = *group_id > largest_id;
        // Follows the order of kGroupCreation, so a new group is 0 and an existing one 1.
        int creation = new_group ? 0 : 1;
        const int group = t.add_group(2);
        t.bind(t.add({"Groups ", nullptr, kDialogRadio, 0, &creation, kGroupCreation}), group);
        t.enable_only(group, 1);
        // Up to six choices (0 to 5) are shown as radio buttons; from seven on a list is used. The
        // pointer to the choices is taken after the closing nullptr was added, since a later
        // push_back could move the array.
        t.add({"select Group ID", nullptr, largest_id >= 6 ? kDialogList : kDialogRadio, 0, group_id,
               choices.data()});
        const std::span<DialogField> fields = t.finish();
        // The field needs an ID that is in the list. The value is changed only after the table is
        // finished, so a failed allocation while building it leaves the caller's ID untouched.
        if (new_group) *group_id = largest_id;
        const int result = AppDialogOpen(ToplevelGet(), "Select initial group ID", nullptr, fields);
        // The ID field is disabled while a new group is chosen, so the number of that group is set
        // here, and only for an accepted form.
        if (result && creation == 0) *group_id = largest_id + 1;
        return result;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// The name and the file can be edited whether or not the display box is on, so both buffers have
// to be given in any case.
int edit_initial_group_patterns(int* display_flag, std::span<char> pattern_name, std::span<char> pattern_file) {
    if (!display_flag || !pattern_name.data() || !pattern_file.data()) return 0;
    DialogField table[] = {
        {"display pattern   ", nullptr, kDialogCheck, 0, display_flag},
        {"pattern name      ", nullptr, kDialogString, 30, DialogValue(pattern_name)},
        {"pattern file name ", nullptr, kDialogFileSave, 30, DialogValue(pattern_file)},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), "Select initial group ID", nullptr, table);
}

// The explaining lines come first, then the switch and the constant part of the names. The string
// is only collected here; comparing the spectra names is up to the caller.
int edit_sample_alignment(int* flag, std::span<char> search_string) {
    if (!flag || !search_string.data()) return 0;
    FormTable t;
    for (const char* line : kAlignmentLines) t.add({line, nullptr, kDialogText});
    t.add({nullptr, nullptr, kDialogSeparator});
    const int box = t.add_group(2);
    t.bind(t.add({"switch name correspondence on", nullptr, kDialogCheck, 0, flag}), box);
    t.add({"enter constant search string where correspondence starts", nullptr, kDialogText});
    t.enable_only(box, 1);
    t.add({nullptr, nullptr, kDialogString, 45, DialogValue(search_string)});
    return open_stats_form("Name correspondence", t);
}

// One row per sample, with a second column for the standard if standard_weights is given. Null
// names or sample weights are accepted only for n = 0.
int edit_sample_weights(const char* const* names, double* sample_weights, double* standard_weights, int n) {
    if (n < 0 || (n > 0 && (!names || !sample_weights))) return 0;
    try {
        FormTable t;
        const std::vector<const char*> labels = padded_names(t, names, n, 1);
        if (n == 1) t.add({"If no weight is available, just put 1 into each field", nullptr, kDialogText});
        for (int i = 0; i < n; ++i)
            t.add({labels[static_cast<std::size_t>(i)], nullptr, kDialogDouble, 10, &sample_weights[i]});
        if (standard_weights) {
            t.add({nullptr, nullptr, kDialogColumn});
            // Matches the hint line that a single sample gets in the first column; without this
            // blank line the two fields would not stand side by side.
            if (n == 1) t.add({"       ", nullptr, kDialogText});
            for (int i = 0; i < n; ++i) t.add({"  ", nullptr, kDialogDouble, 10, &standard_weights[i]});
        }
        return open_stats_form("Edit weights of samples and standard (e.g. TSP) contained in the samples", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
