#pragma once
// Peak volumes of a 2D peak list by segmentation of the stored spectrum,
// without a display. Re-entrant: no viewer state, storage per call.
#include <cstddef>
#include <cstdint>
#include <span>

#include "data/shared_records.h"

struct ClusterInfo;
struct ColumnPeakList;
struct GrRect;
struct Region;
struct SpectrumHeader;

// Peaks integrated by one segmentation call at most.
inline constexpr int kVolumeChunkPeaks = 16380;

// The segmentation call integrate_peak_volumes makes (segment_integrate_2d's
// form).
using PeakSegmentIntegrator = int (*)(SpectrumHeader* header, const Region* region, const GrRect* rect, int fd,
                                      std::span<const std::int32_t> list, std::span<const std::int32_t> clusters,
                                      std::span<const std::byte> peaks, std::span<std::byte> volumes, int mode,
                                      int show_progress);

// Sets the header's segmentation fields (D12 100.0, D13 100.0 Hz, D19 0.001,
// D20 10; they stay) and integrates the peaks chunk by chunk of at most
// 16,380, each chunk seeded only by its own peaks, over the region (null: the
// whole spectrum) of the open data file. On success every volume is set and 0
// returned; on failure -1 and no volume changes. An empty list: 0.
int integrate_peak_volumes(SpectrumHeader* header, const Region* region, int fd, PeakRecord* peaks, int count);
// The calls integrate_peak_volumes makes per chunk: the cluster statistics
// of its one-peak clusters and the segmentation.
struct PeakVolumeServices {
    int (*cluster_stats)(ColumnPeakList* clist, int cn, std::span<ClusterInfo> infos);
    PeakSegmentIntegrator integrate;
};
// The project's own calls (clist_cluster_stats, segment_integrate_2d).
PeakVolumeServices peak_volume_services();
// The same through the given calls.
int integrate_peak_volumes_with(SpectrumHeader* header, const Region* region, int fd, PeakRecord* peaks, int count,
                                const PeakVolumeServices& services);

// 1 when a record has a non-zero volume, else 0 (also for an empty list).
int peaks_have_volumes(const PeakRecord* peaks, int count);
