// Peak table of a mixture spectrum.
#include "profiling/MvPeaks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <cstdio>
#include <memory>
#include <new>

#include "data/plist_records.h"
#include "patterns/list_lib.h"
#include "data/axis_units.h"
#include "display/multi_window.h"
#include "numerics/maxent/MaxEntInterface.h"
#include "patterns/pattern.h"
#include "peaks/peak_region_fit.h"
#include "profiling/MvLineshape.h"
#include "profiling/MvMultiplet.h"
#include "toolkit/WUtils.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

// Builds the peak table of one mixture spectrum and stores it in the compound list under the
// current spectrum's index. Control enters at mv_peak_table, which takes one of two routes: the
// picker's list copied entry by entry, or a measured reference line shape followed by
// deconvolution of merged compound regions on worker threads. The workers share one read-only
// context, and each fills only the line vectors of its own ranges; these are joined and sorted
// after the workers have finished. Either route returns 0 or -1 and leaves any error text in the
// message string instead of showing it.
std::string peaks_text(const char* format, const char* path) {
    char text[1200];
    std::snprintf(text, sizeof text, format, path);
    return text;
}

// Picked peaks: entries 1 .. n - 2 of the picker's list (the two others are
// its guards), at most the table's capacity.
int picked_peak_table(std::vector<ProfilingPeak>* table, SpectrumHeader* header, std::span<const std::int32_t> data,
                      int threshold, std::string* message) {
    // The picker's list (768 KB) is kept per thread: freeing it after every
    // spectrum unmaps it and stalls all other threads.
    thread_local std::unique_ptr<ColumnPeakList> list(new (std::nothrow) ColumnPeakList);
    // n stays 0 unless the picker fills it.
    int n = 0;
    const double hz = header->hz_per_point[0];
    // The number of whole points in half a hertz: at 0.2 Hz per point 0.5 / 0.2 = 2.5 gives 2. A
    // zero or negative resolution gives 0 instead of a division by zero.
    const int window = hz > 0.0 ? static_cast<int>(0.5 / hz) : 0;
    if (!list || pick_peaks_1d(nullptr, header, data.data(), list.get(), &n, 1, window, threshold, 0) != 0) {
        *message = peaks_text("No peaks found in spectrum\n%s", header->path);
        return -1;
    }
    // With n = 7 the table gets 5 peaks, entries 1 to 5. A list of two or fewer entries gives an
    // empty table, which still counts as success.
    const int count = std::clamp(n - 2, 0, kMvMaxTablePeaks);
    try {
        table->assign(static_cast<std::size_t>(count), ProfilingPeak{});
    } catch (const std::bad_alloc&) {
        char text[160];
        std::snprintf(text, sizeof text, "Out of memory error!\nCould not get %d bytes of memory",
                      static_cast<int>(count * sizeof(ProfilingPeak)));
        *message = text;
        return -1;
    }
    for (int k = 0; k < count; ++k) {
        ProfilingPeak& p = (*table)[static_cast<std::size_t>(k)];
        // The offset k + 1 skips the leading guard. Positions are stored one lower than the picker
        // reports them, as the deconvolved table does with its line positions.
        p.position = static_cast<float>(list->at(0, k + 1) - 1.0);
        p.intensity = list->at(2, k + 1);
    }
    return 0;
}

