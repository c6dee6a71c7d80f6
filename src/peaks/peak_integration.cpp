/*
 * Computes peak volumes either by shape (a line fit around a 1D peak, segmentation for 2D and 3D)
 * or by summing the data points of an area, and writes them into the peak list. The commands
 * resolve the viewer's current object, then work on one peak chosen with the cursor or on a range
 * of data sets. Raw 1D and 2D sums are multiplied by fb_intensity_scale, while 3D volumes return
 * through a stored and reloaded list. For 1D data a fit record, where present, also receives the
 * point range and running integral of the peak.
 */
#include "peaks/peak_integration.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/io_seg_int.h"
#include "data/region.h"
#include "display/mouse_lib.h"
#include "forms/edit_vexa.h"
#include "numerics/sym_lib.h"
#include "patterns/list_lib.h"
#include "patterns/pick_3d.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_area_cmds.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lineshape_fit.h"
#include "peaks/peak_lists.h"
#include "data/peak_records.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// Empties a data set's fit record and gives it n zeroed entries; no record
// is nothing to do. -1 when the entries cannot be had ("out of memory").
int reset_fit_record(FitRecord* fits, int n) {
    // A missing record counts as success, so callers go on and test the pointer again before they
    // store an entry.
    if (fits == nullptr) return 0;
    free_fit_records(fits);
    try {
        // Entry k belongs to peak k of the list. The loops over all peaks index by this directly,
        // so the number of entries must equal the peak count.
        fits->entries.assign(static_cast<std::size_t>(n), FitEntry{});
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    fits->count = n;
    fits->valid = 1;
    return 0;
}

constexpr int kBit19 = 1 << 19;
constexpr const char kRegionKey[] = "int_peak_region";
constexpr const char kNotNmr[] = "this command can only be applied to NMR spectra";

ShellRecord* shell_of(void* client) { return static_cast<ShellRecord*>(client); }

// The cluster routines take the column list as one flat run of integers, three columns of
// kPlistLength each.
std::span<std::int32_t> words(ColumnPeakList& list) { return std::span<std::int32_t>(list.data, 3 * kPlistLength); }

// Running integral over data points first .. first + n - 1: 0 first, then
// the sum of the points after the first one.
std::vector<double> running_integral(const std::int32_t* data, int first, int n) {
    // Holds at least one value, so back() is valid even for n of 0 or less. For points 5, 7, 1 the
    // result is 0, 7, 8. The sum is kept in double because 32-bit integers could overflow.
    std::vector<double> r(static_cast<std::size_t>(std::max(n, 1)), 0.0);
    for (int k = 1; k < n; ++k) r[static_cast<std::size_t>(k)] = r[static_cast<std::size_t>(k - 1)] + data[first + k];
    return r;
}

void show_failures(int failed) {
    if (failed <= 0) return;
    if (failed == 1) {
        msg_info(kShapeFailedOne);
        return;
    }
    char text[200];
    std::snprintf(text, sizeof text, kShapeFailedMany, failed);
    msg_info(text);
}

// Segmentation volumes of the peaks of a 2D data set, block by block (the
// header's settings as they are, mode 2). The failure count, or -1 when
// the data cannot be read or the lists cannot be built.
int segment_volumes_2d(SpectrumHeader* h, PeakRecord* peaks, int count) {
    // The descriptor stays open across all blocks, so each way out after this point, the
    // allocation failure included, has to close it.
    const int fd = io_open_2d_data(h);
    if (fd < 0) return -1;
    int failed = 0;
    try {
        // Regions are 1-based and inclusive: rows 1 to SI[0], columns 1 to SI[1].
        const Region all{1, h->SI[0], 1, h->SI[1]};
        auto plist = std::make_unique<ColumnPeakList>();
        auto clist = std::make_unique<ColumnPeakList>();
        // Peaks go through in blocks of at most kShapeBlockPeaks, which bounds the working lists;
        // one peak more than a full block makes a second block of a single peak.
        for (int first = 0; first < count; first += kShapeBlockPeaks) {
            const int m = std::min(kShapeBlockPeaks, count - first);
            const std::span<PeakRecord> block(peaks + first, static_cast<std::size_t>(m));
            std::vector<UserPeak> user(static_cast<std::size_t>(m) + 1, UserPeak{});
            std::vector<VolumeRecord> vlist(static_cast<std::size_t>(m) + 1, VolumeRecord{});
            peaks_to_user_peaks(block, user);
            peaks_to_vlist(block, vlist);
            int cn = 0;
            // The conversion must take over all m peaks, otherwise volumes could no longer be
            // matched to peaks by index, so a different count ends the run.
            if (peaks_to_clist(block, words(*plist), kPlistLength) != m ||
                clist_single_clusters(plist.get(), m + 2, clist.get(), &cn) != 0) {
                ::close(fd);
                return -1;
            }
            std::vector<ClusterInfo> infos(static_cast<std::size_t>(m) + 2, ClusterInfo{});
            clist_cluster_stats(clist.get(), cn, infos);
            // Works on the cluster statistics just computed, so it has to follow them and precede
            // the integration that reads the records.
            sym_link_cluster_partners(h, infos.data());
            // The integration reads the cluster records as plain 32-bit words, so the layout of
            // ClusterInfo and kClusterRecordWords must change together.
            const auto* info_words = reinterpret_cast<const std::int32_t*>(infos.data());
            const int r = segment_integrate_2d(
                h, &all, nullptr, fd, words(*clist), std::span(info_words, infos.size() * kClusterRecordWords),
                std::as_bytes(std::span<const UserPeak>(user)), std::as_writable_bytes(std::span<VolumeRecord>(vlist)), 2,
                0);
            // A negative result is fatal, while zero or more is the number of peaks that failed in
            // this block and is added to the total.
            if (r < 0) {
                ::close(fd);
                return -1;
            }
            failed += r;
            // Slot 0 of the volume list is not a peak: block peak k is at k + 1, hence the extra
            // element above. The volumes are still raw here; the callers apply the intensity
            // scale.
            for (int k = 0; k < m; ++k) block[static_cast<std::size_t>(k)].volume = vlist[static_cast<std::size_t>(k) + 1].volume;
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return -1;
    }
    ::close(fd);
    return failed;
}

// The whole 2D spectrum at full resolution (the in-memory sizes set to the
// full size for the read). Empty when it cannot be read.
std::vector<std::int32_t> read_full_2d(SpectrumHeader* h) {
    std::vector<std::int32_t> m;
    const int fd = io_open_2d_data(h);
    if (fd < 0) return m;
    // The display keeps using these sizes after the read, so they are put back on success, on a
    // read error and on an allocation failure alike.
    const std::int32_t saved[2] = {h->reduced_size[0], h->reduced_size[1]};
    try {
        // Both factors are widened before multiplying, so a large spectrum does not overflow int.
        // The allocation comes before the header sizes are changed.
        m.assign(static_cast<std::size_t>(h->SI[0]) * static_cast<std::size_t>(h->SI[1]), 0);
        h->reduced_size[0] = h->SI[0];
        h->reduced_size[1] = h->SI[1];
        const Region all{1, h->SI[0], 1, h->SI[1]};
        // A partly filled matrix is discarded, because emptiness is the callers' sole sign of
        // failure.
        if (io_read_2d_submatrices(h, &all, fd, m, nullptr) != 0) m.clear();
    } catch (const std::bad_alloc&) {
        m.clear();
        out_of_memory();
    }
    h->reduced_size[0] = saved[0];
    h->reduced_size[1] = saved[1];
    ::close(fd);
    return m;
}

// Sum of rows r0 .. r1 and columns c0 .. c1 (1-based, inclusive).
double box_sum(const std::vector<std::int32_t>& m, int columns, int r0, int r1, int c0, int c1) {
    // The columns argument is the row stride of the matrix: with 4 columns, row 2 and column 3 is
    // element 1 * 4 + 2 = 6. Reversed bounds give 0. The bounds are not checked, so callers must
    // keep them inside the matrix.
    double s = 0.0;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            s += m[static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c - 1)];
    return s;
}

// An area entry of the fit record over points lo .. hi (1-based).
void fill_area_entry(FitEntry* e, const PeakRecord& p, const std::int32_t* data, int lo, int hi, double volume) {
    e->peak = p;
    // Turns the 1-based inclusive range into a 0-based start and an end one past the last point:
    // lo 10 and hi 14 give first 9, last 14 and 5 points.
    e->first = lo - 1;
    e->last = hi;
    // An empty range still counts as one point, which matches the single 0 that running_integral
    // returns for it.
    e->points = std::max(hi - lo + 1, 1);
    e->running = running_integral(data, lo - 1, e->points);
    e->volume = volume;
}

// The command object of the single-peak commands, its first shown data set
// and the peak the user clicks. -1 when there is none.
int pick_peak(ShellRecord* shell, ViewerObject** object, int* i) {
    *object = current_spectrum_object(shell_viewer_state(shell), 0, nullptr);
    if (*object == nullptr) return -1;
    *i = first_shown_data_set(*object);
    if (peak_count(*object, *i) < 1) {
        msg_no_peaks();
        return -1;
    }
    // This merely shows the prompt; the click itself is read by the caller through peak_cursor
    // once it has claimed the window.
    show_attention("Select a peak (left click)");
    return 0;
}

}  // namespace

