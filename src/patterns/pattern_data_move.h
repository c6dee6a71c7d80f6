#pragma once
// Data movement of the box editor and the special preparation tool: boxes
// dragged sideways on a 1D spectrum carry their points along; the moved
// spectra can be stored under another processing number.
//
// GUI thread only.
#include <cstdint>
#include <span>

struct GrRect;
struct Pattern;
struct ShellRecord;
struct SpectrumHeader;
struct Region;
struct ViewerObject;

// Point rectangle of a box as drawn: {first row, last row, first column,
// last column}.
struct MovePointRect {
    std::int32_t first_row = 0, last_row = 0, first_col = 0, last_col = 0;
};

// The special preparation tool: moves signals of the data sets of a 1D
// object and offers to store all of them under a new processing number.
void pattern_preparation_tool(ShellRecord* window);
// One editing run on data set i: a temporary empty pattern in the object's
// displayed list, the saved copy (made once), marks cleared, then the
// editor in data-movement mode. The temporary pattern (the caller removes
// it from the list and frees it), or null.
Pattern* preparation_edit_data_set(ShellRecord* window, ViewerObject* object, int i);

// Screen rectangle of box k of the pattern inside rect (y up); false for a
// hidden or missing box. On 1D a bar 10 pixels high, staggered by k mod 4.
bool pattern_item_screen_rect(const SpectrumHeader* header, const Region* region, const GrRect* rect,
                              const Pattern* pattern, int k, GrRect* out);

// Moves the box under the cursor w2 (by its column range) by shift ppm with
// its data points on data set i of a 1D object. buffer: the saved points
// then the marks (2 x SI); drawn: the point rectangles of the boxes when
// drawn (may be empty). required: the box that must be under the cursor, or
// -1. The box index; 0 when the move was refused; -1 when no box applies.
int editor_shift_with_data(ViewerObject* object, Pattern* pattern, float w2, float w1, float shift,
                           std::span<std::int32_t> buffer, int i, std::span<const MovePointRect> drawn,
                           int required);

// The editor's data-movement drag of box k, started by a left press inside
// its bar: while the left button stays down the box follows the pointer
// with its data (column_step: ppm per pixel); ESC or the right button end
// it. drawn: the point rectangles of the boxes when the drag began.
void editor_move_drag(ShellRecord* shell, ViewerObject* object, int i, Pattern* pattern, int k,
                      std::span<std::int32_t> buffer, std::span<const MovePointRect> drawn, float column_step);
