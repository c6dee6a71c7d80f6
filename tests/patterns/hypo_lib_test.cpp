/*
 * Exercises the multiplet matcher from its smallest helpers up to the full search. MmReference
 * fills a record and profile, match_reference_make() turns them with the header into the prepared
 * reference, and the subset filter, scoring, outline and cosine tests work on that or on plain
 * vectors. The later tests build a cluster list with MmClusters and run multiplet_match(), which
 * writes hypotheses into an output array from the counter onwards and advances the counter.
 * Expected numbers are worked out by hand from small squares and rows, so changing a fixture's
 * coordinates or limits shifts the results of several tests.
 */
#include "patterns/hypo_lib.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/fb_lib.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"

namespace {

constexpr double kHalfPi = std::numbers::pi / 2;

struct MmPeak {
    int w1, w2, intensity;
};

// A cluster-form list built by hand with its ClusterInfo array.
struct MmClusters {
    std::unique_ptr<ColumnPeakList> list = std::make_unique<ColumnPeakList>();
    // Entry 0 carries the number of clusters and entries 1 to 7 the clusters themselves; a test
    // with more than seven needs a larger vector.
    std::vector<ClusterInfo> infos = std::vector<ClusterInfo>(8);
    // Next free column of the list. It starts at 1 because column 0 holds the lower guard.
    int n = 1;

    MmClusters() {
        list->at(0, 0) = list->at(1, 0) = -kPlistGuard;
        infos[0] = ClusterInfo{};
    }
    // Adds a cluster; centre: the middle of the members' ranges.
    void add(const std::vector<MmPeak>& members, int claimed_members = 0) {
        const int c = ++infos[0].members;
        ClusterInfo& info = infos[static_cast<std::size_t>(c)];
        info = ClusterInfo{};
        info.header_index = n;
        // A non-zero claimed_members changes the count in the info entry, while the list header
        // below keeps the real one. The limits test uses this to present an oversized cluster
        // without listing its peaks.
        info.members = claimed_members ? claimed_members : static_cast<int>(members.size());
        // A cluster's header column holds its negated number, its member count and the first
        // member's intensity; the member columns follow directly.
        list->at(0, n) = -c;
        list->at(1, n) = static_cast<int>(members.size());
        list->at(2, n) = members.empty() ? 0 : members[0].intensity;
        ++n;
        // The extremes start inverted at 2^30 and -2^30 so the first member replaces both. With no
        // members they cancel and the centre becomes 0.
        int lo1 = 1 << 30, hi1 = -lo1, lo2 = lo1, hi2 = -lo1;
        for (const MmPeak& p : members) {
            list->at(0, n) = p.w1;
            list->at(1, n) = p.w2;
            list->at(2, n) = p.intensity;
            ++n;
            lo1 = std::min(lo1, p.w1), hi1 = std::max(hi1, p.w1), lo2 = std::min(lo2, p.w2), hi2 = std::max(hi2, p.w2);
        }
        // Dividing by 2.0f keeps half points: members at 500 and 505 give 502.5.
        info.centre_w1 = (lo1 + hi1) / 2.0f;
        info.centre_w2 = (lo2 + hi2) / 2.0f;
        // The upper guard goes into column n without advancing it, so the next add() overwrites it
        // with its header and the list is closed after every call.
        list->at(0, n) = list->at(1, n) = kPlistGuard;
    }
};

// A 2D header: 1 Hz per point, ppm 10 at point 0 and ppm 0 at point 1,000.
SpectrumHeader mm_header() {
    SpectrumHeader h{};
    for (int d = 0; d < 2; ++d) {
        h.width[d] = 10;
        h.low_edge[d] = 0;
        // Ten ppm in steps of 0.01 make 1,000 points, so point p lies at 10 - 0.01 p ppm. With 1
        // Hz per point, the distance limits of a reference have the same numbers as point
        // differences.
        h.step[d] = 0.01f;
        h.hz_per_point[d] = 1;
    }
    return h;
}

// A reference with its peaks (w1, w2, intensity, outline order).
struct MmReference {
    ReferenceRecord record{};
    ReferenceProfile profile{};
    // The fourth value of a peak is its outline order, negative for a peak outside the outline.
    // d_max and d_min apply to both axes; a test that needs different limits changes the record
    // afterwards.
    MmReference(const std::vector<std::array<float, 4>>& peaks, int geometry, float d_max, float d_min) {
        record.multiplet_size = static_cast<int>(peaks.size());
        record.geometry = geometry;
        record.record_id = 42;
        record.enabled = 1;
        // From 10 to 0 ppm is the whole spectrum of mm_header(), so no cluster inside it is left
        // out for its position.
        record.area_w1_from = record.area_w2_from = 10;
        record.area_w1_to = record.area_w2_to = 0;
        record.d1_max = record.d2_max = d_max;
        record.d1_min = record.d2_min = d_min;
        double spread = 0;
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            profile.w1[i] = peaks[i][0];
            profile.w2[i] = peaks[i][1];
            profile.intensity[i] = peaks[i][2];
            profile.outline_order[i] = peaks[i][3];
            if (peaks[i][2] > 0) ++record.positive_count;
            if (peaks[i][3] >= 0) ++record.outline_count;
            spread += peaks[i][0] * peaks[i][0] + peaks[i][1] * peaks[i][1];
        }
        // Mean squared distance from the origin: each corner of the unit square gives 1 + 1, so
        // its spread is 2. At least one peak is needed, or this divides 0 by 0.
        record.spread = static_cast<float>(spread / static_cast<double>(peaks.size()));
    }
};