// --- shared steps -------------------------------------------------------------------------

int data_set_range_for_command(ViewerObject* o, int* first, int* end) {
    // The range is half-open. An answer of 1 covers all data sets; other answers give the first
    // shown one, so with data set 2 shown first the range is 2 to 3. The answer is returned
    // because callers treat empty lists differently in the two cases.
    const int all = ask_apply_all(o, 0);
    if (all == 1) {
        *first = 0;
        *end = o->data_set_count;
    } else {
        *first = first_shown_data_set(o);
        *end = *first + 1;
    }
    return all;
}

// Finds the entry of a peak by its w2 position or appends a new one, so integrating the same peak
// again reuses its entry. Appending may move the entries in memory, which makes pointers from
// earlier calls invalid.
FitEntry* fit_record_entry(FitRecord* record, const PeakRecord* peak) {
    if (record == nullptr || peak == nullptr) return nullptr;
    for (FitEntry& e : record->entries)
        if (e.peak.w2 == peak->w2) return &e;
    try {
        record->entries.emplace_back();
    } catch (const std::bad_alloc&) {
        out_of_memory();
        return nullptr;
    }
    // The record carries its own count beside the vector, and the two must agree after each
    // append.
    record->count = static_cast<std::int32_t>(record->entries.size());
    record->entries.back().peak = *peak;
    return &record->entries.back();
}

