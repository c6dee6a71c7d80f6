// The T2-fit command over a series of 2D spectra: the tolerance and
// mixing-time forms, the common peaks of the series and their fits.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/multi_window.h"
#include "forms/edit_lib_4.h"
#include "forms/edit_lib_series.h"
#include "numerics/sym_lib.h"
#include "patterns/buildup_lib.h"
#include "patterns/list_lib.h"
#include "patterns/mlist_lib.h"
#include "patterns/tlist_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"

namespace {

// Length of one column in a key table. A table holds three such columns end to end, so record r of
// column c sits at c * kKeyStride + r. Slot 0 of the first column is the record count and records
// start at 1.
constexpr int kKeyStride = 16384;

// The length is bounded by the array because a path that fills it completely has no terminating
// null.
std::string data_set_name(const SpectrumHeader* h) { return {h->path, strnlen(h->path, sizeof h->path)}; }

// The tolerance form, proposed from "common_peaks2" or three points of each
// axis of the first data set. false when cancelled.
bool ask_tolerances(const SpectrumHeader* first, BuildupFitParams* params) {
    float w2 = 0.0f;
    float w1 = 0.0f;
    // A setting that does not load is replaced by three steps per axis: a step of 0.25 proposes
    // 0.75. Index 1 of step belongs to w2 and index 0 to w1.
    if (settings_load("common_peaks2", "%f %f", &w2, &w1) != 0) {
        w2 = 3.0f * first->step[1];
        w1 = 3.0f * first->step[0];
    }
    // Cancel returns before the setting or params is touched, so the earlier tolerances stay.
    if (edit_common_peak_tolerance(&w2, &w1) != 1) return false;
    settings_save("common_peaks2", "%f %f", static_cast<double>(w2), static_cast<double>(w1));
    params->w2_variation = w2;
    params->w1_variation = w1;
    return true;
}

// The mixing-time form; the record is then stored with fit type 4.
bool ask_mixing_times(SpectrumHeader* const* data_sets, int count, BuildupFitParams* params) {
    // fit_and_report_t2 later takes its number of points per peak from this field, so it must
    // match the columns filled in the series table.
    params->spectra = count;
    std::vector<std::string> names;
    std::vector<const char*> texts;
    for (int k = 0; k < count; ++k) names.push_back(data_set_name(data_sets[k]));
    // The pointers are taken only after names is complete. Growing the vector while collecting
    // them could move the strings and leave earlier pointers dangling.
    for (const std::string& n : names) texts.push_back(n.c_str());
    if (edit_individual_values(texts.data(), count, params->mixing_time.data(), "mixing times [s]") != 1)
        return false;
    params->fit_type = kBuildupFitT2;
    char path[512];
    // Storing the record is optional: without a session path or with a failed save the fit still
    // goes on with the values in memory.
    if (session_file_path(path, sizeof path, "build_fitpar") == 0) buildup_fitpar_save(params, path);
    return true;
}

// The hypothesis and volume lists of one data set, with its intensity scale.
struct SpectrumLists {
    std::vector<UserPeak> peaks;
    std::vector<VolumeRecord> volumes;
    double scale = 1.0;
};

bool read_lists(SpectrumHeader* h, SpectrumLists& lists) {
    const std::string name = data_set_name(h);
    // Both lists get their full capacity before reading. Record 0 is a header (peak count, volume
    // count and mark), and the peaks follow from 1.
    lists.peaks.assign(kHlistCapacity, UserPeak{});
    lists.volumes.assign(kHlistCapacity, VolumeRecord{});
    if (list_require(h, 16, ("hlist of " + name).c_str()) != 0) return false;
    if (read_hlist(h, lists.peaks) != 0 || check_list_ages(h) < 1) return false;
    if (list_require(h, 19, ("vlist of " + name).c_str()) != 0) return false;
    if (read_vlist(h, lists.volumes) < 0) return false;
    // A mark of 2 in the header record leaves the volumes unscaled. Otherwise the data set's own
    // intensity scale is applied when the values are collected.
    lists.scale = lists.volumes[0].mark == 2 ? 1.0 : fb_intensity_scale(h);
    return true;
}

// The shift keys of the kept records (record numbers of the full list),
// sorted by w1.
bool position_list(const SpectrumHeader* h, const std::vector<UserPeak>& peaks, const std::vector<std::uint8_t>* keep,
                   std::vector<std::int32_t>& keys) {
    keys.assign(3 * static_cast<std::size_t>(kKeyStride), 0);
    if (user_peaks_to_ppm_keys(h, peaks, keys, kKeyStride) < 0) return false;
    const int count = keys[0];
    int kept = 0;
    for (int k = 1; k <= count; ++k) {
        if (keep && !(*keep)[static_cast<std::size_t>(k)]) continue;
        ++kept;
        // Records move down within the same columns. Since kept never exceeds k, no unread record
        // is overwritten: keeping 1 and 3 of three records moves 3 into slot 2 and makes the count
        // 2.
        for (int c = 0; c < 3; ++c) keys[static_cast<std::size_t>(c * kKeyStride + kept)] = keys[static_cast<std::size_t>(c * kKeyStride + k)];
    }
    keys[0] = kept;
    // The end marks must be set again behind the shortened columns, where entries of dropped
    // records may still stand.
    for (int c = 0; c < 3; ++c) keys[static_cast<std::size_t>(c * kKeyStride + kept + 1)] = c < 2 ? kPpmKeyGuard : 0;
    // The sort takes the first and the last record, both inclusive, and the stride that ties the
    // three columns together. Fewer than two records need no sorting.
    if (kept >= 2) plist_sort(&keys[1], &keys[static_cast<std::size_t>(kept)], kKeyStride);
    return true;
}

// Spectrum k of the series: its lists inside the mapped region and the
// partners of the reference peaks among them.
bool collect_spectrum(SpectrumHeader* reference, SpectrumHeader* h, const Region* region,
                      const std::vector<std::int32_t>& reference_keys, int k, int tolerance_w2, int tolerance_w1,
                      std::vector<PeakSeries>& table) {
    SpectrumLists lists;
    if (!read_lists(h, lists)) return false;
    Region mapped = *region;
    if (region_align_2d(reference, h, region, &mapped) != 0) return false;
    const int count = lists.peaks[0].number;
    std::vector<std::uint8_t> keep(static_cast<std::size_t>(count) + 1, 0);
    for (int i = 1; i <= count; ++i)
        keep[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(user_peak_in_region(mapped, lists.peaks[static_cast<std::size_t>(i)]));
    // Volumes and peaks belong together by record number, so the same flags are applied to both.
    // The volumes go first, while the peak list still has the numbering the flags were made for.
    if (lists.volumes[0].count == count) compact_volume_records(lists.volumes, keep);
    if (compact_user_peaks(lists.peaks, keep) < 0) return false;
    std::vector<std::int32_t> keys;
    // No flags are passed here because the peak list is already compacted. The record numbers in
    // the keys therefore refer to the shortened list.
    if (!position_list(h, lists.peaks, nullptr, keys)) return false;
    const int n = static_cast<int>(table.size());
    // One entry per reference peak, from index 1. An entry left at zero means no partner, and
    // collect_peak_values then leaves that peak's value for this spectrum at zero.
    std::vector<int> matches(static_cast<std::size_t>(n) + 2, 0);
    sym_match_peaks(reference_keys.data(), keys.data(), matches.data(), tolerance_w2, tolerance_w1);
    collect_peak_values(lists.volumes.data(), static_cast<int>(lists.volumes.size()), n, k, matches.data() + 1,
                        lists.scale, table);
    return true;
}

}  // namespace

namespace {

std::atomic<BuildupFitRun> g_buildup_fit_run{nullptr};

}  // namespace

// Passing null brings the built-in fit back. The previous function is returned so that the caller
// can restore it.
BuildupFitRun buildup_fit_set_run(BuildupFitRun run) { return g_buildup_fit_run.exchange(run); }

int buildup_fit(SpectrumHeader* const* data_sets, const Region* region, const GrRect* rect, int count,
                BuildupFitParams* params, int pixmap, int* choice, char* result_path, int result_size) {
    // A function that was set receives the arguments as they came, before the checks below and
    // before any form opens.
    if (const BuildupFitRun run = g_buildup_fit_run.load())
        return run(data_sets, region, rect, count, params, pixmap, choice, result_path, result_size);
    if (!data_sets || !region || !rect || !params || !choice || count < 3) return -1;
    count = std::min(count, kBuildupMaxSpectra - 1);
    try {
        buildup_fitpar_load_or_default(params);
        if (!ask_tolerances(data_sets[0], params)) return -1;
        // The tolerances become whole millionths, the fraction cut off: 0.25 gives 250000.
        const int tolerance_w2 = static_cast<int>(params->w2_variation * 1000000.0);
        const int tolerance_w1 = static_cast<int>(params->w1_variation * 1000000.0);
        if (!ask_mixing_times(data_sets, count, params)) return -1;

        // The reference: its hypotheses inside the region are the common peaks.
        SpectrumHeader* reference = data_sets[0];
        // The reference lists are never compacted, only their keys are filtered. Its record
        // numbers thus stay valid for ref.volumes here and for ref.peaks in the report.
        SpectrumLists ref;
        if (!read_lists(reference, ref)) return -1;
        const int ref_count = ref.peaks[0].number;
        std::vector<std::uint8_t> keep(static_cast<std::size_t>(ref_count) + 1, 0);
        for (int i = 1; i <= ref_count; ++i)
            keep[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(user_peak_in_region(*region, ref.peaks[static_cast<std::size_t>(i)]));
        std::vector<std::int32_t> ref_keys;
        if (!position_list(reference, ref.peaks, &keep, ref_keys)) return -1;
        const int peaks = ref_keys[0];
        std::vector<PeakSeries> table;
        try {
            table.assign(static_cast<std::size_t>(peaks), PeakSeries{});
        } catch (const std::bad_alloc&) {
            error_process_file(16);
            return -1;
        }
        // The third key column holds the record numbers in sorted order. Row i of the table
        // belongs to ref_numbers[i], the link between table and peak list from here on.
        const std::vector<int> ref_numbers(ref_keys.begin() + 2 * kKeyStride + 1,
                                           ref_keys.begin() + 2 * kKeyStride + 1 + peaks);
        collect_peak_values(ref.volumes.data(), static_cast<int>(ref.volumes.size()), peaks, 0, ref_numbers.data(),
                            ref.scale, table);
        // Column k of the table belongs to data set k and to mixing time k. One spectrum that
        // cannot be read or mapped ends the whole command.
        for (int k = 1; k < count; ++k)
            if (!collect_spectrum(reference, data_sets[k], region, ref_keys, k, tolerance_w2, tolerance_w1, table))
                return -1;
        // Scaling needs the largest value over the whole series, so it has to wait until the last
        // column is filled.
        if (normalise_peak_series(peaks, count, table) != 0) return -1;
        fit_and_report_t2(params, table, peaks, ref_numbers.data(), ref.peaks.data(), reference, rect, pixmap, choice,
                          result_path, result_size);
        return 0;
    } catch (const std::bad_alloc&) {
        error_process_file(16);
        return -1;
    }
}
