// Guided pattern deconvolution: the command, the region patterns, the
// per-region fits and their traces, and the report.
#include "peaks/pattern_deconvolution.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "numerics/lib_1d_lineshape.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"
#include "peaks/Viewer_peak.h"
#include "peaks/deconvolution_1d.h"
#include "peaks/fit_adapter_1d.h"
#include "peaks/peak_define.h"
#include "platform/file_replace.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "viewer/model/model_window.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "vuvod/vuvod_lib.h"

namespace {

constexpr const char kSelectKey[] = "guide_decon_sel_ref_pat";
constexpr const char kAbsoluteKey[] = "absolute_concentration";
// The load and the save in ask_absolute_quantification pass the values in this order: calculate,
// reference_mw, reference_weight, reference_protons, compound_mw, sample_weight, compound_protons.
// A change here has to be made in both calls.
constexpr const char kAbsoluteFormat[] = "%d %F %F %d %F %F %d";
constexpr const char kLoadText[] = "Please load a 1D NMR spectrum for deconvolution";
constexpr const char kColumnLine[] = "     region [ppm]    peaks   integral/sum  integral/deconv  name\n";
using PatternPtr = std::unique_ptr<Pattern, PatternFree>;

std::string text_of(const char* s, std::size_t size) { return std::string(s, strnlen(s, size)); }

int visible_items(const Pattern* p) {
    int n = 0;
    for (int k = 0; k < p->count; ++k) n += p->items[static_cast<std::size_t>(k)].hidden ? 0 : 1;
    return n;
}

// The visible items of the reference followed by those of the compound,
// in a pattern of dimension code 2 described by the spectrum's short name
// and authored by the user. Null without memory.
PatternPtr combined_pattern(const SpectrumHeader* header, const Pattern* reference, const Pattern* compound) {
    Pattern templ{};
    templ.dim = 2;
    char shortname[kFbPathSize] = {};
    if (spectrum_short_name(header->path, shortname) == 0)
        str_copy_n(templ.description, shortname, sizeof templ.description);
    str_copy_n(templ.author, user_name(), sizeof templ.author);
    templ.count = visible_items(reference) + visible_items(compound);
    PatternPtr p(pattern_new(&templ));
    if (!p) return p;
    // n runs on across both patterns, which puts the reference items at 0 to n_reference - 1 and
    // the compound items behind them. The report tells the two kinds apart by this order alone.
    int n = 0;
    for (const Pattern* src : {reference, compound})
        for (int k = 0; k < src->count; ++k)
            if (!src->items[static_cast<std::size_t>(k)].hidden)
                p->items[static_cast<std::size_t>(n++)] = src->items[static_cast<std::size_t>(k)];
    return p;
}

// Point range (1-based, ascending) of item k of a 1D pattern.
void region_points(const SpectrumHeader* header, const Pattern* pattern, int k, int* first, int* last) {
    std::int32_t pts[4] = {0, 0, 0, 0};
    pattern_item_to_points(header, pts, pattern, k);
    *first = std::min(pts[2], pts[3]);
    *last = std::max(pts[2], pts[3]);
}

// Sum of the points from the region's first point up to, not including,
// its last one.
double plain_integral(const std::int32_t* data, int npts, int first, int last) {
    // The 1-based limits become 0-based indices: first 101 and last 201 add data[100] to
    // data[199], 100 points. Both ends are clipped to the data, so a region outside the spectrum
    // sums to 0, and the double total avoids the overflow of a 32-bit sum.
    double s = 0.0;
    for (int x = std::max(first - 1, 0); x < std::min(last - 1, npts); ++x) s += data[x];
    return s;
}

// The peaks of one region, with the width the fit starts from.
struct RegionPeaks {
    int first = 0, last = 0;
    std::vector<int> centres;
    std::vector<PeakRecord> peaks;
    std::vector<std::string> labels;
    double width = 0.0;  // points
};

// Tests the whole peak list against one region after the other, so a peak in two overlapping
// regions is fitted in both. The first region without peaks ends it with -1 and a message, before
// the mean width would divide by zero.
int collect_region_peaks(const SpectrumHeader* h, const Pattern* pattern, const PeakRecord* list, int n,
                         const std::int32_t* data, int npts, double default_points,
                         std::vector<RegionPeaks>* regions) {
    const double hz = h->hz_per_point[1];
    for (int k = 0; k < pattern->count; ++k) {
        RegionPeaks r;
        region_points(h, pattern, k, &r.first, &r.last);
        double widths = 0.0;
        for (int j = 0; j < n; ++j) {
            const PeakRecord& p = list[j];
            // Both limits are exclusive: with first 100 and last 200 a peak at 100.0 stays out and
            // one at 100.5 counts.
            if (!(r.first < p.w2 && p.w2 < r.last)) continue;
            const int c = find_local_maximum(data, npts, static_cast<int>(p.w2));
            PeakRecord copy = p;
            const std::string name = text_of(p.name, sizeof p.name);
            // An unnamed peak gets a single blank as its label; has_name knows this blank and
            // treats the peak as unnamed.
            const std::string label = name.empty() ? " " : name;
            str_copy_n(copy.name, label, sizeof copy.name);
            r.centres.push_back(c);
            r.peaks.push_back(copy);
            r.labels.push_back(label);
            widths += peak_width_estimate(data, npts, c);
        }
        if (r.centres.empty()) {
            msg_info("At least one reagion of the pattern does not contain\nany picked peaks. Please correct and try "
                     "again.");
            return -1;
        }
        // The fit starts from the mean width of the region's peaks, judged in Hz. At 0.5 Hz per
        // point a mean of 6 points is 3 Hz and is kept; a mean of 80 points is 40 Hz, above the
        // limit of 30, and default_points takes its place.
        const double mean = widths / static_cast<double>(r.centres.size());
        const double mean_hz = mean * hz;
        r.width = (mean_hz < kPatternWidthLowHz || mean_hz > kPatternWidthHighHz) ? default_points : mean;
        regions->push_back(std::move(r));
    }
    return 0;
}

// The sum trace and one trace per fitted peak as data sets of the object.
void show_region_traces(ShellRecord* shell, ViewerObject* o, const SpectrumHeader* h, const FitBuffers& b,
                        const std::vector<std::string>& labels, int si) {
    char name[160];
    const int total = static_cast<int>(labels.size());
    std::snprintf(name, sizeof name, "%d peaks fitted", total);
    const auto n = static_cast<std::size_t>(si);
    new_derived_1d_object(shell, h, kInputAddSameKind, std::span(b.sum.data(), n), name);
    if (b.curves.empty()) return;
    // The limit is tested anew before each trace, because the traces count as data sets of the
    // object. The curve of peak k starts at k * n in the flat buffer; with 1024 points peak index
    // 2 starts at 2048.
    for (int k = 0; k < total && o->data_set_count < kMaxDataSets; ++k) {
        std::snprintf(name, sizeof name, "peak %d: integral: %.4f  %s", k + 1, b.volumes[static_cast<std::size_t>(k)],
                      labels[static_cast<std::size_t>(k)].c_str());
        new_derived_1d_object(shell, h, kInputAddSameKind,
                              std::span(b.curves.data() + static_cast<std::size_t>(k) * n, n), name);
    }
}

// Puts the data set's saved list back and draws the object.
void put_back(ShellRecord* shell, ViewerObject* o, int i, const std::vector<PeakRecord>& saved) {
    set_peak_list(o, i, saved);
    redraw_overlay(shell, o);
}

bool has_name(const PeakRecord& p) {
    const std::string n = text_of(p.name, sizeof p.name);
    return !n.empty() && n != " ";
}

// Formats into a fixed buffer, which cuts a piece at 511 characters. The arguments go through C
// varargs, so strings have to be passed as c_str().
void add_text(std::string* out, const char* fmt, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    *out += buf;
}

// The region line of the details and the sums by name.
void region_line(std::string* out, const SpectrumHeader* h, const Pattern* combined, int n_reference,
                 const PatternFit& fit, int k) {
    const double a = decon_axis_value(h, fit.first_point[static_cast<std::size_t>(k)]);
    const double b = decon_axis_value(h, fit.last_point[static_cast<std::size_t>(k)]);
    if (k < n_reference)
        add_text(out, "\nreference region %d  %6.3f - %6.3f ppm", k, a, b);
    else
        add_text(out, "\ncompound  region %d  %6.3f - %6.3f ppm", k, a, b);
    if (fit.failed[static_cast<std::size_t>(k)]) *out += " (fit failed)";
    const PatternItem& it = combined->items[static_cast<std::size_t>(k)];
    if (it.name[0] != '\0') add_text(out, "  %s", text_of(it.name, sizeof it.name).c_str());
    *out += "\n";
}

// The sums by name of region k, whose peaks start at index first.
void compound_sums(std::string* out, const SpectrumHeader* h, const Pattern* combined, int n_reference,
                   const PatternFit& fit, int k, int first, double decon_total) {
    // Groups the region's peaks by exact name, in order of first appearance. With names A, B, A
    // and volumes 2, 1, 3 the first pass writes A with 5 and marks the third peak as done, then B
    // follows with 1. Unnamed peaks are left out, and a region without names does not even get its
    // region line.
    const int n = fit.peaks_per_region[static_cast<std::size_t>(k)];
    std::vector<char> done(static_cast<std::size_t>(n), 0);
    bool head = false;
    for (int a = 0; a < n; ++a) {
        const auto ia = static_cast<std::size_t>(first + a);
        if (done[static_cast<std::size_t>(a)] || !has_name(fit.peaks[ia])) continue;
        const std::string name = text_of(fit.peaks[ia].name, sizeof fit.peaks[ia].name);
        double volume = fit.volumes[ia], error = fit.volume_errors[ia];
        for (int b = a + 1; b < n; ++b) {
            const auto ib = static_cast<std::size_t>(first + b);
            if (done[static_cast<std::size_t>(b)] || text_of(fit.peaks[ib].name, sizeof fit.peaks[ib].name) != name)
                continue;
            volume += fit.volumes[ib];
            error += fit.volume_errors[ib];
            done[static_cast<std::size_t>(b)] = 1;
        }
        if (!head) region_line(out, h, combined, n_reference, fit, k);
        head = true;
        // The share refers to the deconvolved total of the reference regions, also for compound
        // regions: a volume of 50 against a total of 200 gives 25 %.
        add_text(out, "%-20s integral = %7.3f  +/- %.2f normalized = %3.3f %%\n", name.c_str(), volume, error,
                 100.0 * volume / decon_total);
    }
}

// Totals over the reference regions (0 taken as 1.0).
void reference_totals(const std::vector<double>& plain, const std::vector<double>& decon, int n_reference,
                      double* plain_total, double* decon_total) {
    *plain_total = *decon_total = 0.0;
    for (int k = 0; k < n_reference && k < static_cast<int>(plain.size()); ++k) {
        *plain_total += plain[static_cast<std::size_t>(k)];
        *decon_total += decon[static_cast<std::size_t>(k)];
    }
    // These totals are divisors for the percentages. With 1.0 in place of 0 the shares become 100
    // times the raw integrals instead of a division by zero.
    if (*plain_total == 0.0) *plain_total = 1.0;
    if (*decon_total == 0.0) *decon_total = 1.0;
}

// Per region: the plain and the deconvolved integral.
void region_integrals(const PatternFit& fit, const std::int32_t* data, int npts, std::vector<double>* plain,
                      std::vector<double>* decon) {
    // next walks the flat volume list once through the regions: one with 2 peaks followed by one
    // with 3 takes volumes 0 to 1 and then 2 to 4.
    int next = 0;
    for (std::size_t k = 0; k < fit.peaks_per_region.size(); ++k) {
        plain->push_back(plain_integral(data, npts, fit.first_point[k], fit.last_point[k]));
        double s = 0.0;
        for (int j = 0; j < fit.peaks_per_region[k]; ++j) s += fit.volumes[static_cast<std::size_t>(next++)];
        decon->push_back(s);
    }
}

// The amount form ("absolute_concentration"); the calculation is off after
// Cancel. The key is saved either way.
AbsoluteQuantification ask_absolute_quantification() {
    // The order is load, form, save. A failed load resets the whole struct, so no partly read
    // values reach the form.
    AbsoluteQuantification q;
    if (settings_load(kAbsoluteKey, kAbsoluteFormat, &q.calculate, &q.reference_mw, &q.reference_weight,
                      &q.reference_protons, &q.compound_mw, &q.sample_weight, &q.compound_protons) != 0)
        q = AbsoluteQuantification{};
    if (edit_absolute_concentration(&q.calculate, &q.reference_mw, &q.reference_weight, &q.reference_protons,
                                    &q.compound_mw, &q.sample_weight, &q.compound_protons) == 0)
        q.calculate = 0;
    settings_save(kAbsoluteKey, kAbsoluteFormat, q.calculate, q.reference_mw, q.reference_weight, q.reference_protons,
                  q.compound_mw, q.sample_weight, q.compound_protons);
    return q;
}

// The comment header and the body into the session file; shown. 0 or -1.
int write_report(const std::string& body) {
    char path[kSessionPathSize];
    if (session_file_path(path, sizeof path, kDeconQuantifyResultFile) != 0) return -1;
    return store_shown_report(path, text_header_text("Deconvolution/Quantifcation of pattern", path) + body);
}

}  // namespace

