/*
 * Runs peak_id_search_lines on small synthetic 2D data sets and checks its report lines, the
 * hypothesis and cluster lists it writes, and its log and console messages. PisSet bundles the
 * header, work arrays and report that one search needs. A test first writes the peak clusters
 * (c1l) and a reference base into its folder, then calls run, then reads the results back from
 * disk through hl and c2l. Both inputs must be written before run, because the search loads them
 * from files. Positions are given in points, and pis_ppm converts them where a reference record
 * wants ppm.
 */
#include "patterns/hypo_search.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "patterns/hypo_lib.h"
#include "patterns/list_lib.h"
#include "patterns/refbase_writer.h"
#include "patterns/tlist_lib.h"
#include "toolkit/WReport.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::RefBaseRecord;

struct PisPeak {
    int w1, w2, intensity;
};

// ppm of point p on both axes of the search header (exact in float).
float pis_ppm(int p) { return 100.0f - static_cast<float>(p) / 128.0f; }

// A 2D data set in the test folder with its work arrays.
struct PisSet {
    // Held by reference, so the folder must be declared before the set and outlive it.
    LoggedDir& t;
    SpectrumHeader header{};
    std::vector<ClusterInfo> infos = std::vector<ClusterInfo>(kClusterMax + 1);
    std::unique_ptr<ColumnPeakList> clusters = std::make_unique<ColumnPeakList>();
    std::unique_ptr<ColumnPeakList> result = std::make_unique<ColumnPeakList>();
    std::vector<UserPeak> peaks = std::vector<UserPeak>(kHlistCapacity);
    std::vector<std::string> report;

    explicit PisSet(LoggedDir& dir) : t(dir) {
        // The tests here never create 2rr itself. The path serves to place the Arr.* list files in
        // the test folder.
        std::snprintf(header.path, sizeof header.path, "%s", t.file("2rr").c_str());
        header.DataTypeCode = kDataNmr;
        header.dim_code = 2;
        for (int d = 0; d < 2; ++d) {
            header.width[d] = 100;
            header.low_edge[d] = 0;
            // Must agree with pis_ppm: 1/128 ppm per point with point 0 at 100 ppm. A power of two
            // keeps the conversion free of rounding, so tests can place peaks exactly on a border
            // or a distance limit.
            header.step[d] = 1.0f / 128;
            header.hz_per_point[d] = 1;
        }
        header.D8 = 1000;   // picking threshold
        header.D2 = 30;     // cluster half widths
        header.D3 = 15;
        header.D4 = 0;      // no tightening
        header.D10 = 100;   // maximum cluster size
        header.D11 = 0.1f;  // cluster level
    }

    // Writes c1l from clusters of members (strongest first).
    void write_c1l(const std::vector<std::vector<PisPeak>>& cls) {
        auto list = std::make_unique<ColumnPeakList>();
        int n = 0;
        const auto put = [&](int a, int b, int c) {
            list->at(0, n) = a;
            list->at(1, n) = b;
            list->at(2, n) = c;
            ++n;
        };
        // Layout: a guard row, then for each cluster a header row (-1, member count, first
        // intensity) and its member rows, then a closing guard. One square cluster takes 1 + 1 + 4
        // + 1 = 7 rows.
        put(-kPlistGuard, -kPlistGuard, 0);
        for (const auto& members : cls) {
            // An empty cluster has no first member to read, so its header row gets intensity 0.
            put(-1, static_cast<int>(members.size()), members.empty() ? 0 : members[0].intensity);
            for (const PisPeak& p : members) put(p.w1, p.w2, p.intensity);
        }
        put(kPlistGuard, kPlistGuard, 0);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_GT(write_plist_block(&header, "c1l", list.get(), n), 0);
    }

    // The file name is the same on each call, so a path returned earlier names the base written
    // last. Passing another mark yields a base that the search must refuse.
    std::string write_base(const std::vector<RefBaseRecord>& records, int mark = kDbaseMark) {
        return t.dir.write("viewer.pdbase", vexa_test::refbase_bytes(records, mark));
    }

    // The defaults search with no mask. The work arrays and report are reused from run to run, so
    // a test must check the report before it runs again.
    int run(const std::string& base, std::span<const int> mask = {}, int largest = 0) {
        return peak_id_search_lines(&header, base.c_str(), infos, clusters.get(), peaks, result.get(), largest, mask,
                                    report);
    }

