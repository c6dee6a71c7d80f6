/*
 * Fits line shapes to the picked peaks of a displayed 2D region and turns the result into peak
 * volumes, derived data sets and a text report. deconvolve_2d drives the work: it takes widths in
 * Hz from the form or the batch defaults, converts them to half widths in points, gathers the
 * peaks with select_peaks and hands both to peak_fit_2d. Parameters, volumes, errors and labels
 * all run in the order of FitPeaks, whose index list leads back to the records of the peak list.
 * The report code works on plain spans and can also format results that come from elsewhere.
 */
#include "peaks/deconvolution_2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "forms/edit_lib_2.h"
#include "peaks/deconvolution_1d.h"
#include "peaks/fit_adapter_1d.h"
#include "peaks/fit_adapter_2d.h"
#include "peaks/peak_define.h"
#include "peaks/prep_data.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

namespace {

constexpr char kSettingsKey[] = "linefit_2d_par";
// Load and save share this format, so its order (line shape, w1 width, w2 width, algorithm) has to
// match the arguments of both calls in linefit_2d_settings.
constexpr char kSettingsFormat[] = "%d %F %F %d";
constexpr double kLorentzFraction = 0.8;
// Margin in half widths. It widens the fit region, keeps peaks off the data edges and is also
// passed to the fit as its line extent, so the three stay consistent.
constexpr double kMarginFactor = 5.0;

// The peaks taken into one fit.
struct FitPeaks {
    // Entry k belongs to positions[2k], positions[2k + 1] and labels[k]; select_peaks appends to
    // all three together.
    std::vector<int> index;              // in the data set's list
    std::vector<std::int32_t> positions;  // (w1, w2) pairs, truncated
    std::vector<std::string> labels;
    int count() const { return static_cast<int>(index.size()); }
};

// The list's peaks strictly inside the displayed region that keep the
// margins from the data edges, in list order, at most 512.
FitPeaks select_peaks(const PeakRecord* peaks, int count, const Region& shown, const SpectrumHeader& h, int m1,
                      int m2) {
    FitPeaks out;
    for (int k = 0; k < count && out.count() < kDeconvolution2dMaxPeaks; ++k) {
        const PeakRecord& p = peaks[k];
        const double w1 = p.w1, w2 = p.w2;
        // Both tests are written as a negated conjunction, so a NaN position fails them and the
        // peak is skipped.
        if (!(w1 > shown.first_row && w1 < shown.last_row && w2 > shown.first_col && w2 < shown.last_col)) continue;
        // With SI[0] = 1024 and m1 = 10, w1 must lie above 10 and below 1014, which leaves room
        // for the flanks of the line inside the data.
        if (!(w1 > m1 && w1 < h.SI[0] - m1 && w2 > m2 && w2 < h.SI[1] - m2)) continue;
        out.index.push_back(k);
        out.positions.push_back(static_cast<std::int32_t>(w1));
        out.positions.push_back(static_cast<std::int32_t>(w2));
        // strnlen stops at the end of the name field, so a name that fills it without a terminator
        // is still read correctly. An unnamed peak gets a blank, so its label is never empty.
        out.labels.emplace_back(p.name[0] != '\0' ? std::string(p.name, strnlen(p.name, sizeof p.name)) : " ");
    }
    return out;
}

const char* fit_failure_text(int code) {
    if (code == -2) return "Deconvolution was stopped automatically\ndue to convergence problems.";
    if (code == -1) return "Deconvolution was stopped automatically\ndue to ill conditioned matrices.";
    return "Deconvolution was stopped due\nto internal problems\n";
}

// The fitted matrices as derived data sets of the object, with the shown
// region; the viewer's input mode is kept.
void show_fitted_matrices(ShellRecord* viewer, const SpectrumHeader& header, const Region& shown,
                          std::span<const std::int32_t> fitted, std::span<const std::int32_t> per_peak,
                          const FitPeaks& peaks, std::span<const double> volumes) {
    ViewerState* state = shell_viewer_state(viewer);
    const int saved_mode = state != nullptr ? state->input_mode : 0;
    auto add = [&](std::span<const std::int32_t> matrix, const char* name) {
        ViewerObject* o = new_derived_object(viewer, &header, kKind2D, 0, 2, matrix, name);
        // Without a data set, last would become -1 below.
        if (o == nullptr || o->data_set_count < 1) return;
        const int last = o->data_set_count - 1;
        model_set_display_region(viewer, o, object_data_header(o, last), &shown, last);
    };
    add(fitted, "fitted 2D data");
    const std::size_t cells = fitted.size();
    // per_peak is empty in batch mode, for too many peaks or when its memory could not be had;
    // then just the sum is shown.
    for (int k = 0; !per_peak.empty() && k < peaks.count(); ++k) {
        char name[256];
        // k + 1 is the number the report prints for the same peak, so a data set can be matched to
        // its row.
        std::snprintf(name, sizeof name, "peak %d  I = %.3f  %s", k + 1, volumes[static_cast<std::size_t>(k)],
                      peaks.labels[static_cast<std::size_t>(k)].c_str());
        // per_peak holds one full matrix per peak, one after another: with 1000 cells, peak k = 2
        // occupies cells 2000 to 2999.
        add(per_peak.subspan(static_cast<std::size_t>(k) * cells, cells), name);
    }
    if (state != nullptr) state->input_mode = saved_mode;
}

// One report cell: value and its error, "<0.001" for errors below 0.001.
void report_cell(std::string& out, const char* lead, double value, double error) {
    char cell[96];
    // An error of 0.0004 would print as 0.000 and look exact, so it appears as <0.001, while
    // 0.0123 prints as 0.012.
    if (error < 0.001)
        std::snprintf(cell, sizeof cell, "%s%6.3f (%6s)", lead, value, "<0.001");
    else
        std::snprintf(cell, sizeof cell, "%s%6.3f (%6.3f)", lead, value, error);
    out += cell;
}

// Converts a point position to the unit of the axis. The axis is counted from 1 here (1 is w1, 2
// is w2), unlike the header arrays, which start at 0. A failed conversion gives 0.0.
float deconv2d_axis_value(const SpectrumHeader* h, int axis, double point) {
    float v = 0.0f;
    if (unit_point_to_value(h, axis, static_cast<float>(point), &v) != 0) v = 0.0f;
    return v;
}

// Appends printf-formatted text.
template <class... A>
void append(std::string& out, const char* format, A... values) {
    // Longer text is cut to 511 characters by snprintf, not written past the buffer.
    char line[512];
    std::snprintf(line, sizeof line, format, values...);
    out += line;
}

}  // namespace

