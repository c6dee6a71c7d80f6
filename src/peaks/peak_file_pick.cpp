/*
 * Picks peaks from a stored spectrum and reduces them to one record per cluster. Control runs one
 * way: open the data, read the header, settle the threshold, pick raw entries, thin them by
 * exclusions, area and filters, build clusters, then integrate each cluster and convert to
 * records. Between the steps the peaks travel as a column list whose first and last entries are
 * guards, so a count n means n - 2 peaks. The header copy doubles as a parameter block whose D
 * fields are set just before the step that receives it.
 */
#include "peaks/peak_file_pick.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/io_seg_int.h"
#include "data/noise.h"
#include "data/region.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_filters.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_report.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Cluster and segmentation fields the pick sets in its header copy.
constexpr int kPickLargestCluster = 50;
constexpr float kPickClusterLevel = 0.0f;
constexpr int kPickClusterMode = 3;
// This group goes into D12, D13, D19 and D20 after clustering and before the clusters are
// integrated, because the segmentation receives the same header copy.
constexpr float kPickAreaF1Hz = 200.0f;
constexpr float kPickAreaF2Hz = 50.0f;
constexpr float kPickSegmentFraction = 0.05f;
constexpr int kPickSegmentLevels = 30;

// The data file of one pick, closed when the pick returns.
class FilePickDescriptor {
public:
    explicit FilePickDescriptor(int fd) : fd_(fd) {}
    ~FilePickDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FilePickDescriptor(const FilePickDescriptor&) = delete;
    FilePickDescriptor& operator=(const FilePickDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// An open interrupted by a signal is tried again; any other failure is answered as a negative
// number.
int open_read_only(const char* name) {
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The data file, else its ".cpr" companion; -1 when neither opens.
int open_data_or_companion(const char* path) {
    const int fd = open_read_only(path);
    if (fd >= 0) return fd;
    return open_read_only(make_companion_name(std::string_view(path), "cpr").c_str());
}

// Working storage of one call; nothing is shared between calls.
struct FilePickWork {
    // On the heap because of their size: three columns of 65,536 32-bit words come to 786,432
    // bytes per list, about 3 MB for the four.
    std::unique_ptr<ColumnPeakList> list = std::make_unique<ColumnPeakList>();
    std::unique_ptr<ColumnPeakList> clusters = std::make_unique<ColumnPeakList>();
    std::unique_ptr<ColumnPeakList> members = std::make_unique<ColumnPeakList>();
    std::unique_ptr<ColumnPeakList> member_clusters = std::make_unique<ColumnPeakList>();
    std::vector<double> volumes;  // per output entry
};

std::span<std::int32_t> words_of(ColumnPeakList& list) { return {list.data, 3 * kPlistLength}; }

// Writes the end guard at index kept and renews the count, which is also held in column 2 of entry
// 0. Kept is the first free index, not a number of peaks: with three peaks it is 4, and *n becomes
// 5.
void close_list(ColumnPeakList& list, int kept, int* n) {
    list.at(0, kept) = list.at(1, kept) = kPlistGuard;
    list.at(2, kept) = 0;
    *n = kept + 1;
    list.at(2, 0) = *n;
}

// Keeps the entries inside the area, bounds included (1D: column 0 against
// the columns), in their order.
void keep_area(const SpectrumHeader& header, const Region& area, ColumnPeakList& list, int* n) {
    const bool one_d = header.dim_code == 1;
    // Starts at 1 to leave the opening guard alone. Kept never passes i, so compacting in place
    // overwrites only entries already examined.
    int kept = 1;
    for (int i = 1; i <= *n - 2; ++i) {
        const std::int32_t r = list.at(0, i), c = list.at(1, i);
        const bool inside = one_d ? (r >= area.first_col && r <= area.last_col)
                                  : (r >= area.first_row && r <= area.last_row && c >= area.first_col &&
                                     c <= area.last_col);
        if (!inside) continue;
        for (int col = 0; col < 3; ++col) list.at(col, kept) = list.at(col, i);
        ++kept;
    }
    close_list(list, kept, n);
}

// Runs the filters of flags over the entries; the kept ones go back into the
// list. Without memory for the records the list stays as picked.
void filter_list(const SpectrumHeader& header, int fd, int flags, ColumnPeakList& list, int* n) {
    const int entries = *n - 2;
    std::vector<PeakRecord> peaks;
    try {
        peaks.resize(static_cast<std::size_t>(std::max(entries, 0)));
    } catch (const std::bad_alloc&) {
        return;
    }
    if (clist_to_peaks(words_of(list), entries, kPlistLength, peaks, 0) < 0) return;
    // Full weight first: the filters only clear weights, so a peak rejected by one stays rejected,
    // and one erase after all of them is enough.
    for (PeakRecord& p : peaks) p.quality = 1.0f;
    // The stripe filter hands the records back sorted by w1, so the list written back may no
    // longer be in pick order.
    if (flags & kFilePickNoiseStripes) reject_noise_stripes(&header, peaks);
    if (flags & kFilePickNoiseBand) reject_noise_band(&header, fd, peaks);
    if (flags & kFilePickWeakPeaks) reject_weak_peaks(peaks);
    std::erase_if(peaks, [](const PeakRecord& p) { return p.quality < kFilePickKeepWeight; });
    const int kept = peaks_to_clist(peaks, words_of(list), kPlistLength);
    *n = kept + 2;
    list.at(2, *n - 1) = 0;
}

// Truncates toward zero: 50 Hz at 4 Hz per point is 12.5 and gives 12. A step of 0 answers 0
// rather than dividing, and the clamp keeps the value inside the int range, outside which the cast
// is undefined.
int distance_points(float hz, float hz_per_point) {
    if (hz_per_point == 0.0f) return 0;
    const double points = std::trunc(static_cast<double>(hz) / hz_per_point);
    return static_cast<int>(std::clamp(points, -2147483648.0, 2147483647.0));
}

// Clusters of the list: neighbours joined by the distances, else one per
// entry. 0 or -1.
int build_clusters(SpectrumHeader& header, float f1_hz, float f2_hz, FilePickWork& work, int n, int* cn) {
    // One distance alone is not enough: if either is 0 or negative, each entry becomes its own
    // cluster and the clustering fields are not set.
    if (f1_hz > 0.0f && f2_hz > 0.0f) {
        header.D2 = distance_points(f1_hz, header.hz_per_point[0]);
        header.D3 = distance_points(f2_hz, header.hz_per_point[1]);
        header.D10 = kPickLargestCluster;
        header.D11 = kPickClusterLevel;
        header.D4 = kPickClusterMode;
        return clist_build_clusters(&header, work.list.get(), n, work.clusters.get(), cn, 0);
    }
    return clist_single_clusters(work.list.get(), n, work.clusters.get(), cn);
}

// Segmentation volume of the members (records of one cluster) over the
// whole spectrum, unscaled; -1 when the segmentation fails.
double members_volume(SpectrumHeader& header, int fd, std::span<PeakRecord> members, FilePickWork& work) {
    const std::size_t m = members.size();
    // One record more than there are members, since record 0 of both list forms holds the count
    // and the peaks start at 1.
    std::vector<UserPeak> user(m + 1);
    std::vector<VolumeRecord> vlist(m + 1);
    peaks_to_user_peaks(members, user);
    peaks_to_vlist(members, vlist);
    if (peaks_to_clist(members, words_of(*work.members), kPlistLength) < 0) return -1.0;
    int cn = 0;
    if (clist_single_clusters(work.members.get(), static_cast<int>(m) + 2, work.member_clusters.get(), &cn) != 0)
        return -1.0;
    std::vector<ClusterInfo> infos(m + 1);
    clist_cluster_stats(work.member_clusters.get(), cn, infos);
    // The segmentation reads the statistics as records of ten words.
    std::vector<std::int32_t> info_words(infos.size() * (sizeof(ClusterInfo) / sizeof(std::int32_t)));
    std::memcpy(info_words.data(), infos.data(), infos.size() * sizeof(ClusterInfo));

    const Region whole{1, header.SI[0], 1, header.SI[1]};
    const int failed = segment_integrate_2d(&header, &whole, nullptr, fd, words_of(*work.member_clusters), info_words,
                                            std::as_bytes(std::span(user)), std::as_writable_bytes(std::span(vlist)),
                                            2, 0);
    if (failed != 0) return -1.0;
    apply_vlist(&header, members, vlist);
    double sum = 0.0;
    for (const PeakRecord& p : members) sum += p.volume;
    return sum;
}

// One output entry per cluster over the working list: the rounded centre,
// the truncated sum of the member intensities; sums and volumes beside.
void reduce_clusters(SpectrumHeader& header, int fd, int cn, double scale, FilePickWork& work, int* out_n) {
    const ColumnPeakList& c = *work.clusters;
    work.volumes.clear();
    std::vector<PeakRecord> members;
    int kept = 1;
    // Each cluster is a head entry with its size m in column 1, followed by m member entries. A
    // head at 1 with m = 3 owns entries 2 to 4, and the next head is at 5.
    for (int h = 1; h < cn - 1;) {
        const int m = c.at(1, h);
        if (m < 1 || h + m > cn - 2) break;  // members run into the closing guard
        double w1 = 0.0, w2 = 0.0;
        clist_cluster_centre(&c, h, &w1, &w2);
        members.assign(static_cast<std::size_t>(m), PeakRecord{});
        double sum = 0.0;
        for (int k = 0; k < m; ++k) {
            PeakRecord& p = members[static_cast<std::size_t>(k)];
            p.w1 = static_cast<float>(c.at(0, h + 1 + k));
            p.w2 = static_cast<float>(c.at(1, h + 1 + k));
            p.intensity = c.at(2, h + 1 + k);
            sum += p.intensity;
        }
        const double volume = members_volume(header, fd, members, work);
        // The raw list can be overwritten here because the members are read from the cluster list.
        // Adding 0.5 before truncation rounds a positive centre to the nearest point: 41.6 becomes
        // 42.
        work.list->at(0, kept) = static_cast<std::int32_t>(std::trunc(w1 + 0.5));
        work.list->at(1, kept) = static_cast<std::int32_t>(std::trunc(w2 + 0.5));
        work.list->at(2, kept) = static_cast<std::int32_t>(std::trunc(sum));
        // Every output entry needs its volume at index kept - 1, so a failed segmentation is
        // stored as 0 instead of being skipped. The test is on the sign, so a negative sum becomes
        // 0 too.
        work.volumes.push_back(volume < 0.0 ? 0.0 : scale * volume);
        ++kept;
        h += m + 1;
    }
    close_list(*work.list, kept, out_n);
}

// The pick threshold: the noise level of the ppm region, or the given one.
int pick_threshold(SpectrumHeader& header, int fd, int from_noise, int threshold, float f2_high, float f2_low,
                   float f1_high, float f1_low, float factor) {
    if (from_noise == 0) return threshold;
    const double level = data_region_noise(&header, f1_high, f1_low, f2_high, f2_low, 0, factor, fd, 1);
    return static_cast<int>(std::clamp(std::trunc(level), -2147483648.0, 2147483647.0));
}

}  // namespace

int file_peak_pick(const char* path, const Region* area, int threshold_from_noise, int threshold, float f2_high,
                   float f2_low, float f1_high, float f1_low, float noise_factor, const ExclusionRegion* exclusions,
                   int exclusion_count, float f1_cluster_hz, float f2_cluster_hz, int filter_flags,
                   std::vector<PeakRecord>* peaks, int* count) {
    if (path == nullptr || peaks == nullptr || count == nullptr) return -1;
    const FilePickDescriptor file(open_data_or_companion(path));
    if (file.get() < 0) {
        file_error(kFilePickCannotOpen, path);
        return -1;
    }
    SpectrumHeader header{};
    // The parameters are looked up by the original path even when the companion supplied the data.
    if (fb_read(&header, path) != 0) {
        file_error(kFilePickNoFb, path);
        return -1;
    }
    std::unique_ptr<FilePickWork> work;
    try {
        work = std::make_unique<FilePickWork>();
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    const int fd = file.get();
    const int tr = pick_threshold(header, fd, threshold_from_noise, threshold, f2_high, f2_low, f1_high, f1_low,
                                  noise_factor);
    // The caller's count doubles as the working entry count, guards included, so a failure after
    // picking can leave an intermediate value in it.
    int& n = *count;
    if (pick_peaks_from_data(nullptr, &header, work->list.get(), &n, tr, 0, fd, kPickBothSigns, 0, 0) != 0) {
        msg_info(kFilePickPickFailed);
        return -1;
    }
    peak_report("tr = %d, npeaks = %d\n", tr, n);
    if (exclusion_count > 0 && exclusions != nullptr)
        exclude_clist_in_regions(&header, work->list->data, &n, exclusions, exclusion_count);
    if (area != nullptr) keep_area(header, *area, *work->list, &n);
    if (filter_flags != 0) filter_list(header, fd, filter_flags, *work->list, &n);

    int cn = 0;
    if (build_clusters(header, f1_cluster_hz, f2_cluster_hz, *work, n, &cn) != 0 ||
        clist_check_layout(work->clusters.get(), cn) != 0) {
        msg_info(kFilePickWrongClist);
        return -1;
    }
    header.D12 = kPickAreaF1Hz;
    header.D13 = kPickAreaF2Hz;
    header.D19 = kPickSegmentFraction;
    header.D20 = kPickSegmentLevels;
    const double scale = fb_intensity_scale(&header);
    reduce_clusters(header, fd, cn, scale, *work, &n);

    // reduce_clusters counts both guards in n, so this equals the number of clusters it wrote and
    // the length of work->volumes.
    const int out = n - 2;
    // Built apart and moved over at the end, which leaves *peaks as it was on failure.
    std::vector<PeakRecord> result;
    try {
        result.resize(static_cast<std::size_t>(out));
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    clist_to_peaks(words_of(*work->list), out, kPlistLength, result, 0);
    // The column list has no place for a volume, so volumes are joined by position: record k
    // belongs to list entry k + 1.
    for (int k = 0; k < out; ++k) result[static_cast<std::size_t>(k)].volume = work->volumes[static_cast<std::size_t>(k)];
    *peaks = std::move(result);
    *count = out;
    return 0;
}
