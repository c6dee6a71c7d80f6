// Peak integration by segmentation and region integrals over spectra.
#include "data/io_seg_int.h"
#include "data/io_seg_int_series.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "data/axis_units.h"
#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/fb_read_facts.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/io_read_check.h"
#include "data/korv_par_lib.h"
#include "data/lineshape_filter.h"
#include "data/noise.h"
#include "data/region.h"
#include "data/services.h"
#include "data/user_peaks.h"
#include "toolkit/WReport.h"
#include "toolkit/checked_number.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/prompts.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Coordinate of the two guard entries around the point list in find_area_extrema: minus this value
// before the first point, plus this value after the last. Listed coordinates start at 1.
constexpr std::int32_t kGuard = 65536;
// Length of the flag array at byte 20 of a peak record, one byte per cluster member. It caps the
// member loop, so a member past the 64th adds nothing to the intensity sum.
constexpr std::size_t kMemberFlagBytes = 64;

// --- small helpers ---------------------------------------------------------------------

std::string format(const char* fmt, auto... args) {
    // Longer text is cut at 1023 characters and still terminated. The arguments go to snprintf as
    // they are, so strings must be passed as C strings that match the format.
    char buf[1024];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Copied byte by byte because record fields need not be aligned for a float. There is no bounds
// check: the caller must know that four bytes exist at the offset.
float read_f32(std::span<const std::byte> b, std::size_t at) {
    float v = 0.0f;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// Same rules as read_f32, for two bytes. It reads the peak count from record 0 and the cluster
// number from the records after it.
std::int16_t read_i16(std::span<const std::byte> b, std::size_t at) {
    std::int16_t v = 0;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

void write_f32(std::span<std::byte> b, std::size_t at, float v) { std::memcpy(b.data() + at, &v, sizeof v); }

// With hi below lo the result is lo, where std::clamp would be undefined.
std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::max(lo, std::min(v, hi)); }

// Point of a ppm value on an axis: trunc((low_edge + width - ppm) / step).
int ppm_point(const SpectrumHeader& h, int axis, float ppm) {
    // An axis without a step maps each value to point 0 instead of dividing by zero.
    if (h.step[axis] == 0.0f) return 0;
    // Points run against the ppm direction. With low edge 1, width 8 and step 0.5, 4 ppm gives (1
    // + 8 - 4) / 0.5 = point 10, and the upper edge of 9 ppm gives point 0.
    const double p = std::trunc((static_cast<double>(h.low_edge[axis]) + h.width[axis] - ppm) / h.step[axis]);
    // Limited while still a double, because converting a double outside the integer's range is
    // undefined. The result may still lie outside the matrix; segment_check_region_size brings it
    // in.
    return static_cast<int>(clamp64(static_cast<std::int64_t>(std::clamp(p, -2.0e9, 2.0e9)), INT32_MIN, INT32_MAX));
}

// Nearest point of an axis value (axis number 1): fraction + 0.5, truncated.
int nearest_point(const SpectrumHeader* h, float value) {
    float p = 0.0f;
    // A value that cannot be converted counts as point 0. Callers clamp the result to the data
    // themselves, since other values can land before the first or past the last point.
    if (unit_value_to_point(h, 1, value, &p) != 0) return 0;
    // A fraction of 12.6 becomes 13.1 and then 13. Truncation goes towards zero, so -0.7 becomes
    // -0.2 and then 0.
    return static_cast<int>(std::clamp(std::trunc(static_cast<double>(p) + 0.5), -2.0e9, 2.0e9));
}

// Looks at the last path component only, with either kind of slash. The pattern functions below
// test just the first file with it and treat the whole list as 1D or 2D accordingly.
bool is_1d_path(const char* path) {
    if (!path) return false;
    std::string_view p(path);
    const std::size_t slash = p.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
    return last == "1r" || last == "1R" || last == "1r.cpr";
}

// The list ends at its first null pointer, and a null list counts as empty. This count is also the
// row length of the result tables.
int file_count(const char* const* files) {
    int n = 0;
    if (files)
        while (files[n]) ++n;
    return n;
}

// Closes the protocol on each early return. The successful paths reset the pointer themselves
// before showing the file, so that the buffered text is on disk by then.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using Protocol = std::unique_ptr<std::FILE, FileCloser>;

// Modes that write a text file: "w" or "a", optionally with "+" and "b".
bool writing_mode(const char* mode) {
    // A reading mode such as "r", or an extra letter as in "wx", is refused here, before the file
    // is opened.
    if (!mode || (mode[0] != 'w' && mode[0] != 'a')) return false;
    for (const char* c = mode + 1; *c; ++c)
        if (*c != '+' && *c != 'b') return false;
    return true;
}

// The field may fill its array without a terminator, hence the bounded length and the extra byte
// in the copy. The returned text lives in a per-thread buffer that the next call on the same
// thread overwrites. An empty field means "w", which replaces an existing file.
const char* protocol_mode(const IntegrationParams* pint) {
    const std::size_t n = strnlen(pint->protocol_mode, sizeof pint->protocol_mode);
    static thread_local char mode[sizeof(IntegrationParams::protocol_mode) + 1];
    std::memcpy(mode, pint->protocol_mode, n);
    mode[n] = '\0';
    return n == 0 ? "w" : mode;
}

// Bounded in the same way as the mode. An empty name means that no protocol is wanted.
std::string protocol_name(const IntegrationParams* pint) {
    return std::string(pint->protocol_name, strnlen(pint->protocol_name, sizeof pint->protocol_name));
}

void write_protocol_header(std::FILE* f, const IntegrationParams* pint, const char* pattern_name) {
    // No protocol is passed as a null file, so the integrators can call this without testing for
    // one.
    if (!f) return;
    if (pattern_name) std::fprintf(f, "\n\npattern               : %s\n", pattern_name);
    std::fprintf(f, "segmentation level    : %7.4f\n", pint->level);
    std::fprintf(f, "multiplicator         : %7.4f\n", pint->multiplicator);
    std::fprintf(f, "noise-factor          : %7.4f\n", pint->noise_factor);
    std::fprintf(f, "left of noise area    : %7.4f\n", pint->noise_left);
    std::fprintf(f, "right of noise area   : %7.4f\n", pint->noise_right);
    std::fprintf(f, "bottom of noise area  : %7.4f\n", pint->noise_bottom);
    std::fprintf(f, "top of noise area     : %7.4f\n", pint->noise_top);
    std::fprintf(f, "\nfiles\n");
}

void write_noise_lines(std::FILE* f, const char* const* files, const SegIntScales& s) {
    if (!f) return;
    // The number of lines follows the noise values, not the files, so the list must hold at least
    // as many files as there are values.
    for (std::size_t i = 0; i < s.noise.size(); ++i) {
        std::fprintf(f, "%-50s", files[i]);
        std::fprintf(f, " noise = %-9.0f\n", s.noise[i]);
    }
}

void show_protocol_file(const IntegrationParams* pint) {
    // Call this after the protocol has been closed; text still in the stream's buffer would be
    // absent from the window.
    if (pint->show_protocol && pint->protocol_name[0]) show_text_window(protocol_name(pint).c_str(), 0, -1);
}

// Power-of-two factor that brings stored integers to a common intensity scale. The value cached by
// the last header read is tried first, then the parameter file; if both fail the factor is 1 and
// the data count as they are.
double intensity_scale(SpectrumHeader* h) {
    int nc = 0;
    if (fb_last_procs_nc_proc(h->path, &nc))
        h->NC_proc = nc;  // procs as fb_read of this header read it
    else if (par_read_nc_proc(h, &nc) != 0)
        return 1.0;
    // Both branches give 2 to the power nc: 3 gives 8, and -2 gives 1 / 4 = 0.25.
    return nc > 0 ? std::ldexp(1.0, nc) : 1.0 / std::ldexp(1.0, -nc);
}

// Reference scale of one spectrum. -1 when a 1D spectrum cannot be read.
int reference_scale(SpectrumHeader* h, const IntegrationParams* pint, double noise, double* scale) {
    *scale = 1.0;
    if (h->dim_code == 1) {
        const std::int64_t size = h->SI[0];
        if (size < 1) return 0;
        // Limits are clamped to valid indexes, and the upper one is left out of the sum below.
        // Limits that fall on the same point therefore give an empty sum and a scale of 1.
        std::int64_t lo = clamp64(nearest_point(h, pint->ref_w1_first), 0, size - 1);
        std::int64_t hi = clamp64(nearest_point(h, pint->ref_w1_second), 0, size - 1);
        // The ppm axis runs against the points, so the first limit can come out as the larger
        // index; either order is accepted.
        if (lo > hi) std::swap(lo, hi);
        std::vector<std::int32_t> points;
        try {
            points.assign(static_cast<std::size_t>(size), 0);
        } catch (...) {
            return out_of_memory();
        }
        if (io_read_1d(h, points) != 0) {
            file_error("unable to read data from spectrum", h->path);
            return -1;
        }
        double sum = 0.0;
        for (std::int64_t i = lo; i < hi; ++i) {
            const double v = points[static_cast<std::size_t>(i)];
            // Without a noise factor each point counts in full. Otherwise only the part above the
            // noise counts: with noise 100, the points 80, 150 and 300 add 0 + 50 + 200 = 250, and
            // the scale is 1 / 250 = 0.004.
            if (pint->noise_factor == 0.0f)
                sum += v;
            else if (v > noise)
                sum += v - noise;
        }
        // A sum of zero keeps the scale of 1 and avoids a division by zero.
        if (sum != 0.0) *scale = 1.0 / sum;
        return 0;
    }
    Region r{};
    region_ppm_to_points(h, &r, pint->ref_w1_first, pint->ref_w1_second, pint->ref_w2_first, pint->ref_w2_second);
    if (r.first_row > r.last_row) std::swap(r.first_row, r.last_row);
    if (r.first_col > r.last_col) std::swap(r.first_col, r.last_col);
    // Starts at 1 so that the scale stays 1 when the data file cannot be opened. For 2D data that
    // is not an error, unlike an unreadable 1D spectrum above.
    double sum = 1.0;
    const int fd = io_open_2d_data(h);
    if (fd >= 0) {
        std::int32_t mx = INT32_MIN, mn = INT32_MAX;
        io_region_statistics_2d(h, &r, fd, &mx, &mn, &sum);
        ::close(fd);
    }
    *scale = 1.0 / sum;
    return 0;
}

// Progress of a run shown only when wanted; closed on every way out.
class RunProgress {
public:
    // The title is kept as a pointer, so it must outlive the object; the callers pass literals.
    // With nothing to do, or when not wanted, no call reaches the display.
    RunProgress(const char* title, int n, bool show) : title_(title), n_(n), shown_(show && n > 0) {
        if (shown_) show_progress(title_, 0, n_);
    }
    ~RunProgress() { close(); }
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;
    void step(int i) {
        // Steps 0 and n are left out because the constructor has already shown 0 and close() shows
        // n, which ends the display.
        if (shown_ && i > 0 && i < n_) show_progress(title_, i, n_);
    }
    void close() {
        if (shown_) show_progress(title_, n_, n_);
        // Makes a second call do nothing, so an explicit close() and the destructor do not end the
        // display twice.
        shown_ = false;
    }

private:
    const char* title_;
    int n_;
    bool shown_;
};

// The saved window area under the marks; restored by the destructor.
class SavedArea {
public:
    // Without a rectangle the slot stays negative and the destructor restores nothing. Copying is
    // disabled because the slot is freed on restore and must have a single owner.
    explicit SavedArea(const GrRect* rect) {
        if (rect) slot_ = gr_save_area(rect);
    }
    ~SavedArea() {
        if (slot_ >= 0) gr_pixmap_restore_free(slot_);
    }
    SavedArea(const SavedArea&) = delete;
    SavedArea& operator=(const SavedArea&) = delete;

private:
    int slot_ = -1;
};

}  // namespace

// --- peak volumes ------------------------------------------------------------------------

void segment_area_half_widths(const SpectrumHeader* header, int* h1, int* h2, char* text, std::size_t text_size) {
    auto half = [](float width, float hz) {
        // Half the width in points, rounded to nearest and at least 1. A width of 30 at 4 Hz per
        // point gives 3.75 + 0.5 = 4.25, so 4, and the text shows the full side of 2 * 4 + 1 = 9.
        // An axis without a resolution gets 1. The upper limit keeps the full side within int.
        const double v = hz != 0.0f ? std::trunc(0.5 * width / hz + 0.5) : 1.0;
        return static_cast<int>(std::clamp(v, 1.0, 1.0e6));
    };
    *h1 = half(header->D12, header->hz_per_point[0]);
    *h2 = half(header->D13, header->hz_per_point[1]);
    if (text && text_size > 0) std::snprintf(text, text_size, "integration area %d x %d", 2 * *h1 + 1, 2 * *h2 + 1);
}

// Adds the intensities of those cluster members whose flag is set in the peak record. The list is
// three blocks of kSegIntListLength words, with intensities in the third; a cluster record starts
// with its first list index and its member count. Short tables or a bad cluster number give 0.
float cluster_member_intensity_sum(std::span<const std::byte> peak, std::span<const std::int32_t> list,
                                   std::span<const std::int32_t> clusters) {
    if (peak.size() < kUserPeakBytes || list.size() < 3 * static_cast<std::size_t>(kSegIntListLength)) return 0.0f;
    const int cluster = read_i16(peak, 0);
    if (cluster < 0 || (static_cast<std::size_t>(cluster) + 1) * kClusterRecordWords > clusters.size()) return 0.0f;
    const std::int64_t first = clusters[static_cast<std::size_t>(cluster) * kClusterRecordWords];
    const std::int64_t members = clusters[static_cast<std::size_t>(cluster) * kClusterRecordWords + 1];
    float sum = 0.0f;
    // The entry at the first index belongs to the cluster as a whole, so members start one after
    // it. With first = 40, three members and flags 1, 0, 1, entries 41 and 43 are added.
    for (std::int64_t m = 1; m <= members && m <= static_cast<std::int64_t>(kMemberFlagBytes); ++m) {
        const std::int64_t e = first + m;
        // A damaged record could point outside the list; the sum then keeps what was added up to
        // that point.
        if (e < 0 || e >= kSegIntListLength) break;
        if (std::to_integer<int>(peak[static_cast<std::size_t>(20 + m - 1)]) != 0)
            sum += static_cast<float>(list[static_cast<std::size_t>(2 * kSegIntListLength + e)]);
    }
    return sum;
}

// Takes each user peak inside the region, reads a box around it at full resolution, segments it
// and stores two floats in the peak's volume entry: the member intensity sum at byte 4 and the
// volume at byte 8. Returns the number of failed peaks. Peaks outside the region are not counted
// and their entries keep their old values.
int segment_integrate_2d(SpectrumHeader* header, const Region* region, const GrRect* rect, int fd,
                         std::span<const std::int32_t> list, std::span<const std::int32_t> clusters,
                         std::span<const std::byte> peaks, std::span<std::byte> volumes, int mode, int show_progress) {
    if (!header || !region || list.size() < 3 * static_cast<std::size_t>(kSegIntListLength) ||
        peaks.size() < kUserPeakBytes)
        return 0;
    // Runs before the half widths are taken from the header, so that values changed in the
    // dialogue apply to this run. When it returns 0, nothing has been written or drawn.
    if (mode == 0 && prompt_edit_segment_integration(header) == 0) return 0;

    int h1 = 1, h2 = 1;
    char text[64];
    segment_area_half_widths(header, &h1, &h2, text, sizeof text);
    const int n = std::max<int>(read_i16(peaks, 0), 0);
    // Record 0 holds the count and peaks start at record 1. The stored count is limited to the
    // records really present: a count of 100 in a table of 51 records gives 50 peaks.
    const int peak_count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), peaks.size() / kUserPeakBytes - 1));

    // Must be created before the first drawing call. Its destructor puts the old picture back on
    // return, so the marks show only while the integration runs.
    SavedArea saved(rect);
    float fx = 1.0f, fy = 1.0f;
    const int colour = g_named_colours.yellow;
    if (rect) {
        gr_set_colour(colour);
        // The text stays inside the saved area, so that restoring it removes every mark.
        gr_set_clip(rect->x, rect->y + 1, rect->x + rect->w, rect->y + rect->h + 1);
        gr_text(text, rect->x + 3, rect->y + 3);
        gr_clip_off(0, 0, 0, 0);
        window_scale_factors(region, rect, &fx, &fy);
    }
    RunProgress progress("Peak integration by segmentation", peak_count, show_progress != 0);

    // Full-resolution reads of the areas.
    SpectrumHeader reader = *header;
    // Changed in a copy, so that the caller's header keeps the reduced size it is displayed with.
    reader.reduced_size[0] = header->SI[0];
    reader.reduced_size[1] = header->SI[1];
    std::vector<std::int32_t> area;
    SegmentWork2d work;
    std::vector<std::int32_t> labels;
    int show_errors = 1;
    int failures = 0;
    int handled = 0;
    const std::int32_t* intensity = list.data() + 2 * kSegIntListLength;

    for (int i = 1; i <= peak_count; ++i) {
        const std::span<const std::byte> peak = peaks.subspan(static_cast<std::size_t>(i) * kUserPeakBytes, kUserPeakBytes);
        const float w1 = read_f32(peak, 12);
        const float w2 = read_f32(peak, 16);
        UserPeak at{};
        at.w1 = w1;
        at.w2 = w2;
        if (region == nullptr || user_peak_in_region(*region, at) != 1) continue;
        // The volume table may be shorter than the peak table. A peak without an entry is still
        // integrated and counted; only the store is dropped.
        const bool has_entry = (static_cast<std::size_t>(i) + 1) * kVolumeEntryBytes <= volumes.size();
        auto set_entry = [&](float sum, float volume) {
            if (!has_entry) return;
            write_f32(volumes, static_cast<std::size_t>(i) * kVolumeEntryBytes + 4, sum);
            write_f32(volumes, static_cast<std::size_t>(i) * kVolumeEntryBytes + 8, volume);
        };

        const int cluster = read_i16(peak, 0);
        const bool cluster_ok = cluster >= 0 && (static_cast<std::size_t>(cluster) + 1) * kClusterRecordWords <= clusters.size();
        const std::int64_t first = cluster_ok ? clusters[static_cast<std::size_t>(cluster) * kClusterRecordWords] : -1;
        const std::int64_t members = cluster_ok ? clusters[static_cast<std::size_t>(cluster) * kClusterRecordWords + 1] : 0;
        // All list indexes from the first entry to the last member must lie inside the list,
        // because the steps below index it without further checks. A peak failing this gets zeros
        // and counts as a failure.
        if (first < 0 || members < 1 || first + members >= kSegIntListLength) {
            set_entry(0.0f, 0.0f);
            ++failures;
            ++handled;
            continue;
        }
        // The entry at the first index carries the intensity of the cluster. Its sign decides
        // further down whether the positive or the negative volume is the peak's.
        const std::int32_t cluster_intensity = intensity[first];

        // With w1 = 100.6 and a half width of 4 the rows run from 96 to 104, nine in all.
        // Positions and limits count from 1.
        std::int64_t fr = static_cast<std::int64_t>(std::trunc(w1 - h1)), lr = static_cast<std::int64_t>(std::trunc(w1 + h1));
        std::int64_t fc = static_cast<std::int64_t>(std::trunc(w2 - h2)), lc = static_cast<std::int64_t>(std::trunc(w2 + h2));
        // Near an edge the box shrinks instead of moving, so the peak is not necessarily in its
        // middle. Row and column counts are taken after this step for that reason.
        fr = clamp64(fr, 1, header->SI[0]);
        lr = clamp64(lr, 1, header->SI[0]);
        fc = clamp64(fc, 1, header->SI[1]);
        lc = clamp64(lc, 1, header->SI[1]);
        const std::int64_t rows = lr - fr + 1, columns = lc - fc + 1;
        if (lr - fr < kSegIntMaxAreaSide && lc - fc < kSegIntMaxAreaSide) {
            // A peak position far outside the data gives no offset: that peak fails.
            int offset = 0;
            // Position of the peak in the row-ordered box, counted from 1. For a peak at 100, 50
            // in a 9 x 9 box starting at 96, 46 this is 9 * 4 + 4 + 1 = 41, the middle of the 81
            // points.
            const bool placed = truncate_to(static_cast<double>(columns) * (w1 - fr) + w2 - fc + 1.0, &offset);
            const Region r{static_cast<std::int32_t>(fr), static_cast<std::int32_t>(lr), static_cast<std::int32_t>(fc),
                           static_cast<std::int32_t>(lc)};
            area.assign(static_cast<std::size_t>(rows * columns), 0);
            std::uint8_t flags[kMemberFlagBytes];
            std::memcpy(flags, peak.data() + 20, kMemberFlagBytes);
            // The order matters: the box is read only for a valid offset and prepared only after a
            // successful read. If any step fails, the work lists may still hold the previous peak
            // and are not used.
            bool ok = placed && get_data_2d(&reader, &r, fd, area, nullptr) == 0 &&
                      data_segment_prepare_2d(area.data(), static_cast<int>(rows), static_cast<int>(columns),
                                              static_cast<int>(fr), static_cast<int>(fc), offset, list.data() + first,
                                              flags, static_cast<int>(kMemberFlagBytes), header->D19, &show_errors,
                                              &work) == 0;
            float positive = 0.0f, negative = 0.0f;
            if (ok) {
                const std::int32_t* lrow = work.list.data();
                const std::int32_t* marks = nullptr;
                // A single seed needs no separation from neighbours, so the level segmentation
                // runs directly with fresh labels. With any other number of seeds the region
                // driver is used, which keeps its labels in the work area and also gets the
                // cluster intensity and the box width.
                if (work.seed_count == 1) {
                    labels.assign(static_cast<std::size_t>(std::max(work.count, 1)), -1);
                    data_segment_by_levels(lrow, lrow + kSegmentWorkListLength, lrow + 2 * kSegmentWorkListLength,
                                           kSegmentWorkListLength, work.seeds.data(), work.count, 1, header->D20,
                                           labels.data(), header->D19, &positive, &negative);
                    marks = labels.data();
                } else {
                    data_segment_region_driver(&work, header->D20, header->D19, cluster_intensity,
                                               static_cast<int>(columns), &positive, &negative);
                    // Labels are needed for drawing only. If they do not cover all listed points
                    // the markers are left out, and the volume is not affected.
                    marks = work.labels.size() >= static_cast<std::size_t>(work.count) ? work.labels.data() : nullptr;
                }
                if (rect && marks)
                    data_draw_point_markers(rect, lrow, marks, work.count, region->first_row, region->first_col, colour,
                                            fx, fy);
                // A cluster intensity of -5000 selects the negative volume, one of 5000 the
                // positive.
                const float volume = cluster_intensity < 1 ? negative : positive;
                set_entry(cluster_member_intensity_sum(peak, list, clusters), volume);
                // A volume of exactly zero is stored like any other but reported as a failure.
                if (volume == 0.0f) ++failures;
            } else {
                set_entry(0.0f, 0.0f);
                ++failures;
            }
        }
        ++handled;
        // Updates on every tenth peak inside the region; skipped peaks do not advance it.
        if (handled % 10 == 0) progress.step(handled);
    }
    progress.close();
    return failures;
}

