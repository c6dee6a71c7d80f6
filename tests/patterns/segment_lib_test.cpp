/*
 * Checks how a rectangle of data becomes a point list with seeds, and how labelled segments then
 * grow from those seeds. All tests but the last fill an `Area`, describe its cluster and call
 * `prepare`; two of them hand the prepared list on to a growth function and compare labels and
 * sums. The last one builds random lists itself and grows each twice, with the default neighbour
 * lookup and with the scanned one, expecting identical results. Yes/no questions are answered
 * through two globals, which a `PromptScope` has to set up before the call that may ask.
 */
#include "patterns/segment_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "patterns/list_lib.h"
#include "patterns/segment_test_area.h"
#include "toolkit/prompts.h"

namespace {

using vexa_test::LoggedDir;

using Member = segment_test::Member;
using Area = segment_test::Area;

int g_questions = 0;
int g_answer = 0;
// Compares the text on each call, so a changed question fails the test that raised it. The running
// count lets a test show that a silenced error asks nothing more.
int count_and_answer(const char* q) {
    EXPECT_STREQ(q, "Display error messages if more problems occur (no) ? ");
    ++g_questions;
    return g_answer;
}

// Answers yes/no questions with a fixed value for one scope. Registering returns the table that
// was active, and the destructor puts it back, so a test that leaves early through a failed ASSERT
// restores it too.
struct PromptScope {
    PromptTable old;
    explicit PromptScope(int answer) {
        g_questions = 0;
        g_answer = answer;
        PromptTable t{};
        t.ask_yes_no = count_and_answer;
        old = prompts_register(t);
    }
    ~PromptScope() { prompts_register(old); }
};

// Counts overlapping hits, because the search resumes one character after the last hit: "aa" is
// found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(Segmentation, FlatTopFailsThenStaysSilentAfterNo) {
    LoggedDir t;
    PromptScope prompts(0);
    Area a(5, 5, 100, 200);
    for (auto& v : a.values) v = 100;
    a.at(2, 2) = a.at(2, 3) = 500;  // a plateau, no strict maximum
    // Members use spectrum coordinates: row 102 is 100 + 2 and column 202 is 200 + 2, the same
    // point as `entry(2, 2)`, which is 2 x 5 + 2 + 1 = 13.
    a.cluster({{102, 202, 500}}, {0});
    int show = 1;
    EXPECT_EQ(a.prepare(a.entry(2, 2), &show), -1);
    EXPECT_EQ(show, 0);
    // `show` is 0 by now, so this call fails in the same way but neither asks nor logs; hence the
    // single question and single log line below.
    EXPECT_EQ(a.prepare(a.entry(2, 2), &show), -1);
    EXPECT_EQ(g_questions, 1);
    EXPECT_EQ(occurrences(t.log(), "Peak maximum doesn't fit to data, set volume = 0"), 1u);
}

TEST(Segmentation, StoredIntensityMustFitTheData) {
    LoggedDir t;
    // Pairs on both sides of the tolerance, which grows with the magnitude: at 500 a difference of
    // 1 passes and 2 fails, at 200,000,000 a difference of 21 passes and 22 fails.
    struct Case {
        int data, stored, row, result;
    } cases[] = {
        {500, 501, 2, 0},     {500, 499, 2, 0},      {500, 502, 2, -1},          {500, 498, 2, -1},
        {-500, -502, 2, -1},  {-500, -501, 2, 0},    {200000000, 200000021, 2, 0}, {200000000, 200000022, 2, -1},
        {500, 500, -50, -1},  // the strongest member lies outside the area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.data) + " / " + std::to_string(c.stored));
        Area a(5, 5, 100, 200);
        // The background has the sign of the peak and a fifth of its height, so the centre is a
        // strict extremum for negative data as well, and only the stored intensity or the row can
        // cause a refusal.
        for (auto& v : a.values) v = c.data / 5;
        a.at(2, 2) = c.data;
        // Row -50 gives spectrum row 50, above the area's first row 100.
        a.cluster({{100 + c.row, 202, c.stored}}, {0});
        // Starting with 0 keeps these refusals from asking, since no prompt is registered yet.
        int show = 0;
        EXPECT_EQ(a.prepare(a.entry(2, 2), &show), c.result);
    }
    PromptScope prompts(1);
    Area a(5, 5, 100, 200);
    a.at(2, 2) = 500;
    a.cluster({{102, 202, 502}}, {0});
    int show = 1;
    EXPECT_EQ(a.prepare(a.entry(2, 2), &show), -1);
    EXPECT_EQ(show, 1);  // "yes": messages go on
    EXPECT_NE(t.log().find("Peak maximum has wrong intensity, set volume = 0"), std::string::npos);
}

