// deconvolve_1d and its menu handlers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "data/fb_lib.h"
#include "data/region.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_2.h"
#include "numerics/lib_1d_lineshape.h"
#include "peaks/Viewer_peak.h"
#include "peaks/deconvolution_1d.h"
#include "peaks/fit_adapter_1d.h"
#include "peaks/fit_record.h"
#include "peaks/peak_define.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// Takes the peaks in the shown region of a 1D spectrum from the settings forms through to fitted
// lines, volumes and report. deconvolve_1d collects the peaks into a DeconPeaks, allocates the
// FitBuffers and fills them through peak_fit_1d or, for method 4, by drawing the MaxEnt peaks
// directly. An interactive run then normalises, shows traces and writes the report; a batch run
// goes straight on to the peak records. Collecting peaks may detach the data set's own list, so
// the later ways out put it back if that happened.
struct DeconSettings {
    int method = 0;
    int exclusion_mode = 0;
    char exclusion_file[kSettingsTextSize] = "exclusions.txt";
    int line_shape = 3;
    double fraction = 0.9;
    double width_hz = 1.0;
    int algorithm = 1;
    int constraints = 0;
};

// The settings of an interactive run (forms) or the batch settings. 0 or -1.
int read_settings(int batch, DeconSettings* s) {
    // A batch run keeps the DeconSettings defaults for everything but the method and reads no
    // stored setting here, so the last choices in the forms do not influence it.
    if (batch) {
        s->method = kDeconGivenPeaks;
        return 0;
    }
    if (settings_load("deconvolution_method", "%d %d", &s->method, &s->exclusion_mode) != 0) {
        s->method = 0;
        s->exclusion_mode = 0;
    }
    if (settings_load("peak_pick_exclusion_file", "%s", s->exclusion_file) != 0)
        std::snprintf(s->exclusion_file, sizeof s->exclusion_file, "%s", "exclusions.txt");
    if (edit_deconvolution(&s->method, &s->exclusion_mode, std::span<char>(s->exclusion_file)) != 1) return -1;
    settings_save("deconvolution_method", "%d %d", s->method, s->exclusion_mode);
    settings_save("peak_pick_exclusion_file", "%s", s->exclusion_file);
    return linefit_settings(&s->line_shape, &s->fraction, &s->width_hz, nullptr, &s->algorithm, &s->constraints);
}

// Method 4: the MaxEnt peaks' lines as the fit's outputs; the parameters
// the report shows (error " ?").
void maxent_lines(int si, const DeconPeaks& pk, double width_points, double fraction, FitBuffers* b,
                  std::vector<double>* shown, std::vector<double>* shown_errors, int p) {
    // No fit runs for this method, so b->params stays zeroed and the report gets arrays of its
    // own, equal in size. An error of -1 stands for undetermined.
    shown->assign(b->params.size(), 0.0);
    shown_errors->assign(b->errors.size(), -1.0);
    for (int k = 0; k < pk.count; ++k) {
        const PeakRecord& m = pk.fit[static_cast<std::size_t>(k)];
        b->volumes[static_cast<std::size_t>(k)] = m.volume;
        b->volume_errors[static_cast<std::size_t>(k)] = m.quality;
        const double pos = m.w2 - 1.0;
        // Every peak is drawn into the one sum buffer and, if per-peak traces exist, into its own
        // slice of si points. The width passed is twice the one in the report row: 1 Hz at 0.5 Hz
        // per point gives 4 points here and 2 in q[2].
        peaks_to_spectrum(b->sum.data(), si, pos, m.intensity, 2.0 * width_points, fraction, 20.0);
        if (!b->curves.empty())
            peaks_to_spectrum(b->curves.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(si), si, pos,
                              m.intensity, 2.0 * width_points, fraction, 20.0);
        double* q = shown->data() + static_cast<std::ptrdiff_t>(k) * p;
        q[0] = pos;
        q[1] = m.intensity;
        q[2] = width_points;
        if (p > 3) q[3] = fraction;
    }
}

