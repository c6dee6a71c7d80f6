// The 1D deconvolution run: settings, the peaks of each method, the fit,
// the normalisation, the traces, the peak-list update and the report.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "data/fb_lib.h"
#include "data/region.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_2.h"
#include "numerics/lib_1d_jres.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/maxent/MaxEntInterface.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/deconvolution_1d.h"
#include "peaks/fit_adapter_1d.h"
#include "peaks/fit_record.h"
#include "peaks/jres_peaks.h"
#include "peaks/peak_define.h"
#include "peaks/peak_filters.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "vuvod/match_lib.h"
#include "vuvod/vuvod_select.h"

namespace {


// Turns the chosen method into the list of peak centres, labels and optional start volumes that
// the fit works on. get_deconvolution_peaks checks the data set, loads the exclusion regions,
// takes the largest value in the region and hands over to one collector: the data set's own or
// newly defined list, the FFT or linear-prediction finder, the J-resolved projection, or maximum
// entropy. Each collector appends to the vectors of one DeconPeaks in step, so index k means the
// same peak in all that are filled. The caller must pass an empty DeconPeaks and restore the saved
// list if it was detached.
bool strictly_inside(const Region* r, float w2) { return r->first_col < w2 && w2 < r->last_col; }

// Exclusion regions of the method (none for method 0 or mode 0) and the
// points with those regions set to 0. 0, or -1 when they cannot be loaded.
struct Exclusions {
    ExclusionRegion slots[kExclusionSlots]{};
    int count = 0;
    std::vector<std::int32_t> points;  // empty: no copy
};
int load_exclusions(const SpectrumHeader* h, const std::int32_t* data, int npts, int method, int mode, char* file,
                    Exclusions* ex) {
    // Picked peaks are used as they stand, so method 0 loads no regions. A batch run gets past
    // this as well, because its exclusion mode keeps the default 0.
    if (method == kDeconMarquardt || mode == 0) return 0;
    if (exclusions_load_save(ex->slots, &ex->count, file, 1, mode, 1, nullptr) != 0) return -1;
    ex->count = std::clamp(ex->count, 0, kExclusionSlots);
    if (ex->count > 0) {
        // The regions are zeroed in a copy, since the data set's own points are still displayed
        // and fitted.
        ex->points.assign(data, data + npts);
        regions_to_points_clamped(h, ex->points.data(), ex->slots, ex->count);
    }
    return 0;
}

// Peaks of the FFT (method 1) and linear-prediction (method 2) finders.
int finder_peaks(const SpectrumHeader* h, const Region* rg, const std::int32_t* src, int npts, int method,
                 double largest, double width_points, double fraction, const Exclusions& ex, DeconPeaks* pk) {
    std::vector<std::int32_t> clist(3 * static_cast<std::size_t>(kClistLength), 0);
    int count = 0;
    // The FFT finder gets a threshold of 0.5 % of the region's largest value: 1000000 gives 5000,
    // and a positive value below 200 truncates to 0. The linear-prediction finder takes no
    // threshold, width or fraction.
    const int r = method == kDeconFft
                      ? fit_jres_spectrum(src, npts, rg->first_col, rg->last_col, static_cast<int>(0.005 * largest),
                                          fraction, width_points, 0, 3, clist, &count, nullptr)
                      : fit_jres_minimum(src, npts, rg->first_col, rg->last_col, 3, 0, 3, clist, &count, nullptr,
                                         nullptr, npts);
    if (r < 0) return -1;
    if (ex.count > 0) exclude_clist_in_regions(h, clist.data(), &count, ex.slots, ex.count);
    // The finders give 1-based points.
    for (int k = 1; k < count - 1 && pk->count < kMaxDeconPeaks; ++k) {
        // The loop leaves out the first and last entries of clist: a count of 5 yields entries 1
        // to 3, a count of 2 or less yields none. The empty label is needed because show_traces
        // reads labels by peak index.
        pk->centres.push_back(clist[static_cast<std::size_t>(k)] - 1);
        pk->labels.emplace_back();
        ++pk->count;
    }
    return 0;
}

// Start volumes scaled so that the smallest one becomes the region's
// largest value; none when the smallest is 0.
void scale_start_volumes(std::vector<double>* v, double largest) {
    if (v->empty()) return;
    const double smallest = *std::min_element(v->begin(), v->end());
    if (smallest == 0.0) {
        v->clear();
        return;
    }
    // The ratios between the volumes are kept: 2 and 6 with a largest value of 100 become 100 and
    // 300.
    for (double& x : *v) x *= largest / smallest;
}

// The J-resolved peaks projected onto the spectrum (method 3).
int jres_peaks(const SpectrumHeader* h, const Region* rg, double largest, const Exclusions& ex, DeconPeaks* pk) {
    char path[kSettingsTextSize] = {};
    if (settings_load("fit_jres_spectrum", "%s", path) != 0) path[0] = '\0';
    // A remembered path is offered for editing, and the selection dialog opens if none is stored.
    // The path is saved before the file is read, so one that fails to open is offered again next
    // time.
    if (path[0] != '\0') {
        char answer[kSettingsTextSize] = {};
        if (ask_text("JRES spectrum", "JRES spectrum", path, answer, 60, sizeof answer) != 1) return -1;
        std::snprintf(path, sizeof path, "%s", answer);
    } else {
        char* list[2] = {};
        char buffer[4096] = {};
        // One 2D NMR spectrum of the spectra bases.
        if (general_data_select(list, buffer, 1, kDataTypeNmr, 2, kDataFromVuvod, "select one J-resolved spectrum",
                                nullptr) != 1 ||
            list[0] == nullptr)
            return -1;
        std::snprintf(path, sizeof path, "%s", list[0]);
    }
    settings_save("fit_jres_spectrum", "%s", path);
    double cluster = 1.0, coupling = 15.0;
    if (settings_load("fit_jres_cluster_size", "%F %F", &cluster, &coupling) != 0) {
        cluster = 1.0;
        coupling = 15.0;
    }
    if (edit_jres_peaklist(&cluster, &coupling) != 1) return -1;
    settings_save("fit_jres_cluster_size", "%F %F", cluster, coupling);
    SpectrumHeader jh{};
    jh.DataTypeCode = kDataNmr;
    if (fb_read(&jh, path) != 0) {
        file_error("could not open JRes spectrum", path);
        return -1;
    }
    std::vector<UserPeak> hl(kJresOutputRecords), out(kJresOutputRecords);
    std::vector<VolumeRecord> vl(kJresOutputRecords), outv(kJresOutputRecords);
    if (read_hlist(&jh, hl) != 0) {
        msg_info("could not load peaks from JRES");
        return -1;
    }
    // Record 0 carries the number of peaks and the peaks start at 1. The same holds for out, which
    // is why its count is limited to one less than the array size.
    if (hl[0].number <= 0) {
        msg_info("JRES peaklist is empty");
        return -1;
    }
    const bool volumes = read_vlist(&jh, vl) >= 0;
    jres_peaks_to_1d(&jh, hl.data(), volumes ? vl.data() : nullptr, h, out.data(), outv.data(),
                     static_cast<float>(cluster), static_cast<float>(coupling));
    if (ex.count > 0) exclude_user_peaks_in_regions(h, out.data(), outv.data(), ex.slots, ex.count);
    const int n = std::clamp<int>(out[0].number, 0, kJresOutputRecords - 1);
    for (int k = 1; k <= n && pk->count < kMaxDeconPeaks; ++k) {
        const UserPeak& u = out[static_cast<std::size_t>(k)];
        if (!strictly_inside(rg, u.w2)) continue;
        pk->centres.push_back(static_cast<int>(u.w2 + 0.5f));
        pk->start_volumes.push_back(outv[static_cast<std::size_t>(k)].intensity);
        // One byte longer than the field, so that a name filling it completely still ends in a
        // zero.
        char name[sizeof u.name + 1] = {};
        std::memcpy(name, u.name, sizeof u.name);
        pk->labels.emplace_back(name);
        ++pk->count;
    }
    scale_start_volumes(&pk->start_volumes, largest);
    return 0;
}

// The maximum-entropy peaks (methods 4 and 5).
int maxent_peaks(SpectrumHeader* h, const Region* rg, const std::int32_t* data, int npts, int threshold,
                 double width_hz, double fraction, const Exclusions& ex, DeconPeaks* pk) {
    const float widths[2] = {static_cast<float>(2.0 * width_hz), 0.0f};
    std::vector<PeakRecord> peaks;
    int count = 0;
    MaxEntResult result{};
    if (maxent_deconvolve(h, rg, widths, static_cast<float>(fraction), 0, 0, 3.5, threshold, nullptr, {}, {}, &peaks,
                          &count, &result) < 0)
        return -1;
    char text[1024] = {};
    // A message from MaxEnt does not end the run: the text and, if it can be written, the report
    // are shown, and the peaks returned are still used.
    if (maxent_error_text(&result, text, sizeof text) != 0) {
        msg_info(text);
        char path[kSessionPathSize];
        if (session_file_path(path, sizeof path, kMaxentResultFile) == 0 && maxent_result_report(&result, path) == 0)
            show_text_window(path, 0, -1);
    }
    count = std::clamp(count, 0, static_cast<int>(peaks.size()));
    if (ex.count > 0) exclude_peaks_in_regions(h, peaks.data(), &count, ex.slots, ex.count);
    peaks.resize(static_cast<std::size_t>(std::min(count, kMaxDeconPeaks)));
    double top_data = 0.0, top_volume = 0.0;
    for (const PeakRecord& p : peaks) {
        // w2 is a 1-based point; the centre is its 0-based index.
        const int c = std::clamp(static_cast<int>(p.w2 + 0.5f) - 1, 0, std::max(npts - 1, 0));
        pk->centres.push_back(c);
        pk->start_volumes.push_back(p.volume);
        char name[sizeof p.name + 1] = {};
        std::memcpy(name, p.name, sizeof p.name);
        pk->labels.emplace_back(name);
        top_data = std::max(top_data, static_cast<double>(data[c]));
        top_volume = std::max(top_volume, p.volume);
    }
    // Here the largest volume is the reference, unlike in scale_start_volumes: volumes 2 and 8
    // with a highest centre value of 400 become 100 and 400. A largest volume of 0 cannot be
    // scaled, so the fit gets no start volumes.
    if (top_volume == 0.0)
        pk->start_volumes.clear();
    else
        for (double& v : pk->start_volumes) v *= top_data / top_volume;
    // The count must be read before the list is moved into fit, where maxent_lines later looks up
    // peak k.
    pk->count = static_cast<int>(peaks.size());
    pk->fit = std::move(peaks);
    pk->own_list = false;
    return 0;
}

}  // namespace

