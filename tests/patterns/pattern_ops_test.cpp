// Pattern records: capacity, editing operations, overlap and nearness,
// joins and merges, and the list look-ups.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/services.h"
#include "patterns/pattern.h"
#include "patterns/patterns_register.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Items as {w1 high, w1 low, w2 high, w2 low}.
PatternPtr po_pattern(const char* name, std::vector<std::vector<float>> boxes, std::vector<const char*> names = {}) {
    // The name list may be shorter than the box list; boxes without a name get an empty one. The
    // returned pointer owns the pattern, and the modified flag is cleared so that a test sees only
    // its own changes.
    Pattern t{};
    str_copy_n(t.name, name, sizeof t.name);
    t.dim = 2;
    PatternPtr p(pattern_new(&t));
    for (std::size_t i = 0; i < boxes.size(); ++i) pattern_add_item(p.get(), boxes[i], i < names.size() ? names[i] : "");
    p->modified = 0;
    return p;
}

// Starts from a zeroed item, so fields not passed in, such as colour and label, are empty.
PatternItem po_item(float w1h, float w1l, float w2h, float w2l, const char* name = "") {
    PatternItem it{};
    it.w1_high = w1h;
    it.w1_low = w1l;
    it.w2_high = w2h;
    it.w2_low = w2l;
    str_copy_n(it.name, name, sizeof it.name);
    return it;
}

TEST(PatternOps, CapacityGrowsInWholeBlocks) {
    // Whole items per block, rounded down. Even a pattern without items gets this much room, as
    // the next check shows.
    const int per_block = kPatternBlockBytes / static_cast<int>(sizeof(PatternItem));
    EXPECT_EQ(pattern_capacity_for(0), per_block);
    // The smallest count that fills whole blocks exactly.
    int exact = 1;
    while ((exact * sizeof(PatternItem)) % kPatternBlockBytes != 0) ++exact;
    const int blocks = static_cast<int>(exact * sizeof(PatternItem) / kPatternBlockBytes);
    // A count that fills its blocks exactly still gets one block more: if it fills one block, the
    // capacity is that of two.
    EXPECT_EQ(pattern_capacity_for(exact), (blocks + 1) * kPatternBlockBytes / static_cast<int>(sizeof(PatternItem)));

    PatternPtr p = po_pattern("A", {{5, 3, 8, 2}});
    EXPECT_EQ(p->capacity, per_block);
    // The vector has one slot more than the capacity says, so its size must not be taken for the
    // capacity.
    EXPECT_EQ(p->items.size(), static_cast<std::size_t>(per_block) + 1);
    // Slot 1 lies behind the only used item. Growing the pattern brings it into use, so the resize
    // has to clear it, or the 99 would turn up as a bound.
    p->items[1].w1_high = 99;  // stale value in an unused slot
    ASSERT_NE(pattern_resize(p.get(), per_block + 5), nullptr);
    EXPECT_EQ(p->count, per_block + 5);
    EXPECT_GE(p->capacity, per_block + 5);
    EXPECT_FLOAT_EQ(p->items[0].w2_low, 2);
    EXPECT_FLOAT_EQ(p->items[1].w1_high, 0);
    EXPECT_FLOAT_EQ(p->items[per_block + 4].w2_high, 0);
}