// Fits the line at point p within 50 points on either side and returns the scaled volume. data[p]
// is read unchecked, so callers must have tested p against the point count. With an entry given,
// it also records which points the fit used.
double shape_volume_1d(ViewerObject* o, int i, int p, FitEntry* entry) {
    SpectrumHeader* h = object_data_header(o, i);
    const std::int32_t* data = object_data_points(o, i);
    std::int32_t buffer[kShapeWindow] = {};
    const double v =
        peak_lineshape_fit_single(h, p, data[p], data, buffer, p - 50, p + 50, kLineshapeModeShape) * fb_intensity_scale(h);
    h->status_bits |= kBit19;
    if (entry != nullptr) {
        // The fit leaves its curve in the buffer; the zeros at both ends are trimmed to find the
        // points it covers. For p = 200 with values at 40 to 60, n is 21, first becomes 190 and
        // last 211.
        int lo = 0, hi = kShapeWindow - 1;
        while (lo < kShapeWindow && buffer[lo] == 0) ++lo;
        while (hi > 0 && buffer[hi] == 0) --hi;
        // A buffer of nothing but zeros would leave the indices crossed, so it is reduced to a
        // single point.
        if (lo == kShapeWindow) lo = hi = 0;
        const int n = std::max(hi - lo + 1, 1);
        // The window starts at p - 50 unless the data begin after that.
        const int start = std::max(p - 50, 0) + lo;
        entry->points = n;
        entry->first = start;
        entry->last = start + n;
        // The integral stops at the end of the data even if the window reaches past it; the resize
        // below then repeats the last value until there are n of them, as points promises.
        entry->running = running_integral(data, start, std::min(n, object_data_point_count(o, i) - start));
        entry->running.resize(static_cast<std::size_t>(n), entry->running.back());
        entry->volume = v;
    }
    return v;
}

