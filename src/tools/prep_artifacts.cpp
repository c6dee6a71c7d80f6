/*
 * Replaces a stretch of a 1D spectrum that holds an artefact, working in place on the integer
 * values of the object's working data. The command asks for a method, makes a backup, has the user
 * click a segment where the method needs one, and redraws at the end. The row functions know just
 * a span and two end points; the functions that take an object fetch that span, change it and add
 * the history entry. A replacement needs 0 <= p1 < p2 < size, and a refused segment leaves the row
 * as it was. Methods without a segment hand over to the peak module.
 */
#include "tools/prep_artifacts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/axis_units.h"
#include "data/fb_lib.h"
#include "data/lineshape_filter.h"
#include "data/region.h"
#include "display/cursor_lib.h"
#include "display/display_types.h"
#include "display/window_lib.h"
#include "forms/edit_lib_4.h"
#include "forms/edit_lib_series.h"
#include "peaks/deconvolution_1d.h"
#include "peaks/fit_adapter_1d.h"
#include "peaks/peak_define.h"
#include "peaks/peak_manual.h"
#include "peaks/peak_removal.h"
#include "patterns/lib_3d_2.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "tools/Viewer_preparation.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "toolkit/checked_number.h"

namespace {

// Settings keys that keep the last chosen method and half filter width, so that the next run of
// the command starts from them.
constexpr char kPaMethodKey[] = "prep_remove_artificial";
constexpr char kPaSmoothKey[] = "linear_segment_smooth";
constexpr char kPaPickPrompt[] = "click left at 1. point, then left at 2. point";
constexpr char kPaFirstHelp[] = "First left click to first and second point of region\nTo quit without definition, hit ESC";
constexpr char kPaSecondHelp[] = "You need another left click to define 2. point\nTo quit without definition, hit ESC";

// The half width of a symmetric window centred on p that stays in n points.
int pa_clipped(int w, int p, int n) { return std::max(0, std::min({w, p, n - 1 - p})); }

// An empty row fails for any end points, because p2 > p1 >= 0 cannot lie below a size of 0. That
// is how data that are not 1D are turned away: pa_row hands back an empty span for them. The cast
// is reached only once p2 is known to be positive.
bool pa_segment_ok(std::span<const int32_t> y, int p1, int p2) {
    return p1 >= 0 && p1 < p2 && static_cast<std::size_t>(p2) < y.size();
}

// Window items of a segment (end points counted from 0, rows 0) after head.
int pa_record_segment(ViewerObject* o, const char* keyword, std::string arguments, int p1, int p2) {
    // The window items are appended to this function's own copy of the arguments, and the history
    // gets an entry only after they have been added successfully.
    const Region r{0, 0, p1, p2};
    if (history_put_window(&r, &arguments) != 0) return -1;
    append_command_history(&o->history, keyword, arguments.c_str());
    return 0;
}

std::span<int32_t> pa_row(ViewerObject* o, int i) {
    PrepData d = prep_working_data(o, i);
    return d.dim == 1 ? d.values : std::span<int32_t>{};
}

}  // namespace

// For t from 0 to 1 the four weights are not negative and sum to 1, so a result stays between the
// smallest and largest of its control values. At t = 0.5 they are 1/8, 3/8, 3/8 and 1/8. Either
// output pointer may be null when the caller wants one coordinate.
void bezier_point(double x0, double y0, double x3, double y3, double x1, double y1, double x2, double y2, double t,
                  int* x, int* y) {
    const double u = 1.0 - t;
    const double a = u * u * u, b = 3.0 * t * u * u, c = 3.0 * t * t * u, d = t * t * t;
    if (x != nullptr) *x = truncate_held<int>(x0 * a + x1 * b + x2 * c + x3 * d);
    if (y != nullptr) *y = truncate_held<int>(y0 * a + y1 * b + y2 * c + y3 * d);
}

