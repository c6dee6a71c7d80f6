/*
 * Builds dialogs as tables of rows that point straight at the caller's variables, opens them with
 * AppDialogOpen and returns its result. Most functions fill a FormTable in display order and close
 * it with finish() as they open the dialog. Where one field depends on a choice, a group is
 * created first, the radio or check row is bound to it, and enable_only is called just before the
 * dependent row is added, so these calls must keep their order. Both threshold forms share the
 * helper that adds the noise and ratio rows.
 */
#include "forms/edit_vexa.h"

#include <algorithm>
#include <new>

#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"

namespace {

// The position of a text is the value the radio row works on in the caller's variable, so
// reordering the texts changes the meaning of stored modes. The null entry ends the list.
const char* const kPickModes[] = {"pick all peaks           ", "pick only positive peaks ",
                                  "pick only negative peaks ", nullptr};
const char* const kPickThresholds[] = {"define noise level by number ", "calculate noise level from noise region ",
                                       "define noise level interactively ",
                                       "intensity ratio (relative to biggest point)", nullptr};
const char* const kNoiseThresholds[] = {"define noise level by number ", "calculate noise level from noise region ",
                                        "define noise level interactively ",
                                        "intensity ratio (relative to biggest point in original spectrum)", nullptr};
const char* const kExclusionModes[] = {"no exclusions", "edit exclusions", "load exclusions from file", nullptr};
// Headings in the order of the four values of a region; they are indexed by column number, so no
// null entry is needed.
const char* const kRegionColumns[] = {"left", "right", "bottom", "top"};
const char* const kPeakTypes[] = {"any", "singulet", "doublet", "triplet", "quartet", nullptr};
const char* const kSourcesLoaded[] = {"from already loaded patterns ", "from pattern file            ",
                                      "new interactive define       ", nullptr};
// The same choices as kSourcesLoaded without its first, so each position here is one lower than
// there.
const char* const kSourcesNone[] = {"from pattern file     ", "new interactive define ", nullptr};
const char* const kClusterCentres[] = {"geometric center", "center of gravity", nullptr};

// Positions within kPickThresholds and kNoiseThresholds, which must keep the same order. Choice 2,
// the interactive definition, has no constant because no row depends on it.
constexpr int kThresholdNoiseArea = 1;
constexpr int kThresholdLevel = 0;
constexpr int kThresholdRatio = 3;

// The noise-area rows, the noise level and the intensity ratio of both
// threshold forms; group < 0 when there is no threshold group.
void add_threshold_rows(FormTable& t, int group, int dimension, float* noise_left, float* noise_right,
                        float* noise_bottom, float* noise_top, float* noise_factor, std::int32_t* noise_level,
                        float* intensity_ratio) {
    // With a negative group no condition is set, so the rows that follow do not depend on any
    // threshold choice.
    auto only = [&](int choice) {
        if (group >= 0) t.enable_only(group, choice);
    };
    // The condition is given again before each row that needs it; the separators further down are
    // added without one.
    only(kThresholdNoiseArea);
    t.add({"noise area", nullptr, kDialogText});
    only(kThresholdNoiseArea);
    t.add({"left        ", "ppm", kDialogFloat, 10, noise_left});
    only(kThresholdNoiseArea);
    t.add({"right       ", "ppm", kDialogFloat, 10, noise_right});
    // Only dimension 2 gets these two rows, so for other dimensions noise_bottom and noise_top are
    // not used and nothing here reads them.
    if (dimension == 2) {
        only(kThresholdNoiseArea);
        t.add({"bottom      ", "ppm", kDialogFloat, 10, noise_bottom});
        only(kThresholdNoiseArea);
        t.add({"top         ", "ppm", kDialogFloat, 10, noise_top});
    }
    only(kThresholdNoiseArea);
    t.add({"noise factor (e.g. 10)  ", nullptr, kDialogFloat, 10, noise_factor});
    t.add({nullptr, nullptr, kDialogSeparator});
    only(kThresholdLevel);
    t.add({"user defined noise level", nullptr, kDialogInt, 15, noise_level});
    t.add({nullptr, nullptr, kDialogSeparator});
    only(kThresholdRatio);
    t.add({"intensity ratio         ", "%", kDialogFloat, 15, intensity_ratio, "0", "99"});
}

}  // namespace

