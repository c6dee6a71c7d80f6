#pragma once
// Contour levels of 2D data sets and the screen contour display.
#include <cstdint>

struct SpectrumHeader;
struct Region;
struct ContourLevels;
struct ContourColours;
struct PlotParams;  // the display's scale options record

// Levels from the header's stored levels, else chosen from the data block
// (rows x columns values) and stored into the header. 0, or -1 on failure.
int contour_levels_init(SpectrumHeader* header, const int32_t* data, ContourLevels* levels, int rows, int columns);

// Levels from the header's stored levels, else chosen from the start of the
// data set's file (not stored). 0, or -1 on failure.
int contour_levels_from_file(SpectrumHeader* header, ContourLevels* levels);

// Screen contour display of a data block of rows x columns values in the
// options' rectangle. 0 when drawn, -1 otherwise.
int display_contour(SpectrumHeader* header, const Region* region, const int32_t* data, int rows, int columns,
                    const ContourLevels* levels, const ContourColours* colours, PlotParams* options);