// The normalisation question and its factors. 0, or -1 when cancelled or
// refused; chosen tells whether a peak was picked.
int normalise(ShellRecord* shell, ViewerObject* o, int i, const DeconPeaks& pk, FitBuffers* b, int p,
              bool* chosen) {
    // vf = 0 means that no factor was found; the buffers are then left as they are. inf stays 1
    // unless a picked peak with a nonzero height sets it.
    double vf = 0.0, inf = 1.0;
    *chosen = false;
    if (ask_yes_no("do you want to select a peak for normalization?\n(Will use highest peak otherwise)") == 1) {
        const int idx = peak_cursor(shell, o, 3, nullptr, 0);
        double value = 100.0;
        if (settings_load("normalize_peak_integrals", "%F", &value) != 0) value = 100.0;
        if (ask_double("Set integral to:", &value) != 1) return -1;
        // The negated test refuses NaN as well. Saving comes after it, so a refused value does not
        // replace the stored one.
        if (!(value > 0.0)) {
            msg_info("Integral must be > 0");
            return -1;
        }
        settings_save("normalize_peak_integrals", "%F", value);
        *chosen = true;
        if (idx >= 0 && idx < peak_count(o, i)) {
            // Record and fitted peak are matched by point number: w2 = 101.3 rounds to 101, which
            // matches centre index 100. Without a match vf stays 0 and nothing is scaled.
            const int target = static_cast<int>(peak_list(o, i)[idx].w2 + 0.5f);
            for (int k = 0; k < pk.count; ++k) {
                // A centre index is compared with a peak position as index + 1.
                if (pk.centres[static_cast<std::size_t>(k)] + 1 != target) continue;
                const double vol = b->volumes[static_cast<std::size_t>(k)];
                const double height = b->params[static_cast<std::size_t>(k * p + 1)];
                if (vol != 0.0) {
                    // Separate factors bring the reference peak's volume and height to the same
                    // number: with value 100, volume 50 and height 200, vf is 2 and inf 0.5. For
                    // method 4 the height in params is 0, hence inf = 1.
                    vf = value / vol;
                    inf = height != 0.0 ? value / height : 1.0;
                }
                break;
            }
        }
    } else {
        // The volume of largest magnitude becomes 1 or -1 and heights are kept: volumes -4 and 2
        // turn into -1 and 0.5. If all are 0, vf stays 0.
        double top = 0.0;
        for (double v : b->volumes) top = std::max(top, std::fabs(v));
        if (top != 0.0) vf = 1.0 / top;
    }
    if (vf == 0.0) return 0;
    for (std::size_t k = 0; k < b->volumes.size(); ++k) {
        b->volumes[k] *= vf;
        b->volume_errors[k] *= vf;
        b->params[k * static_cast<std::size_t>(p) + 1] *= inf;
        b->errors[k * static_cast<std::size_t>(p) + 1] *= inf;
    }
    return 0;
}

// The sum and per-peak traces as data sets of the current object.
void show_traces(ShellRecord* shell, const DeconPeaks& pk, const FitBuffers& b, int si) {
    char name[160];
    std::snprintf(name, sizeof name, "%d peaks fitted", pk.count);
    const auto n = static_cast<std::size_t>(si);
    new_derived_1d_object(shell, nullptr, kInputAddSameKind, std::span(b.sum.data(), n), name);
    if (pk.count >= kMaxPeakTraces || b.curves.empty()) return;
    for (int k = 0; k < pk.count; ++k) {
        std::snprintf(name, sizeof name, "peak %d: integral: %.4f  %s", k + 1, b.volumes[static_cast<std::size_t>(k)],
                      pk.labels[static_cast<std::size_t>(k)].c_str());
        new_derived_1d_object(shell, nullptr, kInputAddSameKind,
                              std::span(b.curves.data() + static_cast<std::size_t>(k) * n, n), name);
    }
}