// --- region integrals ---------------------------------------------------------------------

int segment_check_region_size(const SpectrumHeader* header, int* first_row, int* last_row, int* first_col,
                              int* last_col, std::int64_t limit, const char* pattern_name) {
    // Results: -1 for missing arguments or a region over the limit, 1 when a bound was changed, 0
    // when all were fine. The bounds are corrected in place, also when the region then turns out
    // too large.
    if (!header || !first_col || !last_col) return -1;
    int changes = 0;
    auto clip = [&](int* v, int size) {
        // Bounds count from 1. On an axis of 2048 points, -3 becomes 1 and 5000 becomes 2048, each
        // counted as a change. An axis of size 0 is treated as one point, which keeps the range
        // valid.
        const int c = static_cast<int>(clamp64(*v, 1, std::max(size, 1)));
        if (c != *v) {
            *v = c;
            ++changes;
        }
    };
    auto order = [&](int* a, int* b) {
        if (*a > *b) {
            std::swap(*a, *b);
            ++changes;
        }
    };
    // 1D data use the column bounds against the first axis. The row pointers may then be null, and
    // the point limit is not applied.
    if (header->dim_code == 1) {
        clip(first_col, header->SI[0]);
        clip(last_col, header->SI[0]);
        order(first_col, last_col);
        return changes ? 1 : 0;
    }
    if (!first_row || !last_row) return -1;
    clip(first_row, header->SI[0]);
    clip(last_row, header->SI[0]);
    clip(first_col, header->SI[1]);
    clip(last_col, header->SI[1]);
    // Ordering after clipping makes both side lengths at least 1, so the product below is a true
    // point count.
    order(first_row, last_row);
    order(first_col, last_col);
    // Multiplied in 64 bits: a region of 65536 x 65536 points would overflow an int.
    const std::int64_t points =
        (static_cast<std::int64_t>(*last_row) - *first_row + 1) * (static_cast<std::int64_t>(*last_col) - *first_col + 1);
    if (points > limit) {
        std::string text =
            format("integration region too large  (%d-%d %d-%d)", *first_col, *last_col, *first_row, *last_row);
        if (pattern_name) text += "\n" + std::string(pattern_name);
        msg_info(text.c_str());
        return -1;
    }
    return changes ? 1 : 0;
}