void default_widths_2d(const SpectrumHeader* header, double widths[2]) {
    if (widths == nullptr) return;
    // The narrow test comes first, so a spectrum that is both narrow and symmetric gets the narrow
    // widths. A null header falls through to the last pair.
    if (header != nullptr && dataset_narrow_2d(header)) {
        widths[0] = 0.7;
        widths[1] = 4.5;
    } else if (header != nullptr && dataset_is_symmetric_2d(header)) {
        widths[0] = 9.0;
        widths[1] = 9.0;
    } else {
        widths[0] = 80.0;
        widths[1] = 10.0;
    }
}

int linefit_2d_settings(int* line_shape, double widths[2], int* algorithm) {
    if (line_shape == nullptr || widths == nullptr || algorithm == nullptr) return -1;
    int shape = 1, algo = 0;
    double w[2] = {3.0, 3.0};
    if (settings_load(kSettingsKey, kSettingsFormat, &shape, &w[0], &w[1], &algo) != 0) {
        // A failed load resets all four values, so no partly read setting is mixed with the
        // defaults.
        shape = 1;
        w[0] = w[1] = 3.0;
        algo = 0;
    }
    // The form edits the local copies. Unless it answers 1, nothing is saved and the caller's
    // variables stay as they were.
    if (edit_line_shape_defaults_2d(&shape, w, &algo) != 1) return -1;
    settings_save(kSettingsKey, kSettingsFormat, shape, w[0], w[1], algo);
    *line_shape = shape;
    widths[0] = w[0];
    widths[1] = w[1];
    *algorithm = algo;
    return 0;
}

