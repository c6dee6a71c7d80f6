/*
 * Scores how well the described signals of reference spectra occur in a 1D mixture, and checks a
 * description against its reference. match_identify_compounds prepares the mixture once, then
 * loads one reference at a time, lets identification_fit slide its signals along the mixture and
 * copies the scores and windows into the run. These steps share the one state from
 * mixture_fit_state: description, headers, traces and common step must be set there before
 * identification_fit runs, and its results copied out before the next reference overwrites them.
 * check_vuvod_description reuses the same state and replaces its contents.
 */
#include "vuvod/compound_identification.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/noise.h"
#include "data/region.h"
#include "display/multi_window.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"
#include "vuvod/mixture_match.h"

namespace {

// In ppm, like kCheckTolerance. The two mismatch messages spell out 0.02 and 0.1 as text, so a
// change here has to be made there too.
constexpr float kIdentifyTolerance = 0.02f;
constexpr float kCheckTolerance = 0.1f;
constexpr float kSignalFraction = 0.05f;
constexpr std::size_t kReportLine = 255;

void copy_description(MixtureFitState* st, const MatchRun& run) {
    st->desc_count = std::clamp(run.desc_count, 0, kMixtureRegions);
    for (int k = 0; k < st->desc_count; ++k) {
        st->desc_from[k] = run.desc_from[k];
        st->desc_to[k] = run.desc_to[k];
        st->desc_use[k] = run.desc_use[k];
    }
    st->report_mismatch = run.report_mismatch;
    str_copy_n(st->compound_name, run.compound_name, sizeof st->compound_name);
}

// A report line cut to 255 characters.
std::string report_line(const char* text) { return std::string(text).substr(0, kReportLine); }

// The results of reference i.
void store_identification(MatchRun* run, int i, MixtureFitState& st) {
    const std::size_t e = static_cast<std::size_t>(i);
    run->intensity[e] = static_cast<float>(st.score);
    run->lineshape[e] = static_cast<float>(st.integral_score);
    if (run->region_counts) run->region_counts[e] = st.desc_count;
    for (int k = 0; k < st.desc_count; ++k) {
        // Per-region results lie in blocks of kMatchRegions slots per reference, so region 3 of
        // reference 2 is at 2 * kMatchRegions + 3. The result arrays are optional, and a slot past
        // an array's end is dropped.
        const std::size_t at = e * kMatchRegions + static_cast<std::size_t>(k);
        if (run->master_regions && at < run->master_regions.size()) run->master_regions[at] = st.windows[k];
        if (run->entry_regions && at < run->entry_regions.size()) {
            Region r = st.entry_regions[k];
            if (r.first_col != r.last_col)
                window_align_region(&st.entry, &st.master, &st.entry_regions[k], &r, nullptr, nullptr, 0);
            run->entry_regions[at] = r;
        }
        if (run->region_results_a && at < run->region_results_a.size()) run->region_results_a[at] = st.corr[k];
        if (run->region_results_b && at < run->region_results_b.size()) run->region_results_b[at] = 0.0;
        // There is no reference index here: a stored reference overwrites these values, so after a
        // full run they belong to the last one stored.
        run->region_values_entry[k] = st.corr[k];
        run->region_values_master[k] = 0.0;
    }
}

}  // namespace

// Works in points, where the index rises as ppm falls, so a gives the lower index i1. An edge
// already in signal moves outward by at most the tolerance, otherwise inward, until the trace
// crosses the threshold. An edge without a crossing fails the search. region is written only on
// success, threshold as soon as the input checks have passed.
int find_described_signal(const SpectrumHeader& header, Region* region, std::span<const std::int32_t> data,
                          float a, float b, float width, float tolerance, float fraction, int* threshold) {
    const double s = header.step[0];
    const int size = static_cast<int>(data.size());
    if (!region || size < 1 || !(s > 0.0)) return 0;
    const double top = spectrum_top(header);
    const auto clamp_point = [size](double p) {
        return static_cast<int>(std::clamp(p, 0.0, static_cast<double>(size - 1)));
    };
    int i1 = clamp_point(static_cast<int>((top - a) / s)), i2 = clamp_point(static_cast<int>((top - b) / s));
    const int w = i2 - i1 + 1, t = static_cast<int>(tolerance / s);
    std::int32_t m = 0;
    for (int i = i1; i < i2; ++i) m = std::max(m, data[static_cast<std::size_t>(i)]);
    const int thr = static_cast<int>(static_cast<double>(m) * fraction);
    if (threshold) *threshold = thr;
    const auto at = [&data](int i) { return data[static_cast<std::size_t>(i)]; };
    // Start: walk outward within the tolerance, or inward to the signal.
    if (at(i1) >= thr) {
        // A trace still above the threshold at this limit means that the signal runs on beyond the
        // tolerated range, so the description does not fit.
        const int limit = std::max(i1 - t, 0);
        while (i1 > limit && at(i1) > thr) --i1;
        if (at(i1) > thr) return 0;
    } else {
        const int limit = clamp_point(static_cast<int>(i2 - width));
        while (i1 < limit && at(i1) < thr) ++i1;
        if (at(i1) < thr) return 0;
    }
    // End: the same from the other side.
    if (at(i2) >= thr) {
        const int limit = std::min(i2 + t, size - 1);
        while (i2 < limit && at(i2) > thr) ++i2;
        if (at(i2) > thr) return 0;
    } else {
        const int limit = clamp_point(static_cast<int>(i1 + width));
        while (i2 > limit && at(i2) < thr) --i2;
        if (at(i2) < thr) return 0;
    }
    const int f = i2 - i1 + 1;
    // The outward walks can make the signal wider than the described range. It is then trimmed
    // equally on both sides to just under that width: with w = 11 and f = 14, d is 2 and 10 points
    // remain. identification_fit slides the signal inside the described range, where a wider one
    // would find no position.
    if (f > w) {
        const int d = (f - w) / 2 + 1;
        i1 += d;
        i2 -= d;
    }
    region->first_col = i1;
    region->last_col = i2;
    return 1;
}

