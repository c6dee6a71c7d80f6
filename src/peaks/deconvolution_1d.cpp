// Line-fit settings, buffers, parameter conversions and the report of the
// 1D deconvolution.
#include "peaks/deconvolution_1d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/window_lib.h"
#include "forms/edit_lib_2.h"
#include "peaks/peak_integration.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"

namespace {

// Surrounds a 1D line fit with what it needs: settings, buffers, unit conversion and a report. Fit
// parameters travel as one flat array with p values per peak, in the order position, intensity,
// width and, when p is 4, fraction; the code that sizes, converts and prints them relies on this
// layout. A negative error means that there is no estimate and prints as a question mark. Reports
// are built in memory, stored in a session file and then shown from that file.
constexpr const char kLinefitKey[] = "linefit_par";
// Loading and saving both use this order: shape, fraction, width, constraints, algorithm, gwidth.
// It differs from the parameter order of linefit_settings, where the algorithm comes before the
// constraints.
constexpr const char kLinefitFormat[] = "%d %F %F %d %d %F";

// One "value (error)" cell: a negative error prints " ?".
void cell(std::string* out, const char* lead, double value, double error) {
    char buf[96];
    if (error < 0.0)
        std::snprintf(buf, sizeof buf, "%s%6.3f (%6s)", lead, value, " ?");
    else
        std::snprintf(buf, sizeof buf, "%s%6.3f (%6.3f)", lead, value, error);
    *out += buf;
}

}  // namespace

// The result is 0.0 when the conversion fails, which a caller cannot tell from a real axis value
// of 0. Points count from 1 here, so a data index needs 1 added first.
double decon_axis_value(const SpectrumHeader* header, double point) {
    float v = 0.0f;
    if (unit_point_to_value(header, 2, static_cast<float>(point), &v) != 0) return 0.0;
    return v;
}

// --- settings -----------------------------------------------------------------------

int linefit_settings(int* line_shape, double* fraction, double* width_hz, double* gwidth, int* algorithm,
                     int* constraints) {
    int shape = 2, alg = 1, cons = 1;
    double frac = 0.6, width = 3.0, gw = gwidth != nullptr ? *gwidth : 0.0;
    // gwidth is input as well as output: the caller's value is the default when nothing is stored.
    const double caller_gw = gw;
    // A failed load sets all six values again, so none that it may have filled in survives beside
    // the defaults.
    if (settings_load(kLinefitKey, kLinefitFormat, &shape, &frac, &width, &cons, &alg, &gw) != 0) {
        shape = 2;
        frac = 0.6;
        width = 3.0;
        cons = 1;
        alg = 1;
        gw = caller_gw;
    }
    // The caller's variables are filled before the form opens, so they hold the loaded values even
    // when the function returns -1.
    if (line_shape != nullptr) *line_shape = shape;
    if (fraction != nullptr) *fraction = frac;
    if (width_hz != nullptr) *width_hz = width;
    if (gwidth != nullptr) *gwidth = gw;
    if (algorithm != nullptr) *algorithm = alg;
    if (constraints != nullptr) *constraints = cons;
    // The form edits the caller's variables; the pointers left out are
    // saved with the values read.
    if (edit_line_shape_defaults(line_shape != nullptr ? line_shape : &shape, fraction,
                                 width_hz != nullptr ? width_hz : &width, constraints, algorithm, gwidth) != 1)
        return -1;
    // Reached only when the form returned 1; otherwise the stored settings stay as they were.
    settings_save(kLinefitKey, kLinefitFormat, line_shape != nullptr ? *line_shape : shape,
                  fraction != nullptr ? *fraction : frac, width_hz != nullptr ? *width_hz : width,
                  constraints != nullptr ? *constraints : cons, algorithm != nullptr ? *algorithm : alg,
                  gwidth != nullptr ? *gwidth : gw);
    return 0;
}

// Follows the same pattern as linefit_settings: load or fall back to 2, let the user edit, and
// save only when the form returns 1. *mode is overwritten in either case.
int symline_settings(int* mode) {
    if (mode == nullptr) return -1;
    int m = 2;
    if (settings_load("symline_par", "%d", &m) != 0) m = 2;
    *mode = m;
    if (ask_symmetrization_mode(mode) != 1) return -1;
    settings_save("symline_par", "%d", *mode);
    return 0;
}

// --- support --------------------------------------------------------------------------

int find_local_maximum(const std::int32_t* row, int n, int i) {
    if (row == nullptr) return i;
    // Looks from two before i to one after it and takes the first strict maximum, not the highest.
    // In {0, 5, 3, 9, 2} with i = 3 the answer is 1, although index 3 is higher. Flat tops do not
    // count, and i itself comes back when nothing is found.
    for (int j = i - 2; j <= i + 1; ++j) {
        // Both neighbours must lie inside the row, so j stays within 1..n - 2.
        if (j < 1 || j + 1 >= n) continue;
        if (row[j] > row[j - 1] && row[j] > row[j + 1]) return j;
    }
    return i;
}

