#pragma once
// Look-ups on lists of UserPeak records.
#include "data/region.h"
#include "patterns/tlist_lib.h"

// 1 when trunc(w1) lies strictly between the region's first and last row and
// trunc(w2) strictly between its first and last column; else 0.
int user_peak_in_region(const Region& region, const UserPeak& peak);