TEST(PatternOps, ItemAtOverlapAndNearness) {
    // The first box spans w1 3 to 5 and w2 2 to 8, the second w1 1 to 2 and w2 1 to 9. The w2
    // ranges overlap, so w1 decides between them in modes 0 and 2.
    PatternPtr p = po_pattern("A", {{5, 3, 8, 2}, {2, 1, 9, 1}});
    struct Hit {
        float w1, w2;
        int mode, expected;
    } hits[] = {
        {4, 5, 0, 0}, {4, 5, 2, 0}, {1.5f, 5, 0, 1}, {6, 5, 1, 0},  // mode 1: w2 only
        {5, 5, 2, -1}, {4, 8, 2, -1},                               // on an edge: nothing
        {4, 5, 3, -1},
    };
    for (const Hit& h : hits) {
        const float point[2] = {h.w1, h.w2};
        // In mode 1 the point (6, 5) lies outside both w1 ranges but inside both w2 ranges, and
        // the first box wins. Mode 3 finds nothing, even for a point inside a box.
        EXPECT_EQ(pattern_item_at(p.get(), point, h.mode), h.expected) << h.w1 << " " << h.w2 << " " << h.mode;
    }

    struct Overlap {
        PatternItem a, b;
        bool either;
    } overlaps[] = {
        {po_item(2, 0, 2, 0), po_item(4, 2, 4, 2), true},   // touching corners
        {po_item(2, 0, 2, 0), po_item(2, 0, 4, 2), true},   // touching edges
        {po_item(10, 0, 3, 2), po_item(5, 4, 10, 0), true}, // a cross, no corner inside
        {po_item(2, 0, 2, 0), po_item(4, 2.1f, 4, 2.1f), false},
    };
    for (const Overlap& o : overlaps) {
        // One order of the arguments alone is not promised to find an overlap, so both are tried
        // and joined with "or". Callers that need a symmetrical answer have to do the same.
        EXPECT_EQ(pattern_items_overlap(o.a, o.b) || pattern_items_overlap(o.b, o.a), o.either);
        EXPECT_EQ(pattern_items_overlap(o.b, o.a) || pattern_items_overlap(o.a, o.b), o.either);
    }
    PatternPtr q = po_pattern("B", {{5, 4, 3, 2.5f}, {20, 19, 20, 19}});
    // Only one of the four pairs counts: the box with w1 4 to 5 and w2 2.5 to 3 lies inside the
    // first box of p, and the one at 19 to 20 is far from both.
    EXPECT_EQ(patterns_overlap_count(p.get(), q.get()), 1);

    const PatternItem a = po_item(10, 0, 10, 0);
    EXPECT_TRUE(pattern_items_near(a, po_item(9, 8.8f, 5, 5), 0.1f));   // centre 8.9: inside 1 .. 9
    EXPECT_FALSE(pattern_items_near(a, po_item(9.2f, 9, 5, 5), 0.1f));  // centre 9.1
    // A fraction of 0.5 takes half the width off each side, so 0 to 10 shrinks to the single point
    // 5. A centre exactly there is not near, so the limits themselves do not count.
    EXPECT_FALSE(pattern_items_near(a, po_item(5, 5, 5, 5), 0.5f));
}

TEST(PatternOps, EditingOperations) {
    PatternPtr p = po_pattern("A", {{5, 3, 8, 2}, {2, 1, 9, 1}, {7, 6, 7, 6}});
    // A negative index removes nothing but still marks the pattern as modified.
    pattern_delete_item(p.get(), -1);
    EXPECT_EQ(p->count, 3);
    EXPECT_EQ(p->modified, 1);
    p->modified = 0;
    // An index past the end removes the last item: the box 7 to 6 goes and the first two stay.
    pattern_delete_item(p.get(), 10);
    EXPECT_EQ(p->count, 2);
    EXPECT_FLOAT_EQ(p->items[1].w1_high, 2);
    EXPECT_EQ(p->modified, 1);

    p->modified = 0;
    const float factors[2] = {2, 2};
    const float at[2] = {4, 5};
    // The point (4, 5) picks the first box, which grows around its centre: w1 3 to 5 becomes 2 to
    // 6, and w2 2 to 8 becomes -1 to 11.
    pattern_item_scale_at(p.get(), at, factors, 0);
    EXPECT_FLOAT_EQ(p->items[0].w1_high, 6);
    EXPECT_FLOAT_EQ(p->items[0].w1_low, 2);
    EXPECT_FLOAT_EQ(p->items[0].w2_high, 11);
    EXPECT_FLOAT_EQ(p->items[0].w2_low, -1);
    EXPECT_EQ(p->modified, 1);
    p->modified = 0;
    // Scaling by index uses one factor for both axes: w2 1 to 9 becomes 3 to 7, and w1 1 to 2
    // becomes 1.25 to 1.75. Unlike the scaling at a point, it leaves the modified flag alone.
    pattern_item_scale(p.get(), 1, 0.5f);
    EXPECT_FLOAT_EQ(p->items[1].w2_high, 7);
    EXPECT_FLOAT_EQ(p->items[1].w1_low, 1.25f);
    EXPECT_EQ(p->modified, 0);

    const float offsets[2] = {1, -1};
    pattern_item_shift_at(p.get(), at, offsets, 0);
    EXPECT_FLOAT_EQ(p->items[0].w1_high, 7);
    EXPECT_FLOAT_EQ(p->items[0].w2_low, -2);

    // The two pairs change places: the shift has made the upper w2 bound 11 - 1 = 10, and that is
    // now the upper w1 bound.
    pattern_transpose(p.get());
    EXPECT_FLOAT_EQ(p->items[0].w1_high, 10);
    pattern_items_align(p.get(), 1);
    EXPECT_FLOAT_EQ(p->items[1].w2_high, p->items[0].w2_high);

    // Trailing all-zero items go, an inner one stays.
    pattern_resize(p.get(), 5);
    // A single bound other than 0 makes the item count as used. Items 2 and 4 are all zero, but
    // only item 4 is trailing, so the count drops from 5 to 4.
    p->items[3].w2_low = 0.5f;
    pattern_trim(p.get());
    EXPECT_EQ(p->count, 4);

    EXPECT_EQ(pattern_colour(p.get()), 0);
    for (int i = 0; i < p->count; ++i) p->items[i].colour = 7;
    EXPECT_EQ(pattern_colour(p.get()), 7);
    p->items[2].colour = 8;
    // Mixed colours give 0, the same answer as for items without a colour, so 0 does not tell the
    // two cases apart.
    EXPECT_EQ(pattern_colour(p.get()), 0);
}

