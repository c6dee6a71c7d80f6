/*
 * Stores the parameters of a T2 fit as text and turns the peak volumes of a series of spectra into
 * fitted decay curves, plotted peak by peak and written to a results file. collect_peak_values
 * fills one column of the series table per spectrum, normalise_peak_series then scales each row to
 * a largest magnitude of 1, and fit_and_report_t2 fits, draws and reports the rows. The scaling
 * must follow the last column and precede the fit, because the plot limits are chosen for scaled
 * values. Saving and reading the parameters share one fixed order of values and have to be changed
 * together.
 */
#include "patterns/buildup_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "numerics/math_lib_fit.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "forms/edit_vexa.h"
#include "patterns/tlist_lib.h"
#include "platform/file_replace.h"

// --- parameter file ------------------------------------------------------------------

void buildup_fitpar_defaults(BuildupFitParams* params) {
    if (!params) return;
    *params = BuildupFitParams{};
    for (int k = 0; k < kBuildupMaxSpectra; ++k) {
        // Gives evenly spaced times of 0, 0.05, 0.10 and so on, so that a set without stored
        // values still has distinct points.
        params->mixing_time[static_cast<std::size_t>(k)] = k * 0.05;
        params->second_value[static_cast<std::size_t>(k)] = 1.0;
    }
}

int buildup_fitpar_save(const BuildupFitParams* params, const char* file) {
    if (!params || !file) return -1;
    const BuildupFitParams& p = *params;
    // The whole parameter text replaces the file, or the old one stays.
    return replace_file_with_stream(file, [&p](std::FILE* f) {
        // The values carry no labels; their position alone identifies them. A value added or moved
        // here needs the same change in buildup_fitpar_read.
        std::fprintf(f, "%d\n%d\n%d\n", p.fit_type, p.second, p.spectra);
        std::fprintf(f, "%f\n%f\n", static_cast<double>(p.w2_variation), static_cast<double>(p.w1_variation));
        std::fprintf(f, "%f\n%f\n%g\n", p.stored[0], p.stored[1], p.stored[2]);
        // Writes the same number of pairs whatever p.spectra says, so the reader finds the initial
        // values behind them without consulting the count.
        for (int k = 0; k < kBuildupStoredSpectra; ++k)
            std::fprintf(f, "%f %f\n", p.mixing_time[static_cast<std::size_t>(k)],
                         p.second_value[static_cast<std::size_t>(k)]);
        std::fprintf(f, "%f %f %f\n", p.initial[0], p.initial[1], p.initial[2]);
        return true;
    });
}

int buildup_fitpar_read(BuildupFitParams* params, const char* file) {
    if (!params || !file) return -1;
    std::FILE* f = std::fopen(file, "r");
    if (!f) return -1;
    BuildupFitParams& p = *params;
    // The defaults go in first, so a file that ends early still leaves a complete record.
    buildup_fitpar_defaults(&p);
    // Values that do not scan keep their defaults.
    (void)(std::fscanf(f, "%d", &p.fit_type) == 1 && std::fscanf(f, "%d", &p.second) == 1 &&
           std::fscanf(f, "%d", &p.spectra) == 1 && std::fscanf(f, "%f", &p.w2_variation) == 1 &&
           std::fscanf(f, "%f", &p.w1_variation) == 1 && std::fscanf(f, "%lf", &p.stored[0]) == 1 &&
           std::fscanf(f, "%lf", &p.stored[1]) == 1 && std::fscanf(f, "%lg", &p.stored[2]) == 1 && [&] {
               // The chain of conditions stops at the first value that does not scan, and a failed
               // pair ends the loop too. Nothing after it is read, so later numbers cannot land in
               // the wrong field.
               for (int k = 0; k < kBuildupStoredSpectra; ++k)
                   if (std::fscanf(f, "%lf %lf", &p.mixing_time[static_cast<std::size_t>(k)],
                                   &p.second_value[static_cast<std::size_t>(k)]) != 2)
                       return false;
               return std::fscanf(f, "%lf %lf %lf", &p.initial[0], &p.initial[1], &p.initial[2]) == 3;
           }());
    // A partly read file also counts as success; -1 is for null arguments or a file that does not
    // open.
    std::fclose(f);
    return 0;
}

