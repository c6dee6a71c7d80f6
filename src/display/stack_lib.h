#pragma once
// Object rectangles kept as fractions of a window, for layouts that scale
// with the window.
#include <cstdint>

#include "toolkit/w_gr_lib.h"

// Each {x, y, w, h} as {x / W, y / H, w / W, h / H} of the window's width W
// and height H (no origin is subtracted); fractions holds 4 floats per
// rectangle. A window of zero width or height gives fractions of 0.
void rects_to_relative(const GrRect* window, const GrRect* rects, float* fractions, int count);

// The inverse: each value trunc(fraction x W or H + 0.5). With a colour
// other than 0 every rectangle is outlined in it.
void rects_from_relative(const GrRect* window, GrRect* rects, const float* fractions, int count, int colour);