TEST(Segmentation, AreaAndSeedLimits) {
    LoggedDir t;
    int show = 0;
    {
        // 128 x 128 = 16,384 points, and the two guard entries would bring the list to 16,386. The
        // next block shows that 16,384 entries in total still fit.
        Area a(128, 128, 1, 1);
        a.at(5, 5) = 500;
        a.cluster({{6, 6, 500}}, {0});
        EXPECT_EQ(a.prepare(a.entry(5, 5), &show), -1);
        EXPECT_NE(t.log().find("LIST ERROR"), std::string::npos);
    }
    {
        Area a(2, 8191, 1, 1);  // 16,382 points
        a.at(0, 100) = 500;
        a.cluster({{1, 101, 500}}, {0});
        EXPECT_EQ(a.prepare(a.entry(0, 100), &show), 0);
        EXPECT_EQ(a.count, 16384);
        // The guards take the first and the last entry: 65536 at index 16383 and -65536 at index
        // 0, beyond the row and column numbers of this area on either side.
        EXPECT_EQ(a.list->column(0)[16383], 65536);
        EXPECT_EQ(a.list->column(1)[0], -65536);
    }
    // Maxima at every odd row and column: 32 x 32 = 1,024 seeds overflow.
    auto lattice = [](int cols) {
        auto a = std::make_unique<Area>(65, cols, 500, 700);
        // Every second row and column leaves a zero between neighbouring maxima, so each 200 is a
        // strict maximum. The column bound moves with `cols`: 65 gives columns 1 to 63, which is
        // 32 of them, and 63 gives 1 to 61, which is 31.
        for (int r = 1; r < 64; r += 2)
            for (int c = 1; c < cols - 1; c += 2) a->at(r, c) = 200;
        // Row 33 and column 31 are both odd, so this raises an existing lattice point and leaves
        // the number of seeds unchanged.
        a->at(33, 31) = 1000;
        a->cluster({{533, 731, 1000}}, {0});
        return a;
    };
    auto full = lattice(65);
    EXPECT_EQ(full->prepare(full->entry(33, 31), &show), -1);
    // 32 x 31 = 992 seeds. The weak ones far from the spectrum's origin but
    // inside the area all stay (thinning measures from the area's centre).
    auto fits = lattice(63);
    // ASSERT, because the seed checks below mean nothing if `prepare` refused the area.
    ASSERT_EQ(fits->prepare(fits->entry(33, 31), &show), 0);
    EXPECT_EQ(fits->seed_count, 992);
    // The strongest point comes first and carries flag 1, because it is the selected member of the
    // cluster. The lattice points are in no cluster, so seed 1 has flag 0.
    EXPECT_EQ(fits->seeds[0].entry, fits->entry(33, 31));
    EXPECT_EQ(fits->seed_flags[0], 1);
    EXPECT_EQ(fits->seed_flags[1], 0);
}

// One ridge row between two empty rows: A = 1000 (the hypothesis) at
// column 2, B = 725 (another extremum) further right, a valley of 605 at
// column 6 between them.
Area valley_area(const std::vector<int>& ridge) {
    // The ridge is row 1 and its length sets the number of columns. The member at (11, 22) is row
    // 1, column 2 of an area starting at (10, 20), so each ridge must have its 1000 at index 2.
    Area a(3, static_cast<int>(ridge.size()), 10, 20);
    for (std::size_t c = 0; c < ridge.size(); ++c) a.at(1, static_cast<int>(c)) = ridge[c];
    a.cluster({{11, 22, 1000}}, {0});
    return a;
}