// Fills the vectors in step, one entry per file in file order, so that index s means the same
// spectrum in each. Returns the number of files, or -1 at the first file that fails, leaving the
// entries gathered so far. Callers compare the result with their own file count.
int segment_integrate_prepare(const IntegrationParams* pint, const char* const* files, SegIntScales* scales) {
    if (!pint || !scales) return -1;
    const int n = file_count(files);
    *scales = SegIntScales{};
    for (int s = 0; s < n; ++s) {
        SpectrumHeader h{};
        if (fb_read_for_values(&h, files[s]) != 0) {
            msg_info(format("Can't read fb from %s", files[s]).c_str());
            return -1;
        }
        // The header's point count against the data file before any buffer is sized by it.
        if (h.dim_code == 1 && io_check_1d_size(&h) != 0) return -1;
        double noise = 0.0;
        // A noise factor of 0 switches the noise estimate off and leaves the threshold at 0.
        if (pint->noise_factor != 0.0f)
            noise = data_region_noise(&h, pint->noise_bottom, pint->noise_top, pint->noise_left, pint->noise_right,
                                      pint->use_positive, pint->noise_factor, -1, 1);
        // The noise later becomes an integer threshold for 32-bit points, so a value outside that
        // range ends the run with a message instead of being cut to some other threshold.
        if (!number_fits<std::int32_t>(std::trunc(noise))) {
            msg_info(format("noise threshold %g of %s\nlies outside the range of the data points (noise factor %g)",
                            noise, files[s], static_cast<double>(pint->noise_factor))
                         .c_str());
            return -1;
        }
        double ref = 1.0;
        if (pint->use_reference && reference_scale(&h, pint, noise, &ref) != 0) return -1;
        scales->multiplier.push_back(pint->multiplicator);
        scales->noise.push_back(noise);
        scales->reference.push_back(ref);
        // Comes before the header is stored, because intensity_scale may write NC_proc into it.
        // The 1D integration goes on with these stored headers and does not read them again.
        scales->exponent.push_back(intensity_scale(&h));
        scales->headers.push_back(h);
    }
    return n;
}

