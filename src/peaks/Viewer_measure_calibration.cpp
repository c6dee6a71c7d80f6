// Calibration of spectra by a click or by a fitted reference line, the
// calibration check of a list of spectra, and the distance and intensity
// read-outs at the cursor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/korv_par_lib.h"
#include "display/cursor_lib.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "numerics/lib_1d_small_fits.h"
#include "patterns/trace_lib.h"
#include "peaks/Viewer_measure.h"
#include "peaks/peak_define.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"
#include "toolkit/checked_number.h"

namespace {

// Moves the ppm axes of spectra so that a reference line lies at its wanted value, and starts the
// distance and intensity read-outs. The commands take the current object, list its visible data
// sets and hold a CommandClaim while the mouse is in use. Calibration changes low_edge in the
// headers, and par_update_offset is the separate step that carries the change to disk. The
// advanced command and calibration_check share one path: point_of turns the ppm into a point,
// fit_line fits around it, and move_edges shifts the axis by the difference found.
constexpr const char kFittingProgress[] = "fitting reference peak";
constexpr const char kFittingDone[] = "fitting reference peak (+/- 0.2 ppm)";
constexpr const char kCheckProgress[] = "calibration check";
constexpr int kFlagsGauss = 2;

// An object that is not in the shell's state has a negative index, and nothing is drawn for it.
void draw_current(ShellRecord* shell, ViewerObject* object) {
    const int k = object_index(shell_viewer_state(shell), object);
    if (k >= 0) draw_object(shell, k);
}

// Both axes' edges of a header move by delta (1D headers keep both equal).
void move_edges(SpectrumHeader* h, float delta_0, float delta_1) {
    h->low_edge[0] += delta_0;
    h->low_edge[1] += delta_1;
}

// shift has a meaning only when ok is set; a failed fit leaves it at 0, which is also a valid ppm.
struct FoundLine {
    bool ok = false;
    float shift = 0.0f;  // ppm of the fitted line
};

// Fits the reference line near ppm in points lo .. hi (1-based, inclusive)
// of the data.
FoundLine fit_line(const SpectrumHeader& h, const std::int32_t* data, int size, int lo, int hi) {
    FoundLine line;
    // Callers pass a window around a point without regard to the ends of the data, so it is cut
    // here. A window of one point or none is refused.
    lo = std::max(lo, 1);
    hi = std::min(hi, size);
    if (data == nullptr || lo >= hi) return line;
    double position = 0.0;
    // lo - 1 turns the 1-based first point into a 0-based index, while hi, unchanged, is then the
    // index just after the last point: 100 to 200 is passed as 99 and 200. The fitted position is
    // 0-based too, hence the 1.0 added before the conversion to ppm.
    if (fit_reference_peak(h, data, nullptr, lo - 1, hi, kFlagsGauss, &position) != 0 || !std::isfinite(position))
        return line;
    float value = 0.0f;
    if (unit_point_to_value(&h, 1, static_cast<float>(position + 1.0), &value) != 0) return line;
    line.ok = true;
    line.shift = value;
    return line;
}

// The whole point of a ppm value, or false.
bool point_of(const SpectrumHeader& h, float ppm, int* point) {
    float p = 0.0f;
    // The limit of 1.0e9 keeps the value within the range of int before it is truncated; NaN and
    // infinity are refused first.
    if (unit_value_to_point(&h, 1, ppm, &p) != 0 || !std::isfinite(p) || std::fabs(p) > 1.0e9f) return false;
    return truncate_to(p, point);
}

}  // namespace

int reference_search_half_width(const SpectrumHeader* header) {
    if (header == nullptr || header->SI[0] <= 0) return 50;
    // In single precision, as the axis values are: 0.001 ppm per point
    // gives 200 points.
    const float per_point = std::fabs(header->width[0] / static_cast<float>(header->SI[0]));
    // Written as a negation so that NaN takes the default too, along with a zero width, which
    // would divide by zero below.
    if (!(per_point > 0.0f)) return 50;
    const double h = std::trunc(static_cast<double>(0.2f / per_point));
    // A width of 20 over 16384 points gives 0.00122 per point and a half width of 163; at 0.01 per
    // point the 20 points found are raised to 50. The upper limit keeps the cast to int in range.
    return h > 50.0 ? static_cast<int>(std::min(h, 1.0e9)) : 50;
}

