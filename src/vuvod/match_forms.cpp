/*
 * Fills a MatchRun from wizard pages and option forms, and keeps the answers in the settings store
 * so that they come up again the next time. The general path is a loop over two pages: the first
 * sets the method, and that method decides which details follow. The sub-spectra and scaffold
 * forms load stored values, overwrite those their kind of match fixes, show the form and save
 * unless it was cancelled. The caller's run is the working state throughout, so its fields may
 * have changed even when a form returns 0. The entry selection at the end works on the caller's
 * marks alone.
 */
#include "vuvod/match_forms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "data/fb_lib.h"
#include "data/pattern_records.h"
#include "data/shared_records.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "toolkit/WDialog.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"

namespace {

// Wizard page results that move on, back or repeat; anything else cancels.
bool mform_page_moves(int result) {
    return result == kWizardForward || result == kWizardNext || result == kWizardBack || result == kWizardRepeat;
}

// A remembered name that does not fit the field is dropped rather than cut
// (a cut name would name another file); the form then asks for it.
template <std::size_t N>
void mform_copy(char (&dst)[N], const char* src) {
    // A null source counts as empty text. The comparison is "less than N" because the terminating
    // null needs the last place: a text of N - 1 characters is kept, one of N characters leaves
    // the field empty.
    const std::string_view text = src ? src : "";
    str_copy_n(dst, text.size() < N ? text : std::string_view{}, N);
}

// The first page of the general wizard: spectra source, method and pattern
// restriction.
int mform_general_source(MatchRun* run, int* source) {
    // The stored values are only starting values for the form. What it returns is saved whatever
    // button ended it, so a cancelled page also changes what is remembered.
    int pat_mode = 0;
    char pat_file[kSettingsTextSize] = "pattern.txt";
    int method = 0;
    settings_load("match_pat_mode", "%d", &pat_mode);
    settings_load("match_pat_file", "%s", pat_file);
    settings_load("match2d.mode", "%d", &method);
    run->method = method;
    mform_copy(run->pattern_file, pat_file);
    // The pattern restriction box of the form decides (and is remembered).
    const int result =
        edit_match_source(&run->method, source, &pat_mode, std::span<char>(run->pattern_file, kMatchNameSize));
    settings_save("match2d.mode", "%d", run->method);
    settings_save("match_pat_mode", "%d", pat_mode);
    // Must come before the branch below, which empties the name in the run when the restriction is
    // off. Stored here first, the name is offered again when the form next opens.
    settings_save("match_pat_file", "%s", run->pattern_file);
    if (pat_mode != 0) {
        run->pattern_mode = 3;
    } else {
        run->pattern_mode = -1;
        run->pattern_file[0] = '\0';
    }
    return result;
}

// The method has its own setting here, so the two wizards remember their choices separately. It is
// stored only when the user moves on; back or cancel leaves the earlier stored choice in place.
int mform_second_source(MatchRun* run) {
    int method = 0;
    settings_load("mt_match2d.mode", "%d", &method);
    run->method = method;
    const int result = select_match_options(&run->method);
    if (result == kWizardForward || result == kWizardNext) settings_save("mt_match2d.mode", "%d", run->method);
    return result;
}

// The details page of the positional and J-resolved matches; -1 when the
// exclusion file fails.
int mform_details(const SpectrumHeader* master, MatchRun* run, int variant) {
    // Zeros are the starting values for whatever the stored setting does not supply. The order of
    // the six numbers is the order in which they are saved further down.
    int values[6] = {};
    settings_load("match.details", "%d %d %d %d %d %d", &values[0], &values[1], &values[2], &values[3], &values[4],
                  &values[5]);
    run->projection_mode = values[0];
    run->lineshape_mode = values[1];
    run->noise_mode = values[2];
    run->noise_level = values[3];
    run->ref_noise_mode = values[4];
    run->zero_if_no_intensity = values[5];
    if (variant >= 2) {
        // This variant passes no exclusion mode and an empty name, and returns before the
        // exclusion part, so the run's exclusions are left untouched.
        const int result = edit_match_projection_noise(&run->projection_mode, &run->zero_if_no_intensity,
                                                       &run->lineshape_mode, &run->noise_mode, &run->noise_level,
                                                       &run->ref_noise_mode, nullptr, {}, 1);
        if (result == kWizardForward || result == kWizardNext) {
            settings_save("match.details", "%d %d %d %d %d", run->projection_mode, run->lineshape_mode,
                          run->noise_mode, run->noise_level, run->ref_noise_mode);
            // Cleared only after the save: the run goes on with 0 for both, while the setting
            // keeps what the form returned.
            run->projection_mode = 0;
            run->lineshape_mode = 0;
        }
        return result;
    }
    char exclusions[kMatchNameSize] = "exclusions.txt";
    int exclusion_mode = 0;
    settings_load("match.exclusions", "%s", std::span<char>(exclusions, sizeof exclusions));
    settings_load("match.exclusion_mode", "%d", &exclusion_mode);
    const int result = edit_match_projection_noise(
        &run->projection_mode, &run->zero_if_no_intensity, &run->lineshape_mode, &run->noise_mode, &run->noise_level,
        &run->ref_noise_mode, &exclusion_mode, std::span<char>(exclusions, sizeof exclusions), 0);
    // Back, repeat and cancel end here, before anything is stored or the exclusion file is read.
    // The run already holds the edited values, but the next visit to this page sets them again
    // from the settings.
    if (result != kWizardForward && result != kWizardNext) return result;
    settings_save("match.details", "%d %d %d %d %d %d", run->projection_mode, run->lineshape_mode, run->noise_mode,
                  run->noise_level, run->ref_noise_mode, run->zero_if_no_intensity);
    settings_save("match.exclusions", "%s", exclusions);
    settings_save("match.exclusion_mode", "%d", exclusion_mode);
    ExclusionRegion table[kExclusionSlots] = {};
    int count = 0;
    // Without a master spectrum the exclusions are handled as two-dimensional.
    const int dimension = master ? master->dim_code : 2;
    // A failure gives -1, which is not a page move, so the wizard loop ends as cancelled. The
    // settings saved above stay saved.
    if (exclusions_load_save(table, &count, exclusions, dimension, exclusion_mode, 1, nullptr) != 0) return -1;
    if (!run->exclusions.allocate(kMatchExclusionWords)) return -1;
    // The count bounds both the reads from the table and the writes to the run, so it is limited
    // before the loop. The regions lie one after the other, four values each: region 2 fills
    // elements 8 to 11.
    count = std::clamp(count, 0, kMatchExclusions);
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k) run->exclusions[static_cast<std::size_t>(4 * i + k)] = table[i].v[k];
    run->exclusion_count = count;
    return result;
}

}  // namespace

