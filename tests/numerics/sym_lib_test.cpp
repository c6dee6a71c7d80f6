/*
 * Checks the routines that fold a 2D spectrum along its diagonal so that a peak can be compared
 * with its mirror image. Peaks travel as column lists of w1, w2 and a number. Splitting such a
 * list gives a lower side and a mirrored upper side, and the partner searches look for the closest
 * entry across the diagonal. Entries count from 1, which leaves 0 free to mean no partner.
 */
#include "numerics/sym_lib.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "patterns/list_lib.h"

namespace {

// Width stays 0 and the steps default to 0, so a test that needs a ppm scale has to provide one.
SpectrumHeader sym_header(int si1, int si2, float step1 = 0.0f, float step2 = 0.0f) {
    SpectrumHeader h{};
    h.SI[0] = si1;
    h.SI[1] = si2;
    h.step[0] = step1;
    h.step[1] = step2;
    return h;
}

// A peak-form list with its guards.
std::unique_ptr<ColumnPeakList> sym_peaks(const std::vector<std::pair<int, int>>& peaks, int& count) {
    auto l = std::make_unique<ColumnPeakList>();
    l->at(0, 0) = l->at(1, 0) = -kPlistGuard;
    int i = 1;
    for (auto [w1, w2] : peaks) {
        l->at(0, i) = w1;
        l->at(1, i) = w2;
        // Column 2 gets 1001, 1002 and so on, unlike any entry number, so a split that merely
        // copied it would be noticed.
        l->at(2, i) = 1000 + i;
        ++i;
    }
    l->at(0, i) = l->at(1, i) = kPlistGuard;
    // The count takes in both guards: three peaks give 5, an empty list gives 2.
    count = i + 1;
    return l;
}

TEST(SymMirror, RegionKeepsItsSizeAndClampsToTheData) {
    const SpectrumHeader h = sym_header(1024, 1024);
    // 100 rows by 50 columns, centred on 50.5 and 25.5. Mirroring swaps the centres but not the
    // sizes: rows would run from -24 to 75 and are cut to start at 1, columns run from 26 to 75.
    const Region r{1, 100, 1, 50};
    Region m{};
    sym_mirror_region(&h, &r, &m);
    EXPECT_EQ(m.first_row, 1);
    EXPECT_EQ(m.last_row, 75);
    EXPECT_EQ(m.first_col, 26);
    EXPECT_EQ(m.last_col, 75);
}

TEST(SymSplit, ColumnListSidesAreMirroredSortedAndCounted) {
    // The sizes differ, so the diagonal is w1 = 2 * w2 and mirroring rescales: (100, 400) lies
    // above it and becomes (400 * 1024 / 512, 100 * 512 / 1024) = (800, 50).
    const SpectrumHeader h = sym_header(1024, 512);
    int count = 0;
    auto list = sym_peaks({{100, 400}, {800, 100}, {200, 100}}, count);
    auto below = std::make_unique<ColumnPeakList>();
    auto above = std::make_unique<ColumnPeakList>();
    ASSERT_EQ(sym_split_column_list(&h, list->data, count, below->data, above->data), 0);
    // Below: (800, 100) from entry 2.
    EXPECT_EQ(below->at(0, 0), 3);
    // Column 0 of entry 0 gives way to the count, guards included; the lower guard remains in
    // column 1.
    EXPECT_EQ(below->at(1, 0), -kPlistGuard);
    EXPECT_EQ(below->at(0, 1), 800);
    EXPECT_EQ(below->at(1, 1), 100);
    EXPECT_EQ(below->at(2, 1), 2);
    EXPECT_EQ(below->at(0, 2), kPlistGuard);
    // Above, sorted by column 0: (200, 100) on the diagonal, then (800, 50).
    EXPECT_EQ(above->at(0, 0), 4);
    EXPECT_EQ(above->at(0, 1), 200);
    EXPECT_EQ(above->at(1, 1), 100);
    EXPECT_EQ(above->at(2, 1), 3);
    EXPECT_EQ(above->at(0, 2), 800);
    EXPECT_EQ(above->at(1, 2), 50);
    EXPECT_EQ(above->at(2, 2), 1);
    EXPECT_EQ(above->at(0, 3), kPlistGuard);
    EXPECT_EQ(above->at(1, 3), kPlistGuard);

    // Both peaks lie below the diagonal (200 < 800, 20 < 900). An empty side makes the split
    // return -1.
    auto one_side = sym_peaks({{800, 100}, {900, 10}}, count);
    EXPECT_EQ(sym_split_column_list(&h, one_side->data, count, below->data, above->data), -1);
    auto empty = sym_peaks({}, count);
    EXPECT_EQ(sym_split_column_list(&h, empty->data, count, below->data, above->data), -1);
}

TEST(SymSplit, ClusterListUsesTruncatedCentres) {
    const SpectrumHeader h = sym_header(512, 512);
    std::vector<ClusterInfo> infos(4);
    infos[0].members = 3;
    // Rounding would show in the results: 100.7 would give 101 instead of 100, and 300.9 would
    // give 301.
    infos[1].centre_w1 = 100.7f, infos[1].centre_w2 = 300.2f;  // above
    infos[2].centre_w1 = 300.9f, infos[2].centre_w2 = 100.0f;  // below
    infos[3].centre_w1 = 50.5f, infos[3].centre_w2 = 20.0f;    // below
    auto below = std::make_unique<ColumnPeakList>();
    auto above = std::make_unique<ColumnPeakList>();
    int lower = 0;
    ASSERT_EQ(sym_split_cluster_list(&h, infos.data(), below->data, above->data, &lower), 0);
    // Two clusters plus two guards; sorting by w1 puts cluster 3 before cluster 2.
    EXPECT_EQ(lower, 4);
    EXPECT_EQ(below->at(0, 1), 50);
    EXPECT_EQ(below->at(2, 1), 3);
    EXPECT_EQ(below->at(0, 2), 300);
    EXPECT_EQ(below->at(2, 2), 2);
    EXPECT_EQ(above->at(0, 1), 300);
    EXPECT_EQ(above->at(1, 1), 100);
    EXPECT_EQ(above->at(2, 1), 1);
}

TEST(SymPartners, NearestPartnerRules) {
    // Column-0 entries of a stride-4 list: b = (10, 20), (12, 20), (10, 22).
    const long stride = 4;
    std::vector<std::int32_t> b(12, 0);
    const int rows[3][3] = {{13, 20, 7}, {7, 20, 8}, {10, 24, 9}};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) b[static_cast<std::size_t>(c * stride + i)] = rows[i][c];
    std::vector<std::int32_t> a = {10, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0};
    // (13, 20) and (7, 20) are both 9 away: the first wins.
    EXPECT_EQ(sym_nearest_partner(a.data(), &b[0], &b[3], 5, stride), 7);
    EXPECT_EQ(sym_nearest_partner(a.data(), &b[1], &b[3], 5, stride), 8);
    // A column-1 difference equal to the tolerance is no candidate.
    EXPECT_EQ(sym_nearest_partner(a.data(), &b[2], &b[3], 4, stride), 0);
    EXPECT_EQ(sym_nearest_partner(a.data(), &b[2], &b[3], 5, stride), 9);
    // The end pointer is exclusive: an empty range gives 0 although (13, 20) would be a candidate.
    EXPECT_EQ(sym_nearest_partner(a.data(), &b[0], &b[0], 5, stride), 0);
}