TEST(PatternOps, OneDimensionalPatternsUseTheW2Pair) {
    Pattern t{};
    t.dim = 1;
    PatternPtr p(pattern_new(&t));
    // The range goes in with the low bound first, and the upper bound still comes out as 5: adding
    // an item puts the bounds in order.
    const float range[2] = {4, 5};
    pattern_add_item(p.get(), range, "x");
    EXPECT_FLOAT_EQ(p->items[0].w2_high, 5);
    EXPECT_FLOAT_EQ(p->items[0].w1_high, 0);
    const float at[2] = {0, 4.5f};
    const float offset[1] = {1};
    // Mode 1 looks only at the second coordinate, 4.5, which lies in 4 to 5. The offset array
    // needs one value here, as only the w2 pair moves, to 5 to 6.
    pattern_item_shift_at(p.get(), at, offset, 1);
    EXPECT_FLOAT_EQ(p->items[0].w2_low, 5);
    float centre[1];
    // A one-dimensional pattern writes one value per item, so an array of one is enough for this
    // single item.
    EXPECT_EQ(pattern_item_centres(*p, centre), 1);
    EXPECT_FLOAT_EQ(centre[0], 5.5f);
}

TEST(PatternOps, JoinedNames) {
    struct Case {
        std::string a, b, expected;
    } cases[] = {
        {"A,B", "B,C", "A,B;C"},
        {"", "B", "B"},
        {"A", "", "A"},
        {std::string(40, 'a'), "b,cccccccccc", std::string(40, 'a') + ";b;..."},
        {std::string(45, 'a'), "bb,cc", std::string(45, 'a')},  // no room for ";..."
    };
    for (const Case& c : cases) {
        // The first item is built anew for each case, because the join writes the combined name
        // and box into it.
        PatternItem a = po_item(2, 1, 2, 1, c.a.c_str());
        // Names are compared part by part, so "B" is not repeated in "A,B;C". A part that does not
        // fit is replaced by "..." if there is room for that. The box becomes the smallest that
        // holds both: w1 0 to 3, w2 0.5 to 2.
        pattern_items_join(a, po_item(3, 0, 1.5f, 0.5f, c.b.c_str()));
        EXPECT_EQ(std::string(a.name), c.expected);
        EXPECT_FLOAT_EQ(a.w1_high, 3);
        EXPECT_FLOAT_EQ(a.w2_low, 0.5f);
    }
}

TEST(PatternOps, MergesConcatenateOrJoin) {
    PatternPtr a = po_pattern("A", {{10, 0, 10, 0}}, {"a"});
    PatternPtr b = po_pattern("B", {{5.5f, 4.5f, 5.5f, 4.5f}, {30, 20, 30, 20}}, {"b", "far"});
    // The null entry at the front shows that gaps in the list are skipped, both for the items and
    // for the name.
    Pattern* list[] = {nullptr, a.get(), b.get()};
    PatternPtr plain(pattern_merge_overlapping(list, 3, 0, 0));
    ASSERT_TRUE(plain);
    EXPECT_STREQ(plain->name, "A+B");
    EXPECT_EQ(plain->count, 3);

    // With a fraction of 0.1 the box 10 to 0 takes centres between 1 and 9. "b" is centred at 5
    // and is joined to it, while "far" at 25 stays an item of its own. The joined name has "*" in
    // place of "+".
    PatternPtr joined(pattern_merge_overlapping(list, 3, 0.1f, 0));
    ASSERT_TRUE(joined);
    EXPECT_STREQ(joined->name, "A*B");
    ASSERT_EQ(joined->count, 2);
    EXPECT_STREQ(joined->items[0].name, "a;b");
    EXPECT_STREQ(joined->items[1].name, "far");

    EXPECT_EQ(pattern_merge_overlapping(list, 0, 0, 0), nullptr);
    PatternPtr e1 = po_pattern("E1", {}), e2 = po_pattern("E2", {});
    Pattern* empty[] = {e1.get(), e2.get()};
    // Without any items the result is a copy of the first pattern, so the name is "E1" and not a
    // combination.
    PatternPtr copy(pattern_merge_overlapping(empty, 2, 0, 0));
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->name, "E1");
}