// Returns 1 once both pages are passed and 0 for a null run or a cancel. For a sub-spectra match
// it returns the result of that form instead, so callers should test for nonzero rather than for
// 1.
int match_parameter_dialog(const SpectrumHeader* master, const TraceView*, const GrRect*, const Region*,
                           MatchRun* run, int variant, int* source) {
    if (!run) return 0;
    AppWizardOn();
    int page = 0;
    const int pages = 2;
    while (page >= 0 && page < pages) {
        int result = 0;
        if (page == 0) {
            AppWizardFirstOn();
            AppWizardPageMiddle();
            result = variant < 2 ? mform_general_source(run, source) : mform_second_source(run);
        } else {
            AppWizardFirstOff();
            AppWizardPageLast();
            if (run->method == kMatchPattern || run->method == kMatchPeakList) {
                // These two methods have no details to ask for, so the page counts as confirmed
                // without a form and the loop ends.
                result = kWizardForward;
            } else if (run->method == kMatchSubSpectra) {
                // This return skips the AppWizardOff after the loop, so the wizard has to be
                // switched off here. Going back from the form does not lead to the first page
                // again, since the loop is already left.
                AppWizardOff();
                return subspectra_details_form(run, 0);
            } else {
                result = mform_details(master, run, variant);
            }
        }
        if (!mform_page_moves(result)) {
            page = -1;
        } else if (result == kWizardBack) {
            // Back on the first page takes the index from 0 to -1, which ends the loop just like a
            // cancel. Repeat changes nothing, so the same page is shown again.
            --page;
        } else if (result != kWizardRepeat) {
            ++page;
        }
    }
    AppWizardOff();
    return page >= pages ? 1 : 0;
}

