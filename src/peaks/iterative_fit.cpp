/*
 * Runs the 1D or 2D deconvolution over a range of data sets of the current object, each inside its
 * own command bracket. Results are summed over the range and reported once, after which the viewer
 * is redrawn.
 */
#include "peaks/iterative_fit.h"

#include <cstdio>

#include "peaks/Viewer_peak.h"
#include "peaks/deconvolution_1d.h"
#include "peaks/deconvolution_2d.h"
#include "peaks/fit_record.h"
#include "peaks/peak_define.h"
#include "peaks/peak_integration.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

void integrate_by_iterative_fit(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr || begin_command(shell, kCommandBusy, 0) == 0) return;
    ViewerObject* o = current_spectrum_object(state, 0, nullptr);
    if (o == nullptr) {
        end_command(shell);
        return;
    }
    const int shown = first_shown_data_set(o);
    const SpectrumHeader* h = object_data_header(o, shown);
    const bool one_d = h != nullptr && h->dim_code == 1;
    int first = 0, end = 0;
    data_set_range_for_command(o, &first, &end);
    // A single data set without peaks ends here with a message; in a longer range the fit is
    // called for such a set as well.
    if (end - first == 1 && peak_count(o, first) < 1) {
        msg_no_peaks();
        end_command(shell);
        return;
    }
    // The opening bracket is closed because the loop begins and resets a command for each data
    // set.
    end_command(shell);
    const bool progress = end > 1;
    if (progress) show_progress("Integrating using iterative fit", 0, end);
    int failures = 0;
    for (int k = first; k < end; ++k) {
        if (progress && k != 0 && end >= 2) show_progress(nullptr, k, end);
        begin_command(shell, kCommandInteractive << 1, kCommandBusy | kCommandInteractive);
        // Failures come back as negative numbers: two fits returning -1 give -2, shown as 2 cases.
        failures += one_d ? deconvolve_1d(state, o, k, 1) : deconvolve_2d(shell, o, k, 1);
        reset_command(shell);
        o->data_sets[k].peak_flags[2] = 1;
        o->data_sets[k].peaks_changed = 1;
        // Follows the fit because it copies the volumes from the peak list.
        if (one_d) fill_fit_record_from_peaks(o, k);
    }
    if (progress) show_progress(nullptr, end, end);
    if (failures < 0) {
        char text[200];
        std::snprintf(text, sizeof text, kIterativeFitFailed, -failures);
        msg_info(text);
    }
    invalidate_layout(state);
    redraw_viewer(nullptr, shell, nullptr);
}