void buildup_fitpar_load_or_default(BuildupFitParams* params) {
    if (!params) return;
    char path[kFileNameSize + 64];
    // The file is read only when the session path could be built. Either failure resets params to
    // the defaults, whatever the caller had in it.
    if (session_file_path(path, sizeof path, "build_fitpar") != 0 || buildup_fitpar_read(params, path) != 0)
        buildup_fitpar_defaults(params);
}

// --- series table ----------------------------------------------------------------------

void collect_peak_values(const VolumeRecord* records, int records_size, int peaks, int k, const int* peak_numbers,
                         double scale, std::vector<PeakSeries>& table) {
    if (!records || !peak_numbers || k < 0 || k >= kBuildupMaxSpectra) return;
    for (int i = 0; i < peaks && static_cast<std::size_t>(i) < table.size(); ++i) {
        const int number = peak_numbers[i];
        // Number 0 stands for a peak without a partner in this spectrum, and record 0 is no peak.
        // Such rows keep their present value, zero in a fresh table.
        if (number <= 0 || number >= records_size) continue;
        const VolumeRecord& r = records[number];
        table[static_cast<std::size_t>(i)].volume[static_cast<std::size_t>(k)] =
            static_cast<float>(r.volume * scale);
        table[static_cast<std::size_t>(i)].intensity[static_cast<std::size_t>(k)] =
            static_cast<float>(r.intensity * scale);
    }
}

int normalise_peak_series(int peaks, int spectra, std::vector<PeakSeries>& table) {
    spectra = std::clamp(spectra, 0, kBuildupMaxSpectra);
    for (int i = 0; i < peaks && static_cast<std::size_t>(i) < table.size(); ++i) {
        PeakSeries& s = table[static_cast<std::size_t>(i)];
        double vmax = 0.0;
        double imax = 0.0;
        for (int k = 0; k < spectra; ++k) {
            // Magnitudes are compared so that negative peaks scale too and keep their sign:
            // volumes 4, -8, 2 become 0.5, -1, 0.25 with a factor of 0.125.
            vmax = std::max(vmax, std::fabs(static_cast<double>(s.volume[static_cast<std::size_t>(k)])));
            imax = std::max(imax, std::fabs(static_cast<double>(s.intensity[static_cast<std::size_t>(k)])));
        }
        // A row with only zeros has nothing to divide by. The whole table is then given up,
        // although the rows before this one are already scaled.
        if (vmax == 0.0 || imax == 0.0) {
            error_process_file(18);
            return -1;
        }
        for (int k = 0; k < spectra; ++k) {
            s.volume[static_cast<std::size_t>(k)] = static_cast<float>(s.volume[static_cast<std::size_t>(k)] / vmax);
            s.intensity[static_cast<std::size_t>(k)] =
                static_cast<float>(s.intensity[static_cast<std::size_t>(k)] / imax);
        }
        // The factors keep the scaling reversible: a scaled value divided by its factor gives the
        // collected one.
        s.volume_factor = 1.0 / vmax;
        s.intensity_factor = 1.0 / imax;
    }
    return 0;
}

// The second parameter is a rate, the inverse of T2. With amplitude 1 and rate 2 the value at t =
// 0.5 is exp(-1), about 0.368.
double t2_decay_model(double t, const double* parameters) { return parameters[0] * std::exp(-t * parameters[1]); }

void sample_model_curve(double (*model)(double, const double*), double* x, double* y, const double* parameters,
                        double x_start, double x_step, int count) {
    if (!model || !x || !y || !parameters) return;
    for (int j = 0; j < count; ++j) {
        // Each position is computed from the index instead of by repeated adding, so rounding
        // errors do not build up along the curve.
        x[j] = x_start + j * x_step;
        y[j] = model(x[j], parameters);
    }
}

