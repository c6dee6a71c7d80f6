/*
 * Turns a noise-level choice into integer thresholds for the data sets of an object, and uses the
 * stored threshold for line shape analysis. The dialog loads the last settings, lets the user edit
 * them, saves them and then computes by mode; the define command stores the result for the current
 * data set and adds a history entry. The cutoff function takes its mode and numbers from the
 * caller instead of the dialog. Line shape analysis starts from the stored threshold and, for a 2D
 * object, can hand over to the noise deletion of the region tool, which reads that same threshold.
 */
#include "tools/prep_noise.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/noise.h"
#include "data/shared_records.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "peaks/peak_auto_pick.h"
#include "peaks/peak_define.h"
#include "toolkit/settings_store.h"
#include "tools/Viewer_preparation.h"
#include "tools/prep_regions.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/match_lib.h"

namespace {

// Loading and saving share this format, so both argument lists must keep its order: mode, the four
// area borders, factor, level, ratio and the two neglect switches.
constexpr char kPnNoiseFormat[] = "%d %f %f %f %f %f %d %f %d %d";
constexpr char kPnShapeQuestion[] =
    "Automated line shape analysis may eliminate peaks\nwhich are not well resolved\nPerform simple noise removal "
    "instead ?";

int32_t pn_region_noise(SpectrumHeader* h, const float area[4], float factor) {
    // The area array holds left, right, bottom, top, while the call takes the bottom and top pair
    // first, so the indices run 2, 3, 0, 1.
    return static_cast<int32_t>(data_region_noise(h, area[2], area[3], area[0], area[1], 0, factor, -1, 0));
}

}  // namespace

PrepNoiseSettings prep_load_noise_settings() {
    PrepNoiseSettings s;
    // Stored values go into a second record first, so a load that fails part way leaves the
    // defaults in s untouched.
    PrepNoiseSettings read;
    int level = 0;
    if (settings_load(kPrepNoiseKey, kPnNoiseFormat, &read.mode, &read.area[0], &read.area[1], &read.area[2],
                      &read.area[3], &read.factor, &level, &read.ratio, &read.neglect_solvent,
                      &read.neglect_reference) == 0) {
        s = read;
        s.level = level;
    }
    if (s.ratio < 0.0f || s.ratio > 100.0f) s.ratio = 5.0f;
    return s;
}

void prep_save_noise_settings(const PrepNoiseSettings& s) {
    settings_save(kPrepNoiseKey, kPnNoiseFormat, s.mode, s.area[0], s.area[1], s.area[2], s.area[3], s.factor,
                  static_cast<int>(s.level), s.ratio, s.neglect_solvent, s.neglect_reference);
}

int prep_noise_level_dialog(ShellRecord* shell, ViewerObject* object, int i, int32_t* threshold,
                            std::vector<int32_t>* thresholds, PrepNoiseSettings* settings) {
    if (object == nullptr || threshold == nullptr || thresholds == nullptr || settings == nullptr) return -1;
    SpectrumHeader* h = object_data_header(object, i);
    if (h == nullptr) return -1;
    PrepNoiseSettings s = prep_load_noise_settings();
    {
        CommandClaim claim(shell, kCommandBusy, 0);
        if (!claim.claimed()) return -1;
        if (edit_noise_level(h->dim_code, &s.mode, &s.area[0], &s.area[1], &s.area[2], &s.area[3], &s.factor,
                             &s.level, &s.ratio, &s.neglect_solvent, &s.neglect_reference) != 1)
            return -1;
    }
    // Saved before the thresholds are computed, so the user's answers come back in the next dialog
    // even if the computation below fails.
    prep_save_noise_settings(s);
    const int n = std::min(object->data_set_count, 256);
    // At most 256 data sets get a threshold. The list has at least one entry, so the lookup at the
    // end has something to read even for an object without data sets. Entries the switch does not
    // fill stay 0, for instance that of a data set without a header.
    thresholds->assign(static_cast<std::size_t>(std::max(n, 1)), 0);
    switch (s.mode) {
        case kThresholdByNumber:
            std::fill(thresholds->begin(), thresholds->end(), s.level);
            break;
        case kThresholdFromNoise:
            for (int j = 0; j < n; ++j)
                if (SpectrumHeader* hj = object_data_header(object, j))
                    (*thresholds)[static_cast<std::size_t>(j)] = pn_region_noise(hj, s.area, s.factor);
            break;
        case kThresholdInteractive:
            if (define_threshold_interactively(shell, object, i, *thresholds, 0) != 0) return -1;
            break;
        case kThresholdRatio:
            for (int j = 0; j < n; ++j) {
                SpectrumHeader* hj = object_data_header(object, j);
                if (hj == nullptr) continue;
                ExclusionRegion regions[kExclusionSlots]{};
                int count = 0;
                // When the exclusions cannot be determined, count goes back to 0 and the ratio is
                // taken without excluded regions. A ratio that fails for one data set ends the
                // whole dialog with -1, leaving *threshold and *settings unwritten.
                if (get_auto_exclusions(hj, s.neglect_solvent, s.neglect_reference, nullptr, 1, regions, &count,
                                        nullptr) < 0)
                    count = 0;
                if (threshold_from_ratio(hj, -1, s.ratio, &(*thresholds)[static_cast<std::size_t>(j)], {}, regions,
                                         count) != 0)
                    return -1;
            }
            break;
        default:
            break;
    }
    *threshold = (*thresholds)[static_cast<std::size_t>(std::clamp(i, 0, std::max(n - 1, 0)))];
    *settings = s;
    return 0;
}