// The fitted volumes into the data set's own records inside the region.
void store_volumes(ViewerObject* o, int i, const DeconPeaks& pk, const std::vector<double>& raw,
                   const std::vector<double>& raw_errors, const FitBuffers& b, bool chosen) {
    const Region* rg = object_data_region(o, i);
    SpectrumHeader* h = object_data_header(o, i);
    const double scale = fb_intensity_scale(h);
    PeakRecord* list = peak_list(o, i);
    // At most 16384 records are examined, but marks covers the whole list, because
    // store_peaks_in_fit_record receives it without a length.
    const int n = std::min(peak_count(o, i), 16384);
    std::vector<int> marks(static_cast<std::size_t>(std::max(peak_count(o, i), 0)), 0);
    int next = 0;
    for (int r = 0; r < n && next < pk.count; ++r) {
        // Results are paired with records purely by order, so this test must stay the same as the
        // one in get_peaks_to_process, which walks the list in the same direction. For records
        // inside, outside, inside the region, records 0 and 2 receive results 0 and 1.
        if (!(rg->first_col < list[r].w2 && list[r].w2 < rg->last_col)) continue;
        const auto k = static_cast<std::size_t>(next++);
        // With a picked reference peak the list takes the normalised volume, otherwise the raw one
        // times the header's intensity scale. Normalising to the highest peak therefore shows in
        // trace titles and report but not in the list.
        list[r].volume = chosen ? b.volumes[k] : raw[k] * scale;
        // A volume of 0 leaves its relative error undetermined.
        list[r].quality = raw[k] != 0.0 ? static_cast<float>(raw_errors[k] / raw[k]) : -1.0f;
        marks[static_cast<std::size_t>(r)] = 1;
    }
    store_peaks_in_fit_record(o, i, marks.data());
}

}  // namespace

void restore_saved_list(ViewerObject* o, int i, DeconPeaks* pk) {
    if (!pk->saved_taken) return;
    set_peak_list(o, i, pk->saved);
    pk->saved_taken = false;
}

