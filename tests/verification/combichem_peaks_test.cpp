// Peak lists and boxes of automatic patterns: counting peaks over lists,
// clustering them into boxes, widening and the pattern of one spectrum.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "patterns/list_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"
#include "patterns/pattern_geometry.h"
#include "peaks/peak_pick_fixture.h"
#include "platform/script_queue.h"
#include "toolkit/ShellManager.h"
#include "toolkit/registry.h"
#include "patterns/combichem_peaks.h"

namespace {

using Entry = std::array<int, 3>;

// Lays out a list with a guard entry at each end: index 0 holds -kPlistGuard and the entry after
// the last peak holds kPlistGuard, with the peaks from index 1 on in the order given. The count
// handed back includes both guards, so three peaks give 5 and an empty list gives 2. Tests that
// compare a count with 4 or 5 rely on this.
std::unique_ptr<ColumnPeakList> make_list(const std::vector<Entry>& peaks, int* n) {
    auto l = std::make_unique<ColumnPeakList>();
    l->at(0, 0) = l->at(1, 0) = -kPlistGuard;
    l->at(2, 0) = 0;
    int i = 1;
    for (const Entry& e : peaks) {
        for (int c = 0; c < 3; ++c) l->at(c, i) = e[static_cast<std::size_t>(c)];
        ++i;
    }
    l->at(0, i) = l->at(1, i) = kPlistGuard;
    l->at(2, i) = 0;
    *n = i + 1;
    return l;
}

// Reads the peaks back without the guards, so n has to be the count that includes them: for n = 5
// the loop covers indices 1 to 3. The check of the closing guard at n - 1 catches a function that
// adds or removes entries but leaves the guard or the count behind.
std::vector<Entry> entries(const ColumnPeakList& l, int n) {
    std::vector<Entry> out;
    for (int i = 1; i <= n - 2; ++i) out.push_back({l.at(0, i), l.at(1, i), l.at(2, i)});
    EXPECT_EQ(l.at(0, n - 1), kPlistGuard);
    return out;
}

// Column 2 of the counting list is a number of hits, while in the added list it is an intensity.
// The first call appends (10, 20) with 1 and the next two raise it, so the result is 3 and the
// intensity 500 leaves no trace.
TEST(CombichemPeakCounting, SamePositionInThreeListsAndNeighbours) {
    int cn = 0, n = 0;
    auto counting = make_list({}, &cn);
    const int exact[2] = {0, 0};
    for (int k = 0; k < 3; ++k) {
        // A fresh list is built on each pass, which also sets n again. The counting list and cn
        // carry over between passes, since the call updates both.
        auto l = make_list({{10, 20, 500}}, &n);
        ASSERT_EQ(peak_list_count_add(counting.get(), l.get(), &cn, n, exact, nullptr, nullptr, kBoxStride), 0);
    }
    EXPECT_EQ(entries(*counting, cn), (std::vector<Entry>{{10, 20, 3}}));

    // One point away with tolerance 1: the listed entry rises and the new
    // position is appended with 2, its box following it.
    const int one[2] = {1, 1};
    BoxList in, out;
    auto l = make_list({{11, 20, 700}}, &n);
    // Boxes are stored column after column: value c of entry i is at c * stride + i. Entry 1 of
    // the incoming boxes gets 100 to 103, so that each of the four columns can be told apart after
    // the copy. The copy is expected at entry 2, because the new peak follows the one already
    // listed.
    for (int c = 0; c < 4; ++c) in.data[static_cast<std::size_t>(c) * in.stride + 1] = 100 + c;
    ASSERT_EQ(peak_list_count_add(counting.get(), l.get(), &cn, n, one, out.columns(), in.columns(), kBoxStride), 0);
    EXPECT_EQ(entries(*counting, cn), (std::vector<Entry>{{10, 20, 4}, {11, 20, 2}}));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out.data[static_cast<std::size_t>(c) * out.stride + 2], 100 + c);

