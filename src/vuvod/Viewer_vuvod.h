#pragma once
// Signal markers of a data set (positions of reference signals).
//
// Not part of this build yet: logs "not available in this build" once and
// draws nothing.
struct PlotParams;
struct Region;
struct SpectrumHeader;

// count markers of the data set; plot_flag 1 draws through the plot device
// with plot_options, 0 on the screen (plot_options may be null).
void draw_signal_markers(const SpectrumHeader* header, const Region* region, PlotParams* plot_options, int count,
                         const float* markers, int plot_flag);