// The unit square (w1, w2) = (1, 1), (1, -1), (-1, -1), (-1, 1) in outline order.
MmReference mm_square(float d_max = 10, float d_min = 10) {
    // With both limits at 10, only point sets spanning exactly 10 points in each axis fit, which
    // is the default side of mm_square_at().
    return MmReference({{1, 1, 100, 0}, {1, -1, 100, 1}, {-1, -1, 100, 2}, {-1, 1, 100, 3}}, 3, d_max, d_min);
}

// Three peaks in one row.
MmReference mm_row() { return MmReference({{0, -1, 100, -1}, {0, 0, 100, -1}, {0, 1, 100, -1}}, 1, 20, 0); }

std::vector<MmPeak> mm_square_at(int w1, int w2, int side = 10) {
    // The corners come in the outline order of mm_square(); (w1, w2) is the lowest corner, listed
    // third.
    return {{w1 + side, w2 + side, 100}, {w1 + side, w2, 100}, {w1, w2, 100}, {w1, w2 + side, 100}};
}

// Full capacity, because the limits test starts writing at index 16378.
std::vector<UserPeak> mm_out() { return std::vector<UserPeak>(kHlistCapacity); }

// Turns the member flags into ascending positions within the cluster, counted from 0.
std::vector<int> mm_members(const UserPeak& h) {
    std::vector<int> m;
    for (int i = 0; i < 64; ++i)
        if (h.attributes[i]) m.push_back(i);
    return m;
}