// --- drawing ---------------------------------------------------------------------------

T2Plot t2_plot_for(const GrRect* rect, const double* x, const double* y, int n) {
    // The plot takes half the width and height of rect, set in by 5 pixels. The y range of 0 to
    // 1.5 leaves headroom above scaled values, which reach 1 at most.
    T2Plot plot{{rect->x + 5, rect->y + 5, static_cast<int>(rect->w * 0.5), static_cast<int>(rect->h * 0.5)},
                n > 0 ? x[0] : 0.0, n > 0 ? x[0] : 0.0, 0.0, 1.5};
    for (int k = 0; k < n; ++k) {
        plot.xmin = std::min(plot.xmin, x[k]);
        plot.xmax = std::max(plot.xmax, x[k]);
        // One negative value is enough to switch to a range symmetric about zero.
        if (y[k] < 0.0) {
            plot.ymin = -1.25;
            plot.ymax = 1.25;
        }
    }
    // Adds half the time range on the right so the curve can run on past the last point: times
    // from 0 to 0.4 give an axis up to 0.6.
    plot.xmax += (plot.xmax - plot.xmin) / 2;
    return plot;
}

namespace {

// The limit applies before the conversion, since a double outside the range of int has no defined
// result. It also keeps the values within the 16 bits used by plot_fit_curve.
int to_pixel(double v) { return static_cast<int>(std::clamp(v, -30000.0, 30000.0)); }

}  // namespace

GrPoint t2_plot_point(const T2Plot& plot, double x, double y) {
    // An empty range gives scale 0 instead of a division by zero, so the points fall on the edge
    // of the area. For an area at x 5, 200 wide, and a range of 0 to 0.5, x = 0.25 lands on pixel
    // 105.
    const double sx = plot.xmax > plot.xmin ? plot.area.w / (plot.xmax - plot.xmin) : 0.0;
    const double sy = plot.ymax > plot.ymin ? plot.area.h / (plot.ymax - plot.ymin) : 0.0;
    return {to_pixel((x - plot.xmin) * sx + plot.area.x), to_pixel((y - plot.ymin) * sy + plot.area.y)};
}

std::array<std::string, 5> t2_text_lines(int number, const char* name, double w1_ppm, double w2_ppm, double t2) {
    char lines[5][96];
    std::snprintf(lines[0], sizeof lines[0], "peak      = %8d", number);
    // A null name prints as blanks, and snprintf cuts a long one to the buffer size.
    std::snprintf(lines[1], sizeof lines[1], "name      = %8s", name ? name : "");
    std::snprintf(lines[2], sizeof lines[2], "w1 (ppm)  = %8.2f", w1_ppm);
    std::snprintf(lines[3], sizeof lines[3], "w2 (ppm)  = %8.2f", w2_ppm);
    std::snprintf(lines[4], sizeof lines[4], "T2        = %8.5f s", t2);
    return {lines[0], lines[1], lines[2], lines[3], lines[4]};
}