std::string deconvolution_report_2d_text(const SpectrumHeader* header, const Region* region,
                                         std::span<const double> params, std::span<const double> param_errors,
                                         std::span<const double> volumes, std::span<const double> volume_errors,
                                         std::span<const std::string> labels, int line_shape, int n) {
    std::string out;
    // n < 0 is tested before the products, because 5u * n is unsigned and a negative n would wrap
    // to a huge size. Spans that are too short give an empty text; labels are not checked here
    // since missing ones are tolerated below.
    if (header == nullptr || region == nullptr || n < 0 || params.size() < 5u * n || param_errors.size() < 5u * n ||
        volumes.size() < static_cast<std::size_t>(n) || volume_errors.size() < static_cast<std::size_t>(n))
        return out;
    append(out, "%d peaks in region w1 = %.3f - %.3f ppm", n, deconv2d_axis_value(header, 1, region->first_row),
           deconv2d_axis_value(header, 1, region->last_row));
    append(out, "   w2 = %.3f - %.3f ppm\n\n", deconv2d_axis_value(header, 2, region->first_col),
           deconv2d_axis_value(header, 2, region->last_col));
    out += line_shape == 0 ? "function: lorentz" : "function: gauss";
    out += "\nError estimates are given in parenthesis\n\n";
    append(out, "%-8s  %-32s   %-16s  %-16s  %-32s", "peak", "shifts", "intensity", "integral", "HWH (Hz)");
    out += "\n";
    // Column 2 of the 5 values per peak is the intensity. The normalization works on a copy, so
    // the caller's parameters keep their data units.
    std::vector<double> p(params.begin(), params.begin() + 5 * n);
    normalize_column_to_max(p.data(), n, 2, 5);
    // Position errors are distances, so they need just a factor, whereas the positions go through
    // the axis conversion. For a width of 12 ppm over 1024 points, an error of 0.5 points becomes
    // about 0.006 ppm.
    const double ppm1 = header->width[0] / std::max(header->SI[0], 1);
    const double ppm2 = header->width[1] / std::max(header->SI[1], 1);
    const double hz1 = header->hz_per_point[0], hz2 = header->hz_per_point[1];
    for (int k = 0; k < n; ++k) {
        const double* v = p.data() + 5 * k;
        const double* e = param_errors.data() + 5 * k;
        append(out, "  %-6d", k + 1);
        report_cell(out, "  ", deconv2d_axis_value(header, 1, v[0]), e[0] * ppm1);
        report_cell(out, "  ", deconv2d_axis_value(header, 2, v[1]), e[1] * ppm2);
        report_cell(out, "   ", v[2], e[2]);
        report_cell(out, "   ", volumes[static_cast<std::size_t>(k)], volume_errors[static_cast<std::size_t>(k)]);
        // Half widths come in points and are printed in Hz, the reverse of the division by
        // hz_per_point in deconvolve_2d.
        report_cell(out, "   ", v[3] * hz1, e[3] * hz1);
        report_cell(out, "   ", v[4] * hz2, e[4] * hz2);
        if (static_cast<std::size_t>(k) < labels.size() && !labels[static_cast<std::size_t>(k)].empty())
            append(out, "  %s", labels[static_cast<std::size_t>(k)].c_str());
        out += "\n";
    }
    return out;
}