// Makes one pass that sums the area and lists the points above a relative threshold, then a second
// that picks local extrema among the listed points. The sums cover the whole area, listed or not.
// On failure the counts and sums stay 0, though the list may be partly filled.
int find_area_extrema(std::span<const std::int32_t> area, int rows, int columns, std::span<std::int32_t> list,
                      int* count, std::vector<std::int32_t>* extrema, int* extremum_count, float level,
                      double* positive, double* negative) {
    if (count) *count = 0;
    if (extremum_count) *extremum_count = 0;
    if (positive) *positive = 0.0;
    if (negative) *negative = 0.0;
    const std::int64_t n = static_cast<std::int64_t>(rows) * columns;
    // Also guarantees that area[0] exists before the extremes start from it.
    if (rows < 1 || columns < 1 || static_cast<std::int64_t>(area.size()) < n ||
        list.size() < 3 * static_cast<std::size_t>(kSegIntListLength))
        return -1;
    std::int64_t mx = area[0], mn = area[0];
    for (std::int64_t i = 0; i < n; ++i) {
        mx = std::max<std::int64_t>(mx, area[static_cast<std::size_t>(i)]);
        mn = std::min<std::int64_t>(mn, area[static_cast<std::size_t>(i)]);
    }
    // The extreme is the value of largest magnitude, and the threshold is the level's fraction of
    // it. Values from -800 to 500 at level 0.1 give 80, so points above 80 or below -80 are
    // listed. Working in 64 bits keeps the magnitude of the lowest 32-bit integer representable.
    const double extreme = std::llabs(mn) > std::llabs(mx) ? static_cast<double>(mn) : static_cast<double>(mx);
    const double threshold = std::fabs(static_cast<double>(level) * extreme);
    std::int32_t* lr = list.data();
    std::int32_t* lc = lr + kSegIntListLength;
    std::int32_t* lv = lc + kSegIntListLength;
    // Entry 0 is the leading guard, so real points start at 1 and 0 can stand for "not listed" in
    // entry_of.
    lr[0] = lc[0] = -kGuard;
    lv[0] = 0;
    int k = 0;
    double pos = 0.0, neg = 0.0;
    std::vector<std::int32_t> entry_of;  // list entry per area point, 0 when not listed
    try {
        entry_of.assign(static_cast<std::size_t>(n), 0);
    } catch (...) {
        return out_of_memory();
    }
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const std::int32_t v = area[static_cast<std::size_t>(i) * columns + j];
            if (v >= 1)
                pos += v;
            else
                neg += v;
            if (v > threshold || v < -threshold) {
                // Checked before storing. The trailing guard still has to go behind the last
                // point, and the reported count includes both guards: 10 listed points give 12.
                if (k + 1 > kSegIntMaxListed) {
                    error_list("  ", 28);
                    return -1;
                }
                ++k;
                // Coordinates are relative to the area and count from 1, while the loops count
                // from 0.
                lr[k] = i + 1;
                lc[k] = j + 1;
                lv[k] = v;
                entry_of[static_cast<std::size_t>(i) * columns + j] = k;
            }
        }
    lr[k + 1] = lc[k + 1] = kGuard;
    lv[k + 1] = 0;
    if (count) *count = k + 2;
    if (positive) *positive = pos;
    if (negative) *negative = neg;

    int ne = 0;
    if (extrema) extrema->clear();
    // The outermost rows and columns are left out because their points lack some of the eight
    // neighbours. An area with fewer than three rows or columns thus has no extrema.
    for (int i = 1; i < rows - 1; ++i)
        for (int j = 1; j < columns - 1; ++j) {
            const int e = entry_of[static_cast<std::size_t>(i) * columns + j];
            if (e == 0) continue;
            const std::int32_t v = lv[e];
            bool larger = true, smaller = true;
            for (int di = -1; di <= 1; ++di)
                for (int dj = -1; dj <= 1; ++dj) {
                    if (di == 0 && dj == 0) continue;
                    const std::int32_t w = area[static_cast<std::size_t>(i + di) * columns + (j + dj)];
                    // The comparison is strict, and the neighbours come from the area, so unlisted
                    // ones count too. Two equal points side by side at the top of a peak yield no
                    // maximum.
                    if (!(v > w)) larger = false;
                    if (!(v < w)) smaller = false;
                }
            // Positive points qualify as maxima and negative ones as minima; a dip between
            // positive peaks is not an extremum here. What is stored is the list index, from which
            // row, column and value can be looked up.
            if ((v >= 1 && larger) || (v < 0 && smaller)) {
                if (extrema) extrema->push_back(e);
                ++ne;
            }
        }
    if (extremum_count) *extremum_count = ne;
    return 0;
}

