// The carbon count from an HSQC and an HMBC spectrum, handed to the
// sum-formula command as presets.
#include "peaks/Viewer_measure_carbon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "chemistry/ms_formula_wizard.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "peaks/Viewer_measure.h"
#include "peaks/Viewer_measure_select.h"
#include "peaks/peak_define.h"
#include "peaks/peak_file_pick.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "vuvod/exclusion_lib.h"

namespace {

// The picking region in ppm: {1H, 13C} corners.
constexpr float kPickCorner1[2] = {11.0f, 250.0f};
constexpr float kPickCorner2[2] = {0.1f, 1.0f};
// Noise ranges (F2 high, low; F1 high, low) and factor.
constexpr float kNoiseF2High = -0.1f, kNoiseF2Low = -1.0f;
constexpr float kNoiseF1High = 120.0f, kNoiseF1Low = 10.0f;
constexpr float kNoiseFactor = 10.0f;
constexpr float kClusterF1Hz = 40.0f, kClusterF2Hz = 20.0f;
constexpr int kPickFilters = 25;
// The aromatic window, bounds included.
constexpr float kAromaticC[2] = {80.0f, 140.0f};
constexpr float kAromaticH[2] = {6.0f, 9.0f};
constexpr double kMaxDbePreset = 300.0;

// The result of the unit conversion is not checked. v starts at 0, so a conversion that writes
// nothing yields 0.0.
float axis_value(const SpectrumHeader* h, int axis, float point) {
    float v = 0.0f;
    unit_point_to_value(h, axis, point, &v);
    return v;
}

// Replaces the first entry closer than tol by the mean; false when none is.
bool refine_first_close(std::vector<float>* list, float value, float tol) {
    // The first entry in range wins, not the nearest, so the order of the peaks affects the
    // result. With {100.0, 100.5}, value 100.4 and tol 0.5, the entry 100.0 is taken although
    // 100.5 is closer.
    for (float& c : *list)
        if (std::fabs(c - value) < tol) {
            // The newest value has half the weight, so this is no plain average, and later values
            // are compared with the moved entry. 100.0, 100.2 and 100.4 give 100.1, then 100.25,
            // where the average is 100.2.
            c = (c + value) / 2.0f;
            return true;
        }
    return false;
}

// Hz divided by SF in MHz is ppm, so 40 Hz at SF 100 is 0.4 ppm. An SF of 0 gives tolerance 0,
// which the strict comparison never meets: nothing is merged and each peak becomes its own entry.
float tolerance_ppm(const SpectrumHeader* h, float hz) { return h->SF[0] != 0.0f ? hz / h->SF[0] : 0.0f; }

// The first visible data set of the object (0 when none is marked).
int first_visible(ViewerObject* o) {
    int index[1] = {0};
    return visible_data_sets(o, index) > 0 ? index[0] : 0;
}

}  // namespace

void collect_hsqc_carbons(const SpectrumHeader* header, std::span<const PeakRecord> peaks, float tol_hsqc,
                          CarbonCount* count) {
    // correlations and aromatic count peaks, while with_h counts carbons. Two peaks at 128.0/7.2
    // and 128.1/7.4 ppm with tolerance 0.4 leave one carbon at 128.05 but add 2 to both counters.
    for (const PeakRecord& p : peaks) {
        ++count->correlations;
        const float c = axis_value(header, 1, p.w1);
        const float h = axis_value(header, 2, p.w2);
        if (!refine_first_close(&count->with_h, c, tol_hsqc)) count->with_h.push_back(c);
        // The test uses the shifts of the peak itself, not the merged mean, so it does not depend
        // on the order of the peaks.
        if (c >= kAromaticC[0] && c <= kAromaticC[1] && h >= kAromaticH[0] && h <= kAromaticH[1])
            ++count->aromatic;
    }
}

void merge_hmbc_carbons(const SpectrumHeader* header, std::span<const PeakRecord> peaks, float tol_hsqc,
                        float tol_hmbc, CarbonCount* count) {
    // The carbons with H are tried first, so that an HMBC peak of such a carbon only refines its
    // shift. With {128.0} and tol_hmbc 0.6, a peak at 128.5 moves the entry to 128.25; a following
    // one at 128.9 is then 0.65 away and goes on to the list without H.
    for (const PeakRecord& p : peaks) {
        const float c = axis_value(header, 1, p.w1);
        if (refine_first_close(&count->with_h, c, tol_hmbc)) continue;
        if (refine_first_close(&count->without_h, c, tol_hsqc)) continue;
        count->without_h.push_back(c);
    }
}

void carbon_count_combine(const SpectrumHeader* hsqc, const SpectrumHeader* hmbc,
                          std::span<const PeakRecord> hsqc_peaks, std::span<const PeakRecord> hmbc_peaks,
                          CarbonCount* count) {
    *count = CarbonCount{};
    const float tol_hsqc = tolerance_ppm(hsqc, kCarbonHsqcToleranceHz);
    const float tol_hmbc = tolerance_ppm(hmbc, kCarbonHmbcToleranceHz);
    // This must run before the merge. With with_h still empty, each HMBC shift would end up among
    // the carbons without H.
    collect_hsqc_carbons(hsqc, hsqc_peaks, tol_hsqc, count);
    merge_hmbc_carbons(hmbc, hmbc_peaks, tol_hsqc, tol_hmbc, count);
}