    std::vector<UserPeak> hl() {
        std::vector<UserPeak> back(kHlistCapacity);
        EXPECT_EQ(read_hlist(&header, back), 0);
        // Entry 0 carries the count, so hypotheses start at index 1 and size() is the count plus
        // one.
        back.resize(static_cast<std::size_t>(back[0].number) + 1);
        return back;
    }

    // The returned row count includes both guards, so an empty list gives 2.
    int c2l(ColumnPeakList* list) {
        int n = 0;
        EXPECT_EQ(read_plist_block(&header, "c2l", list, &n), 0);
        return n;
    }
};

RefBaseRecord pis_record(int id, int size, int enabled = 1) {
    RefBaseRecord r;
    r.ints[vexa_test::kRbSize] = size;
    r.ints[vexa_test::kRbId] = id;
    r.ints[vexa_test::kRbEnabled] = enabled;
    // Ppm falls as points rise, so the From limit, point 0, is the larger ppm value.
    r.floats[vexa_test::kRbA1From] = pis_ppm(0);
    r.floats[vexa_test::kRbA1To] = pis_ppm(1000);
    r.floats[vexa_test::kRbA2From] = pis_ppm(0);
    r.floats[vexa_test::kRbA2To] = pis_ppm(1000);
    return r;
}

// The unit square reference (outline geometry), spans of exactly 10 points.
RefBaseRecord pis_square(int id) {
    RefBaseRecord r = pis_record(id, 4);
    const float corners[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        r.profile.w1[i] = corners[i][0];
        r.profile.w2[i] = corners[i][1];
        r.profile.intensity[i] = 100;
        // The corners are already listed in order around the square, so the outline order is just
        // the index.
        r.profile.outline_order[i] = static_cast<float>(i);
    }
    r.ints[vexa_test::kRbPositive] = 4;
    r.ints[vexa_test::kRbGeometry] = 3;
    r.ints[vexa_test::kRbOutline] = 4;
    r.floats[vexa_test::kRbSpread] = 2;
    for (int f : {vexa_test::kRbD1Max, vexa_test::kRbD2Max, vexa_test::kRbD1Min, vexa_test::kRbD2Min}) r.floats[f] = 10;
    return r;
}

// Members follow the corner order of pis_square, so member i matches reference corner i. The
// centre lies at (w1 + 5, w2 + 5).
std::vector<PisPeak> pis_square_at(int w1, int w2, int intensity) {
    return {{w1 + 10, w2 + 10, intensity}, {w1 + 10, w2, intensity}, {w1, w2, intensity}, {w1, w2 + 10, intensity}};
}

// The literals contain NUL bytes, so their lengths (11 and 16) are passed explicitly; without them
// each string would end at its first NUL.
const std::string kPisEmptyHl = std::string("$##010306\n\0", 11) + std::string("00000000000000\n\0", 16) +
                                "0 335 0.000000 0.000000 0.000000 0.000000\n" + std::string(112, '\0') + "\n";

TEST(PeakIdSearch, UnreadableInputsWriteNothing) {
    LoggedDir t;
    PisSet s(t);
    // Old output files are planted first, to prove that a failing run neither replaces nor removes
    // them.
    const std::string old_hl = t.dir.write("Arr.hl", "old hl");
    const std::string old_c2l = t.dir.write("Arr.c2l", "old c2l");
    // No reference file.
    EXPECT_EQ(s.run(t.file("missing.pdbase")), -1);
    EXPECT_NE(t.log().find("I/O ERROR"), std::string::npos);
    EXPECT_NE(t.log().find("missing.pdbase"), std::string::npos);
    // A bad mark.
    s.write_c1l({pis_square_at(100, 100, 5000)});
    // c1l is valid by now, so only the mark can make this run fail.
    EXPECT_EQ(s.run(s.write_base({pis_record(1, 0)}, 4712)), -1);
    EXPECT_NE(t.log().find("DBASE ERROR"), std::string::npos);
    // No c1l.
    std::remove(t.file("Arr.c1l").c_str());
    // Here the base is good again and the missing c1l is the only cause left.
    EXPECT_EQ(s.run(s.write_base({pis_record(1, 0)})), -1);
    EXPECT_EQ(vexa_test::read_file(old_hl), "old hl");
    EXPECT_EQ(vexa_test::read_file(old_c2l), "old c2l");
}