TEST(MultipletMatch, ReferenceData) {
    const SpectrumHeader h = mm_header();
    // An off-centre multiplet: the ranges include 0.
    MmReference r({{3, 2, 5, 0}, {1, 1, -2, 1}, {2, 0, 4, 2}, {0.5f, 3, 1, -1}}, 3, 1, 0);
    // Wrong counts on purpose: the checks below show that match_reference_make() counts afresh and
    // also writes the result back into the record.
    r.record.upper_count = r.record.lower_count = 99;
    const MatchReference ref = match_reference_make(&h, &r.record, r.profile);
    // The w1 values run from 0.5 to 3; widened to include 0 the middle is 1.5, where the bare
    // range would give 1.75.
    EXPECT_DOUBLE_EQ(ref.centre_w1, 1.5);
    EXPECT_DOUBLE_EQ(ref.centre_w2, 1.5);
    // Positive peaks: (3, 2) above; (2, 0) and (0.5, 3) mixed; (1, 1) negative.
    EXPECT_EQ(ref.upper_count, 1);
    EXPECT_EQ(ref.lower_count, 0);
    EXPECT_EQ(r.record.upper_count, 1);
    EXPECT_EQ(r.record.lower_count, 0);
    // The ratio is w1 / w2, here 3 / 2. Peak 2 has w2 = 0 and gets 0 instead of a division by
    // zero.
    EXPECT_DOUBLE_EQ(ref.ratio[0], 1.5);
    EXPECT_DOUBLE_EQ(ref.ratio[2], 0);
    EXPECT_EQ(ref.sign[1], 0);
    EXPECT_EQ(ref.outline_pos[3], -1);
    // Edges (3,2)->(1,1), (1,1)->(2,0), closing (2,0)->(3,2).
    EXPECT_DOUBLE_EQ(ref.edge_angle[0], std::atan(2.0));
    EXPECT_DOUBLE_EQ(ref.edge_angle[1], std::fabs(std::atan(1.0 / -1.0)));
    EXPECT_DOUBLE_EQ(ref.edge_angle[2], std::atan(0.5));

    // The arguments are the steps in w1 and w2. No step in w1 gives 0, even when both are 0; no
    // step in w2 gives a right angle; signs are dropped.
    EXPECT_DOUBLE_EQ(edge_angle(0, 5), 0);
    EXPECT_DOUBLE_EQ(edge_angle(0, 0), 0);
    EXPECT_DOUBLE_EQ(edge_angle(-3, 0), kHalfPi);
    EXPECT_DOUBLE_EQ(edge_angle(-1, 2), std::atan(0.5));

    // An outline order that truncates to the outline count names no point.
    MmReference o({{1, 1, 1, 0}, {1, -1, 1, 1.9f}, {-1, -1, 1, 3.0f}}, 3, 1, 0);
    o.record.outline_count = 3;
    const MatchReference oref = match_reference_make(&h, &o.record, o.profile);
    // 1.9 truncates to position 1. With three outline points the positions are 0 to 2, so 3.0 is
    // out of range and gets -1, like a peak outside the outline.
    EXPECT_EQ(oref.outline_pos[1], 1);
    EXPECT_EQ(oref.outline_pos[2], -1);

    // Pairs of multiplet size and default largest cluster. The default does not grow steadily: it
    // falls from 32 to 10 between sizes 4 and 5, and from 13 to 12 between 8 and 9.
    const int sizes[][2] = {{3, 32}, {4, 32}, {5, 10}, {8, 13}, {9, 12}, {16, 19}, {17, 19}, {32, 34}};
    for (const auto& s : sizes) EXPECT_EQ(multiplet_default_largest(s[0]), s[1]) << s[0];
}

