#pragma once
// Cursor read-outs, measurements and the text boxes of the display windows,
// as the interactive commands use them.
//
// The status line is the one-line read-out along the top edge of a window;
// a framed box shows several lines next to a point. Both are drawn directly
// on the screen and removed by copying the picture back from pixmap slot 0
// (the whole-window backing store). Only one framed box is shown at a time.
//
// Data types and axis entries: axis 1 reads the header's entries 0 (rows,
// along y), axis 2 entries 1 (columns, along x); a 1D data set reads axis 1.
//
// GUI thread only.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/multi_window.h"
#include "toolkit/w_gr_lib.h"

struct SpectrumHeader;
struct Region;

// Labels of the points of an index data set (type 512), the first for
// point 1; null: none.
using CursorLabels = std::vector<std::string>;

// Width in characters of the status lines of the interactive commands.
inline constexpr int kStatusLineChars = 40;

// --- read-outs ----------------------------------------------------------------------

// The axis values at the rectangle's lower-left corner (the origins) and the
// change of value per pixel of the vertical and the horizontal axis: the
// value under a pixel is origin - (pixel - edge) * value per pixel. All four
// are set to 0 first; a stored step of exactly 0 on an axis used is replaced
// by W / SI in the header (unless SI is 0), and 1D data sets of types 64,
// 4, 2 and 1024 get their second stored step set to 0. 0, or -1 (missing
// arguments, an empty rectangle or region).
int display_axis_transform(SpectrumHeader* header, const Region* region, const GrRect* rect, float* y_origin,
                           float* x_origin, float* y_step, float* x_step);
// Sets the axis-pair selector of a plane to 0 when it is not in 0..8.
void display_check_axis_pair(SpectrumHeader* header);

// The read-out of the position (x value on axis 2, y value on axis 1) in the
// units of the data set into text (size bytes, always terminated). scaled
// multiplies the time axes of LC data by SF1. Unknown types give "". A zero
// stored step used for a point number is replaced by W / SI first.
void cursor_text(SpectrumHeader* header, char* text, std::size_t size, float x_value, float y_value,
                 const CursorLabels* labels, int scaled);
// cursor_text with the scaled flag 1 / 0.
void cursor_text_full(SpectrumHeader* header, char* text, std::size_t size, float x_value, float y_value,
                      const CursorLabels* labels);
void cursor_text_short(SpectrumHeader* header, char* text, std::size_t size, float x_value, float y_value,
                       const CursorLabels* labels);
// The distance text of the measurement between the values (x0, y0) and
// (x1, y1) in the units of the data set ("" for unknown types).
void cursor_distance_text(const SpectrumHeader* header, char* text, std::size_t size, float x0, float y0, float x1,
                          float y1);

// --- measurements -------------------------------------------------------------------

// Interactive distance measurement in the window rectangle: a left press
// fixes the start, moves show the line and the distance in the status line,
// a middle or right press ends the line, a right press with no line ends the
// command. slot: the whole-window background copy, -1 none (a temporary copy
// of the rectangle is made). An expose sets gr_redraw_needed and, without a
// slot, ends the command. 0.
int mouse_distance(SpectrumHeader* header, const Region* region, const GrRect* rect, int slot);

// Click a position and type the value it should have. mode -1 (fit): the
// outputs get the clicked and the typed value (2D: the typed y and x), the
// header stays. Other modes (calibrate): the outputs get the shifts (2D: y
// then x), the header's edges move by them and the calibration goes into the
// parameter files (par_update_offset with update). 1 when the form was
// confirmed, else 0 (nothing changed).
int mouse_fit_peak(SpectrumHeader* header, const Region* region, const GrRect* rect, float* first, float* second,
                   int mode, int* update);

// --- status line and text boxes --------------------------------------------------------

// The status line of a window: x = window x + 1 raised to even, y at the top
// edge (window y + h - status height - 1), w = window w - 1 or max_width
// when the window is wider, h = the status height.
void window_status_line_rect(const GrRect* window, GrRect* out, int max_width);
// rect->h not 0: the text as one line in the rectangle (cut to its width, or
// the cleared area narrowed to the text); rect->h 0: a framed box of the
// text's lines ('\n' separated) whose lower-left corner is at rect->x, y,
// replacing the box shown (an empty text only removes it). The colour is
// current afterwards; the caller's rectangle and text stay. The width used
// (the box width, 0 when no box is shown).
int window_text_box(const GrRect* rect, const char* text, int colour);
// A framed box of the lines at the rectangle's position: filled in the frame
// colour, lines in the text colour (the first line on top). The box width.
int text_box_lines(const GrRect* rect, std::span<const std::string> lines, int frame_colour, int text_colour);
// The lines of text split at '\n' (views into text) and the longest line
// length + 1 (the whole length + 1 when every line is empty). The count.
int text_split_newlines(std::string_view text, std::vector<std::string_view>* lines, int* longest);
// Removes the framed box shown (its rectangle back from slot 0).
void text_box_clear();
void text_box_clear2();
// The rectangle of the framed box shown ({0, 0, 0, 0}: none).
GrRect text_box_shown();
