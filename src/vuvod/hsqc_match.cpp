/*
 * Matches reference spectra against the peaks of one 2D master spectrum. Each reference becomes a
 * pattern of rectangular areas, the master's peaks are picked inside these areas and thinned, and
 * a reference scores by having peaks in all of its areas with comparable intensities.
 * hsqc_match_run drives this from the panel: it selects files, asks for settings, builds the
 * patterns, runs the match and shows the results. The patterns and the names in the run share one
 * index, so a reference that fails keeps its place as a null pattern.
 */
#include "vuvod/hsqc_match.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/pattern_records.h"
#include "data/plist_records.h"
#include "data/shared_records.h"
#include "display/display_types.h"
#include "forms/edit_lib_4.h"
#include "patterns/list_lib.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "patterns/Viewer_pattern.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_volumes.h"
#include "peaks/stored_peak_list.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "patterns/combichem_peaks.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_run.h"
#include "vuvod/vuvod_lib.h"

namespace {

// hsqc_append takes the name as an array of exactly this size, so it must equal the size of the
// name in PeakRecord or the calls do not compile.
constexpr std::size_t kHsqcNameSize = 40;
constexpr float kHsqcMergeTolerance = 0.1f;
constexpr int kHsqcMaxPeaks = 65535;

// An area is four floats, a w1 pair followed by a w2 pair, in points. Each pair may come in either
// order, and peaks on the border count as inside.
bool hsqc_inside(const PeakRecord& p, const float* area) {
    const float w1_lo = std::min(area[0], area[1]), w1_hi = std::max(area[0], area[1]);
    const float w2_lo = std::min(area[2], area[3]), w2_hi = std::max(area[2], area[3]);
    return p.w1 >= w1_lo && p.w1 <= w1_hi && p.w2 >= w2_lo && p.w2 <= w2_hi;
}

// Appends text to a peak name, cut to the name's size.
void hsqc_append(char (&name)[kHsqcNameSize], const char* text) {
    const std::size_t used = std::strlen(name);
    // Appends only when at least one character fits besides the terminator; with 38 characters
    // used, one more is taken and the rest is cut.
    if (used + 1 < kHsqcNameSize) std::snprintf(name + used, kHsqcNameSize - used, "%s", text);
}

// Closes the data file when the scope ends, so the early returns during peak picking need no
// cleanup. A negative fd means nothing is open. Copying it would close the same descriptor twice.
struct HsqcFd {
    int fd = -1;
    ~HsqcFd() {
        if (fd >= 0) ::close(fd);
    }
};

// Fractional points of the pattern's areas (at most 64 evaluated).
std::vector<float> hsqc_area_points(const SpectrumHeader* header, const Pattern* pattern, float margin_w2) {
    std::vector<float> out;
    // A null pattern gives an empty list, so callers may pass the null entries of failed
    // references.
    if (!pattern || pattern->count < 1) return out;
    out.assign(static_cast<std::size_t>(pattern->count) * 4, 0.0f);
    pattern_to_points(header, out.data(), pattern, 0.0f, margin_w2);
    return out;
}

}  // namespace

// Works on a local copy, so cancelling the dialog changes neither the caller's settings nor the
// stored ones.
int hsqc_match_settings(HsqcSettings* settings) {
    if (!settings) return 0;
    HsqcSettings s;
    settings_load("hsqc_match", "%d %f %f", &s.store, &s.radius_w1, &s.radius_w2);
    if (edit_hsqc_match(&s.store, &s.radius_w1, &s.radius_w2) == 0) return 0;
    settings_save("hsqc_match", "%d %f %f", s.store, s.radius_w1, s.radius_w2);
    *settings = s;
    return 1;
}

// Removes, area by area, the peaks below a tenth of the largest volume in that area: with volumes
// 100, 10 and 9 only the last goes. Peaks outside all areas stay unless their volume is 0, so
// volumes must be known before the call.
void hsqc_drop_weak_peaks(std::vector<PeakRecord>* peaks, const std::vector<float>& areas) {
    if (!peaks) return;
    for (std::size_t a = 0; a + 3 < areas.size(); a += 4) {
        std::vector<PeakRecord*> inside;
        for (PeakRecord& p : *peaks)
            if (hsqc_inside(p, &areas[a])) inside.push_back(&p);
        // With volumes in descending order, everything from the first weak peak onward is weak as
        // well.
        std::stable_sort(inside.begin(), inside.end(),
                         [](const PeakRecord* x, const PeakRecord* y) { return x->volume > y->volume; });
        if (inside.empty()) continue;
        const double largest = inside.front()->volume;
        auto first_weak = std::find_if(inside.begin(), inside.end(),
                                       [largest](const PeakRecord* p) { return p->volume < 0.1 * largest; });
        // Weak peaks are only marked here, because erasing would invalidate the pointers collected
        // in inside. A peak lying in several areas goes if it is weak in one of them.
        for (auto it = first_weak; it != inside.end(); ++it) (*it)->volume = 0.0;
    }
    // Erases the marked peaks together with those that came in with volume 0.
    peaks->erase(std::remove_if(peaks->begin(), peaks->end(), [](const PeakRecord& p) { return p.volume == 0.0; }),
                 peaks->end());
}