namespace {

// These are the scales of t2_plot_point, needed separately because plot_fit_curve limits y to the
// area before it adds the offset.
double plot_sx(const T2Plot& p) { return p.xmax > p.xmin ? p.area.w / (p.xmax - p.xmin) : 0.0; }
double plot_sy(const T2Plot& p) { return p.ymax > p.ymin ? p.area.h / (p.ymax - p.ymin) : 0.0; }

void draw_fit_frame(const GrRect& area) {
    gr_clear_rect(&area);
    gr_set_colour(gr_foreground_colour());
    gr_draw_rect_wh(&area);
}

// The data points as circles of radius 3, those outside the area left out.
void plot_fit_points(const T2Plot& plot, const double* x, const double* y, int n) {
    gr_set_colour(gr_foreground_colour());
    for (int k = 0; k < n; ++k) {
        const GrPoint p = t2_plot_point(plot, x[k], y[k]);
        const int px = p.x;
        const int py = p.y;
        // Points exactly on the border still count as inside.
        if (px < plot.area.x || px > plot.area.x + plot.area.w || py < plot.area.y || py > plot.area.y + plot.area.h)
            continue;
        gr_circle_outline(px, py, 3);
    }
}

// The model as a dotted polyline in the highlight colour, y clamped to the
// area.
void plot_fit_curve(const T2Plot& plot, const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<std::int16_t> points;
    points.reserve(2 * x.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
        // The limit is applied relative to the area, so a curve that leaves the y range runs along
        // the border instead of into the neighbouring drawing.
        const double dy = std::clamp((y[j] - plot.ymin) * plot_sy(plot), 0.0, static_cast<double>(plot.area.h));
        points.push_back(static_cast<std::int16_t>(to_pixel((x[j] - plot.xmin) * plot_sx(plot) + plot.area.x)));
        points.push_back(static_cast<std::int16_t>(to_pixel(dy + plot.area.y)));
    }
    gr_set_colour(gr_highlight_colour());
    gr_set_line_style(1);
    gr_polyline_short(static_cast<int>(x.size()), points.data());
    // Puts the line style back so that the frame of the next peak is not drawn dotted.
    gr_set_line_style(0);
}

// Values of one fitted peak, shared by the text block and the results file. name points into the
// reference peak record and is not owned, so that list must outlive the result. a refers to the
// scaled volumes, not to the measured ones.
struct T2Result {
    int number;
    const char* name;
    double w1_ppm, w2_ppm;
    double a, t2;
};

void draw_t2_text_block(const GrRect& area, const T2Result& r) {
    draw_fit_frame(area);
    const std::array<std::string, 5> lines = t2_text_lines(r.number, r.name, r.w1_ppm, r.w2_ppm, r.t2);
    const int step = std::max(1, static_cast<int>(g_draw_geometry.row_height));
    int y = area.y + step;
    for (int i = 0; i < 5; ++i) {
        if (i == 4) y += step;  // a double gap before the result
        gr_text(lines[static_cast<std::size_t>(i)].c_str(), area.x + 2, y);
        y += step;
    }
}

void report_t2_peak(std::FILE* f, const T2Result& r) {
    // The column widths repeat those of the heading written in fit_and_report_t2; change both
    // together.
    std::fprintf(f, "%-6d%-8.3f%-8.3f", r.number, r.w1_ppm, r.w2_ppm);
    std::fprintf(f, "%-8.3f%-8.3f", r.a, r.t2);
    std::fprintf(f, " %s\n", r.name);
}

}  // namespace

bool fit_t2_decay(const BuildupFitParams& p, const double* x, const double* y, int n, double* params) {
    // Two parameters cannot be determined from fewer than two points.
    if (n < 2) return false;
    // The fit starts from the stored initial values and works in place, so params is overwritten
    // even when the result is rejected.
    params[0] = p.initial[0];
    params[1] = p.initial[1];
    if (fit_driver(t2_decay_model, x, y, params, 2, n, 0.0) != 0) return false;
    // The caller reports 1 / rate as T2. A rate of zero, or one so small that its inverse
    // overflows, is therefore refused along with values that are not finite.
    return std::isfinite(params[0]) && std::isfinite(params[1]) && params[1] != 0.0 &&
           std::isfinite(1.0 / params[1]);
}

namespace {

// Draws the fit of one peak into its plot and text areas.
void draw_t2_fit(const GrRect* rect, const GrRect& text_area, const double* x, const double* y, int n,
                 const double* params, const T2Result& r) {
    const T2Plot plot = t2_plot_for(rect, x, y, n);
    // With five points and an axis from 0 to 0.6 this makes 18 samples 0.03 apart, the last at
    // 0.51. A successful fit has at least two points, so the count is at least 6.
    const int samples = 4 * n - 2;
    std::vector<double> cx(static_cast<std::size_t>(samples)), cy(static_cast<std::size_t>(samples));
    sample_model_curve(t2_decay_model, cx.data(), cy.data(), params, plot.xmin, plot.xmax / (4.0 * n), samples);
    // The frame clears its area and therefore has to come before the points and the curve.
    draw_fit_frame(plot.area);
    plot_fit_points(plot, x, y, n);
    plot_fit_curve(plot, cx, cy);
    draw_t2_text_block(text_area, r);
    // Sends the drawing out now, because the caller may ask about this peak next.
    gr_flush();
}

}  // namespace

