/*
 * Drops the peaks that fall inside excluded regions from three kinds of peak list. Each list
 * function first turns the regions into point limits held in a RegionPoints for that call, then
 * walks its list once and moves the kept entries forward in place. The lists differ in where their
 * entries start and where the count sits.
 */
#include "peaks/peak_filters.h"

#include <algorithm>
#include <array>

#include "data/fb_lib.h"
#include "display/window_lib.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"

namespace {

// The regions of one call as points.
struct RegionPoints {
    std::array<int32_t, kExclusionSlots> left{}, right{}, bottom{}, top{};
    int count = 0;
    bool two_d = false;

    // Regions beyond kExclusionSlots are ignored, since the arrays hold no more. Without regions
    // the limits stay 0 and the strict tests exclude nothing.
    RegionPoints(const SpectrumHeader* header, const ExclusionRegion* regions, int n)
        : count(std::clamp(n, 0, kExclusionSlots)), two_d(header && header->dim_code == 2) {
        exclusion_regions_to_points(header, left.data(), right.data(), bottom.data(), top.data(), regions, count);
    }
    bool excludes(int32_t w1, int32_t w2) const {
        return two_d ? point_in_regions_2d(w1, w2, left.data(), right.data(), bottom.data(), top.data(), count) != 0
                     : point_in_regions_1d(w2, left.data(), right.data(), count) != 0;
    }
};

}  // namespace

void exclusion_regions_to_points(const SpectrumHeader* header, int32_t* left, int32_t* right, int32_t* bottom,
                                 int32_t* top, const ExclusionRegion* regions, int count) {
    if (!header || !regions) return;
    for (int k = 0; k < count; ++k) {
        const float* v = regions[k].v;
        unit_value_to_point_int(header, 2, v[0], &left[k]);
        unit_value_to_point_int(header, 2, v[1], &right[k]);
        unit_value_to_point_int(header, 1, v[2], &bottom[k]);
        unit_value_to_point_int(header, 1, v[3], &top[k]);
    }
}

int point_in_regions_1d(int32_t point, const int32_t* left, const int32_t* right, int count) {
    // The limits themselves stay: 100 and 110 exclude 101 to 109, and limits that are equal or
    // reversed exclude nothing.
    for (int k = 0; k < count; ++k)
        if (point > left[k] && point < right[k]) return 1;
    return 0;
}

int point_in_regions_2d(int32_t row, int32_t column, const int32_t* left, const int32_t* right,
                        const int32_t* bottom, const int32_t* top, int count) {
    for (int k = 0; k < count; ++k)
        if (row > bottom[k] && row < top[k] && column > left[k] && column < right[k]) return 1;
    return 0;
}

void exclude_clist_in_regions(const SpectrumHeader* header, int32_t* clist, int* count,
                              const ExclusionRegion* regions, int region_count) {
    if (!header || !clist || !count || region_count <= 0 || *count < 2 || *count > kPlistLength) return;
    const RegionPoints r(header, regions, region_count);
    int32_t* c0 = clist;
    int32_t* c1 = clist + kPlistLength;
    int32_t* c2 = clist + 2 * kPlistLength;
    int kept = 1;
    for (int i = 1; i <= *count - 2; ++i) {
        // A 1D column list keeps its position in column 0, while the 1D test looks at w2, so
        // column 0 is passed as the second argument.
        const bool out = r.two_d ? r.excludes(c0[i], c1[i]) : r.excludes(0, c0[i]);
        if (out) continue;
        c0[kept] = c0[i];
        c1[kept] = c1[i];
        c2[kept] = c2[i];
        ++kept;
    }
    // Kept is at most the old end index, so the guard fits. Of six entries with one peak dropped,
    // the guard lands at 4 and the count becomes 5.
    c0[kept] = c1[kept] = kPlistGuard;
    *count = kept + 1;
}

void exclude_peaks_in_regions(const SpectrumHeader* header, PeakRecord* peaks, int* count,
                              const ExclusionRegion* regions, int region_count) {
    if (!header || !peaks || !count || region_count <= 0 || *count <= 0) return;
    const RegionPoints r(header, regions, region_count);
    int kept = 0;
    for (int i = 0; i < *count; ++i) {
        // The cast cuts the fraction before the strict test: with limits 100 and 111, a position
        // of 100.7 counts as 100 and stays, one of 110.9 counts as 110 and goes.
        if (r.excludes(static_cast<int32_t>(peaks[i].w1), static_cast<int32_t>(peaks[i].w2))) continue;
        if (kept != i) peaks[kept] = peaks[i];
        ++kept;
    }
    *count = kept;
}

void exclude_user_peaks_in_regions(const SpectrumHeader* header, UserPeak* peaks, VolumeRecord* volumes,
                                   const ExclusionRegion* regions, int region_count) {
    if (!header || !peaks || region_count <= 0) return;
    const RegionPoints r(header, regions, region_count);
    const int count = peaks[0].number;
    int kept = 0;
    for (int i = 1; i <= count; ++i) {
        if (r.excludes(static_cast<int32_t>(peaks[i].w1), static_cast<int32_t>(peaks[i].w2))) continue;
        // Counted up before the copy because record 0 is the counter and peaks start at 1; the
        // volume moves with its peak to keep the indices paired.
        ++kept;
        if (kept != i) {
            peaks[kept] = peaks[i];
            if (volumes) volumes[kept] = volumes[i];
        }
    }
    peaks[0].number = static_cast<int16_t>(kept);
    if (volumes) volumes[0].count = static_cast<int16_t>(kept);
}