// Covers data sets first to last - 1, cut off at the object's own count, and chooses the method by
// the kind of the object. Data sets without peaks are passed over.
void integrate_peaks_by_shape(ViewerObject* o, int first, int last) {
    for (int j = first; j < last && j < o->data_set_count; ++j) {
        const int n = peak_count(o, j);
        if (n < 1) continue;
        SpectrumHeader* h = object_data_header(o, j);
        PeakRecord* peaks = peak_list(o, j);
        const int kind = o->kind & ~0x80;
        if (kind == kPeakKind1dNmr) {
            FitRecord* fits = data_set_fit_record(o, j);
            if (reset_fit_record(fits, n) < 0) continue;
            const int npts = object_data_point_count(o, j);
            show_progress("integrating peaks", 0, n);
            for (int k = 0; k < n; ++k) {
                if (k % 10 == 0) show_progress(nullptr, k, n);
                // Adding one half before the cut rounds to the nearest point: 412.6 becomes 413.
                const int p = static_cast<int>(peaks[k].w2 + 0.5f);
                // A peak outside the data keeps its old volume, and its fit entry stays zeroed so
                // that later entries still line up with their peaks.
                if (p < 0 || p >= npts) continue;
                FitEntry* e = fits != nullptr ? &fits->entries[static_cast<std::size_t>(k)] : nullptr;
                if (e != nullptr) e->peak = peaks[k];
                peaks[k].volume = shape_volume_1d(o, j, p, e);
            }
            show_progress(nullptr, n, n);
            store_peak_list(o, j);
        } else if (kind == kPeakKind2dNmr) {
            // The volumes come back unscaled and are multiplied by the intensity scale below,
            // after the failures have been reported. A negative result ends the whole run,
            // including the data sets still to come.
            const int failed = segment_volumes_2d(h, peaks, n);
            if (failed < 0) {
                msg_info("calculation failed");
                return;
            }
            show_failures(failed);
            const double scale = fb_intensity_scale(h);
            for (int k = 0; k < n; ++k) peaks[k].volume *= scale;
            o->data_sets[j].peak_flags[0] = 1;
            store_peak_list(o, j);
        } else if (kind == kPeakKind3d) {
            // The 3D integration is handed no peak pointer, so the list must be stored before it
            // and loaded again after it. The peaks pointer taken above should not be used past the
            // reload.
            store_peak_list(o, j);
            DataSet3D* cube = object_cube(o, j);
            if (cube == nullptr) continue;
            const CubeRegion all = cube3d_whole_region(&cube->cube_header);
            const int fd = ::open(cube->cube_header.path, O_RDONLY);
            // A failed open skips the integration through the short circuit and shares its
            // message; the descriptor is closed only if it was opened.
            if (fd < 0 || integrate_3d_hlist(&cube->cube_header, &all, fd) < 0) msg_info("Error calculating 3D volumes");
            if (fd >= 0) ::close(fd);
            // The reload brings absolute volumes: it scales a list of raw sums
            // by 2^NC_proc itself, so no second factor is applied here.
            reload_peak_list(o, j);
            o->data_sets[j].peak_flags[0] = 1;
        }
        o->data_sets[j].peak_flags[2] = 1;
        o->data_sets[j].peaks_changed = 1;
    }
}

// --- the commands --------------------------------------------------------------------------