void clip_below_threshold(std::span<std::int32_t> values, int threshold, int positive_only) {
    // Written without branches so that the loops run on vectors.
    if (positive_only) {
        for (std::int32_t& v : values) v = v < threshold ? 0 : v;
        return;
    }
    if (threshold <= 0) return;  // no magnitude lies below it
    const auto t = static_cast<std::uint32_t>(threshold);
    for (std::int32_t& v : values) {
        const auto u = static_cast<std::uint32_t>(v);
        // Negated as unsigned, because the lowest 32-bit integer has no positive counterpart and
        // negating it signed would overflow. With threshold 100, -150 and 100 stay while -99 and
        // 99 become 0.
        const std::uint32_t magnitude = v < 0 ? 0u - u : u;
        v = magnitude < t ? 0 : v;
    }
}

// Size of the largest region in points, used to size a shared buffer. Coordinates, four per region
// with the row pair first, win over point regions when both are given. Bounds are not clipped to
// the matrix; clipping can only shrink a region, so the result remains an upper bound.
std::int64_t max_region_points(const SpectrumHeader* header, std::span<const Region> regions,
                               std::span<const float> coords, int count) {
    if (!header) return 0;
    std::int64_t best = 0;
    for (int r = 0; r < count; ++r) {
        std::int64_t a, b, c, d;
        if (!coords.empty()) {
            // A table shorter than the count ends the loop with the maximum so far.
            if (static_cast<std::size_t>(4 * r + 3) >= coords.size()) break;
            a = ppm_point(*header, 0, coords[static_cast<std::size_t>(4 * r)]);
            b = ppm_point(*header, 0, coords[static_cast<std::size_t>(4 * r + 1)]);
            c = ppm_point(*header, 1, coords[static_cast<std::size_t>(4 * r + 2)]);
            d = ppm_point(*header, 1, coords[static_cast<std::size_t>(4 * r + 3)]);
        } else {
            if (static_cast<std::size_t>(r) >= regions.size()) break;
            a = regions[static_cast<std::size_t>(r)].first_row;
            b = regions[static_cast<std::size_t>(r)].last_row;
            c = regions[static_cast<std::size_t>(r)].first_col;
            d = regions[static_cast<std::size_t>(r)].last_col;
        }
        // Absolute differences make the order of the bounds irrelevant: rows 120 and 100 with
        // columns 40 and 49 give 21 * 10 = 210 points.
        best = std::max<std::int64_t>(best, (std::llabs(b - a) + 1) * (std::llabs(d - c) + 1));
    }
    return best;
}

