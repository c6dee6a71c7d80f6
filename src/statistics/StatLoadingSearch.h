#pragma once
// Buckets picked with the mouse in a loadings plot: exported as a spectral
// pattern, or searched for in the reference spectra of spectra bases.
//
// GUI thread only; the search state is one record for the process.
#include <vector>

#include "platform/win_types.h"

struct ShellRecord;
struct ViewerObject;

// Point flag of a picked bucket.
inline constexpr int kPickedPoint = 0x1000;

// Lets the user pick points of the current object's plot with left clicks
// until the right button (message in the message line); every pick flips
// the point's flags word between 0 and 0x1000. Clears the marks first.
void stat_pick_buckets(ShellRecord* window, const char* message);
// The points of the object's plot whose flags word is not 0, in order.
std::vector<int> stat_picked_points(ViewerObject* object);