double carbon_aromatic_preset(int aromatic) {
    if (aromatic <= 0) return 0.0;
    // Four needs this branch, since the formula below would already give 3.0 x (4 / 4 + 1) = 6.0.
    // Below, 5 to 7 give 6.0 and 8 to 11 give 9.0.
    if (aromatic <= 4) return 3.0;
    return 3.0 * (aromatic / 4 + 1);
}

int carbon_count_pick(const SpectrumHeader* header, std::vector<PeakRecord>* peaks) {
    Region area{};
    region_full(header, &area);
    region_from_value_pair(header, &area, kPickCorner1, kPickCorner2);
    // The ppm window is fixed and can reach beyond the recorded spectrum, so the clamp has to
    // follow the conversion to points.
    region_clamp(header, &area);
    // Solvent and reference signals are excluded; when they cannot be found
    // (unknown solvent, other nuclei) the pick runs without exclusions.
    ExclusionRegion exclusions[kExclusionSlots] = {};
    int exclusion_count = 0;
    if (get_auto_exclusions(header, 1, 1, nullptr, 1, exclusions, &exclusion_count, nullptr) < 0)
        exclusion_count = 0;
    std::vector<PeakRecord> picked;
    int n = 0;
    // The exclusion count is capped at the size of the array passed with it. Only the return value
    // decides about success; n is not looked at, so an empty list can be a valid result.
    if (file_peak_pick(header->path, &area, 1, 0, kNoiseF2High, kNoiseF2Low, kNoiseF1High, kNoiseF1Low,
                       kNoiseFactor, exclusions, std::min(exclusion_count, kExclusionSlots), kClusterF1Hz,
                       kClusterF2Hz, kPickFilters, &picked, &n) != 0) {
        msg_info(kCarbonCountPickFailed);
        return -1;
    }
    *peaks = std::move(picked);
    return 0;
}

int carbon_count_pick_pair(const SpectrumHeader* hsqc, const SpectrumHeader* hmbc,
                           std::vector<PeakRecord>* hsqc_peaks, std::vector<PeakRecord>* hmbc_peaks,
                           int* carbons_with_h, int* carbons_without_h, int* correlations, int* aromatic) {
    std::vector<PeakRecord> a, b;
    if (carbon_count_pick(hsqc, &a) != 0) return -1;
    if (carbon_count_pick(hmbc, &b) != 0) return -1;
    CarbonCount c;
    // The count reads a and b through spans, so it has to be finished before the two lists are
    // moved to the caller.
    carbon_count_combine(hsqc, hmbc, a, b, &c);
    *carbons_with_h = static_cast<int>(c.with_h.size());
    *carbons_without_h = static_cast<int>(c.without_h.size());
    *correlations = c.correlations;
    *aromatic = c.aromatic;
    *hsqc_peaks = std::move(a);
    *hmbc_peaks = std::move(b);
    return 0;
}

void carbon_count_cb(plat::Window widget, void* window, void* call_data) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    ViewerObject* objects[2] = {};
    if (select_spectrum_pair(shell, &objects[0], &objects[1], kKind2D, kKind2D, kCarbonCountQuestion,
                             kCarbonCountHsqcClick, kCarbonCountHmbcClick, kCarbonCountHsqcLoad,
                             kCarbonCountHmbcLoad) != 0)
        return;
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    redraw_viewer(widget, shell, call_data);
    const int sets[2] = {first_visible(objects[0]), first_visible(objects[1])};
    const SpectrumHeader* hsqc = object_data_header(objects[0], sets[0]);
    const SpectrumHeader* hmbc = object_data_header(objects[1], sets[1]);
    place_new_object(shell, 0);
    invalidate_layout(state);
    redraw_viewer(widget, shell, call_data);
    // The check waits until the layout and redraw steps are done, so they also run when a header
    // is missing.
    if (hsqc == nullptr || hmbc == nullptr) return;

    std::vector<PeakRecord> lists[2];
    int with_h = 0, without_h = 0, correlations = 0, aromatic = 0;
    // Both picks must succeed before a list is replaced. If the HMBC pick fails, both data sets
    // keep their old peaks, even though the HSQC was picked.
    if (carbon_count_pick_pair(hsqc, hmbc, &lists[0], &lists[1], &with_h, &without_h, &correlations, &aromatic) != 0)
        return;
    // The picked lists replace the old ones of both data sets.
    for (int k = 0; k < 2; ++k) {
        set_peak_list(objects[k], sets[k], std::move(lists[k]));
        objects[k]->data_sets[sets[k]].peaks_changed = 1;
        redraw_overlay(shell, objects[k]);
    }
    char text[256];
    // The arguments follow the order of the placeholders: 9 carbons with H and 4 without are
    // reported as 13 C atoms (9 CH, 4 quart. C).
    std::snprintf(text, sizeof text, kCarbonCountResult, with_h + without_h, with_h, without_h, correlations,
                  aromatic);
    msg_info(text);
    // The claim is given up before the sum-formula command starts, so this count no longer holds
    // it by then.
    claim.release();
    mass_to_sum_formula(shell, nullptr, 0, 0.0, 0.0, 0.0, correlations, with_h + without_h,
                            carbon_aromatic_preset(aromatic), kMaxDbePreset);
}