// --- width estimate -------------------------------------------------------------------

double peak_width_estimate(const std::int32_t* data, int n, int centre) {
    // Walks outwards from centre on both sides while the values fall and stay above half the
    // height. Both stop points count: for 0 40 100 60 10 and centre 2 the half is 50, right stops
    // at 4 and left at 1, which gives 4. A centre inside the data therefore yields at least 3;
    // null data or a centre outside yields 0.
    if (data == nullptr || centre < 0 || centre >= n) return 0.0;
    const std::int32_t half = data[centre] / 2;
    int right = centre + 1;
    while (right < n && data[right] < data[right - 1] && data[right] > half) ++right;
    int left = centre - 1;
    while (left >= 1 && data[left] < data[left + 1] && data[left] > half) --left;
    return static_cast<double>(right - left + 1);
}

// --- region patterns --------------------------------------------------------------------

Pattern* get_guide_pattern(ViewerState* state, ViewerObject* o, const char* kind, int pick, int second) {
    // The pattern is selected from the pool or drawn with define_pattern. Drawing is also the way
    // out when the pool is empty, when the compound call finds nothing else to offer, or when the
    // selected pattern has no items; p still being null after the pool part is the signal for it.
    ShellRecord* shell = CurrentWindowGet();
    Pattern* p = nullptr;
    char text[160], first[96], other[96];
    if (pattern_pool_count() > 0) {
        // Patterns of this kind left from an earlier run go first, so they are not offered again.
        // The displayed patterns are cleaned right afterwards, since a removed one may still be
        // among them.
        pattern_pool_remove_by_name(kind);
        drop_stale_displayed_patterns(state);
        // The compound call needs a second pattern to offer: with just the reference in the pool
        // the count is 1 and the question is skipped.
        if (!(second && pattern_pool_count() < 2)) {
            int choice = 0;
            if (settings_load(kSelectKey, "%d", &choice) != 0) choice = 0;
            std::snprintf(text, sizeof text, "define %s region", kind);
            std::snprintf(first, sizeof first, "Define new %s region", kind);
            std::snprintf(other, sizeof other, "Select %s region (pattern) from memory", kind);
            if (ask_two_choices(text, "Patterns already in memory", first, other, &choice) != 1) return nullptr;
            settings_save(kSelectKey, "%d", choice);
            if (choice == 1) {
                std::vector<Pattern*> chosen(static_cast<std::size_t>(pattern_pool_count()) + 1, nullptr);
                if (select_patterns(nullptr, pattern_pool_count(), chosen.data(), 1) < 1 || chosen[0] == nullptr)
                    return nullptr;
                if (chosen[0]->count > 0) {
                    p = chosen[0];
                    Pattern* shown[2] = {p, nullptr};
                    show_selected_patterns(shell, shown);
                } else {
                    msg_info("The selected pattern is empty.\nPlease define by hand");
                }
            }
        }
    }
    if (p == nullptr) {
        std::snprintf(text, sizeof text, "Now define the %s region", kind);
        show_attention(text);
        std::snprintf(text, sizeof text, "Define %s region (pattern)", kind);
        p = define_pattern(shell, kDefineGraphically, 1, text, 0, 1);
        if (p == nullptr) return nullptr;
        if (p->count < 1) {
            std::snprintf(text, sizeof text, "Pattern %s is empty", kind);
            msg_info(text);
            pattern_pool_remove(p);
            drop_stale_displayed_patterns(state);
            return nullptr;
        }
        // The removal at the top looks for this name in the next run. A pattern selected from
        // memory keeps its own name, which is why guided_pattern_deconvolution checks the
        // reference for the name "compound".
        str_copy_n(p->name, kind, sizeof p->name);
        redraw_overlay(shell, o);
    }
    if (pick) {
        std::snprintf(text, sizeof text, "pick all peaks in %s region", kind);
        show_attention(text);
        o->data_sets[first_shown_data_set(o)].peak_flags[0] = 1;
        redraw_overlay(shell, o);
        // Picking needs the interactive command. If it cannot be claimed the result is null,
        // although the pattern stays in the pool, and the caller goes no further.
        CommandClaim claim(shell, kCommandInteractive, 0, true);
        if (!claim.claimed()) return nullptr;
        define_peaks_interactively(shell, o);
        redraw_overlay(shell, o);
    }
    return p;
}

