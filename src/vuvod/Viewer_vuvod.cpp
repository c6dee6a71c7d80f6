/*
 * Passes markers on to draw_signal_markers_in, dividing the value count by three because each
 * signal takes three floats.
 */
#include "vuvod/Viewer_vuvod.h"

#include "vuvod/match_graphics.h"

void draw_signal_markers(const SpectrumHeader* header, const Region* region, PlotParams* plot_options, int count,
                         const float* markers, int plot_flag) {
    draw_signal_markers_in(header, region, nullptr, plot_options, count / 3, markers, plot_flag);
}