TEST(Segmentation, ValleyGoesToTheSegmentReachingItFirst) {
    LoggedDir t;
    struct Case {
        const char* what;
        std::vector<int> ridge;
        int valley_label;
        float positive;
    } cases[] = {
        // B needs five rings to the valley: A arrives a level earlier.
        {"A first", {0, 500, 1000, 905, 805, 705, 605, 640, 660, 680, 700, 712, 725, 100, 0}, 0, 4520},
        // Four rings: both arrive at the same level, the weaker B is first.
        {"same level", {0, 500, 1000, 905, 805, 705, 605, 640, 665, 690, 710, 725, 100, 0, 0}, -1, 3915},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Area a = valley_area(c.ridge);
        int show = 0;
        ASSERT_EQ(a.prepare(a.entry(1, 2), &show), 0);
        // Seed 0 is A, the flagged member; seed 1 is B, which takes part in the growth but carries
        // flag 0.
        ASSERT_EQ(a.seed_count, 2);
        EXPECT_EQ(a.seeds[0].intensity, 1000);
        EXPECT_EQ(a.seed_flags[0], 1);
        EXPECT_EQ(a.seed_flags[1], 0);
        // The fill value 7 is none of the expected labels, so an entry that the driver fails to
        // write shows up.
        std::vector<std::int32_t> labels(kSegmentListLength, 7);
        SegmentSums sums{};
        segment_region_driver(a.list.get(), a.seeds, a.sectors, a.count, a.seed_count, 30, labels, 0.1f, &sums,
                              a.seed_flags, 1000, a.cols);
        EXPECT_EQ(labels[static_cast<std::size_t>(a.entry(1, 6))], c.valley_label);
        EXPECT_EQ(labels[static_cast<std::size_t>(a.entry(1, 2))], 0);
        EXPECT_EQ(labels[static_cast<std::size_t>(a.entry(1, 8))], -1);  // B's points are not counted
        // A's sum shows who got the valley: 500 + 1000 + 905 + 805 + 705 + 605 = 4520 with it, and
        // 3915 without the 605. B's points add nothing in either case.
        EXPECT_FLOAT_EQ(sums.positive, c.positive);
        EXPECT_FLOAT_EQ(sums.negative, 0.0f);
    }
}

TEST(Segmentation, OneSeedReducedGrowthCountsEveryLabelledPoint) {
    LoggedDir t;
    for (int sign : {1, -1}) {
        SCOPED_TRACE(sign);
        Area a(5, 7, 40, 60);
        // A pyramid that falls by 150 for each step in row or column. The corners are 2 + 3 = 5
        // steps away and still hold 900 - 750 = 150, so no point of the area is zero.
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 7; ++c) a.at(r, c) = sign * std::max(0, 900 - 150 * (std::abs(r - 2) + std::abs(c - 3)));
        a.cluster({{42, 63, sign * 900}}, {0});
        int show = 0;
        ASSERT_EQ(a.prepare(a.entry(2, 3), &show), 0);
        ASSERT_EQ(a.seed_count, 1);
        std::vector<std::int32_t> labels(kSegmentListLength);
        SegmentSums sums{};
        segment_by_levels(a.list->column(0), a.list->column(1), a.list->column(2), kSegmentListLength, a.seeds,
                          a.count, a.seed_count, 30, labels, 0.1f, &sums);
        double total = 0;
        // Leaves out entry 0 and entry `count - 1`, the two guards.
        for (int e = 1; e < a.count - 1; ++e) {
            if (a.list->column(0)[e] == 0) continue;  // empty entry
            EXPECT_EQ(labels[static_cast<std::size_t>(e)], 0) << e;
            total += a.list->column(2)[e];
        }
        // Points by distance from the centre: 1 + 4 + 8 + 10 + 8 + 4 = 35, the whole 5 x 7 area.
        // The total is 16,200, small enough for a float to hold exactly.
        EXPECT_EQ(total, sign * (900 + 4 * 750 + 8 * 600 + 10 * 450 + 8 * 300 + 4 * 150.0));
        EXPECT_FLOAT_EQ(sign > 0 ? sums.positive : sums.negative, static_cast<float>(total));
        EXPECT_FLOAT_EQ(sign > 0 ? sums.negative : sums.positive, 0.0f);
    }
}