void fit_and_report_t2(const BuildupFitParams* params, const std::vector<PeakSeries>& table, int peaks,
                       const int* reference_numbers, const UserPeak* reference, const SpectrumHeader* header,
                       const GrRect* rect, int pixmap, int* choice, char* result_path, int result_size) {
    if (!params || !reference_numbers || !reference || !header || !rect || !choice) return;
    char name[kFileNameSize] = "results.dat";
    // The results are appended whole (or replace the file whole) once the
    // fits are done.
    (void)io_ask_write_file("Fit results will stored to text file", name, 1, "aw", "short_build_ups", [&](std::FILE* f) {
        // Hands the file name in use back to the caller, cut to the size of its buffer. This
        // happens only when the form goes on to write.
        if (result_path && result_size > 0) str_copy_n(result_path, name, static_cast<std::size_t>(result_size));
        std::fprintf(f, "%-6s%-8s%-8s%-8s%-8s %s\n\n", "Peak", "w1(ppm)", "w2(ppm)", "a", "T2 (s)", "Name");

        // The text block starts one pixel beyond the plot's width. Its 22 characters fit the
        // longest regular line, the T2 line: a 12-character label, 8 for the number and 2 for the
        // unit.
        const GrRect text_area{rect->x + 5 + static_cast<int>(rect->w * 0.5) + 1, rect->y + 5,
                               22 * std::max(1, static_cast<int>(g_draw_geometry.char_width)),
                               static_cast<int>(rect->h * 0.5)};
        const int n = std::clamp(params->spectra, 0, kBuildupMaxSpectra);
        std::vector<double> x(params->mixing_time.begin(), params->mixing_time.begin() + n);
        std::vector<double> y(static_cast<std::size_t>(n));
        // The ppm value at position 0 of each axis; shifts fall from there by one step per
        // position. With width 10, low edge 0 and step 0.02, position 100 is 8.0 ppm.
        const double high1 = static_cast<double>(header->width[0]) + header->low_edge[0];
        const double high2 = static_cast<double>(header->width[1]) + header->low_edge[1];
        // A negative pixmap means drawing directly to the window. Otherwise the output is
        // redirected for the whole loop and switched back after it.
        if (pixmap >= 0) gr_draw_to_pixmap(pixmap);
        for (int i = 0; i < peaks && static_cast<std::size_t>(i) < table.size(); ++i) {
            for (int k = 0; k < n; ++k) y[static_cast<std::size_t>(k)] = table[static_cast<std::size_t>(i)].volume[static_cast<std::size_t>(k)];
            double fitted[2] = {0.0, 0.0};
            // A peak that cannot be fitted is neither drawn nor written, and the loop goes on with
            // the next one.
            if (!fit_t2_decay(*params, x.data(), y.data(), n, fitted)) continue;
            const UserPeak& u = reference[reference_numbers[i]];
            const T2Result r{reference_numbers[i], u.name, high1 - u.w1 * static_cast<double>(header->step[0]),
                             high2 - u.w2 * static_cast<double>(header->step[1]), fitted[0], 1.0 / fitted[1]};
            draw_t2_fit(rect, text_area, x.data(), y.data(), n, fitted, r);
            // A choice of 2 accepts this peak and the remaining ones without asking, also when the
            // caller passes it in. Otherwise each drawn peak is confirmed, and a cancelled form or
            // a choice of 0 leaves out just that peak.
            if (*choice != 2 && (ask_confirm_select(choice) != 1 || *choice == 0)) continue;
            report_t2_peak(f, r);
        }
        if (pixmap >= 0) gr_draw_to_window();
        return true;
    });
}
