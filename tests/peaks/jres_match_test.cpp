// Alignment, merging, order search, scores and the pick of matches of the
// combined 1D/J-resolved analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "peaks/Viewer_measure_jres.h"
#include "peaks/Viewer_measure_jres_internal.h"
#include "peaks/peak_report.h"

namespace {

class JresMatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        report_ = std::tmpfile();
        old_ = peak_report_stream_set(report_);
    }
    void TearDown() override {
        peak_report_stream_set(old_);
        std::fclose(report_);
    }
    std::string console() const {
        std::fflush(report_);
        std::rewind(report_);
        std::string out;
        for (int c; (c = std::fgetc(report_)) != EOF;) out.push_back(static_cast<char>(c));
        return out;
    }

    std::FILE* report_ = nullptr;
    std::FILE* old_ = nullptr;
};

// Lines of height h at 1-based points (a triangle over five points).
std::vector<int> lines_at(int size, const std::vector<int>& points, int h = 1000) {
    std::vector<int> v(static_cast<std::size_t>(size), 0);
    for (int p : points)
        for (int d = -2; d <= 2; ++d)
            if (p + d >= 1 && p + d <= size) v[static_cast<std::size_t>(p + d - 1)] += h * (3 - std::abs(d));
    return v;
}

TEST_F(JresMatchTest, AlignMovesTheWholeRunToTheBestMatch) {
    const std::vector<int> projection = lines_at(200, {50, 58, 66});
    const std::vector<int> data = lines_at(200, {53, 61, 69});  // 3 points to the right
    std::vector<int> centres = {50, 58, 66};
    EXPECT_EQ(align_multiplet_peaks(centres, projection, data), 3);
    EXPECT_EQ(centres, (std::vector<int>{53, 61, 69}));
    EXPECT_EQ(console(), "m= 1.00, peaks shifted by 3 points \n");
}

TEST_F(JresMatchTest, AlignKeepsTheFirstTopShiftAndLeavesLongRuns) {
    // The same line 4 points to each side: -4 comes first.
    const std::vector<int> projection = lines_at(200, {100});
    const std::vector<int> data = lines_at(200, {96, 104});
    std::vector<int> one = {100};
    EXPECT_EQ(align_multiplet_peaks(one, projection, data), -4);
    EXPECT_EQ(one[0], 96);

    // Near the edges the missing points count 0 and nothing is read outside.
    std::vector<int> edge = {2};
    EXPECT_EQ(align_multiplet_peaks(edge, lines_at(20, {2}), lines_at(20, {5})), 3);

    std::vector<int> run(kJresAlignMaxPeaks);
    std::iota(run.begin(), run.end(), 20);
    const std::vector<int> before = run;
    const std::vector<int> wide_projection = lines_at(400, run);
    std::vector<int> shifted = run;
    for (int& c : shifted) c += 3;
    EXPECT_EQ(align_multiplet_peaks(run, wide_projection, lines_at(400, shifted)), 0);
    EXPECT_EQ(run, before);
}

std::vector<JresMultipletRow> rows_at(const std::vector<double>& shifts) {
    std::vector<JresMultipletRow> rows;
    int k = 0;
    for (double s : shifts) {
        ++k;
        rows.push_back({s, k, 1.0 * k, 10.0 * k, 100.0 * k, 2.0 * k, 0});
    }
    return rows;
}

TEST_F(JresMatchTest, MergeTakesTheClosestPairUpToFiveHundredths) {
    struct Case {
        std::vector<double> shifts;
        int target;
        int expected;
        int merged;  // index of the merged entry
    };
    const Case cases[] = {
        {{1.00, 2.00, 2.03, 3.50}, 3, 3, 1},  // 0.03 apart
        {{0.00, 0.05, 1.00}, 2, 2, 0},        // exactly 0.05 apart
        {{1.00, 1.06, 2.00}, 2, -1, -1},      // 0.06: no pair close enough
        {{1.00, 1.01, 2.00}, 3, 3, -1},       // not more than the target
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shifts[1]);
        std::vector<JresMultipletRow> rows = rows_at(c.shifts);
        const std::vector<JresMultipletRow> before = rows;
        const int count = static_cast<int>(rows.size());
        EXPECT_EQ(merge_closest_multiplets(rows, count, c.target), c.expected);
        if (c.merged < 0) {
            for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k].shift, before[k].shift);
            continue;
        }
        const JresMultipletRow& a = before[static_cast<std::size_t>(c.merged)];
        const JresMultipletRow& b = before[static_cast<std::size_t>(c.merged) + 1];
        const JresMultipletRow& m = rows[static_cast<std::size_t>(c.merged)];
        EXPECT_DOUBLE_EQ(m.shift, (a.shift + b.shift) / 2.0);
        EXPECT_EQ(m.M, a.M + b.M);
        EXPECT_DOUBLE_EQ(m.vjres, a.vjres + b.vjres);
        EXPECT_DOUBLE_EQ(m.vfit, a.vfit + b.vfit);
        EXPECT_DOUBLE_EQ(m.vsum, a.vsum + b.vsum);
        EXPECT_DOUBLE_EQ(m.J, std::max(a.J, b.J));
        // The later entries moved down by one.
        for (int k = c.merged + 1; k < c.expected; ++k)
            EXPECT_EQ(rows[static_cast<std::size_t>(k)].shift, before[static_cast<std::size_t>(k) + 1].shift);
    }
}