    // Two new peaks near one entry raise it once per call.
    auto two = make_list({{30, 30, 1}, {30, 31, 1}}, &n);
    int cn2 = 0;
    auto c2 = make_list({{30, 30, 1}}, &cn2);
    // (30, 30) is already listed and is only counted, while (30, 31) is appended. Both lie within
    // one point of the listed entry, which still goes from 1 to 2 and not to 3. Null box pointers
    // are accepted when there are no boxes to carry along.
    ASSERT_EQ(peak_list_count_add(c2.get(), two.get(), &cn2, n, one, nullptr, nullptr, kBoxStride), 0);
    EXPECT_EQ(entries(*c2, cn2), (std::vector<Entry>{{30, 30, 2}, {30, 31, 2}}));
    EXPECT_EQ(peak_list_has_position(c2.get(), cn2, 30, 31), 1);
    // The lookup has no tolerance: (31, 31) is one point away from the listed (30, 31) and is
    // still not found.
    EXPECT_EQ(peak_list_has_position(c2.get(), cn2, 31, 31), 0);
}

// Two peaks of the second list, (10, 20) and (11, 21), are within one point of the first entry,
// yet its count falls only from 3 to 2. Nothing is near (40, 40), which keeps its 2, and (90, 90)
// matches no entry and must not be added.
TEST(CombichemPeakCounting, SubtractLowersOncePerCallAndAppendsNothing) {
    int cn = 0, n = 0;
    auto counting = make_list({{10, 20, 3}, {40, 40, 2}}, &cn);
    auto l = make_list({{10, 20, 1}, {11, 21, 1}, {90, 90, 1}}, &n);
    const int one[2] = {1, 1};
    peak_list_count_subtract(counting.get(), l.get(), cn, n, one);
    // Two entries and two guards, as before the call. The guards themselves are checked below,
    // because a loop running one entry too far at either end would alter them.
    EXPECT_EQ(cn, 4);
    EXPECT_EQ(entries(*counting, cn), (std::vector<Entry>{{10, 20, 2}, {40, 40, 2}}));
    EXPECT_EQ(counting->at(0, 0), -kPlistGuard);
    EXPECT_EQ(counting->at(1, 3), kPlistGuard);
}

TEST(CombichemPeakFilters, ExclusionsAndKeptCounts) {
    // Strictly inside only; a range in the wrong order holds nothing.
    const int lows[] = {10, 30}, highs[] = {20, 25};
    // The second range runs from 30 down to 25. The value 27 in the next line lies between these
    // limits and still counts as outside, as do the edges 10 and 20 of the first range.
    EXPECT_EQ(point_in_ranges(15, lows, highs, 2), 1);
    for (int i : {10, 20, 27}) EXPECT_EQ(point_in_ranges(i, lows, highs, 2), 0) << i;
    const int l2[] = {10}, h2[] = {20}, l1[] = {100}, h1[] = {200};
    // The two coordinates and the two pairs of limits come in opposite order: 150 is tested
    // against l1 and h1, 15 against l2 and h2. Both have to be strictly inside, so an edge value
    // on one axis alone, 100 or 20 below, gives 0.
    EXPECT_EQ(point_in_boxes(150, 15, l2, h2, l1, h1, 1), 1);
    EXPECT_EQ(point_in_boxes(100, 15, l2, h2, l1, h1, 1), 0);
    EXPECT_EQ(point_in_boxes(150, 20, l2, h2, l1, h1, 1), 0);

    // 1D, 8 ppm over 1024 points (1/128 ppm per point, 8 ppm at point 0):
    // 4.875 .. 4.625 ppm are points 400 .. 432, 4.7 ppm is point 422.
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = 1024;
    h.width[0] = 8.0f;
    int n = 0;
    auto l = make_list({{300, 1, 5}, {400, 1, 6}, {422, 1, 7}, {432, 1, 8}}, &n);
    const ExclusionBox box{4.875f, 4.625f, 0.0f, 0.0f};
    // The list is compacted in place and n goes from 6 to 5. Points 400 and 432 sit exactly on the
    // box limits and stay, and only 422 is removed. The second pair of limits is 0 here, which
    // does not keep the 1D peak from being dropped.
    peak_list_drop_excluded(&h, l.get(), &n, std::span<const ExclusionBox>(&box, 1));
    EXPECT_EQ(entries(*l, n), (std::vector<Entry>{{300, 1, 5}, {400, 1, 6}, {432, 1, 8}}));

    // Keeping counted peaks moves their boxes along.
    auto c = make_list({{1, 1, 1}, {2, 2, 3}, {3, 3, 2}}, &n);
    // Each box value encodes its entry and column as 10 * i + k. After the entry with count 1 is
    // dropped, entries 2 and 3 move to 1 and 2, so 20 + k and 30 + k must turn up there. The limit
    // 2 is inclusive, since the entry with count 2 stays.
    BoxList b;
    for (int i = 1; i <= 3; ++i)
        for (int k = 0; k < 4; ++k) b.data[static_cast<std::size_t>(k) * b.stride + i] = 10 * i + k;
    peak_list_keep_counted(c.get(), &n, 2, b.columns(), b.stride);
    EXPECT_EQ(entries(*c, n), (std::vector<Entry>{{2, 2, 3}, {3, 3, 2}}));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(b.data[static_cast<std::size_t>(k) * b.stride + 1], 20 + k);
        EXPECT_EQ(b.data[static_cast<std::size_t>(k) * b.stride + 2], 30 + k);
    }
}

