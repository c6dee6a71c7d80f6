// Peak assignment by a segment-wise match and name transfers by position.
#include "peaks/Viewer_peak_assign.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "display/window_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "peaks/peak_import.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_report.h"
#include "peaks/stored_peak_list.h"
#include "toolkit/WMenu.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_window.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/match_files.h"
#include "vuvod/match_graphics.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_run.h"
#include "vuvod/vuvod_select.h"

namespace {

constexpr int kNmrKind = 64;
constexpr int kSourceAskWithBases = 0x4800 | 0x2;
// A point computed from ppm values counts as on a window end within this
// many points (single-precision axis values).
constexpr double kPointSlack = 1.0e-3;

// The result panel the last "Assign by Match" showed.
int g_assign_panel = -1;

// The axis value of a point and its inverse on one axis, in double.
bool ppm_of_point(const SpectrumHeader& h, int axis, double point, double* ppm) {
    // For s > 0 the value falls as the point number rises: with w + e = 10 and s = 0.0005, point
    // 4000 gives 8.0. The output is written only on success.
    double e = 0, w = 0, s = 0;
    if (axis_linear_params(&h, axis, &e, &w, &s) != 0) return false;
    *ppm = w + e - point * s;
    return true;
}
bool point_of_ppm(const SpectrumHeader& h, int axis, double ppm, double* point) {
    // Inverse of ppm_of_point: 8.0 gives (10 - 8.0) / 0.0005 = 4000. A zero s is refused because
    // it would be the divisor.
    double e = 0, w = 0, s = 0;
    if (axis_linear_params(&h, axis, &e, &w, &s) != 0 || s == 0.0) return false;
    *point = (w + e - ppm) / s;
    return true;
}

// Halving the difference truncates towards first_col: 101 to 104 gives 102, and the reversed pair
// 104 to 101 gives 103.
int centre(const Region& r) { return r.first_col + (r.last_col - r.first_col) / 2; }

}  // namespace