// Working in place means that the left half of a window already holds smoothed values, so the loop
// direction affects the result. Near the row's ends the window shrinks on both sides alike: w = 3
// at p = 1 gives m = 1, a mean of three points, while the first and last points of the row get m =
// 0 and keep their values.
void prep_smooth_segment_mean(std::span<int32_t> y, int p1, int p2, int w) {
    const int n = static_cast<int>(y.size());
    if (w < 1 || n < 1) return;
    for (int p = std::max(p1, 0); p <= std::min(p2, n - 1); ++p) {
        const int m = pa_clipped(w, p, n);
        if (m > 0) y[static_cast<std::size_t>(p)] = moving_average_at(y.data() + p, m);
    }
}

void prep_smooth_segment(std::span<int32_t> y, int p1, int p2, int half_width) {
    const int n = static_cast<int>(y.size());
    if (half_width < 1 || n < 1) return;
    for (int p = std::max(p1, 0); p <= std::min(p2, n - 1); ++p) {
        const int m = pa_clipped(half_width, p, n);
        double factor = 1.0;
        // The table is chosen for the clipped half width, not the requested one. With half_width =
        // 5, p = 3 uses the table for 3, p = 1 the three-point mean, and p = 0 stays unchanged. An
        // empty table also leads to the three-point mean.
        const std::span<const int32_t> table = m >= 2 ? savgol_coefficients(m, &factor) : std::span<const int32_t>{};
        if (!table.empty())
            y[static_cast<std::size_t>(p)] = savgol_at(y.data() + p, m, factor, table);
        else if (m >= 1)
            y[static_cast<std::size_t>(p)] = moving_average_at(y.data() + p, 1);
    }
}

bool prep_line_segment_row(std::span<int32_t> y, int p1, int p2, int half_width) {
    if (!pa_segment_ok(y, p1, p2)) return false;
    const int64_t y1 = y[static_cast<std::size_t>(p1)];
    // The difference of two 32-bit values may need 64 bits. The division drops the remainder: from
    // 100 to 205 over 10 points the slope is 10, the last written point becomes 190, and y[p2]
    // keeps 205. The smoothing evens out the step of 15 that is left there.
    const int64_t slope = (static_cast<int64_t>(y[static_cast<std::size_t>(p2)]) - y1) / (p2 - p1);
    for (int i = p1; i < p2; ++i) y[static_cast<std::size_t>(i)] = static_cast<int32_t>((i - p1) * slope + y1);
    // A half width of 0 returns at once and leaves the bare line, which prep_deconvolve_segment
    // uses as its starting point.
    prep_smooth_segment(y, p1, p2, half_width);
    return true;
}

bool prep_bezier_segment_row(std::span<int32_t> y, int p1, int p2) {
    if (!pa_segment_ok(y, p1, p2)) return false;
    const int n = p2 - p1;
    const auto lowest = std::min_element(y.begin() + p1, y.begin() + p2 + 1);
    // The lowest value and both end values are read before the loop, because the loop overwrites
    // the points they come from.
    const double m = *lowest;
    const double k = static_cast<double>(lowest - (y.begin() + p1));
    const double y0 = y[static_cast<std::size_t>(p1)], y3 = y[static_cast<std::size_t>(p2)];
    for (int i = 0; i < n; ++i) {
        int value = 0;
        // Both inner control points sit on the lowest value, so the curve dips toward it without
        // having to reach it. With n = 4, ends of 80 and 40 and a lowest value of 8, i = 2 gives
        // 10 + 3 + 3 + 5 = 21.
        bezier_point(0.0, y0, n, y3, k, m, k, m, static_cast<double>(i) / n, nullptr, &value);
        y[static_cast<std::size_t>(p1 + i)] = value;
    }
    // The loop stops before p2, but the smoothing includes it, so the curve's join to the
    // untouched data is smoothed too.
    prep_smooth_segment(y, p1, p2, 2);
    return true;
}

int prep_linear_segment(ViewerObject* object, int i, int p1, int p2, int half_width, int record) {
    std::span<int32_t> y = pa_row(object, i);
    if (!prep_line_segment_row(y, p1, p2, half_width)) return -1;
    // Without record the replacement is just an intermediate step, and the caller is responsible
    // for the history entry.
    if (!record) return 0;
    char head[32];
    std::snprintf(head, sizeof head, "%s=%d", "HWIDTH", half_width);
    return pa_record_segment(object, "PREP_LINEAR_SEGMENT", head, p1, p2);
}