TEST(PeakIdSearch, DisabledRecordsAndTheMask) {
    LoggedDir t;
    PisSet s(t);
    t.dir.write("Arr.hl", "stale hypotheses");
    s.write_c1l({pis_square_at(100, 100, 5000)});
    const std::string base = s.write_base({pis_record(7, 4, 0), pis_record(8, 1, 0), pis_record(9, 4, 0)});
    ASSERT_EQ(s.run(base), 0);
    EXPECT_EQ(s.report, (std::vector<std::string>{kPeakIdReportHeading, "  1   7    no ", "  2   8    no ",
                                                  "  3   9    no "}));
    auto list = std::make_unique<ColumnPeakList>();
    // Only the two guards: with no enabled record the search still succeeds and writes empty
    // lists, replacing the stale file.
    ASSERT_EQ(s.c2l(list.get()), 2);
    EXPECT_EQ(list->at(0, 0), -kPlistGuard);
    EXPECT_EQ(list->at(0, 1), kPlistGuard);
    EXPECT_EQ(vexa_test::read_file(t.file("Arr.hl")), kPisEmptyHl);
    EXPECT_TRUE(s.header.status_bits & kFbStatusHl);

    // The mask is indexed by record number counted from 1, so this one selects records 1 and 3.
    // Report lines keep the record's place in the base, not a running count.
    const int mask[] = {0, 1, 0, 1};
    ASSERT_EQ(s.run(base, mask), 0);
    EXPECT_EQ(s.report, (std::vector<std::string>{kPeakIdReportHeading, "  1   7    no ", "  3   9    no "}));
    // Records past a short mask are skipped.
    const int short_mask[] = {0, 1};
    ASSERT_EQ(s.run(base, short_mask), 0);
    EXPECT_EQ(s.report.size(), 2u);

    // A record the search cannot hold gets no line; the search goes on.
    RefBaseRecord bad = pis_record(8, 40);
    ASSERT_EQ(s.run(s.write_base({pis_record(7, 4, 0), bad, pis_record(9, 4, 0)})), 0);
    EXPECT_EQ(s.report, (std::vector<std::string>{kPeakIdReportHeading, "  1   7    no ", "  3   9    no "}));
    EXPECT_NE(t.log().find("Error while reading description field from database."), std::string::npos);

    // With bit 26 nothing is written.
    t.dir.write("Arr.hl", "kept");
    // The run still returns 0; only the writing is left out.
    s.header.status_bits |= kFbStatusUnwritable;
    ASSERT_EQ(s.run(base), 0);
    EXPECT_EQ(vexa_test::read_file(t.file("Arr.hl")), "kept");
}

TEST(PeakIdSearch, SinglePeakArea) {
    LoggedDir t;
    PisSet s(t);
    std::vector<PisPeak> big;
    // One member more than the 64 attributes of a hypothesis can flag. The peaks all lie inside
    // the area, so size alone keeps this cluster out.
    for (int i = 0; i < 65; ++i) big.push_back({150, 301 + i, 900});
    s.write_c1l({
        {{150, 350, 900}, {100, 350, 800}, {160, 360, -700}, {150, 400, 600}},
        {{250, 350, 900}, {199, 301, 500}},
        big,
    });
    RefBaseRecord r = pis_record(11, 1);
    r.ints[vexa_test::kRbPositive] = 1;
    // The area is w1 100 to 200 and w2 300 to 400. In cluster 1 the members at w1 100 and w2 400
    // sit on its border and the one of -700 is negative; none of them gives a hypothesis. In
    // cluster 2 the member at (199, 301) is just inside.
    r.floats[vexa_test::kRbA1From] = pis_ppm(100);
    r.floats[vexa_test::kRbA1To] = pis_ppm(200);
    r.floats[vexa_test::kRbA2From] = pis_ppm(300);
    r.floats[vexa_test::kRbA2To] = pis_ppm(400);
    // The skip message goes to stdout rather than the log, so the capture spans just this run.
    testing::internal::CaptureStdout();
    ASSERT_EQ(s.run(s.write_base({r})), 0);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("cluster 3 skipped: 65 members (at most 64)\n"), std::string::npos);
    EXPECT_EQ(s.report, (std::vector<std::string>{kPeakIdReportHeading, "  1  11   yes      2"}));
    const auto hl = s.hl();
    ASSERT_EQ(hl.size(), 3u);
    const struct {
        int number, member;
        float w1, w2;
    } want[] = {{1, 0, 150, 350}, {2, 1, 199, 301}};
    for (int q = 0; q < 2; ++q) {
        const UserPeak& h = hl[static_cast<std::size_t>(q) + 1];
        EXPECT_EQ(h.number, want[q].number);
        EXPECT_EQ(h.kind, 11);
        EXPECT_EQ(h.value, 1);
        EXPECT_EQ(h.value2, 1);
        EXPECT_EQ(h.w1, want[q].w1);
        EXPECT_EQ(h.w2, want[q].w2);
        // Attributes are flags by member position within the cluster, counted from 0.
        for (int i = 0; i < 64; ++i) EXPECT_EQ(h.attributes[i], i == want[q].member ? 1 : 0);
        EXPECT_EQ(h.name[0], '\0');
    }
}

