/*
 * Replaces the extra traces of the current viewer object with fitted curves and redraws once at
 * the end.
 */
#include "peaks/fitted_peaks.h"

#include <span>

#include "toolkit/ShellManager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

void show_fitted_peaks(const std::int32_t* sum, int length, const std::int32_t* curves, int npeaks) {
    ShellRecord* shell = CurrentWindowGet();
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr || length < 1) return;
    const int ci = state->current_index;
    if (ci < 0 || ci >= state->object_count || !state->objects[ci]) return;
    // Removing the extra data sets first keeps curves from repeated calls from piling up.
    ViewerObject* o = state->objects[ci].get();
    while (o->data_set_count > 1) remove_last_data_set(o);
    // As size_t, the row offset k * n is computed without int overflow: with 1024 points, row 2
    // starts at 2048.
    const auto n = static_cast<std::size_t>(length);
    if (sum) new_derived_1d_object(shell, nullptr, kInputAddSameKind, std::span(sum, n), "all peaks fitted");
    if (curves)
        for (int k = 0; k < npeaks; ++k)
            new_derived_1d_object(shell, nullptr, kInputAddSameKind, std::span(curves + k * n, n), " ");
    redraw_viewer(nullptr, shell, nullptr);
}