// --- simple calibration -------------------------------------------------------------------

namespace {

// Mode 1: the edges of the first visible data set go to every later one.
void calibrate_from_first(ViewerObject* object, const int* shown, int n) {
    const SpectrumHeader* first = object_data_header(object, shown[0]);
    if (first == nullptr) return;
    // Starts at 1 because the first data set is the reference: it does not change and is not
    // written.
    for (int k = 1; k < n; ++k) {
        SpectrumHeader* h = object_data_header(object, shown[k]);
        if (h == nullptr) continue;
        h->low_edge[0] = first->low_edge[0];
        h->low_edge[1] = first->low_edge[1];
        par_update_offset(h, 0, nullptr);
    }
}

// Mode 0: a click and a typed ppm move the first visible data set; the
// later ones move by the same shifts.
void calibrate_by_click(ShellRecord* shell, ViewerObject* object, const int* shown, int n) {
    SpectrumHeader* header = object_data_header(object, shown[0]);
    float shift_0 = 0.0f, shift_1 = 0.0f;
    int update = 0;
    int done = 0;
    {
        // The claim lives only in this block, so it covers the click and not the update of the
        // other data sets.
        CommandClaim claim(shell, kCommandInteractive, 0);
        if (!claim.claimed()) return;
        // With 0 as the mode argument the two results are used as shifts of the axes;
        // advanced_calibration passes -1 and uses them as the clicked and the target ppm.
        done = mouse_fit_peak(header, object_data_region(object, shown[0]), object_data_rect(object, shown[0]),
                              &shift_0, &shift_1, 0, &update);
    }
    // Without a completed click the shifts mean nothing, so the other data sets stay where they
    // are.
    if (done != 1) return;
    for (int k = 1; k < n; ++k) {
        SpectrumHeader* h = object_data_header(object, shown[k]);
        if (h == nullptr) continue;
        // A 1D header keeps both edges equal, so shift_1 goes to both; a 2D header gets one shift
        // for each axis.
        if (h->dim_code == 1) move_edges(h, shift_1, shift_1);
        else move_edges(h, shift_0, shift_1);
        if (update == 1) par_update_offset(h, 0, nullptr);
    }
}

}  // namespace

void simple_calibration(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    ViewerObject* object = check_current_object(state, state->current, kKind1D | kKind2D, kPlaneRuleNo3D, nullptr);
    if (object == nullptr) return;
    int shown[kMaxDataSets];
    const int n = visible_data_sets(object, shown);
    // calibrate_by_click uses the first header without a test of its own, so a missing one has to
    // stop here.
    if (n == 0 || object_data_header(object, shown[0]) == nullptr) return;
    int mode = 0;
    // With a single data set there is nothing to align to it, so mode stays 0 without a question
    // or a look at the stored choice. The count includes hidden data sets; if only one is visible,
    // mode 1 changes nothing.
    if (object->data_set_count > 1) {
        mode = settings_load_int(kCalibrationModeKey, 0);
        // A result of 0 leaves before the save, so a cancelled question does not alter the stored
        // choice.
        if (ask_two_choices(kCalibrationTitle, kCalibrationText, kCalibrationChoice0, kCalibrationChoice1, &mode) == 0)
            return;
        settings_save_int(kCalibrationModeKey, mode);
    }
    if (mode == 1) calibrate_from_first(object, shown, n);
    else calibrate_by_click(shell, object, shown, n);
    draw_current(shell, object);
}

// --- advanced calibration ----------------------------------------------------------------

