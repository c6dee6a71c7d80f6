#pragma once
// Layout of statistics windows: the objects of layout group 0 share a row
// along the bottom of the drawing area, every further group gets a column
// above it whose objects are placed in rows by the layout template.
//
// GUI thread only.
#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_layout.h"

struct ViewerState;
struct ViewerObject;

// A rectangle as fractions of its enclosing area, y upwards from the bottom.
struct FractionRect {
    double x = 0, y = 0, w = 0, h = 0;
};

// Places the listed objects (the list is reordered group by group) in the
// drawing area; the area form is the same inside area.
void layout_statistics_plots(ViewerState* state, std::span<ViewerObject*> list, const LayoutPair* pairs);
void layout_statistics_plots_in(std::span<ViewerObject*> list, const LayoutPair* pairs, const GrRect& area);

// Renumbers the groups 0.., orders list by group and returns the object
// count of each group.
std::vector<int> group_objects(std::span<ViewerObject*> list);
// Orders one group's objects by the template; the object count of each row.
std::vector<int> arrange_group_rows(std::span<ViewerObject*> objects, const LayoutPair* pairs);
void layout_row(std::span<FractionRect> rects, double y, double height);
void layout_rows(std::span<FractionRect> rects, const std::vector<int>& row_counts);
// The group rectangles: the header (when has_header) then one column per group.
std::vector<FractionRect> layout_group_columns(int groups, int max_rows, bool has_header);
void place_in_groups(const std::vector<FractionRect>& group_rects, std::span<FractionRect> rects,
                     const std::vector<int>& counts);
void rects_to_pixels(std::span<ViewerObject*> objects, std::span<const FractionRect> rects, const GrRect& area);
// Nearest integer, halves to the even one.
int round_half_even(double value);
