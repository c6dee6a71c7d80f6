// The Peak Id Search numbers the clusters it collects after those of c1l and
// stops at the cluster limit: the cluster that reaches it is still stored,
// the search ends there and what was found is written.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/box_capture.h"
#include "data/data_log.h"
#include "data/fb_lib.h"
#include "patterns/hypo_lib.h"
#include "patterns/hypo_search.h"
#include "patterns/list_lib.h"
#include "patterns/refbase_writer.h"
#include "patterns/tlist_lib.h"

namespace {

using vexa_test::LoggedDir;
using vexa_test::RefBaseRecord;

struct PclPeak {
    int w1, w2, intensity;
};
using PclCluster = std::vector<PclPeak>;

// ppm of point p on both axes (exact in float).
float pcl_ppm(int p) { return 100.0f - static_cast<float>(p) / 128.0f; }

SpectrumHeader pcl_header(const std::string& path) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.DataTypeCode = kDataNmr;
    h.dim_code = 2;
    for (int d = 0; d < 2; ++d) {
        h.width[d] = 100;
        h.step[d] = 1.0f / 128;
        h.hz_per_point[d] = 1;
    }
    h.D8 = 1000;  // picking threshold
    h.D2 = 30;    // cluster half widths
    h.D3 = 15;
    h.D10 = 100;  // maximum cluster size
    h.D11 = 0.1f;
    return h;
}

void pcl_write_c1l(SpectrumHeader* h, const std::vector<PclCluster>& clusters) {
    auto list = std::make_unique<ColumnPeakList>();
    int n = 0;
    const auto put = [&](int a, int b, int c) {
        list->at(0, n) = a;
        list->at(1, n) = b;
        list->at(2, n++) = c;
    };
    put(-kPlistGuard, -kPlistGuard, 0);
    for (const PclCluster& members : clusters) {
        put(-1, static_cast<int>(members.size()), members[0].intensity);
        for (const PclPeak& p : members) put(p.w1, p.w2, p.intensity);
    }
    put(kPlistGuard, kPlistGuard, 0);
    ASSERT_GT(write_plist_block(h, "c1l", list.get(), n), 0);
}

PclCluster pcl_square(int w1, int w2, int intensity) {
    return {{w1 + 10, w2 + 10, intensity}, {w1 + 10, w2, intensity}, {w1, w2, intensity}, {w1, w2 + 10, intensity}};
}

// A square reference of side 10 points (outline geometry) over w1 points
// 0 .. 515 and w2 points 0 .. 1000.
RefBaseRecord pcl_square_record(int id) {
    RefBaseRecord r;
    r.ints[vexa_test::kRbSize] = 4;
    r.ints[vexa_test::kRbId] = id;
    r.ints[vexa_test::kRbEnabled] = 1;
    r.ints[vexa_test::kRbPositive] = 4;
    r.ints[vexa_test::kRbGeometry] = 3;
    r.ints[vexa_test::kRbOutline] = 4;
    const float corners[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        r.profile.w1[i] = corners[i][0];
        r.profile.w2[i] = corners[i][1];
        r.profile.intensity[i] = 100;
        r.profile.outline_order[i] = static_cast<float>(i);
    }
    r.floats[vexa_test::kRbSpread] = 2;
    for (int f : {vexa_test::kRbD1Max, vexa_test::kRbD2Max, vexa_test::kRbD1Min, vexa_test::kRbD2Min}) r.floats[f] = 10;
    r.floats[vexa_test::kRbA1From] = pcl_ppm(0);
    r.floats[vexa_test::kRbA1To] = pcl_ppm(515);
    r.floats[vexa_test::kRbA2From] = pcl_ppm(0);
    r.floats[vexa_test::kRbA2To] = pcl_ppm(1000);
    return r;
}

TEST(PeakIdSearchClusterLimit, CollectingStopsWhenTheNextNumberReachesTheLimit) {
    LoggedDir t;
    SpectrumHeader header = pcl_header(t.file("2rr"));
    // The square inside the area is found in pass 1. A and B have a far
    // member that moves their centre out of the area; A's drops out at pass 2
    // (600 < 1,000), B's at pass 6 (2,000 < 2,073). Weak single peaks fill c1l up to 16,379
    // clusters, so A gets number 16,380 and B 16,381, the last one allowed.
    PclCluster a = pcl_square(500, 100, 5000);
    a.push_back({540, 105, 600});
    PclCluster b = pcl_square(500, 400, 3000);
    b.push_back({540, 405, 2000});
    std::vector<PclCluster> c1l = {pcl_square(490, 700, 4000), a, b};
    while (c1l.size() < 16379) {
        const int i = static_cast<int>(c1l.size());
        c1l.push_back({{1 + i % 500, 2000 + i / 500, 100}});
    }
    pcl_write_c1l(&header, c1l);
    RefBaseRecord disabled;
    disabled.ints[vexa_test::kRbId] = 14;
    const std::string base =
        t.dir.write("viewer.pdbase", vexa_test::refbase_bytes({pcl_square_record(13), disabled}));

    std::vector<ClusterInfo> infos(kClusterMax + 1);
    auto clusters = std::make_unique<ColumnPeakList>();
    auto result = std::make_unique<ColumnPeakList>();
    std::vector<UserPeak> work(kHlistCapacity);
    std::vector<std::string> report;
    std::vector<std::string> boxes;
    {
        vexa_test::BoxCapture capture;
        ASSERT_EQ(
            peak_id_search_lines(&header, base.c_str(), infos, clusters.get(), work, result.get(), 0, {}, report), 0);
        boxes = capture.boxes();
    }

    // Pass 6 reached the limit: no later pass, no total, no further record.
    EXPECT_EQ(boxes, std::vector<std::string>{"LIST ERROR 5:\n" + t.file("2rr") +
                                                    "\nMaximum number (16382) of clusters reached"});
    EXPECT_EQ(report, (std::vector<std::string>{kPeakIdReportHeading, "  1  13   yes      1     1     0     0     0     1"}));

    // All three hypotheses are written, B with the last number.
    std::vector<UserPeak> hl(kHlistCapacity);
    ASSERT_EQ(read_hlist(&header, hl), 0);
    ASSERT_EQ(hl[0].number, 3);
    EXPECT_EQ(hl[1].number, 1);
    EXPECT_EQ(hl[2].number, 16380);
    EXPECT_EQ(hl[3].number, 16381);
    EXPECT_FLOAT_EQ(hl[3].w2, 405);

    // c2l holds both collected clusters between its guards.
    auto c2l = std::make_unique<ColumnPeakList>();
    int n = 0;
    ASSERT_EQ(read_plist_block(&header, "c2l", c2l.get(), &n), 0);
    ASSERT_EQ(n, 12);
    EXPECT_EQ(clist_check_layout(c2l.get(), n), 0);
    EXPECT_EQ(c2l->at(1, 1), 4);
    EXPECT_EQ(c2l->at(1, 6), 4);
    EXPECT_EQ(c2l->at(2, 7), 3000);
}

}  // namespace