// A 1D spectrum takes the region from its only axis (the picker sets the
// second index to 1) and leaves the absent axis's columns alone.
TEST(CombichemClusterBoxes, OneDimensionalBoxesByTheirShift) {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = 1000;
    h.width[0] = 10.0f;  // 0 .. 10 ppm, 0.01 ppm per point
    int n = 0;
    // 7.0 ppm, 3.0 ppm, 5.5 ppm and one at the start.
    auto l = make_list({{300, 1, 5}, {700, 1, 5}, {450, 1, 5}, {2, 1, 5}}, &n);
    BoxList b;
    const int zero[2] = {0, 0};
    // With both distances 0 the peaks are not merged, and each gets a box of its own point in list
    // order. This has to come before the widening, which extends the boxes already stored. The
    // absent second axis is left at 1 to 1.
    ASSERT_EQ(peak_list_cluster_boxes(&h, l.get(), &n, b.columns(), b.stride, zero), 0);
    // The sizes are full widths in ppm, half of which goes to each side: 0.1 ppm is 10 points, so
    // 5 per side, and 0.4 ppm is 40 points, so 20 per side. The peak at point 300 becomes 295 to
    // 305 and the one at 700 becomes 680 to 720.
    boxes_widen(&h, 0.1f, 0.1f, 0.4f, 0.4f, b.columns(), b.stride, l.get(), n);
    auto box_of = [&b](int i) {
        std::array<int, 4> out{};
        for (int c = 0; c < 4; ++c) out[static_cast<std::size_t>(c)] = b.data[static_cast<std::size_t>(c) * b.stride + i];
        return out;
    };
    EXPECT_EQ(box_of(1), (std::array<int, 4>{295, 305, 1, 1}));   // aromatic: 5 points each side
    EXPECT_EQ(box_of(2), (std::array<int, 4>{680, 720, 1, 1}));   // aliphatic: 20 points
    EXPECT_EQ(box_of(3), (std::array<int, 4>{430, 470, 1, 1}));   // 5.5 ppm: aliphatic
    EXPECT_EQ(box_of(4), (std::array<int, 4>{1, 7, 1, 1}));       // clipped at 1
}