TEST_F(JresMatchTest, MatchScoreWindows) {
    // shift 3.0 (window 5.0), relative H 0.3 (window 1.5), 2 lines (window 10), J sum 7 (window 10.5).
    auto score = [](double shift, double jsum, double mj) {
        return match_score(3.0, 5.0, shift, 0.3, 1.5, 0.3, 2, 10, 2, jsum, 1.5 * jsum, mj);
    };
    EXPECT_DOUBLE_EQ(score(3.0, 7.0, 7.0), 1.0);
    EXPECT_DOUBLE_EQ(score(3.5, 7.0, 7.0), 0.75);
    // A predicted singlet: the coupling window is empty.
    EXPECT_EQ(match_score(3.0, 5.0, 3.0, 0.3, 1.5, 0.3, 1, 5, 1, 0.0, 0.0, 0.0), 0.0);
    EXPECT_EQ(match_score(3.0, 5.0, 3.0, 0.3, 1.5, 0.3, 1, 5, 1, 0.0, 0.0, 6.0), 0.0);
    // More than 2 ppm above the prediction.
    EXPECT_EQ(score(5.1, 7.0, 7.0), 0.0);
    // Far below: inside the window, with a negative shift factor.
    EXPECT_DOUBLE_EQ(score(0.0, 7.0, 7.0), 1.0 - 3.0 / 2.0);
    // Each other factor left outside its window.
    EXPECT_EQ(match_score(3.0, 5.0, 3.0, 0.3, 1.5, 2.0, 2, 10, 2, 7, 10.5, 7), 0.0);
    EXPECT_EQ(match_score(3.0, 5.0, 3.0, 0.3, 1.5, 0.3, 2, 10, 12, 7, 10.5, 7), 0.0);
    EXPECT_EQ(score(3.0, 7.0, 11.0), 0.0);
}

JresScoreMatrix matrix_of(const std::vector<std::vector<double>>& scores) {
    JresScoreMatrix m;
    m.rows = static_cast<int>(scores.size());
    m.columns = static_cast<int>(scores[0].size());
    for (const auto& row : scores)
        for (std::size_t j = 0; j < row.size(); ++j) m.cells.push_back({row[j], static_cast<int>(j), 0});
    return m;
}

TEST_F(JresMatchTest, PickMatchGivesWayToAStrongerRival) {
    JresScoreMatrix m = matrix_of({{0.9, 0.5}, {0.95, 0.2}});
    EXPECT_EQ(pick_match(&m, 0, 1), 1);
    EXPECT_EQ(pick_match(&m, 1, 1), 0);
    for (const JresScoreCell& c : m.cells) EXPECT_EQ(c.used, 1);

    // Row 0 is out-scored in every positive column: unassigned while
    // exclusive, row 1 takes its best, the second pass gives row 0 the rest.
    JresScoreMatrix r = matrix_of({{0.5, 0.4, 0.0}, {0.9, 0.8, 0.1}});
    EXPECT_EQ(pick_match(&r, 0, 1), -1);
    EXPECT_EQ(pick_match(&r, 1, 1), 0);
    EXPECT_EQ(pick_match(&r, 0, 1), 1);  // column 0 is used now: no rival left

    JresScoreMatrix s = matrix_of({{0.5, 0.4}, {0.9, 0.8}});
    EXPECT_EQ(pick_match(&s, 0, 1), -1);
    EXPECT_EQ(pick_match(&s, 0, 0), 0);
    // Row 1 keeps its second column.
    EXPECT_EQ(pick_match(&s, 1, 0), 1);
    JresScoreMatrix z = matrix_of({{0.0, -0.5}});
    EXPECT_EQ(pick_match(&z, 0, 0), -1);
    EXPECT_EQ(pick_match(&z, 3, 0), -1);
}

double cosine(const std::vector<double>& p, const std::vector<double>& o, const std::vector<int>& order) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const double b = o[static_cast<std::size_t>(order[k])];
        ab += p[k] * b;
        aa += p[k] * p[k];
        bb += b * b;
    }
    return ab / std::sqrt(aa * bb);
}