int prep_bezier_segment(ViewerObject* object, int i, int p1, int p2, int record) {
    std::span<int32_t> y = pa_row(object, i);
    if (!prep_bezier_segment_row(y, p1, p2)) return -1;
    return record ? pa_record_segment(object, "PREP_BEZIER", "", p1, p2) : 0;
}

// --- picking a segment -----------------------------------------------------------------

void prep_trace_point_pixel(const Region* region, const GrRect* rect, int point, const TraceView* trace, int* x,
                            int* y) {
    if (region == nullptr || rect == nullptr || x == nullptr || y == nullptr) return;
    const int span = region->last_col - region->first_col;
    // A region with more points than the window has pixels is squeezed, and a smaller one is never
    // stretched. For 1000 points in 500 pixels the scale is 0.5, so the point 301 places after the
    // first gives 150.5 + 0.5, entry 151, whose pair starts at index 604.
    const double scale = span > 0 ? std::min(1.0, static_cast<double>(rect->w) / span) : 1.0;
    const int entry = static_cast<int>((point - region->first_col) * scale + 0.5);
    // The drawing buffer holds two (x, y) pairs per column: the first pair
    // of the entry's column.
    const std::size_t at = 4 * static_cast<std::size_t>(std::max(entry, 0));
    // Both coordinates must lie inside the buffer. Without a trace, or for a point outside it, the
    // position falls back to the middle of the window's height.
    if (trace != nullptr && entry >= 0 && entry < trace->columns && at + 1 < trace->points.size()) {
        *x = trace->points[at];
        *y = trace->points[at + 1];
    } else {
        *x = rect->x + entry;
        *y = rect->y + rect->h / 2;
    }
}

namespace {

// The axis value under the pointer's x position; false when it cannot be
// converted.
bool pa_pointer_value(const SpectrumHeader* h, const Region* region, const GrRect* rect, float* value) {
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(region, rect, &fx, &fy);
    return pixel_to_value(h, region, 2, gr_pointer_x(), rect->x, fx, value) == 0;
}

// The point under the pointer's x position, 0 when it cannot be converted.
int pa_pointer_point(const SpectrumHeader* h, const Region* region, const GrRect* rect) {
    float value = 0.0f;
    int32_t point = 0;
    // Zero marks a failed conversion, since points count from 1 here. prep_pick_segment takes 1
    // off, the end point becomes -1, and pa_segment_ok then refuses the segment.
    if (!pa_pointer_value(h, region, rect, &value)) return 0;
    if (unit_value_to_point_int(h, 2, value, &point) != 0) return 0;
    return point;
}

// The cursor read-out of the pointer's x position in the window's status
// line.
void pa_show_read_out(SpectrumHeader* h, const Region* region, const GrRect* rect) {
    float value = 0.0f;
    if (!pa_pointer_value(h, region, rect, &value)) return;
    GrRect status{};
    window_status_line_rect(rect, &status, kStatusLineChars * g_draw_geometry.char_width);
    char text[160];
    cursor_text_full(h, text, sizeof text, value, 0.0f, nullptr);
    window_text_box(&status, text, gr_foreground_colour());
}

}  // namespace

