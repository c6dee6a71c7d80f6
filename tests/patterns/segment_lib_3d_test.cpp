// The 3D segmentation (point list of a cube, centre seed, reduced growth)
// and 2D cases of segments competing for the points of one area.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gui_fixture.h"
#include "data/data_log.h"
#include "patterns/list_lib.h"
#include "patterns/segment_lib.h"
#include "patterns/segment_test_area.h"
#include "platform/script_queue.h"
#include "toolkit/err_lib.h"

namespace {

// A cube with its point list and seeds.
struct Seg3dCase {
    SegmentCube shape;
    std::vector<std::int32_t> values;
    std::unique_ptr<SegmentPointList3D> list = std::make_unique<SegmentPointList3D>();
    std::vector<SegmentSeed> seeds = std::vector<SegmentSeed>(4);
    std::vector<std::int32_t> labels = std::vector<std::int32_t>(kSegmentListLength, 7);
    int count = 0, seed_count = 0;

    explicit Seg3dCase(SegmentCube s)
        : shape(s), values(static_cast<std::size_t>(s.planes) * s.rows * s.columns, 0) {}
    std::int32_t& at(int p, int r, int c) {
        return values[(static_cast<std::size_t>(p) * shape.rows + r) * shape.columns + c];
    }
    int prepare(int reference, int* show, float fraction = 0.1f) {
        return segment_prepare_3d(values, shape, reference, list.get(), &count, seeds, &seed_count, fraction, show);
    }
    float grow(int levels = 30, float fraction = 0.1f) {
        float volume = -1.0f;
        segment_levels_3d(list.get(), seeds, count, seed_count, levels, labels, fraction, &volume);
        return volume;
    }
};

// A 7 x 7 x 7 Gaussian of height sign x 10,000 centred on the middle point.
Seg3dCase seg3d_gaussian(int sign) {
    Seg3dCase c({7, 7, 7});
    for (int p = 0; p < 7; ++p)
        for (int r = 0; r < 7; ++r)
            for (int k = 0; k < 7; ++k) {
                const double d2 = (p - 3) * (p - 3) + (r - 3) * (r - 3) + (k - 3) * (k - 3);
                c.at(p, r, k) = sign * static_cast<std::int32_t>(10000.0 * std::exp(-d2 / 4.5));
            }
    return c;
}

TEST(Segmentation3d, GaussianCubeListsItsPointsAndSumsThem) {
    vexa_test::LoggedDir t;
    for (int sign : {1, -1}) {
        SCOPED_TRACE(sign);
        Seg3dCase c = seg3d_gaussian(sign);
        int show = 1;
        ASSERT_EQ(c.prepare(sign * 10000, &show), 0);
        // Exactly the points above |trunc(10000 x 0.1)|, plane by plane and
        // row by row, between the guards.
        const std::int32_t* lp = c.list->column(0);
        const std::int32_t* lr = c.list->column(1);
        const std::int32_t* lc = c.list->column(2);
        const std::int32_t* lv = c.list->column(3);
        EXPECT_EQ(lp[0], -65536);
        EXPECT_EQ(lr[0], -65536);
        EXPECT_EQ(lc[0], -65536);
        int e = 1;
        double expected = 0.0;
        for (int p = 0; p < 7; ++p)
            for (int r = 0; r < 7; ++r)
                for (int k = 0; k < 7; ++k) {
                    if (std::abs(c.at(p, r, k)) <= 1000) continue;
                    ASSERT_LT(e, c.count - 1);
                    EXPECT_EQ(lp[e], p + 1);
                    EXPECT_EQ(lr[e], r + 1);
                    EXPECT_EQ(lc[e], k + 1);
                    EXPECT_EQ(lv[e], c.at(p, r, k));
                    expected += std::abs(c.at(p, r, k));
                    ++e;
                }
        EXPECT_EQ(c.count, e + 1);
        EXPECT_EQ(lp[e], 65536);
        EXPECT_EQ(lr[e], 65536);
        EXPECT_EQ(lc[e], 65536);
        EXPECT_GT(e, 27);  // more than the centre's neighbours
        ASSERT_EQ(c.seed_count, 1);
        const int centre = c.seeds[0].entry;
        EXPECT_EQ(lp[centre], 4);
        EXPECT_EQ(lr[centre], 4);
        EXPECT_EQ(lc[centre], 4);
        EXPECT_EQ(c.seeds[0].intensity, sign * 10000);

        EXPECT_EQ(c.grow(), static_cast<float>(expected));
        for (int k = 1; k < c.count - 1; ++k) EXPECT_EQ(c.labels[static_cast<std::size_t>(k)], 0) << k;
        EXPECT_EQ(c.labels[0], -1);
        EXPECT_EQ(c.labels[static_cast<std::size_t>(c.count - 1)], -1);
    }
    EXPECT_EQ(t.log().find("Peak maximum"), std::string::npos);
}

TEST(Segmentation3d, CentreAtOrBelowTheThresholdGivesNoSeed) {
    vexa_test::LoggedDir t;
    Seg3dCase c = seg3d_gaussian(1);
    int show = 1;
    // Threshold trunc(100,000 x 0.1) = 10,000: the centre is not above it.
    ASSERT_EQ(c.prepare(100000, &show), 0);
    EXPECT_EQ(c.seed_count, 0);
    EXPECT_EQ(c.count, 2);
    EXPECT_EQ(c.grow(), 0.0f);
}

TEST(Segmentation3d, PointListLimit) {
    vexa_test::LoggedDir t;
    // One plane of 2 x 8191 = 16,382 points above the threshold.
    Seg3dCase c({1, 2, 8191});
    for (auto& v : c.values) v = 500;
    c.at(0, 1, 4095) = 1000;  // the centre
    int show = 0;
    EXPECT_EQ(c.prepare(1000, &show), -1);
    EXPECT_EQ(c.count, 0);
    EXPECT_NE(t.log().find("LIST ERROR"), std::string::npos);
    c.at(0, 0, 0) = 0;  // 16,381 points fit
    ASSERT_EQ(c.prepare(1000, &show), 0);
    EXPECT_EQ(c.count, 16383);
    ASSERT_EQ(c.seed_count, 1);
    EXPECT_EQ(c.grow(10), 1000.0f + 16380 * 500.0f);
}

class Segmentation3dMessages : public vexa_test::GuiTest {};

TEST_F(Segmentation3dMessages, CentreThatIsNoStrictExtremum) {
    Seg3dCase c = seg3d_gaussian(1);
    c.at(3, 3, 4) = 10000;  // two equal central points
    const unsigned long before = messages_put_out();
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    int show = 1;
    EXPECT_EQ(c.prepare(10000, &show), -1);
    EXPECT_EQ(c.seed_count, 0);
    EXPECT_EQ(show, 0);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Display error messages if more problems occur ?");
    const unsigned long after = messages_put_out();
    EXPECT_GT(after, before);
    // After "no" a second such cube fails silently.
    EXPECT_EQ(c.prepare(10000, &show), -1);
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_EQ(messages_put_out(), after);

    // "yes" keeps the messages on.
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    show = 1;
    EXPECT_EQ(c.prepare(10000, &show), -1);
    EXPECT_EQ(show, 1);

    // Outside the interactive mode the automatic answer clears the switch.
    ui_mode = 8;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.prepare(10000, &show), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Peak maximum doesn't fit to data, set volume = 0\n");
    EXPECT_EQ(show, 0);
    EXPECT_EQ(shown().size(), 2u);
    ui_mode = 1;
}

// --- 2D: segments competing for one area ---------------------------------------------------

TEST(Segmentation2dCompeting, HypothesisOnTheWeakerOfTwoPeaksSumsItsOwnSegment) {
    vexa_test::LoggedDir t;
    // A (2,000) at column 4 and B (1,000) at column 10 of row 4: two cones.
    segment_test::Area a(9, 15, 50, 80);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 15; ++c) {
            const int da = std::abs(r - 4) + std::abs(c - 4), db = std::abs(r - 4) + std::abs(c - 10);
            a.at(r, c) = std::max({2000 - 250 * da, 1000 - 150 * db, 0});
        }
    a.cluster({{54, 84, 2000}, {54, 90, 1000}}, {1});
    int show = 0;
    ASSERT_EQ(a.prepare(a.entry(4, 10), &show), 0);
    ASSERT_EQ(a.seed_count, 2);
    EXPECT_EQ(a.seeds[0].entry, a.entry(4, 4));
    EXPECT_EQ(a.seed_flags[0], 0);  // A is a member of the cluster but not of the hypothesis
    EXPECT_EQ(a.seeds[1].entry, a.entry(4, 10));
    EXPECT_EQ(a.seed_flags[1], 1);

