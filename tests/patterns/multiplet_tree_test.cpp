/*
 * Builds small multiplet trees by hand and checks the functions that store, walk, describe and
 * measure them, with no spectrum search involved. mt_leaf makes a multiplet of peaks, and mt_node
 * puts finished multiplets one level higher and uses their centres as its own positions. Copies of
 * a multiplet keep pointing at the same position array s, and that shared array is how a stored
 * entry is recognised as a component of a tree. Expected values are worked out from the positions,
 * ratios and sums given to the two helpers. The last test goes through a viewer object, which has
 * to own a data set before its multiplet list can be reached.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/shared_records.h"
#include "patterns/Viewer_multiplet.h"
#include "viewer/model/Viewer_objects.h"

namespace {

const MultipletKind* mt_kind(MultipletKindId id) { return multiplet_kind(id); }

// A leaf multiplet at the given positions with peak indices from first_index.
Multiplet mt_leaf(MultipletKindId kind, std::vector<float> positions, int first_index = 0, double sum = 1.0) {
    Multiplet m;
    // The count and the centre are read from positions before it is moved into s below. The list
    // must not be empty, as the centre divides by its size: {100, 110} gives 210 / 2 = 105.
    m.n_peaks = static_cast<int32_t>(positions.size());
    for (std::size_t k = 0; k < positions.size(); ++k) m.peak_index.push_back(first_index + static_cast<int>(k));
    double total = 0.0;
    for (float p : positions) total += p;
    m.center = static_cast<float>(total / static_cast<double>(positions.size()));
    // A new array for each call, so two leaves built from equal values still count as different
    // multiplets, while copies of one leaf share theirs.
    m.s = std::make_shared<std::vector<float>>(std::move(positions));
    m.intensity.assign(static_cast<std::size_t>(m.n_peaks), 1.0);
    m.intensity_sum = sum;
    m.description = mt_kind(kind);
    return m;
}

// Expects at least one component and takes its depth from the first. Here n_peaks counts the
// components, not the lines below them, and peak_index stays empty, so peak numbers have to come
// from the leaves. Leaves {100, 110} and {120, 130} give the positions 105 and 125 and the centre
// 115.
Multiplet mt_node(MultipletKindId kind, std::vector<Multiplet> components) {
    Multiplet m;
    m.depth = components[0].depth + 1;
    m.n_peaks = static_cast<int32_t>(components.size());
    m.s = std::make_shared<std::vector<float>>();
    double total = 0.0;
    for (const Multiplet& c : components) {
        m.s->push_back(c.center);
        total += c.center;
    }
    m.center = static_cast<float>(total / static_cast<double>(components.size()));
    m.description = mt_kind(kind);
    m.n_multiplet = m.n_peaks;
    // Moved last because the loop above still reads the components. Those passed in as copies keep
    // their shared position arrays.
    m.sub = std::move(components);
    return m;
}

// Both axes get the same values and the other fields stay zero, so the result does not depend on
// which axis a function reads.
SpectrumHeader mt_header(float sf, float width, int si) {
    SpectrumHeader h{};
    for (int a = 0; a < 2; ++a) {
        h.SF[a] = sf;
        h.width[a] = width;
        h.SI[a] = si;
    }
    return h;
}

TEST(MultipletTree, KindTableAndCodes) {
    std::vector<const MultipletKind*> table;
    int count = 0;
    ASSERT_EQ(init_multiplet_kinds(&table, &count), 0);
    ASSERT_EQ(count, 7);
    ASSERT_EQ(table.size(), 7u);
    // The table runs from the most lines to the fewest. The doublet of doublets is not in it and
    // is reached through its id, as the rows below do.
    const char* order[] = {"septett", "hexett", "quintett", "quartet", "triplet", "doublet", "singulet"};
    for (int k = 0; k < 7; ++k) EXPECT_STREQ(table[static_cast<std::size_t>(k)]->name, order[k]);

    // The classes tell which gaps share a coupling: 1, 2, 1 means that the outer two gaps of a dd
    // are one coupling and the middle gap is another. Kinds with equal couplings leave the list
    // empty. Code -1 marks a kind that has no number.
    struct Row {
        MultipletKindId id;
        const char* name;
        const char* short_name;
        int equal;
        std::vector<double> ratios;
        std::vector<int32_t> classes;
        int code;
    } rows[] = {
        {MultipletKindId::singulet, "singulet", "s", 1, {1}, {}, 0},
        {MultipletKindId::doublet, "doublet", "d", 1, {1, 1}, {}, 1},
        {MultipletKindId::triplet, "triplet", "t", 1, {1, 2, 1}, {}, 2},
        {MultipletKindId::quartet, "quartet", "q", 1, {1, 3, 3, 1}, {}, 3},
        {MultipletKindId::quintett, "quintett", "qin", 1, {1, 4, 6, 4, 1}, {}, 4},
        {MultipletKindId::hexett, "hexett", "h", 1, {1, 5, 10, 10, 5, 1}, {}, -1},
        {MultipletKindId::septett, "septett", "sep", 1, {1, 6, 15, 20, 15, 6, 1}, {}, -1},
        {MultipletKindId::doublet_of_doublets, "doublet of doublets", "dd", 0, {1, 1, 1, 1}, {1, 2, 1}, -1},
    };
    for (const Row& r : rows) {
        const MultipletKind* k = mt_kind(r.id);
        ASSERT_NE(k, nullptr);
        EXPECT_STREQ(k->name, r.name);
        EXPECT_STREQ(k->short_name, r.short_name);
        EXPECT_EQ(k->equal_couplings, r.equal) << r.name;
        EXPECT_EQ(k->n_lines, static_cast<int>(r.ratios.size())) << r.name;
        EXPECT_EQ(k->ratios, r.ratios) << r.name;
        EXPECT_EQ(k->coupling_class, r.classes) << r.name;
        EXPECT_EQ(multiplet_kind_code(k), r.code) << r.name;
        // The way back is tested for real codes alone, since three kinds share -1 and it cannot
        // lead to one of them.
        if (r.code >= 0) EXPECT_EQ(multiplet_kind_for_code(r.code), k);
    }
    EXPECT_EQ(multiplet_kind_code(nullptr), -1);
    EXPECT_EQ(multiplet_kind_for_code(5), nullptr);
    EXPECT_EQ(multiplet_kind_for_code(-1), nullptr);

    // A second set-up hands out the same descriptors.
    std::vector<const MultipletKind*> again;
    init_multiplet_kinds(&again, nullptr);
    // Compares addresses, so descriptor pointers held in multiplets stay valid for comparison
    // after another set-up.
    EXPECT_EQ(again, table);
    EXPECT_EQ(init_multiplet_kinds(nullptr, nullptr), 0);
}

TEST(MultipletTree, AddWithReplacementRemovesByArrayIdentity) {
    std::vector<Multiplet> list;
    int count = 0;
    ASSERT_EQ(add_multiplet(&list, &count, mt_leaf(MultipletKindId::doublet, {100, 110}), 0), 0);
    ASSERT_EQ(add_multiplet(&list, &count, mt_leaf(MultipletKindId::doublet, {130, 140}, 2), 0), 0);
    // Equal values in another array: not a component.
    ASSERT_EQ(add_multiplet(&list, &count, mt_leaf(MultipletKindId::doublet, {100, 110}), 0), 0);
    ASSERT_EQ(count, 3);
    EXPECT_FALSE(multiplet_shares_positions(list[0], list[2]));

    // The node receives copies of the first two entries, which still share their position arrays
    // with the list. The third entry has the values of the first but its own array.
    Multiplet dd = mt_node(MultipletKindId::doublet, {list[0], list[1]});
    EXPECT_TRUE(multiplet_shares_positions(dd.sub[0], list[0]));
    // Copied before the replacing call below, so both modes start from the same three entries:
    // without replacement 3 + 1 = 4.
    std::vector<Multiplet> kept_without_replace = list;
    int other = count;
    ASSERT_EQ(add_multiplet(&kept_without_replace, &other, dd, 0), 0);
    EXPECT_EQ(other, 4);

    // Both components leave the list and the node goes to the end: 3 - 2 + 1 = 2. Removal by equal
    // values would have taken the third entry as well.
    ASSERT_EQ(add_multiplet(&list, &count, dd, 1), 0);
    ASSERT_EQ(count, 2);  // one kept + the new entry
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].s->at(0), 100.0f);
    EXPECT_EQ(list[0].depth, 0);
    EXPECT_EQ(list[1].depth, 1);
    EXPECT_EQ(list[1].sub.size(), 2u);
    EXPECT_EQ(add_multiplet(nullptr, &count, dd, 0), -1);
}

TEST(MultipletTree, HzConversionAndLeastSquares) {
    const SpectrumHeader h = mt_header(400.0f, 10.0f, 16384);
    // 10 points x 10 ppm x 400 MHz / 16384 points = 2.44140625 Hz.
    EXPECT_DOUBLE_EQ(points_to_hz(&h, 10.0f), 2.44140625);
    const double ideal[] = {1, 1};
    const double measured[] = {1.0, 0.9};
    // The squared deviations, 0 + 0.1 x 0.1 = 0.01, are divided by the squared measured values, 1
    // + 0.81 = 1.81. With all measured values zero that divisor vanishes, and the result is 0
    // instead of a division.
    EXPECT_DOUBLE_EQ(multiplet_lsq(ideal, measured, 2), 0.01 / 1.81);
    const double zeros[] = {0, 0};
    EXPECT_EQ(multiplet_lsq(ideal, zeros, 2), 0.0);  // no measured intensity
}

TEST(MultipletTree, CouplingTexts) {
    struct Case {
        const char* what;
        MultipletKindId kind;
        bool has_kind;
        std::vector<double> couplings;
        // Couplings of one class are averaged into one number: the triplet gives (7.0 + 7.2) / 2 =
        // 7.10, and the dd takes its first and third coupling together and lists the second
        // separately. A single coupling needs no kind, but several without a kind give an empty
        // text.
        const char* expected;
    } cases[] = {
        {"one coupling", MultipletKindId::doublet, true, {7.0}, "7.00"},
        {"triplet mean", MultipletKindId::triplet, true, {7.0, 7.2}, "7.10"},
        {"dd classes", MultipletKindId::doublet_of_doublets, true, {7.0, 3.0, 7.0}, "7.00, 3.00"},
        {"no kind", MultipletKindId::doublet, false, {7.0, 3.0}, ""},
        {"no coupling", MultipletKindId::singulet, true, {}, ""},
        {"one coupling without kind", MultipletKindId::doublet, false, {12.345}, "12.35"},
    };
    for (const Case& c : cases) {
        Multiplet m;
        m.description = c.has_kind ? mt_kind(c.kind) : nullptr;
        m.coupling = c.couplings;
        m.n_coupling = static_cast<int32_t>(c.couplings.size());
        // The old text shows that the cases without a result clear the field and do not just leave
        // it alone.
        std::strcpy(m.j_info, "old");
        multiplet_build_j_info(&m);
        EXPECT_STREQ(m.j_info, c.expected) << c.what;
    }
}

TEST(MultipletTree, TreeWalks) {
    Multiplet d1 = mt_leaf(MultipletKindId::doublet, {100, 110}, 3, 2.0);
    Multiplet d2 = mt_leaf(MultipletKindId::doublet, {120, 130}, 5, 3.0);
    Multiplet dd = mt_node(MultipletKindId::doublet, {d1, d2});
    Multiplet s = mt_leaf(MultipletKindId::singulet, {200}, 9, 4.0);
    const Multiplet pair[] = {dd, s};
    // Nodes count as well as leaves: dd with its two doublets is 3, and the singlet makes 4. The
    // deeper tree below has 1 + 2 + 4 = 7.
    EXPECT_EQ(multiplet_count_total(pair, 2), 4);

    Multiplet ddd = mt_node(MultipletKindId::doublet,
                            {dd, mt_node(MultipletKindId::doublet, {mt_leaf(MultipletKindId::doublet, {150, 160}),
                                                                    mt_leaf(MultipletKindId::doublet, {170, 180})})});
    EXPECT_EQ(multiplet_count_total(&ddd, 1), 7);
    EXPECT_EQ(multiplet_count_total(nullptr, 3), 0);

    std::vector<int32_t> indices;
    std::vector<double> positions;
    // Leaves are visited in order, so the peak numbers run from 3, 4 of the first doublet to 5, 6
    // of the second. Both output lists may be null when the number of lines is all that is wanted.
    EXPECT_EQ(multiplet_collect_peaks(dd, &indices, &positions), 4);
    EXPECT_EQ(indices, (std::vector<int32_t>{3, 4, 5, 6}));
    EXPECT_EQ(positions, (std::vector<double>{100, 110, 120, 130}));
    EXPECT_EQ(multiplet_collect_peaks(ddd, nullptr, nullptr), 8);
    // The sum comes from the leaves, 2.0 + 3.0; mt_node sets none for the node itself.
    EXPECT_DOUBLE_EQ(multiplet_total_intensity(dd), 5.0);

    float low = dd.center, high = dd.center;
    multiplet_extent(dd, &low, &high);
    EXPECT_EQ(low, 100.0f);
    EXPECT_EQ(high, 130.0f);
    low = high = 500.0f;  // the extent only widens the values given
    multiplet_extent(s, &low, &high);
    EXPECT_EQ(low, 200.0f);
    EXPECT_EQ(high, 500.0f);

    std::strcpy(dd.j_info, "10.00");
    std::strcpy(dd.sub[0].j_info, "7.00");
    // The caller puts in the text of the top node first, and the walk appends what lies below it.
    // Starting from an empty string would lose the 10.00.
    std::string text = dd.j_info;
    multiplet_collect_j_info(dd, &text);
    EXPECT_EQ(text, "10.00, 7.00");
    dd.description = mt_kind(MultipletKindId::doublet_of_doublets);  // unequal couplings: no chain
    text = "x";
    multiplet_collect_j_info(dd, &text);
    EXPECT_EQ(text, "x");
}

TEST(MultipletTree, VolumeSumOfNearestPeaks) {
    std::vector<PeakRecord> peaks(3);
    peaks[0].w2 = 100.0f;
    peaks[0].volume = 1.5;
    peaks[1].w2 = 115.0f;
    peaks[1].volume = 2.0;
    peaks[2].w2 = 900.0f;
    peaks[2].volume = 100.0;
    // Two leaf positions may pick the same peak, whose volume then counts twice, as 101 and 99
    // both do with the peak at 100. The volume of 100 on the far peak would show at once if 1150
    // were matched to it.
    Multiplet dd = mt_node(MultipletKindId::doublet, {mt_leaf(MultipletKindId::doublet, {101, 114}),
                                                      mt_leaf(MultipletKindId::doublet, {99, 1150})});
    double sum = -1.0;
    // 101 -> 100, 114 -> 115, 99 -> 100; 1150 is 250 points from every peak.
    EXPECT_EQ(multiplet_volume_sum(dd, peaks.data(), 3, &sum), 0);
    EXPECT_DOUBLE_EQ(sum, 1.5 + 2.0 + 1.5);
    EXPECT_EQ(multiplet_volume_sum(dd, nullptr, 0, &sum), 0);
    EXPECT_EQ(sum, 0.0);
}

TEST(MultipletTree, WeightExtremes) {
    double largest = 0, smallest = 0;
    Multiplet dd = mt_node(MultipletKindId::doublet, {mt_leaf(MultipletKindId::doublet, {100, 110}),
                                                      mt_leaf(MultipletKindId::doublet, {120, 130})});
    // A line's weight is the product of its share at each level: 1/2 x 1/2 = 0.25 for all four
    // lines. The return value is the largest weight.
    EXPECT_DOUBLE_EQ(multiplet_weight_extremes(dd, &largest, &smallest), 0.25);
    EXPECT_DOUBLE_EQ(largest, 0.25);
    EXPECT_DOUBLE_EQ(smallest, 0.25);

    Multiplet t = mt_leaf(MultipletKindId::triplet, {100, 110, 120});
    EXPECT_DOUBLE_EQ(multiplet_weight_extremes(t, &largest, &smallest), 0.5);
    EXPECT_DOUBLE_EQ(largest, 0.5);
    EXPECT_DOUBLE_EQ(smallest, 0.25);

    // Triplet of doublets: weights 1 1 2 2 1 1 of 8.
    Multiplet td = mt_node(MultipletKindId::triplet, {mt_leaf(MultipletKindId::doublet, {1, 2}),
                                                      mt_leaf(MultipletKindId::doublet, {3, 4}),
                                                      mt_leaf(MultipletKindId::doublet, {5, 6})});
    // The middle doublet has 2/4 x 1/2 = 0.25 per line, the outer ones 1/4 x 1/2 = 0.125.
    EXPECT_DOUBLE_EQ(multiplet_weight_extremes(td, &largest, &smallest), 0.25);
    EXPECT_DOUBLE_EQ(smallest, 0.125);

    Multiplet bare = mt_leaf(MultipletKindId::doublet, {100, 110});
    bare.description = nullptr;
    // Values that are neither result nor starting value, so the checks below prove that both
    // outputs are written even when the call returns -1.
    largest = smallest = 7.0;
    EXPECT_EQ(multiplet_weight_extremes(bare, &largest, &smallest), -1.0);
    EXPECT_EQ(largest, 0.0);  // undivided starting values
    EXPECT_GT(smallest, 1e300);
}

TEST(MultipletTree, SortRangeDescendingWithCompanions) {
    std::vector<double> keys = {0.5, 3.0, 1.0, 3.0, -2.0, 7.0};
    std::vector<int32_t> a = {0, 1, 2, 3, 4, 5};
    std::vector<int32_t> b = {10, 11, 12, 13, 14, 15};
    // Both bounds are included, so 5 is the last index of six keys.
    multiplet_sort_range(keys, a, b, 0, 5);
    EXPECT_EQ(keys, (std::vector<double>{7.0, 3.0, 3.0, 1.0, 0.5, -2.0}));
    // The fixed distance of 10 holds only if both companions made the same moves as the keys. The
    // order of the two equal keys 3.0 is left open.
    for (std::size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(b[k], a[k] + 10);
    EXPECT_EQ(a[0], 5);
    EXPECT_EQ(a[5], 4);

    // Only lo..hi moves; an out-of-range hi does nothing.
    std::vector<double> part = {1, 2, 3, 4};
    // Empty companions are allowed. Indices 1 to 2 hold 2 and 3 and change places; hi = 4 in the
    // next call is one past the last index.
    multiplet_sort_range(part, {}, {}, 1, 2);
    EXPECT_EQ(part, (std::vector<double>{1, 3, 2, 4}));
    multiplet_sort_range(part, {}, {}, 0, 4);
    EXPECT_EQ(part, (std::vector<double>{1, 3, 2, 4}));
}

TEST(MultipletTree, ClearMultipletsEmptiesTheDataSet) {
    std::unique_ptr<ViewerObject> o = new_object(kKind1D);
    ASSERT_NE(add_data_set(o.get(), kKind1D), nullptr);
    std::vector<Multiplet>* list = multiplet_list_ref(o.get(), 0);
    ASSERT_NE(list, nullptr);
    // Entries go straight into the list of the data set through the pointer, without
    // add_multiplet.
    list->push_back(mt_leaf(MultipletKindId::doublet, {1, 2}));
    list->push_back(mt_leaf(MultipletKindId::singulet, {5}));
    clear_multiplets(o.get(), 0);
    EXPECT_EQ(multiplet_count(o.get(), 0), 0);
    // An emptied list is reported as null, not as a pointer to nothing, so callers have to test it
    // before reading.
    EXPECT_EQ(multiplet_list(o.get(), 0), nullptr);
    clear_multiplets(o.get(), 3);  // no such data set
    free_object(&o);
}

}  // namespace