int edit_peak_picking(int dimension, std::int32_t* half_gap, int* pick_mode, int* threshold_mode, float* noise_left,
                      float* noise_right, float* noise_bottom, float* noise_top, float* noise_factor,
                      std::int32_t* noise_level, float* intensity_ratio, int* exclusion_mode,
                      std::span<char> exclusion_file, int* exclude_solvent, int* exclude_reference, int* use_maxent) {
    FormTable t;
    // A null half_gap drops the row altogether; otherwise the entry is limited to 0 to 100.
    if (half_gap) t.add({"half diagonal gap ", nullptr, kDialogInt, 5, half_gap, "0", "100"});
    t.add({"peak picking mode", nullptr, kDialogRadio, 0, pick_mode, kPickModes});
    // The box has its pair of arrays, all 0: it enables nothing.
    const int maxent = t.add_group(2);
    t.bind(t.add({"", " use Maximum Entropy to deconvolute the spectrum", kDialogCheck, 0, use_maxent}), maxent);
    // Stays -1 when threshold_mode is null. Only the radio row is then missing: the noise area,
    // level and ratio rows are still added, without a condition, so their pointers are needed in
    // either case.
    int threshold = -1;
    if (threshold_mode) {
        threshold = t.add_group(4);
        t.bind(t.add({"peak picking threshold", nullptr, kDialogRadio, 0, threshold_mode, kPickThresholds}),
               threshold);
    }
    add_threshold_rows(t, threshold, dimension, noise_left, noise_right, noise_bottom, noise_top, noise_factor,
                       noise_level, intensity_ratio);
    t.add({"", " exclude solvent area from peak picking", kDialogCheck, 0, exclude_solvent});
    t.add({"", " exclude reference area from peak picking", kDialogCheck, 0, exclude_reference});
    const int exclusion = t.add_group(3);
    t.bind(t.add({"exclude regions from peak picking", nullptr, kDialogRadio, 0, exclusion_mode, kExclusionModes}),
           exclusion);
    // Choice 2 is "load exclusions from file", the only one of the three that needs the file name.
    t.enable_only(exclusion, 2);
    t.add({"exclusion file", nullptr, kDialogFileOpen, 35, DialogValue(exclusion_file)});
    return AppDialogOpen(ToplevelGet(), "Peak picking parameters", nullptr, t.finish());
}

int edit_noise_level(int dimension, int* threshold_mode, float* noise_left, float* noise_right, float* noise_bottom,
                     float* noise_top, float* noise_factor, std::int32_t* noise_level, float* intensity_ratio,
                     int* neglect_solvent, int* neglect_reference) {
    FormTable t;
    const int threshold = t.add_group(4);
    t.bind(t.add({"noise level definition", nullptr, kDialogRadio, 0, threshold_mode, kNoiseThresholds}), threshold);
    add_threshold_rows(t, threshold, dimension, noise_left, noise_right, noise_bottom, noise_top, noise_factor,
                       noise_level, intensity_ratio);
    // The two neglect boxes matter only for the intensity ratio, so they follow choice 3, just as
    // the ratio field does.
    t.enable_only(threshold, kThresholdRatio);
    t.add({"", " neglect solvent from ratio calculation", kDialogCheck, 0, neglect_solvent});
    t.enable_only(threshold, kThresholdRatio);
    t.add({"", " neglect reference from ratio calculation", kDialogCheck, 0, neglect_reference});
    return AppDialogOpen(ToplevelGet(), "Noise level calculation", nullptr, t.finish());
}

// Builds the table column by column: a column record, a heading, then one field per region. For
// dimension 2 and 32 regions that is 4 x 34 = 136 records, one more with the save box and another
// 34 with peak types. Dimension 1 gives two columns, any other value four.
int edit_exclusions(int dimension, float (*regions)[4], int* peak_types, int count, int* save_flag,
                    const char* title) {
    // Without regions there is nothing to edit; the caller sees the same 0 as after a cancel.
    if (!regions || count < 1) return 0;
    try {
        FormTable t;
        const int columns = dimension == 1 ? 2 : 4;
        for (int c = 0; c < columns; ++c) {
            t.add({nullptr, nullptr, kDialogColumn});
            t.add({kRegionColumns[c], nullptr, kDialogText});
            // Each field points into the caller's array, so regions must hold at least count rows
            // and stay valid until the dialog closes.
            for (int i = 0; i < count; ++i) t.add({"", nullptr, kDialogFloat, 10, &regions[i][c]});
            // Added after the last field of the first column and before the next column record,
            // which places the box under "left".
            if (c == 0 && save_flag) t.add({"save exclusions", nullptr, kDialogCheck, 0, save_flag});
        }
        if (peak_types) {
            t.add({nullptr, nullptr, kDialogColumn});
            t.add({"peaks", nullptr, kDialogText});
            for (int i = 0; i < count; ++i) t.add({"", nullptr, kDialogList, 10, &peak_types[i], kPeakTypes});
        }
        return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish());
    } catch (const std::bad_alloc&) {
        // A failed allocation while the rows are being built is reported like a cancel instead of
        // reaching the caller.
        return 0;
    }
}

