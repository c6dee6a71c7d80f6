#pragma once
// Marks on the 2D display: grid points shown as small filled boxes.
#include <cstdint>

struct GrRect;

// Entries per column of a point list (the row of entry i is points[i], its
// column points[kPointMarkerStride + i]).
inline constexpr int kPointMarkerStride = 16384;

// Draws entries 1 .. n - 2 of the point list (entries 0 and n - 1 are
// guards; n is taken as at most kPointMarkerStride) whose flag is >= 0 as
// boxes of max(trunc(sx), 2) x max(trunc(sy), 2) pixels in colour, centred
// on the grid position: x - trunc(sx * 0.5) + trunc((column - first_col) *
// sx), the same along y with the row; each box is kept inside rect. Then
// the drawing is flushed. points holds 2 * kPointMarkerStride values,
// flags n values. 0.
int draw_point_markers(const GrRect* rect, const int32_t* points, const int32_t* flags, int n, int first_row,
                       int first_col, int colour, float sx, float sy);