// Integrates each region in each 2D file and writes the results region by region, with region r
// and file s at index r * n + s. Returns the number of files, or -1 when the run cannot start. A
// single region that cannot be read gives 0 and the run goes on.
int integrate_regions_2d(const IntegrationParams* pint, const char* const* files, std::span<const float> coords,
                         std::span<const float> centres, int count, const char* pattern_name,
                         std::span<double> result) {
    if (!pint || pint->refuse) return -1;
    const int n = file_count(files);
    if (count < 0 || coords.size() < static_cast<std::size_t>(count) * 4 ||
        centres.size() < static_cast<std::size_t>(count) * 2 ||
        result.size() < static_cast<std::size_t>(count) * static_cast<std::size_t>(n))
        return -1;
    Protocol protocol;
    const std::string name = protocol_name(pint);
    if (!name.empty()) {
        const char* mode = protocol_mode(pint);
        // Opened before any spectrum is read, so that a protocol that cannot be written stops the
        // run at once.
        if (writing_mode(mode)) protocol.reset(std::fopen(name.c_str(), mode));
        if (!protocol) {
            msg_info(format("Can't open protocol file %s", name.c_str()).c_str());
            return -1;
        }
    }
    std::FILE* f = protocol.get();
    // A small multiplicator shrinks the results, so narrower columns are used.
    const bool small = pint->multiplicator <= 0.01f;
    const char* triple_s = small ? "%9.0f /%9.0f (%9.0f)   S :" : "%11.0f /%11.0f (%11.0f)   S :";
    const char* triple_e = small ? "%9.0f /%9.0f (%9.0f)\n" : "%11.0f /%11.0f (%11.0f)\n";

    write_protocol_header(f, pint, pattern_name);
    SegIntScales scales;
    if (segment_integrate_prepare(pint, files, &scales) != n) return -1;
    write_noise_lines(f, files, scales);

    // The same ppm region covers different numbers of points in spectra of different resolution,
    // so the buffer is sized for the largest over all files and then reused.
    std::int64_t largest = 0;
    for (int s = 0; s < n; ++s) {
        SpectrumHeader h{};
        if (fb_read(&h, files[s]) != 0) continue;
        largest = std::max(largest, max_region_points(&h, {}, coords, count));
    }
    std::vector<std::int32_t> buffer;
    std::vector<std::int32_t> list;
    std::vector<std::int32_t> labels;
    try {
        buffer.assign(static_cast<std::size_t>(std::max<std::int64_t>(largest, 1)), 0);
        // The point list and labels are needed only when a segmentation level is set; level 0 is a
        // plain sum.
        if (pint->level != 0.0f) {
            list.assign(3 * static_cast<std::size_t>(kSegIntListLength), 0);
            labels.assign(static_cast<std::size_t>(kSegIntListLength), -1);
        }
    } catch (...) {
        return out_of_memory();
    }

    RunProgress progress("Integrating ...", count, count > 30);
    for (int r = 0; r < count; ++r) {
        progress.step(r);
        if (f)
            std::fprintf(f, "\nposition : w1 = %7.3f, w2 = %7.3f)\n", centres[static_cast<std::size_t>(2 * r)],
                         centres[static_cast<std::size_t>(2 * r + 1)]);
        for (int s = 0; s < n; ++s) {
            double& out = result[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(s)];
            // Cleared first, so that each early continue below leaves a defined 0.
            out = 0.0;
            SpectrumHeader h{};
            const bool header_ok = fb_read(&h, files[s]) == 0;
            int fr = 0, lr = 0, fc = 0, lc = 0;
            if (header_ok) {
                // Asks for full resolution; the header is a fresh local copy on each pass.
                h.reduced_size[0] = h.SI[0];
                h.reduced_size[1] = h.SI[1];
                fr = ppm_point(h, 0, coords[static_cast<std::size_t>(4 * r)]);
                lr = ppm_point(h, 0, coords[static_cast<std::size_t>(4 * r + 1)]);
                fc = ppm_point(h, 1, coords[static_cast<std::size_t>(4 * r + 2)]);
                lc = ppm_point(h, 1, coords[static_cast<std::size_t>(4 * r + 3)]);
                // The bounds may be corrected here and are used in corrected form from now on. A
                // refused region moves on to the next file before any data file has been opened,
                // so there is nothing to close.
                if (segment_check_region_size(&h, &fr, &lr, &fc, &lc, largest, pattern_name) < 0) continue;
            }
            if (f) std::fprintf(f, "%2d. ", s + 1);
            const Region reg{fr, lr, fc, lc};
            const std::int64_t points = static_cast<std::int64_t>(lr - fr + 1) * (lc - fc + 1);
            const int fd = header_ok ? io_open_2d_data(&h) : -1;
            std::span<std::int32_t> area(buffer.data(), static_cast<std::size_t>(std::max<std::int64_t>(points, 0)));
            // Data held only in compressed form have no plain file to open, so a negative
            // descriptor is accepted for them. The size test stands before the read in the chain,
            // so nothing is written past the buffer.
            const bool read_ok = header_ok && (fd >= 0 || (h.file_flags & kFbFileCompressedOnly)) &&
                                 points <= static_cast<std::int64_t>(buffer.size()) &&
                                 get_data_2d(&h, &reg, fd, area, nullptr) == 0;
            if (!read_ok) {
                if (f) std::fprintf(f, "     ?\n");
                if (fd >= 0) ::close(fd);
                continue;
            }
            // Applied before any sum or search, so that points below the noise count as 0 in the
            // plain sum, the extrema and the segments alike.
            clip_below_threshold(area, noise_level_as_int(scales.noise[static_cast<std::size_t>(s)]),
                                 pint->use_positive != 0);
            double pos = 0.0, neg = 0.0;
            float spos = 0.0f, sneg = 0.0f;
            if (pint->level == 0.0f) {
                // The whole sum goes into the positive total and the negative one stays 0, so the
                // protocol's first two columns do not split by sign at level 0.
                for (std::int32_t v : area) pos += v;
            } else {
                int listed = 0, ne = 0;
                std::vector<std::int32_t> extrema;
                if (find_area_extrema(area, lr - fr + 1, lc - fc + 1, list, &listed, &extrema, &ne, pint->level, &pos,
                                      &neg) != 0) {
                    if (f) std::fprintf(f, "     ?\n");
                    if (fd >= 0) ::close(fd);
                    continue;
                }
                // Seeds are pairs of list index and intensity, so an extremum at entry 7 with
                // value 900 becomes 7, 900. The segmentation gets the number of pairs, not of
                // words.
                std::vector<std::int32_t> seeds;
                seeds.reserve(2 * extrema.size());
                for (std::int32_t e : extrema) {
                    seeds.push_back(e);
                    seeds.push_back(list[2 * static_cast<std::size_t>(kSegIntListLength) + static_cast<std::size_t>(e)]);
                }
                data_segment_by_levels(list.data(), list.data() + kSegIntListLength, list.data() + 2 * kSegIntListLength,
                                       kSegIntListLength, seeds.data(), listed, ne, kSegIntRegionLevels, labels.data(),
                                       pint->level, &spos, &sneg);
            }
            // The reference replaces the exponent scale; the two are not combined. The
            // multiplicator applies in both cases: exponent scale 8 with multiplicator 0.01 gives
            // 0.08, which turns a sum of 50000 into 4000.
            const double scale = (pint->use_reference ? scales.reference[static_cast<std::size_t>(s)]
                                                      : scales.exponent[static_cast<std::size_t>(s)]) *
                                 scales.multiplier[static_cast<std::size_t>(s)];
            pos *= scale;
            neg *= scale;
            const double sp = spos * scale, sn = sneg * scale;
            if (f) {
                std::fprintf(f, triple_s, pos, neg, pos + neg);
                std::fprintf(f, triple_e, sp, sn, sp + sn);
            }
            // With a level set, the result is the segmented volume; the sum of the whole area goes
            // only into the protocol.
            out = pint->level == 0.0f ? pos + neg : sp + sn;
            if (fd >= 0) ::close(fd);
        }
    }
    progress.close();
    protocol.reset();
    show_protocol_file(pint);
    return n;
}

