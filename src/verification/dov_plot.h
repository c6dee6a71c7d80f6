#pragma once
// Plots of library spectra with the boxes of their fragment patterns, the
// structure code and the compound's molecule: one PostScript document per
// spectrum, "<plot path>/<short name>.ps".
//
// GUI thread only (the plot device is process-wide).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct combichem_parameter;
struct ContourColours;
struct ContourLevels;
struct Pattern;
struct PlotParams;
struct Region;
struct SpectrumHeader;

// The most points a 2D spectrum is plotted from.
inline constexpr int kPlotReducedPoints = 262144;
// The plot-parameter file the plots read and the form saves.
inline constexpr const char kPatternPlotParamsFile[] = "morvena.pdef";

// Plots the spectra the parameters' plot option chooses (1 all, 2 the
// reference spectra of the patterns, 3 / 4 / 5 with verdict 1 / -2 / -1;
// options 3 to 5 plot nothing without verdicts): asks before files of the
// plot path are overwritten (another path under "plot path"), opens the
// plot-parameter form, makes the plot path and writes one complete document
// per spectrum. A spectrum that cannot be plotted is skipped (its started
// document still ends). codes and verdicts run parallel to spectra. 0, or
// -1 when cancelled or when the plot path cannot be made.
int combichem_plot_patterns(combichem_parameter* parameters, const std::vector<std::string>& spectra,
                            const std::vector<std::string>& codes, std::span<Pattern* const> patterns,
                            const std::vector<int>* verdicts);

// The contour call of the 2D plots; tests record it (null: the plot device's
// plot_contour). The one installed before.
using PatternPlotContour = int (*)(SpectrumHeader* header, const Region* region, int source, const int32_t* data,
                                   int rows, int columns, const ContourLevels* levels, const ContourColours* colours,
                                   PlotParams* options);
PatternPlotContour combichem_plot_contour_install(PatternPlotContour contour);
