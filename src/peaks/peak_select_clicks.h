#pragma once
// Choosing a set of peaks of one data set by clicking them (for a multiplet
// or a search pattern); nearest_peak_index_w2 (peak_queries.h) finds the
// peak nearest to a w2 position.
//
// GUI thread only.
#include <vector>

#include "data/shared_records.h"

struct ShellRecord;
struct ViewerObject;

inline constexpr const char kSelectPeaksPrompt[] = "click left at peaks to define multiplet, click right to exit";

// The user toggles peaks of data set i by left clicks (the chosen ones are
// drawn in the selection colour into the object's second pixmap, again
// after a zoom or an expose) until the right button, ESC or the viewer's
// interrupt flag (which is cleared). Copies of the chosen peaks in list
// order replace *chosen. Their number; 0 (nothing chosen, *chosen empty);
// -1 when the command state is held by another command or memory runs out
// ("out of memory").
int define_multiplet_by_clicks(ShellRecord* shell, ViewerObject* object, int i, std::vector<PeakRecord>* chosen);