TEST(PeakIdSearch, PairsAlongW1) {
    LoggedDir t;
    PisSet s(t);
    s.write_c1l({
        {{100, 300, 500}, {110, 300, 500}},  // 10 points apart: accepted, (j, i) dropped
        {{200, 300, 500}, {211, 300, 500}},  // 11 points: too far
        {{300, 300, 300}, {310, 300, 200}},  // same member numbers, other cluster
        {{400, 300, 300}, {410, 300, 100}},  // intensities too far apart
    });
    RefBaseRecord r = pis_record(12, 2);
    // Two reference points of equal intensity that differ only in w1.
    r.profile.w1[0] = -1;
    r.profile.w1[1] = 1;
    r.profile.intensity[0] = r.profile.intensity[1] = 10;
    r.ints[vexa_test::kRbUseInt] = 1;
    r.floats[vexa_test::kRbD1Max] = 10;
    r.floats[vexa_test::kRbD1Min] = 0;
    ASSERT_EQ(s.run(s.write_base({r})), 0);
    EXPECT_EQ(s.report[1], "  1  12   yes      2");
    const auto hl = s.hl();
    ASSERT_EQ(hl.size(), 3u);
    EXPECT_EQ(hl[1].number, 1);
    EXPECT_FLOAT_EQ(hl[1].value, 1);
    EXPECT_FLOAT_EQ(hl[1].value2, 1);
    // The centre of the pair: (100 + 110) / 2.
    EXPECT_FLOAT_EQ(hl[1].w1, 105);
    EXPECT_FLOAT_EQ(hl[1].w2, 300);
    EXPECT_EQ(hl[1].attributes[0] + hl[1].attributes[1], 2);
    // The number is that of the c1l cluster, not a running count, so rejected cluster 2 leaves a
    // gap.
    EXPECT_EQ(hl[2].number, 3);
    // Equal intensities score 1, 300 against 200 gives 0.8, and 300 against 100 is not accepted at
    // all.
    EXPECT_FLOAT_EQ(hl[2].value2, 0.8f);
}