namespace {

// The protocol of a 1D series integration, opened in its mode: true with
// the file (or with none when no protocol is asked for), false when it
// cannot be opened.
bool open_1d_protocol(const IntegrationParams* pint, Protocol* protocol) {
    const std::string name = protocol_name(pint);
    if (name.empty()) return true;
    char path[kFileNameSize];
    const char* mode = protocol_mode(pint);
    // The name must fit the path buffer with its terminator; a cut name would open a different
    // file. A name that is too long or a mode that does not write leaves the pointer empty, which
    // the return value reports as a failure.
    if (name.size() < sizeof path && writing_mode(mode)) {
        std::snprintf(path, sizeof path, "%s", name.c_str());
        protocol->reset(io_ask_open_file("", path, 0, mode, nullptr));
    }
    return *protocol != nullptr;
}

}  // namespace

namespace {

// The sum of the points [lower, upper) as a loop adding them to a double
// from 0 gives it: for up to 2^22 points every partial sum is an integer of
// at most 2^53 and so exact, and the exact integer sum is the same double.
double points_sum(const std::int32_t* points, int lower, int upper) {
    // Longer runs could pass 2^53, where a double starts to round and the result depends on the
    // additions being made one by one, so they keep the plain loop.
    if (upper - lower > (1 << 22)) {
        double value = 0.0;
        for (int i = lower; i < upper; ++i) value += points[i];
        return value;
    }
    std::int64_t sum = 0;
    // The upper point is left out, and bounds in reverse order give 0.
    for (int i = lower; i < upper; ++i) sum += points[i];
    return static_cast<double>(sum);
}

}  // namespace

// Writes the head of a protocol, with settings and noise values, from noise the caller already
// has; no spectrum is read or integrated. Returns 0 also when no protocol is asked for.
int segment_write_region_protocol(const Pattern* pattern, const char* const* files, const IntegrationParams* pint,
                                  std::span<const double> noise) {
    if (!pattern || !files || !pint) return -1;
    char name[64] = {};
    std::vector<float> coords, centres;
    if (data_pattern_regions(pattern, name, sizeof name, &coords, &centres) < 0) return -1;
    Protocol protocol;
    if (!open_1d_protocol(pint, &protocol)) return -1;
    std::FILE* f = protocol.get();
    if (!f) return 0;
    write_protocol_header(f, pint, name);
    SegIntScales scales;
    // Cut to the shorter of both lists, because write_noise_lines takes a file name for each noise
    // value.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(file_count(files)), noise.size());
    scales.noise.assign(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(n));
    write_noise_lines(f, files, scales);
    protocol.reset();
    show_protocol_file(pint);
    return 0;
}

int integrate_regions_1d(const IntegrationParams* pint, const char* const* files, std::span<const float> coords,
                         std::span<const float> centres, int count, const char* pattern_name,
                         std::span<double> result) {
    return integrate_regions_1d_noise(pint, files, coords, centres, count, pattern_name, result, nullptr);
}

