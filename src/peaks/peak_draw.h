#pragma once
// Drawing of peak marks and multiplet trees through one set of drawing
// operations: the screen set (gr_* primitives, clipped to the data set's
// rectangle) or the plot-device set (plot_* operations, origin 0, 0, no
// clip). The entry points of Viewer_peak.h choose the set by their plot
// flag; the *_with forms take it from the caller.
#include <cstdint>

struct GrRect;
struct Region;
struct TraceView;
struct Multiplet;
struct PeakRecord;

using PeakDrawMove = void (*)(int x, int y);
using PeakDrawLine = void (*)(int x, int y);
using PeakDrawText = void (*)(const char* text, int x, int y);

struct PeakDrawOps {
    PeakDrawMove move_to = nullptr;
    PeakDrawLine line_to = nullptr;
    PeakDrawText text = nullptr;
    void (*set_colour)(int colour) = nullptr;
    // All circles of a call at once: outlines and filled ones.
    void (*circles)(const int32_t* xs, const int32_t* ys, int n, int r) = nullptr;
    void (*filled_circles)(const int32_t* xs, const int32_t* ys, int n, int r) = nullptr;
    // Clip to {x1, y1, x2, y2}; clip_off gives the whole target back. Null
    // on the plot device.
    void (*clip)(int x1, int y1, int x2, int y2) = nullptr;
    void (*clip_off)() = nullptr;
    // Starts a drawing (the plot set puts the origin at 0, 0).
    void (*begin)() = nullptr;
    int unit = 0;           // u: character height in target units
    int tick_step = 0;      // height of a 1D tick above its start
    int circle_radius = 0;  // 2D marks
    int plane_radius = 0;   // marks of a 3D plane
    int label_offset = 0;   // names and values beside 2D and 3D marks
    bool filled_plane_marks = false;
};

// The screen set (u: the screen font's character height) or the plot set
// (u: the plot character height in device units).
PeakDrawOps peak_draw_ops(int plot_flag);

void draw_peak_marks_1d_with(const PeakDrawOps& ops, const Region* region, const GrRect* rect,
                             const TraceView* trace, const PeakRecord* peaks, int count,
                             const unsigned char* selection, int colour, const int32_t* options, int fit_count);
void draw_peak_marks_2d_with(const PeakDrawOps& ops, const Region* region, const GrRect* rect,
                             const PeakRecord* peaks, int count, const unsigned char* selection, int colour,
                             const int32_t* options);
void draw_peak_marks_plane_with(const PeakDrawOps& ops, const Region* region, const GrRect* rect,
                                const PeakRecord* peaks, int count, int plane_axis, int plane_index, int planes,
                                const unsigned char* selection, int colour, const int32_t* options);
void draw_multiplet_with(const PeakDrawOps& ops, const Region* region, const GrRect* rect, const TraceView* trace,
                         const Multiplet* multiplets, int count, int colour, const int32_t* options,
                         int top_margin);

// One multiplet tree from base height b with level step h (u: unit, first:
// the region's first point, ppp: pixels per point, left: the rectangle's
// x); options are the three multiplet display words. With labels the tree's
// name and coupling text are written; components never get them.
void multiplet_tree_draw(const Multiplet& multiplet, const int32_t* options, int b, int h, int u, int first,
                         float ppp, int left, PeakDrawLine line_to, PeakDrawMove move_to, PeakDrawText text,
                         int labels);
// Raises *height to the highest envelope value of the trace under the
// tree's lines (e: envelope scale, first: the region's first point); only
// entries inside the envelope are read.
void multiplet_envelope_top(const Multiplet& multiplet, const TraceView* trace, int* height, int first, float e);