// The top score and the first order reaching it over every permutation.
std::pair<double, std::vector<int>> brute_force(const std::vector<double>& p, const std::vector<double>& o) {
    std::vector<int> order(p.size());
    std::iota(order.begin(), order.end(), 0);
    double top = 0.0;
    std::vector<int> best;
    do {
        const double s = cosine(p, o, order);
        if (s > top) {
            top = s;
            best = order;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return {top, best};
}

JresOrderSearch search(const std::vector<double>& p, const std::vector<double>& o) {
    JresOrderSearch state;
    state.predicted = p;
    state.observed = o;
    std::vector<int> order(p.size());
    std::iota(order.begin(), order.end(), 0);
    intensity_order_search(order, 0, static_cast<int>(p.size()), &state);
    return state;
}

TEST_F(JresMatchTest, OrderSearchReachesTheBruteForceTop) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(0.1, 10.0);
    for (int n : {1, 2, 3, 5, 8, 10}) {
        SCOPED_TRACE(n);
        std::vector<double> p(static_cast<std::size_t>(n)), o(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            p[static_cast<std::size_t>(k)] = static_cast<int>(value(rng)) + 1;  // H counts
            o[static_cast<std::size_t>(k)] = value(rng);
        }
        const auto [top, best] = brute_force(p, o);
        const JresOrderSearch s = search(p, o);
        EXPECT_NEAR(s.top, top, 1e-12);
        ASSERT_EQ(s.best.size(), static_cast<std::size_t>(n));
        EXPECT_NEAR(cosine(p, o, s.best), top, 1e-12);
    }
    // With distinct values the top order is unique and found as such.
    const std::vector<double> p = {3, 1, 2, 6, 4, 5};
    const std::vector<double> o = {0.9, 6.1, 2.2, 4.0, 1.2, 5.5};
    EXPECT_EQ(search(p, o).best, brute_force(p, o).second);
}

TEST_F(JresMatchTest, OrderSearchOfThirtyOnePairsByRank) {
    std::vector<double> p(31), o(31);
    for (int k = 0; k < 31; ++k) {
        p[static_cast<std::size_t>(k)] = 1 + k % 3;
        o[static_cast<std::size_t>(k)] = 40.0 - k;
    }
    const JresOrderSearch s = search(p, o);
    ASSERT_EQ(s.best.size(), 31u);
    // The largest H counts take the largest volumes.
    for (int k = 0; k < 31; ++k)
        for (int l = 0; l < 31; ++l) {
            if (p[static_cast<std::size_t>(k)] > p[static_cast<std::size_t>(l)]) {
                EXPECT_GT(o[static_cast<std::size_t>(s.best[static_cast<std::size_t>(k)])],
                          o[static_cast<std::size_t>(s.best[static_cast<std::size_t>(l)])]);
            }
        }
    EXPECT_GT(s.top, 0.0);
}

TEST_F(JresMatchTest, MultipletVolumesSumAroundTheirCentres) {
    // A singlet at point 3 (its window reaches outside the data), a doublet
    // at 10 and 14, a singlet whose fitted volume is 0.
    JresRun run;
    run.centres = {3, 10, 14, 30};
    run.volumes = {4.0, 3.0, 5.0, 0.0};
    run.ranges = {{0, 1, 0}, {1, 3, 1}, {3, 4, 2}};
    run.shifts = {3.5, 2.0, 1.0};
    run.line_counts = {1, 2, 1};
    run.integrals = {0.5, 1.0, 0.25};
    std::vector<std::int32_t> data(40);
    std::iota(data.begin(), data.end(), 1);  // point p holds p
    const std::vector<JresMultipletRow> rows = jres_multiplet_rows(run, data, 0.5);
    ASSERT_EQ(rows.size(), 3u);
    // Sums of points lo-5 .. lo+4 (singlets) and lo-5 .. hi+4.
    const double vsum[] = {1 + 2 + 3 + 4 + 5 + 6 + 7, 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 15 + 16 + 17 + 18,
                           25 + 26 + 27 + 28 + 29 + 30 + 31 + 32 + 33 + 34};
    const double smallest = vsum[0];
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(rows[static_cast<std::size_t>(k)].vsum, vsum[k] / smallest);
        EXPECT_EQ(rows[static_cast<std::size_t>(k)].M, run.line_counts[static_cast<std::size_t>(k)]);
        EXPECT_EQ(rows[static_cast<std::size_t>(k)].shift, run.shifts[static_cast<std::size_t>(k)]);
        EXPECT_EQ(rows[static_cast<std::size_t>(k)].vjres, run.integrals[static_cast<std::size_t>(k)]);
    }
    // The smallest fitted volume is 0: taken as 1.0.
    EXPECT_DOUBLE_EQ(rows[0].vfit, 4.0);
    EXPECT_DOUBLE_EQ(rows[1].vfit, 8.0);
    EXPECT_DOUBLE_EQ(rows[2].vfit, 0.0);
    EXPECT_EQ(rows[0].J, 0.0);
    EXPECT_DOUBLE_EQ(rows[1].J, (14 - 10 + 1) * 0.5);
}

TEST_F(JresMatchTest, ScoreMatrixTable) {
    JresScoreMatrix m = matrix_of({{0.9, -0.25}, {1.0, 0.0}});
    const std::vector<double> shifts = {3.7, 1.2};
    const std::vector<std::string> names = {"H1,H2", "H%s"};
    std::FILE* file = std::tmpfile();
    print_score_matrix(file, m, shifts, names);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file);
    const std::string table = "              3.70  1.20\n\nH1,H2         0.90 -0.25\nH%s           1.00  0.00\n";
    EXPECT_EQ(text, "\n" + table + "\n");
    EXPECT_EQ(console(), table);
}

}  // namespace