// Sets every field to a default before loading, so that a field the store does not fill still has
// a defined value. It overwrites what the run held; callers that need fixed values must set them
// after this call.
void subspectra_details_load(MatchRun* run) {
    if (!run) return;
    run->projection_mode = 0;
    run->noise_mode = 0;
    run->area_mode = 0;
    run->ref_noise_mode = 0;
    run->ref_signal_percentage = 10.0f;
    run->max_coupling = 15.0f;
    run->min_linewidth = 3.0f;
    run->shift_variation = 0.1f;
    run->concentration_mode = 0;
    run->which_norm = 0;
    run->ref_signal_ppm = 0.0f;
    run->user_factor = 1.0;
    run->min_shift = 0.005f;
    run->lcms_mode = 0;
    mform_copy(run->extern_file, "???");
    mform_copy(run->input_file, "???");
    mform_copy(run->pattern_file, "???");
    // The sixteen values are told apart only by position. Their order and formats must stay the
    // same as in subspectra_details_save, or stored values would land in the wrong fields.
    settings_load("subspecmatch.details", "%d %d %d %d %f %f %f %f %d %d %f %F %f %d %s %s", &run->projection_mode,
                  &run->noise_mode, &run->area_mode, &run->ref_noise_mode, &run->ref_signal_percentage,
                  &run->max_coupling, &run->min_linewidth, &run->shift_variation, &run->concentration_mode,
                  &run->which_norm, &run->ref_signal_ppm, &run->user_factor, &run->min_shift, &run->lcms_mode,
                  std::span<char>(run->extern_file, kMatchNameSize), std::span<char>(run->input_file, kMatchNameSize));
    run->check_ratios = 0;
    run->max_ratio_diff = 0.2f;
    run->check_disappearing = 0;
    settings_load("subspecmatch.details2", "%d %f %d", &run->check_ratios, &run->max_ratio_diff,
                  &run->check_disappearing);
    run->check_min_conc = 0;
    run->min_conc = 1.0f;
    settings_load("subspecmatch.details_min_conc", "%d %f", &run->check_min_conc, &run->min_conc);
    mform_copy(run->result_folder, "result_directory");
    settings_load("subspec_result_dir", "%s", std::span<char>(run->result_folder, kMatchNameSize));
}

// Counterpart of subspectra_details_load: a field added to one of these settings has to be added
// at the same place in both.
void subspectra_details_save(const MatchRun* run) {
    if (!run) return;
    settings_save("subspecmatch.details", "%d %d %d %d %f %f %f %f %d %d %f %F %f %d %s %s", run->projection_mode,
                  run->noise_mode, run->area_mode, run->ref_noise_mode, run->ref_signal_percentage, run->max_coupling,
                  run->min_linewidth, run->shift_variation, run->concentration_mode, run->which_norm,
                  run->ref_signal_ppm, run->user_factor, run->min_shift, run->lcms_mode, run->extern_file,
                  run->input_file);
    settings_save("subspecmatch.details2", "%d %f %d", run->check_ratios, run->max_ratio_diff,
                  run->check_disappearing);
    settings_save("subspecmatch.details_min_conc", "%d %f", run->check_min_conc, run->min_conc);
    settings_save("subspec_result_dir", "%s", run->result_folder);
}

// Returns 0 on a null run or cancel, otherwise the result of the form shown. A nonzero
// verification selects the verification form, with projection and area mode fixed; otherwise the
// usage form appears, with concentration mode and minimum shift fixed.
int subspectra_details_form(MatchRun* run, int verification) {
    if (!run) return 0;
    subspectra_details_load(run);
    run->lineshape_mode = 1;
    // These three were just filled from the settings, so they can only be switched off after the
    // load.
    run->check_ratios = 0;
    run->check_disappearing = 0;
    run->check_min_conc = 0;
    int result = 0;
    if (verification) {
        run->projection_mode = 0;
        run->area_mode = 1;
        result = edit_verification_options(&run->ref_noise_mode, &run->ref_signal_percentage, &run->ref_signal_ppm,
                                           &run->shift_variation, &run->min_shift, nullptr, &run->concentration_mode,
                                           &run->which_norm, &run->user_factor, &run->lcms_mode,
                                           std::span<char>(run->extern_file, kMatchNameSize),
                                           std::span<char>(run->input_file, kMatchNameSize));
        run->noise_mode = 2;
        run->noise_level = 0;
    } else {
        run->concentration_mode = 0;
        run->min_shift = -1.0f;
        result = edit_match_usage(&run->projection_mode, &run->noise_mode, &run->area_mode, &run->ref_noise_mode,
                                  &run->ref_signal_percentage, &run->shift_variation, nullptr,
                                  &run->ref_signal_ppm, &run->max_coupling, &run->min_linewidth);
    }
    run->show_fit = 0;
    if (result == 0) return 0;
    subspectra_details_save(run);
    // Comes after the save so that the stored factor survives. With a stored factor of 2.5 and
    // concentration mode 0, the run gets 0.0 and the setting still holds 2.5.
    if (run->concentration_mode == 0) run->user_factor = 0.0;
    return result;
}

