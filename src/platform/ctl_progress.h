#pragma once
// Progress bar: a sunken field filled from the left in proportion to the
// position within the range (default 0..100).
#include "platform/ctl_base.h"

namespace plat {

Window progress_create(const CtlParams& params);
void progress_range_set(Window bar, int minimum, int maximum);
void progress_range(Window bar, int& minimum, int& maximum);
// Clamped into the range; returns the previous position.
int progress_pos_set(Window bar, int position);
int progress_pos(Window bar);
// Width in pixels of the filled part as drawn now.
int progress_filled_width(Window bar);

}  // namespace plat