// --- the peaks ---------------------------------------------------------------------------

int get_peaks_to_process(ViewerState*, ViewerObject* o, int i, const std::int32_t* data, int use_current,
                         int manual, DeconPeaks* pk, bool want_labels) {
    const Region* rg = object_data_region(o, i);
    if (rg == nullptr || pk == nullptr) return -1;
    const int npts = object_data_point_count(o, i);
    const PeakRecord* list = peak_list(o, i);
    const int n = peak_count(o, i);
    pk->saved.assign(list, list + (list != nullptr ? n : 0));
    bool own = true;
    if (manual) {
        // The question appears only if the caller allows the current list and it is not empty;
        // otherwise a new definition starts at once.
        bool use = use_current && n > 0 && ask_yes_no("Use already picked peaks (in current region) ? ") == 1;
        if (!use) {
            // Emptying the list lets the new definition start from nothing. The old records
            // survive in pk->saved, and saved_taken tells restore_saved_list to put them back.
            set_peak_list(o, i, {});
            pk->saved_taken = true;
            ShellRecord* shell = CurrentWindowGet();
            show_attention("Now define all peaks in current visible region");
            o->data_sets[i].peak_flags[0] = 1;
            redraw_overlay(shell, o);
            define_peaks_interactively(shell, o);
            // Fetched again because the earlier pointer dates from before the list was replaced.
            // The copy in fit is needed since restoring overwrites these records.
            const PeakRecord* now = peak_list(o, i);
            pk->fit.assign(now, now + (now != nullptr ? peak_count(o, i) : 0));
            own = false;
        }
    }
    pk->own_list = own;
    const std::vector<PeakRecord>& fit = own ? pk->saved : pk->fit;
    for (const PeakRecord& p : fit) {
        // Peaks are taken in list order with both region borders excluded. store_volumes repeats
        // this walk to find the record of each result, so a change here must be made there too.
        if (!strictly_inside(rg, p.w2) || pk->count >= kMaxDeconPeaks) continue;
        // w2 counts from 1 and the data index from 0, which the search range absorbs: w2 = 101.4
        // gives 101, and indices 99 to 102 are tried, including 100, the index of point 101.
        pk->centres.push_back(find_local_maximum(data, npts, static_cast<int>(p.w2)));
        pk->labels.emplace_back(want_labels && p.name[0] != '\0' ? std::string(p.name, strnlen(p.name, sizeof p.name))
                                                                  : std::string());
        ++pk->count;
    }
    return 0;
}

