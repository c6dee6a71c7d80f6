#pragma once
// Mouse interaction inside one display window: rubber-band boxes that
// define regions and pixel rectangles, waits for clicks, and the drawing
// of region boxes.
//
// Boxes are drawn in the foreground colour and erased by copying the
// one-pixel strips under their edges back from a background copy (a pixmap
// slot; slot 0 is the whole-window backing store). Pixel corners are in
// drawing-area coordinates, y up.
//
// GUI thread only.
#include "toolkit/w_gr_lib.h"

struct SpectrumHeader;
struct Region;

// Index of the last of count rectangles (searching from the end) that holds
// (x, y), edges included; -1 when none does or count is 0 or less.
int rect_index_at(const GrRect* rects, int count, int x, int y);

// Shows the prompt (none: the message line stays), waits for a click in the
// drawing area and returns rect_index_at of its position; -1 when none is
// hit, count is 0 or less, or ESC was typed.
int window_pick_rect(const GrRect* rects, int count, const char* prompt);

// Moves the pointer into the drawing area, follows it until any button is
// down and returns its position; a left-button press is waited out until
// its release. Either output may be null.
void mouse_wait_event(int* x, int* y);

// --- rubber bands ---------------------------------------------------------------

// Results of mouse_drag_box.
inline constexpr int kDragAccepted = 1;
inline constexpr int kDragAborted = 2;
// Modes of mouse_drag_box.
inline constexpr int kDragClick = 0;
inline constexpr int kDragMove = 1;

// Follows the pointer inside rect with a box from the fixed corner (x1, y1)
// to the moving corner (x2, y2). With a status rectangle the read-out of
// the moving corner's values (origin - pixels from the window edge * value
// per pixel) is shown there. Drag mode (1) ends when the left button is up
// (a box that never moved is an abort); click mode (0): left swaps the
// corners, middle aborts, right accepts. ESC aborts. 1 accepted, 2 aborted.
int mouse_drag_box(SpectrumHeader* header, const GrRect* rect, const GrRect* status_rect, float y_origin,
                   float x_origin, float y_step, float x_step, int* x1, int* y1, int* x2, int* y2, int slot,
                   int mode);
// Lets the user drag a box and sets the region to its points. Help mode: 0
// rectangle help, 1 spectral-region help, 3 that help only, 2 none; modes
// other than 0 also show the live read-out in the status line. A slot
// below 0 makes the whole-window background copy first. 1 (region set, or
// unchanged for a box without width or height), 0 aborted or no copy.
int mouse_define_region(SpectrumHeader* header, Region* region, const GrRect* rect, int help_mode, int slot);
// The zoom box: the new region has at least 5 points on every axis
// (smaller boxes are widened around their centre, then clamped to the
// data). 1 new region, 0 aborted, too small or no background slot (the
// region stays).
int mouse_define_zoom_region(SpectrumHeader* header, Region* region, const GrRect* rect, int slot);
// Drags a pixel rectangle inside rect; on success rect becomes the dragged
// {x, y, w, h} and, with a colour other than 0, is outlined in it. 1, or 0
// aborted.
int window_drag_box(GrRect* rect, int colour, int slot, int help_mode);

// The four edges of the box (dimension code 1: dotted horizontal edges).
void mouse_draw_box(int dim_code, int x1, int y1, int x2, int y2);
// Restores the four one-pixel edge strips of the box from the slot.
void mouse_erase_box(int x1, int y1, int x2, int y2, int slot);
// Restores the horizontal strip {min x, min y - 1, |dx|, 1} from the slot.
void mouse_erase_line(int x1, int y1, int x2, int y2, int slot);

// The next rubber band starts at (x, y) instead of the pointer (when x is
// not 0); used once.
void mouse_preset_start(int x, int y);
// From now on the zoom box shows its prompt in the message line instead
// of a help popup.
void mouse_region_prompt_on();

// --- click waits ----------------------------------------------------------------------

// Waits until the left button is down with the pointer inside rect (the
// message line asks for it), then shows "<text>,  release left button to
// exit".
void mouse_wait_click_in_window(const GrRect* rect, const char* text);
// 0 while the left button is down; otherwise takes a pending right-button
// press (waiting for its release) and returns 1.
int mouse_poll_button();

// --- region boxes ------------------------------------------------------------------------

// Modes of window_draw_region and window_draw_region_box (numbered apart).
inline constexpr int kRegionOutline = 1;
inline constexpr int kRegionFilled = 2;
inline constexpr int kRegionBoxOutline = 0;
inline constexpr int kRegionBoxFilled = 1;

// Draws the box of the region box inside the window that shows the region
// shown (1 outline, 2 filled) and returns {x1, y1, x2 - x1, y2 - y1} in out
// (may be null).
void window_draw_region(const Region* shown, const Region* box, const GrRect* rect, GrRect* out, int colour,
                        int mode);
// The same from four bounds; colour 0 is the foreground colour; mode 0
// outline, 1 filled. The box's pixel rectangle.
GrRect window_draw_region_box(const Region* shown, const GrRect* rect, int first_w1, int last_w1, int first_w2,
                              int last_w2, int colour, int mode);