// Returns 0 when an area has no peak or the area sums differ too much, 0.51 for a single area and
// 1 for a full match. It also adds name to the peaks it uses, so calls for several references
// build up lists such as "A, B".
float hsqc_score_reference(std::vector<PeakRecord>* peaks, const std::vector<float>& areas, const int* ref_counts,
                           const char* name) {
    if (!peaks) return 0.0f;
    // ref_counts, when given, must have an entry for each of these n areas.
    const int n = std::min(static_cast<int>(areas.size() / 4), kHsqcMaxAreas);
    if (n < 1) return 0.0f;
    std::vector<std::vector<PeakRecord*>> inside(static_cast<std::size_t>(n));
    // All areas are checked before any name is changed, so a reference with an empty area leaves
    // no trace in the peaks.
    for (int k = 0; k < n; ++k) {
        for (PeakRecord& p : *peaks)
            if (hsqc_inside(p, &areas[static_cast<std::size_t>(4 * k)])) inside[static_cast<std::size_t>(k)].push_back(&p);
        if (inside[static_cast<std::size_t>(k)].empty()) return 0.0f;
    }
    std::vector<double> sums(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < n; ++k) {
        auto& list = inside[static_cast<std::size_t>(k)];
        std::stable_sort(list.begin(), list.end(), [](const PeakRecord* x, const PeakRecord* y) {
            // Ranks by magnitude, so strong negative peaks count too. Widening first keeps abs
            // defined for the smallest 32-bit value.
            return std::abs(static_cast<long long>(x->intensity)) > std::abs(static_cast<long long>(y->intensity));
        });
        int take = static_cast<int>(list.size());
        const int r = ref_counts ? ref_counts[k] : 0;
        // Uses no more peaks than the reference itself has in this area; a count of 0 sets no
        // limit.
        if (r != 0) take = std::min(take, r);
        for (int j = 0; j < take; ++j) {
            PeakRecord* p = list[static_cast<std::size_t>(j)];
            sums[static_cast<std::size_t>(k)] += p->intensity;
            if (p->name[0]) hsqc_append(p->name, ", ");
            hsqc_append(p->name, name ? name : "");
        }
    }
    // One area offers no intensities to compare, so it gets a score between no match and a full
    // one.
    if (n == 1) return 0.51f;
    double mean = 0.0;
    for (double s : sums) mean += s;
    mean /= n;
    for (double s : sums) {
        if (s == 0.0) return 0.0f;
        // Compares each sum with the mean in whichever direction gives at least 1. Sums of 10 and
        // 190 have the mean 100 and ratios of 10 and 1.9, which pass; 5 and 195 give 20 for the
        // first and fail.
        double ratio = mean / s;
        if (ratio < 1.0) ratio = 1.0 / ratio;
        if (ratio > 12.0) return 0.0f;
    }
    return 1.0f;
}