TEST(MultipletMatch, CombinationCheck) {
    const SpectrumHeader h = mm_header();
    // The axes get different limits, 4 to 10 in w1 and 6 to 12 in w2, so the cases at the limits
    // also show which axis each one governs.
    MmReference sq = mm_square(10, 4);
    sq.record.d2_max = 12;
    sq.record.d2_min = 6;
    const MatchReference ref = match_reference_make(&h, &sq.record, sq.profile);
    struct Case {
        std::vector<MatchPoint> points;
        bool accepted;
        const char* what;
    };
    // A full set of four needs four positive peaks, a set of three needs three. Upper means above
    // the centre in both axes and lower below it in both; a point level with the centre, such as
    // (5, 0), counts as neither.
    const Case cases[] = {
        {{{10, 10, 100}, {10, 0, 100}, {0, 0, 100}, {0, 10, 100}}, true, "square"},
        {{{10, 10, 100}, {10, 0, -100}, {0, 0, 100}, {0, 10, 100}}, false, "k = n, one positive short"},
        {{{10, 10, 100}, {10, 0, 100}, {0, 0, 100}}, true, "k < n, one positive less"},
        {{{10, 10, 100}, {10, 0, 100}, {0, 0, -100}}, false, "k < n, two less"},
        {{{10, 12, 100}, {10, 0, 100}, {0, 0, 100}, {0, 12, 100}}, true, "s2 = d2_max"},
        {{{10, 13, 100}, {10, 0, 100}, {0, 0, 100}, {0, 13, 100}}, false, "s2 beyond d2_max"},
        {{{4, 6, 100}, {4, 0, 100}, {0, 0, 100}, {0, 6, 100}}, true, "s1 = d1_min, s2 = d2_min"},
        {{{3, 6, 100}, {3, 0, 100}, {0, 0, 100}, {0, 6, 100}}, false, "s1 below d1_min"},
        {{{11, 10, 100}, {10, 0, 100}, {0, 0, 100}, {0, 10, 100}}, false, "s1 beyond d1_max"},
        // Upper and lower counts about the subset's centre (5, 5) must be 1 and 1.
        {{{10, 10, 100}, {9, 9, 100}, {0, 0, 100}, {0, 10, 100}}, false, "two above the centre"},
        {{{10, 10, 100}, {10, 0, 100}, {5, 0, 100}, {0, 10, 100}}, false, "none below the centre"},
    };
    for (const Case& c : cases) EXPECT_EQ(combination_check(ref, c.points), c.accepted) << c.what;

    // Rows and columns skip the balance test.
    MmReference row = mm_row();
    // Size and positive count go up to 4 so that four positive points pass the count test. The
    // points below are those the square rejected for two above the centre; here the row geometry
    // lets them through.
    row.record.positive_count = 4;
    row.record.d1_max = row.record.d2_max = 20;
    row.record.multiplet_size = 4;
    const MatchReference rref = match_reference_make(&h, &row.record, row.profile);
    const std::vector<MatchPoint> unbalanced = {{10, 10, 100}, {9, 9, 100}, {0, 0, 100}, {0, 10, 100}};
    EXPECT_TRUE(combination_check(rref, unbalanced));
}

