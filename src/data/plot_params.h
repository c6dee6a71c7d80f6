// Plot layout record and its 2,048-byte parameter file.
#pragma once

#include <cstdint>

// Plot layout: page offsets and sizes, axis units, partial plots, on/off
// options, texts, title and fonts. Owned by its caller.
struct PlotParams {
    int32_t x_offset = 0;        // plot offset along w2 (device units)
    int32_t y_offset = 0;        // plot offset along w1 (device units)
    int32_t plot_width = 0;      // device units
    int32_t plot_height = 0;     // device units
    int32_t layout_a[4] = {};    // further layout values of the plot layer
    int32_t version = 0;         // layout version of the record
    int32_t layout_b[2] = {};
    int32_t layout_c[2] = {};
    int32_t partial_plots[2] = {};  // per dimension (1-16)
    int32_t units[2] = {};          // axis units: 0, 4 or 8
    int32_t layout_d[2] = {};
    float factors[2] = {};          // not stored in the file
    float values[4] = {};           // stored from version 941101 on
    int32_t font_type = 0;          // 0-3
    int32_t font_style[3] = {};
    float font_size = 0.0f;
    float line_width = 0.0f;
    char orientation = 0;           // 'l' landscape, 'p' portrait
    char options[14] = {};          // 'y'/'n' switches
    char text[4][32] = {};          // blank-padded, no terminator
    char title[80] = {};            // 79 characters are stored
    int32_t extra = 0;              // not stored in the file
    // Display and plot state of the record as scale options (not stored in the file).
    int32_t status_text = 0;        // non-zero: the contour display shows its status text
    int32_t output = 0;             // 1 screen, 2 plot
    char frame = 0;                 // 'y': the screen contour display outlines its rectangle
};

// Values of PlotParams::output.
inline constexpr int kOutputScreen = 1;
inline constexpr int kOutputPlot = 2;

// Number of pen numbers (one per contour level) stored beside the record.
inline constexpr int kPlotPenCount = 32;

// Size of the plot parameter file.
inline constexpr int kPlotParamFileSize = 2048;

// Fills `p` (and `pens`, kPlotPenCount entries, when given) with the
// defaults and reads `path` over them. -1 when the file is missing or cannot
// be opened; otherwise a value that is not negative.
int plot_params_read(PlotParams* p, int32_t* pens, const char* path);

// Sets p->version to 941101 and writes the 2,048-byte file. Negative when the
// file cannot be created or not all bytes were written; 0 otherwise.
int plot_params_write(PlotParams* p, const int32_t* pens, const char* path);

// Resets the layout words, options, factors, title and extra of `p`.
void plot_params_defaults(PlotParams* p);