// The first half checks the arithmetic of one cluster on a bare array, the second half runs
// clustering and widening on a whole list. The bare array has three columns of kPlistLength values
// and starts at row 0, without the guard entry that the lists carry.
TEST(CombichemClusterBoxes, CentresBoxesAndWidening) {
    // Weighted centre; a zero value falls back to the plain mean.
    std::vector<std::int32_t> m(3 * static_cast<std::size_t>(kPlistLength), 0);
    auto set = [&m](int i, int a, int b, int v) {
        m[static_cast<std::size_t>(i)] = a;
        m[static_cast<std::size_t>(kPlistLength) + i] = b;
        m[2 * static_cast<std::size_t>(kPlistLength) + i] = v;
    };
    set(0, 10, 20, 300);
    set(1, 14, 24, 100);
    int centre[2], box[4];
    // The centre is weighted by the values: (10 * 300 + 14 * 100) / 400 = 11 and (20 * 300 + 24 *
    // 100) / 400 = 21. The box holds the extremes in the order low, high of the first axis, then
    // low, high of the second.
    cluster_centre_and_box(m.data(), 2, centre, box);
    EXPECT_EQ(centre[0], 11);
    EXPECT_EQ(centre[1], 21);
    EXPECT_EQ((std::array<int, 4>{box[0], box[1], box[2], box[3]}), (std::array<int, 4>{10, 14, 20, 24}));
    set(1, 14, 24, 0);
    cluster_centre_and_box(m.data(), 2, centre, box);
    EXPECT_EQ(centre[0], 12);
    EXPECT_EQ(centre[1], 22);

    // Distances 0: a box of its own point per peak, then widened by the
    // half sizes (4 points at 1/128 ppm per point) and clipped.
    SpectrumHeader h{};
    h.dim_code = 2;
    h.SI[0] = h.SI[1] = 128;
    h.width[0] = h.width[1] = 1.0f;
    h.low_edge[0] = 0.0f;
    h.low_edge[1] = 5.0f;  // 5.0 .. 6.0 ppm: 5.5 ppm at point 64
    int n = 0;
    auto l = make_list({{2, 10, 5}, {50, 64, 5}, {127, 63, 5}}, &n);
    BoxList b;
    const int zero[2] = {0, 0};
    ASSERT_EQ(peak_list_cluster_boxes(&h, l.get(), &n, b.columns(), b.stride, zero), 0);
    EXPECT_EQ(n, 5);
    const float aro = 8.0f / 128.0f, ali = 16.0f / 128.0f;
    // The second axis decides between the two sizes: the first axis lies at 0 to 1 ppm for all
    // three peaks, yet two of them get the aromatic box. Point 63 is at 6 - 63/128 = 5.508 ppm and
    // gets 4 points per side. Point 64 is at exactly 5.5 ppm and gets 8.
    boxes_widen(&h, aro, aro, ali, ali, b.columns(), b.stride, l.get(), n);
    auto box_of = [&b](int i) {
        std::array<int, 4> out{};
        for (int c = 0; c < 4; ++c) out[static_cast<std::size_t>(c)] = b.data[static_cast<std::size_t>(c) * b.stride + i];
        return out;
    };
    EXPECT_EQ(box_of(1), (std::array<int, 4>{1, 6, 6, 14}));        // aromatic, clipped at 1
    EXPECT_EQ(box_of(2), (std::array<int, 4>{42, 58, 56, 72}));     // at 5.5 ppm: aliphatic
    EXPECT_EQ(box_of(3), (std::array<int, 4>{123, 128, 59, 67}));   // clipped at SI
}

// Box limits in points become ppm counted down from the upper edge, low_edge + width. On the first
// axis that is 12 ppm with 1/64 ppm per point, so points 8 and 12 give 11.875 and 11.8125. The
// lower point is the higher ppm value, hence w1_high comes from 8. The item value is the peak's
// third column, 77.
TEST(CombichemPatternFromBoxes, ItemsFromBoxesAndTheItemLimit) {
    SpectrumHeader h{};
    h.dim_code = 2;
    h.SI[0] = h.SI[1] = 128;
    h.width[0] = 2.0f;
    h.width[1] = 1.0f;
    h.low_edge[0] = 10.0f;
    h.low_edge[1] = 0.0f;
    int n = 0;
    auto l = make_list({{10, 20, 77}}, &n);
    BoxList b;
    const int box[4] = {8, 12, 18, 22};
    for (int c = 0; c < 4; ++c) b.data[static_cast<std::size_t>(c) * b.stride + 1] = box[c];
    PatternPtr p(combichem_pattern_from_boxes(&h, l.get(), n, b.columns(), b.stride, "nm", "desc"));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->count, 1);
    EXPECT_STREQ(p->name, "nm");
    EXPECT_STREQ(p->description, "desc");
    EXPECT_STREQ(p->author, user_name());
    EXPECT_EQ(p->modified, 1);
    const PatternItem& it = p->items[0];
    EXPECT_FLOAT_EQ(it.w1_high, 12.0f - 8 * (2.0f / 128));
    EXPECT_FLOAT_EQ(it.w1_low, 12.0f - 12 * (2.0f / 128));
    EXPECT_FLOAT_EQ(it.w2_high, 1.0f - 18 * (1.0f / 128));
    EXPECT_FLOAT_EQ(it.w2_low, 1.0f - 22 * (1.0f / 128));
    EXPECT_FLOAT_EQ(it.value, 77.0f);
    EXPECT_STREQ(it.name, "");

    // 1D: the first-axis box gives the w2 pair; w1 is 1.0 .. 0.5.
    h.dim_code = 1;
    PatternPtr q(combichem_pattern_from_boxes(&h, l.get(), n, b.columns(), b.stride, "nm", "desc"));
    ASSERT_TRUE(q);
    EXPECT_FLOAT_EQ(q->items[0].w2_high, 12.0f - 8 * (2.0f / 128));
    EXPECT_FLOAT_EQ(q->items[0].w1_high, 1.0f);
    EXPECT_FLOAT_EQ(q->items[0].w1_low, 0.5f);
}

