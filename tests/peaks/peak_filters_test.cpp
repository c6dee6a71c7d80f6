/*
 * Checks that peaks inside excluded ppm regions are removed from three forms of peak list: peak
 * records, column lists and user peaks with their volumes. Two builders make synthetic headers of
 * 1000 points per axis, so that ppm bounds map to round point numbers. Each removal call takes the
 * header to place the regions, closes the gaps in place and lowers the count. That count is a
 * separate int for the first two forms, while user peaks and volumes carry it in entry 0.
 */
#include "peaks/peak_filters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"

namespace {

// A ppm axis of 1000 points from 10 down to 0 (0.01 ppm per point).
SpectrumHeader exclusion_header_1d() {
    SpectrumHeader h;
    fb_init_1d(&h, "/tmp/x/1r", kDataNmr, 1000, 0.0f, 10.0f);
    // The edges are set before fb_derive, so the derived fields follow from them.
    h.low_edge[0] = h.low_edge[1] = 0.0f;
    fb_derive(&h);
    return h;
}

SpectrumHeader exclusion_header_2d() {
    SpectrumHeader h;
    fb_init_2d_plain(&h, "/tmp/x/2rr", kDataNmr, 1000, 1000, 0.0f, 10.0f, 0.0f, 10.0f);
    h.low_edge[0] = h.low_edge[1] = 0.0f;
    h.width[0] = h.width[1] = 10.0f;
    fb_derive(&h);
    return h;
}

TEST(Exclusions, OneDimensionalRegionsInEveryForm) {
    const SpectrumHeader h = exclusion_header_1d();
    const ExclusionRegion r[1] = {{{5.0f, 4.0f, 0.0f, 0.0f}}};
    int32_t l[1], rt[1], b[1], t[1];
    exclusion_regions_to_points(&h, l, rt, b, t, r, 1);
    // Points run from the high ppm end: (10 - 5) / 0.01 = 500 and (10 - 4) / 0.01 = 600.
    EXPECT_EQ(l[0], 500);
    EXPECT_EQ(rt[0], 600);

    const float points[] = {500.0f, 600.0f, 501.0f, 599.7f, 100.0f};  // 500 and 600 kept (strict)
    std::vector<PeakRecord> peaks(5);
    for (int k = 0; k < 5; ++k) peaks[static_cast<std::size_t>(k)].w2 = points[k];
    int n = 5;
    exclude_peaks_in_regions(&h, peaks.data(), &n, r, 1);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(peaks[0].w2, 500.0f);
    EXPECT_EQ(peaks[1].w2, 600.0f);
    EXPECT_EQ(peaks[2].w2, 100.0f);

    auto clist = std::make_unique<ColumnPeakList>();
    clist->at(0, 0) = clist->at(1, 0) = -kPlistGuard;
    for (int k = 0; k < 5; ++k) clist->at(0, k + 1) = static_cast<int32_t>(points[k]), clist->at(2, k + 1) = k;
    // The count covers both guard entries, so five peaks are passed as 7 and the three left come
    // back as 5. Row 2 carries each peak's original index, which shows that survivors 0, 1 and 4
    // keep their order.
    int cn = 7;
    exclude_clist_in_regions(&h, clist->data, &cn, r, 1);
    ASSERT_EQ(cn, 5);
    EXPECT_EQ(clist->at(2, 1), 0);
    EXPECT_EQ(clist->at(2, 2), 1);
    EXPECT_EQ(clist->at(2, 3), 4);
    // The upper guard must follow the last survivor, so it now stands at index 4.
    EXPECT_EQ(clist->at(0, 4), kPlistGuard);

    std::vector<UserPeak> user(6);
    std::vector<VolumeRecord> vols(6);
    // Entry 0 of both arrays holds the count and peaks start at index 1. The arrays run in
    // parallel, so removing a peak has to shift both alike.
    user[0].number = 5;
    vols[0].count = 5;
    for (int k = 1; k <= 5; ++k) {
        user[static_cast<std::size_t>(k)].w1 = 1.0f;
        user[static_cast<std::size_t>(k)].w2 = points[k - 1];
        vols[static_cast<std::size_t>(k)].volume = static_cast<float>(k);
    }
    exclude_user_peaks_in_regions(&h, user.data(), vols.data(), r, 1);
    EXPECT_EQ(user[0].number, 3);
    EXPECT_EQ(vols[0].count, 3);
    EXPECT_EQ(user[3].w2, 100.0f);
    EXPECT_EQ(vols[3].volume, 5.0f);  // moved with its record

    // Left below right, or no region: nothing removed.
    const ExclusionRegion reversed[1] = {{{4.0f, 5.0f, 0.0f, 0.0f}}};
    std::vector<PeakRecord> again(1);
    again[0].w2 = 550.0f;
    n = 1;
    exclude_peaks_in_regions(&h, again.data(), &n, reversed, 1);
    exclude_peaks_in_regions(&h, again.data(), &n, r, 0);
    EXPECT_EQ(n, 1);
}

TEST(Exclusions, TwoDimensionalNeedsBothAxesAndEmptiedListsKeepGuards) {
    const SpectrumHeader h = exclusion_header_2d();
    // w2 5..4 ppm (points 500..600), w1 3..2 ppm (points 700..800).
    const ExclusionRegion r[1] = {{{5.0f, 4.0f, 3.0f, 2.0f}}};
    std::vector<PeakRecord> peaks(3);
    peaks[0].w1 = 750.0f, peaks[0].w2 = 550.0f;  // inside both: removed
    peaks[1].w1 = 650.0f, peaks[1].w2 = 550.0f;  // w1 outside
    peaks[2].w1 = 750.0f, peaks[2].w2 = 450.0f;  // w2 outside
    int n = 3;
    exclude_peaks_in_regions(&h, peaks.data(), &n, r, 1);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(peaks[0].w1, 650.0f);

    auto clist = std::make_unique<ColumnPeakList>();
    clist->at(0, 0) = clist->at(1, 0) = -kPlistGuard;
    // In 2D, row 0 of the list is w1 and row 1 is w2. Both peaks lie inside the region, so the
    // count falls from 4 to 2, the guards alone, and the upper guard moves down to index 1.
    clist->at(0, 1) = 750, clist->at(1, 1) = 550;
    clist->at(0, 2) = 760, clist->at(1, 2) = 560;
    int cn = 4;
    exclude_clist_in_regions(&h, clist->data, &cn, r, 1);
    EXPECT_EQ(cn, 2);
    EXPECT_EQ(clist->at(0, 0), -kPlistGuard);
    EXPECT_EQ(clist->at(0, 1), kPlistGuard);
    EXPECT_EQ(clist->at(1, 1), kPlistGuard);
}

}  // namespace
