#pragma once
// The mapping between axis values, data points and pixels, and the rulers.
//
// The axis units and the point/value arithmetic are in data/axis_units.h.
// Nothing here keeps state.
#include <cstdint>

#include "data/axis_units.h"

struct SpectrumHeader;
struct Region;
struct GrRect;

// --- pixels -----------------------------------------------------------------------

// 1 when (x, y) lies in the rectangle, all four edges included.
int rect_contains_point(const GrRect* rect, int x, int y);

// Directions of the pixel mapping.
inline constexpr int kAlongY = 1;
inline constexpr int kAlongX = 2;

// The nearest point under a pixel: (pixel - x) / fx + 0.5 + first w2
// truncated (along y: y, fy, first w1). Also stored in *point.
int32_t pixel_to_point(const Region* region, const GrRect* rect, int direction, int pixel, int32_t* point);
// The pixel of a point: x + (point - first w2) * fx + 0.5, truncated.
void point_to_pixel(const Region* region, const GrRect* rect, int direction, int point, int32_t* pixel);

// The axis value under a pixel: point (pixel - origin) / factor + first
// bound of the axis (1: first w1, 2: first w2), kept fractional. On failure
// *value is 0 and the failure code is returned.
int pixel_to_value(const SpectrumHeader* header, const Region* region, int axis, int pixel, int origin,
                   float factor, float* value);
// The pixel of an axis value: trunc((nearest point - first bound) * factor)
// + origin. On failure *pixel is 0 and the failure code is returned.
int value_to_pixel(const SpectrumHeader* header, const Region* region, int axis, int origin, float factor,
                   float value, int32_t* pixel);

// --- default display units ------------------------------------------------------------

// Fills each unit that is 0 with the default display unit of the header's
// data type (first: axis 1, the rows; second: axis 2). A default of 0 means
// no ruler for that axis. Units that are not 0 stay.
void display_default_units(const SpectrumHeader* header, int* first_unit, int* second_unit);

// --- rulers ------------------------------------------------------------------------------
//
// A vertical ruler for the first axis (the rows) along the right edge of the
// options' rectangle and a horizontal ruler for the second axis (the
// columns) along its lower edge. Screen rulers draw relative to the drawing
// origin, which the caller has put at the rectangle's lower-left corner;
// plot rulers relative to the plot origin. Coordinates are integers, y up.

// The display's scale options are the plot-parameter record.
struct PlotParams;
using ScaleOptions = PlotParams;

// Slots of ScaleOptions::options ('y' on; ruler letters 'y' outer, 'i'
// inner, 'c' through the other axis's zero, anything else none).
inline constexpr int kScaleRowProjection = 0;
inline constexpr int kScaleColumnProjection = 1;
inline constexpr int kScaleFirstRuler = 4;
inline constexpr int kScaleSecondRuler = 5;
inline constexpr int kScaleGrid = 8;
inline constexpr int kScaleNegativeDotted = 10;
inline constexpr int kScaleSmoothing = 11;
inline constexpr int kScaleHeaderBlock = 12;

// Ruler sides: 1 and 3 vertical (ticks right or left), 2 and 4 horizontal
// (ticks down or up).
inline constexpr int kSideRight = 1;
inline constexpr int kSideDown = 2;
inline constexpr int kSideLeft = 3;
inline constexpr int kSideUp = 4;

// Fills the options' zero units from the data type's defaults.
void scale_options_default_units(const SpectrumHeader* header, ScaleOptions* options);
// Both units 0.
void scale_options_reset_units(ScaleOptions* options);
// Grid off, units 0 and the ruler letters of the mode ('i' inner, 'y'
// outer): mode 0 both rulers, 1 the first only, 2 the second only.
void scale_options_inner(ScaleOptions* options, int mode);
void scale_options_outer(ScaleOptions* options, int mode);

// Rulers of a display in the options' rectangle, as the options ask; the
// options' output (2 plot, otherwise screen) chooses the target. Zero units
// are filled with the defaults and a zero point step of the header is set
// to width / size.
void display_draw_scales(SpectrumHeader* header, const Region* region, ScaleOptions* options);
// Inner rulers of the mode (0 both, 1 first only, 2 second only) on the screen
// in the colour.
void display_draw_scales_screen(SpectrumHeader* header, const Region* region, const GrRect* rect, int colour,
                                int mode);
// Inner or outer rulers of the mode on the plot, the plot origin set to the
// rectangle's lower-left corner.
void plot_draw_scales_inner(SpectrumHeader* header, const Region* region, const GrRect* rect, int mode);
void plot_draw_scales_outer(SpectrumHeader* header, const Region* region, const GrRect* rect, int mode);

// One linear ruler from value a at position 0 to b at the ruler's end (h
// for the vertical sides, w for the horizontal ones), at x = w + offset
// (vertical) or y = -offset (horizontal). output 2 plot, otherwise screen;
// label mode 1 decimals, 0 integers; step 0 chooses the major step. Nothing
// is drawn for a = b, non-finite ends or a negative or non-finite step.
void axis_draw_scale(double a, double b, int side, int w, int h, int output, int label_mode, int offset,
                     double step);

// Conversions of a calibrated mass axis between m/z and 0-based points.
using AxisConversion = double (*)(const SpectrumHeader* header, double value);
// The horizontal ruler of a calibrated mass axis of the given length. Nothing
// is drawn for a = b, non-finite ends or a flat calibration.
void axis_draw_calibrated(double a, double b, int side, const SpectrumHeader* header, AxisConversion value_to_point,
                          AxisConversion point_to_value, int length, int output, int label_mode, int offset);

// One tick label: value x 10^exponent printed with the format (null:
// "%10.2f") in label mode 1, rounded with "%8d" in mode 0; leading blanks
// dropped and placed by the side at (x, y).
void axis_draw_labels(double value, int exponent, int output, int label_mode, int side, int x, int y,
                      int char_width, const char* format);
// One tick line of the length from (x, y) toward the side.
void axis_draw_tick(int x, int y, int length, int output, int side);

// The drawing operations of the rulers on one target (kOutputScreen or
// kOutputPlot), replaceable by tests. Positions are relative to the target's
// origin except text_absolute's (the screen's unit names).
struct ScaleDrawOps {
    void (*move_to)(int x, int y);
    void (*line_to)(int x, int y);
    void (*text)(const char* text, int x, int y);
    void (*text_absolute)(const char* text, int x, int y);
    void (*fill_rect)(int x1, int y1, int x2, int y2);
    void (*set_line_style)(int style);
    int (*char_width)();   // pixels, or device units on the plot
    int (*char_height)();
};
// Installs a target's set; returns the one installed before.
ScaleDrawOps scale_set_draw_ops(int output, const ScaleDrawOps& ops);