// On a negative return pk may be partly filled and the data set's list detached, so the caller has
// to call restore_saved_list in that case too.
int get_deconvolution_peaks(ViewerState* state, ViewerObject* o, int i, int method, int exclusion_mode,
                            char* exclusion_file, double width_points, double fraction, DeconPeaks* pk) {
    SpectrumHeader* h = object_data_header(o, i);
    const Region* rg = object_data_region(o, i);
    const std::int32_t* data = object_data_points(o, i);
    const int npts = object_data_point_count(o, i);
    if (h == nullptr || rg == nullptr || data == nullptr || npts < 1 || pk == nullptr) return -1;
    Exclusions ex;
    if (load_exclusions(h, data, npts, method, exclusion_mode, exclusion_file, &ex) != 0) return -1;
    const std::int32_t* src = ex.points.empty() ? data : ex.points.data();
    double largest = 0.0;
    // Region columns count from 1: columns 1 to 100 become indices 0 to 99. Clamping keeps the
    // range inside the data, and excluded points count as 0 in the maximum.
    const int lo = std::clamp(rg->first_col - 1, 0, npts - 1), hi = std::clamp(rg->last_col - 1, 0, npts - 1);
    if (lo <= hi) largest = *std::max_element(src + lo, src + hi + 1);
    try {
        switch (method) {
            case kDeconMarquardt: return get_peaks_to_process(state, o, i, data, 1, 1, pk, true);
            case kDeconFft:
            case kDeconLp: return finder_peaks(h, rg, src, npts, method, largest, width_points, fraction, ex, pk);
            case kDeconJres: return jres_peaks(h, rg, largest, ex, pk);
            case kDeconMaxent:
            case kDeconMaxentMarquardt:
                // This is a plain copy: the list stays attached and saved_taken false, so a later
                // restore_saved_list does nothing.
                pk->saved.assign(peak_list(o, i), peak_list(o, i) + peak_count(o, i));
                // The width goes back from points to Hz: 4 points at 0.25 Hz per point are 1 Hz.
                // Exclusions are applied to the resulting peaks, not to the data passed here.
                return maxent_peaks(h, rg, data, npts, data_set_threshold(o, i), width_points * h->hz_per_point[1],
                                    fraction, ex, pk);
            case kDeconGivenPeaks: return get_peaks_to_process(state, o, i, data, 1, 0, pk, true);
            default: return -1;
        }
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}
