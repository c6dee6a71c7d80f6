/*
 * Picks the peaks of mass spectra, from the points in memory for an MS 1D object and from the data
 * file for an LC-MS object. A pick turns the caller's ratio into a rule, scales the biggest
 * intensity by it to get a threshold, and collects maxima in a column list whose entries start at
 * 1. That list is optionally cut to the biggest peaks, converted to peak records and stored in the
 * object. Names and relative intensities are worked out last, on the stored list.
 */
#include "peaks/ms_peak_pick.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include <unistd.h>

#include "chemistry/ms_settings.h"
#include "data/io_base.h"
#include "display/window_lib.h"
#include "patterns/list_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_lists.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// How many peaks a pick keeps: all, or the biggest `maximum`.
struct MsPickRule {
    double ratio = 0.0;
    bool keep_biggest = false;
    int maximum = 0;
};

// A ratio of 0 or more is used as given and keeps all peaks; a negative one means that the
// settings decide. In mode 0 the threshold is lowered to 0.01 of the biggest intensity and the
// number of peaks is limited instead; in other modes the threshold from the settings applies
// without a limit.
MsPickRule pick_rule(double ratio) {
    MsPickRule rule;
    rule.ratio = ratio;
    if (ratio >= 0.0) return rule;
    int mode = 0, maximum = 10;
    double threshold = 0.1;
    ms_settings(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &mode, &maximum, &threshold);
    rule.ratio = threshold;
    if (mode == 0) {
        rule.ratio = 0.01;
        rule.keep_biggest = true;
        rule.maximum = maximum;
    }
    return rule;
}

// An MS 1D data set: the strict maxima of its points in memory.
int pick_ms_1d(DataSetMS* d, SpectrumHeader* header, double ratio, ColumnPeakList* list, int* n) {
    if (d->points.empty()) return -1;
    const std::int32_t biggest = *std::max_element(d->points.begin(), d->points.end());
    // A biggest point of 5000 and a ratio of 0.01 give a threshold of 50; fractions are cut off.
    const int threshold = static_cast<int>(static_cast<double>(biggest) * ratio);
    // The points are those of the shown scan: read them from memory, not
    // from the scan's file.
    SpectrumHeader trace = *header;
    trace.DataTypeCode = 0;
    // The size must not exceed the points in memory, since the picker gets a bare pointer and
    // takes the length from this header.
    if (trace.SI[0] > static_cast<int>(d->points.size())) trace.SI[0] = static_cast<int>(d->points.size());
    DataSetMSView view = data_set_ms_view(d);
    return pick_peaks_1d(&view, &trace, d->points.data(), list, n, kPickPositive, 0, threshold, 0);
}

// An LC-MS data set: the strict maxima of the whole run matrix.
int pick_lcms(DataSetMS* d, double ratio, ColumnPeakList* list, int* n) {
    // The threshold is relative to the maximum recorded in the header, so the matrix need not be
    // scanned for it first.
    const int threshold = static_cast<int>(static_cast<double>(d->header.YMAX_p) * ratio);
    const int fd = io_open_2d_data(&d->header);
    if (fd < 0) return -1;
    DataSetMSView view = data_set_ms_view(d);
    const int r = pick_peaks_from_data(&view, &d->header, list, n, threshold, 0, fd, kPickPositive, 0, 0);
    ::close(fd);
    return r;
}

// Keeps the `maximum` biggest of the entries 1..count: sorted by value,
// the last ones moved to the front. The number kept.
int keep_biggest(ColumnPeakList* list, int count, int maximum) {
    // With 10 entries and a maximum of 3, entries 8 to 10 move to 1 to 3. This relies on the sort
    // being ascending. All three columns are moved alike so that each entry stays together. A
    // maximum of 0 copies nothing and returns 0.
    if (count <= maximum) return count;
    plist_sort_by_column(list, nullptr, 1, count, 2);
    const int first = count - maximum + 1;
    for (int c = 0; c < 3; ++c)
        std::copy(list->column(c) + first, list->column(c) + count + 1, list->column(c) + 1);
    return maximum;
}

}  // namespace

