#pragma once
// Text exports of a loadings or scores plot: the plotted values of one or
// both principal components, or the whole loadings or scores matrix, written
// into a text file the user names and then shown.
#include <span>
#include <vector>

struct ShellRecord;

// The unit text written after a bucket position: "ppm" (4), "m/z" (64),
// "min" (128), else "".
const char* stat_export_unit_text(int unit_code);

// The point indices in table order, or by descending absolute value when
// sort is set.
std::vector<int> stat_export_order(std::span<const double> values, bool sort);

// "export as text" of a loadings plot and "Export scores values as text "
// of a scores plot, on the window's current object: 0 when the user cancels
// or the file cannot be opened, -1 when memory runs out, 1 once the file is
// written and shown.
int stat_export_loadings(ShellRecord* window);
int stat_export_scores(ShellRecord* window);