// A generated list of rows x cols points at their grid places: a sum of
// Gaussians of both signs with noise, points at or below the threshold
// empty, seeds at the strict extrema (some twice), random sector and member
// flags.
struct GeneratedList {
    // `rows` and `cols` must stay the first members, because `generated_list` fills them by
    // position with `GeneratedList g{rows, cols}`.
    int rows, cols, count = 0, seed_count = 0;
    std::unique_ptr<SegmentPointList> list = std::make_unique<SegmentPointList>();
    std::vector<SegmentSeed> seeds;
    std::vector<std::uint8_t> seed_flags;
    std::vector<std::int32_t> sectors = std::vector<std::int32_t>(kSegmentListLength, 0);
};

GeneratedList generated_list(int rows, int cols, int peaks, bool both_signs, unsigned seed) {
    // The generator is seeded by the caller, so the number in the SCOPED_TRACE message is enough
    // to build a failing list again. Adding or moving a draw changes all values after it.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    struct G {
        double r, c, h, w;
    };
    std::vector<G> gs;
    // With both signs every third Gaussian is negative (k = 2, 5, 8, ...). Heights run from 2000
    // to 10000. The braces evaluate from left to right, which fixes the order of the draws.
    for (int k = 0; k < peaks; ++k)
        gs.push_back({u(gen) * rows, u(gen) * cols, (both_signs && k % 3 == 2 ? -1 : 1) * (2000 + 8000 * u(gen)),
                      4 + 40 * u(gen)});
    GeneratedList g{rows, cols};
    std::int32_t* lr = g.list->column(0);
    std::int32_t* lc = g.list->column(1);
    std::int32_t* lv = g.list->column(2);
    const int n = rows * cols;
    lr[0] = lc[0] = -65536;
    lv[0] = 0;
    for (int e = 1; e <= n; ++e) {
        const int i = (e - 1) / cols, j = (e - 1) % cols;
        // Noise stays within -75 to 75, below the threshold of 200, so a point needs a Gaussian to
        // be kept.
        double v = 150 * (u(gen) - 0.5);
        for (const G& p : gs) v += p.h * std::exp(-((i - p.r) * (i - p.r) + (j - p.c) * (j - p.c)) / p.w);
        const auto iv = static_cast<std::int32_t>(v);
        if (std::abs(iv) <= 200) {
            lr[e] = lc[e] = lv[e] = 0;
        } else {
            // The offsets 5 and 9 keep the row and column of a kept point above zero, so a row of
            // 0 can mark an empty entry.
            lr[e] = 5 + i;
            lc[e] = 9 + j;
            lv[e] = iv;
        }
        g.sectors[static_cast<std::size_t>(e)] = u(gen) < 0.5 ? 1 : 0;
    }
    lr[n + 1] = lc[n + 1] = 65536;
    lv[n + 1] = 0;
    g.count = n + 2;
    for (int e = 1; e <= n; ++e) {
        if (lr[e] == 0) continue;
        bool max = true, min = true;
        for (int d : {-1, 1, -cols, cols, -cols - 1, -cols + 1, cols - 1, cols + 1}) {
            const int q = e + d;
            // Places before the first or after the last point count as 0, so a positive point can
            // be a maximum and a negative one a minimum at the ends of the list.
            const std::int32_t nv = q >= 1 && q <= n ? lv[q] : 0;
            max = max && lv[e] > nv;
            min = min && lv[e] < nv;
        }
        if (!(lv[e] > 0 ? max : min)) continue;
        g.seeds.push_back({e, lv[e]});
        if (u(gen) < 0.15) g.seeds.push_back({e, lv[e]});  // the same point twice
    }
    if (g.seeds.empty()) {  // a narrow area without strict extrema: its strongest point
        // With one column the offsets -cols + 1 and cols - 1 are 0, so each point is compared with
        // itself and none is strictly greater. The strongest point then serves as the only seed.
        int best = 1;
        for (int e = 1; e <= n; ++e)
            if (std::abs(lv[e]) > std::abs(lv[best])) best = e;
        if (lr[best] != 0) g.seeds.push_back({best, lv[best]});
    }
    // Falling magnitude puts the strongest seed at index 0, where the test takes its reference
    // intensity. A stable sort keeps the two copies of a doubled seed next to each other.
    std::stable_sort(g.seeds.begin(), g.seeds.end(),
                     [](const SegmentSeed& a, const SegmentSeed& b) { return std::abs(a.intensity) > std::abs(b.intensity); });
    // The strongest seed is flagged without a draw, so each list with seeds has at least one
    // segment that counts.
    for (std::size_t s = 0; s < g.seeds.size(); ++s) g.seed_flags.push_back(s == 0 || u(gen) < 0.5 ? 1 : 0);
    g.seed_count = static_cast<int>(g.seeds.size());
    return g;
}