TEST(MultipletMatch, CandidateScore) {
    const SpectrumHeader h = mm_header();
    MmReference sq = mm_square();
    const MatchReference ref = match_reference_make(&h, &sq.record, sq.profile);
    UserPeak hyp{};

    // The reference scaled by 7 and shifted.
    const std::vector<MatchPoint> scaled = {{307, 207, 10}, {307, 193, 10}, {293, 193, 10}, {293, 207, 10}};
    ASSERT_TRUE(candidate_score(ref, match_candidate_make(scaled), &hyp));
    EXPECT_FLOAT_EQ(hyp.value, 1);
    EXPECT_FLOAT_EQ(hyp.value2, 1);

    // Coinciding points have no extent to compare with the reference, so they are refused rather
    // than scored.
    const std::vector<MatchPoint> same = {{5, 5, 10}, {5, 5, 10}, {5, 5, 10}, {5, 5, 10}};
    EXPECT_FALSE(candidate_score(ref, match_candidate_make(same), &hyp));

    // A negative point has no reference peak of its sign.
    std::vector<MatchPoint> negative = scaled;
    negative[1].intensity = -10;
    EXPECT_FALSE(candidate_score(ref, match_candidate_make(negative), &hyp));

    // One reference peak missing: three corners pass on the ratios'
    // similarity without the missing one.
    const std::vector<MatchPoint> three = {{310, 210, 10}, {310, 200, 10}, {300, 200, 10}};
    ASSERT_TRUE(candidate_score(ref, match_candidate_make(three), &hyp));
    // Offsets are taken from the mean of the three points, (306.67, 203.33), which gives ratios
    // 0.5, -1 and 2 against 1, -1 and 1. The dot product is 3.5 and the squared norms are 5.25 and
    // 3.
    EXPECT_NEAR(hyp.value, 3.5 / std::sqrt(3 * 5.25), 1e-6);
    EXPECT_FLOAT_EQ(hyp.value2, 1);

    // A sheared square fails the outline with tolerance 0.4 (budget 1.2).
    const std::vector<MatchPoint> sheared = {{310, 220, 10}, {310, 200, 10}, {300, 190, 10}, {300, 210, 10}};
    EXPECT_FALSE(candidate_score(ref, match_candidate_make(sheared), &hyp));

    // Intensities compared: value2 = cosine of the intensities in pairing order.
    MmReference weighted = mm_square();
    weighted.record.use_intensities = 1;
    // Reference intensities are now 2, 100, 100, 100 against four times 10: dot product 3,020,
    // squared norms 30,004 and 400.
    weighted.profile.intensity[0] = 2;
    const MatchReference wref = match_reference_make(&h, &weighted.record, weighted.profile);
    ASSERT_TRUE(candidate_score(wref, match_candidate_make(scaled), &hyp));
    EXPECT_NEAR(hyp.value2, 10 * 302 / std::sqrt(30004.0 * 400), 1e-6);

    // A row: w1 differences up to |0.1 x (w2 of point 2 - w2 of point 1)|.
    MmReference row = mm_row();
    const MatchReference rref = match_reference_make(&h, &row.record, row.profile);
    // A w2 step of 10 allows a w1 difference of 1. Neighbours 1 apart just pass, although the ends
    // are 2 apart; neighbours 1.5 apart fail below.
    const std::vector<MatchPoint> within = {{99, 100, 5}, {100, 110, 5}, {101, 120, 5}};
    ASSERT_TRUE(candidate_score(rref, match_candidate_make(within), &hyp));
    EXPECT_FLOAT_EQ(hyp.value, 1);
    EXPECT_FLOAT_EQ(hyp.value2, 1);
    const std::vector<MatchPoint> beyond = {{98.5, 100, 5}, {100, 110, 5}, {101.5, 120, 5}};
    EXPECT_FALSE(candidate_score(rref, match_candidate_make(beyond), &hyp));
}

TEST(MultipletMatch, PairingTiesGoToTheLowestReferencePeak) {
    const SpectrumHeader h = mm_header();
    // Reference peaks 0 and 1 coincide; their intensities tell which one a
    // candidate point took.
    MmReference r({{0, -1, 1, -1}, {0, 1, 3, -1}, {0, 1, 5, -1}}, 1, 100, 0);
    r.record.use_intensities = 1;
    const MatchReference ref = match_reference_make(&h, &r.record, r.profile);
    UserPeak hyp{};
    // Point 2 (intensity 9) is scored first and takes peak 1 (not 2); point 1
    // (intensity 7) then takes peak 2.
    const std::vector<MatchPoint> pts = {{0, -10, 4}, {0, 10, 7}, {0, 10, 9}};
    ASSERT_TRUE(candidate_score(ref, match_candidate_make(pts), &hyp));
    // The dot product is 4 + 27 + 35 = 66. With the tie decided the other way it would be 4 + 45 +
    // 21 = 70, which the tolerance tells apart.
    const double want = (1 * 4 + 3 * 9 + 5 * 7) / std::sqrt((1 + 9 + 25) * (16.0 + 81 + 49));
    EXPECT_NEAR(hyp.value2, want, 1e-6);
}

