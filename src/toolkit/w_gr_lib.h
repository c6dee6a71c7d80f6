#pragma once
// Screen drawing primitives, off-screen pixmaps and the backing store.
//
// One drawing context for the whole program draws into the current target:
// the attached drawing-area window or, while drawing is redirected, a pixmap
// slot. Coordinates are integer pixels with y pointing up: the target row of
// y is height - y (height: the 16-bit height of the target), x is the column.
// Operations marked "window coordinates" take target rows as they are.
// Colours are palette indices 0..255 (l_gr_common.h); 1024 switches to XOR
// drawing with white. While no window is attached nothing is drawn.
//
// GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace plat {
class Font;
struct Surface;
}

// Shared geometry of the current drawing area and the drawing font.
struct DrawGeometry {
    int32_t x;  // always 0
    int32_t y;  // always 0
    int32_t width;
    int32_t height;
    int32_t inner_x;  // x + 1
    int32_t inner_y;  // y + 1
    int32_t inner_width;   // width - 2
    int32_t inner_height;  // height - 2
    int32_t device_mode;      // kDeviceScreen or kDevicePrint
    int32_t font_size_class;  // 0 small, 1 medium, 2 large (others: small)
    int32_t char_width;
    int32_t char_height;
    int32_t row_height;
    int32_t text_box_height;
    int32_t text_x_inset;
    int32_t text_baseline_inset;
};
extern DrawGeometry g_draw_geometry;

inline constexpr int32_t kDeviceScreen = 8;
inline constexpr int32_t kDevicePrint = 4;
inline constexpr int kXorColour = 1024;
// Points or segments per call of the polygon, polyline and segment functions
// handed to the platform at once; longer arrays are drawn in pieces.
inline constexpr int kMaxDrawPoints = 16384;
inline constexpr int kPixmapSlots = 1024;

struct GrRect {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};

struct GrPoint {
    int32_t x;
    int32_t y;
};

using GrFont = const plat::Font*;

// The screen set of drawing operations; another set draws into plot devices.
struct DrawPrimitives {
    void (*move_to)(int x, int y);
    void (*line_to)(int x, int y);
    void (*set_colour)(int index);
    void (*set_line_width)(int width);
    void (*set_line_style)(int style);
    void (*draw_text)(const char* text, int x, int y);
    void (*fill_rect)(int x1, int y1, int x2, int y2);
    void (*fill_polygon)(int n, int16_t* points);
    void (*filled_circles)(const int32_t* xs, const int32_t* ys, int n, int r);
    void (*marker_cross)(int x, int y, int s);
    void (*marker_plus)(int x, int y, int s);
    void (*marker_asterisk)(int x, int y, int s);
};
DrawPrimitives gr_screen_primitives();

// Origin offset of the offset forms, read by the contour code.
extern int32_t g_gr_origin_x;
extern int32_t g_gr_origin_y;

// Set when an interactive command saw the window exposed and could not
// repair it; the viewer's next redraw clears it.
extern int gr_redraw_needed;

// --- target and geometry -------------------------------------------------------------

// Makes window (null: DrawAreaGet()) the target; with forget_pixmaps set all
// pixmap slots are emptied. "Cannot create DC" when the window is invalid.
void gr_attach_window(plat::Window window, int forget_pixmaps);
// Ends drawing into the target (window null: the context's window).
void gr_detach_window(plat::Window window);
// Takes the current drawing area again after a background change.
void gr_reattach_window();
void gr_update_geometry(DrawGeometry* geometry);
void gr_read_geometry(plat::Window window, DrawGeometry* geometry);
// Character metrics of geometry's font size class.
void gr_font_metrics(DrawGeometry* geometry);
// The rectangle one pixel inside.
void gr_inner_rect(DrawGeometry* geometry);
// Ends a tool window's drawing: background mode 0, drawing on the window,
// font class font_class, no pixmaps, geometry updated, origin (0, 0). 0.
int gr_shutdown(int font_class);
// The attached window (null when detached).
plat::Window gr_window();

// --- pen, colour, clipping -------------------------------------------------------------

void gr_set_colour(int index);
void gr_set_xor_mode();
// At most 10.
void gr_set_line_width(int width);
// n + 1 for n other than 0, 0 for 0, at most 10.
void gr_set_line_thickness(int n);
// 1 or 2 dotted, every other value solid.
void gr_set_line_style(int style);
// Current colour index (26 while XOR drawing), pen width and style (0 solid,
// 1 dotted), XOR flag.
int gr_colour();
int gr_line_width();
int gr_line_style();
int gr_xor_on();

void gr_set_clip(int x1, int y1, int x2, int y2);
void gr_clip_off(int x1, int y1, int x2, int y2);

// --- drawing ---------------------------------------------------------------------------------

void gr_move_to(int x, int y);
void gr_line_to(int x, int y);
void gr_move_to_offset(int x, int y);
void gr_line_to_offset(int x, int y);
void gr_set_origin(GrPoint origin);
void gr_set_origin_xy(int x, int y);

void gr_fill_rect(int x1, int y1, int x2, int y2);
void gr_fill_rect_wh(const GrRect* rect);
void gr_draw_rect(int x1, int y1, int x2, int y2);
void gr_draw_rect_wh(const GrRect* rect);
// Fills the rectangle shrunk by one pixel on every side with the background
// colour, which stays current (XOR off).
void gr_clear_rect(const GrRect* rect);
void gr_clear_window();