int prep_pick_segment(ShellRecord* shell, ViewerObject* object, int* p1, int* p2) {
    const int i = prep_current_index(object);
    SpectrumHeader* h = object_data_header(object, i);
    const Region* region = object_data_region(object, i);
    const GrRect* rect = object_data_rect(object, i);
    const TraceView* trace = object_1d_data(object, i);
    // The trace is not required: without it the rubber line runs at the middle height of the
    // window.
    if (h == nullptr || region == nullptr || rect == nullptr || p1 == nullptr || p2 == nullptr) return -1;
    CommandClaim claim(shell, kCommandInteractive, 0, true);
    if (!claim.claimed()) return -1;
    // The rubber line is erased by restoring pixmap 0, which is possible only if that pixmap is in
    // use.
    const bool saved = gr_pixmap_used(0) != 0;
    int points[2] = {0, 0}, picked = 0, anchor_x = 0, anchor_y = 0, last_x = -1;
    {
        MessageLinePrompt prompt(kPaPickPrompt);
        while (picked < 2) {
            const int code = gr_wait_event(1);
            if (code == kEventEscape) break;
            // Button 3 shows the help that matches the number of points picked so far, and the
            // press does not count as a pick.
            if (gr_button3_down()) {
                gr_wait_button3_up();
                msg_info(picked == 0 ? kPaFirstHelp : kPaSecondHelp);
                continue;
            }
            // After the first pick the line is redrawn only when the pointer's x position has
            // changed, not on each event.
            if (picked == 1 && gr_pointer_x() != last_x) {
                // The rubber line from the first point to the trace under the pointer.
                int x = 0, y = 0;
                prep_trace_point_pixel(region, rect, pa_pointer_point(h, region, rect), trace, &x, &y);
                if (saved) gr_pixmap_restore(0);
                gr_warp_pointer(x, y);
                // The position is read back after the warp, so that the jump onto the trace is not
                // taken for a new movement by the user.
                last_x = gr_pointer_x();
                gr_set_colour(gr_highlight_colour());
                gr_move_to(anchor_x, anchor_y);
                gr_line_to(x, y);
            }
            pa_show_read_out(h, region, rect);
            if (!gr_button1_down()) continue;
            gr_wait_button1_up();
            points[picked] = pa_pointer_point(h, region, rect);
            // The line starts on the trace at the picked point, not at the height where the user
            // clicked.
            if (picked == 0) prep_trace_point_pixel(region, rect, points[0], trace, &anchor_x, &anchor_y);
            last_x = gr_pointer_x();
            ++picked;
        }
    }
    if (saved) gr_pixmap_restore(0);
    // ESC before the second click ends here with the outputs untouched. Otherwise the clicks may
    // come in either order: points 301 and 120 become p1 = 119 and p2 = 300. Two clicks on the
    // same point still return 0, and the row functions refuse that segment later.
    if (picked < 2) return -1;
    *p1 = std::min(points[0], points[1]) - 1;
    *p2 = std::max(points[0], points[1]) - 1;
    return 0;
}

// --- segment fit ------------------------------------------------------------------------

int prep_deconvolve_segment(ShellRecord* shell, ViewerObject* object, int i, int p1, int p2, int function,
                            double fgauss, double hwb, int half_width) {
    // The bare line takes the artefact out first, so that the fit sees only what remains. This
    // call also checks the segment, which the later loops over p1 and p2 rely on.
    if (prep_linear_segment(object, i, p1, p2, 0, 0) != 0) return -1;
    std::span<int32_t> y = pa_row(object, i);
    SpectrumHeader* h = object_data_header(object, i);
    const Region* shown = object_data_region(object, i);
    auto* d1 = dynamic_cast<DataSet1D*>(object->data_sets[i].record.get());
    if (h == nullptr || shown == nullptr || d1 == nullptr) return -1;
    PeakBlock* block = &d1->peaks;
    // The second entry stands in when the first is zero. A half width of 3.0 at 0.5 per point
    // gives a width of 6 points, and with no usable value the width is 1.
    const double hz = h->hz_per_point[0] != 0.0f ? h->hz_per_point[0] : h->hz_per_point[1];
    const int width = hz != 0.0 ? static_cast<int>(hwb / hz) : 1;
    // The data set's own list is put aside while the user picks the peaks.
    PeakBlock saved = std::move(*block);
    *block = PeakBlock{};
    msg_info("Now define all remaining peaks in current visible region");
    manual_peak_pick(shell);
    // Only the positions are kept from the picked peaks, each moved to a local maximum of the row.
    // The data set's own list goes back before the fit, so the exits further down cannot lose it.
    std::vector<int> centres;
    for (const PeakRecord& peak : block->peaks)
        centres.push_back(find_local_maximum(y.data(), static_cast<int>(y.size()), static_cast<int>(peak.w2)));
    *block = std::move(saved);
    char text[160];
    std::snprintf(text, sizeof text, "Deconvolution of %d peaks (%d data points) in progress,\n please wait",
                  static_cast<int>(centres.size()), shown->last_col - shown->first_col);
    morvena_info(text);
    // The model has the size of the whole row, so model and data share the same indices although
    // the fit covers only the shown region.
    std::vector<int32_t> model(y.size(), 0);
    PeakFit1dRequest rq;
    rq.centres = centres.data();
    rq.n = static_cast<int>(centres.size());
    rq.width = width;
    rq.first = shown->first_col;
    rq.last = shown->last_col;
    rq.code = function;
    rq.fraction = fgauss;
    PeakFit1dOutputs out;
    out.sum = model.data();
    // Picking no peak counts as a failed fit, and peak_fit_1d is then not called.
    const int fitted = centres.empty() ? -1 : peak_fit_1d(*h, y.data(), rq, out);
    clear_info_line();
    if (fitted < 0) {
        msg_info("Deconvolution failed");
        return 0;
    }
    char head[192];
    std::snprintf(head, sizeof head, "FUNCTION=%d FGAUSS=%f HWB=%f %s=%d START=%d END=%d ", function, fgauss, hwb,
                  "HWIDTH", half_width, p1, p2);
    std::string arguments = head;
    std::vector<int32_t> positions(centres.begin(), centres.end());
    // The complete argument text is built before the model enters the row, so a list of centres
    // that the history cannot take ends the call before the fit is applied.
    std::string trial = arguments;
    const bool fits = history_put_int_list(positions.data(), static_cast<int>(positions.size()), "fit", &trial) == 0 &&
                      history_put_window(shown, &trial) == 0;
    if (!fits) return -1;
    // Only the segment takes the model's values; outside it the measured data stay, although the
    // peaks were fitted over the whole shown region.
    for (int p = p1; p < p2; ++p) y[static_cast<std::size_t>(p)] = model[static_cast<std::size_t>(p)];
    prep_smooth_segment_mean(y, p1, p2 - 1, half_width);
    prep_refresh_data_set(object, i);
    redraw_viewer(nullptr, shell, nullptr);
    append_command_history(&object->history, "PREP_NONLINEAR_SEGMENT", trial.c_str());
    return 0;
}