// A work folder of this process under the session folder, removed with
// everything in it when the run is done.
class MvWorkFolder {
public:
    // On failure path_ stays empty, which is the only sign of it; the user of the folder has to
    // test path() before starting work. mkdtemp replaces the X characters in the string's own
    // buffer, so the pattern afterwards holds the real name.
    MvWorkFolder() {
        char session[kSessionPathSize];
        if (session_dir_path(session, sizeof session) != 0) return;
        std::string pattern = std::string(session) + "maxent.XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~MvWorkFolder() {
        // The error_code form keeps a file system error from leaving the destructor as an
        // exception.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    MvWorkFolder(const MvWorkFolder&) = delete;
    MvWorkFolder& operator=(const MvWorkFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The line shape measured at the reference signal: 0, or -1.
int measure_reference_lineshape(SpectrumHeader* header, double reference_ppm, double* width, double* fraction) {
    std::int32_t a = 0, b = 0;
    unit_value_to_point_int(header, 1, static_cast<float>(reference_ppm + 0.05), &a);
    unit_value_to_point_int(header, 1, static_cast<float>(reference_ppm - 0.05), &b);
    float start = 0.0f;
    unit_value_to_point(header, 1, static_cast<float>(reference_ppm), &start);
    // The window is 0.05 ppm to each side of the reference. Its two ends are put in ascending
    // order and shifted by one for Region: points 140 and 100 become 101 to 141.
    const Region region{1, 1, std::min(a, b) + 1, std::max(a, b) + 1};
    double fraction_2d = 1.0, width_2d = 1.0;
    *width = 1.0;
    *fraction = 1.0;
    return fit_peak_in_region(header, &region, 0.0, start, &fraction_2d, &width_2d, fraction, width);
}

// Advanced peak-shape analysis: the reference line shape measured, every
// range of multiplet regions deconvolved on the worker threads, their lines
// in one table.
int deconvolved_peak_table(const KbCompoundList* list, std::vector<ProfilingPeak>* table, SpectrumHeader* header,
                           int threshold, double reference_ppm, double* height_to_area, std::string* message) {
    double width = 1.0, fraction = 1.0;
    if (measure_reference_lineshape(header, reference_ppm, &width, &fraction) != 0) {
        *message = peaks_text("Could not determine linewidth of spectrum %s", header->path);
        return -1;
    }
    // Recorded before the deconvolution starts, so the measured values stay available even when a
    // later step fails.
    mv_last_reference_lineshape() = {width, fraction};
    // Regions coded LINESHAPE or "R" are left out here. Without ranges the function fails with the
    // message still empty, so the caller shows nothing.
    PatternPtr ranges(mv_regions_pattern(list, 0.1, false, false, true));
    if (!ranges) return -1;
    const int n = ranges->count;
    std::vector<std::vector<PeakRecord>> lines;
    try {
        // One slot per range exists before the workers start, so the outer vector never has to
        // grow while they write into it.
        lines.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        char text[160];
        std::snprintf(text, sizeof text, "Out of memory error!\nCould not get %d bytes of memory", n * 104);
        *message = text;
        return -1;
    }
    const std::vector<int> order = mv_range_work_order(ranges.get());
    // Lorentz lines mixed with the measured fraction (no sampled shape).
    MaxEntParams params;
    mv_lineshape_maxent_params(&params, fraction, nullptr, nullptr);
    // Must live until the workers have returned, since their peak and log files lie in it; it is
    // removed on every way out of this function.
    const MvWorkFolder folder;
    MvDeconvolveContext x;
    x.header = header;
    x.ranges = ranges.get();
    x.order = order;
    x.width = static_cast<float>(width);
    x.fraction = static_cast<float>(fraction);
    x.threshold = threshold;
    x.params = &params;
    x.folder = folder.path();
    x.lines = &lines;
    int failed = 0;
    if (folder.path().empty() || AppParallelItems(&mv_deconvolve_ranges, &x, 0, n, nullptr, &failed) != 0 ||
        failed != 0) {
        *message = peaks_text("Deconvolution of spectrum failed\n%s", header->path);
        return -1;
    }
    std::size_t total = 0;
    for (const auto& l : lines) total += l.size();
    try {
        // Lines beyond the table's capacity are dropped in range order, before any sorting, and
        // not by their intensity.
        table->assign(std::min(total, static_cast<std::size_t>(kMvMaxTablePeaks)), ProfilingPeak{});
    } catch (const std::bad_alloc&) {
        *message = peaks_text("No peaks found in spectrum\n%s", header->path);
        return -1;
    }
    // The lines in range order; the strongest one gives the height-to-area
    // factor.
    std::size_t k = 0;
    double largest = 0.0;
    for (const auto& range : lines)
        for (const PeakRecord& l : range) {
            if (k == table->size()) break;
            ProfilingPeak& p = (*table)[k++];
            p.position = static_cast<float>(l.w2 - 1.0);
            p.intensity = l.intensity;
            if (l.intensity > largest) {
                largest = l.intensity;
                // A strongest line without a positive volume leaves the factor of the previous
                // strongest line, or the caller's 1.0, in place.
                if (l.volume > 0.0) *height_to_area = l.intensity / l.volume;
            }
        }
    // Ranges do not have to follow each other in point order, so the joined table is sorted as a
    // whole.
    mv_sort_peaks(*table);
    // Brings the strongest line down to the largest signed 32-bit value and keeps all ratios: with
    // a largest intensity of 4294967294 each peak is halved.
    if (largest >= 2147483647.0)
        for (ProfilingPeak& p : *table) p.intensity *= 2147483647.0 / largest;
    return 0;
}

}  // namespace

void mv_pattern_template(const KbCompound* compound, int count, Pattern* header) {
    *header = Pattern{};
    header->origin = 1;
    header->dim = 2;
    header->capacity = std::max(count, 0);
    str_copy_n(header->author, "VEXA Metabolite Modul", sizeof header->author);
    // The pattern is a label of the compound's regions on screen: a compound
    // name longer than a pattern name shows its first characters.
    if (compound) str_copy_n(header->name, compound->name, sizeof header->name);
}

// Works in two passes: the first finds an upper bound for the capacity, the second adds the
// regions that pass the filter. The pattern is held by a smart pointer until release, so each
// early return frees it.
Pattern* mv_regions_pattern(const KbCompoundList* list, double tolerance, bool lineshape, bool plain, bool merge) {
    const auto taken = [&](const KbCompound* c, int r) {
        if (!c->quantify[r]) return false;
        if (!lineshape && !std::strcmp(c->multip[r], "LINESHAPE")) return false;
        return plain || std::strcmp(c->multip[r], "R") != 0;
    };
    int count = 0;
    // Counts each quantified region, including those the filter drops later; the capacity may be
    // too large but not too small.
    for (int i = 0; i < list->count; ++i)
        if (const KbCompound* c = list->compounds[static_cast<std::size_t>(i)].get())
            for (int r = 0; r < c->region_count && r < kKbMaxRegions; ++r) count += c->quantify[r] ? 1 : 0;
    Pattern header;
    mv_pattern_template(nullptr, count, &header);
    PatternPtr p(pattern_new(&header));
    if (!p) return nullptr;
    for (int i = 0; i < list->count; ++i) {
        const KbCompound* c = list->compounds[static_cast<std::size_t>(i)].get();
        if (!c) continue;
        for (int r = 0; r < c->region_count && r < kKbMaxRegions; ++r) {
            if (!taken(c, r)) continue;
            // x1 is taken as the high edge and x2 as the low one: 3.30 and 3.20 with tolerance 0.1
            // become 3.40 to 3.10.
            const float box[4] = {200.0f, -20.0f, static_cast<float>(c->region_x1[r] + tolerance),
                                  static_cast<float>(c->region_x2[r] - tolerance)};
            if (!pattern_add_item(p.get(), box, c->region_name[r])) return nullptr;
        }
    }
    if (p->count == 0) return nullptr;
    if (!merge) return p.release();
    Pattern* const one[] = {p.get()};
    // Joining matters to the deconvolution, which lists the lines of each range: a signal inside
    // two overlapping ranges would enter the peak table twice.
    return pattern_merge_overlapping(one, 1, static_cast<float>(tolerance), 1);
}

std::vector<int> mv_range_work_order(const Pattern* ranges) {
    const int n = ranges->count;
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    const auto width = [ranges](int i) {
        const PatternItem& it = ranges->items[static_cast<std::size_t>(i)];
        return it.w2_high - it.w2_low;
    };
    // Stable, so ranges of equal width keep their index order and the work list is the same on
    // every run.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return width(a) > width(b); });
    // For n = 8 the sorted positions 0 1 2 3 4 5 6 7 become 0 7 2 5 4 3 6 1. Starting at 1 keeps n
    // - i inside the vector.
    for (int i = 1; i < n / 2; i += 2) std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(n - i)]);
    return order;
}