namespace {

// Undo record for one moved data set. index counts within the object's data sets, not within the
// list of visible ones.
struct EdgeChange {
    int index;
    float edges[2];  // before the command
};

// Fits the line near clicked_ppm in every visible data set and moves its
// edges so that the line lies at target_ppm. The data sets whose fit failed
// are counted in *failed and stay as they were.
std::vector<EdgeChange> fit_and_move(ViewerObject* object, const int* shown, int n, float clicked_ppm,
                                     float target_ppm, int* failed) {
    std::vector<EdgeChange> changed;
    // Set once, from the first data set that reaches the fit, and then used for all of them, so
    // the search window has the same number of points in each.
    int half_width = -1;
    show_progress(kFittingProgress, 0, n);
    for (int k = 0; k < n; ++k) {
        show_progress(kFittingProgress, k, n);
        const int i = shown[k];
        SpectrumHeader* h = object_data_header(object, i);
        const Region* region = object_data_region(object, i);
        const std::int32_t* data = object_data_points(object, i);
        // The smaller of the two sizes keeps the fit inside both the buffer and the header's
        // range; a missing header gives 0.
        const int size = std::min(object_data_point_count(object, i), h != nullptr ? h->SI[0] : 0);
        int point = 0;
        if (h == nullptr || region == nullptr || !point_of(*h, clicked_ppm, &point)) {
            ++*failed;
            continue;
        }
        if (half_width < 0) half_width = reference_search_half_width(h);
        // The window is also cut to the displayed region: point 5000 with half width 163 and a
        // region of 4900 to 6000 gives 4900 to 5163.
        const int lo = std::max(point - half_width, region->first_col);
        const int hi = std::min(point + half_width, region->last_col);
        const FoundLine line = fit_line(*h, data, size, lo, hi);
        if (!line.ok) {
            ++*failed;
            continue;
        }
        const float difference = line.shift - target_ppm;
        // The old edges must be stored before move_edges, as they are what a refusal puts back. A
        // line found at 0.03 with target 0.00 then lowers both edges by 0.03.
        changed.push_back({i, {h->low_edge[0], h->low_edge[1]}});
        move_edges(h, -difference, -difference);
        if (TraceView* trace = object_1d_data(object, i)) trace->columns = 0;
    }
    show_progress(kFittingDone, n, n);
    return changed;
}

void show_region_of_first(ShellRecord* shell, ViewerObject* object) {
    if (const Region* r = object_data_region(object, 0)) {
        // The region is copied because r leads into the object that the next call is given to
        // change.
        const Region region = *r;
        model_set_display_region(shell, object, object_data_header(object, 0), &region, 0);
    }
    draw_current(shell, object);
}

}  // namespace

void advanced_calibration(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    ViewerObject* object = check_current_object(state, state->current, kKind1D, kPlaneRuleNo3D, nullptr);
    if (object == nullptr) return;
    int shown[kMaxDataSets];
    const int n = visible_data_sets(object, shown);
    SpectrumHeader* header = n > 0 ? object_data_header(object, shown[0]) : nullptr;
    if (header == nullptr) return;
    float clicked = 0.0f, target = 0.0f;
    {
        CommandClaim claim(shell, kCommandInteractive, 0);
        if (!claim.claimed()) return;
        if (mouse_fit_peak(header, object_data_region(object, shown[0]), object_data_rect(object, shown[0]),
                           &clicked, &target, -1, nullptr) != 1)
            return;
    }
    int failed = 0;
    // The new edges are set in memory and drawn first, so the question below is asked with the
    // result on screen.
    const std::vector<EdgeChange> changed = fit_and_move(object, shown, n, clicked, target, &failed);
    show_region_of_first(shell, object);
    if (ask_yes_no(kUpdateParametersQuestion) != 1) {
        // Only data sets that were moved are listed, and their headers were found when they were
        // moved, so h needs no null test here.
        for (const EdgeChange& c : changed) {
            SpectrumHeader* h = object_data_header(object, c.index);
            h->low_edge[0] = c.edges[0];
            h->low_edge[1] = c.edges[1];
        }
        show_region_of_first(shell, object);
    } else {
        // Unlike the fit, this runs over hidden data sets as well, and over those whose fit
        // failed, with their edges as they stand. The first failure ends the loop with a single
        // message.
        for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
            SpectrumHeader* h = object_data_header(object, i);
            if (h != nullptr && par_update_offset(h, 0, nullptr) != 0) {
                msg_info(kParametersNotUpdated);
                break;
            }
        }
    }
    // Reported whichever answer was given, since the failed fits concern the spectra and not the
    // update on disk.
    if (failed > 0) {
        char text[96];
        std::snprintf(text, sizeof text, kReferenceNotFitted, failed);
        msg_info(text);
    }
}

// --- calibration check -------------------------------------------------------------------