void identification_fit() {
    MixtureFitState& st = mixture_fit_state();
    const double top_m = spectrum_top(st.master), top_r = spectrum_top(st.entry);
    const double s_m = st.master.step[0], s_r = st.entry.step[0];
    st.score = st.integral_score = 0.0;
    int found = 0;
    double sum = 0.0;
    for (int k = 0; k < st.desc_count; ++k) {
        st.corr[k] = st.master_integrals[k] = st.entry_integrals[k] = 0.0;
        st.windows[k] = Region{1, 1, 0, 0};
        st.entry_regions[k] = Region{1, 1, 0, 0};
        if (st.desc_use[k] == 0) continue;
        const float from_ppm = static_cast<float>(st.desc_from[k]), to_ppm = static_cast<float>(st.desc_to[k]);
        Region& r = st.entry_regions[k];
        if (find_described_signal(st.entry, &r, st.entry_points, from_ppm, to_ppm, st.min_linewidth,
                                  kIdentifyTolerance, kSignalFraction, &st.threshold) == 0) {
            if (st.report_mismatch) {
                char text[256];
                std::snprintf(text, sizeof text,
                              "Error, mismatch between vuvod and description\n \nno signal found between %5.3f "
                              "and %5.3f (+/- 0.02)",
                              from_ppm, to_ppm);
                msg_info(text);
            }
            continue;
        }
        const double from = top_r - r.first_col * s_r, to = top_r - r.last_col * s_r, width = from - to;
        resample_region(st.entry, st.entry_points, from, to, st.step, &st.entry_samples, st.threshold);
        st.entry_integrals[k] = region_integral(st.entry_points, r.first_col, r.last_col);
        ++found;
        double a = st.desc_from[k], c = a - width, last_corr = 0.0;
        // The window starts at the upper end of the described range and stops before its lower end
        // would leave it. A signal as wide as the range gets no position and keeps correlation 0,
        // but still counts in found.
        while (c > st.desc_to[k]) {
            resample_region(st.master, st.master_points, a, c, st.step, &st.master_samples, 0);
            std::size_t n = st.entry_samples.size();
            if (st.master_samples.size() != n) {
                ++st.mismatch_count;
                n = std::min(n, st.master_samples.size());
            }
            last_corr = resampled_correlation(std::span<const float>(st.entry_samples).first(n),
                                              std::span<const float>(st.master_samples).first(n), 0);
            if (last_corr > st.corr[k]) {
                st.corr[k] = last_corr;
                st.windows[k] = Region{1, 1, static_cast<int>((top_m - a) / s_m), static_cast<int>((top_m - c) / s_m)};
                st.display_current = k;
                if (st.show_fit) mixture_redraw_fit(st);
            }
            // The stride depends on the correlation just found, so the positions are not evenly
            // spaced. It has to be positive for the loop to end; a and c move together to keep the
            // width.
            const double move = mixture_step_factor(last_corr) * s_m;
            a -= move;
            c -= move;
        }
        sum += st.corr[k];
        st.master_integrals[k] = region_integral(st.master_points, st.windows[k].first_col, st.windows[k].last_col);
    }
    // The mean covers just the signals found in the reference: correlations 0.9 and 0.7 with a
    // third signal not found give 0.8. The area score compares proportions between signals, so it
    // needs at least two and is 0 otherwise.
    if (found > 1) {
        st.integral_score = match_cosine_score(st.master_integrals.data(), st.entry_integrals.data(), st.desc_count, 0);
        st.score = sum / found;
    } else {
        st.score = sum;
        st.integral_score = 0.0;
    }
    std::printf("p-match = %f, a-match = %f\n", st.score, st.integral_score);
    st.display_count = st.desc_count;
    st.display_current = -1;
    mixture_redraw_fit(st);
}

