#pragma once
// Contour levels of 2D data sets and the screen contour display.
//
// A level set (ContourLevels) holds its count in word 0 (slots 1 .. count-1
// are drawn) and up to 31 signed levels in data units, 0 marking an unused
// slot. The header keeps 16 stored levels (slots 1..16) in display_ints[0..15].
#include <cstdint>
#include <span>

struct SpectrumHeader;
struct Region;
struct ContourLevels;
struct ContourColours;
struct PlotParams;  // the display's scale options record

// Default level count and the limits of the level operations.
inline constexpr int kContourDefaultCount = 17;
inline constexpr int kContourStoredLevels = 16;
inline constexpr int32_t kContourShiftLimit = 1073741824;  // 2^30
// Level from a data file that cannot be read, and of a data set that is not 2D.
inline constexpr int32_t kContourFileFallbackLevel = 1000000;
inline constexpr int32_t kContourNot2DLevel = 10000000;
inline constexpr int kContourFileValues = 32768;  // 131,072 bytes from the data file's start

inline constexpr const char kContourDisplayStatus[] = "calculating contour display ..";

// Copies slots 1..16 into the header's stored levels.
void contour_levels_set(SpectrumHeader* header, const ContourLevels* levels);

// Levels from the header's stored levels, else chosen from the data block
// (rows x columns values: L = mean + 5 sd rounded down to its decimal step,
// 100000 for 0; L, 2L, 3L and their negatives) and stored into the header.
// 0, or -1 on failure.
int contour_levels_init(SpectrumHeader* header, const int32_t* data, ContourLevels* levels, int rows, int columns);

// Levels from the header's stored levels, else chosen from the first
// 32,768 values of the data set's file (seven levels growing by 1.2 and
// their negatives; not stored). 0, or -1 on failure.
int contour_levels_from_file(SpectrumHeader* header, ContourLevels* levels);

// Multiplies slots 1..16 by factor unless one product would reach +-limit.
// 0 when changed, -1 when left unchanged.
int contour_levels_scale_up(ContourLevels* levels, double factor, int32_t limit);
// Multiplies the nonzero slots unless one product would fall inside
// [-limit, limit]. 0 when changed, -1 when left unchanged.
int contour_levels_scale_down(ContourLevels* levels, double factor, int32_t limit);
// Adds trunc(min_abs x factor) (50000 when the minimum is 0) to all 16 slots
// unless one would reach +-2^30. 0 when changed, -1 when left unchanged.
int contour_levels_shift(ContourLevels* levels, double factor);
// The smallest absolute value of slots 1..16 (0 when one is unused).
int32_t contour_levels_min_abs(const ContourLevels* levels);

// Reduced sizes of a 3D data set into reduced_size[0..2]: while the product
// exceeds limit the largest size is halved (axis 1 winning ties over 2 and
// 3, axis 2 over 3). 0, or -1 for a null header or a limit below 1.
int dataset_display_reduce_3d(SpectrumHeader* header, int64_t limit);

// Screen contour display of a data block of rows x columns values in the
// options' rectangle: levels, rulers and projections as the options ask.
// 0 when drawn, -1 when nothing was drawn (sizes outside 4..262144, a block
// larger than the plane cache, no data).
int display_contour(SpectrumHeader* header, const Region* region, const int32_t* data, int rows, int columns,
                    const ContourLevels* levels, const ContourColours* colours, PlotParams* options);

// Traces and draws all levels of a block on the screen (output 1) or into
// the 3D capture (output 0), marks in the shared plane cache: the positive
// levels rising in solid lines, then the negative ones falling in line
// style 2, each in its slot's colour. 0, or -1 when no level could be drawn.
int contour_draw_levels(std::span<const int32_t> data, int row_step, int column_step, int first_row,
                        int first_column, int last_row, int last_column, const ContourLevels* levels,
                        const ContourColours* colours, float x_scale, float y_scale, int output, char smoothing);

// Row and column sums of the values at or above threshold (each minus the
// threshold), scaled so that the largest magnitude is at most 2^30.
void compute_projections(std::span<const int32_t> data, std::span<int32_t> row_sums, std::span<int32_t> column_sums,
                         int rows, int columns, int32_t threshold);

// Draws the projections beside the options' rectangle (output 1 screen,
// else the plot with the origin at the rectangle's corner); which: 0 both,
// 1 rows, 2 columns.
void draw_projections(std::span<const int32_t> row_sums, std::span<const int32_t> column_sums, int rows,
                      int columns, const PlotParams* options, int output, int which);