// Message boxes need a top-level window.
class CombichemLimitTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("CombichemTop"));
    }
    // The registered top-level window is cleared before the base class tears down, so that later
    // code does not find the one of this test.
    void TearDown() override {
        ToplevelSet(nullptr);
        vexa_test::GuiTest::TearDown();
        close_new_windows();
    }
};

// 2050 peaks are four more than the pattern takes. The pattern is still returned with its first
// 2046 items, and the message appears once and not for each dropped box.
TEST_F(CombichemLimitTest, The2047thBoxIsDroppedWithAMessage) {
    SpectrumHeader h{};
    h.dim_code = 2;
    h.SI[0] = h.SI[1] = 4096;
    h.width[0] = h.width[1] = 10.0f;
    std::vector<Entry> many;
    for (int k = 0; k < 2050; ++k) many.push_back({k + 1, k + 1, 1});
    int n = 0;
    auto l = make_list(many, &n);
    BoxList b;
    // The message box opens inside the call below, so its answer has to be queued beforehand.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    PatternPtr p(combichem_pattern_from_boxes(&h, l.get(), n, b.columns(), b.stride, "x", "x"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->count, 2046);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "upper limit of pattern items (512) reached");
}

// A 2D data set of 64 rows (2 ppm, 1/32 ppm per point) and 128 columns
// (1 ppm, 1/128 ppm per point) with seeded noise within +-100 and peaks.
class AutoPatternTest : public vexa_test::GuiTest {
protected:
    // Peaks are given as row, column and value, counted from 1: (50, 20) is element 49 * 128 + 19
    // of the matrix. They overwrite the noise after it has been drawn, so they do not shift the
    // random sequence. A second call writes to the same path and replaces the earlier data.
    std::string write_2d(const std::vector<Entry>& peaks) {
        const std::string root = dir_.file("spectra");
        ::mkdir(root.c_str(), 0755);
        vexa_test::DataSetDir d(root);
        d.params("procs", vexa_test::axis_params(128, 16, 0, "512.0", "512.0", "6.0"));
        d.params("proc2s", vexa_test::axis_params(64, 16, 0, "256.0", "128.0", "60.0"));
        // The seed is fixed, so two calls give identical noise and differ only in their peaks. The
        // cache test depends on this when it expects the same threshold after a peak has been
        // taken away.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-100, 100);
        std::vector<std::int32_t> m(64 * 128);
        for (auto& v : m) v = noise(rng);
        for (const Entry& e : peaks) m[static_cast<std::size_t>(e[0] - 1) * 128 + (e[1] - 1)] = e[2];
        vexa_test::write_bytes(d.file("2rr"), vexa_test::tiled_bytes(m, 64, 128, 16, 16, 0));
        return d.file("2rr");
    }
    SpectrumHeader read(const std::string& path) {
        SpectrumHeader h{};
        EXPECT_EQ(fb_read(&h, path.c_str()), 0);
        return h;
    }
};