int write_deconvolution_report_2d(const SpectrumHeader* header, const Region* region, std::span<const double> params,
                                  std::span<const double> param_errors, std::span<const double> volumes,
                                  std::span<const double> volume_errors, std::span<const std::string> labels,
                                  int line_shape, int n) {
    // Checked before the text function does its own test, because header->path is read here first.
    if (header == nullptr || region == nullptr) return -1;
    char path[1024];
    if (session_file_path(path, sizeof path, kDeconvolution2dReport) != 0) return -1;
    std::string text = text_header_text("Deconvolution of spectrum", header->path);
    text += deconvolution_report_2d_text(header, region, params, param_errors, volumes, volume_errors, labels,
                                         line_shape, n);
    return store_shown_report(path, text);
}

void show_deconvolution_result_2d() {
    char path[1024];
    if (session_file_path(path, sizeof path, kDeconvolution2dReport) != 0) return;
    show_text_window(path, 0, -1);
}

int deconvolve_2d(ShellRecord* viewer, ViewerObject* object, int i, int batch) {
    SpectrumHeader* header = object_data_header(object, i);
    const Region* shown_ptr = object_data_region(object, i);
    // The index is checked before data_sets[i] is touched, and the cast yields null for a record
    // that is not a 2D data set; both cases end in the -1 below.
    auto* data = object != nullptr && i >= 0 && i < object->data_set_count
                     ? dynamic_cast<DataSet2D*>(object->data_sets[i].record.get())
                     : nullptr;
    if (header == nullptr || shown_ptr == nullptr || data == nullptr) return -1;
    // A copy, so the region used for selection, display and report stays the same throughout the
    // run.
    const Region shown = *shown_ptr;
    // Settings: the form, or the batch choice.
    int shape = 1, algorithm = 1;
    double widths[2] = {0.0, 0.0};
    // Batch mode keeps the initial line shape 1 and algorithm 1 and sets just the widths; the form
    // replaces all of them.
    if (batch)
        default_widths_2d(header, widths);
    else if (linefit_2d_settings(&shape, widths, &algorithm) != 0)
        return -1;
    double half[2] = {widths[0] / header->hz_per_point[0], widths[1] / header->hz_per_point[1]};
    // Smaller start widths would make the line functions divide by 0.
    for (double& h : half)
        if (!(h >= kMinStartHalfWidth)) h = kMinStartHalfWidth;
    // The whole matrix with the fitted-data matrix behind it.
    if (prep_ensure_full_data(object) != 0) return -1;
    // The factors are widened before the multiplication, so large matrices do not overflow int.
    const std::size_t cells = static_cast<std::size_t>(header->SI[0]) * static_cast<std::size_t>(header->SI[1]);
    if (cells == 0 || data->matrix.size() < 2 * cells) return -1;
    const std::span<std::int32_t> matrix(data->matrix.data(), cells);
    const std::span<std::int32_t> fitted(data->matrix.data() + cells, cells);
    // Clears what an earlier fit may have left in the second half of the buffer.
    std::fill(fitted.begin(), fitted.end(), 0);
    // The fit region: the shown region widened by the margins.
    const int m1 = static_cast<int>(half[0] * kMarginFactor + 0.5);
    const int m2 = static_cast<int>(half[1] * kMarginFactor + 0.5);
    Region fit_region{shown.first_row - m1, shown.last_row + m1, shown.first_col - m2, shown.last_col + m2};
    // Widening can push the limits past the data: first_row = 2 with m1 = 10 gives -8.
    region_clamp(header, &fit_region);
    // Peaks are chosen from the shown region, not the widened one; the added margin is there for
    // the line flanks.
    const FitPeaks peaks = select_peaks(peak_list(object, i), peak_count(object, i), shown, *header, m1, m2);
    const int n = peaks.count();
    if (n == 0) {
        if (batch) return 0;
        msg_info("No picked peaks found in current region");
        return -1;
    }
    std::vector<std::int32_t> per_peak;
    if (!batch && n <= kDeconvolution2dMaxShownPeaks) {
        try {
            // If the allocation fails, per_peak stays empty and the fit runs on without the
            // single-peak matrices.
            per_peak.assign(static_cast<std::size_t>(n) * cells, 0);
        } catch (const std::bad_alloc&) {
            char text[96];
            std::snprintf(text, sizeof text, "Not enough memory to show %d fittes peaks", n);
            msg_info(text);
        }
    }
    std::vector<double> params(5 * static_cast<std::size_t>(n) + 1, 0.0), errors(5 * static_cast<std::size_t>(n), 0.0);
    std::vector<double> volumes(static_cast<std::size_t>(n), 0.0), volume_errors(static_cast<std::size_t>(n), 0.0);
    morvena_info("2D deconvolution in progress");
    // The fit's last argument is a number, not the form's choice: 2n for algorithm 1, so 14 for 7
    // peaks, and 0 otherwise.
    const int algorithm_value = algorithm == 1 ? 2 * n : 0;
    const int result = peak_fit_2d(*header, matrix.data(), peaks.positions.data(), n, half, &fit_region, shape,
                                   kLorentzFraction, params.data(), fitted.data(),
                                   per_peak.empty() ? nullptr : per_peak.data(), volumes.data(), volume_errors.data(),
                                   errors.data(), kMarginFactor, algorithm_value);
    clear_info_line();
    // Leaving here keeps the peak records and the previous report untouched.
    if (result < 0) {
        msg_info(fit_failure_text(result));
        return -1;
    }
    // Volumes and their relative errors into the records.
    const double scale = fb_intensity_scale(header);
    PeakRecord* records = peak_list(object, i);
    for (int k = 0; k < n; ++k) {
        // Maps fit order back to list order: if list entries 2 and 5 were selected, k = 1 writes
        // to record 5.
        PeakRecord& p = records[peaks.index[static_cast<std::size_t>(k)]];
        const double v = volumes[static_cast<std::size_t>(k)];
        p.volume = v * scale;
        // The error is stored relative to the volume; -1 marks a zero volume, for which the ratio
        // does not exist.
        p.quality = v != 0.0 ? volume_errors[static_cast<std::size_t>(k)] / v : -1.0;
    }
    // Must come before the scaling below, because the data set names print the unscaled volumes.
    show_fitted_matrices(viewer, *header, shown, fitted, per_peak, peaks, volumes);
    // Swapping with an empty vector releases the memory at once, which clear() would not do.
    std::vector<std::int32_t>().swap(per_peak);
    if (!batch) {
        double largest = 0.0;
        // The largest magnitude is used, so negative volumes keep their sign: 200 and -400 become
        // 0.5 and -1. Errors get the same divisor and keep their ratio to the volumes.
        for (double v : volumes) largest = std::max(largest, std::fabs(v));
        if (largest != 0.0)
            for (int k = 0; k < n; ++k) {
                volumes[static_cast<std::size_t>(k)] /= largest;
                volume_errors[static_cast<std::size_t>(k)] /= largest;
            }
    }
    write_deconvolution_report_2d(header, &shown, params, errors, volumes, volume_errors, peaks.labels, shape, n);
    return 0;
}

void deconvolution_2d_cb(plat::Window, void* client, void*) {
    auto* shell = static_cast<ShellRecord*>(client);
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* object =
        check_current_object(state, state != nullptr ? state->current : nullptr, kKind2D, kPlaneRuleNo3D, nullptr);
    if (object == nullptr) return;
    deconvolve_2d(shell, object, first_shown_data_set(object), 0);
    // Runs whatever the result was, since the fit may have added data sets to the viewer.
    invalidate_layout(state);
    redraw_viewer(nullptr, shell, nullptr);
}

void show_deconvolution_2d_cb(plat::Window, void*, void*) { show_deconvolution_result_2d(); }
