// Volumes of picked 3D peaks: a box around each hypothesis, read from the
// data file and integrated by segmentation from its centre.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "forms/edit_lib_4.h"
#include "patterns/pick_3d.h"
#include "patterns/segment_lib.h"
#include "patterns/tlist_lib.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Number of the header's status bit that marks a stored volume list. integrate_3d_hlist sets it
// only after write_vlist returns a positive value, and clears it when integration or writing
// fails.
constexpr int kBitVolumeList = 19;
constexpr int kPlistStride = 65536;
constexpr int kOldHlistMarker = 335;

// Work areas of the box segmentation, allocated once per run.
struct BoxWork {
    // Sized once for the largest box that integrate_box accepts. Each box uses only a leading part
    // of it, so nothing is allocated inside the peak loop.
    std::vector<std::int32_t> cube;
    std::unique_ptr<SegmentPointList3D> list;
    std::vector<SegmentSeed> seeds;
    std::vector<std::int32_t> labels;
};

// Turns a failed allocation into false, so that the caller can report it with its own error number
// instead of letting the exception escape.
bool make_box_work(BoxWork* w) {
    try {
        w->cube.assign(static_cast<std::size_t>(kPick3dMaxBoxPoints), 0);
        w->list = std::make_unique<SegmentPointList3D>();
        w->seeds.assign(4, SegmentSeed{});
        w->labels.assign(static_cast<std::size_t>(kSegmentListLength), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Half widths in points of dimensions 0-2, at least 1.
void half_widths(const SpectrumHeader* h, int half[3]) {
    const float widths[3] = {h->D12, h->D13, h->D14};
    for (int k = 0; k < 3; ++k) {
        const float hz = h->hz_per_point[k];
        // The width in Hz is halved, converted to points and rounded: 30 Hz at 4 Hz per point
        // gives 3.75 + 0.5, cut to 4. A point width of zero or less skips the division and gives
        // 1.
        const int v = hz > 0.0f ? static_cast<int>(widths[k] * 0.5f / hz + 0.5f) : 1;
        half[k] = std::max(v, 1);
    }
}

// The position is compared unrounded, so a peak at 10.4 lies outside a region whose last point is
// 10.
bool inside_region(const CubeRegion* r, const float w[3]) {
    for (int k = 0; k < 3; ++k)
        if (w[k] < static_cast<float>(r->first[k]) || w[k] > static_cast<float>(r->last[k])) return false;
    return true;
}

// One box: the volume of the peak at w with intensity v into *volume. 0, or
// -1 when the box is too large, does not read or does not segment.
int integrate_box(SpectrumHeader* h, int fd, const float w[3], const int half[3], std::int32_t v, BoxWork* work,
                  int* show_errors, int number, float* volume) {
    CubeRegion box{};
    std::int64_t points = 1;
    for (int k = 0; k < 3; ++k) {
        // The edges are cut to whole points and then held inside the cube: w = 12.7 with a half
        // width of 4 gives 8 to 16, thus 9 points. The inner max keeps the upper bound of the
        // clamp at 1 or more, because std::clamp needs ordered bounds.
        box.first[k] = std::clamp(static_cast<int>(w[k] - static_cast<float>(half[k])), 1, std::max(h->SI[k], 1));
        box.last[k] = std::clamp(static_cast<int>(w[k] + static_cast<float>(half[k])), 1, std::max(h->SI[k], 1));
        box.limit[k] = box.last[k] - box.first[k] + 1;
        points *= box.limit[k];
    }
    // A box of exactly the limit is refused as well, for instance 64 x 64 x 64 = 262144 points.
    // This test must come before the span below is formed, since the work cube holds no more than
    // that.
    if (points >= kPick3dMaxBoxPoints) {
        error_3d(12);
        return -1;
    }
    // The reader gets a copy of the header whose reduced sizes are those of the box, so the
    // caller's header keeps its own sizes.
    SpectrumHeader reading = *h;
    for (int k = 0; k < 3; ++k) reading.reduced_size[k] = box.limit[k];
    const std::span<std::int32_t> cube(work->cube.data(), static_cast<std::size_t>(points));
    if (cube3d_read(&reading, &box, fd, cube, nullptr) != 0) return -1;
    const SegmentCube shape{box.limit[0], box.limit[1], box.limit[2]};
    int count = 0, seed_count = 0;
    // Fills the point list, the seeds and both counts from the cube just read. segment_levels_3d
    // takes them over, so the two calls must stay in this order and share one BoxWork.
    if (segment_prepare_3d(cube, shape, v, work->list.get(), &count, work->seeds, &seed_count, h->D19, show_errors) != 0)
        return -1;
    segment_levels_3d(work->list.get(), work->seeds, count, seed_count, h->D20, work->labels, h->D19, volume);
    std::printf("%3d: %d -%d, %d - %d, %d -%d, v = %.1f\n", number, box.first[0], box.last[0], box.first[1],
                box.last[1], box.first[2], box.last[2], static_cast<double>(*volume));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int integrate_3d_boxes(SpectrumHeader* header, const CubeRegion* region, int fd, std::span<const HypothesisEntry> records,
                       std::span<const std::int32_t> plist, int stride, std::span<VolumeRecord> volumes) {
    if (!header || !region || records.empty() || stride < 1 || plist.size() < 4 * static_cast<std::size_t>(stride))
        return -1;
    // Record 0 carries the number of hypotheses. It is capped by the length of the span, so a
    // count that is too large cannot lead the loop past the records.
    const int count = std::min<int>(records[0].number, static_cast<int>(records.size()) - 1);
    if (count < 0 || volumes.size() < static_cast<std::size_t>(count) + 1) return -1;
    int half[3];
    half_widths(header, half);
    BoxWork work;
    if (!make_box_work(&work)) {
        error_process_file(16);
        return -1;
    }
    // Word 0 is one more than the number of peaks: 51 means peaks 1 to 50. The cap at stride - 1
    // keeps a peak number inside its own column.
    const std::int32_t picked = std::min(plist[0] - 1, stride - 1);
    const std::size_t intensities = 3 * static_cast<std::size_t>(stride);
    int show_errors = 1;
    show_progress("Peak integration by segmentation", 0, count);
    for (int i = 1; i <= count; ++i) {
        const HypothesisEntry& e = records[static_cast<std::size_t>(i)];
        const float w[3] = {e.w1, e.w2, e.w3};
        // A record without a number of its own takes the peak that has the same index as the
        // record.
        const int number = e.number != 0 ? e.number : i;
        // A record whose number no longer names a picked peak gets no volume.
        if (inside_region(region, w) && number >= 1 && number <= picked) {
            // Intensities are the fourth column. With a stride of 65536, peak 5 is found at 3 *
            // 65536 + 5 = 196613.
            const std::int32_t v = plist[intensities + static_cast<std::size_t>(number)];
            float volume = 0.0f;
            // A box that fails leaves its volume record as the caller passed it, and the loop goes
            // on. The function still returns 0 in that case.
            if (integrate_box(header, fd, w, half, v, &work, &show_errors, i, &volume) == 0) {
                volumes[static_cast<std::size_t>(i)].intensity = static_cast<float>(v);
                volumes[static_cast<std::size_t>(i)].volume = volume;
            }
        }
        if (i % 10 == 0 && i < count) show_progress("", i, count);
    }
    show_progress("Peak integration by segmentation", count, count);
    return 0;
}

int integrate_3d_segmentation(SpectrumHeader* header, const CubeRegion* region, int fd,
                              std::span<const HypothesisEntry> records, std::span<const std::int32_t> plist,
                              int stride, std::span<VolumeRecord> volumes) {
    if (!header || !region || records.empty()) return -1;
    // Cancelling has its own code, so that integrate_3d_hlist can tell it from a failure and end
    // without touching the stored list or its status bit.
    if (edit_segment_integration(header) != 1) return -2;
    return integrate_3d_boxes(header, region, fd, records, plist, stride, volumes);
}

int integrate_3d_hlist(SpectrumHeader* header, const CubeRegion* region, int fd) {
    if (!header || !region) return -1;
    std::vector<std::int32_t> plist;
    std::vector<HypothesisEntry> records;
    try {
        plist.assign(4 * static_cast<std::size_t>(kPlistStride), 0);
        // One entry more than the maximum, because entry 0 holds the count and the hypotheses
        // start at 1.
        records.assign(static_cast<std::size_t>(kHlistMaxEntries) + 1, HypothesisEntry{});
    } catch (const std::bad_alloc&) {
        error_process_file(16);
        return -1;
    }
    if (read_pl_file(header, plist.data(), 4, kPlistStride) != 0) return -1;
    if (read_hlist_records(header, records) != 0 || records[0].number <= 0) {
        msg_info("No (cleaned, ('clean plist/process 4') 3D hlist found");
        return -1;
    }
    const int count = records[0].number;
    std::vector<VolumeRecord> volumes;
    try {
        volumes.assign(static_cast<std::size_t>(count) + 1, VolumeRecord{});
    } catch (const std::bad_alloc&) {
        error_process_file(16);
        return -1;
    }
    const int result = integrate_3d_segmentation(header, region, fd, records, plist, kPlistStride, volumes);
    if (result == -2) return 0;
    if (result != 0) {
        bit_clear(kBitVolumeList, &header->status_bits);
        return -1;
    }
    char old_marker[16];
    std::snprintf(old_marker, sizeof old_marker, "$##%d", kOldHlistMarker);
    // The hypothesis list is written back only when the name in record 0 is the marker "$##335".
    // The comparison stops at the size of the name field, so a name that fills it needs no
    // terminator.
    if (std::strncmp(records[0].name, old_marker, sizeof records[0].name) == 0) write_hlist(header, records);
    volumes[0].mark = 1;
    volumes[0].count = static_cast<std::int16_t>(count);
    const int written = write_vlist(header, volumes);
    if (written < 0) {
        bit_clear(kBitVolumeList, &header->status_bits);
        return -1;
    }
    // A result of 0 from write_vlist leaves the status bit as it was and still counts as success.
    if (written > 0) bit_set(kBitVolumeList, &header->status_bits);
    return 0;
}
