#pragma once
// Contour tracing: one level of a block of int32 data turned into polylines
// for the screen, the plot device, or the 3D and polyline capture stores.
//
// Coordinates inside the tracer are in 1/16 of a grid step: node (r, c) lies
// at x16 = 16 (c - first column), y16 = 16 (r - first row), y up. The
// caller's scales turn 1/16 units into pixels or device units.
//
// The marks area holds two bytes per node of the block (edge to the next
// row, edge to the next column): the crossing in sixteenths, 0xFF for none.
// It is all 0xFF between calls. All state here is process-wide and
// unguarded: tracing runs on the drawing thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Outputs of the block tracers.
inline constexpr int kContourTraceOnly = -1;  // trace, emit nothing
inline constexpr int kContourCapture3D = 0;   // the 3D capture only
inline constexpr int kContourScreen = 1;
inline constexpr int kContourPlot = 2;

// Contour kinds: open from the left/right border, open from the bottom/top
// border, closed.
inline constexpr int kContourOpenColumns = 1;
inline constexpr int kContourOpenRows = 2;
inline constexpr int kContourClosed = 3;

// Points one walk keeps before it emits a piece.
inline constexpr int kContourWalkPoints = 16384;
// Entries of the skip-count pool.
inline constexpr int kContourSkipPool = 65536;
// Vertices and edges of the 3D capture.
inline constexpr int kContour3DMax = 32768;

// Walks that found no way on since the last reset (a marks area may hold
// stale marks while it is not 0).
extern int32_t g_contour_errors;

// The 3D capture: vertices (three axes) and edges of the traced polylines,
// for the 3D plane scans. Switched and read by its users.
struct ContourCapture3D {
    int32_t on = 0;
    int32_t orientation = 0;  // 0: (p, v, u); 1: (u, v, p); 2: (u, p, v)
    float plane = 0.0f;       // the current plane coordinate p
    std::vector<float> axis[3];   // kContour3DMax each
    std::vector<int32_t> edges;   // 2 x kContour3DMax vertex indices
    int32_t vertex_count = 0;
    int32_t edge_count = 0;
};
ContourCapture3D& contour_capture_3d_store();

// The polyline capture: when on, screen polylines are stored into the
// user's buffer (offsets in 16-bit words) instead of being drawn, each as
// its point count followed by (x, y) pairs in window coordinates.
struct ContourPolylineCapture {
    int16_t on = 0;
    std::span<int16_t> buffer;
    std::size_t start = 0;
    std::size_t write = 0;
    std::size_t end = 0;  // at most buffer.size()
};
ContourPolylineCapture& contour_polyline_capture();

// Drawing operations the tracer uses, per output (kContourScreen,
// kContourPlot); tests install recording sets. Screen: polyline and
// polygon in y-up pixels, polyline_window in window rows. Plot: relative
// polyline and closed polyline (polygon); polyline_window is not used.
struct ContourDrawOps {
    void (*polyline)(int n, const int16_t* points);
    void (*polygon)(int n, const int16_t* points);
    void (*polyline_window)(int n, const int16_t* points);
    void (*set_colour)(int index);
    void (*set_line_style)(int style);
    void (*flush)();
};
// Installs the set of an output and returns the one installed before.
ContourDrawOps contour_set_draw_ops(int output, const ContourDrawOps& ops);
ContourDrawOps contour_draw_ops(int output);

// Carves and clears the skip counts of a block of n + 1 rows and m + 1
// columns of nodes (n, m: last index minus first). 0, or -1 when
// 2 (n + 3) + 2 (m + 3) reaches the pool size (the counts are then off).
int contour_init_buffers(int n, int m);

// One level on the screen (output 1) or into the 3D capture only (output 0),
// with skip counts. marks: the marks area of the block (all 0xFF). The
// smoothing flag 'y' smooths polylines of fewer than 126 points. 0, or -1
// when the block is smaller than 2 x 2 or the data or marks are too short.
int contour_display_block(std::span<const int32_t> data, int row_step, int column_step, std::span<uint8_t> marks,
                          int first_row, int first_column, int last_row, int last_column, int32_t level,
                          float x_scale, float y_scale, int output, char smoothing);

// The same for the plot device (output 2), without skip counts.
int contour_plot_block(std::span<const int32_t> data, int row_step, int column_step, std::span<uint8_t> marks,
                       int first_row, int first_column, int last_row, int last_column, int32_t level, float x_scale,
                       float y_scale, int output, char smoothing);

// Only the marking step of one level (no skip counts, no walk): every
// crossed edge of the block gets its mark. 0, or -1 as the block tracers.
int contour_mark_edges(std::span<const int32_t> data, int row_step, int column_step, std::span<uint8_t> marks,
                       int first_row, int first_column, int last_row, int last_column, int32_t level);

// Appends a polyline of n (x, y) pairs to the polyline capture: with close
// the first point once more at the end, with flip y as drawing-area height
// - y. Left out (write position unchanged) when it does not fit.
void contour_emit_polyline(int n, const int16_t* points, int close, int flip);

// Appends a polyline of n window-coordinate points to the 3D capture; a
// closed kind adds the closing edge. When the counts would reach
// kContour3DMax the "3D ERROR" code 1 is shown, the capture switched off and
// nothing stored.
void contour_capture_3d(int n, const int16_t* points, int kind);
