// The second stage of the search: multiplets of multiplets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/Viewer_multiplet.h"

namespace {

// SF 500, SI 32768, 20 ppm: 0.30517578125 Hz per point; J_max 18 Hz and a
// tolerance of 0.1 Hz give 0 points and a window of 59.4824 points.
constexpr double kMcoHzPerPoint = 500.0 * 20.0 / 32768.0;
// At 0.30517578125 Hz per point, 18 Hz is 58.9824 points, and the window lies half a point above
// that. The spacings below depend on it: centres 40 points apart can pair, centres 60 apart
// cannot.
constexpr float kMcoWindow = 59.4824f;

// Both axes get the same values, so the scale does not depend on which axis is read; the other
// fields stay zero.
SpectrumHeader mco_header() {
    SpectrumHeader h{};
    for (int a = 0; a < 2; ++a) {
        h.SF[a] = 500.0f;
        h.width[a] = 20.0f;
        h.SI[a] = 32768;
    }
    return h;
}

// A first-order leaf centred at centre (points) with coupling j Hz.
Multiplet mco_leaf(MultipletKindId id, float centre, double j, double sum) {
    const SpectrumHeader h = mco_header();
    const MultipletKind* kind = multiplet_kind(id);
    const int n = kind->n_lines;
    // Spacing of neighbouring lines in points: 7 Hz / 0.30517578125 is 22.9376.
    const float step = static_cast<float>(j / kMcoHzPerPoint);
    Multiplet m;
    m.n_peaks = n;
    m.n_coupling = n - 1;
    m.s = std::make_shared<std::vector<float>>();
    for (int k = 0; k < n; ++k) {
        // Offsets run symmetrically about the centre: -0.5 and +0.5 steps for a doublet, -1, 0 and
        // +1 for a triplet. The float divisor keeps the half step that integer division would
        // drop.
        m.s->push_back(centre + (static_cast<float>(k) - (n - 1) / 2.0f) * step);
        // Indices restart at 0 in each leaf, so they do not tell two leaves apart.
        m.peak_index.push_back(k);
        m.intensity.push_back(kind->ratios[static_cast<std::size_t>(k)]);
    }
    // One coupling per gap between lines, hence none for a singlet. The exact j is stored, not one
    // worked back from the rounded positions.
    for (int k = 1; k < n; ++k) m.coupling.push_back(j);
    m.center = centre;
    // The sum is the caller's value, independent of the line ratios above, so a test can set the
    // proportions between leaves freely.
    m.intensity_sum = sum;
    m.description = kind;
    std::strcpy(m.name, kind->short_name);
    multiplet_build_j_info(&m);
    return m;
}

// Runs the combination with fixed settings: the window above, 0 points, 0.1 Hz and an intensity
// tolerance of 0.15. The count goes in and out through a pointer and has to agree with the list
// afterwards.
int mco_combine(std::vector<Multiplet>* list) {
    const SpectrumHeader h = mco_header();
    std::vector<const MultipletKind*> kinds;
    init_multiplet_kinds(&kinds, nullptr);
    int count = static_cast<int>(list->size());
    const int r = combine_multiplets(&h, list, &count, kMcoWindow, 0, 0.1, 0.15, kinds);
    EXPECT_EQ(count, static_cast<int>(list->size()));
    return r;
}

// Converts a distance in Hz to points, so 12 Hz becomes 39.3216 points, inside the window.
float mco_hz(double hz) { return static_cast<float>(hz / kMcoHzPerPoint); }

// A difference of 0.05 Hz passes the 0.1 Hz tolerance and 0.3 Hz fails. The triplet fails although
// its values are equal, because it has two couplings against one. Centres 200 points apart do not
// matter here.
TEST(MultipletCombine, CouplingsMatchWithinTolerance) {
    const Multiplet a = mco_leaf(MultipletKindId::doublet, 1000, 7.0, 1);
    EXPECT_TRUE(couplings_match(a, mco_leaf(MultipletKindId::doublet, 1200, 7.05, 1), 0.1));
    EXPECT_FALSE(couplings_match(a, mco_leaf(MultipletKindId::doublet, 1200, 7.3, 1), 0.1));
    EXPECT_FALSE(couplings_match(a, mco_leaf(MultipletKindId::triplet, 1200, 7.0, 1), 0.1));
}

TEST(MultipletCombine, TwoDoubletsBecomeADoubletOfDoublets) {
    std::vector<Multiplet> list = {mco_leaf(MultipletKindId::doublet, 1000, 7.0, 2.0),
                                   mco_leaf(MultipletKindId::doublet, 1000 + mco_hz(12.0), 7.05, 2.0),
                                   mco_leaf(MultipletKindId::singulet, 3000, 0.0, 5.0)};
    // Taken before the call, which rebuilds the list, so that the component's array can be
    // compared by pointer afterwards.
    const std::shared_ptr<std::vector<float>> first_positions = list[0].s;
    ASSERT_EQ(mco_combine(&list), 0);
    ASSERT_EQ(list.size(), 2u);
    // The singlet was last and is now first: the components leave the list and the new multiplet
    // goes behind what remains.
    EXPECT_STREQ(list[0].name, "s");
    const Multiplet& dd = list[1];
    EXPECT_STREQ(dd.name, "dd");
    EXPECT_EQ(dd.depth, 1);
    EXPECT_EQ(dd.description, multiplet_kind(MultipletKindId::doublet));
    ASSERT_EQ(dd.sub.size(), 2u);
    EXPECT_EQ(dd.n_multiplet, 2);
    EXPECT_EQ(dd.sub[0].s, first_positions);  // the component shares the entry's array
    // Relative intensities, scaled from the sums 2.0 and 2.0, while intensity_sum keeps the raw
    // total.
    EXPECT_EQ(dd.intensity, (std::vector<double>{1.0, 1.0}));
    EXPECT_DOUBLE_EQ(dd.intensity_sum, 4.0);
    ASSERT_EQ(dd.coupling.size(), 1u);
    // The coupling comes from float centres. Near 1039 neighbouring floats lie about 0.00012
    // points apart, so exact equality with 12 Hz cannot be expected.
    EXPECT_NEAR(dd.coupling[0], 12.0, 1e-3);
    EXPECT_STREQ(dd.j_info, "12.00");
    EXPECT_TRUE(dd.peak_index.empty());
    EXPECT_EQ(dd.lsq, 0.0);
}

// Each pair fails on one condition while the others hold; the centres, for instance, lie 60 points
// apart against a window of 59.4824. The last case has nothing to pair with.
TEST(MultipletCombine, PairsThatDoNotCombine) {
    struct Case {
        const char* what;
        std::vector<Multiplet> list;
    } cases[] = {
        {"couplings 7.0 and 7.3",
         {mco_leaf(MultipletKindId::doublet, 1000, 7.0, 1), mco_leaf(MultipletKindId::doublet, 1040, 7.3, 1)}},
        {"a doublet and a triplet",
         {mco_leaf(MultipletKindId::doublet, 1000, 7.0, 1), mco_leaf(MultipletKindId::triplet, 1040, 7.0, 1)}},
        {"centres beyond the window",
         {mco_leaf(MultipletKindId::doublet, 1000, 7.0, 1), mco_leaf(MultipletKindId::doublet, 1060, 7.0, 1)}},
        {"unequal sums", {mco_leaf(MultipletKindId::doublet, 1000, 7.0, 1), mco_leaf(MultipletKindId::doublet, 1040, 7.0, 2)}},
        {"one multiplet", {mco_leaf(MultipletKindId::quartet, 1000, 7.0, 1)}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Multiplet> list = c.list;
        ASSERT_EQ(mco_combine(&list), 0);
        ASSERT_EQ(list.size(), c.list.size());
        for (std::size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(list[k].depth, 0);
            // The copied list shares its position arrays with the original, so equal pointers show
            // that the same entries stand in the same order.
            EXPECT_EQ(list[k].s, c.list[k].s);
        }
    }
}

TEST(MultipletCombine, TripletOfDoubletsAndDoubletOfDoubletsOfDoublets) {
    std::vector<Multiplet> td = {mco_leaf(MultipletKindId::doublet, 1000, 7.0, 1.0),
                                 mco_leaf(MultipletKindId::doublet, 1040, 7.0, 2.0),
                                 mco_leaf(MultipletKindId::doublet, 1080, 7.0, 1.0)};
    ASSERT_EQ(mco_combine(&td), 0);
    ASSERT_EQ(td.size(), 1u);
    // The outer pattern gives the first letter and the components the second. Sums of 1:2:1 at
    // steps of 40 points make the triplet, though its outer centres are 80 points apart, more than
    // the window.
    EXPECT_STREQ(td[0].name, "td");
    EXPECT_EQ(td[0].description, multiplet_kind(MultipletKindId::triplet));
    EXPECT_EQ(td[0].intensity, (std::vector<double>{1.0, 2.0, 1.0}));
    EXPECT_EQ(td[0].sub.size(), 3u);

    // Four doublets: two doublets of doublets at level 1, one ddd at level 2.
    std::vector<Multiplet> ddd = {mco_leaf(MultipletKindId::doublet, 1000, 7.0, 1.0),
                                  mco_leaf(MultipletKindId::doublet, 1030, 7.0, 1.0),
                                  mco_leaf(MultipletKindId::doublet, 1050, 7.0, 1.0),
                                  mco_leaf(MultipletKindId::doublet, 1080, 7.0, 1.0)};
    // Pairing 1000 with 1030 and 1050 with 1080 gives two couplings of 30 points; pairing 1000
    // with 1050 and 1030 with 1080 gives two of 50. Either way the two results match and can
    // combine once more.
    ASSERT_EQ(mco_combine(&ddd), 0);
    ASSERT_EQ(ddd.size(), 1u);
    EXPECT_EQ(ddd[0].depth, 2);
    EXPECT_STREQ(ddd[0].name, "ddd");
    // Nested multiplets count too: four leaves, two at depth 1 and one at depth 2 make 7. The
    // peaks are counted at the leaves alone, 4 times 2.
    EXPECT_EQ(multiplet_count_total(ddd.data(), 1), 7);
    std::vector<double> positions;
    EXPECT_EQ(multiplet_collect_peaks(ddd[0], nullptr, &positions), 8);
}

// A sum of zero leaves no ratio to test, so 0 and 5 combine on couplings and distance alone,
// although unequal sums of 1 and 2 are refused above.
TEST(MultipletCombine, ZeroSumSkipsTheIntensityTest) {
    std::vector<Multiplet> list = {mco_leaf(MultipletKindId::doublet, 1000, 7.0, 0.0),
                                   mco_leaf(MultipletKindId::doublet, 1040, 7.0, 5.0)};
    ASSERT_EQ(mco_combine(&list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].intensity, (std::vector<double>{0.0, 5.0}));  // raw sums kept
    EXPECT_DOUBLE_EQ(list[0].intensity_sum, 5.0);
    EXPECT_EQ(list[0].lsq, 0.0);
}

}  // namespace
