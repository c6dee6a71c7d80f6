/*
 * Places statistics plots in the drawing area: objects are sorted into groups, each group is split
 * into rows, and the results become pixel rectangles. The layout is computed in fractions of a
 * unit square with y growing upwards, first inside each group and then scaled into the group's own
 * column, and is rounded to pixels only at the end. The rectangle array runs parallel to the
 * object list, so the list must be grouped and each group arranged before its fractions are filled
 * in.
 */
#include "viewer/Viewer_statplot.h"

#include <algorithm>
#include <cmath>

#include "viewer/model/Viewer_objects.h"

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The result must fit an int.
int round_half_even(double value) {
    const double r = std::nearbyint(value);  // the default rounding mode rounds halves to even
    return static_cast<int>(r);
}

// Reorders the caller's list and overwrites each layout_group with its rank. Groups 5, 2, 5 become
// 2, 1, 2 and the counts are {0, 1, 2}.
std::vector<int> group_objects(std::span<ViewerObject*> list) {
    if (list.empty()) return {};
    std::vector<int> groups;
    for (ViewerObject* o : list)
        if (std::find(groups.begin(), groups.end(), o->layout_group) == groups.end()) groups.push_back(o->layout_group);
    std::sort(groups.begin(), groups.end());
    // Must be read before the renumbering and the sort: the object the caller put first decides
    // whether numbering starts at 0, which marks a header group.
    const int shift = list[0]->layout_group != 0 ? 1 : 0;
    const int total = static_cast<int>(groups.size()) + shift;
    for (ViewerObject* o : list)
        o->layout_group = static_cast<int>(std::find(groups.begin(), groups.end(), o->layout_group) - groups.begin()) + shift;
    // The stable sort keeps the caller's order within a group.
    std::stable_sort(list.begin(), list.end(),
                     [](const ViewerObject* a, const ViewerObject* b) { return a->layout_group < b->layout_group; });
    std::vector<int> counts(static_cast<std::size_t>(total), 0);
    for (ViewerObject* o : list) ++counts[static_cast<std::size_t>(o->layout_group)];
    return counts;
}

// Each pair takes all still untaken objects of its kind and sub-kind, so a repeated pair adds
// nothing. A null table gives no rows and leaves the order unchanged.
std::vector<int> arrange_group_rows(std::span<ViewerObject*> objects, const LayoutPair* pairs) {
    std::vector<int> rows;
    std::vector<ViewerObject*> order;
    std::vector<bool> taken(objects.size(), false);
    int current = 0;
    for (const LayoutPair* p = pairs; p != nullptr && p->kind != 0; ++p) {
        if (p->kind == kLayoutRowBreak) {
            // A row that matched nothing is dropped and takes no height.
            if (current > 0) rows.push_back(current);
            current = 0;
            continue;
        }
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (taken[i] || objects[i]->kind != p->kind || objects[i]->sub_kind != p->sub_kind) continue;
            taken[i] = true;
            order.push_back(objects[i]);
            ++current;
        }
    }
    if (current > 0) rows.push_back(current);
    // Objects that match no pair stay valid entries after the matched ones.
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (!taken[i]) order.push_back(objects[i]);
    std::copy(order.begin(), order.end(), objects.begin());
    return rows;
}

void layout_row(std::span<FractionRect> rects, double y, double height) {
    const double n = static_cast<double>(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) rects[i] = FractionRect{static_cast<double>(i) / n, y, 1.0 / n, height};
}

void layout_rows(std::span<FractionRect> rects, const std::vector<int>& row_counts) {
    const double rows = static_cast<double>(row_counts.size());
    std::size_t at = 0;
    for (std::size_t r = 0; r < row_counts.size(); ++r) {
        const auto n = static_cast<std::size_t>(row_counts[r]);
        if (at + n > rects.size()) break;
        // The first row lies on top: with three rows, y is 2/3, 1/3, then 0.
        layout_row(rects.subspan(at, n), (rows - 1.0 - static_cast<double>(r)) / rows, 1.0 / rows);
        at += n;
    }
}

std::vector<FractionRect> layout_group_columns(int groups, int max_rows, bool has_header) {
    std::vector<FractionRect> out;
    double height = 1.0;
    if (has_header) {
        // The header strip at the bottom is as high as one row of the tallest group: with three
        // rows it takes 1/4 and the columns 3/4.
        const double header = 1.0 / (max_rows + 1);
        out.push_back(FractionRect{0.0, 0.0, 1.0, header});
        height = 1.0 - header;
    }
    const int columns = groups - (has_header ? 1 : 0);
    for (int c = 0; c < columns; ++c)
        out.push_back(FractionRect{static_cast<double>(c) / columns, 1.0 - height, 1.0 / columns, height});
    return out;
}

