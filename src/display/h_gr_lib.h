#pragma once
// Default contour colours and the thinning of 2D data for display.
#include <cstdint>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/display_types.h"

// Count 17 and the named colours two slots each: 24, 31, 22, 23, 20, 21,
// 28, 25 (slots 1..16); the other slots 0.
void contour_colours_default(ContourColours* colours);

// Reduced rows and columns of a region (rows x columns at most about the
// limit, the aspect ratio kept) into the header's reduced display sizes
// (reduced_size[0] rows, [1] columns); also to the outputs when given.
// 0, or -1 for a null header or region or a limit below 1.
int region_display_reduce(SpectrumHeader* header, const Region* region, int limit, int* rows = nullptr,
                          int* columns = nullptr);

// The same for the whole 2D data set (sizes SI[0] x SI[1]); with both sizes
// above 256 and the limit 65536 the reduced sizes are exactly 256 x 256.
int dataset_display_reduce(SpectrumHeader* header, int limit, int* rows = nullptr, int* columns = nullptr);