int ask_edit_exclusions(int dimension, float (*regions)[4], int* save_flag) {
    // The count is fixed, so regions must have room for 32 rows, whether or not all of them are in
    // use.
    return edit_exclusions(dimension, regions, nullptr, 32, save_flag, "Edit exclusions");
}

int edit_pattern_integration(int patterns_loaded, int* source, std::span<char> pattern_file, int* normalise,
                             int* save_results, std::span<char> results_file) {
    // The start value is read from source below, so a null pointer has to be turned away first.
    if (!source) return 0;
    // The caller counts in the three-choice numbering; without loaded
    // patterns the first choice is not offered.
    int index = patterns_loaded ? *source : std::max(*source - 1, 0);
    FormTable t;
    const int sources = t.add_group(patterns_loaded ? 3 : 2);
    t.bind(t.add({"use regions: ", nullptr, kDialogRadio, 0, &index, patterns_loaded ? kSourcesLoaded : kSourcesNone}),
           sources);
    // "from pattern file" is position 1 in the longer list and position 0 in the shorter one.
    t.enable_only(sources, patterns_loaded ? 1 : 0);
    t.add({"file with patterns  ", nullptr, kDialogFileOpen, 30, DialogValue(pattern_file)});
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({"after the calculation a list of integrals will be shown", nullptr, kDialogText});
    t.add({"", "normalize integrals from list", kDialogCheck, 0, normalise});
    // A check box serves as a group of two states, 0 clear and 1 checked; the results file depends
    // on state 1.
    const int save = t.add_group(2);
    t.bind(t.add({"", "save results (list) ", kDialogCheck, 0, save_results}), save);
    t.enable_only(save, 1);
    t.add({"file for results    ", nullptr, kDialogFileSave, 30, DialogValue(results_file)});
    const int result = AppDialogOpen(ToplevelGet(), "Integration parameter", nullptr, t.finish());
    // Undoes the shift made before the dialog: index 0 of the short list is stored as 1 and index
    // 1 as 2. After a cancel the result is 0 and source keeps its value.
    if (result) *source = patterns_loaded ? index : index + 1;
    return result;
}

int edit_peak_area_integration(float* w1_area, float* w2_area, int dimension, std::span<char> results_file) {
    FormTable t;
    // With one dimension the single size goes into w2_area, and w1_area is not used.
    if (dimension != 1) {
        t.add({"integration area around peak in w1", "ppm", kDialogFloat, 5, w1_area});
        t.add({"integration area around peak in w2", "ppm", kDialogFloat, 5, w2_area});
    } else {
        t.add({"integration area size", "ppm", kDialogFloat, 5, w2_area});
    }
    if (!results_file.empty())
        t.add({"save results      ", nullptr, kDialogFileSave, 50, DialogValue(results_file)});
    return AppDialogOpen(ToplevelGet(), "Integrate peak area", nullptr, t.finish());
}

int edit_time_slice(int* use_time_slice, std::int32_t* seconds) {
    FormTable t;
    const int use = t.add_group(2);
    t.bind(t.add({"use time slice ", nullptr, kDialogCheck, 0, use_time_slice}), use);
    // The seconds, limited to 0 to 60, depend on the checked state of the box above.
    t.enable_only(use, 1);
    t.add({"time           ", "s", kDialogInt, 10, seconds, "0", "60"});
    return AppDialogOpen(ToplevelGet(), "Time slice", nullptr, t.finish());
}

int edit_cluster_centre(float* max_coupling, int* method) {
    // No row depends on another here, so a plain array replaces FormTable. It is passed without a
    // length, so the empty last entry has to mark its end. The coupling has a lower limit of 0 and
    // no upper one.
    DialogField table[] = {{"max. coupling", nullptr, kDialogFloat, 5, max_coupling, "0", nullptr},
                           {"Calculate ", nullptr, kDialogRadio, 0, method, kClusterCentres},
                           {}};
    return AppDialogOpen(ToplevelGet(), "Center of gravity from cluster", nullptr, table);
}