void place_in_groups(const std::vector<FractionRect>& group_rects, std::span<FractionRect> rects,
                     const std::vector<int>& counts) {
    std::size_t at = 0;
    for (std::size_t g = 0; g < counts.size() && g < group_rects.size(); ++g) {
        const FractionRect& G = group_rects[g];
        for (int k = 0; k < counts[g] && at < rects.size(); ++k, ++at) {
            FractionRect& r = rects[at];
            r = FractionRect{r.x * G.w + G.x, r.y * G.h + G.y, r.w * G.w, r.h * G.h};
        }
    }
}

void rects_to_pixels(std::span<ViewerObject*> objects, std::span<const FractionRect> rects, const GrRect& area) {
    const double W = area.w, H = area.h;
    for (std::size_t i = 0; i < objects.size() && i < rects.size(); ++i) {
        const FractionRect& r = rects[i];
        // Edges are rounded, not widths, so neighbours agree on their common edge. A width of 100
        // in three columns gives edges 0, 33, 67 and 100.
        const int left = round_half_even(W * r.x), right = round_half_even(W * (r.x + r.w));
        const int bottom = round_half_even(H * r.y), top = round_half_even(H * (r.y + r.h));
        // One pixel stays free between neighbours.
        int w = right - left - 1, h = top - bottom - 1;
        // A plot ending within 5 pixels of the area's far edge is stretched to it, without the
        // gap.
        if (std::abs(area.w - right) <= 5) w = area.w - left;
        if (std::abs(area.h - top) <= 5) h = area.h - bottom;
        objects[i]->rect = GrRect{area.x + left, area.y + bottom, w, h};
        fit_data_set_rect(objects[i]);
    }
}

void layout_statistics_plots_in(std::span<ViewerObject*> list, const LayoutPair* pairs, const GrRect& area) {
    const std::vector<int> counts = group_objects(list);
    if (counts.empty()) return;
    std::vector<FractionRect> rects(list.size());
    const bool has_header = list[0]->layout_group == 0;
    std::size_t at = 0;
    std::vector<int> placed(counts.size(), 0);
    if (has_header) {
        // The header group forms a single row in list order; the pairs are not applied to it.
        layout_row(std::span(rects).subspan(0, static_cast<std::size_t>(counts[0])), 0.0, 1.0);
        placed[0] = counts[0];
        at = static_cast<std::size_t>(counts[0]);
    }
    int max_rows = 0;
    for (std::size_t g = has_header ? 1 : 0; g < counts.size(); ++g) {
        const auto n = static_cast<std::size_t>(counts[g]);
        std::span<ViewerObject*> group = list.subspan(at, n);
        const std::vector<int> rows = arrange_group_rows(group, pairs);
        int matched = 0;
        for (int c : rows) matched += c;
        // Affects the header height only; each group divides its full column by its own row count.
        max_rows = std::max(max_rows, static_cast<int>(rows.size()));
        layout_rows(std::span(rects).subspan(at, static_cast<std::size_t>(matched)), rows);
        placed[g] = matched;
        at += n;
    }
    // Without a header the renumbered groups start at 1 and group 0 is empty.
    const int first = has_header ? 0 : 1;
    const std::vector<FractionRect> group_rects =
        layout_group_columns(static_cast<int>(counts.size()) - first, max_rows, has_header);
    // Only the placed objects of each group get a rectangle; the others keep theirs.
    at = 0;
    for (std::size_t g = static_cast<std::size_t>(first); g < counts.size(); ++g) {
        const auto n = static_cast<std::size_t>(placed[g]);
        // Both braced arguments are one-element vectors, so this call maps just this group's
        // rectangles into its column.
        place_in_groups({group_rects[g - static_cast<std::size_t>(first)]}, std::span(rects).subspan(at, n), {placed[g]});
        rects_to_pixels(list.subspan(at, n), std::span<const FractionRect>(rects).subspan(at, n), area);
        // Steps over the unmatched objects too, as they still occupy list entries.
        at += static_cast<std::size_t>(counts[g]);
    }
}

void layout_statistics_plots(ViewerState*, std::span<ViewerObject*> list, const LayoutPair* pairs) {
    layout_statistics_plots_in(list, pairs, drawing_area_rect());
}