TEST(PatternOps, MergeKeepsAt2048Items) {
    std::vector<std::vector<float>> boxes;
    for (int i = 0; i < 2040; ++i) boxes.push_back({1, 0, 1.0f * i + 1, 1.0f * i});
    PatternPtr big = po_pattern("big", boxes);
    PatternPtr ten = po_pattern("ten", std::vector<std::vector<float>>(10, {9, 8, 9, 8}));
    PatternPtr later = po_pattern("later", {{7, 6, 7, 6}});
    Pattern* list[] = {big.get(), ten.get(), later.get()};
    // 2040 and 10 items would make 2050, so only eight of the ten fit. The last slot then comes
    // from "ten", and "later", which adds nothing, is left out of the name.
    PatternPtr m(pattern_merge_overlapping(list, 3, 0, 0));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->count, 2048);
    EXPECT_FLOAT_EQ(m->items[2047].w1_high, 9);
    EXPECT_STREQ(m->name, "big+ten");
}

TEST(PatternOps, ListLookUps) {
    PatternPtr a = po_pattern("A", {}), b1 = po_pattern("B", {}), b2 = po_pattern("B", {}), b3 = po_pattern("B", {});
    Pattern* list[] = {a.get(), b1.get(), b2.get(), b3.get()};
    EXPECT_EQ(pattern_find_by_name(list, 4, "B"), b1.get());
    EXPECT_EQ(pattern_find_by_name(list, 4, "C"), nullptr);
    Pattern* out[3] = {a.get(), a.get(), a.get()};
    // The limit is 2, but the return value is the full number of matches, 3. The null behind the
    // last stored entry needs a place too, so the array has to hold one more than the limit.
    EXPECT_EQ(patterns_collect_by_name(list, 4, "B", out, 2), 3);
    EXPECT_EQ(out[0], b1.get());
    EXPECT_EQ(out[1], b2.get());
    EXPECT_EQ(out[2], nullptr);
    // Five places for four patterns, as the copy also ends with a null.
    Pattern* copy[5];
    EXPECT_EQ(pattern_list_copy(list, 4, copy), 4);
    EXPECT_EQ(copy[4], nullptr);

    PatternPtr dup(pattern_copy(b1.get()));
    EXPECT_NE(dup->items.data(), b1->items.data());
    // The pattern has no items yet, but its first slot already exists, so it can be filled before
    // the count is raised to 1.
    a->items[0].label = "label";
    a->count = 1;
    // The target itself is returned, with its former name and items replaced by those of the
    // source, the label included.
    ASSERT_EQ(pattern_copy_into(a.get(), dup.get()), dup.get());
    EXPECT_STREQ(dup->name, "A");
    EXPECT_EQ(dup->items[0].label, "label");
}

}  // namespace

namespace {

TEST(PatternOps, RegionsHandOneDimensionalCentresAsW2) {
    // The registered services are shared by the whole program. They are kept by value here and put
    // back at the end, so that later tests find them unchanged.
    const DataServices old = data_services_registered();
    patterns_register();
    Pattern t{};
    t.dim = 1;
    PatternPtr p(pattern_new(&t));
    const float range[2] = {5, 4};
    pattern_add_item(p.get(), range, "a");
    char name[48];
    std::vector<float> coordinates, centres;
    EXPECT_EQ(data_pattern_regions(p.get(), name, sizeof name, &coordinates, &centres), 1);
    // Each item has two centre values, w1 before w2. A one-dimensional one gets 0 for w1 and (5 +
    // 4) / 2 = 4.5 for w2; the bounds below are filled up with zeros in the same way.
    EXPECT_EQ(centres, (std::vector<float>{0, 4.5f}));
    EXPECT_EQ(coordinates, (std::vector<float>{0, 0, 5, 4}));
    data_services_register(old);
}

}  // namespace