int prep_define_noise(ShellRecord* shell, ViewerObject* object) {
    const int i = prep_current_index(object);
    int32_t threshold = 0;
    std::vector<int32_t> all;
    PrepNoiseSettings s;
    if (prep_noise_level_dialog(shell, object, i, &threshold, &all, &s) != 0) return -1;
    set_data_set_threshold(object, i, threshold);
    char head[160];
    std::snprintf(head, sizeof head, "THRESHOLD=%d FACTOR=%f THRES_MODE=%d RATIO=%f", threshold, s.factor, s.mode,
                  s.ratio);
    std::string arguments = head;
    // The threshold is already stored at this point, so a failure to add the area loses the
    // history entry but still returns success.
    if (history_put_region(s.area, &arguments) != 0) return 0;
    append_command_history(&object->history, "PREP_NOISE", arguments.c_str());
    return 0;
}

int prep_cutoff_by_mode(ShellRecord* shell, ViewerObject* object, int i, int mode, const float area[4],
                        float factor, float ratio, int exclusion_count, const ExclusionRegion* exclusions,
                        int32_t* cutoff) {
    SpectrumHeader* h = object_data_header(object, i);
    if (h == nullptr || cutoff == nullptr) return -1;
    switch (mode) {
        case kThresholdByNumber:
            *cutoff = h->D8;
            return 0;
        case kThresholdFromNoise:
            *cutoff = pn_region_noise(h, area, factor);
            return 0;
        case kThresholdInteractive: {
            // The cursor definition works on a list for the whole object, so one is made with an
            // entry per data set, and entry i is taken from it.
            std::vector<int32_t> all(static_cast<std::size_t>(std::max(object->data_set_count, 1)), 0);
            if (define_threshold_interactively(shell, object, i, all, 0) != 0) return -1;
            *cutoff = all[static_cast<std::size_t>(i)];
            return 0;
        }
        case kThresholdRatio: {
            // Here the ratio is measured with the values of the working copy passed in, whereas
            // the dialog passes an empty list of values.
            PrepData d = prep_working_data(object, i);
            int32_t t = 0;
            if (threshold_from_ratio(h, -1, ratio, &t, d.values, exclusions, exclusion_count) != 0) return -1;
            *cutoff = t;
            return 0;
        }
        default:
            return 0;
    }
}

void prep_define_noise_command(ShellRecord* shell) {
    ViewerObject* o = prep_check_object(shell, kPrepKinds);
    if (o == nullptr) return;
    prep_warn_single_spectrum(o);
    prep_define_noise(shell, o);
}

void prep_lineshape_command(ShellRecord* shell) {
    ViewerObject* o = prep_check_object(shell, kPrepKinds);
    if (o == nullptr || prep_ensure_full_data(o) != 0) return;
    prep_backup_data(o, 1);
    const int i = prep_current_index(o);
    int32_t threshold = data_set_threshold(o, i);
    {
        CommandClaim claim(shell, kCommandBusy, 0);
        if (!claim.claimed()) return;
        if (ask_int_titled("Confirm the threshold for the automatic compression", &threshold,
                           "enter an integer number") != 1)
            return;
    }
    // The confirmed number is stored before the paths split, because the noise deletion reads the
    // threshold from the object, while the line shape analysis gets it as an argument.
    set_data_set_threshold(o, i, threshold);
    if ((o->kind & ~kKindFlag) == kKind2D && ask_yes_no(kPnShapeQuestion) == 1) {
        prep_region_command(shell, kPrepWholeSpectrum);
        return;
    }
    prep_lineshape_analysis(o, i, threshold, nullptr, 0, 1);
    prep_refresh_display(o);
    prep_draw_object(shell, o);
}