// Cuts the last two path components and returns the last one left: "a/b/c/d" becomes "a/b" and
// yields "b". With fewer than two separators, as in "c/d", the result is empty. Backslashes become
// slashes first, so both path styles work.
std::string match_short_name(const char* path) {
    if (path == nullptr) return "";
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    for (int cut = 0; cut < 2; ++cut) {
        const std::size_t slash = p.find_last_of('/');
        if (slash == std::string::npos) return "";
        p.erase(slash);
    }
    const std::size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Moves the matched spectrum's peaks onto the current one, segment by segment. A segment pairs a
// window in the current spectrum with a reference window in the matched one, and the distance of
// their centres is the shift. Only peaks that land in a window are returned, in their original
// order, with w2 in points of the current spectrum.
std::vector<PeakRecord> assign_peaks_by_segments(const MatchRun& run, int k, const SpectrumHeader& current,
                                                 const SpectrumHeader& matched, const char* short_name,
                                                 std::span<const PeakRecord> peaks) {
    std::vector<PeakRecord> moved(peaks.begin(), peaks.end());
    std::vector<char> transferred(moved.size(), 0);
    if (k < 0 || !run.region_counts || static_cast<std::size_t>(k) >= run.region_counts.size()) return {};
    const int segments = std::clamp(run.region_counts[static_cast<std::size_t>(k)], 0, kMatchRegions);
    const double per_point = matched.SI[0] > 0 ? static_cast<double>(matched.width[0]) / matched.SI[0] : 0.0;
    for (int s = 0; s < segments; ++s) {
        // Results lie in rows of kMatchRegions slots per entry. The clamp on segments keeps s from
        // reaching into the row of the next entry.
        const std::size_t slot = static_cast<std::size_t>(k) * kMatchRegions + static_cast<std::size_t>(s);
        if (slot >= run.master_regions.size() || slot >= run.entry_regions.size()) break;
        const Region window = run.master_regions[slot];
        const Region reference = run.entry_regions[slot];
        const double score = run.region_results_a && slot < run.region_results_a.size() ? run.region_results_a[slot] : 0;
        const double integral =
            run.region_results_b && slot < run.region_results_b.size() ? run.region_results_b[slot] : 0;
        peak_report("sub match of %d is %f, integral = %f\n", s, score, integral);
        if (window.first_col == window.last_col) continue;
        const int shift = centre(window) - centre(reference);
        const double dppm = shift * per_point;
        peak_report("fw = %d - %d  ", window.first_col, window.last_col);
        peak_report("ref fw = %d - %d  ", reference.first_col, reference.last_col);
        peak_report("dshift = %.1f, dppm = %.4f \n", static_cast<double>(shift), dppm);
        const double lo = std::min(window.first_col, window.last_col), hi = std::max(window.first_col, window.last_col);
        for (std::size_t j = 0; j < moved.size(); ++j) {
            // The first segment that takes a peak keeps it. Without this test a later segment
            // would read the new w2, already a point of the current spectrum, on the matched axis,
            // and would prefix the name again.
            if (transferred[j]) continue;
            PeakRecord& p = moved[j];
            peak_report("s2 old = %.1f  ", static_cast<double>(p.w2));
            double ppm = 0, point = 0;
            // The shift is subtracted because ppm falls with rising points. With w + e = 10 and s
            // = 0.0005 on both axes, point 4000 is 8.0 ppm, a shift of 20 points is 0.01 ppm, and
            // 7.99 ppm comes back as point 4020.
            if (!ppm_of_point(matched, 2, p.w2, &ppm) || !point_of_ppm(current, 2, ppm - dppm, &point)) continue;
            // A peak outside the window is left unmoved, so a later segment can still try it with
            // its own shift.
            if (point < lo - kPointSlack || point > hi + kPointSlack) {
                peak_report("s2 new = %.1f\n", point);
                continue;
            }
            p.w2 = static_cast<float>(point);
            // A separate buffer is needed because p.name is read here and then overwritten. "b"
            // and "H1" give "b H1"; set_peak_name cuts a result that is too long, so the end of
            // the old name goes first.
            char name[sizeof p.name + 64];
            std::snprintf(name, sizeof name, "%s %s", short_name != nullptr ? short_name : "", p.name);
            set_peak_name(&p, name);
            transferred[j] = 1;
            peak_report("s2 new = %.1f, transferred = %s\n", point, p.name);
        }
    }
    std::vector<PeakRecord> out;
    for (std::size_t j = 0; j < moved.size(); ++j)
        if (transferred[j]) out.push_back(moved[j]);
    peak_report("transferred = %d of %d peaks\n", static_cast<int>(out.size()), static_cast<int>(moved.size()));
    return out;
}

// --- the match command ------------------------------------------------------------------

void set_assign_match_parameters(MatchRun* run) {
    // Fixed preset for this command: run_assign_match applies it just before the match, so earlier
    // values in these fields do not survive.
    run->method = kMatchSubSpectra;
    run->projection_mode = 1;
    run->noise_mode = 1;
    run->ref_noise_mode = 0;
    run->lineshape_mode = 1;
    run->shift_variation = 0.1f;
    run->area_mode = 0;
    run->max_coupling = 15.0f;
    run->min_linewidth = 0.5f;
    run->pattern_file[0] = '\0';
    // The two values outside the match protocol.
    run->ref_signal_percentage = 30.0f;
    run->zero_if_no_intensity = 0;
    run->flags = 8;
    run->flags |= 0x2805;
}

// The array is static because assign_by_match_cb hands the pointer to the result panel, which may
// use it after the call.
MenuEntry* assign_popup_menu() {
    static MenuEntry entries[] = {
        menu_command("assign ", 'd', assign_from_match_cb),
        menu_command("undo assign ", 'd', undo_assign_cb),
        MenuEntry{},
    };
    return entries;
}

namespace {

// Chooses the spectra and runs the match; false when nothing was chosen or
// the run stopped.
bool run_assign_match(ShellRecord* shell, ViewerObject* object, MatchRun* run) {
    if (general_data_select(run->names.get(), run->name_pool.get(), kMatchMaxNames, kNmrKind, 1,
                                  kSourceAskWithBases, kMatchSelectTitle, nullptr) <= 0)
        return false;
    run->count = 0;
    match_count_spectra(run);
    // One row of kMatchRegions cells per chosen spectrum, the layout that assign_peaks_by_segments
    // and draw_match_segments index. At least one row is allocated even for a count of 0.
    const std::size_t cells = static_cast<std::size_t>(std::max(run->count, 1)) * kMatchRegions;
    run->region_results_a.reset();
    run->region_results_b.reset();
    run->region_results_a.allocate(cells);
    run->region_results_b.allocate(cells);
    // Data set 0 is the master here, and assign_from_match_cb later takes the same one as the
    // current spectrum.
    run->master = object_data_header(object, 0);
    run->master_region = object_data_region(object, 0);
    run->draw_rect = object_data_rect(object, 0);
    set_assign_match_parameters(run);
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return false;
    return run_bucket_match(run) >= 0;
}

}  // namespace

// Works in stages: prepare the object's match run, choose and match the spectra, ask for
// thresholds, trim the results, then write and show them. Leaving early skips the later stages, so
// the panel and the overlay hook are set only after a completed match.
void assign_by_match_cb(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    ViewerObject* object = nullptr;
    {
        // The block ends this claim before run_assign_match makes its own on the same shell.
        CommandClaim claim(shell, kCommandBusy, 0);
        if (!claim.claimed()) return;
        object = check_current_object(state, state->current, kKind1D, kPlaneRuleNo3D, nullptr);
        if (object == nullptr || match_run_alloc_of_panel(object) == 0) return;
        set_assign_match_parameters(object->match_run.get());
    }
    MatchRun* run = object->match_run.get();
    if (!run_assign_match(shell, object, run)) return;
    // The dialog works on copies, so a negative result leaves the thresholds in the run as they
    // were.
    float green = run->threshold_high, yellow = run->threshold_low, keep_threshold = 0.0f;
    int discard_mode = 0, keep_count = 0, sort = 0, save = 0;
    std::array<char, kMatchNameSize> result_file{};
    if (match_settings(&green, &yellow, &discard_mode, &keep_threshold, &keep_count, kMatchMaxNames, &sort, &save,
                           result_file, 0, 0, nullptr) < 0)
        return;
    run->threshold_high = green;
    run->threshold_low = yellow;
    if (sort) match_sort_results(run);
    const int kept = match_keep_top(run, nullptr, nullptr, keep_count, keep_threshold);
    // A null pointer ends the name list behind the kept entries: kept = 5 leaves names 0 to 4. The
    // size test skips this when there is no slot left for it.
    if (kept >= 0 && run->names && static_cast<std::size_t>(kept) < run->names.size()) run->names[kept] = nullptr;
    const SpectrumHeader* first = object_data_header(object, 0);
    const char* master = first != nullptr ? first->path : "";
    write_match_results(master, run->names.get(), nullptr, run, result_file.data(), "w");
    const int i = std::max(first_current_data_set(object), 0);
    // The panel number is kept for assign_from_match_cb, which looks up the shown spectrum in this
    // panel.
    g_assign_panel = model_show_match_result_panel(shell, result_file.data(), data_set_name(object, i), kMatchResultTitle,
                                             run, green, yellow, 0, 0, keep_count, keep_threshold, 0,
                                             assign_popup_menu());
    object->match_defined = 1;
    object->overlay_hook = draw_match_segments;
    if (result_file[0] != '\0') show_text_window(result_file.data(), 0, -1);
}

// Carries the peaks of the spectrum shown as data set 1 over to data set 0. Lookups and file reads
// come before the first change to the peak list, so a failure there leaves the list as it is.
void assign_from_match_cb(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* object = state != nullptr ? state->current : nullptr;
    if (object == nullptr || object->data_set_count < 2 || !object->match_run) return;
    const MatchRun& run = *object->match_run;
    SpectrumHeader* shown = object_data_header(object, 1);
    const SpectrumHeader* current = object_data_header(object, 0);
    if (shown == nullptr || current == nullptr) return;
    // The panel row serves directly as the entry index into the run's result arrays, so both must
    // keep the same order.
    const int k = model_panel_item_index(g_assign_panel, data_set_name(object, 1));
    if (k < 0 || k >= run.count) return;
    const float intensity = run.intensity && static_cast<std::size_t>(k) < run.intensity.size() ? run.intensity[k] : 0;
    const float lineshape = run.lineshape && static_cast<std::size_t>(k) < run.lineshape.size() ? run.lineshape[k] : 0;
    peak_report("%-40s %f %f\n", data_set_name(object, 1), static_cast<double>(intensity),
                static_cast<double>(lineshape));
    SpectrumHeader matched{};
    matched.DataTypeCode = shown->DataTypeCode;
    std::vector<PeakRecord> peaks;
    if (fb_read(&matched, shown->path) != 0 || read_stored_peak_list(&matched, &peaks) != 0) return;
    // The segment integrals of the entry relative to the largest.
    if (run.region_results_b && (static_cast<std::size_t>(k) + 1) * kMatchRegions <= run.region_results_b.size()) {
        // Writes into the run itself, not into a copy: 2, 8, 4 become 0.25, 1, 0.5. Repeating the
        // command then finds a largest value of 1 and changes nothing more.
        double* integrals = run.region_results_b.get() + static_cast<std::size_t>(k) * kMatchRegions;
        const double largest = *std::max_element(integrals, integrals + kMatchRegions);
        if (largest != 0.0)
            for (int s = 0; s < kMatchRegions; ++s) integrals[s] /= largest;
    }
    const std::string short_name = match_short_name(shown->path);
    const std::vector<PeakRecord> moved =
        assign_peaks_by_segments(run, k, *current, matched, short_name.c_str(), peaks);
    // Has to stand before the merge, so that undo_assign_cb can bring back the list without the
    // new peaks.
    undo_swap_peak_list(object, 0, 1);
    merge_imported_peaks(object, moved, 1, nullptr, 1);
    redraw_overlay(shell, object);
}

void undo_assign_cb(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* object = state != nullptr ? state->current : nullptr;
    if (object == nullptr || object->data_set_count < 1) return;
    undo_swap_peak_list(object, 0, 0);
    // Marks the list as changed so that store_peak_list writes the restored one.
    object->data_sets[0].peaks_changed = 1;
    redraw_overlay(shell, object);
}

void draw_match_segments(ShellRecord*, ViewerObject* object) {
    if (object == nullptr || object->data_set_count != 2 || !object->match_run) return;
    const MatchRun& run = *object->match_run;
    const SpectrumHeader* second = object_data_header(object, 1);
    if (second == nullptr) return;
    // Finds the row by path and not through the panel, so drawing does not depend on
    // g_assign_panel.
    const int k = match_find_spectrum(run, second->path);
    if (k < 0 || !run.region_counts || static_cast<std::size_t>(k) >= run.region_counts.size()) return;
    const int n = std::clamp(run.region_counts[static_cast<std::size_t>(k)], 0, kMatchRegions);
    const std::size_t base = static_cast<std::size_t>(k) * kMatchRegions;
    if (n == 0 || base + static_cast<std::size_t>(n) > run.master_regions.size()) return;
    // labels points into texts, so texts is sized once up front and must outlive the drawing call.
    std::vector<std::array<char, 32>> texts(static_cast<std::size_t>(n));
    std::vector<const char*> labels(static_cast<std::size_t>(n));
    for (int s = 0; s < n; ++s) {
        const double score = run.region_results_a && base + s < run.region_results_a.size()
                                 ? run.region_results_a[base + static_cast<std::size_t>(s)]
                                 : 0.0;
        std::snprintf(texts[static_cast<std::size_t>(s)].data(), 32, "%.2f", score);
        labels[static_cast<std::size_t>(s)] = texts[static_cast<std::size_t>(s)].data();
    }
    // The windows are in points of the master, hence the region, rectangle and colour of data set
    // 0.
    draw_labelled_regions(object_1d_data(object, 0), object_data_region(object, 0), object_data_rect(object, 0),
                                object->bgr_ppl, data_set_color(object, 0), &run.master_regions[base], n,
                                labels.data());
}

// --- transfers by position -----------------------------------------------------------------

namespace {

bool peak_ppm(const SpectrumHeader& h, int axis, float point, double* ppm) { return ppm_of_point(h, axis, point, ppm); }

}  // namespace

// Gives the name of each named 2D source peak to the nearest destination peak within a tolerance;
// no peak is added or moved. If two source peaks choose the same one, the later name stays.
void transfer_names_by_ppm(ViewerObject* source, int source_index, ViewerObject* destination,
                           int destination_index) {
    const SpectrumHeader* sh = object_data_header(source, source_index);
    const SpectrumHeader* dh = object_data_header(destination, destination_index);
    if (sh == nullptr || dh == nullptr) return;
    double a = 0, b = 0;
    // The tolerance is the ppm span of ten points (5 to 15) on the source axis: a step of 0.002
    // gives 0.02.
    const double eps1 = ppm_of_point(*sh, 1, 5, &a) && ppm_of_point(*sh, 1, 15, &b) ? std::fabs(a - b) : 0.0;
    const double eps2 = ppm_of_point(*sh, 2, 5, &a) && ppm_of_point(*sh, 2, 15, &b) ? std::fabs(a - b) : 0.0;
    peak_report("eps1 = %f, eps2 = %f\n", eps1, eps2);
    const int ns = peak_count(source, source_index), nd = peak_count(destination, destination_index);
    PeakRecord* src = peak_list(source, source_index);
    PeakRecord* dst = peak_list(destination, destination_index);
    if (ns <= 0 || nd <= 0 || src == nullptr || dst == nullptr) return;
    const int skind = source->kind & ~kKindFlag, dkind = destination->kind & ~kKindFlag;
    if (skind != kKind2D || (dkind != kKind2D && dkind != kKind1D)) return;
    for (int i = 0; i < ns; ++i) {
        if (src[i].name[0] == '\0') continue;
        double f1 = 0, f2 = 0;
        if (!peak_ppm(*sh, 1, src[i].w1, &f1) || !peak_ppm(*sh, 2, src[i].w2, &f2)) continue;
        double best = 1073741824.0;
        int chosen = -1;
        for (int j = 0; j < nd; ++j) {
            double g1 = 0, g2 = 0;
            if (!peak_ppm(*dh, 2, dst[j].w2, &g2)) continue;
            double d = 0;
            if (dkind == kKind2D) {
                if (!peak_ppm(*dh, 1, dst[j].w1, &g1)) continue;
                const double d1 = f1 - g1, d2 = f2 - g2;
                // Each axis has to pass by itself before the squares are summed; the sum is in ppm
                // and gives both axes equal weight.
                if (std::fabs(d1) > eps1 || std::fabs(d2) > eps2) continue;
                d = d1 * d1 + d2 * d2;
            } else {
                // A 1D destination has one axis, so the sum of both source values is compared with
                // it: f1 = 0.1 and f2 = 7.2 against g2 = 7.31 give d = 0.01.
                d = std::fabs(f2 + f1 - g2);
                if (d > eps2) continue;
            }
            // The strict comparison keeps the first of equally near peaks.
            if (d < best) {
                best = d;
                chosen = j;
            }
        }
        if (chosen >= 0) set_peak_name(&dst[chosen], src[i].name);
    }
}

// Same choice of the nearest peak, but on raw point numbers, so both lists must share one point
// grid. From (100, 200), a peak at (104, 203) has d = 25 and counts, while one at (111, 200) is
// outside the box of 10 points. A later source peak overwrites an earlier name.
void transfer_names_by_points(std::span<const PeakRecord> source, std::span<PeakRecord> destination) {
    for (const PeakRecord& p : source) {
        if (p.name[0] == '\0') continue;
        double best = 1073741824.0;
        PeakRecord* chosen = nullptr;
        for (PeakRecord& q : destination) {
            const double d1 = static_cast<double>(p.w1) - q.w1, d2 = static_cast<double>(p.w2) - q.w2;
            if (std::fabs(d1) > 10.0 || std::fabs(d2) > 10.0) continue;
            const double d = d1 * d1 + d2 * d2;
            if (d < best) {
                best = d;
                chosen = &q;
            }
        }
        if (chosen != nullptr) set_peak_name(chosen, p.name);
    }
}
