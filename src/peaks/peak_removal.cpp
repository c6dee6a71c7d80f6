// Peak removal by fit and peak symmetrisation on the current 1D NMR
// spectrum, recorded in the object's command history.
#include "peaks/peak_removal.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "forms/edit_lib_1.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/lib_1d_small_fits.h"
#include "peaks/Viewer_peak.h"
#include "peaks/deconvolution_1d.h"
#include "peaks/fit_adapter_1d.h"
#include "peaks/peak_define.h"
#include "peaks/peak_select_clicks.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// The data set an operation works on: the first visible one of the
// current 1D NMR object.
struct Target {
    // The pointers are borrowed from the viewer's records; nothing in this file frees them through
    // a Target.
    ShellRecord* shell = nullptr;
    ViewerObject* object = nullptr;
    int i = 0;
    SpectrumHeader* header = nullptr;
    Region* region = nullptr;
    std::int32_t* data = nullptr;
    // Number of points held in data; the loops and copies here run by this count, not by the
    // header's size.
    int npts = 0;
};

// Fills t and returns true when an operation can start. A null object falls back to the state's
// current one. On false, t may be partly filled and must not be used.
bool take_target(ViewerState* state, ViewerObject* object, Target* t) {
    if (state == nullptr) return false;
    ViewerObject* o = check_current_object(state, object != nullptr ? object : state->current, kPeakKind1dNmr,
                                           kPlaneRuleNo3D, nullptr);
    if (o == nullptr || o->data_set_count < 1) return false;
    t->shell = CurrentWindowGet();
    t->object = o;
    t->i = first_shown_data_set(o);
    t->header = object_data_header(o, t->i);
    t->region = object_data_region(o, t->i);
    t->data = object_data_points(o, t->i);
    t->npts = object_data_point_count(o, t->i);
    // The header may not claim more points than are held, so code that runs by SI[0] stays inside
    // data.
    return t->header != nullptr && t->region != nullptr && t->data != nullptr && t->npts > 0 &&
           t->header->SI[0] <= t->npts;
}

// The peaks to work on, chosen under an interactive claim of the command
// state. 0, or -1 (refused or failed).
int choose_peaks(ViewerState* state, const Target& t, DeconPeaks* pk) {
    // The claim lives just for this call. It must be gone before define_multiplet_by_clicks, which
    // makes a claim of its own later in the same command.
    CommandClaim claim(t.shell, kCommandInteractive, 0, true);
    if (!claim.claimed()) return -1;
    return get_peaks_to_process(state, t.object, t.i, t.data, 1, 1, pk, false);
}

// A temporary trace shown on the object, removed again by drop().
struct TemporaryTrace {
    const Target* t = nullptr;
    // Data set count before the trace was added; drop() compares against it.
    int before = 0;
    void show(std::span<const std::int32_t> points, const char* name) {
        before = t->object->data_set_count;
        new_derived_1d_object(t->shell, nullptr, kInputAddSameKind, points, name);
        redraw(t);
    }
    void drop() {
        // If show() added no data set, the count has not grown and nothing is removed; otherwise
        // the last data set, which belongs to the user, would go.
        if (t->object->data_set_count > before) remove_last_data_set(t->object);
        redraw(t);
    }
    static void redraw(const Target* t) {
        if (TraceView* v = object_1d_data(t->object, t->i)) v->columns = 0;
        invalidate_layout(shell_viewer_state(t->shell));
        redraw_viewer(nullptr, t->shell, nullptr);
    }
};

// Appends the integer list only when it fits whole (the codec has shown
// its message otherwise). false when it did not fit.
bool put_whole_list(const std::vector<int>& values, const char* name, std::string* arguments) {
    // The list is written into a copy, so a failed attempt leaves the caller's text as it was.
    std::string trial = *arguments;
    if (history_put_int_list(values.data(), static_cast<int>(values.size()), name, &trial) != 0) return false;
    *arguments = std::move(trial);
    return true;
}

}  // namespace

// --- removal by fit ---------------------------------------------------------------------

