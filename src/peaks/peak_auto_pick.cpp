// Automatic peak picking: settings, thresholds without the mouse, the pick
// of one data set and the loop over the data sets of an object.
#include "peaks/peak_auto_pick.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/noise.h"
#include "patterns/list_lib.h"
#include "peaks/peak_filters.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_propagation.h"
#include "peaks/peak_report.h"
#include "peaks/stored_peak_list.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "forms/edit_lib_1.h"
#include "peaks/peak_define.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "vuvod/match_lib.h"

namespace {

// Holds the part of automatic peak picking that needs no form or mouse. auto_pick_object walks a
// range of data sets; for each one pick_one_data_set works out the second level and the
// exclusions, opens a 2D data file if needed, picks, and stores the new list only on success. The
// thresholds must exist before that loop starts: thresholds_without_mouse supplies them, in ratio
// mode by way of spectrum_maximum, which also updates YMAX_p in the header. One column buffer is
// allocated per run and handed to the raw pick of each data set.
constexpr char kKeyPeakPick[] = "viewer_peakpick";
constexpr char kKeyPeakPick2[] = "viewer_peakpick_2";
constexpr char kKeyExclusionFile[] = "peak_pick_exclusion_file";
// Loading and saving share these formats, so a change of field order has to be made in both calls
// at once.
constexpr char kFormatPeakPick[] = "%d %d %d %f %f %f %f %f %f %d";
// The two %F fields belong to the doubles in carried, while the %f fields above belong to floats;
// the types must stay matched because settings_load receives bare pointers.
constexpr char kFormatPeakPick2[] = "%d %d %d %F %F";

// The maximum is signed: points -5 and -2 give -2, not 5. No points give 0.
std::int32_t largest_point(std::span<const std::int32_t> points) {
    if (points.empty()) return 0;
    return *std::max_element(points.begin(), points.end());
}

int maximum_1d(SpectrumHeader* header, std::int32_t* maximum, std::span<const std::int32_t> data,
               const ExclusionRegion* regions, int count) {
    const int si = header->SI[0];
    if (si <= 0) return -1;
    // The caller's points are read-only, so blanking regions needs a private copy. A span shorter
    // than SI[0], the empty one included, also forces a read.
    const bool fresh = data.size() < static_cast<std::size_t>(si) || (regions != nullptr && count > 0);
    if (!fresh) {
        *maximum = largest_point(data.first(static_cast<std::size_t>(si)));
        return 0;
    }
    std::vector<std::int32_t> points;
    try {
        points.assign(static_cast<std::size_t>(si), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (io_read_1d(header, points) != 0) return -1;
    // Blanked points still take part in the search as zeros, so once a region covers a point the
    // maximum cannot be negative.
    if (regions != nullptr && count > 0) regions_to_points_clamped(header, points.data(), regions, count);
    *maximum = largest_point(points);
    return 0;
}

int maximum_2d(SpectrumHeader* header, int fd, std::int32_t* maximum) {
    // The sizes are widened before they are multiplied: 65536 rows by 65536 columns is 4294967296
    // points, too many for a 32-bit product.
    const long long rows = header->SI[0], cols = header->SI[1];
    if (rows <= 0 || cols <= 0) return -1;
    std::vector<std::int32_t> matrix;
    try {
        matrix.assign(static_cast<std::size_t>(rows * cols), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Opens a file only when the caller brought none. The destructor closes just this one; a
    // descriptor passed in stays open for its owner.
    PickDataFile own(header, fd < 0);
    const int use = fd < 0 ? own.fd() : fd;
    // Going on without a descriptor is allowed only for data flagged as existing in compressed
    // form alone.
    if (use < 0 && !(header->file_flags & kFbFileCompressedOnly)) return -1;
    // The whole matrix at full resolution: the grid is the matrix itself.
    const std::int32_t saved[2] = {header->reduced_size[0], header->reduced_size[1]};
    // The header is borrowed for the read: its reduced size is replaced here and put back before
    // the result is tested, so a failed read does not leave the full-size grid behind.
    header->reduced_size[0] = header->SI[0];
    header->reduced_size[1] = header->SI[1];
    const Region whole{1, header->SI[0], 1, header->SI[1]};
    const int read = get_data_2d(header, &whole, use, matrix, nullptr);
    header->reduced_size[0] = saved[0];
    header->reduced_size[1] = saved[1];
    if (read != 0) return -1;
    *maximum = largest_point(matrix);
    return 0;
}

bool derived(const ViewerObject* object, int i) { return data_set_origin(object, i) == kOriginDerived; }

}  // namespace

// Without the open flag or a header fd_ stays -1, and so the destructor has nothing to close.
PickDataFile::PickDataFile(SpectrumHeader* header, bool open) {
    if (open && header != nullptr) fd_ = io_open_2d_data(header);
}

PickDataFile::~PickDataFile() {
    if (fd_ >= 0) ::close(fd_);
}

// --- settings -------------------------------------------------------------------------

void load_peak_pick_settings(PeakPickSettings* s) {
    if (s == nullptr) return;
    PeakPickSettings d;
    // Each key is read into a copy of the defaults. If it fails, the whole copy is reset, so a
    // half-read key never mixes stored values with defaults.
    PeakPickSettings read = d;
    if (settings_load(kKeyPeakPick, kFormatPeakPick, &read.half_gap, &read.pick_mode, &read.threshold_mode,
                      &read.noise_left, &read.noise_right, &read.noise_bottom, &read.noise_top, &read.noise_factor,
                      &read.ratio, &read.exclusion_mode) != 0) {
        read = d;
    }
    PeakPickSettings second = d;
    if (settings_load(kKeyPeakPick2, kFormatPeakPick2, &second.exclude_solvent, &second.exclude_reference,
                      &second.use_maxent, &second.carried[0], &second.carried[1]) != 0) {
        second = d;
    }
    // The second key was read into its own structure so that its failure cannot disturb the first
    // key's values; only its five fields are carried over.
    read.exclude_solvent = second.exclude_solvent;
    read.exclude_reference = second.exclude_reference;
    read.use_maxent = second.use_maxent;
    read.carried[0] = second.carried[0];
    read.carried[1] = second.carried[1];
    if (settings_load(kKeyExclusionFile, "%s", read.exclusion_file) != 0)
        str_copy_n(read.exclusion_file, d.exclusion_file, sizeof read.exclusion_file);
    // Written as a negated range test so that a NaN, which fails both comparisons, also becomes
    // 5.0. The limits 0 and 100 themselves are accepted.
    if (!(read.ratio >= 0.0f && read.ratio <= 100.0f)) read.ratio = 5.0f;
    *s = read;
}

void save_peak_pick_settings(const PeakPickSettings& s) {
    // The name of the exclusion file is not saved here; it has its own key and function.
    settings_save(kKeyPeakPick, kFormatPeakPick, s.half_gap, s.pick_mode, s.threshold_mode, s.noise_left,
                  s.noise_right, s.noise_bottom, s.noise_top, s.noise_factor, s.ratio, s.exclusion_mode);
    settings_save(kKeyPeakPick2, kFormatPeakPick2, s.exclude_solvent, s.exclude_reference, s.use_maxent,
                  s.carried[0], s.carried[1]);
}

void save_peak_pick_exclusion_file(const char* file_name) {
    settings_save(kKeyExclusionFile, "%s", file_name != nullptr ? file_name : "");
}

// --- thresholds -----------------------------------------------------------------------

int spectrum_maximum(SpectrumHeader* header, int fd, std::int32_t* maximum, std::span<const std::int32_t> data,
                     const ExclusionRegion* regions, int count) {
    if (header == nullptr || maximum == nullptr) return -1;
    // The result is collected in a local, so on failure neither the caller's maximum nor YMAX_p
    // changes.
    std::int32_t value = 0;
    int result = -1;
    if (header->dim_code == 1) result = maximum_1d(header, &value, data, regions, count);
    else if (header->dim_code == 2) result = maximum_2d(header, fd, &value);
    if (result != 0) return -1;
    header->YMAX_p = value;
    *maximum = value;
    return 0;
}

// With a maximum of 200000 a ratio of 5.0 gives 10000. The threshold is left as it was when the
// maximum cannot be had.
int threshold_from_ratio(SpectrumHeader* header, int fd, double ratio, std::int32_t* threshold,
                         std::span<const std::int32_t> data, const ExclusionRegion* regions, int count) {
    if (threshold == nullptr) return -1;
    std::int32_t maximum = 0;
    if (spectrum_maximum(header, fd, &maximum, data, regions, count) != 0) return -1;
    *threshold = static_cast<std::int32_t>(ratio * 0.01 * static_cast<double>(maximum));
    return 0;
}

// In ratio mode the result is about one per cent of the maximum: for 200000 and a ratio of 0.5 the
// threshold is 1000 and the second level 1000 / 0.5 = 2000. The test for a ratio of 0 or less also
// keeps the division from dividing by zero.
std::int32_t pick_second_level(const SpectrumHeader* header, int threshold_mode, double ratio,
                               std::int32_t threshold) {
    if (header == nullptr || !(header->DataTypeCode & kDataNmr) || threshold_mode != kThresholdRatio ||
        !(ratio < 1.0) || ratio <= 0.0)
        return 0;
    return static_cast<std::int32_t>(static_cast<double>(threshold) / ratio);
}

std::vector<ExclusionRegion> data_set_exclusions(const SpectrumHeader* header, const PeakPickSettings& s,
                                                 std::span<const ExclusionRegion> user) {
    ExclusionRegion slots[kExclusionSlots] = {};
    // The user's regions come first and are cut to the limit before copying, so automatic regions
    // can only take the places left.
    int count = std::min<int>(static_cast<int>(user.size()), kAutoPickExclusionMax);
    std::copy_n(user.begin(), count, slots);
    if (s.exclude_solvent != 0 || s.exclude_reference != 0) {
        // The search counts in its own variable, so count moves only after success. The clamp then
        // keeps at least the user's regions and at most 32: with 30 user regions, a reported 35
        // becomes 32.
        int with_auto = count;
        // A failing automatic search leaves the user's regions alone.
        if (get_auto_exclusions(header, s.exclude_solvent, s.exclude_reference, nullptr, 1, slots, &with_auto,
                                nullptr) >= 0)
            count = std::clamp(with_auto, count, kAutoPickExclusionMax);
    }
    return std::vector<ExclusionRegion>(slots, slots + count);
}

int thresholds_without_mouse(ViewerObject* object, int first_picked, const PeakPickSettings& s,
                             std::span<const ExclusionRegion> user, std::span<std::int32_t> thresholds) {
    if (object == nullptr) return -1;
    // Bounded by the shorter of the object and the span, so a short span leaves the last data sets
    // without a value.
    const int n = std::min<int>(object->data_set_count, static_cast<int>(thresholds.size()));
    const SpectrumHeader* first = object_data_header(object, first_picked);
    for (int j = 0; j < n; ++j) {
        SpectrumHeader* h = object_data_header(object, j);
        // A data set without a header keeps the threshold the caller put there.
        if (h == nullptr) continue;
        switch (s.threshold_mode) {
            case kThresholdByNumber:
                // The same number goes to all data sets, so the caller must have stored the wanted
                // level in that header's D8 beforehand.
                thresholds[j] = first != nullptr ? first->D8 : 0;
                break;
            case kThresholdFromNoise:
                thresholds[j] = derived(object, j)
                                    ? 0
                                    : static_cast<std::int32_t>(data_region_noise(
                                          h, s.noise_bottom, s.noise_top, s.noise_left, s.noise_right, 0,
                                          s.noise_factor, -1, 1));
                break;
            case kThresholdRatio: {
                // Exclusions are worked out per data set because the automatic regions depend on
                // its header.
                const std::vector<ExclusionRegion> regions = data_set_exclusions(h, s, user);
                // No descriptor and no points are passed, so the spectrum is read from its data
                // here. A failure ends the whole call, with the thresholds of earlier data sets
                // already replaced.
                if (threshold_from_ratio(h, -1, s.ratio, &thresholds[j], {}, regions.data(),
                                         static_cast<int>(regions.size())) != 0)
                    return -1;
                break;
            }
            default:
                break;
        }
    }
    return 0;
}

// For a maximum of 500 and a minimum of -800, mode 1 gives 500, mode 2 gives 800 and the other
// modes give 800, the larger magnitude.
std::int32_t threshold_of_box(std::int32_t max, std::int32_t min, int pick_mode) {
    const std::int32_t magnitude_min = min < 0 ? -min : min;
    switch (pick_mode) {
        case 1: return max;
        case 2: return magnitude_min;
        default: return std::max(max, magnitude_min);
    }
}

// --- the pick ---------------------------------------------------------------------------

int pick_data_set_peaks(SpectrumHeader* header, int fd, std::int32_t threshold, std::int32_t level2,
                        const PeakPickSettings& s, std::span<const ExclusionRegion> regions,
                        ColumnPeakList* buffer, std::vector<PeakRecord>* out) {
    if (header == nullptr || buffer == nullptr || out == nullptr) return -1;
    // Emptied before the pick, so a caller finds no old records after a failure or an empty pick.
    out->clear();
    int count = 0;
    if (pick_peaks_from_data(nullptr, header, buffer, &count, threshold, s.half_gap, fd, s.pick_mode, level2, 0) !=
        0)
        return -1;
    // A pick that filled the list stopped there: the user is told.
    if (count >= kPlistLength) {
        // Reaching the limit is not an error: the peaks found so far are still converted and
        // returned.
        msg_info(kPeakListTooLarge);
        peak_report("picking stopped at %d peaks\n", count - 2);
    }
    // The count includes two entries that are not peaks, so 3 entries mean one peak and anything
    // less means none.
    if (count < 3) return 0;
    if (!regions.empty())
        exclude_clist_in_regions(header, buffer->data, &count, regions.data(), static_cast<int>(regions.size()));
    // Taken after the exclusion step, which may have lowered the count.
    const int n = count - 2;
    if (n <= 0) return 0;
    std::vector<PeakRecord> records;
    try {
        records.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        out_of_memory();
        return -1;
    }
    // The buffer holds its columns one after another, each kPlistLength long, which is why the
    // length is passed as the stride beside the number of peaks.
    clist_to_peaks(std::span<const std::int32_t>(buffer->data, 3 * kPlistLength), n, kPlistLength, records,
                   header->dim_code == 1 ? 1 : 0);
    for (PeakRecord& p : records) p.type = 1;
    *out = std::move(records);
    return 0;
}

namespace {

// Picks data set i into its list; -1 when the pick failed (the data set
// keeps its old list until a new one replaces it).
int pick_one_data_set(ViewerObject* o, int i, const PeakPickSettings& s, std::int32_t threshold,
                      std::span<const ExclusionRegion> user, ColumnPeakList* buffer) {
    SpectrumHeader* h = object_data_header(o, i);
    if (h == nullptr) return -1;
    const std::int32_t level2 = pick_second_level(h, s.threshold_mode, s.ratio, threshold);
    const std::vector<ExclusionRegion> regions = data_set_exclusions(h, s, user);
    std::vector<PeakRecord> records;
    int result = 0;
    if (s.use_maxent != 0) {
        // Only 2D data need an open file; for 1D the descriptor passed on is -1. The file closes
        // at the end of this block, before the list is stored.
        PickDataFile file(h, h->dim_code == 2);
        result = auto_pick_maxent_data_set(h, object_data_region(o, i), file.fd(), threshold, regions.data(),
                                           static_cast<int>(regions.size()), &records);
    } else {
        PickDataFile file(h, h->dim_code == 2);
        result = pick_data_set_peaks(h, file.fd(), threshold, level2, s, regions, buffer, &records);
    }
    // A failed pick keeps the old list.
    if (result != 0) return -1;
    // Storing comes after the failure test because it replaces the old list, and the records are
    // moved, so they must not be used afterwards.
    set_peak_list(o, i, std::move(records));
    DataSetSlot& slot = o->data_sets[i];
    slot.peaks_changed = 1;
    slot.peak_flags[0] = 1;
    slot.peak_flags[1] = 0;
    slot.peak_flags[2] = 0;
    return 0;
}

// Copied lists may show in other objects, so all are redrawn then; otherwise the overlay of this
// object is enough.
void redraw_after_pick(ShellRecord* viewer, ViewerObject* o, bool copied) {
    if (ViewerState* state = shell_viewer_state(viewer)) state->peak_flags[0] = 1;
    if (copied) draw_object(viewer, kAllObjects);
    else redraw_overlay(viewer, o);
}

}  // namespace

int auto_pick_object(ShellRecord* viewer, ViewerObject* o, int first, int end, const PeakPickSettings& s,
                     std::span<const std::int32_t> thresholds, std::span<const ExclusionRegion> user) {
    if (o == nullptr) return -1;
    ViewerState* state = shell_viewer_state(viewer);
    // Determined once for the run; without a viewer state the copy question is never asked.
    const bool same_name = state != nullptr && other_object_same_name(state) != 0;
    std::unique_ptr<ColumnPeakList> buffer;
    try {
        buffer = std::make_unique<ColumnPeakList>();
    } catch (const std::bad_alloc&) {
        out_of_memory();
        return -1;
    }
    end = std::min(end, o->data_set_count);
    const int total = end - first;
    const bool progress = total > 5;
    if (progress) show_progress(kPickProgress, 0, total);
    bool copied = false;
    int done = 0;
    int result = 0;
    for (int i = first; i < end; ++i) {
        // A data set beyond the end of the thresholds is picked with 0.
        const std::int32_t threshold = i < static_cast<int>(thresholds.size()) ? thresholds[i] : 0;
        if (pick_one_data_set(o, i, s, threshold, user, buffer.get()) != 0) {
            // The first failure ends the run, but lists already stored for earlier data sets stay.
            result = -1;
            break;
        }
        // Asked again after each data set, so the user can copy some lists and leave others.
        if (same_name && ask_yes_no(kPickSameNameQuestion) == 1) {
            propagate_peak_edit(state, o, i, nullptr, kPeakEditCopyList, 0, kPeakTargetByPath);
            copied = true;
        }
        ++done;
        // The last step is left to the call after the loop, which also runs after a break and so
        // always brings the display to its total.
        if (progress && done < total) show_progress(kPickProgress, done, total);
    }
    if (progress) show_progress(kPickProgress, total, total);
    if (result != 0) return -1;
    redraw_after_pick(viewer, o, copied);
    return 0;
}