void ms_peak_names(ViewerObject* object, int i) {
    std::vector<PeakRecord>* list = peak_list_ref(object, i);
    const SpectrumHeader* header = object_data_header(object, i);
    if (list == nullptr) return;
    for (PeakRecord& p : *list) {
        float value = 0.0f;
        // Without a header, or when the conversion fails, value is set back to 0, so the peak
        // still gets a name.
        if (header == nullptr || unit_point_to_value(header, 2, p.w2, &value) != 0) value = 0.0f;
        char name[32];
        std::snprintf(name, sizeof name, "%5.3f", static_cast<double>(value));
        set_peak_name(&p, name);
    }
}

namespace {

std::atomic<MsAutoPeakPickRun> g_ms_auto_peak_pick_run{nullptr};

}  // namespace

// Returns the hook that was installed before, so a caller can put it back; null brings back the
// built-in pick.
MsAutoPeakPickRun ms_auto_peak_pick_set_run(MsAutoPeakPickRun run) { return g_ms_auto_peak_pick_run.exchange(run); }

void ms_auto_peak_pick(ViewerObject* object, int i, double ratio, int overwrite, int ms_only) {
    // An installed hook replaces the whole pick, including the argument checks below.
    if (const MsAutoPeakPickRun hook = g_ms_auto_peak_pick_run.load())
        return hook(object, i, ratio, overwrite, ms_only);
    if (object == nullptr || i < 0 || i >= object->data_set_count || i >= kMaxDataSets) return;
    if (ms_only && (object->kind & ~kKindFlag & kKindsMs) == 0) return;
    const MsPickRule rule = pick_rule(ratio);
    DataSetSlot& slot = object->data_sets[i];
    if (peak_count(object, i) > 0) {
        if (!overwrite) return;
        // The old list goes before the new pick starts, so a pick that fails or finds nothing
        // leaves the data set without peaks, marked as changed.
        set_peak_list(object, i, {});
        slot.peaks_changed = 1;
    }
    if (object->kind != kKindMs1D && object->kind != kKindMs2D) return;
    auto* d = dynamic_cast<DataSetMS*>(slot.record.get());
    SpectrumHeader* header = object_data_header(object, i);
    if (d == nullptr || header == nullptr) return;

    std::unique_ptr<ColumnPeakList> list(new (std::nothrow) ColumnPeakList);
    if (!list) {
        out_of_memory();
        return;
    }
    int count = 0;
    const int r = object->kind == kKindMs1D ? pick_ms_1d(d, header, rule.ratio, list.get(), &count)
                                            : pick_lcms(d, rule.ratio, list.get(), &count);
    if (r != 0) return;
    // The usable entries are 1 to count - 2: a count of 12 leaves 10 peaks, and anything below 3
    // leaves none.
    int n = count - 2;
    if (n < 1) return;
    if (rule.keep_biggest) n = keep_biggest(list.get(), n, std::max(rule.maximum, 0));
    if (n < 1) return;

    std::vector<PeakRecord> peaks;
    try {
        peaks.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        out_of_memory();
        return;
    }
    // The list is one block of three columns, each kPlistLength long, which is why that length is
    // passed as well as n.
    clist_to_peaks(std::span<const std::int32_t>(list->data, 3 * kPlistLength), n, kPlistLength, peaks, 1);
    for (PeakRecord& p : peaks) p.type = kPeakTypeAutoPicked;
    set_peak_list(object, i, std::move(peaks));
    // Both calls work on the list held by the object, so they must follow set_peak_list; the local
    // vector has been moved from.
    ms_peak_names(object, i);
    ms_relative_intensities(object, i);
    slot.peaks_changed = 1;
}
