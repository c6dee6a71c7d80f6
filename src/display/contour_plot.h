#pragma once
// The plot form of a 2D display: contours at plot resolution with frame,
// rulers, projections, title and header block, and the peak marks of a
// plane plot. Everything goes to the plot device, relative to a plot origin
// at the plot rectangle's lower-left corner, in device units.
#include <cstdint>
#include <span>

#include "toolkit/w_gr_lib.h"

struct SpectrumHeader;
struct Region;
struct ContourLevels;
struct ContourColours;
struct PlotParams;
struct UserPeak;

inline constexpr const char kPlotContourNoMemory[] = "Can't plot, memory resources insufficient";
inline constexpr const char kPlotContourStarted[] = "Calculating plot ..";
inline constexpr const char kPlotContourFinished[] = "plot finished";
// The plot re-reads a region larger than the display block at up to this
// many points along each axis.
inline constexpr int kPlotContourReadSide = 1024;

// The whole contour plot of a data block (rows x columns values) in the
// options' rectangle. source: the open data file of the data set, or -1;
// with a source and a region larger than the header's reduced display
// sizes the region is read again at up to 1024 x 1024 points. 0 when the
// contours were traced, -1 when only the frame was drawn.
int plot_contour(SpectrumHeader* header, const Region* region, int source, const int32_t* data, int rows,
                 int columns, const ContourLevels* levels, const ContourColours* colours, PlotParams* options);

// The 16 contour levels of a plot from the values shown: count 17, level 1
// = trunc(mean + 3 sd), levels 2-16 each trunc(1.1 x the one before), the
// rest 0; every slot in colour 0.
void contour_levels_above_noise(std::span<const int32_t> shown, ContourLevels* levels, ContourColours* colours);

// The data set's part of the header block from y downward: date, path,
// sizes and axis ends, lines 2.5 character heights apart.
void plot_header_params(const SpectrumHeader* header, int x, int y);
// The region's part: rows and columns in points and ppm, lines 0.5 cm apart.
void plot_header_window(const SpectrumHeader* header, const Region* region, int x, int y);
// The nonzero slots 1..30 as "%2d.%9d" in two columns (the first half,
// rounded up, in the first); the y below the last line.
int plot_header_levels(int x, int y, const ContourLevels* levels);

// Circles and names of the peaks inside the region on the plot rectangle;
// peaks[0].number is the count, the peaks follow it.
void plot_peak_marks(const Region* region, const GrRect* rect, std::span<const UserPeak> peaks);

// The header block's axis names of a plane code ("sw1", "sw2", ... or "?").
void plot_header_axis_names(int plane_code, const char** first, const char** second);
