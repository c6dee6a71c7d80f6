// Commands over the visible spectra of the current object: the T2 fit of a
// 2D series, the baseline offset of 1D spectra and their text export.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <utility>

#include "data/fb_lib.h"
#include "data/io_pipe.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "patterns/buildup_lib.h"
#include "peaks/Viewer_measure.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_services.h"
#include "viewer/model/model_redraw.h"

namespace {

ViewerObject* current_of_kind(ShellRecord* shell, ObjectKind kind) {
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return nullptr;
    return check_current_object(state, state->current, kind, kPlaneRuleNo3D, nullptr);
}

void draw_current(ShellRecord* shell, ViewerObject* object) {
    ViewerState* state = shell_viewer_state(shell);
    // The index is looked up at the time of drawing, and an object that is not found is not drawn.
    const int k = object_index(state, object);
    if (k >= 0) draw_object(shell, k);
}

// The truncated point of a ppm value of axis 1, 0 when it has none.
int truncated_point(const SpectrumHeader* header, double ppm) {
    float p = 0.0f;
    // A failed conversion gives 0, which correct_offset() refuses as a border, so such a spectrum
    // stays unchanged.
    if (unit_value_to_point(header, 1, static_cast<float>(ppm), &p) != 0 || !std::isfinite(p)) return 0;
    // The clamp comes before the cast because converting a float beyond the int range is
    // undefined.
    return static_cast<int>(std::clamp(std::trunc(static_cast<double>(p)), -1.0e9, 1.0e9));
}

// Subtracts the truncated mean of points lo .. hi (both included, data
// indices) from every point; false when the region is outside the data.
bool correct_offset(std::span<std::int32_t> data, int si, int lo, int hi) {
    // The borders may come in either order; the checks and the sum below rely on lo being the
    // smaller one.
    if (lo > hi) std::swap(lo, hi);
    if (lo < 2 || hi >= si || hi >= static_cast<int>(data.size())) return false;
    // Summing in double avoids the overflow that a 32-bit sum of many large points would run into.
    double sum = 0.0;
    for (int p = lo; p <= hi; ++p) sum += data[static_cast<std::size_t>(p)];
    // Truncation goes towards zero: ten points with the sum -107 have the mean -10.7 and the
    // offset -10, so a point of 5 becomes 15.
    const auto offset = static_cast<std::int64_t>(std::trunc(sum / (hi - lo + 1)));
    // The difference is formed in 64 bits and limited to the 32-bit range, so an extreme point
    // stops at the limit instead of wrapping round.
    for (std::int32_t& v : data)
        v = static_cast<std::int32_t>(std::clamp<std::int64_t>(v - offset, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
    return true;
}

}  // namespace

// Collects the headers of the visible data sets, checks them and hands them to the fit in one
// call. The checks come before the command state is claimed, so their early returns have nothing
// to release.
void t2_fit_command(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerObject* object = current_of_kind(shell, kKind2D);
    if (object == nullptr) return;
    int shown[kMaxDataSets];
    const int n = visible_data_sets(object, shown);
    SpectrumHeader* headers[kMaxDataSets] = {};
    int count = 0;
    for (int k = 0; k < n; ++k) {
        const int i = shown[k];
        SpectrumHeader* h = object_data_header(object, i);
        if (h == nullptr) continue;
        // Edited peaks are stored before the status bit is read, so the test and the fit both come
        // after the store.
        if (object->data_sets[i].peaks_changed) store_peak_list(object, i);
        // One spectrum without integrated peaks stops the whole command; it is not left out of the
        // series.
        if ((h->status_bits & kStatusPeaksIntegrated) == 0) {
            file_error(kT2NotIntegrated, data_set_name(object, i));
            return;
        }
        // Headers are packed without gaps, so count can be smaller than n when a data set has no
        // header.
        headers[count++] = h;
    }
    if (count < 3) {
        msg_info(kT2TooFewSpectra);
        return;
    }
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    BuildupFitParams params;
    buildup_fitpar_defaults(&params);
    params.fit_type = kBuildupFitT2;
    int choice = 0;
    char report[kFbPathSize + 64] = {};
    // Valid because at least three headers were found. The region and rectangle of the first
    // visible data set serve for the whole series.
    const int first = shown[0];
    const int r = buildup_fit(headers, object_data_region(object, first), object_data_rect(object, first), count,
                                  &params, object->bgr_spec, &choice, report, static_cast<int>(sizeof report));
    if (r == 0 && report[0] != '\0') show_text_window(report, 0, -1);
    // Released before the redraw, so the drawing runs with the command state free.
    claim.release();
    draw_current(shell, object);
}

void baseline_offset_check(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerObject* object = current_of_kind(shell, kKind1D);
    if (object == nullptr) return;
    double left = 10.5, right = 10.0;
    if (settings_load(kBaselineKey, "%F %F", &left, &right) != 0) {
        // A load that fails part way may have changed one border, so both are set back to the
        // defaults.
        left = 10.5;
        right = 10.0;
    }
    // Leaving the form with 0 ends the command before the borders are saved or a point is changed.
    if (ask_region_borders(&left, &right, kBaselineFormTitle) == 0) return;
    settings_save(kBaselineKey, "%F %F", left, right);
    int shown[kMaxDataSets];
    const int n = visible_data_sets(object, shown);
    for (int k = 0; k < n; ++k) {
        const int i = shown[k];
        const SpectrumHeader* h = object_data_header(object, i);
        int32_t* points = object_data_points(object, i);
        const int size = object_data_point_count(object, i);
        if (h == nullptr || points == nullptr || size <= 0) continue;
        // The ppm borders are converted with each spectrum's own header, since the same ppm can
        // fall on different points. A spectrum whose region lies outside its data is left as it
        // is, and its trace is not reset.
        if (correct_offset(std::span<std::int32_t>(points, static_cast<std::size_t>(size)), h->SI[0],
                           truncated_point(h, left), truncated_point(h, right)))
            if (TraceView* trace = object_1d_data(object, i)) trace->columns = 0;
    }
    draw_current(shell, object);
    // Declining the question skips the write-back; the corrected points stay in memory and on
    // screen.
    if (ask_yes_no(kUpdateSpectraQuestion) != 1) return;
    int compressed = 0, failures = 0;
    // The write-back goes through the object's data sets up to kMaxDataSets, not just the visible
    // ones corrected above.
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        const int r = write_back_1d_points(object, i);
        if (r == 1) ++compressed;
        else if (r < 0) ++failures;
    }
    // Complete success is silent; the message gives the two counts when at least one is above 0.
    if (compressed == 0 && failures == 0) return;
    char text[160];
    std::snprintf(text, sizeof text, kBaselineWriteFailed, compressed, failures);
    msg_info(text);
}

void save_spectra_as_text(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerObject* object = current_of_kind(shell, kKind1D);
    if (object == nullptr) return;
    int shown[kMaxDataSets];
    const int n = visible_data_sets(object, shown);
    int from_base = 0;
    for (int k = 0; k < n; ++k) {
        const int i = shown[k];
        const SpectrumHeader* h = object_data_header(object, i);
        const int32_t* points = object_data_points(object, i);
        if (h == nullptr) continue;
        // Either flag is enough to skip the spectrum; it is counted for the message at the end
        // instead of being exported.
        if (h->file_flags & (kFbFileCompressedOnly | kFileFromSpectraBase)) {
            ++from_base;
            continue;
        }
        // Takes the smaller of the points held and the size in the header, so the export does not
        // read past the array. A negative header size counts as 0 and is skipped.
        const int size = std::min(object_data_point_count(object, i), std::max(h->SI[0], 0));
        if (points == nullptr || size <= 0) continue;
        export_tsv(h, std::span<const std::int32_t>(points, static_cast<std::size_t>(size)));
    }
    if (from_base == 1) {
        msg_info(kTsvOneFromBase);
    } else if (from_base > 1) {
        char text[96];
        std::snprintf(text, sizeof text, kTsvManyFromBase, from_base);
        msg_info(text);
    }
}