// --- region fits ------------------------------------------------------------------------

int fit_pattern_regions(ViewerState* state, ViewerObject* o, const Pattern* pattern, int line_shape,
                        double fraction, double width_hz, double range, int algorithm, int constraints,
                        PatternFit* fit) {
    // Works in three stages: collect the peaks per region, flatten them into fit, then run one fit
    // per region into slices of common buffers. The peaks have the same order in fit, labels and
    // the buffers, which lets the report and the traces match them by index. A failed fit of one
    // region does not make the result -1; it is noted in fit->failed.
    if (o == nullptr || pattern == nullptr || fit == nullptr) return -1;
    const int i = first_shown_data_set(o);
    SpectrumHeader* h = object_data_header(o, i);
    const std::int32_t* data = object_data_points(o, i);
    const int npts = object_data_point_count(o, i);
    // hz_per_point is a divisor for the default width. The traces are SI[0] points long, so a
    // header that claims more points than the data holds is refused.
    if (h == nullptr || data == nullptr || npts < 1 || h->hz_per_point[1] == 0.0f || h->SI[0] > npts) return -1;
    // A start width below half a point would collapse the fit's width limits.
    const double default_points = std::max(width_hz / h->hz_per_point[1], kMinStartHalfWidth);
    const int p = lineshape_code_param_count(line_shape);
    std::vector<RegionPeaks> regions;
    FitBuffers b;
    std::vector<std::string> labels;
    try {
        // fit is reset after the collection has succeeded, so a region without peaks leaves the
        // caller's struct as it was.
        if (collect_region_peaks(h, pattern, peak_list(o, i), peak_count(o, i), data, npts, default_points,
                                 &regions) != 0)
            return -1;
        *fit = PatternFit{};
        for (const RegionPeaks& r : regions) {
            fit->peaks_per_region.push_back(static_cast<int>(r.centres.size()));
            fit->first_point.push_back(r.first);
            fit->last_point.push_back(r.last);
            fit->centres.insert(fit->centres.end(), r.centres.begin(), r.centres.end());
            fit->peaks.insert(fit->peaks.end(), r.peaks.begin(), r.peaks.end());
            labels.insert(labels.end(), r.labels.begin(), r.labels.end());
        }
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    const int total = static_cast<int>(fit->centres.size());
    if (fit_buffers_alloc(h, total, p, &b, 1) != 0) return -1;
    const auto si = static_cast<std::size_t>(h->SI[0]);
    int done = 0;
    for (const RegionPeaks& r : regions) {
        const int nr = static_cast<int>(r.centres.size());
        // The traces are added after the last fit, so data_set_count does not include them yet;
        // done stands for those of the earlier regions. With 1 data set, 10 peaks before and 5
        // here, 16 has to be below kMaxPeakTraces, else this region is fitted without curves.
        const bool traces = !b.curves.empty() && o->data_set_count + done + nr < kMaxPeakTraces;
        PeakFit1dRequest rq;
        rq.centres = r.centres.data();
        rq.n = nr;
        rq.width = r.width;
        rq.first = r.first;
        rq.last = r.last;
        rq.code = line_shape;
        rq.fraction = fraction;
        rq.extent = range;
        rq.constraints = constraints;
        rq.interactive = 1;
        rq.algorithm = algorithm;
        PeakFit1dOutputs out;
        // Start of this region's slice. With 2 and 3 peaks in the regions before and, say, 4
        // parameters per peak, the third region begins at volume 5, parameter 20 and curve point 5
        // * si.
        const auto at = static_cast<std::size_t>(done);
        out.params = b.params.data() + at * static_cast<std::size_t>(p);
        out.errors = b.errors.data() + at * static_cast<std::size_t>(p);
        out.sum = b.sum.data();
        out.curves = traces ? b.curves.data() + at * si : nullptr;
        out.volumes = b.volumes.data() + at;
        out.volume_errors = b.volume_errors.data() + at;
        // A failure is recorded and the loop goes on. done advances either way, so the slices of
        // the later regions stay in step with fit->centres.
        fit->failed.push_back(peak_fit_1d(*h, data, rq, out) < 0 ? 1 : 0);
        done += nr;
    }
    fit->volumes = b.volumes;
    fit->volume_errors = b.volume_errors;
    ShellRecord* shell = CurrentWindowGet();
    show_region_traces(shell, o, h, b, labels, static_cast<int>(si));
    invalidate_layout(state);
    redraw_viewer(nullptr, shell, nullptr);
    return 0;
}

// --- the report -----------------------------------------------------------------------------

std::string decon_quantify_report_body(const SpectrumHeader* h, const Pattern* combined, int n_reference,
                                       const PatternFit& fit, const std::int32_t* data, int npts) {
    std::vector<double> plain, decon;
    region_integrals(fit, data, npts, &plain, &decon);
    double plain_total = 1.0, decon_total = 1.0;
    reference_totals(plain, decon, n_reference, &plain_total, &decon_total);
    const int regions = static_cast<int>(fit.peaks_per_region.size());
    std::string out = "\nReference:\n";
    out += kColumnLine;
    for (int k = 0; k < regions; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        if (k == n_reference) {
            out += "\nCompound:\n";
            out += kColumnLine;
        }
        add_text(&out, "%-2d  %6.3f - %6.3f", k, decon_axis_value(h, fit.first_point[uk]),
                 decon_axis_value(h, fit.last_point[uk]));
        // Shares relative to the reference sum: reference regions of 150 and 50 with a compound
        // region of 300 read 75, 25 and 150, so values above 100 are normal.
        add_text(&out, "%3d      %9.4f     %9.4f ", fit.peaks_per_region[uk], 100.0 * plain[uk] / plain_total,
                 100.0 * decon[uk] / decon_total);
        const PatternItem& it = combined->items[uk];
        if (it.name[0] != '\0') add_text(&out, "  %s", text_of(it.name, sizeof it.name).c_str());
        out += "\n";
    }
    out += "\n\nDetails\n";
    int next = 0;
    for (int k = 0; k < regions; ++k) {
        region_line(&out, h, combined, n_reference, fit, k);
        for (int j = 0; j < fit.peaks_per_region[static_cast<std::size_t>(k)]; ++j, ++next) {
            const auto u = static_cast<std::size_t>(next);
            // The centres are 0-based, while the region limits given to the same axis conversion
            // are 1-based, hence the + 1.0.
            add_text(&out, "peak %3d            %6.3f ppm  integral = %7.3f  +/- %.2f", next,
                     decon_axis_value(h, fit.centres[u] + 1.0), fit.volumes[u], fit.volume_errors[u]);
            if (has_name(fit.peaks[u])) add_text(&out, "  %s", text_of(fit.peaks[u].name, sizeof fit.peaks[u].name).c_str());
            out += "\n";
        }
    }
    if (std::any_of(fit.peaks.begin(), fit.peaks.end(), has_name)) {
        out += "\n\nCompounds\n";
        int first = 0;
        for (int k = 0; k < regions; ++k) {
            compound_sums(&out, h, combined, n_reference, fit, k, first, decon_total);
            first += fit.peaks_per_region[static_cast<std::size_t>(k)];
        }
    }
    return out;
}

// Integral per proton gives the molar ratio, and the molar masses turn it into a weight. With a
// reference of mass 100, 20 mg, 1 proton and integral 2, and a compound of mass 200, 2 protons and
// integral 1, it is (200 / 2 * 1 * 20) / (100 / 1 * 2) = 10 mg. In a sample of 40 mg that is 25 %;
// a sample weight of 0 or less leaves the concentration out.
std::string absolute_quantification_text(const AbsoluteQuantification& q, double reference_integral,
                                         double compound_integral) {
    if (!q.calculate) return "";
    const double amount = (q.compound_mw / q.compound_protons * compound_integral * q.reference_weight) /
                          (q.reference_mw / q.reference_protons * reference_integral);
    std::string out;
    add_text(&out, "\n\nAbsolute quantification: %5.3f mg\n", amount);
    if (q.sample_weight > 0.0) add_text(&out, "concentration          : %5.3f %%\n", 100.0 * amount / q.sample_weight);
    return out;
}

// --- the command ------------------------------------------------------------------------------

namespace {

// The 1D NMR object to work on: the current one when the user keeps it,
// else one the loader brings. Null when there is none.
ViewerObject* deconvolution_object(ViewerState* state, ShellRecord* shell) {
    ViewerObject* cur = state->current;
    const bool one_d = cur != nullptr && (cur->kind & kKind1D) != 0;
    if (!one_d || ask_yes_no("A 1D NMR spectrum is already loaded.\nDo you want to use it for deconvolution?") != 1) {
        msg_info(kLoadText);
        model_open_1d_file(shell);
    }
    // state->current is read again here, because the loader may have put another object in place
    // of cur.
    return check_current_object(state, state->current, kPeakKind1dNmr, kPlaneRuleNo3D, nullptr);
}

// Fits the regions and writes the report. The peak list is the caller's to
// put back.
void quantify(ViewerState* state, ViewerObject* o, int i, const Pattern* reference, const Pattern* compound) {
    const SpectrumHeader* h = object_data_header(o, i);
    PatternPtr combined = combined_pattern(h, reference, compound);
    if (!combined) {
        out_of_memory();
        return;
    }
    // Start values handed over by address. The width is in Hz and later replaces implausible
    // estimates. A nonzero result ends the run before anything is fitted.
    int shape = 2, algorithm = 1, constraints = 1;
    double fraction = 0.6, width = 3.0;
    if (linefit_settings(&shape, &fraction, &width, nullptr, &algorithm, &constraints) != 0) return;
    PatternFit fit;
    if (fit_pattern_regions(state, o, combined.get(), shape, fraction, width, 20.0, algorithm, constraints, &fit) != 0)
        return;
    // Counted over visible items, because combined leaves hidden ones out; reference->count could
    // move the border between the two kinds.
    const int n_reference = visible_items(reference);
    const std::int32_t* data = object_data_points(o, i);
    const int npts = object_data_point_count(o, i);
    std::string body = decon_quantify_report_body(h, combined.get(), n_reference, fit, data, npts);
    // The amount formula takes one proton count per substance, so it is offered just for one
    // region of each kind.
    if (n_reference == 1 && visible_items(compound) == 1) {
        const AbsoluteQuantification q = ask_absolute_quantification();
        // The first region is the reference. With 3 and 2 peaks, volumes 0 to 2 go to ref and 3 to
        // 4 to comp.
        const int n0 = fit.peaks_per_region[0];
        double ref = 0.0, comp = 0.0;
        for (int k = 0; k < static_cast<int>(fit.volumes.size()); ++k)
            (k < n0 ? ref : comp) += fit.volumes[static_cast<std::size_t>(k)];
        body += absolute_quantification_text(q, ref, comp);
    }
    write_report(body);
}

}  // namespace

// The user's peak list is copied first, may be emptied and refilled during the run, and is put
// back at the end. After the copy there is no early return: a cancelled pattern shows up as null
// and skips the steps that need it, so put_back is still reached.
void guided_pattern_deconvolution(ViewerState* state) {
    if (state == nullptr) return;
    ShellRecord* shell = CurrentWindowGet();
    ViewerObject* o = deconvolution_object(state, shell);
    if (o == nullptr) return;
    const int i = first_shown_data_set(o);
    const PeakRecord* list = peak_list(o, i);
    const std::vector<PeakRecord> saved(list, list + (list != nullptr ? peak_count(o, i) : 0));
    int pick = 1;
    // pick holds for both regions: 0 keeps the existing peaks and skips the picking. Otherwise the
    // list is emptied, so old peaks cannot fall into the new regions.
    if (!saved.empty() && ask_yes_no("Use already picked peaks ? ") == 1) {
        pick = 0;
    } else {
        set_peak_list(o, i, {});
        redraw_overlay(shell, o);
    }
    const Pattern* reference = get_guide_pattern(state, o, "reference", pick, 0);
    // The compound call clears the pool of "compound" patterns; a reference
    // chosen under that name is kept as a copy.
    PatternPtr reference_copy;
    // This concerns a pattern selected from memory, since a newly drawn one is named "reference".
    // Without the copy the next call would remove it from the pool while reference still points at
    // it.
    if (reference != nullptr && std::strcmp(reference->name, "compound") == 0) {
        reference_copy.reset(pattern_copy(reference));
        reference = reference_copy.get();
        if (reference == nullptr) out_of_memory();
    }
    const Pattern* compound = reference != nullptr ? get_guide_pattern(state, o, "compound", pick, 1) : nullptr;
    if (reference != nullptr && compound != nullptr) quantify(state, o, i, reference, compound);
    put_back(shell, o, i, saved);
}

void guided_pattern_deconvolution_cb(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    // The claim is a test that no other command is running. It is given back at once, because
    // get_guide_pattern makes its own claim for the picking.
    if (state == nullptr || !begin_command(shell, kCommandBusy, 0)) return;
    end_command(shell);
    guided_pattern_deconvolution(state);
}

void show_decon_quantify_result_cb(plat::Window, void*, void*) { show_decon_quantify_result(); }