// Point arrays: n points as (x, y) pairs of int16 (2n values).
// Sets each pixel (window coordinates) to the current colour.
void gr_points(const int16_t* points, int n);
// Polygon, filled with the brush when fill is set, always outlined. The
// caller's y values are replaced by target rows.
void gr_polygon(int n, int16_t* points, int fill);
void gr_fill_polygon(int n, int16_t* points);
void gr_outline_polygon(int n, int16_t* points);
// Open polyline; the caller's y values are replaced by target rows.
void gr_polyline(int n, int16_t* points);
// The same without touching the caller's array.
void gr_polyline_short(int n, const int16_t* points);
// Window coordinates: open polyline / moves to the first point and draws a
// connected line through all points.
void gr_polyline_window(int n, const int16_t* points);
void gr_polyline_to_window(int n, const int16_t* points);
// n lines (x1, y1, x2, y2 quadruples, window coordinates).
void gr_segments(const int32_t* segments, int n);

void gr_filled_circle(int x, int y, int r);
void gr_filled_circles(const int32_t* xs, const int32_t* ys, int n, int r);
void gr_circle_outline(int x, int y, int r);
void gr_circles(const int32_t* xs, const int32_t* ys, int n, int r);
// Slice from angle1 clockwise to angle2 (degrees from the upward vertical);
// with a label, the label in blue at the circle point of the mid angle.
void gr_pie(int x, int y, int r, double angle1, double angle2, const char* label);

// Markers of half-size s.
void gr_marker_cross(int x, int y, int s);
void gr_marker_plus(int x, int y, int s);
void gr_marker_asterisk(int x, int y, int s);
void gr_marker_triangle_up(int x, int y, int s);
void gr_marker_triangle_down(int x, int y, int s);
void gr_marker_diamond(int x, int y, int s);
void gr_marker_square(int x, int y, int s);

// --- text ---------------------------------------------------------------------------------------

// Left-aligned, baseline at (x, y).
void gr_text(const char* text, int x, int y);
void gr_text_centred(const char* text, int x, int y);
// One character below the other, y lowered by character height - 1.
void gr_text_vertical(const char* text, int x, int y);
void gr_text_offset(const char* text, int x, int y);

// One text drawn on the screen: the text, x and y as the caller passed them
// (y up, origin offsets included as given), the colour index set
// (kXorColour while XOR drawing) and the font size class set at the time.
struct GrTextRecord {
    std::string text;
    int x;
    int y;
    int colour;
    int font_class;
};
// Starts recording the texts drawn on the screen (clearing an earlier log);
// recording is off by default.
void gr_text_log_start();
// Stops recording and returns the texts drawn since the start, in order.
std::vector<GrTextRecord> gr_text_log_take();
void gr_set_font_size(int font_class);
// The drawing font of the current size class (null when the font file cannot
// be loaded; the cause is reported once).
GrFont gr_create_font();
void gr_font_set(GrFont font);

int gr_window_height();
// Shows what was drawn (pushes the window's pixels to the display).
void gr_flush();
void gr_sync();
void gr_noop();
int is_print_output();

// --- pixmaps and backing store ------------------------------------------------------------------------

// Slot n (0..1023; n < 0: the highest free slot) holds a bitmap of
// (w + 1) x (h + 1) pixels for rect. The slot number, or -1.
int gr_pixmap_create(const GrRect* rect, int n);
int gr_pixmap_free_slot(const GrRect* rect);
// 0, or -1 for n outside 0..1023.
int gr_pixmap_free(int n);
int gr_pixmap_delete(int n);
void gr_pixmap_rect(int n, GrRect* rect_out);
void gr_pixmaps_clear();
// 1 when slot n holds a bitmap.
int gr_pixmap_used(int n);

// mode 2: window to slot dst_slot; 4: slot src_slot to the window (null
// src_rect: the slot's rectangle); 8: slot to slot; others: within the
// window. Size from src_rect; a null dst_rect is src_rect. 0, or -1 when a
// slot is out of range or the copy cannot be made.
int gr_copy_area(const GrRect* src_rect, const GrRect* dst_rect, int src_slot, int dst_slot, int mode);
int gr_pixmap_copy(int a, int b);
int gr_store_area(const GrRect* rect, int n);
int gr_save_area(const GrRect* rect);
int gr_area_obscured(plat::Window window, const GrRect* rect, plat::Window toplevel);
int gr_pixmap_restore(int n);
int gr_pixmap_restore_free(int n);

void gr_draw_to_pixmap(int n);
void gr_draw_to_window();
// The slot drawn into, -1 while drawing goes to the window.
int gr_drawing_slot();
void gr_pixmap_clear(const GrRect* rect, int n);
void gr_pixmap_show(int n);

// filter: slot numbers ended by a negative value, or null for all.
int gr_backing_store_compose(const int32_t* filter);
int gr_backing_store_restore();
void gr_backing_store_free();
int gr_buffer_begin(const GrRect* rect);
int gr_buffer_end(int flag, const GrRect* rect);

// Set by gr_backing_store_restore: the next paint message of the drawing area
// is not reported as an expose. Read and cleared by the event functions.
int gr_skip_next_paint();
void gr_skip_next_paint_set(int on);

// The bitmap of slot n (null for a free slot or n out of range).
const plat::Surface* gr_pixmap_surface(int n);