    std::vector<std::int32_t> labels(kSegmentListLength, 7);
    SegmentSums sums{};
    segment_region_driver(a.list.get(), a.seeds, a.sectors, a.count, a.seed_count, 30, labels, 0.1f, &sums,
                          a.seed_flags, 2000, a.cols);
    double own = 0.0, all = 0.0;
    int own_points = 0;
    for (int e = 1; e < a.count - 1; ++e) {
        const std::int32_t l = labels[static_cast<std::size_t>(e)];
        EXPECT_TRUE(l == -1 || l == 1) << e;
        all += a.list->column(2)[e];
        if (l == 1) {
            own += a.list->column(2)[e];
            ++own_points;
        }
    }
    // The stronger peak's segment is not counted: its points keep -1.
    for (int r = 3; r <= 5; ++r)
        for (int c = 3; c <= 7; ++c) EXPECT_EQ(labels[static_cast<std::size_t>(a.entry(r, c))], -1) << r << "," << c;
    EXPECT_EQ(labels[static_cast<std::size_t>(a.entry(4, 10))], 1);
    EXPECT_GT(own_points, 9);
    EXPECT_FLOAT_EQ(sums.positive, static_cast<float>(own));
    EXPECT_LT(own, all / 2);
    EXPECT_FLOAT_EQ(sums.negative, 0.0f);
}