// Like the verification form, but the user picks the norm from the items of the run's pattern, and
// the result file name is built from the chosen folder. Returns 0 on a null run, cancel, lack of
// memory or a folder name that is too long; in these cases nothing is saved.
int scaffold_verification_form(MatchRun* run) {
    if (!run) return 0;
    run->lineshape_mode = 1;
    subspectra_details_load(run);
    run->projection_mode = 0;
    run->area_mode = 1;
    run->ref_noise_mode = 2;
    run->concentration_mode = 1;
    run->check_ratios = 1;
    std::vector<std::string> labels;
    std::vector<const char*> choices;
    try {
        const int items = run->pattern ? std::min(run->pattern->count, static_cast<int>(run->pattern->items.size())) : 0;
        for (int i = 0; i < items; ++i) {
            const PatternItem& item = run->pattern->items[static_cast<std::size_t>(i)];
            char label[81];
            // The label shows the middle of the item's range: limits of 3.30 and 3.10 give "3.20
            // ppm" followed by the name. Labels are cut at 80 characters.
            const double mean = 0.5 * (static_cast<double>(item.w2_high) + static_cast<double>(item.w2_low));
            std::snprintf(label, sizeof label, "%.2f ppm %s", mean, item.name);
            labels.emplace_back(label);
        }
        // The pointers are taken only when all labels are in place, because a growing vector may
        // move its strings and leave earlier pointers dangling. The labels must also outlive the
        // form call.
        for (const std::string& l : labels) choices.push_back(l.c_str());
        choices.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory error");
        return 0;
    }
    // The stored index may come from a pattern with more items. With 3 labels an index of 5 falls
    // back to 0, as does any index from 0 up when there are no labels.
    if (run->which_norm >= static_cast<int>(labels.size())) run->which_norm = 0;
    const int result = edit_scaffold_verification(
        std::span<char>(run->input_file, kMatchNameSize), std::span<char>(run->result_folder, kMatchNameSize),
        &run->ref_signal_percentage, &run->ref_signal_ppm, &run->shift_variation, &run->min_shift,
        &run->max_ratio_diff, &run->check_disappearing, &run->which_norm, choices.data(), &run->user_factor,
        &run->check_min_conc, &run->min_conc);
    run->noise_mode = 2;
    run->noise_level = 0;
    run->show_fit = 0;
    if (result == 0) return 0;
    const std::string result_file = std::string(run->result_folder) + "/match";
    // The terminating null must fit too. As "/match" adds six characters, the folder name may have
    // at most the field size less seven.
    if (result_file.size() >= sizeof run->result_file) {
        file_error("result folder name too long", run->result_folder);  // a cut name would name another file
        return 0;
    }
    str_copy_n(run->result_file, result_file, sizeof run->result_file);
    subspectra_details_save(run);
    return result;
}

// Marks are inverted against the list: a nonzero mark means the entry is left out, a ticked line
// means mark 0. Returns 1 after rewriting the marks, 0 when there is nothing to show or the user
// cancels, and -1 when memory runs out; the marks change only with 1.
int match_select_entries(const char* title, const char* suffix, const char* const* names, const float* scores_a,
                         const float* scores_b, int* marks, int n, int extra) {
    if (!names || !marks || n < 1) return 0;
    // n is only an upper limit, as counting stops at the first null name: with n = 5 and names[2]
    // null, two entries are shown.
    int count = 0;
    while (count < n && names[count]) ++count;
    if (count == 0) return 0;
    std::vector<char> buffer;
    std::vector<const char*> items;
    std::vector<int> flags;
    try {
        buffer.assign(static_cast<std::size_t>(n) * 256, '\0');
        // Entries start at index 1, and the extra places stay null. Three entries take items 1 to
        // 3, with null at 0 and 4.
        items.assign(static_cast<std::size_t>(count) + 2, nullptr);
        flags.assign(static_cast<std::size_t>(count) + 1, 0);
    } catch (const std::bad_alloc&) {
        msg_info("Not enough memory, to show list of names");
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        char* line = &buffer[static_cast<std::size_t>(i) * 256];
        const double a = scores_a ? scores_a[i] : 0.0;
        const double b = scores_b ? scores_b[i] : 0.0;
        // The suffix goes only to entries that are ticked at the start. A null score array shows
        // as 0.000, and a line is cut at 255 characters.
        if (marks[i] != 0 || !suffix || !suffix[0])
            std::snprintf(line, 256, "%-65s   %5.3f  %5.3f", names[i], a, b);
        else
            std::snprintf(line, 256, "%-65s   %5.3f  %5.3f  %s", names[i], a, b, suffix);
        items[static_cast<std::size_t>(i) + 1] = line;
        flags[static_cast<std::size_t>(i) + 1] = marks[i] != 0 ? 0 : 1;
    }
    if (select_items(title, items.data(), flags.data(), count, extra) == 0) return 0;
    // Undoes both the shift by one and the inversion: a tick at flags[1] gives marks[0] = 0. Marks
    // beyond count are not touched.
    for (int i = 0; i < count; ++i) marks[i] = flags[static_cast<std::size_t>(i) + 1] != 0 ? 0 : 1;
    return 1;
}
