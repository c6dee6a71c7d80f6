#pragma once
// Signal markers of a data set (predicted signals as shift, width and count
// triples), drawn over the whole drawing area.
struct PlotParams;
struct Region;
struct SpectrumHeader;

// The markers of count values (three per signal) of the data set; plot_flag 1 draws through the plot device
// with plot_options, 0 on the screen (plot_options may be null).
void draw_signal_markers(const SpectrumHeader* header, const Region* region, PlotParams* plot_options, int count,
                         const float* markers, int plot_flag);