// The grown segments through the neighbour index equal those of the row
// scans: same labels for every entry, same sums.
TEST(Segmentation, IndexedGrowthEqualsScannedGrowth) {
    LoggedDir t;
    struct Case {
        int rows, cols, peaks;
        bool both_signs;
        int levels;
        float fraction;
    } cases[] = {
        {101, 101, 3, false, 30, 0.1f}, {101, 101, 12, true, 30, 0.05f}, {64, 200, 20, true, 17, 0.2f},
        {1, 300, 4, false, 30, 0.1f},   {2, 150, 5, true, 30, 0.1f},     {150, 1, 3, false, 10, 0.3f},
        {37, 41, 6, true, 1, 0.5f},     {50, 50, 4, false, 30, 1.0f},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        // `seed` advances with each trial and is not reset between cases, so the eight cases use
        // sixteen different generators.
        for (int trial = 0; trial < 2; ++trial, ++seed) {
            SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.cols << ", generator " << seed);
            const GeneratedList g = generated_list(c.rows, c.cols, c.peaks, c.both_signs, seed);
            ASSERT_GT(g.seed_count, 0);
            const std::int32_t* lr = g.list->column(0);
            const std::int32_t* lc = g.list->column(1);
            const std::int32_t* lv = g.list->column(2);
            // Runs each list with the strongest intensity as the reference and again with half of
            // it.
            for (int reference : {g.seeds[0].intensity, g.seeds[0].intensity / 2}) {
                std::vector<std::int32_t> fast(kSegmentListLength, 7), slow(kSegmentListLength, 7);
                SegmentSums fast_sums{}, slow_sums{};
                segment_region_driver(g.list.get(), g.seeds, g.sectors, g.count, g.seed_count, c.levels, fast,
                                      c.fraction, &fast_sums, g.seed_flags, reference, g.cols);
                segment_region_driver(g.list.get(), g.seeds, g.sectors, g.count, g.seed_count, c.levels, slow,
                                      c.fraction, &slow_sums, g.seed_flags, reference, g.cols,
                                      SegmentNeighbours::scanned);
                EXPECT_EQ(fast, slow);
                // Compared exactly, not with a float tolerance: both ways of finding neighbours
                // have to give the same sums to the last bit.
                EXPECT_EQ(fast_sums.positive, slow_sums.positive);
                EXPECT_EQ(fast_sums.negative, slow_sums.negative);
            }
            // The same comparison for the growth that takes neither sectors nor seed flags.
            std::vector<std::int32_t> fast(kSegmentListLength, 7), slow(kSegmentListLength, 7);
            SegmentSums fast_sums{}, slow_sums{};
            segment_by_levels(lr, lc, lv, kSegmentListLength, g.seeds, g.count, g.seed_count, c.levels, fast,
                              c.fraction, &fast_sums);
            segment_by_levels(lr, lc, lv, kSegmentListLength, g.seeds, g.count, g.seed_count, c.levels, slow,
                              c.fraction, &slow_sums, SegmentNeighbours::scanned);
            EXPECT_EQ(fast, slow);
            EXPECT_EQ(fast_sums.positive, slow_sums.positive);
            EXPECT_EQ(fast_sums.negative, slow_sums.negative);
        }
    }
}

}  // namespace