int calibration_check(const char* const* paths, int n, float reference_ppm, float tolerance, int update,
                      int* outside, int* fitted, int* within) {
    int n_fitted = 0, n_within = 0;
    // Cleared for all n entries first, because a spectrum that cannot be read or fitted is skipped
    // and would keep whatever the caller had there. A 0 therefore does not prove a spectrum good;
    // compare fitted with n.
    if (outside != nullptr)
        for (int i = 0; i < n; ++i) outside[i] = 0;
    show_progress(kCheckProgress, 0, n);
    for (int i = 0; paths != nullptr && i < n; ++i) {
        show_progress(kCheckProgress, i, n);
        if (paths[i] == nullptr) continue;
        SpectrumHeader h{};
        h.DataTypeCode = kDataNmr;
        if (fb_read(&h, paths[i]) != 0 || h.SI[0] <= 0) continue;
        std::vector<std::int32_t> data;
        try {
            data.assign(static_cast<std::size_t>(h.SI[0]), 0);
        } catch (const std::bad_alloc&) {
            continue;
        }
        int point = 0;
        if (io_read_1d(&h, data) != 0 || !point_of(h, reference_ppm, &point)) continue;
        const int half_width = reference_search_half_width(&h);
        // No display region applies here, so the window may reach past either end of the data, and
        // fit_line cuts it.
        const FoundLine line = fit_line(h, data.data(), h.SI[0], point - half_width, point + half_width);
        if (!line.ok) continue;
        ++n_fitted;
        const float difference = line.shift - reference_ppm;
        // Judged before any update: a line at 0.05 with reference 0.00 and tolerance 0.01 counts
        // as outside even when its edges are then moved by -0.05 and written.
        if (std::fabs(difference) <= tolerance) ++n_within;
        else if (outside != nullptr) outside[i] = 1;
        if (update == 1) {
            move_edges(&h, -difference, -difference);
            par_update_offset(&h, 0, nullptr);
        }
    }
    show_progress(kCheckProgress, n, n);
    if (fitted != nullptr) *fitted = n_fitted;
    if (within != nullptr) *within = n_within;
    // A skipped path leaves n_fitted below n and so gives -1. An empty list, n = 0, gives 0.
    return n_fitted == n && n_within == n ? 0 : -1;
}

// --- read-outs ---------------------------------------------------------------------------

namespace {

constexpr ObjectKind kReadoutKinds = kKind1D | kKind2D | kKind3D | kKind4D | kKindUv1D | kKindUv2D |
                                     kKindChromatogram | kKindMs1D | kKindMs2D | kKindLoading;

}  // namespace

void distance_readout_cb(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    ViewerObject* object = check_current_object(state, state->current, kReadoutKinds, kPlaneRulePlanes, nullptr);
    if (object == nullptr) return;
    int shown[kMaxDataSets];
    if (visible_data_sets(object, shown) == 0) return;
    const int i = shown[0];
    // Declared at function level, so the claim is held until mouse_distance has returned.
    CommandClaim claim(shell, kCommandInteractive, 0);
    if (!claim.claimed()) return;
    mouse_distance(object_data_header(object, i), object_data_region(object, i), object_data_rect(object, i), -1);
}

void intensity_readout_cb(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr || state->current == nullptr) return;
    // The flag bits are masked out so that the kind can be compared by equality. 3D and 4D are
    // caught before check_current_object, so that the user gets this message.
    const ObjectKind kind = state->current->kind & ~kKindFlag;
    if (kind == kKind3D || kind == kKind4D) {
        msg_info(kNotFor3d);
        return;
    }
    ViewerObject* object =
        check_current_object(state, state->current, kReadoutKinds & ~(kKind3D | kKind4D), kPlaneRuleNo3D, nullptr);
    if (object == nullptr || has_derived_data_sets(object)) return;
    int shown[kMaxDataSets];
    if (visible_data_sets(object, shown) == 0) return;
    const int i = shown[0];
    SpectrumHeader* headers[1] = {object_data_header(object, i)};
    const Region* regions[1] = {object_data_region(object, i)};
    const GrRect* rects[1] = {object_data_rect(object, i)};
    // Null makes the read-out load a 1D spectrum from its file instead; a 2D data set is read from
    // its file in either case.
    const std::int32_t* points[1] = {object_data_point_count(object, i) > 0 ? object_data_points(object, i)
                                                                             : nullptr};
    CommandClaim claim(shell, kCommandInteractive, 0);
    if (!claim.claimed()) return;
    show_intensities_at_cursor(headers, regions, rects, points, 1, 0);
}