TEST(Segmentation2dCompeting, StrongestSeedHasTheLastWordOnTheSectors) {
    vexa_test::LoggedDir t;
    // P = (7, 7); a weak seed to the NE (3, 11) and a strong one to the E
    // (7, 12): NE opens N, E and NE, then E closes NE, SE and E.
    segment_test::Area a(15, 15, 1, 1);
    a.at(7, 7) = 1000;
    a.at(3, 11) = 300;
    a.at(7, 12) = 800;
    a.cluster({{8, 8, 1000}}, {0});
    std::fill(a.sectors.begin(), a.sectors.end(), 9);
    int show = 0;
    ASSERT_EQ(a.prepare(a.entry(7, 7), &show), 0);
    ASSERT_EQ(a.seed_count, 3);
    EXPECT_EQ(a.seeds[2].intensity, 300);
    struct Case {
        const char* sector;
        int r, c, flag;
    } cases[] = {
        {"N", 2, 7, 1},  {"N", 5, 8, 1},  {"NE", 4, 10, 0}, {"E", 7, 10, 0}, {"SE", 10, 10, 0},
        {"S", 12, 7, 0}, {"SW", 10, 4, 0}, {"W", 7, 1, 0},  {"NW", 4, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(a.sectors[static_cast<std::size_t>(a.entry(c.r, c.c))], c.flag) << c.sector;
    EXPECT_EQ(a.sectors[0], 0);
    EXPECT_EQ(a.sectors[static_cast<std::size_t>(a.count - 1)], 0);
}

}  // namespace