// The four box limits are compared as sorted sets, since the order of the items is not part of
// what is tested. Exact comparison of floats works because the expected limits go through the same
// pattern_ppm_of_point. The last peak shows the clipping: row 62 + 4 would be 66 and is held at
// 64.
TEST_F(AutoPatternTest, OneBoxOfEightPointsPerPeakClippedToTheSpectrum) {
    SpectrumHeader h = read(write_2d({{50, 20, 10000}, {56, 40, 8000}, {62, 60, 9000}}));
    ASSERT_EQ(h.dim_code, 2);
    PatternPtr p(auto_pattern_from_spectrum(&h));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->count, 3);
    EXPECT_STREQ(p->name, "exp_1_1");
    EXPECT_STREQ(p->description, "exp_1_1");
    EXPECT_STREQ(p->author, user_name());
    std::vector<std::array<float, 4>> got, want;
    for (int k = 0; k < 3; ++k) {
        const PatternItem& it = p->items[static_cast<std::size_t>(k)];
        EXPECT_STREQ(it.name, "");
        got.push_back({it.w1_high, it.w1_low, it.w2_high, it.w2_low});
    }
    auto ppm = [&h](int axis, int point) { return static_cast<float>(pattern_ppm_of_point(&h, axis, point)); };
    for (const Entry& e : std::vector<Entry>{{50, 20, 0}, {56, 40, 0}, {62, 60, 0}})
        want.push_back({ppm(1, e[0] - 4), ppm(1, std::min(e[0] + 4, 64)), ppm(2, e[1] - 4), ppm(2, e[1] + 4)});
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST_F(AutoPatternTest, OneDimensionalSpectrumUsesItsOnlyAxis) {
    // 1024 points over 10 ppm; single-point lines at 300 and 700, the noise
    // area (the last 40 points) left as it is.
    std::vector<std::int32_t> points = peak_pick_test::trace_points(1024, {}, 3);
    points[299] = 50000;
    points[699] = 40000;
    const std::string root = dir_.file("one");
    ::mkdir(root.c_str(), 0755);
    SpectrumHeader h{};
    ASSERT_FALSE(peak_pick_test::write_trace(root, points, 400.0, 4000.0, 10.0, &h).empty());
    PatternPtr p(auto_pattern_from_spectrum(&h));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->count, 2);
    auto ppm = [&h](int point) { return static_cast<float>(pattern_ppm_of_point(&h, 1, point)); };
    std::vector<PatternItem> items(p->items.begin(), p->items.begin() + 2);
    // Sorted by falling ppm, the line at point 300 comes first, because ppm values fall as the
    // point number rises. The loop below relies on that order when it assigns 300 to the first
    // item and 700 to the second.
    std::sort(items.begin(), items.end(), [](const PatternItem& a, const PatternItem& b) { return a.w2_high > b.w2_high; });
    for (int k = 0; k < 2; ++k) {
        const PatternItem& it = items[static_cast<std::size_t>(k)];
        const int peak = k == 0 ? 300 : 700;
        EXPECT_FLOAT_EQ(it.w2_high, ppm(peak - 4)) << k;
        EXPECT_FLOAT_EQ(it.w2_low, ppm(peak + 4)) << k;
        EXPECT_FLOAT_EQ(it.w1_high, 1.0f);
        EXPECT_FLOAT_EQ(it.w1_low, 0.5f);
    }
}

// A null list with count 0 makes the peak list function fall back to the automatic pattern, with
// the same three boxes and name as a direct call.
TEST_F(AutoPatternTest, ThePeakListDefinitionWithoutPeaksTakesTheAutomaticPattern) {
    SpectrumHeader h = read(write_2d({{50, 20, 10000}, {56, 40, 8000}, {62, 60, 9000}}));
    PatternPtr p(pattern_from_peaklist(&h, nullptr, 0));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->count, 3);
    EXPECT_STREQ(p->name, "exp_1_1");
}