// Sizes the buffers for n peaks with p parameters each and clears old contents. Failure of the
// basic buffers is an error and leaves *b empty; failure of the curves is not, and the fit goes on
// without them.
int fit_buffers_alloc(const SpectrumHeader* header, int n, int p, FitBuffers* b, int force_curves) {
    if (header == nullptr || b == nullptr || n < 0 || p < 1) return -1;
    const auto si = static_cast<std::size_t>(std::max(header->SI[0], 0));
    const auto un = static_cast<std::size_t>(n);
    try {
        b->sum.assign(si, 0);
        // One extra zero follows the last peak. With n = 3 and p = 4 it is entry 12, the position
        // of a fourth peak, where show_linefit_params stops reading.
        b->params.assign(static_cast<std::size_t>(p) * un + 1, 0.0);
        b->errors.assign(static_cast<std::size_t>(p) * un + 1, 0.0);
        b->volumes.assign(un, 0.0);
        b->volume_errors.assign(un, 0.0);
    } catch (const std::bad_alloc&) {
        *b = FitBuffers{};
        return out_of_memory();
    }
    b->curves.clear();
    // The curves take n times SI values, so from kMaxPeakTraces peaks on they are left out unless
    // the caller insists.
    if (n < kMaxPeakTraces || force_curves) {
        try {
            b->curves.assign(un * si, 0);
        } catch (const std::bad_alloc&) {
            b->curves.clear();
            msg_info("Fit will be done but without full display");
        }
    }
    return 0;
}

// The pointers refer to the vectors in b and own nothing; they hold until b is resized or
// destroyed.
PeakFit1dOutputs fit_outputs(FitBuffers& b) {
    PeakFit1dOutputs out;
    out.params = b.params.data();
    out.errors = b.errors.data();
    out.sum = b.sum.data();
    // An explicit null tells the fit that there are no curves, since data() of an empty vector
    // need not be null.
    out.curves = b.curves.empty() ? nullptr : b.curves.data();
    out.volumes = b.volumes.data();
    out.volume_errors = b.volume_errors.data();
    return out;
}

// Divides every stride-th value by the largest magnitude, so signs survive: 2, -4, 1 become 0.5,
// -1, 0.25. A column of zeros stays as it is, which avoids dividing by 0.
void normalize_column_to_max(double* values, int n, int start, int stride) {
    if (values == nullptr || n < 1) return;
    double top = 0.0;
    for (int k = 0; k < n; ++k) top = std::max(top, std::fabs(values[start + k * stride]));
    if (top == 0.0) return;
    for (int k = 0; k < n; ++k) values[start + k * stride] /= top;
}

std::string show_linefit_params(int line_shape, double fraction, const double* params) {
    char buf[64];
    std::string text;
    switch (line_shape) {
        case 0: text = "lorentzian"; break;
        case 1: text = "gaussian"; break;
        case 2:
            std::snprintf(buf, sizeof buf, "fixed gauss/lorentz, f = %4.2f", fraction);
            text = buf;
            break;
        default:
            text = "variable gauss/lorentz, f = ";
            // The list ends at a position of 0 (or at the fit's end mark).
            for (int k = 0; params != nullptr && params[4 * k] != 0.0 && params[4 * k] < 1e299; ++k) {
                // At most eight fractions are printed; a ninth peak adds the dots and ends the
                // list.
                if (k == 8) {
                    text += " ...";
                    break;
                }
                std::snprintf(buf, sizeof buf, "%4.2f ", params[4 * k + 3]);
                text += buf;
            }
            break;
    }
    set_info_line(text.c_str());
    return text;
}

// Splits the flat array into one array per quantity and converts units on the way; output arrays
// that are null are skipped. Positions stay data indices while their errors become ppm, so the two
// are not in the same unit. Fractions are written only when p is above 3, and without errors the
// error arrays are left untouched.
int unpack_fit_params(const SpectrumHeader* header, int n, int p, double scale, const double* params,
                      const double* errors, double* positions, double* position_errors, double* intensities,
                      double* intensity_errors, double* widths, double* width_errors, double* fractions,
                      double* fraction_errors) {
    if (header == nullptr || params == nullptr) return 0;
    const double hz = header->hz_per_point[1];
    const double ppm = ppm_per_point_1d(header);
    for (int k = 0; k < n; ++k) {
        const double* q = params + static_cast<std::ptrdiff_t>(k) * p;
        const double* e = errors != nullptr ? errors + static_cast<std::ptrdiff_t>(k) * p : nullptr;
        if (positions) positions[k] = q[0];
        if (intensities) intensities[k] = q[1] * scale;
        if (widths) widths[k] = q[2] * hz;
        if (p > 3 && fractions) fractions[k] = q[3];
        if (e == nullptr) continue;
        if (position_errors) position_errors[k] = e[0] * ppm;
        if (intensity_errors) intensity_errors[k] = e[1] * scale;
        if (width_errors) width_errors[k] = e[2] * hz;
        if (p > 3 && fraction_errors) fraction_errors[k] = e[3];
    }
    return n;
}