// Reads each spectrum once, filters and clips the whole row, then evaluates all regions on it.
// Results have the same layout as in the 2D case. The noise values are handed out, if wanted,
// before the first row is read, so they are set even when a later read fails.
int integrate_regions_1d_noise(const IntegrationParams* pint, const char* const* files, std::span<const float> coords,
                               std::span<const float> centres, int count, const char* pattern_name,
                               std::span<double> result, std::vector<double>* noise) {
    (void)centres;
    if (!pint || pint->refuse) return -1;
    const int n = file_count(files);
    if (count < 0 || coords.size() < static_cast<std::size_t>(count) * 4 ||
        result.size() < static_cast<std::size_t>(count) * static_cast<std::size_t>(n))
        return -1;
    Protocol protocol;
    if (!open_1d_protocol(pint, &protocol)) return -1;
    std::FILE* f = protocol.get();
    write_protocol_header(f, pint, pattern_name);
    SegIntScales scales;
    show_progress("Preparing ...", 0, 1);
    const int prepared = segment_integrate_prepare(pint, files, &scales);
    // Ends the display before the result is tested, so that an early return does not leave it
    // open.
    show_progress("Preparing ...", 1, 1);
    if (prepared != n) return -1;
    write_noise_lines(f, files, scales);
    if (noise) *noise = scales.noise;

    const bool maximum_mode = pint->use_positive == 3;
    std::vector<std::int32_t> row;
    RunProgress progress("Integrating ...", n, n > 4);
    for (int s = 0; s < n; ++s) {
        progress.step(s);
        // The header as the preparation read it.
        SpectrumHeader& h = scales.headers[static_cast<std::size_t>(s)];
        bool ok = h.SI[0] >= 1;
        if (ok) {
            try {
                row.assign(static_cast<std::size_t>(h.SI[0]), 0);
            } catch (...) {
                return out_of_memory();
            }
            ok = io_read_1d(&h, row) == 0;
        }
        if (!ok) {
            // One unreadable spectrum ends the whole run. Its own results are set to 0, those of
            // earlier files keep their values and those of later files are not written.
            for (int r = 0; r < count; ++r) result[static_cast<std::size_t>(r) * n + s] = 0.0;
            msg_info(format("unable to read spectrum \n%s", h.path).c_str());
            return -1;
        }
        const int size = h.SI[0];
        // The filter runs before the threshold, so that the noise test applies to the filtered
        // points. For 1D data the level is the filter's parameter, not a segmentation level.
        if (pint->level != 0.0f) lineshape_filter_row(row.data(), size, 0, 0, pint->level);
        const int threshold = noise_level_as_int(scales.noise[static_cast<std::size_t>(s)]);
        // Value 1 keeps only points that reach the threshold, 3 leaves the row unclipped for the
        // maximum search, and other values keep both signs by magnitude.
        if (pint->use_positive == 1)
            clip_below_threshold(row, threshold, 1);
        else if (maximum_mode)
            msg_info("Developper: pint->use_positive =3!");
        else
            clip_below_threshold(row, threshold, 0);

        // Maximum of the region before, kept from region to region within one spectrum and reset
        // for the next. The maximum search therefore depends on the order of the regions.
        double previous = 0.0;
        for (int r = 0; r < count; ++r) {
            // 1D regions use the third and fourth coordinate of each group of four; the first pair
            // is not read. Clamping keeps both indexes inside the row, also for regions beyond its
            // ends.
            const int lower = static_cast<int>(clamp64(nearest_point(&h, coords[static_cast<std::size_t>(4 * r + 2)]), 0, size - 1));
            const int upper = static_cast<int>(clamp64(nearest_point(&h, coords[static_cast<std::size_t>(4 * r + 3)]), 0, size - 1));
            double value = 0.0;
            if (!maximum_mode) {
                value = points_sum(row.data(), lower, upper);
                // Applies to sums only; a maximum is reported without the reference or exponent
                // scale and gets just the multiplicator.
                value *= pint->use_reference ? scales.reference[static_cast<std::size_t>(s)]
                                             : scales.exponent[static_cast<std::size_t>(s)];
            } else {
                double best = row[static_cast<std::size_t>(lower)];
                for (int i = lower + 1; i < upper; ++i) {
                    const double v = row[static_cast<std::size_t>(i)];
                    if (v <= best) continue;
                    // A larger point is passed over when one of the five points around it equals
                    // the previous region's maximum, so that overlapping regions do not report one
                    // peak twice. If that maximum was 900 at point 50, points 48 to 52 cannot
                    // raise the new maximum. The starting point at the lower bound is not tested
                    // this way.
                    bool differs = true;
                    for (int d = -2; d <= 2 && differs; ++d) {
                        const int k = i + d;
                        if (k >= 0 && k < size && static_cast<double>(row[static_cast<std::size_t>(k)]) == previous)
                            differs = false;
                    }
                    if (differs) best = v;
                }
                // A region with only negative points reports 0, and 0 is then what the next region
                // compares with.
                if (best < 0.0) best = 0.0;
                previous = best;
                value = best;
            }
            value *= scales.multiplier[static_cast<std::size_t>(s)];
            result[static_cast<std::size_t>(r) * n + s] = value;
        }
    }
    progress.close();
    protocol.reset();
    show_protocol_file(pint);
    return n;
}

// Plain sums over spectra already in memory: no noise threshold, reference, exponent or
// multiplicator. The result layout matches the file-based integrators, and a negative count is
// treated as no regions.
int sum_regions_1d_in_memory(std::span<const SpectrumHeader* const> headers, std::span<const std::int32_t* const> data,
                             int n, std::span<const float> coords, int count, std::span<double> result) {
    if (n < 0 || headers.size() < static_cast<std::size_t>(n) || data.size() < static_cast<std::size_t>(n) ||
        coords.size() < static_cast<std::size_t>(std::max(count, 0)) * 4 ||
        result.size() < static_cast<std::size_t>(std::max(count, 0)) * static_cast<std::size_t>(n))
        return -1;
    for (int s = 0; s < n; ++s) {
        const SpectrumHeader* h = headers[static_cast<std::size_t>(s)];
        const std::int32_t* points = data[static_cast<std::size_t>(s)];
        for (int r = 0; r < count; ++r) {
            double sum = 0.0;
            // A spectrum without header, data, points or width gives 0 for each region and does
            // not stop the others.
            if (h && points && h->SI[0] >= 1 && h->width[0] != 0.0f) {
                const std::int64_t size = h->SI[0];
                auto point = [&](float ppm) {
                    // The width spans size - 1 steps, so the upper edge is point 0 and the low
                    // edge the last point. With low edge 0, width 10 and 1001 points, 4 ppm gives
                    // 6 * 1000 / 10 = point 600.
                    const double x = (static_cast<double>(h->low_edge[0]) + h->width[0] - ppm) *
                                     static_cast<double>(size - 1) / h->width[0];
                    // Limited before the conversion to integer, then rounded to nearest; values
                    // beyond either end settle on the first or last point.
                    const std::int64_t p = static_cast<std::int64_t>(std::floor(std::clamp(x, -1.0e12, 1.0e12) + 0.5));
                    return p < 0 ? 0 : (p >= size ? size - 1 : p);
                };
                const std::int64_t lower = point(coords[static_cast<std::size_t>(4 * r + 2)]);
                const std::int64_t upper = point(coords[static_cast<std::size_t>(4 * r + 3)]);
                // The upper point is excluded here as well, so two adjoining regions do not count
                // their shared point twice.
                for (std::int64_t i = lower; i < upper; ++i) sum += points[i];
            }
            result[static_cast<std::size_t>(r) * n + s] = sum;
        }
    }
    return n;
}

int segment_integrate_pattern_regions(const Pattern* pattern, const char* const* files, const IntegrationParams* pint,
                                      std::span<double> result) {
    return segment_integrate_pattern_regions(pattern, files, pint, result, nullptr);
}

int segment_integrate_pattern_regions(const Pattern* pattern, const char* const* files, const IntegrationParams* pint,
                                      std::span<double> result, std::vector<double>* noise) {
    if (!pattern || !files || !files[0]) return -1;
    char name[64] = {};
    std::vector<float> coords, centres;
    const int count = data_pattern_regions(pattern, name, sizeof name, &coords, &centres);
    if (count < 0) return -1;
    // The first file decides for the whole list, so 1D and 2D files must not be mixed. The noise
    // values are filled on this path only; the 2D integration does not hand them out.
    if (is_1d_path(files[0])) return integrate_regions_1d_noise(pint, files, coords, centres, count, name, result, noise);
    return integrate_regions_2d(pint, files, coords, centres, count, name, result);
}

int segment_integrate_regions(const Pattern* pattern, const char* const* files,
                              std::span<const SpectrumHeader* const> headers,
                              std::span<const std::int32_t* const> data, int n, const IntegrationParams* pint,
                              std::span<double> result) {
    if (!pattern || !files || !files[0]) return -1;
    char name[64] = {};
    std::vector<float> coords, centres;
    const int count = data_pattern_regions(pattern, name, sizeof name, &coords, &centres);
    if (count < 0) return -1;
    // For 1D data the sums come from the headers and points passed in, and the integration
    // parameters are not used. For 2D data it is the other way round: the files are read again
    // with those parameters and the arrays in memory are ignored.
    if (is_1d_path(files[0])) return sum_regions_1d_in_memory(headers, data, n, coords, count, result);
    return integrate_regions_2d(pint, files, coords, centres, count, name, result);
}