TEST(MultipletMatch, OutlineCheck) {
    // Four edges and the closing edge; points along w2 make edges of angle 0,
    // a step of one point in both axes an edge of pi/4.
    const std::vector<MatchPoint> straight = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}};
    const std::vector<MatchPoint> twice = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {2, 3, 0}, {2, 4, 0}};
    const std::vector<MatchPoint> thrice = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {3, 4, 0}};
    // Both edges at point 1 have angle pi/4 and the others 0, so leaving out point 1 removes the
    // whole difference.
    const std::vector<MatchPoint> kinked = {{0, 0, 0}, {1, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}};
    const std::vector<double> flat = {0, 0, 0, 0, 0};
    // The closing edge of twice runs from (2, 4) back to (0, 0), whose angle is atan(0.5), so it
    // costs nothing there.
    const std::vector<double> closing_half = {0, 0, 0, 0, std::atan(0.5)};
    const std::vector<double> closing_off = {0, 0, 0, 0, 1.5};
    struct Case {
        const std::vector<double>* ref;
        const std::vector<MatchPoint>* outline;
        // Outline point without a partner, or -1 for none; the edges touching it are not compared.
        int missing;
        // Tolerance per edge. Multiplied by 4 it gives one budget that the edge differences use up
        // in turn: 0.2 gives 0.8 and 0.4 gives 1.6.
        double tol;
        bool pass;
        const char* what;
    };
    const Case cases[] = {
        {&flat, &straight, -1, 0.2, true, "all edges equal"},
        // Budget 0.8: pi/4 fits, the second pi/4 edge not what is left.
        {&flat, &kinked, -1, 0.2, false, "two edges of pi/4"},
        {&flat, &kinked, 1, 0.2, true, "the two edges touching point 1 skipped"},
        // Budget 1.6: two pi/4 edges fit one after the other, a third not,
        // although each alone is below 1.6.
        {&closing_half, &twice, -1, 0.4, true, "budget left for the closing edge"},
        {&closing_half, &thrice, -1, 0.4, false, "budget used up"},
        // The closing edge is compared unless the missing point is 0 or E.
        {&closing_off, &straight, -1, 0.2, false, "closing edge off"},
        {&closing_off, &straight, 0, 0.2, true, "missing 0: no closing edge"},
        {&closing_off, &straight, 4, 0.2, true, "missing E: no closing edge"},
    };
    for (const Case& c : cases) EXPECT_EQ(outline_check(*c.ref, *c.outline, 4, c.missing, c.tol), c.pass) << c.what;
}

TEST(MultipletMatch, CosineSimilarity) {
    const std::vector<double> a = {1, 2, 0, 3};
    const std::vector<double> b = {2, 4, 9, 6};
    const std::vector<double> zero = {0, 0, 0, 0};
    EXPECT_NEAR(cosine_similarity(a, b, 4), 28 / std::sqrt(14.0 * 137), 1e-12);
    // Without entry 2, b is exactly twice a, so the cosine is 1.
    EXPECT_NEAR(cosine_similarity_without(a, b, 4, 2), 1.0, 1e-12);
    // A vector of zeros has no direction. The plain function then returns 2, beyond the range of a
    // cosine, and the one leaving out an entry returns 0, so callers cannot swap them freely.
    EXPECT_EQ(cosine_similarity(a, zero, 4), 2.0);
    EXPECT_EQ(cosine_similarity_without(a, zero, 4, 1), 0.0);
    // Leaving out the only non-zero entry of b.
    const std::vector<double> lone = {0, 0, 5, 0};
    EXPECT_EQ(cosine_similarity_without(a, lone, 4, 2), 0.0);
}

TEST(MultipletMatch, AcceptanceOfScoredSums) {
    struct Case {
        // Sum of value and value2, at most 2 for a perfect match.
        float sum;
        bool accepted;
        int key;
    };
    // The limit itself is refused. 1.7f widened to double is slightly more than 1.7, so a
    // comparison in double precision against 1.7 would accept it. The key is the sum times 1,000,
    // truncated.
    const Case cases[] = {{1.7f, false, 1700}, {1.7005f, true, 1700}, {1.702f, true, 1702}, {2.0f, true, 2000}};
    for (const Case& c : cases) {
        EXPECT_EQ(match_sum_accepted(c.sum), c.accepted) << c.sum;
        EXPECT_EQ(match_candidate_key(c.sum), c.key) << c.sum;
    }
    // Acceptance and the key minimum do not coincide: 1.7005 is accepted, but its key of 1700 is
    // below the minimum.
    EXPECT_LT(match_candidate_key(1.7005f), kMatchKeyMin);
    EXPECT_GE(match_candidate_key(1.702f), kMatchKeyMin);
}