// --- the report --------------------------------------------------------------------------

std::string deconvolution_report_body(const SpectrumHeader* header, const Region* region, const double* params,
                                      const double* errors, const double* volumes, const double* volume_errors,
                                      const std::vector<std::string>& labels, int line_shape, int n,
                                      int normalise) {
    std::string out;
    char buf[256];
    std::snprintf(buf, sizeof buf, "%d peaks in region %.3f ppm - %.3f ppm\n\n", n,
                  decon_axis_value(header, region->first_col), decon_axis_value(header, region->last_col));
    out += buf;
    static const char* const kFunctions[] = {"function: lorentz", "function: gauss", "function: mixed gauss/lorentz",
                                             "function: variable mixed gauss/lorentz"};
    // The clamp keeps the index within the four names of the table.
    out += kFunctions[std::clamp(line_shape, 0, 3)];
    const int p = line_shape == 3 ? 4 : 3;
    // A copy, so that normalising changes the report and not the caller's parameters. Column 1,
    // the intensity, is the one scaled.
    std::vector<double> q(params, params + static_cast<std::ptrdiff_t>(p) * n);
    if (normalise) normalize_column_to_max(q.data(), n, 1, p);
    out += "\nError estimates are given in parenthesis\n\n";
    std::snprintf(buf, sizeof buf, "%-8s   %-16s  %-16s  %-16s  %-16s", "peak", "shift", "intensity", "integral",
                  "HWH (Hz)");
    out += buf;
    if (line_shape == 3) {
        std::snprintf(buf, sizeof buf, "  %-16s", "gauss/lor");
        out += buf;
    }
    out += "\n";
    const double hz = header->hz_per_point[1];
    const double ppm = ppm_per_point_1d(header);
    for (int k = 0; k < n; ++k) {
        const double* v = q.data() + static_cast<std::ptrdiff_t>(k) * p;
        const double* e = errors + static_cast<std::ptrdiff_t>(k) * p;
        // Positions are data indices; their axis value is that of point index + 1.
        const double shift = decon_axis_value(header, v[0] + 1.0);
        std::snprintf(buf, sizeof buf, "  %-6d", k + 1);
        out += buf;
        // The negative mark is passed on before the unit factor is applied, so the factor's sign
        // cannot hide it.
        cell(&out, "  ", shift, e[0] < 0.0 ? -1.0 : e[0] * ppm);
        cell(&out, "   ", v[1], e[1]);
        cell(&out, "   ", volumes[k], volume_errors[k]);
        cell(&out, "   ", v[2] * hz, e[2] < 0.0 ? -1.0 : e[2] * hz);
        if (line_shape == 3) cell(&out, "   ", v[3], e[3]);
        // labels may be shorter than n or contain empty entries; those lines simply end without a
        // label.
        if (k < static_cast<int>(labels.size()) && !labels[static_cast<std::size_t>(k)].empty()) {
            out += "  ";
            out += labels[static_cast<std::size_t>(k)];
        }
        out += "\n";
    }
    return out;
}

// Puts the title text in front of the body and hands over the whole string. Nothing is stored when
// the header, the region or the session path is not available.
int write_deconvolution_report(const SpectrumHeader* header, const Region* region, const double* params,
                               const double* errors, const double* volumes, const double* volume_errors,
                               const std::vector<std::string>& labels, int line_shape, int n, int normalise) {
    char path[kSessionPathSize];
    if (header == nullptr || region == nullptr || session_file_path(path, sizeof path, kDeconResultFile) != 0)
        return -1;
    std::string all = text_header_text("Deconvolution of spectrum", header->path);
    all += deconvolution_report_body(header, region, params, errors, volumes, volume_errors, labels, line_shape, n,
                                     normalise);
    return store_shown_report(path, all);
}

// The file is replaced first, because the window is given the path and not the text. If that
// fails, the user gets a message, no window opens and the result is -1.
int store_shown_report(const char* path, std::string_view text) {
    if (replace_file_atomically(path, text) != 0) {
        char line[kSessionPathSize + 64];
        std::snprintf(line, sizeof line, "%s could not be opened for %s access", path, "write");
        msg_info(line);
        return -1;
    }
    show_text_window(path, 0, -1);
    return 0;
}

// Shows the report stored last without computing it again; when the session path cannot be formed,
// nothing happens.
void show_deconvolution_result() {
    char path[kSessionPathSize];
    if (session_file_path(path, sizeof path, kDeconResultFile) == 0) show_text_window(path, 0, -1);
}

void show_decon_quantify_result() {
    char path[kSessionPathSize];
    if (session_file_path(path, sizeof path, kDeconQuantifyResultFile) == 0) show_text_window(path, 0, -1);
}
