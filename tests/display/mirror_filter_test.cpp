/*
 * Runs the mirror filter over small hand-made peak lists and checks which peaks survive, their
 * order, the guards and the updated count. MirrorFixtureList builds a list between two guard
 * entries; extrema_drop_close then changes list and count in place, and the fixture reads the
 * result back through that count. The last test covers the two distance helpers on bare arrays.
 */
#include "display/mirror_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/list_lib.h"

namespace {

using MirrorPeaks = std::vector<std::pair<int, int>>;  // (w1, w2)

// Entry 0 and entry count - 1 are guards, so count is the number of peaks plus 2. Within an entry,
// index 0 holds w1, 1 holds w2 and 2 a running number that later tells where the entry came from.
struct MirrorFixtureList {
    std::unique_ptr<ColumnPeakList> list = std::make_unique<ColumnPeakList>();
    int count = 0;

    explicit MirrorFixtureList(const MirrorPeaks& peaks) {
        list->at(0, 0) = list->at(1, 0) = -kPlistGuard;
        list->at(2, 0) = 0;
        int i = 1;
        for (const auto& [w1, w2] : peaks) {
            list->at(0, i) = w1;
            list->at(1, i) = w2;
            list->at(2, i) = i;
            ++i;
        }
        list->at(0, i) = list->at(1, i) = kPlistGuard;
        list->at(2, i) = 0;
        count = i + 1;
    }
    MirrorPeaks peaks() const {
        MirrorPeaks out;
        for (int i = 1; i < count - 1; ++i) out.emplace_back(list->at(0, i), list->at(1, i));
        return out;
    }
    bool guards_in_place() const {
        return list->at(0, 0) == -kPlistGuard && list->at(1, 0) == -kPlistGuard &&
               list->at(0, count - 1) == kPlistGuard && list->at(1, count - 1) == kPlistGuard;
    }
};

SpectrumHeader mirror_header(int si1) {
    SpectrumHeader h{};
    h.SI[0] = si1;
    h.SI[1] = 1024;
    return h;
}

TEST(MirrorFilter, KeepsMirroredPairsAndCentredPeaksSortedByAxis1) {
    const SpectrumHeader h = mirror_header(128);
    // 60 and 68 mirror each other; 40 has no partner; 64 and 63 lie near the
    // centre and keep themselves; 62 is 4 points off its own mirror image.
    MirrorFixtureList l({{60, 10}, {68, 10}, {40, 20}, {64, 30}, {62, 40}, {63, 50}});
    extrema_drop_close(&h, l.list.get(), &l.count, 0);
    // Four peaks and two guards remain. The mirror image of w1 is 128 - w1, so 60 pairs with 68 in
    // column 10, while 62 maps to 66, which is 4 away and too far.
    EXPECT_EQ(l.count, 6);
    EXPECT_EQ(l.peaks(), (MirrorPeaks{{60, 10}, {63, 50}, {64, 30}, {68, 10}}));
    EXPECT_TRUE(l.guards_in_place());
    // The index column moved with its entries.
    EXPECT_EQ(l.list->at(2, 1), 1);
    EXPECT_EQ(l.list->at(2, 4), 2);
}

TEST(MirrorFilter, DistancePassDropsColumnsCloseToTheNextEntry) {
    const SpectrumHeader h = mirror_header(128);
    // Column 10 comes within 1 point of the first entry of column 11 and is
    // dropped; column 11 is compared with the end guard and stays.
    MirrorFixtureList l({{60, 10}, {68, 10}, {61, 11}, {67, 11}});
    extrema_drop_close(&h, l.list.get(), &l.count, 5);
    EXPECT_EQ(l.count, 4);
    EXPECT_EQ(l.peaks(), (MirrorPeaks{{61, 11}, {67, 11}}));
    EXPECT_TRUE(l.guards_in_place());
}

TEST(MirrorFilter, CountsOutsideTheListLeaveItUnchanged) {
    const SpectrumHeader h = mirror_header(128);
    // A count of 0 leaves no room for the guards, 2 means guards without a peak, and the last
    // value exceeds the list length.
    for (int bad : {0, 2, kPlistLength + 1}) {
        MirrorFixtureList l({{40, 20}});
        int count = bad;
        extrema_drop_close(&h, l.list.get(), &count, 0);
        EXPECT_EQ(count, bad);
        EXPECT_EQ(l.peaks(), (MirrorPeaks{{40, 20}}));
    }
}

TEST(MirrorFilter, NearAndMinimumDistance) {
    const std::int32_t with65[] = {10, 65};
    const std::int32_t only64[] = {64};
    EXPECT_EQ(extrema_near(with65, with65 + 2, 60, 128), 1);  // |65 + 60 - 128| = 3
    EXPECT_EQ(extrema_near(only64, only64 + 1, 60, 128), 0);  // |64 + 60 - 128| = 4
    EXPECT_EQ(extrema_near(with65, with65, 60, 128), 0);

    const std::int32_t run[] = {60, 68, 61};  // the last value is the one compared with
    // The end pointer is also read, as the next value, so it must point at a valid element. Here
    // 60 and 68 are compared with 61: the distance 1 fails a minimum of 2 and passes a minimum of
    // 1.
    EXPECT_EQ(extrema_min_distance_ok(run, run + 2, 2), 0);
    EXPECT_EQ(extrema_min_distance_ok(run, run + 2, 1), 1);
    // An empty run has nothing that could be too close, so even a huge minimum is met.
    EXPECT_EQ(extrema_min_distance_ok(run + 2, run + 2, 1 << 30), 1);
}

}  // namespace