TEST_F(AutoPatternTest, PickingReusesTheCacheOfTheSameThreshold) {
    const std::string path = write_2d({{50, 20, 10000}, {56, 40, 8000}, {62, 60, 9000}});
    SpectrumHeader h = read(path);
    auto list = std::make_unique<ColumnPeakList>();
    int n = 0;
    PeakCache cache;
    const double factor = 3.5;
    // Noise area: rows 1..40 and columns 88..128 (ppm of the test axes).
    const auto pick = [&](PeakCache* c) {
        return auto_peak_pick(&h, list.get(), &n, 0, &factor, c, 6.0f - 87.0f / 128, 5.0f, 62.0f, 62.0f - 40.0f / 32);
    };
    const int threshold = pick(&cache);
    // The noise stays within 100, so a threshold above that leaves only the planted peaks. The
    // count of 5 is three peaks and two guards.
    ASSERT_GT(threshold, 100);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(cache.count, 5);
    EXPECT_EQ(cache.threshold, threshold);
    // The same noise with one peak less: the cache answers, a pick without
    // it sees the change.
    write_2d({{50, 20, 10000}, {56, 40, 8000}});
    // Three peaks are still reported although the file now holds two, which shows that the list
    // came from the cache. The pick without a cache finds two. Its threshold is unchanged because
    // the noise is the same and the removed peak at row 62 lies outside the noise rows 1 to 40.
    EXPECT_EQ(pick(&cache), threshold);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(pick(nullptr), threshold);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(entries(*list, n), (std::vector<Entry>{{50, 20, 10000}, {56, 40, 8000}}));
}

// Counting picks a spectrum again at the factors 10.0 and 2.5 when the
// caller's finds nothing; discounting takes the same peaks off again.
TEST_F(AutoPatternTest, PickAndCountRetriesLowerFactors) {
    const std::string path = write_2d({{50, 20, 10000}, {56, 40, 8000}, {62, 60, 9000}});
    auto pick = std::make_unique<ColumnPeakList>();
    int counting_n = 0, pick_n = 0;
    auto counting = make_list({}, &counting_n);
    SpectrumHeader work{};
    PeakCache cache;
    const double huge = 1000.0;
    PeakCountSettings s;
    // The settings keep a pointer to the factor, so the variable has to live as long as the
    // settings are in use. At 1000 times the noise no peak is found, which forces the retry at
    // 10.0.
    s.noise_factor = &huge;
    const float noise[4] = {6.0f - 87.0f / 128, 5.0f, 62.0f, 62.0f - 40.0f / 32};
    std::copy(noise, noise + 4, s.noise);
    ASSERT_EQ(pick_and_count_peaks(&work, path.c_str(), pick.get(), &pick_n, &cache, s, counting.get(), &counting_n),
              0);
    EXPECT_EQ(work.dim_code, 2);
    std::vector<Entry> got = entries(*counting, counting_n);
    ASSERT_EQ(got.size(), 3u);
    for (const Entry& e : got) EXPECT_EQ(e[2], 1);
    // The cache holds the pick of factor 10.0.
    const double ten = 10.0;
    SpectrumHeader h = read(path);
    int n = 0;
    const int at_ten = auto_peak_pick(&h, pick.get(), &n, 0, &ten, nullptr, noise[0], noise[1], noise[2], noise[3]);
    EXPECT_EQ(cache.threshold, at_ten);
    EXPECT_EQ(cache.count, 5);
    // The same cache and settings are passed again, so the same three positions are found and each
    // count goes from 1 back to 0. The entries stay in the list with count 0.
    ASSERT_EQ(pick_and_discount_peaks(&work, path.c_str(), pick.get(), &pick_n, &cache, s, counting.get(),
                                      &counting_n),
              0);
    for (const Entry& e : entries(*counting, counting_n)) EXPECT_EQ(e[2], 0);

    // Nothing above the noise at any level: no failure, nothing counted.
    const std::string blank = write_2d({});
    const int before = counting_n;
    // No cache is passed here, because the data were replaced under the same path and the three
    // cached peaks must not answer for the blank spectrum. A spectrum without peaks returns 0,
    // while one that cannot be read returns -1, so callers can tell the two apart.
    EXPECT_EQ(pick_and_count_peaks(&work, blank.c_str(), pick.get(), &pick_n, nullptr, s, counting.get(),
                                   &counting_n),
              0);
    EXPECT_EQ(counting_n, before);
    EXPECT_EQ(pick_and_count_peaks(&work, dir_.file("missing/2rr").c_str(), pick.get(), &pick_n, nullptr, s,
                                   counting.get(), &counting_n),
              -1);
}

// No peak means a null result and not a pattern with zero items, so callers have to check the
// pointer.
TEST_F(AutoPatternTest, NoPeakAboveTheNoiseGivesNone) {
    SpectrumHeader h = read(write_2d({}));
    EXPECT_EQ(auto_pattern_from_spectrum(&h), nullptr);
}

}  // namespace
