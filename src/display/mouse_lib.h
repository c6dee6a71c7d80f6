#pragma once
// Small pointer waits of the display windows: picking one of several
// rectangles by a click, and waiting for any button.
//
// GUI thread only.
#include "toolkit/w_gr_lib.h"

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