TEST(PeakIdSearch, MultipletPassesCollectNewClusters) {
    LoggedDir t;
    PisSet s(t);
    // C lies in the area as it is: pass 1. A and B have a far member that
    // moves their centre out of the area (w1 points 0 .. 515); A's drops out
    // at pass 2 (600 < 1,000), B's at pass 6 (2,000 < 2,073).
    std::vector<PisPeak> a = pis_square_at(500, 100, 5000);
    // The w1 extent becomes 500 to 540 with its midpoint at 520, beyond the limit of 515. Without
    // this member the midpoint is 505, inside the area.
    a.push_back({540, 105, 600});
    std::vector<PisPeak> b = pis_square_at(500, 400, 3000);
    // 2,000 still passes the 1,728 of pass 5 but not the 2,073 of pass 6, while the corners of
    // 3,000 stay above even the last threshold, 2,984.
    b.push_back({540, 405, 2000});
    s.write_c1l({pis_square_at(490, 700, 4000), a, b});
    RefBaseRecord r = pis_square(13);
    r.floats[vexa_test::kRbA1To] = pis_ppm(515);

    std::vector<std::pair<std::string, int>> progress;
    // The observer lambda captures nothing, so it reaches the local vector through a static
    // pointer.
    static std::vector<std::pair<std::string, int>>* seen = nullptr;
    seen = &progress;
    // A null text is stored as an empty string, since a std::string must not be built from null.
    show_progress_observer_set([](const char* text, int i, int) { seen->emplace_back(text ? text : "", i); });
    const int rc = s.run(s.write_base({r}));
    // Removed before the first ASSERT can leave the test; otherwise the observer would keep a
    // pointer to a destroyed vector. That is why the result is held in rc and checked afterwards.
    show_progress_observer_set(nullptr);
    ASSERT_EQ(rc, 0);
    // After the "yes" come the new finds of passes 1 to 8, then their total: 1 + 1 + 1 = 3.
    // Squares found earlier still stand in later passes but are not counted again.
    EXPECT_EQ(s.report[1], "  1  13   yes      1     1     0     0     0     1     0     0      3");
    ASSERT_GE(progress.size(), 8u);
    EXPECT_EQ(progress[0], std::make_pair(std::string("searching multiplet 1"), 0));
    EXPECT_EQ(progress[1], std::make_pair(std::string("searching multiplet 1, found 3"), 4));
    EXPECT_EQ(progress[7], std::make_pair(std::string("searching multiplet 1, found 4"), 10));

    const auto hl = s.hl();
    ASSERT_EQ(hl.size(), 4u);
    EXPECT_EQ(hl[1].number, 1);  // pass 1: its c1l cluster
    EXPECT_EQ(hl[2].number, 4);  // then numbered after c1l's three clusters
    EXPECT_EQ(hl[3].number, 5);
    EXPECT_FLOAT_EQ(hl[2].w1, 505);
    EXPECT_FLOAT_EQ(hl[2].w2, 105);
    EXPECT_FLOAT_EQ(hl[3].w2, 405);
    // The far fifth member is no longer part of either cluster, which leaves just the four corners
    // flagged.
    for (int q = 2; q <= 3; ++q)
        for (int i = 0; i < 64; ++i) EXPECT_EQ(hl[static_cast<std::size_t>(q)].attributes[i], i < 4 ? 1 : 0);

    auto list = std::make_unique<ColumnPeakList>();
    const int n = s.c2l(list.get());
    // Two guards plus two clusters of one header and four members: 2 + 2 x 5 = 12. The headers are
    // rows 1 and 6. The square found in pass 1 is not here, as it keeps its c1l number.
    ASSERT_EQ(n, 12);
    EXPECT_EQ(clist_check_layout(list.get(), n), 0);
    EXPECT_EQ(list->at(1, 1), 4);
    EXPECT_EQ(list->at(1, 6), 4);
    for (int k = 2; k <= 5; ++k) EXPECT_EQ(list->at(2, k), 5000);
    for (int k = 7; k <= 10; ++k) EXPECT_EQ(list->at(2, k), 3000);
}

TEST(PeakIdSearch, PassThresholds) {
    // Each threshold is 1.2 times the previous one, cut to an integer at every step: 1728 gives
    // 2073.6, so 2073, and that gives 2487.6, so 2487. Rounding only at the end would give 2488
    // for pass 7.
    const int want[] = {1000, 1200, 1440, 1728, 2073, 2487, 2984};
    for (int pass = 2; pass <= 8; ++pass) EXPECT_EQ(peak_id_pass_threshold(1000, pass), want[pass - 2]) << pass;
}

TEST(PeakIdSearch, HypothesisLimitAndReportLength) {
    LoggedDir t;
    PisSet s(t);
    std::vector<std::vector<PisPeak>> singles;
    // Spreads the peaks over distinct points, w1 1 to 500 and w2 1 to 33, all inside the area set
    // below, so each one is a hypothesis.
    for (int i = 0; i < 16379; ++i) singles.push_back({{1 + i % 500, 1 + i / 500, 100}});
    s.write_c1l(singles);
    RefBaseRecord r = pis_record(14, 1);
    r.ints[vexa_test::kRbPositive] = 1;
    r.floats[vexa_test::kRbA1From] = pis_ppm(0);
    r.floats[vexa_test::kRbA1To] = pis_ppm(600);
    ASSERT_EQ(s.run(s.write_base({r, pis_record(15, 0, 0)})), 0);
    EXPECT_NE(t.log().find("LIST ERROR"), std::string::npos);
    // Only the heading remains: the search stops inside the first record, before its line is
    // added, and does not go on to the second.
    EXPECT_EQ(s.report.size(), 1u);  // neither record gets a line
    // The 16,379 hypotheses found before the stop are still written, plus entry 0.
    EXPECT_EQ(s.hl().size(), 16380u);

    std::vector<RefBaseRecord> many;
    for (int i = 0; i < 130; ++i) many.push_back(pis_record(i, 0, 0));
    ASSERT_EQ(s.run(s.write_base(many)), 0);
    // The heading and 126 record lines; the last four of the 130 records get none. ASSERT protects
    // the index below.
    ASSERT_EQ(s.report.size(), 127u);
    // Record 126 has id 125, because ids start at 0 here and record numbers at 1.
    EXPECT_EQ(s.report[126].substr(0, 7), "126 125");
}

}  // namespace
