#pragma once
// Forms whose commands this build does not carry yet: each shows "not
// available in this build" and returns its cancel result, so no caller acts
// on unset values.
#include <cstdint>
#include <span>

struct ContourLevels;
struct ContourColours;

// The contour-level editor of a 2D display: 1 confirmed, 0 cancelled, -1
// when the dialog cannot be created.
int edit_contour_levels(const char* name, ContourLevels* levels, ContourColours* colours, char* smooth_flag);