TEST(MultipletMatch, ClusterOneShortGivesOneHypothesis) {
    const SpectrumHeader h = mm_header();
    MmReference sq = mm_square();
    MmClusters cl;
    cl.add({{505, 505, 100}, {505, 495, 100}, {495, 495, 100}});
    auto out = mm_out();
    // The counter is the next free slot of out. Starting at 1 leaves slot 0 unused, and a final
    // value of 2 means one hypothesis.
    int counter = 1;
    ASSERT_EQ(multiplet_match(&h, &sq.record, sq.profile, cl.list.get(), cl.infos, out, 0, &counter), 0);
    ASSERT_EQ(counter, 2);
    const UserPeak& hyp = out[1];
    EXPECT_EQ(mm_members(hyp), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(hyp.number, 1);
    EXPECT_EQ(hyp.kind, 42);
    // The position is the mean of the members, (505 + 505 + 495) / 3, not the middle of their
    // range, which would be 500.
    EXPECT_FLOAT_EQ(hyp.w1, 1505.0f / 3);
    EXPECT_FLOAT_EQ(hyp.w2, 1495.0f / 3);
    EXPECT_EQ(hyp.name[0], '\0');
    // Value is about 0.882 for three corners of a square, as in the scoring test, so the sum of
    // 1.882 clears the limit of 1.7.
    EXPECT_FLOAT_EQ(hyp.value2, 1);
}

TEST(MultipletMatch, EqualCombinationsTheLaterCollectedWins) {
    const SpectrumHeader h = mm_header();
    MmReference row = mm_row();
    MmClusters cl;
    // Four peaks in a row: {0, 1, 2} and {1, 2, 3} fit equally well, the
    // spans of the others exceed d2_max.
    cl.add({{500, 500, 100}, {500, 510, 100}, {500, 520, 100}, {500, 530, 100}});
    auto out = mm_out();
    int counter = 1;
    ASSERT_EQ(multiplet_match(&h, &row.record, row.profile, cl.list.get(), cl.infos, out, 0, &counter), 0);
    // One hypothesis remains, because the two fitting sets share members 1 and 2.
    ASSERT_EQ(counter, 2);
    EXPECT_EQ(mm_members(out[1]), (std::vector<int>{1, 2, 3}));
    EXPECT_FLOAT_EQ(out[1].value + out[1].value2, 2.0f);
}

TEST(MultipletMatch, LargeClustersAndWindows) {
    const SpectrumHeader h = mm_header();
    MmReference sq = mm_square();
    MmClusters cl;
    // A 3 x 3 grid of spacing 10 holds four unit squares.
    std::vector<MmPeak> grid;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) grid.push_back({490 + 10 * r, 490 + 10 * c, 100});
    cl.add(grid);
    // Ten members, the square at members 3 .. 6 (inside the first window of 7).
    std::vector<MmPeak> early = {{100, 100, 100}, {130, 160, 100}, {160, 130, 100}};
    for (const MmPeak& p : mm_square_at(300, 300)) early.push_back(p);
    // Each filler is at least 30 points from every other member in some axis, so no set containing
    // one stays within the limit of 10.
    early.insert(early.end(), {{700, 100, 100}, {100, 700, 100}, {700, 700, 100}});
    cl.add(early);
    // Ten members, the square at members 6 .. 9: never inside one window.
    std::vector<MmPeak> late = {{100, 100, 100}, {130, 160, 100}, {160, 130, 100},
                                {700, 100, 100}, {100, 700, 100}, {700, 700, 100}};
    for (const MmPeak& p : mm_square_at(300, 300)) late.push_back(p);
    cl.add(late);
    for (ClusterInfo& i : cl.infos) i.centre_w1 = i.centre_w2 = 500;

    auto out = mm_out();
    int counter = 1;
    // With a largest size of 9 the nine-member grid is searched in full, while both ten-member
    // clusters go through windows.
    ASSERT_EQ(multiplet_match(&h, &sq.record, sq.profile, cl.list.get(), cl.infos, out, 9, &counter), 0);
    int from_grid = 0;
    std::vector<std::vector<int>> grid_sets;
    for (int q = 1; q < counter; ++q) {
        if (out[q].number == 1) {
            ++from_grid;
            grid_sets.push_back(mm_members(out[q]));
        }
    }
    // Neighbouring squares of the grid share two members and diagonal ones share the middle
    // member, so the four squares cannot all be kept. The test fixes bounds and the overlap rule,
    // not an exact number.
    EXPECT_GE(from_grid, 1);
    EXPECT_LE(from_grid, 3);
    for (std::size_t a = 0; a < grid_sets.size(); ++a)
        for (std::size_t b = a + 1; b < grid_sets.size(); ++b) {
            int shared = 0;
            for (int m : grid_sets[a]) shared += std::count(grid_sets[b].begin(), grid_sets[b].end(), m) ? 1 : 0;
            EXPECT_LT(shared, 2);
        }
    // One hypothesis beyond the grid's: the early square is found and the late one is not. Results
    // come in cluster order, so it is the last.
    ASSERT_EQ(counter - 1, from_grid + 1);
    const UserPeak& windowed = out[static_cast<std::size_t>(counter - 1)];
    EXPECT_EQ(windowed.number, 2);
    EXPECT_EQ(mm_members(windowed), (std::vector<int>{3, 4, 5, 6}));

    // Searched in full (largest 10) the late square is found too.
    out = mm_out();
    counter = 1;
    ASSERT_EQ(multiplet_match(&h, &sq.record, sq.profile, cl.list.get(), cl.infos, out, 10, &counter), 0);
    EXPECT_EQ(out[static_cast<std::size_t>(counter - 1)].number, 3);
    EXPECT_EQ(mm_members(out[static_cast<std::size_t>(counter - 1)]), (std::vector<int>{6, 7, 8, 9}));
}