// Returns one entry per name, null where no pattern could be made, so that the index still matches
// the name list. The caller frees the patterns. An empty result for a positive count means that
// memory ran out.
std::vector<Pattern*> hsqc_reference_patterns(const char* const* names, int count, float radius_w1, float radius_w2) {
    std::vector<Pattern*> patterns;
    try {
        patterns.assign(static_cast<std::size_t>(std::max(count, 0)), nullptr);
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (int i = 0; i < count; ++i) {
        show_progress("preparing spectra ...", i, count);
        auto header = std::make_unique<SpectrumHeader>();
        if (!names[i] || fb_read(header.get(), names[i]) != 0) continue;
        Pattern* automatic = auto_pattern_from_spectrum(header.get());
        if (!automatic) continue;
        Pattern* list[] = {automatic};
        Pattern* merged = pattern_merge_overlapping(list, 1, kHsqcMergeTolerance, 1);
        // The merged pattern is a separate object, so the automatic one is released whether or not
        // merging succeeded.
        pattern_free(automatic);
        if (!merged) continue;
        for (int k = 0; k < merged->count; ++k) {
            PatternItem& item = merged->items[static_cast<std::size_t>(k)];
            // Widens each area on both sides, so its width grows by twice the radius. This follows
            // the merging, so widened areas may overlap.
            item.w1_high += radius_w1;
            item.w1_low -= radius_w1;
            item.w2_high += radius_w2;
            item.w2_low -= radius_w2;
        }
        const std::string compound = vuvod_compound_of_path(names[i]);
        // Takes at most 47 characters of the compound name; without one, the pattern keeps the
        // name it has.
        if (!compound.empty()) std::snprintf(merged->name, std::min<std::size_t>(sizeof merged->name, 48), "%s", compound.c_str());
        patterns[static_cast<std::size_t>(i)] = merged;
    }
    show_progress("", count, count);
    return patterns;
}

// Entry i of patterns must belong to run->names[i]. Returns -1 when the master's peaks cannot be
// obtained; a reference that cannot be used just scores 0.
int hsqc_match_spectra(SpectrumHeader* master, int threshold, MatchRun* run, const std::vector<Pattern*>& patterns,
                       int store) {
    if (!master || !run) return -1;
    run->method = kMatch2dOnly;
    // The candidate areas of every reference.
    std::vector<float> candidates;
    for (const Pattern* p : patterns) {
        const std::vector<float> pts = hsqc_area_points(master, p, 0.05f);
        candidates.insert(candidates.end(), pts.begin(), pts.end());
    }
    std::vector<PeakRecord> peaks;
    {
        // The block limits the lifetime of the open file and the large peak list to the picking
        // and integration.
        HsqcFd data{io_open_2d_data(master)};
        if (data.fd < 0) return -1;
        std::unique_ptr<ColumnPeakList> list;
        try {
            list = std::make_unique<ColumnPeakList>();
        } catch (const std::bad_alloc&) {
            return -1;
        }
        int n = 0;
        if (pick_peaks_from_data(nullptr, master, list.get(), &n, threshold, 0, data.fd, kPickPositive, 0, 0) != 0)
            return -1;
        // Keeps the work to peaks in the candidate areas of the references, before they are
        // converted to records.
        plist_filter(candidates.data(), static_cast<int>(candidates.size() / 4), list.get(), &n);
        // The first and last entries of the list are not peaks, so n entries hold n - 2 of them;
        // the clamp turns an empty list into 0.
        const int found = std::clamp(n - 2, 0, kHsqcMaxPeaks);
        peaks.assign(static_cast<std::size_t>(found), PeakRecord{});
        if (found > 0 &&
            clist_to_peaks(std::span<const int32_t>(list->data, 3 * kPlistLength), found, kPlistLength, peaks, 0) < 0)
            return -1;
        const bool any_volume =
            std::any_of(peaks.begin(), peaks.end(), [](const PeakRecord& p) { return p.volume != 0.0; });
        // Integrates only when no peak has a volume yet. If all volumes stayed 0,
        // hsqc_drop_weak_peaks would erase every peak.
        if (!any_volume && !peaks.empty() &&
            integrate_peak_volumes(master, nullptr, data.fd, peaks.data(), static_cast<int>(peaks.size())) != 0)
            return -1;
    }
    // Names start empty because hsqc_score_reference appends to them.
    for (PeakRecord& p : peaks) p.name[0] = '\0';
    // Weak peaks of the merged areas of all references go.
    std::vector<Pattern*> present;
    for (Pattern* p : patterns)
        if (p) present.push_back(p);
    if (!present.empty()) {
        Pattern* merged = pattern_merge_overlapping(present.data(), static_cast<int>(present.size()),
                                                    kHsqcMergeTolerance, 1);
        if (merged) {
            hsqc_drop_weak_peaks(&peaks, hsqc_area_points(master, merged, 0.05f));
            pattern_free(merged);
        }
    }
    match_count_spectra(run);
    const int count = std::min(run->count, static_cast<int>(patterns.size()));
    // Resets every result first, so references without a pattern end with 0.
    for (int i = 0; i < run->count; ++i) {
        if (run->intensity) run->intensity[static_cast<std::size_t>(i)] = 0.0f;
        if (run->lineshape) run->lineshape[static_cast<std::size_t>(i)] = 0.0f;
    }
    for (int i = 0; i < count; ++i) {
        const Pattern* pattern = patterns[static_cast<std::size_t>(i)];
        if (!pattern) continue;
        show_progress("matching spectra", i, count);
        if (pattern->count > kHsqcMaxAreas) {
            char text[128];
            std::snprintf(text, sizeof text, "only the first %d of %d areas of a reference are compared",
                          kHsqcMaxAreas, pattern->count);
            msg_info(text);
        }
        const std::vector<float> areas = hsqc_area_points(master, pattern, 0.05f);
        // The reference's own peaks per area.
        std::vector<int> ref_counts(static_cast<std::size_t>(kHsqcMaxAreas), 0);
        auto reference = std::make_unique<SpectrumHeader>();
        std::vector<PeakRecord> own;
        if (fb_read(reference.get(), run->names[static_cast<std::size_t>(i)]) == 0 &&
            read_stored_peak_list(reference.get(), &own) == 0) {
            // The areas are converted again with the reference's own header, because the same
            // shifts can fall on different points than in the master. If the reference or its peak
            // list cannot be read, the counts stay 0 and set no limit.
            const std::vector<float> own_areas = hsqc_area_points(reference.get(), pattern, 0.05f);
            for (std::size_t k = 0; k < ref_counts.size() && 4 * k + 3 < own_areas.size(); ++k)
                for (const PeakRecord& p : own)
                    if (hsqc_inside(p, &own_areas[4 * k])) ++ref_counts[k];
        }
        const float score = hsqc_score_reference(&peaks, areas, ref_counts.data(), pattern->name);
        run->intensity[static_cast<std::size_t>(i)] = score;
        run->lineshape[static_cast<std::size_t>(i)] = score;
    }
    show_progress("", count, count);
    // The stored list holds the peaks left after thinning, named after the references they were
    // used for.
    if (store) write_peak_list_file(master, kPeakKind2dNmr, peaks.data(), static_cast<int>(peaks.size()));
    return 0;
}

// Runs the whole command for the current object. Each step that fails or is cancelled ends it, and
// nothing is matched until files and settings have been accepted.
void hsqc_match_run(plat::Window widget, void* toplevel, void* call_data) {
    auto* shell = static_cast<ShellRecord*>(toplevel);
    ViewerState* state = shell_viewer_state(shell);
    if (!state) return;
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    ViewerObject* object = check_current_object(state, state->current, kKind2D, kPlaneRuleNo3D, nullptr);
    if (!object || match_run_alloc_of_panel(object) == 0) return;
    // Takes the first visible data set as master, or data set 0 when none is visible.
    int first = 0;
    for (int i = 0; i < object->data_set_count; ++i)
        if (object->data_sets[i].visible) {
            first = i;
            break;
        }
    SpectrumHeader* master = object_data_header(object, first);
    const ContourLevels* levels = object_contour_levels(object, first);
    if (!master) return;
    // Without positive contour levels the picking threshold is 0.
    const int threshold = levels && levels->words[0] > 0 ? levels->words[1] : 0;
    MatchRun* run = object->match_run.get();
    run->master = master;
    run->flags = 24;
    if (select_files_to_match(run, master->dim_code) < 1) return;
    run->count = 0;
    match_count_spectra(run);
    HsqcSettings settings;
    if (hsqc_match_settings(&settings) != 1) return;
    std::vector<Pattern*> patterns =
        hsqc_reference_patterns(run->names.get(), run->count, settings.radius_w1, settings.radius_w2);
    // Tells an allocation failure apart from an empty selection, which also gives no patterns.
    if (patterns.empty() && run->count > 0) {
        out_of_memory();
        return;
    }
    const int result = hsqc_match_spectra(master, threshold, run, patterns, settings.store);
    // Frees the patterns before the result is checked, so a failed match releases them too.
    for (Pattern* p : patterns) pattern_free(p);
    if (result < 0) {
        msg_info("match failed");
        return;
    }
    // Reloads the list so that the object reflects what the match may have stored.
    reload_peak_list(object, first);
    // Sorting waits until the match is done, because the match pairs patterns and names by index.
    if (run->sort_results) match_sort_results(run);
    // The claim ends before the results are written and the panel opens, so these steps run
    // without it.
    claim.release();
    write_object_match_results(widget, toplevel, call_data);
    match_set_current_result_panel(model_show_match_result_panel(shell, run->result_file, master->path,
                                                                 "Match result panel", nullptr, run->threshold_high,
                                                                 run->threshold_low, 1, 0, 0, 0.0f, 0, nullptr));
    invalidate_layout(state);
    redraw_viewer(nullptr, shell, nullptr);
}