// The display's axis transform clears the second step of a 1D header, so
// that one is only read when the first is 0; W / SI when both are.
double ppm_per_point_1d(const SpectrumHeader* h) {
    // A sign is dropped because the result serves as a width. With both steps 0, a width of 10
    // over 1000 points gives 0.01. Without a size the result is 0, so callers must test it before
    // dividing.
    if (h->step[0] != 0.0f) return std::fabs(h->step[0]);
    if (h->step[1] != 0.0f) return std::fabs(h->step[1]);
    return h->SI[0] > 0 ? std::fabs(static_cast<double>(h->width[0]) / h->SI[0]) : 0.0;
}

namespace {

// Marks the data set's peaks as changed with the values shown.
void mark_integrated(ViewerObject* o, int i) {
    // The viewer state is taken from the current window and may be missing, in which case the data
    // set alone is marked.
    ViewerState* state = shell_viewer_state(CurrentWindowGet());
    o->data_sets[i].peak_flags[2] = 1;
    if (state != nullptr) state->peak_flags[2] = 1;
    o->data_sets[i].peaks_changed = 1;
}

// The 1D area sum of points lo .. hi (1-based, inclusive) x scale.
double area_sum_1d(const std::int32_t* data, int lo, int hi, double scale) {
    // Point k is data[k - 1], so lo 3 and hi 5 add data[2] to data[4]. With hi below lo the sum is
    // 0.
    double s = 0.0;
    for (int k = lo; k <= hi; ++k) s += data[k - 1];
    return s * scale;
}

}  // namespace

// Integrates one clicked peak by its line shape. The window is claimed before the cursor runs and
// released before the final redraw, and nothing is changed until a valid peak index has come back.
void integrate_peak_by_shape_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    ViewerObject* o = nullptr;
    int i = 0;
    if (pick_peak(shell, &o, &i) != 0) return;
    CommandClaim claim(shell, kCommandInteractive, 0);
    if (!claim.claimed()) return;
    const int idx = peak_cursor(shell, o, 3, nullptr, 0);
    if (idx < 0 || idx >= peak_count(o, i)) return;
    PeakRecord* peak = &peak_list(o, i)[idx];
    SpectrumHeader* h = object_data_header(o, i);
    if (h->dim_code == 1) {
        FitRecord* fits = data_set_fit_record(o, i);
        FitEntry* e = nullptr;
        // Having no fit record is acceptable and e stays null; having one but failing to get an
        // entry ends the command before the volume changes.
        if (fits != nullptr && (e = fit_record_entry(fits, peak)) == nullptr) return;
        peak = &peak_list(o, i)[idx];
        const int p = static_cast<int>(peak->w2 + 0.5f);
        if (p < 0 || p >= object_data_point_count(o, i)) return;
        peak->volume = shape_volume_1d(o, i, p, e);
        if (e != nullptr) {
            // Copied after the volume is assigned, so the entry's peak carries the new value.
            e->peak = *peak;
            fits->valid = 1;
        }
    } else if (h->dim_code == 2) {
        // Kept so that a failed calculation can put the peak's former volume back.
        const double volume = peak->volume;
        // Passing the address of this one peak with a count of 1 makes the block routine treat it
        // as a list of its own.
        const int failed = segment_volumes_2d(h, peak, 1);
        if (failed < 0) {
            peak->volume = volume;
            claim.release();
            msg_info("calculation failed");
            return;
        }
        show_failures(failed);
        peak->volume *= fb_intensity_scale(h);
        o->data_sets[i].peak_flags[0] = 1;
        h->status_bits |= kBit19;
    }
    mark_integrated(o, i);
    claim.release();
    redraw_overlay(shell, o);
}

