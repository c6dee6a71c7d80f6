#pragma once
// Reads of the displayed region of a 2D data set into its reduced display
// block (init_2d_display and draw_contours are declared in Viewer_window.h;
// draw_contours draws the display blocks of 2D and LC-MS data sets alike).
// The reads live in the object model.
#include "viewer/model/model_display_read.h"
