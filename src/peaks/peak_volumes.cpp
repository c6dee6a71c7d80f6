/*
 * Integrates a 2D peak list by segmentation in bounded chunks and writes the volumes back only
 * after the last chunk has succeeded. The peaks first become one column list; chunk_records cuts a
 * slice from it and turns that back into records, from which integrate_chunk derives the user
 * peaks, volume records and one-peak clusters that the integrator takes. Volumes collect in list
 * order, so entry k of the list belongs to peaks[k - 1]. One VolumeChunk serves the whole run and
 * is refilled for each chunk.
 */
#include "peaks/peak_volumes.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_seg_int.h"
#include "data/region.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_lists.h"

namespace {

// Work storage of one chunk.
struct VolumeChunk {
    // Both lists are allocated once and reused from chunk to chunk: plist holds the peaks, clist
    // the clusters made from them.
    std::unique_ptr<ColumnPeakList> plist = std::make_unique<ColumnPeakList>();
    std::unique_ptr<ColumnPeakList> clist = std::make_unique<ColumnPeakList>();
    std::vector<PeakRecord> records;
    std::vector<UserPeak> user;
    std::vector<VolumeRecord> vlist;
    std::vector<ClusterInfo> infos;
};

std::span<std::int32_t> words(ColumnPeakList& list) { return std::span<std::int32_t>(list.data, 3 * kPlistLength); }

// Entries first .. first + m - 1 of the whole list as the chunk's records.
void chunk_records(const ColumnPeakList& whole, int first, int m, VolumeChunk& c) {
    // A chunk is a complete list of its own, with a guard entry at either end. For first = 11 and
    // m = 3, entries 11 to 13 of the whole list land in 1 to 3 and the guards in 0 and 4.
    ColumnPeakList& part = *c.plist;
    for (int col = 0; col < 3; ++col) {
        part.at(col, 0) = col < 2 ? -kPlistGuard : 0;
        for (int k = 0; k < m; ++k) part.at(col, k + 1) = whole.at(col, first + k);
        part.at(col, m + 1) = col < 2 ? kPlistGuard : 0;
    }
    c.records.assign(static_cast<std::size_t>(m), PeakRecord{});
    clist_to_peaks(words(part), m, kPlistLength, c.records, 0);
}

// Integrates one chunk; its volumes are appended to out. 0 or -1.
int integrate_chunk(SpectrumHeader* header, const Region* region, int fd, VolumeChunk& c,
                    const PeakVolumeServices& services, std::vector<double>* out) {
    const int m = static_cast<int>(c.records.size());
    c.user.assign(static_cast<std::size_t>(m) + 1, UserPeak{});
    c.vlist.assign(static_cast<std::size_t>(m) + 1, VolumeRecord{});
    peaks_to_user_peaks(c.records, c.user);
    peaks_to_vlist(c.records, c.vlist);
    // A count other than m would break the match between volumes and peaks, so it fails the chunk.
    if (peaks_to_clist(c.records, words(*c.plist), kPlistLength) != m) return -1;
    int cn = 0;
    // m + 2 covers the m peaks and the two guard entries.
    if (clist_single_clusters(c.plist.get(), m + 2, c.clist.get(), &cn) != 0) return -1;
    c.infos.assign(static_cast<std::size_t>(m) + 2, ClusterInfo{});
    if (services.cluster_stats == nullptr) return -1;
    services.cluster_stats(c.clist.get(), cn, c.infos);
    // The integrator takes clusters as plain 32-bit words, kClusterRecordWords per record, and
    // peaks and volumes as bytes.
    const auto* info_words = reinterpret_cast<const std::int32_t*>(c.infos.data());
    const std::span<const std::int32_t> clusters(info_words, c.infos.size() * kClusterRecordWords);
    const std::span<const std::byte> peaks = std::as_bytes(std::span<const UserPeak>(c.user));
    const std::span<std::byte> volumes = std::as_writable_bytes(std::span<VolumeRecord>(c.vlist));
    if (services.integrate(header, region, nullptr, fd, words(*c.clist), clusters, peaks, volumes, 2, 0) < 0)
        return -1;
    apply_vlist(header, c.records, c.vlist);
    for (const PeakRecord& p : c.records) out->push_back(p.volume);
    return 0;
}

}  // namespace

int integrate_peak_volumes_with(SpectrumHeader* header, const Region* region, int fd, PeakRecord* peaks, int count,
                                const PeakVolumeServices& services) {
    if (count <= 0) return 0;
    if (header == nullptr || peaks == nullptr || services.integrate == nullptr) return -1;
    try {
        auto whole = std::make_unique<ColumnPeakList>();
        const int n = peaks_to_clist(std::span<const PeakRecord>(peaks, static_cast<std::size_t>(count)),
                                     words(*whole), kPlistLength);
        if (n < 0) return -1;
        header->D12 = 100.0f;
        header->D13 = 100.0f;
        header->D19 = 0.001f;
        header->D20 = 10;
        const Region all{1, header->SI[0], 1, header->SI[1]};
        const Region* area = region != nullptr ? region : &all;
        VolumeChunk chunk;
        std::vector<double> volumes;
        volumes.reserve(static_cast<std::size_t>(n));
        // first is 1-based because entry 0 is no peak. With n = 20000 the first pass takes 16380
        // peaks from entry 1, the second the remaining 3620 from entry 16381.
        for (int first = 1; first <= n; first += kVolumeChunkPeaks) {
            const int m = std::min(kVolumeChunkPeaks, n - first + 1);
            chunk_records(*whole, first, m, chunk);
            if (integrate_chunk(header, area, fd, chunk, services, &volumes) != 0) return -1;
        }
        // The early returns above leave the caller's volumes as they were.
        for (std::size_t k = 0; k < volumes.size(); ++k) peaks[k].volume = volumes[k];
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

PeakVolumeServices peak_volume_services() { return PeakVolumeServices{clist_cluster_stats, segment_integrate_2d}; }

int integrate_peak_volumes(SpectrumHeader* header, const Region* region, int fd, PeakRecord* peaks, int count) {
    return integrate_peak_volumes_with(header, region, fd, peaks, count, peak_volume_services());
}

int peaks_have_volumes(const PeakRecord* peaks, int count) {
    if (peaks == nullptr) return 0;
    // The comparison is exact, so a negative volume counts as well.
    for (int k = 0; k < count; ++k)
        if (peaks[k].volume != 0.0) return 1;
    return 0;
}
