/*
 * Builds small sets of viewer objects in memory and checks the pixel rectangles the statistics
 * layout gives them, with no window involved. Objects go in through a shared helper, a template of
 * kind pairs steers the order, and the results are read back from the objects and the reordered
 * list. Group renumbering and the conversion from fractions to pixels are also tested by
 * themselves.
 */
#include "viewer/Viewer_statplot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "viewer/model/Viewer_objects.h"

namespace {

// The objects belong to owned, while list holds the plain pointers that the layout may reorder.
// Pointers returned by add stay valid as both vectors grow, because the objects live on the heap.
struct StatLayoutObjects {
    std::vector<std::unique_ptr<ViewerObject>> owned;
    std::vector<ViewerObject*> list;
    ViewerObject* add(int kind, int sub_kind, int group) {
        owned.push_back(std::make_unique<ViewerObject>());
        ViewerObject* o = owned.back().get();
        o->kind = kind;
        o->sub_kind = sub_kind;
        o->layout_group = group;
        list.push_back(o);
        return o;
    }
};

bool stat_rect_is(const ViewerObject* o, GrRect r) {
    return o->rect.x == r.x && o->rect.y == r.y && o->rect.w == r.w && o->rect.h == r.h;
}

// Pairs are kind and sub_kind; the row break starts a new row and the zero pair ends the table.
const LayoutPair kStatTemplate[] = {{0x4000, 0x200000}, {0x4000, 2}, {0x4000, 8}, {kLayoutRowBreak, 0},
                                    {0x4000, 16},       {0, 0}};

// Four spectra share 800 pixels, so they start 200 apart and are 199 wide, leaving a one-pixel
// gap; the last is 200 wide to reach the edge. The first template row lands at y 400, the second
// at y 200.
TEST(StatLayout, HeaderRowAndOneColumnOfTwoRows) {
    StatLayoutObjects s;
    std::vector<ViewerObject*> spectra;
    for (int i = 0; i < 4; ++i) spectra.push_back(s.add(2, 0, 0));
    ViewerObject* p16 = s.add(0x4000, 16, 1);
    ViewerObject* p2 = s.add(0x4000, 2, 1);
    ViewerObject* p8 = s.add(0x4000, 8, 1);
    layout_statistics_plots_in(s.list, kStatTemplate, GrRect{0, 0, 800, 600});
    EXPECT_TRUE(stat_rect_is(spectra[0], {0, 0, 199, 199}));
    EXPECT_TRUE(stat_rect_is(spectra[1], {200, 0, 199, 199}));
    EXPECT_TRUE(stat_rect_is(spectra[2], {400, 0, 199, 199}));
    EXPECT_TRUE(stat_rect_is(spectra[3], {600, 0, 200, 199}));
    EXPECT_TRUE(stat_rect_is(p2, {0, 400, 399, 200}));
    EXPECT_TRUE(stat_rect_is(p8, {400, 400, 400, 200}));
    EXPECT_TRUE(stat_rect_is(p16, {0, 200, 800, 199}));
    EXPECT_EQ(s.list[4], p2);  // reordered by the template
    EXPECT_EQ(s.list[6], p16);
}

TEST(StatLayout, GroupRenumbering) {
    struct Case {
        std::vector<int> groups;
        std::vector<int> renumbered;
    };
    const Case cases[] = {
        {{5, 9}, {1, 2}},
        {{0, 5, 9}, {0, 1, 2}},
        {{5, 0, 9}, {2, 1, 3}},
    };
    for (const Case& c : cases) {
        StatLayoutObjects s;
        std::vector<ViewerObject*> in;
        for (int g : c.groups) in.push_back(s.add(0x4000, 0, g));
        // Numbering starts at 0 when the first object is in group 0, otherwise at 1; in {5, 0, 9}
        // the old 0 becomes 1.
        group_objects(s.list);
        for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(in[i]->layout_group, c.renumbered[i]);
    }
}

TEST(StatLayout, NoHeaderGivesFormerGroupZeroItsOwnColumn) {
    StatLayoutObjects s;
    ViewerObject* first = s.add(0x4000, 2, 5);
    ViewerObject* spectrum = s.add(0x4000, 2, 0);
    s.add(0x4000, 99, 5);  // matches no pair: keeps its rectangle
    s.list.back()->rect = GrRect{1, 2, 3, 4};
    layout_statistics_plots_in(s.list, kStatTemplate, GrRect{0, 0, 800, 600});
    EXPECT_TRUE(stat_rect_is(spectrum, {0, 0, 399, 600}));
    EXPECT_TRUE(stat_rect_is(first, {400, 0, 400, 600}));
    EXPECT_TRUE(stat_rect_is(s.list[2], {1, 2, 3, 4}));
    EXPECT_EQ(s.list.size(), 3u);
}

TEST(StatLayout, RoundHalfEvenAndEdgeReach) {
    EXPECT_EQ(round_half_even(2.5), 2);
    EXPECT_EQ(round_half_even(3.5), 4);
    EXPECT_EQ(round_half_even(-2.5), -2);
    EXPECT_EQ(round_half_even(2.6), 3);
    StatLayoutObjects s;
    ViewerObject* o = s.add(2, 0, 0);
    // The width comes to 797 of 800 pixels, near enough to be stretched to the full edge; the
    // height is 300 less the one-pixel gap.
    const FractionRect r{0.0, 0.0, 797.0 / 800.0, 0.5};
    rects_to_pixels(s.list, std::span<const FractionRect>(&r, 1), GrRect{10, 20, 800, 600});
    EXPECT_TRUE(stat_rect_is(o, {10, 20, 800, 299}));
}

}  // namespace