int match_identify_compounds(MatchRun* run) {
    if (!run || !run->master || run->master->dim_code != 1 || !run->intensity || !run->lineshape) return 0;
    MixtureFitState& st = mixture_fit_state();
    mixture_fit_init(&st, *run);
    copy_description(&st, *run);
    if (mixture_read_trace(&st.master, &st.master_points) != 0) return 0;
    const int n = mixture_list_length(*run);
    // Excluded points are zeroed before the noise is clipped and before a reference is fitted, so
    // they cannot correlate with a described signal. Once is enough, as the mixture trace stays
    // the same for all references.
    zero_excluded_points(st.master, st.master_points, run->exclusion_count, run->exclusions.get());
    st.master_noise = run->noise_mode == 1   ? spectrum_edge_noise_level(&st.master, st.master_points, run->noise_factor)
                      : run->noise_mode == 2 ? run->noise_level
                                             : 0;
    clip_below_noise(st.master_points, st.master_noise);
    for (int i = 0; i < n; ++i) {
        if ((run->flags & kMatchSelectedOnly) && i != run->selected) continue;
        const std::size_t e = static_cast<std::size_t>(i);
        // Cleared before the read, so a reference that fails to load or differs in dimension ends
        // with scores of 0. References passed over by the selection keep their previous values.
        run->intensity[e] = run->lineshape[e] = 0.0f;
        if (match_read_entry(&st.entry, run, i) != 0) {
            file_error("error reading fb parameters", run->names[e]);
            continue;
        }
        // The coarser step serves both spectra, so that they are sampled alike when correlated:
        // 0.0003 and 0.0005 ppm give 0.0005.
        st.step = std::max(st.master.step[0], st.entry.step[0]);
        if (st.entry.dim_code != st.master.dim_code) continue;
        if (mixture_read_trace(&st.entry, &st.entry_points) != 0) continue;
        st.entry_region = Region{1, 1, 1, st.entry.SI[0]};
        identification_fit();
        store_identification(run, i, st);
    }
    return 1;
}

int check_vuvod_description(MatchRun* run) {
    if (!run || !run->master || run->master->dim_code != 1) return 0;
    MixtureFitState& st = mixture_fit_state();
    st.master = *run->master;
    st.min_linewidth = run->min_linewidth;
    st.max_coupling = run->max_coupling;
    copy_description(&st, *run);
    // The compound name is the heading, so the number of problems is one less than the number of
    // lines.
    std::vector<std::string> lines{report_line(st.compound_name)};
    if (mixture_read_trace(&st.master, &st.master_points) != 0) return 0;
    st.entry = SpectrumHeader{};
    const char* path = run->names && run->names[0] ? run->names[0] : "";
    if (mixture_list_length(*run) < 1 || match_read_entry(&st.entry, run, 0) != 0) file_error("error reading fb parameters", path);
    st.step = std::max(st.master.step[0], st.entry.step[0]);
    char text[1024];
    if (st.master.step[0] != st.entry.step[0]) {
        std::snprintf(text, sizeof text, "%s; res = %f\n%s res = %f", st.master.path,
                      static_cast<double>(st.master.step[0]), st.entry.path, static_cast<double>(st.entry.step[0]));
        lines.push_back(report_line(text));
    }
    if (mixture_read_trace(&st.entry, &st.entry_points) == 0) {
        for (int k = 0; k < st.desc_count; ++k) {
            // Only regions with use 1 are checked, whereas identification_fit takes any value but
            // 0.
            if (st.desc_use[k] != 1) continue;
            Region r{1, 1, 0, 0};
            const float from = static_cast<float>(st.desc_from[k]), to = static_cast<float>(st.desc_to[k]);
            if (find_described_signal(st.entry, &r, st.entry_points, from, to, st.min_linewidth, kCheckTolerance,
                                      kSignalFraction, &st.threshold) == 0) {
                std::snprintf(text, sizeof text,
                              "Error, mismatch between vuvod and description\nno signal found between %5.3f and "
                              "%5.3f (+/- 0.1)",
                              from, to);
                lines.push_back(report_line(text));
            }
        }
    }
    // The traces are emptied in the shared state, so a later fit has to read them again, as
    // match_identify_compounds does.
    st.master_points.clear();
    st.entry_points.clear();
    if (lines.size() > 1) {
        std::vector<const char*> texts;
        for (const std::string& l : lines) texts.push_back(l.c_str());
        texts.push_back(nullptr);
        browse_text_list(texts.data(), 0);
    }
    return static_cast<int>(lines.size()) - 1;
}