// Integrates the peaks of one or all data sets by shape. The kind is tested before the range is
// asked for, so an unsuitable object gets a message instead of a question.
void integrate_all_by_shape_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* o = current_spectrum_object(state, 1, nullptr);
    if (o == nullptr) return;
    const int kind = o->kind & ~0x80;
    if (kind != kPeakKind1dNmr && kind != kPeakKind2dNmr && kind != kPeakKind3d) {
        msg_info(kNotNmr);
        return;
    }
    int first = 0, end = 0;
    data_set_range_for_command(o, &first, &end);
    if (peak_count(o, first_shown_data_set(o)) < 1) {
        msg_no_peaks();
        return;
    }
    integrate_peaks_by_shape(o, first, end);
    state->peak_flags[2] = 0;
    redraw_overlay(shell, o);
}

// Integrates one clicked peak over a box drawn with the mouse. The peak is chosen first, then the
// box, and the box must contain the peak or the command ends with its volume unchanged.
void integrate_peak_by_area_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    ViewerObject* o = nullptr;
    int i = 0;
    if (pick_peak(shell, &o, &i) != 0) return;
    CommandClaim claim(shell, kCommandInteractive, 0);
    if (!claim.claimed()) return;
    const int idx = peak_cursor(shell, o, 3, nullptr, 0);
    if (idx < 0 || idx >= peak_count(o, i)) return;
    SpectrumHeader* h = object_data_header(o, i);
    show_attention("define area");
    // The mouse works on a copy that starts as the displayed region, so drawing the box does not
    // alter the region on screen.
    Region box = *object_data_region(o, i);
    if (mouse_define_zoom_region(h, &box, object_data_rect(o, i), 0) != 1) return;
    PeakRecord* peak = &peak_list(o, i)[idx];
    const bool two_d = h->dim_code == 2;
    if (!(two_d ? peak_inside_region_2d(&box, peak) : peak_inside_range(&box, peak))) {
        claim.release();
        msg_info("peak must be in region");
        return;
    }
    const double scale = fb_intensity_scale(h);
    if (two_d) {
        // The box is summed with SI[1] as row stride, so the matrix has to be read at full size,
        // not at the reduced size of the display.
        const std::vector<std::int32_t> m = read_full_2d(h);
        if (m.empty()) return;
        peak->volume = box_sum(m, h->SI[1], box.first_row, box.last_row, box.first_col, box.last_col) * scale;
    } else {
        const std::int32_t* data = object_data_points(o, i);
        // The drawn range is cut to the existing points: a box from -3 to 20 over 16 points
        // becomes 1 to 16.
        const int lo = std::max(box.first_col, 1), hi = std::min(box.last_col, object_data_point_count(o, i));
        peak->volume = area_sum_1d(data, lo, hi, scale);
        FitRecord* fits = data_set_fit_record(o, i);
        if (fits != nullptr) {
            const PeakRecord copy = *peak;
            FitEntry* e = fit_record_entry(fits, &copy);
            if (e == nullptr) return;
            fill_area_entry(e, copy, data, lo, hi, copy.volume);
            // This entry keeps hi - lo points, one fewer than fill_area_entry sets: for 10 to 14
            // the running integral is shortened from 5 values to 4.
            e->points = std::max(hi - lo, 1);
            e->running.resize(static_cast<std::size_t>(e->points));
            fits->valid = 1;
        }
    }
    mark_integrated(o, i);
    o->data_sets[i].peak_flags[0] = 1;
    claim.release();
    redraw_overlay(shell, o);
}