// --- the command --------------------------------------------------------------------------

void prep_remove_artifacts(ShellRecord* shell) {
    ViewerObject* o = prep_check_object(shell, kPrepKinds1D);
    if (o == nullptr) return;
    int method = settings_load_int(kPaMethodKey, 0);
    if (ask_remove_artifacts(&method) != 1) return;
    settings_save_int(kPaMethodKey, method);
    // The full data must be present before the backup is taken, and the backup must precede the
    // methods below, which change the data in place.
    if (prep_ensure_full_data(o) != 0) return;
    prep_backup_data(o, 1);
    const int i = prep_current_index(o);
    ViewerState* state = shell_viewer_state(shell);
    int p1 = 0, p2 = 0;
    int shape = 2, algorithm = 0, constraints = 0, mode = 2;
    double fraction = 0.6, width_hz = 3.0, gwidth = 0.0;
    switch (method) {
        case 0: {
            if (prep_pick_segment(shell, o, &p1, &p2) != 0) return;
            // The width is asked for after the segment has been picked; cancelling either one
            // returns before any data are changed.
            int32_t w = settings_load_int(kPaSmoothKey, 2);
            if (ask_long_limited("Half filter width", "Edge smoothing by mean filtering", &w, 12) != 1) return;
            settings_save_int(kPaSmoothKey, w);
            prep_linear_segment(o, i, p1, p2, w, 1);
            break;
        }
        case 1:
            if (linefit_settings(&shape, &fraction, &width_hz, &gwidth, &algorithm, &constraints) != 0) return;
            if (prep_pick_segment(shell, o, &p1, &p2) != 0) return;
            // The last argument smooths the inserted model with a three-point mean.
            prep_deconvolve_segment(shell, o, i, p1, p2, shape, fraction, width_hz, 1);
            break;
        case 2:
            if (symline_settings(&mode) != 0) return;
            symmetrize_peaks(state, o, mode);
            break;
        case 3:
            if (linefit_settings(&shape, &fraction, &width_hz, &gwidth, &algorithm, &constraints) != 0) return;
            interactive_deconvolution(state, o, shape, fraction, width_hz);
            break;
        case 4:
            if (prep_pick_segment(shell, o, &p1, &p2) != 0) return;
            prep_bezier_segment(o, i, p1, p2, 1);
            break;
        default:
            return;
    }
    prep_refresh_display(o);
    prep_draw_object(shell, o);
}
