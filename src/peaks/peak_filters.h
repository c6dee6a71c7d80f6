#pragma once
// Exclusion regions and the peak filters built on them: the peaks that lie
// inside excluded parts of a spectrum are dropped from the column form,
// PeakRecord arrays and UserPeak lists alike.
//
// A region {left, right, bottom, top} (ppm; left and right along the direct
// axis 2, bottom and top along axis 1, ignored for 1D) excludes a point that
// lies strictly between the nearest points of its two limits on each axis.
// Left, the higher ppm value, gives the lower point number; a region
// entered the other way round excludes nothing.
#include <cstdint>

#include "data/shared_records.h"

struct SpectrumHeader;
struct UserPeak;
struct VolumeRecord;

// The four limits of each of count regions as points.
void exclusion_regions_to_points(const SpectrumHeader* header, int32_t* left, int32_t* right, int32_t* bottom,
                                 int32_t* top, const ExclusionRegion* regions, int count);
// 1 when point lies strictly inside one of the count axis-2 ranges.
int point_in_regions_1d(int32_t point, const int32_t* left, const int32_t* right, int count);
// 1 when row lies strictly inside the axis-1 range and column strictly
// inside the axis-2 range of one region.
int point_in_regions_2d(int32_t row, int32_t column, const int32_t* left, const int32_t* right,
                        const int32_t* bottom, const int32_t* top, int count);

// Column list (stride 65,536) of *count entries with guards: entries 1 ..
// count - 2 tested (1D: column 0 against axis 2; 2D: column 0 against axis
// 1 and column 1 against axis 2), the kept ones in order, a new end guard,
// *count = kept + 2.
void exclude_clist_in_regions(const SpectrumHeader* header, int32_t* clist, int* count,
                              const ExclusionRegion* regions, int region_count);
// PeakRecord array: positions truncated (1D: w2; 2D: w1 and w2); kept
// records move to the front in order, *count = kept.
void exclude_peaks_in_regions(const SpectrumHeader* header, PeakRecord* peaks, int* count,
                              const ExclusionRegion* regions, int region_count);
// UserPeak list (count in record 0) with its parallel volume list (may be
// null): records 1 .. count tested, each kept one moving with its volume
// entry; the counts in record 0 and volume entry 0 become the number kept.
void exclude_user_peaks_in_regions(const SpectrumHeader* header, UserPeak* peaks, VolumeRecord* volumes,
                                   const ExclusionRegion* regions, int region_count);