TEST(SymPartners, FindPartnersAcrossTheDiagonal) {
    SpectrumHeader h = sym_header(512, 512, 0.01f, 0.01f);
    int count = 0;
    // Entry 1 mirrors to (300, 100), 2 and 1 points from entry 2. At 0.01 ppm per point the limit
    // of 0.055 ppm is 5.5 points.
    auto list = sym_peaks({{100, 300}, {302, 101}, {200, 50}}, count);
    std::vector<int> partners(static_cast<std::size_t>(count), -5);
    sym_find_partners(&h, list->data, count, partners.data(), 0.055f);
    EXPECT_EQ(partners[1], 2);
    EXPECT_EQ(partners[2], 1);
    EXPECT_EQ(partners[3], 0);
    EXPECT_EQ(partners[4], -5);  // past count - 2: not touched

    // No ppm per point: width / SI is taken first.
    h.step[0] = h.step[1] = 0.0f;
    h.width[0] = h.width[1] = 5.12f;
    std::fill(partners.begin(), partners.end(), -5);
    sym_find_partners(&h, list->data, count, partners.data(), 0.055f);
    EXPECT_EQ(partners[1], 2);

    // Neither width nor step: only the cleared array.
    h.width[0] = 0.0f;
    std::fill(partners.begin(), partners.end(), -5);
    sym_find_partners(&h, list->data, count, partners.data(), 0.055f);
    EXPECT_EQ(partners[1], 0);
    EXPECT_EQ(partners[2], 0);

    // Everything below the diagonal: the cleared array.
    auto below_only = sym_peaks({{300, 100}, {400, 101}}, count);
    h = sym_header(512, 512, 0.01f, 0.01f);
    std::fill(partners.begin(), partners.end(), -5);
    sym_find_partners(&h, below_only->data, count, partners.data(), 0.055f);
    EXPECT_EQ(partners[1], 0);
    EXPECT_EQ(partners[2], 0);
}

TEST(SymPartners, ClusterPartnersAreLinkedBothWays) {
    const SpectrumHeader h = sym_header(512, 512);
    std::vector<ClusterInfo> infos(3);
    infos[0].members = 2;
    infos[1].centre_w1 = 100.4f, infos[1].centre_w2 = 300.2f;
    infos[2].centre_w1 = 300.0f, infos[2].centre_w2 = 100.0f;
    sym_link_cluster_partners(&h, infos.data());
    EXPECT_EQ(infos[1].reserved[0], 2);
    EXPECT_EQ(infos[2].reserved[0], 1);
}

TEST(SymPartners, MatchPeaksOfTwoCountedLists) {
    const long stride = 16384;
    auto put = [&](std::vector<std::int32_t>& l, int i, int w1, int w2) {
        l[static_cast<std::size_t>(i)] = w1;
        l[static_cast<std::size_t>(stride + i)] = w2;
        l[static_cast<std::size_t>(2 * stride + i)] = i;
    };
    std::vector<std::int32_t> a(3 * stride, 0), b(3 * stride, 0);
    // These lists carry no guards; entry 0 holds the number of peaks.
    a[0] = 2;
    put(a, 1, 1000, 2000);
    put(a, 2, 5000, 5000);
    b[0] = 3;
    put(b, 1, 1003, 2001);
    put(b, 2, 1004, 1999);
    put(b, 3, 9000, 9000);
    std::vector<int> matches(3, -1);
    sym_match_peaks(a.data(), b.data(), matches.data(), 5, 10);
    // In squares (1003, 2001) is 9 + 1 = 10 away and (1004, 1999) is 16 + 1 = 17, so the first
    // wins.
    EXPECT_EQ(matches[1], 1);
    EXPECT_EQ(matches[2], 0);
}

}  // namespace