TEST(MultipletMatch, LimitsAndOversizedClusters) {
    const SpectrumHeader h = mm_header();
    MmReference sq = mm_square();
    MmClusters cl;
    // The claimed count decides, so this cluster is skipped although its four peaks would match.
    cl.add(mm_square_at(495, 495), 65);  // claims 65 members
    cl.add(mm_square_at(495, 495));
    cl.add(mm_square_at(395, 395));
    auto out = mm_out();
    // Two slots below the limit: clusters 2 and 3 take 16378 and 16379, the counter reaches 16380
    // and the call returns -1.
    int counter = 16378;
    testing::internal::CaptureStdout();
    EXPECT_EQ(multiplet_match(&h, &sq.record, sq.profile, cl.list.get(), cl.infos, out, 0, &counter), -1);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(counter, kHypothesisLimit);
    // The skipped cluster keeps its number, so the hypotheses carry 2 and 3.
    EXPECT_EQ(out[16378].number, 2);
    EXPECT_EQ(out[16379].number, 3);
    EXPECT_EQ(console, "cluster 1 skipped: 65 members (at most 64)\n");

    // A cluster centred outside the area is not searched.
    sq.record.area_w1_from = 4;  // points 600 .. 1,000
    counter = 1;
    EXPECT_EQ(multiplet_match(&h, &sq.record, sq.profile, cl.list.get(), cl.infos, out, 0, &counter), 0);
    EXPECT_EQ(counter, 1);
}

}  // namespace