int mv_deconvolve_ranges(void* context, int first, int last) {
    auto* x = static_cast<MvDeconvolveContext*>(context);
    for (int k = first; k < last; ++k) {
        // k is a position in the work list and i the range it names. Files and result slot go by
        // i, so results do not depend on the order of work.
        const int i = x->order[static_cast<std::size_t>(k)];
        const PatternItem& item = x->ranges->items[static_cast<std::size_t>(i)];
        // The run's own work files of this range.
        const std::string peaks = x->folder + "/maxent.peaks" + std::to_string(i);
        const std::string log = x->folder + "/maxent.log" + std::to_string(i);
        // A private copy, because the file names differ per range while the shared parameters are
        // read by all workers. The two strings must outlive the deconvolution call, as the copy
        // only points into them.
        MaxEntParams params = *x->params;
        params.peak_file = peaks.c_str();
        params.log_file = log.c_str();
        std::int32_t a = 0, b = 0;
        unit_value_to_point_int(x->header, 1, item.w2_high, &a);
        unit_value_to_point_int(x->header, 1, item.w2_low, &b);
        Region region{1, 1, std::min(a, b) + 1, std::max(a, b) + 1};
        region_clamp(x->header, &region);
        // The shared header is const and used by several threads, so each range passes its own
        // copy to the deconvolution.
        SpectrumHeader own = *x->header;
        const float widths[2] = {x->width, x->width};
        int count = 0;
        auto& lines = (*x->lines)[static_cast<std::size_t>(i)];
        if (maxent_deconvolve(&own, &region, widths, x->fraction, 0, 1, 0.0, x->threshold, &params, {}, {}, &lines,
                              &count, nullptr) != 0)
            return -1;
        // Cuts the vector to the reported count; a negative count empties it and one above the
        // size changes nothing.
        lines.resize(static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(lines.size()))));
    }
    return 0;
}


void mv_sort_peaks(std::span<ProfilingPeak> table) {
    std::stable_sort(table.begin(), table.end(),
                     [](const ProfilingPeak& a, const ProfilingPeak& b) { return a.position < b.position; });
}

// Algorithm 4 takes the deconvolution, any other value the picker. The height-to-area factor is
// reset to 1.0 first and only the deconvolution changes it.
int mv_peak_table(KbCompoundList* list, SpectrumHeader* header, std::span<const std::int32_t> data, int threshold,
                  int algorithm, double reference_ppm, double* height_to_area, std::string* message) {
    *height_to_area = 1.0;
    message->clear();
    const auto s = static_cast<std::size_t>(list->current_spectrum);
    // The sign is tested before the size, because a negative index has already wrapped to a huge
    // unsigned value in s.
    if (list->current_spectrum < 0 || s >= list->peak_tables.size()) return -1;
    std::vector<ProfilingPeak> table;
    const int rc = algorithm == 4
                       ? deconvolved_peak_table(list, &table, header, threshold, reference_ppm, height_to_area, message)
                       : picked_peak_table(&table, header, data, threshold, message);
    // Stored on failure too, so an earlier table of this spectrum does not survive a failed
    // rebuild.
    list->peak_tables[s] = std::move(table);
    return rc;
}