// Sums an area of fixed ppm size around the peaks of one or all data sets. The range is asked for
// first, then the area sizes, which are converted to points separately for each data set because
// the ppm per point can differ.
void integrate_all_by_area_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* o = centre_command_object(state);
    if (o == nullptr) return;
    int first = 0, end = 0;
    const int all = data_set_range_for_command(o, &first, &end);
    // An empty list stops the command here if a single data set was chosen; with all of them the
    // loop skips the empty ones.
    if (all != 1 && peak_count(o, first) < 1) {
        msg_no_peaks();
        return;
    }
    float area[2] = {0.05f, 0.05f};
    // A setting that reads only in part may have changed one of the two values, so both return to
    // the default together.
    if (settings_load(kRegionKey, "%f %f", &area[0], &area[1]) != 0) area[0] = area[1] = 0.05f;
    SpectrumHeader* h0 = object_data_header(o, first);
    if (h0 == nullptr ||
        edit_peak_area_integration(&area[0], &area[1], h0->dim_code == 1 ? 1 : 2, std::span<char>()) != 1)
        return;
    // Saved once the form is confirmed, so a cancelled form leaves the stored sizes as they were.
    settings_save(kRegionKey, "%f %f", area[0], area[1]);
    for (int j = first; j < end; ++j) {
        const int n = peak_count(o, j);
        if (n < 1) {
            if (all != 1) {
                msg_no_peaks();
                return;
            }
            continue;
        }
        SpectrumHeader* h = object_data_header(o, j);
        PeakRecord* peaks = peak_list(o, j);
        const double scale = fb_intensity_scale(h);
        if (h->dim_code == 1) {
            const std::int32_t* data = object_data_points(o, j);
            const int npts = object_data_point_count(o, j);
            const double step = ppm_per_point_1d(h);
            // Half the area width in points; 1D data use the second size. With 0.05 ppm and 0.01
            // ppm per point it is 2.5. An unknown step gives 0, which leaves the one point nearest
            // the peak.
            const double hw = step != 0.0 ? area[1] * 0.5 / step : 0.0;
            FitRecord* fits = data_set_fit_record(o, j);
            if (reset_fit_record(fits, n) < 0) continue;
            for (int k = 0; k < n; ++k) {
                // For a peak at 100 and a half width of 2.5, lo is 98 and hi is 103. Both are cut
                // to 1 and the number of points.
                const int lo = std::max(1, static_cast<int>(peaks[k].w2 + 0.5 - hw));
                const int hi = std::min(npts, static_cast<int>(peaks[k].w2 + 0.5 + hw));
                // A peak beyond the end of the data leaves hi below lo; lo - 1 then stands for the
                // empty range and the volume is 0.
                peaks[k].volume = area_sum_1d(data, lo, std::max(hi, lo - 1), scale);
                if (fits != nullptr) fill_area_entry(&fits->entries[static_cast<std::size_t>(k)], peaks[k], data, lo, hi,
                                                     peaks[k].volume);
            }
            if (fits == nullptr) {
                state->peak_flags[2] = 1;
                o->data_sets[j].peak_flags[2] = 1;
            }
        } else {
            // Read once per data set and shared by its peaks; a spectrum that cannot be read is
            // passed over with its volumes unchanged.
            const std::vector<std::int32_t> m = read_full_2d(h);
            if (m.empty()) continue;
            // The first size and step belong to the rows, the second to the columns. A step of 0
            // gives a half width of 0 instead of a division by zero.
            const double h1 = h->step[0] != 0.0f ? area[0] * 0.5 / std::fabs(h->step[0]) : 0.0;
            const double h2 = h->step[1] != 0.0f ? area[1] * 0.5 / std::fabs(h->step[1]) : 0.0;
            for (int k = 0; k < n; ++k) {
                // w1 selects the rows and w2 the columns. Clamping keeps box_sum inside the
                // matrix: with w1 at 2 and h1 at 4 the rows run from 1 to 6.
                const int r0 = std::max(1, static_cast<int>(peaks[k].w1 + 0.5 - h1));
                const int r1 = std::min(h->SI[0], static_cast<int>(peaks[k].w1 + 0.5 + h1));
                const int c0 = std::max(1, static_cast<int>(peaks[k].w2 + 0.5 - h2));
                const int c1 = std::min(h->SI[1], static_cast<int>(peaks[k].w2 + 0.5 + h2));
                peaks[k].volume = box_sum(m, h->SI[1], r0, r1, c0, c1) * scale;
            }
            state->peak_flags[2] = 1;
            o->data_sets[j].peak_flags[2] = 1;
        }
        o->data_sets[j].peaks_changed = 1;
        o->data_sets[j].peak_flags[0] = 1;
    }
    // Drawn once after the loop, so all changed data sets appear together.
    redraw_overlay(shell, o);
}