int deconvolve_1d(ViewerState* state, ViewerObject* o, int i, int batch) {
    SpectrumHeader* h = o != nullptr ? object_data_header(o, i) : nullptr;
    Region* rg = o != nullptr ? object_data_region(o, i) : nullptr;
    const std::int32_t* data = o != nullptr ? object_data_points(o, i) : nullptr;
    if (h == nullptr || rg == nullptr || data == nullptr || h->hz_per_point[1] == 0.0f) return -1;
    const int si = object_data_point_count(o, i);
    // The fit receives the data pointer without a length, so the size in the header must not
    // exceed the points held.
    if (si < 1 || h->SI[0] > si) return -1;
    DeconSettings s;
    if (read_settings(batch, &s) != 0) return -1;
    const double width_points = s.width_hz / h->hz_per_point[1];
    const int p = lineshape_code_param_count(s.line_shape);
    DeconPeaks pk;
    // A negative result also covers a cancelled dialog, so the run ends with 0. The list may
    // already be detached by then and is put back first.
    if (get_deconvolution_peaks(state, o, i, s.method, s.exclusion_mode, s.exclusion_file, width_points, s.fraction,
                                &pk) < 0) {
        restore_saved_list(o, i, &pk);
        return 0;
    }
    if (pk.count == 0) {
        if (!batch) msg_info("no peaks defined in visible region");
        restore_saved_list(o, i, &pk);
        return 0;
    }
    FitBuffers b;
    if (fit_buffers_alloc(h, pk.count, p, &b, 0) != 0) {
        restore_saved_list(o, i, &pk);
        return -1;
    }
    ShellRecord* shell = CurrentWindowGet();
    if (!batch) {
        char text[160];
        std::snprintf(text, sizeof text, "Deconvolution of %d peaks (%d data points) in progress,\n please wait",
                      pk.count, rg->last_col - rg->first_col);
        set_info_line(text);
    }
    std::vector<double> shown, shown_errors;
    int result = 0;
    // Method 4 takes the MaxEnt peaks as the final answer; method 5 collects the same peaks but
    // passes them to the fit as its start.
    if (s.method == kDeconMaxent) {
        maxent_lines(h->SI[0], pk, width_points, s.fraction, &b, &shown, &shown_errors, p);
    } else {
        PeakFit1dRequest rq;
        // The request borrows the vectors of pk, which must not change before peak_fit_1d returns;
        // start_volumes is cleared after that.
        rq.centres = pk.centres.data();
        rq.start_volumes = pk.start_volumes.empty() ? nullptr : pk.start_volumes.data();
        rq.n = pk.count;
        rq.width = width_points;
        rq.first = rg->first_col;
        rq.last = rg->last_col;
        rq.code = s.line_shape;
        rq.fraction = s.fraction;
        rq.extent = 20.0;
        rq.constraints = s.constraints;
        rq.jres = s.method == kDeconJres;
        rq.interactive = !batch;
        rq.algorithm = s.algorithm;
        PeakFit1dOutputs out = fit_outputs(b);
        result = peak_fit_1d(*h, data, rq, out);
    }
    pk.start_volumes.clear();
    if (!batch) clear_info_line();
    if (result < 0) {
        if (!batch)
            msg_info(result == -2 ? "Deconvolution produced problematic results\nmodel (e.g. number of peaks) "
                                    "insufficient\nvalues are set to 0 !"
                                  : "Deconvolution failed");
        restore_saved_list(o, i, &pk);
        return -1;
    }
    // Copied before normalise scales the buffers, because store_volumes needs the unscaled volumes
    // and errors.
    const std::vector<double> raw = b.volumes, raw_errors = b.volume_errors;
    bool chosen = false;
    if (!batch && normalise(shell, o, i, pk, &b, p, &chosen) != 0) {
        restore_saved_list(o, i, &pk);
        return -1;
    }
    if (!batch) {
        show_traces(shell, pk, b, h->SI[0]);
        if (TraceView* t = object_1d_data(o, i)) t->columns = 0;
        invalidate_layout(state);
        redraw_viewer(nullptr, shell, nullptr);
    }
    // Finder, J-resolved and MaxEnt peaks have no matching records in the data set's list, and a
    // newly defined list gives way to the saved one. Volumes are therefore stored just for a fit
    // of the data set's own list.
    if (!pk.own_list)
        restore_saved_list(o, i, &pk);
    else if (s.method == kDeconMarquardt || s.method == kDeconGivenPeaks)
        store_volumes(o, i, pk, raw, raw_errors, b, chosen);
    if (!batch) {
        // Method 4 reports the parameters that maxent_lines put aside, while its volumes come from
        // b, where normalise may have scaled them.
        const bool m4 = s.method == kDeconMaxent;
        write_deconvolution_report(h, rg, m4 ? shown.data() : b.params.data(),
                                   m4 ? shown_errors.data() : b.errors.data(), b.volumes.data(),
                                   b.volume_errors.data(), pk.labels, s.line_shape, pk.count, 0);
    }
    return 0;
}

// --- menu handlers -------------------------------------------------------------------------

void deconvolution_1d_cb(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    ViewerObject* o = check_current_object(state, state->current, kPeakKind1dNmr, kPlaneRuleNo3D, nullptr);
    if (o == nullptr) return;
    const int i = first_shown_data_set(o);
    deconvolve_1d(state, o, i, 0);
    o->data_sets[i].peak_flags[2] = 1;
    claim.release();
    redraw_viewer(nullptr, shell, nullptr);
}

void show_deconvolution_result_cb(plat::Window, void*, void*) { show_deconvolution_result(); }