int interactive_deconvolution(ViewerState* state, ViewerObject* object, int line_shape, double fraction,
                              double width_hz) {
    // Order of the operation: choose peaks, fit them, preview the sum, ask, take the clicks, then
    // write the points. The data set stays as it was until the memcpy near the end. The result is
    // 0 on each path.
    Target t;
    // A zero step would make the width conversion below divide by zero.
    if (!take_target(state, object, &t) || t.header->hz_per_point[1] == 0.0f) return 0;
    // A width of less than one point would give the fit no width at all.
    int width_points = static_cast<int>(width_hz / t.header->hz_per_point[1]);
    // The division truncates: 0.4 Hz at 0.5 Hz per point gives 0 and is raised to 1, while 1.2 Hz
    // gives 2.
    if (width_points == 0) width_points = 1;
    const int p = lineshape_code_param_count(line_shape);
    std::vector<std::int32_t> sum, copy;
    try {
        sum.assign(static_cast<std::size_t>(t.npts), 0);
        // Reserved now so that the assign after the clicks needs no new memory; a shortage shows
        // up before the user has done any work.
        copy.reserve(static_cast<std::size_t>(t.npts));
    } catch (const std::bad_alloc&) {
        out_of_memory();
        return 0;
    }
    DeconPeaks pk;
    if (choose_peaks(state, t, &pk) != 0) {
        // From here on each exit has to call restore_saved_list, even when choosing the peaks
        // failed.
        restore_saved_list(t.object, t.i, &pk);
        return 0;
    }
    if (pk.count == 0) {
        msg_info("no peaks defined in visible region");
        restore_saved_list(t.object, t.i, &pk);
        return 0;
    }
    // Holds p values for each peak plus one extra element: 4 peaks with 3 parameters give 13.
    std::vector<double> params(static_cast<std::size_t>(p) * static_cast<std::size_t>(pk.count) + 1, 0.0);
    char text[160];
    std::snprintf(text, sizeof text, "Deconvolution of %d peaks (%d data points) in progress,\n please wait",
                  pk.count, t.region->last_col - t.region->first_col);
    set_info_line(text);
    PeakFit1dRequest rq;
    rq.centres = pk.centres.data();
    rq.n = pk.count;
    rq.width = width_points;
    rq.first = t.region->first_col;
    rq.last = t.region->last_col;
    rq.code = line_shape;
    rq.fraction = fraction;
    rq.extent = 0.0;
    // A copy of the shown region, because the fit gets it as an output. It is handed to
    // fit_peak_list_prepare later, and the displayed region stays unchanged.
    Region extent = *t.region;
    PeakFit1dOutputs out;
    out.params = params.data();
    out.sum = sum.data();
    out.extent = &extent;
    if (peak_fit_1d(*t.header, t.data, rq, out) < 0) {
        msg_info("Deconvolution failed");
        restore_saved_list(t.object, t.i, &pk);
        return 0;
    }
    char head[128];
    std::snprintf(head, sizeof head, "FUNCTION=%d FGAUSS=%f HWB=%f", line_shape, fraction, width_hz);
    std::string arguments = head;
    // Peaks and window must both fit into the argument text. If not, the operation still runs but
    // leaves no history entry.
    bool recordable = put_whole_list(pk.centres, "fit", &arguments) && history_put_window(t.region, &arguments) == 0;

    show_linefit_params(line_shape, fraction, params.data());
    TemporaryTrace trace{&t};
    trace.show(sum, "all peaks fitted");
    // Any answer but 1 leaves the points alone; the list is restored and the trace dropped.
    if (ask_yes_no("Ok ?\n\nThen click at those of the selected peaks to be removed") != 1) {
        restore_saved_list(t.object, t.i, &pk);
        trace.drop();
        return 0;
    }
    std::vector<PeakRecord> clicked;
    define_multiplet_by_clicks(t.shell, t.object, t.i, &clicked);
    std::vector<int> removed;
    // One flag per fitted peak, in the order of pk.centres; 1 marks a line to take out.
    std::vector<std::int32_t> flags(static_cast<std::size_t>(pk.count), 0);
    for (const PeakRecord& c : clicked) {
        // The clicked position is truncated to a point and moved to the local maximum, because the
        // comparison with the fitted centres is by exact point number. A maximum that is not among
        // the centres sets no flag.
        const int centre = find_local_maximum(t.data, t.npts, static_cast<int>(c.w2));
        removed.push_back(centre);
        for (int k = 0; k < pk.count; ++k)
            if (pk.centres[static_cast<std::size_t>(k)] == centre) flags[static_cast<std::size_t>(k)] = 1;
    }
    if (recordable) recordable = put_whole_list(removed, "fitremove", &arguments);

    // Starts as the full data, so that points the next call does not write keep their values when
    // all npts are copied back.
    copy.assign(t.data, t.data + t.npts);
    fit_peak_list_prepare(extent, 1, t.data, pk.centres.data(), pk.count, flags.data(), line_shape, fraction,
                          params.data(), copy.data(), t.npts);
    std::memcpy(t.data, copy.data(), copy.size() * sizeof(std::int32_t));
    // Dropped after the points were replaced, so that its redraw already shows the new data.
    trace.drop();
    restore_saved_list(t.object, t.i, &pk);
    // Without a click there is no entry in the history.
    if (!clicked.empty() && recordable) append_command_history(&t.object->history, kPrepFitCommand, arguments.c_str());
    return 0;
}

// --- symmetrisation ---------------------------------------------------------------------

int symmetrize_peaks(ViewerState* state, ViewerObject* object, int mode) {
    // Works on a separate buffer that serves first as the preview and then, after a yes, as the
    // replacement for the points.
    Target t;
    if (!take_target(state, object, &t)) return 0;
    std::vector<std::int32_t> trace_points;
    try {
        trace_points.assign(static_cast<std::size_t>(t.npts), 0);
    } catch (const std::bad_alloc&) {
        out_of_memory();
        return 0;
    }
    DeconPeaks pk;
    if (choose_peaks(state, t, &pk) != 0) {
        restore_saved_list(t.object, t.i, &pk);
        return 0;
    }
    // All npts entries of trace_points may later replace the data, not just those around the
    // chosen peaks.
    fit_region_extent(t.data, t.npts, pk.centres.data(), pk.count, mode, trace_points.data());
    TemporaryTrace trace{&t};
    trace.show(trace_points, "symmetrised");
    const int replace = ask_yes_no("Ok, replace original data ?") == 1 ? 1 : 0;
    std::string arguments;
    // Stays false when the user declines, so a refused preview leaves no history entry.
    bool recordable = false;
    if (replace) {
        std::memcpy(t.data, trace_points.data(), trace_points.size() * sizeof(std::int32_t));
        char head[64];
        // For kSymKeepLeft the text begins "REPLACE=1 TYPE= 0", followed by the list of centres.
        std::snprintf(head, sizeof head, "REPLACE=%d TYPE= %d", replace, mode);
        arguments = head;
        recordable = put_whole_list(pk.centres, "sym", &arguments);
    }
    trace.drop();
    restore_saved_list(t.object, t.i, &pk);
    if (recordable) append_command_history(&t.object->history, kPrepSymmetrizeCommand, arguments.c_str());
    return 0;
}
