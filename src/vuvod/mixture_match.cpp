// The mixture match: region fit in either direction, the concentration and
// the checks on the fitted regions, and the run over the listed spectra.
#include "vuvod/mixture_match.h"
#include "vuvod/region_match_display.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/axis_units.h"
#include "data/io_read.h"
#include "data/noise.h"
#include "data/pattern_records.h"
#include "display/multi_window.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"
#include "vuvod/signal_segments.h"

// Slides each signal region of one 1D spectrum over a limited shift range of another and scores
// the pair by the best correlations and by the region integrals. match_mixture prepares the master
// once, then reads, blanks, clips and fits each listed entry through mixture_region_fit and copies
// the outcome into the run's arrays. The steps share one process-wide MixtureFitState, so headers,
// points, raw copies and sampling step must be set before a fit starts. Correlations use the
// noise-clipped points, integrals the unclipped copies. The services at the end convert between
// ppm, which falls with rising index, and points.
int match_poll_event();

namespace {

// Null until mixture_set_fit_redraw is called; mixture_redraw_fit tests it, so a fit also runs
// without a display.
MixtureFitRedraw g_fit_redraw = nullptr;

constexpr float kSegmentMarginHz = 10.0f;
// Counts entries whose header or trace can't be read. A fit that fails on point counts goes to
// run->fit_errors instead and doesn't stop the run.
constexpr int kMaxErrors = 3;

// The regions of one side: segments of its clipped points or the pattern.
int side_regions(MixtureFitState& st, SpectrumHeader& h, const std::vector<std::int32_t>& points, Region* out) {
    // In area mode 1 the regions come from the pattern's ppm ranges and the points are not looked
    // at.
    if (st.area_mode == 1) return mixture_pattern_regions(h, st.pattern, out, kMixtureRegions);
    // The segment search takes its length from the header, so a point vector shorter than SI[0]
    // yields no regions. The max with 0 keeps a negative size from turning into a huge unsigned
    // one.
    if (points.size() < static_cast<std::size_t>(std::max(h.SI[0], 0))) return 0;
    return row_signal_segments(&h, out, kMixtureRegions, points, st.max_coupling, st.min_linewidth,
                               kSegmentMarginHz);
}

// Notes an improved window for the display.
void show_improvement(MixtureFitState& st, int k) {
    // Regions are fitted in rising order, so k + 1 makes the display cover the regions done so far
    // and the one being improved.
    st.display_current = k;
    st.display_count = k + 1;
    if (st.show_fit) mixture_redraw_fit(st);
}

// The searched side of a window search. When the fit step is the side's
// own step, a window's samples are consecutive points, so its correlation
// is taken straight from the points (sum of squares from prefix sums);
// otherwise every window is resampled.
class WindowSearch {
public:
    // Header and points are held by reference, not copied; both must outlive the search and stay
    // unchanged, since the tables below are built once from them.
    WindowSearch(const SpectrumHeader& h, std::span<const std::int32_t> points, double step)
        : h_(h), points_(points), step_(step), top_(spectrum_top(h)), s_(h.step[0]) {
        // Exact comparison is intended to work here: match_mixture sets the fit step to the larger
        // of the two steps, so it equals this side's step bit for bit whenever this side is the
        // coarser one or both are alike.
        fast_ = step_ == s_ && s_ > 0.0;
        if (!fast_) return;
        values_.resize(points.size());
        squares_.assign(points.size() + 1, 0.0);
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Negative points become 0, as resample_region does with noise 0, so both paths
            // compare the same sample values.
            values_[i] = points[i] > 0 ? static_cast<float>(points[i]) : 0.0f;
            // squares_[i] is the sum of squares before point i, so a window's sum is one
            // subtraction. Values 3, 4, 0 give 0, 9, 25, 25, and points 1 to 2 give 25 - 9 = 16.
            squares_[i + 1] = squares_[i] + static_cast<double>(values_[i]) * values_[i];
        }
    }
    // The fixed samples the windows are compared with.
    void set_fixed(const std::vector<float>& fixed) {
        // Keeps a pointer to the caller's vector. After the vector is refilled for the next
        // region, set_fixed must be called again, or the prefix sums belong to the old samples.
        fixed_ = &fixed;
        fixed_squares_.assign(fixed.size() + 1, 0.0);
        for (std::size_t i = 0; i < fixed.size(); ++i)
            fixed_squares_[i + 1] = fixed_squares_[i] + static_cast<double>(fixed[i]) * fixed[i];
    }
    // The window from a down to b: its sample count (as resample_region gives it).
    std::size_t window(double a, double b, std::vector<float>* samples) {
        // Windows that reach outside the data also take the slow path, because resample_region
        // supplies zeros there while the direct path would read past the array.
        if (!fast_ || !direct(a, b)) {
            direct_ = false;
            resample_region(h_, points_, a, b, step_, samples, 0);
            samples_ = samples;
            return samples->size();
        }
        // On this path the samples buffer is not written and still holds older values; the window
        // is described by first_ and count_ alone.
        direct_ = true;
        return count_;
    }
    // Correlation of the first n samples of the window with the fixed ones.
    double correlation(std::size_t n) const {
        // Needs set_fixed and window to have been called first. n must not exceed the count window
        // returned: the direct branch limits it to the fixed samples but not to count_.
        const std::vector<float>& f = *fixed_;
        n = std::min(n, f.size());
        if (!direct_)
            return resampled_correlation(std::span<const float>(*samples_).first(std::min(n, samples_->size())),
                                         std::span<const float>(f).first(n), 0);
        const float* w = values_.data() + first_;
        // Four partial sums, added in the same order as in resampled_correlation.
        double sum[4] = {};
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
            for (std::size_t k = 0; k < 4; ++k) sum[k] += static_cast<double>(w[i + k]) * f[i + k];
        for (; i < n; ++i) sum[0] += static_cast<double>(w[i]) * f[i];
        const double ab = (sum[0] + sum[1]) + (sum[2] + sum[3]);
        // Both sums of squares cover just the n compared samples, so a window one sample longer
        // than the region is not penalised for its extra point.
        const double aa = squares_[first_ + n] - squares_[first_], bb = fixed_squares_[n];
        // Empty data on either side gives 0 instead of a division by zero; the negated test also
        // turns a NaN product into 0.
        if (aa == 0.0 || bb == 0.0 || !(ab > 0.0)) return 0.0;
        return ab / (std::sqrt(aa) * std::sqrt(bb));
    }

private:
    // Consecutive points first_ .. first_ + count_ inside the data.
    bool direct(double a, double b) {
        const double q = (a - b) / step_;
        // Rounding up matches resample_region, which takes samples while they lie strictly above
        // b: a width of 2.5 steps gives samples 0, 1, 2, and a width of exactly 3 steps gives
        // three as well.
        count_ = q > 0.0 ? static_cast<std::size_t>(std::ceil(q)) : 0;
        const double p = (top_ - a) / s_;
        // A start above the first point can't be addressed directly; the caller then resamples.
        if (p < 0.0) return false;
        // With equal steps, dropping the fraction once is enough: sample j falls on point first_ +
        // j, so the samples are consecutive.
        first_ = static_cast<std::size_t>(p);
        return first_ + count_ <= values_.size();
    }
    const SpectrumHeader& h_;
    std::span<const std::int32_t> points_;
    double step_, top_, s_;
    bool fast_ = false, direct_ = false;
    std::vector<float> values_;
    std::vector<double> squares_, fixed_squares_;
    const std::vector<float>* fixed_ = nullptr;
    const std::vector<float>* samples_ = nullptr;
    std::size_t first_ = 0, count_ = 0;
};

// Regions in the entry, windows searched in the master.
int fit_entry_regions(MixtureFitState& st) {
    const int n = side_regions(st, st.entry, st.entry_points, st.entry_regions.data());
    std::printf("regions = %2d, name = %s\n", n, st.entry.path);
    const double top_m = spectrum_top(st.master), top_e = spectrum_top(st.entry);
    const double s_m = st.master.step[0], s_e = st.entry.step[0];
    // last_corr lives outside the loops because it sets the next move even when a window was not
    // correlated; it starts at 0, which means the widest move.
    double last_corr = 0.0, overall = 0.0;
    WindowSearch search(st.master, st.master_points, st.step);
    for (int k = 0; k < n; ++k) {
        st.corr[k] = st.master_values[k] = 0.0;
        // The placeholder covers points 0 to 0, and region_integral excludes its end, so a region
        // that finds no match gets integral 0.
        st.windows[k] = Region{1, 1, 0, 0};
        const Region& r = st.entry_regions[k];
        // Point index rises as ppm falls, so the first column gives the upper edge and from is
        // larger than to.
        const double from = top_e - r.first_col * s_e, to = top_e - r.last_col * s_e;
        resample_region(st.entry, st.entry_points, from, to, st.step, &st.entry_samples, 0);
        std::size_t n_e = st.entry_samples.size();
        search.set_fixed(st.entry_samples);
        // Integrated over the unclipped points, so signal below the noise level still counts here
        // although the correlation ignores it.
        st.entry_integrals[k] = region_integral(st.entry_raw, r.first_col, r.last_col);
        st.master_integrals[k] = 0.0;
        // The search starts at the largest upward shift and moves down. a is held at the top of
        // the data but b is not, so a window cut there is narrower and keeps that width, as both
        // edges move together.
        double a = std::min(from + st.shift_variation, top_m), b = to + st.shift_variation;
        // Lower limit for b. A region from 3.0 to 2.9 ppm with a variation of 0.1 starts as 3.1 to
        // 3.0 and goes on while its lower edge is above 2.8, or above the low edge of the data if
        // that is higher.
        const double c = std::max(to - st.shift_variation, static_cast<double>(st.master.low_edge[0]));
        bool reported = false;
        while (b > c) {
            std::size_t n_m = search.window(a, b, &st.master_samples);
            const long diff = static_cast<long>(n_m) - static_cast<long>(n_e);
            // Rounding at the window edges can change the count by one, which is accepted. A
            // larger difference is counted, and a nonzero count makes mixture_region_fit return
            // -2, so the entry's scores are not stored.
            if (diff > 1 || diff < -1) {
                // Reported once per region, though each such window is counted.
                if (!reported)
                    std::printf("\nbu.np = %d, bu_ref.np = %d\nname = %s\nres1 = %f\nerr  = %d\n",
                                static_cast<int>(n_m), static_cast<int>(n_e), st.master.path, s_m,
                                st.mismatch_count + 1);
                reported = true;
                ++st.mismatch_count;
                // The lowered n_e stays in force for the rest of this region, so following windows
                // of the same width are compared over the shorter length.
                n_e = n_m = std::min(n_m, n_e);
            } else {
                const std::size_t cnt = std::min(n_e, n_m);
                last_corr = search.correlation(cnt);
                // Strictly greater, so among equal correlations the first window, the one at the
                // highest ppm, is kept.
                if (last_corr > st.corr[k]) {
                    st.corr[k] = last_corr;
                    st.windows[k] = Region{1, 1, static_cast<int>((top_m - a) / s_m), static_cast<int>((top_m - b) / s_m)};
                    show_improvement(st, k);
                }
            }
            // Moves by whole points of the searched side: three after a poor correlation, one near
            // a good match. The loop ends because the factor is at least 1, which relies on a
            // positive master step.
            const double move = mixture_step_factor(last_corr) * s_m;
            a -= move;
            b -= move;
        }
        // Added before the overlap test below, so the mean score includes this correlation even if
        // the window is then rejected.
        overall += st.corr[k];
        st.master_integrals[k] = st.master_values[k] =
            region_integral(st.master_raw, st.windows[k].first_col, st.windows[k].last_col);
        // Two regions must not claim the same master signal: the later one loses its correlation
        // and integral, while its window stays in the list and is tested against the windows that
        // follow.
        if (windows_overlap(st.windows, k, st.windows[k]) >= 0)
            st.corr[k] = st.master_values[k] = st.master_integrals[k] = 0.0;
    }
    // Taken from the plain integrals, before the loop below turns them into relative mean heights.
    double integral = match_cosine_score(st.master_integrals.data(), st.entry_integrals.data(), n, 0);
    if (n > 1) {
        double largest = 0.0;
        for (int k = 0; k < n; ++k) {
            const Region& w = st.windows[k];
            // Dividing by the window's points gives a mean height, so wide and narrow regions can
            // be compared. From here on master_integrals no longer holds integrals; master_values
            // keeps them.
            st.master_integrals[k] /= static_cast<double>(w.last_col - w.first_col + 1);
            largest = std::max(largest, st.master_integrals[k]);
        }
        if (largest != 0.0)
            for (int k = 0; k < n; ++k) {
                st.master_integrals[k] /= largest;
                // Each region below a tenth of the highest halves the score. Mean heights 50, 20
                // and 4 become 1, 0.4 and 0.08, so a cosine of 0.9 drops to 0.45.
                if (st.master_integrals[k] < 0.1) integral /= 2.0;
            }
    }
    st.region_count = n;
    st.score = n > 0 ? overall / n : 0.0;
    st.integral_score = integral;
    return 0;
}

// Regions in the master, windows searched in the entry.
int fit_master_regions(MixtureFitState& st) {
    // Mirror of fit_entry_regions with the roles exchanged: the windows are in entry points here,
    // the fixed samples come from the master, and identical windows are judged at the end instead
    // of region by region.
    const int n = side_regions(st, st.master, st.master_points, st.master_regions.data());
    const double top_m = spectrum_top(st.master), top_e = spectrum_top(st.entry);
    const double s_m = st.master.step[0], s_e = st.entry.step[0];
    double last_corr = 0.0, overall = 0.0;
    WindowSearch search(st.entry, st.entry_points, st.step);
    for (int k = 0; k < n; ++k) {
        st.corr[k] = st.master_values[k] = 0.0;
        st.windows[k] = Region{1, 1, 0, 0};
        const Region& r = st.master_regions[k];
        const double from = top_m - r.first_col * s_m, to = top_m - r.last_col * s_m;
        resample_region(st.master, st.master_points, from, to, st.step, &st.master_samples, 0);
        const std::size_t n_m = st.master_samples.size();
        search.set_fixed(st.master_samples);
        st.master_integrals[k] = region_integral(st.master_raw, r.first_col, r.last_col);
        st.entry_integrals[k] = 0.0;
        double a = std::min(from + st.shift_variation, top_e), b = to + st.shift_variation;
        const double c = std::max(to - st.shift_variation, static_cast<double>(st.entry.low_edge[0]));
        while (b > c) {
            const std::size_t n_e = search.window(a, b, &st.entry_samples);
            // The window is still correlated after being counted, but the count alone makes
            // mixture_region_fit discard the entry.
            if (n_m != n_e && (n_m > n_e + 1 || n_e > n_m + 1)) ++st.mismatch_count;
            const std::size_t cnt = std::min(n_m, n_e);
            // Three samples or fewer are too short to compare and count as no correlation, which
            // also makes the next move three points.
            last_corr = cnt > 3 ? search.correlation(cnt) : 0.0;
            if (last_corr > st.corr[k]) {
                st.corr[k] = last_corr;
                st.windows[k] = Region{1, 1, static_cast<int>((top_e - a) / s_e), static_cast<int>((top_e - b) / s_e)};
                show_improvement(st, k);
            }
            const double move = mixture_step_factor(last_corr) * s_e;
            a -= move;
            b -= move;
        }
        st.entry_integrals[k] = region_integral(st.entry_raw, st.windows[k].first_col, st.windows[k].last_col);
        overall += st.corr[k];
        st.master_values[k] = st.master_integrals[k];
    }
    const std::span<const double> m(st.master_integrals.data(), static_cast<std::size_t>(n));
    const std::span<const double> s(st.entry_integrals.data(), static_cast<std::size_t>(n));
    // Runs before the score checks below, so a concentration can be set even when the scores are
    // reset to 0.
    if (st.concentration_mode == 1) mixture_concentration(&st, m, s);
    const double integral = match_cosine_score(m.data(), s.data(), n, 0);
    std::printf("min shift = %f\n", st.min_shift);
    st.region_count = n;
    // A negative min_shift switches the check off; with 0 or more, at least one region must have
    // moved that far or both scores are 0.
    if (st.min_shift >= 0.0f &&
        min_shift_reached(st.master, st.entry, st.master_regions, st.windows, n, st.min_shift) == 0) {
        st.score = st.integral_score = 0.0;
    } else {
        st.score = n != 0 ? overall / n : overall;
        st.integral_score = integral;
    }
    // A quarter of the first window's width: for points 100 to 140 it is 10, so a window at 105 to
    // 146 counts as identical. Widths under 4 give 0, which matches nothing. Without regions the
    // array still has element 0, so the read is valid.
    const int tolerance = (st.windows[0].last_col - st.windows[0].first_col) / 4;
    if (n > 0 && windows_distinct(st.windows, n, tolerance) == 0) {
        std::printf("some matched windows are identical\n");
        // Comes last, so it also replaces zeros set by the minimum-shift check.
        st.score = st.integral_score = 0.501;
    }
    return 0;
}

// The largest deviation of the region intensity ratios (-1 with a zero).
float ratio_deviation(const MixtureFitState& st) {
    const int n = st.region_count;
    const double s0 = st.entry_integrals[0], m0 = st.master_integrals[0];
    double largest = 0.0;
    bool zero = false;
    // Region 0 is the base, so a single region gives 0. Master integrals 10 and 20 against entry
    // integrals 10 and 30 give ratios 2 and 3, hence a deviation of 1 - 2/3 = 0.33.
    for (int k = 1; k < n; ++k) {
        const double sk = st.entry_integrals[k];
        // A master region 0 without integral cannot be a ratio base either.
        if (s0 == 0.0 || sk == 0.0 || m0 == 0.0) {
            zero = true;
            continue;
        }
        largest = std::max(largest, std::fabs(1.0 - (st.master_integrals[k] / m0) / (sk / s0)));
    }
    return zero ? -1.0f : static_cast<float>(largest);
}

// 1 unless a region of the disappearance pattern holds signal in the entry.
int disappearance_flag(MixtureFitState& st) {
    std::array<Region, kMixtureRegions> regions{};
    const int n = mixture_pattern_regions(st.entry, st.disappear_pattern, regions.data(), kMixtureRegions);
    // Uses the unclipped points, so any positive sum in one region is enough to return 0. With no
    // regions the result is 1.
    for (int k = 0; k < n; ++k)
        if (region_integral(st.entry_raw, regions[k].first_col, regions[k].last_col) > 0.0) return 0;
    return 1;
}

// Turns a noise mode into a clipping level. Modes 1 and 2 measure the given points, so excluded
// regions have to be zeroed before the call; mode 3 takes the caller's level, and any other mode
// keeps previous.
int side_noise(const SpectrumHeader& h, const std::vector<std::int32_t>& points, int mode, double factor,
               const MixtureFitState& st, int level, int previous) {
    switch (mode) {
        case 0: return 0;
        case 1: return spectrum_edge_noise_level(&h, points, factor);
        case 2: return reference_signal_noise(h, points, st.ref_signal_ppm, st.ref_signal_percentage);
        case 3: return level;
        default: return previous;
    }
}

// The results of a fit stored for entry i.
void store_results(MatchRun* run, int i, const MixtureFitState& st) {
    const std::size_t e = static_cast<std::size_t>(i);
    run->intensity[e] = static_cast<float>(st.score);
    run->lineshape[e] = static_cast<float>(st.integral_score);
    // The optional arrays are tested one by one; intensity and lineshape are not, because
    // match_mixture refuses a run without them.
    if (run->ratio_diffs) run->ratio_diffs[e] = st.max_ratio_dev;
    if (run->disappeared) run->disappeared[e] = st.disappeared;
    if (run->values) run->values[e] = st.conc_master;
    if (run->concentrations) run->concentrations[e] = st.concentration;
    if (run->region_counts) run->region_counts[e] = st.region_count;
}

// The matched windows and the entry's regions in master points for entry i.
void store_regions(MatchRun* run, int i, MixtureFitState& st) {
    const int n = std::clamp(st.region_count, 0, kMixtureRegions);
    for (int k = 0; k < n; ++k) {
        // The region arrays are flat, with kMatchRegions slots per entry. Each write checks the
        // array's size, so slots past its end are dropped.
        const std::size_t at = static_cast<std::size_t>(i) * kMatchRegions + static_cast<std::size_t>(k);
        if (run->master_regions && at < run->master_regions.size()) run->master_regions[at] = st.windows[k];
        if (run->entry_regions && at < run->entry_regions.size()) {
            Region aligned = st.entry_regions[k];
            window_align_region(&st.entry, &st.master, &st.entry_regions[k], &aligned, nullptr, nullptr, 0);
            run->entry_regions[at] = aligned;
        }
        if (run->region_results_a && at < run->region_results_a.size()) run->region_results_a[at] = st.corr[k];
        if (run->region_results_b && at < run->region_results_b.size()) run->region_results_b[at] = st.master_values[k];
    }
}

// Called before an entry is read, so one that is skipped or fails shows zeros in these arrays and
// not the values of an earlier run.
void clear_entry(MatchRun* run, int i) {
    const std::size_t e = static_cast<std::size_t>(i);
    run->intensity[e] = run->lineshape[e] = 0.0f;
    if (run->values) run->values[e] = 0.0;
    if (run->concentrations) run->concentrations[e] = 0.0;
    if (run->region_counts) run->region_counts[e] = 0;
}

}  // namespace

int mixture_read_trace(SpectrumHeader* h, std::vector<std::int32_t>* points) {
    if (!h || !points || h->SI[0] < 1) return -1;
    // Sized and zeroed before reading, because io_read_1d gets the existing buffer to fill. A null
    // argument or a size below 1 returns before this.
    points->assign(static_cast<std::size_t>(h->SI[0]), 0);
    if (io_read_1d(h, *points) != 0) return -1;
    Region r{};
    return match_trace_entry(h, *points, &r, 0);
}

int mixture_list_length(const MatchRun& run) {
    int n = 0;
    if (!run.names) return 0;
    // The first null name ends the list, even if names follow it; the two bounds protect a list
    // that has no null entry.
    while (n < kMatchMaxNames && static_cast<std::size_t>(n) < run.names.size() &&
           run.names[static_cast<std::size_t>(n)])
        ++n;
    return n;
}

MixtureFitState& mixture_fit_state() {
    // Built on the first call and kept for the life of the process, so the point and sample
    // buffers can reuse their memory between fits.
    static MixtureFitState state;
    return state;
}

void mixture_set_fit_redraw(MixtureFitRedraw redraw) { g_fit_redraw = redraw; }

void mixture_redraw_fit(const MixtureFitState& state) {
    if (state.fit_window && g_fit_redraw) g_fit_redraw(state);
}

void mixture_fit_init(MixtureFitState* st, const MatchRun& run) {
    // The run and both patterns are stored as pointers and must outlive the fit, while the master
    // header is copied. run.master must not be null.
    st->run = &run;
    st->master = *run.master;
    st->fit_window = run.fit_window;
    st->show_fit = run.show_fit;
    st->projection_mode = run.projection_mode;
    st->area_mode = run.area_mode;
    st->max_coupling = run.max_coupling;
    st->min_linewidth = run.min_linewidth;
    st->shift_variation = run.shift_variation;
    st->min_shift = run.min_shift;
    st->concentration_mode = run.concentration_mode;
    st->which_norm = run.which_norm;
    st->user_factor = run.user_factor;
    st->ref_signal_ppm = run.ref_signal_ppm;
    st->ref_signal_percentage = run.ref_signal_percentage;
    st->pattern = run.pattern;
    st->disappear_pattern = run.disappear_pattern;
    st->check_ratios = run.check_ratios;
    st->check_disappearing = run.check_disappearing;
    // A starting value; match_mixture replaces it for each entry with the larger step of the two
    // spectra.
    st->step = run.master->step[0];
    st->mismatch_count = st->mismatch_total = 0;
    st->region_count = st->display_count = 0;
}

int mixture_region_fit() {
    MixtureFitState& st = mixture_fit_state();
    // Results are cleared first, so an early error return leaves no values of the previous entry
    // behind.
    st.score = st.integral_score = 0.0;
    st.conc_master = st.concentration = 0.0;
    st.max_ratio_dev = 0.0f;
    st.disappeared = 0;
    st.region_count = 0;
    if (st.area_mode == 1 && !st.pattern) return -1;
    if (st.projection_mode == 1)
        fit_entry_regions(st);
    else
        fit_master_regions(st);
    // mismatch_count is not reset in this function. The caller must zero it before each entry, or
    // one mismatch would fail the fits that follow.
    if (st.mismatch_count != 0) {
        std::printf("Error: number of points to bucket occured\n");
        return -2;
    }
    // The checks and the display update come after the mismatch test, so they see complete fits;
    // the ratio check needs at least one region because it reads region 0.
    if (st.check_ratios) st.max_ratio_dev = st.region_count > 0 ? ratio_deviation(st) : 0.0f;
    if (st.check_disappearing && st.disappear_pattern) st.disappeared = disappearance_flag(st);
    region_match_display_fill(st);
    return 0;
}

namespace {

std::atomic<MixtureMatchRun> g_mixture_match_run{nullptr};

}  // namespace

MixtureMatchRun match_mixture_set_run(MixtureMatchRun run) { return g_mixture_match_run.exchange(run); }

int match_mixture(MatchRun* run) {
    // The replacement gets the run before any check, so it has to cope with a null run itself.
    if (const MixtureMatchRun hook = g_mixture_match_run.load()) return hook(run);
    if (!run || !run->master) return 0;
    if (run->master->dim_code != 1 || !run->intensity || !run->lineshape) return -1;
    MixtureFitState& st = mixture_fit_state();
    mixture_fit_init(&st, *run);
    if (mixture_read_trace(&st.master, &st.master_points) != 0) return -1;
    // With one of these flags the run's list is taken as it stands; otherwise the selection fills
    // it.
    int n = (run->flags & (kMatchSelectedOnly | kMatchQuiet | kMatchListFilled)) ? mixture_list_length(*run)
                                                                                 : select_files_to_match(run, 0);
    if (n < 1) return -1;
    n = std::min(n, kMatchMaxNames);
    const bool interactive = (run->flags & kMatchInteractive) != 0;
    if (interactive) show_attention("Enter ESC to abort");
    const auto start = std::chrono::steady_clock::now();
    // Zeroed before the noise is measured, so an excluded signal can't raise the level.
    zero_excluded_points(st.master, st.master_points, run->exclusion_count, run->exclusions.get());
    // Written back into the run, so the caller sees the factor that was used.
    if (run->noise_mode == 1 && run->noise_factor == 0.0f) run->noise_factor = 30.0f;
    st.master_noise = side_noise(st.master, st.master_points, run->noise_mode, run->noise_factor, st,
                                 run->noise_level, 0);
    if (run->noise_mode > 3 || run->noise_mode < 0) st.master_noise = 0;
    std::printf("mixt noise mode = %d, factor = %f, noise = %d\n", run->noise_mode, run->noise_factor,
                st.master_noise);
    // The copy must be taken between blanking and clipping: integrals need the points without
    // exclusions but with the signal below the noise.
    st.master_raw = st.master_points;
    clip_below_noise(st.master_points, st.master_noise);
    int errors = 0;
    bool stopped = false;
    // Stays 0 for the whole run when ref_noise_mode is outside 0 to 2, and clipping at 0 then just
    // removes negative points.
    st.entry_noise = 0;
    for (int i = 0; i < n; ++i) {
        // Tested at the start of a round; if the third error falls on the last entry there is no
        // message, but the return value below is still -1.
        if (errors >= kMaxErrors) {
            msg_info("Too many errors occured !\nMust stop calculation");
            break;
        }
        if (run->flags & kMatchProgress) show_progress("match running", i, n);
        if ((run->flags & kMatchSelectedOnly) && i != run->selected) continue;
        clear_entry(run, i);
        if (interactive && match_poll_event() == 27) {
            stopped = true;
            break;
        }
        const char* path = run->names[static_cast<std::size_t>(i)];
        if (match_read_entry(&st.entry, run, i) != 0) {
            file_error("error reading fb parameters", path);
            ++errors;
            continue;
        }
        // The coarser step is used so that neither spectrum is sampled more finely than its own
        // points; it depends on the entry and must be set again each time.
        st.step = std::max(st.master.step[0], st.entry.step[0]);
        // Skipped without counting as an error; clear_entry has already set its scores to 0.
        if (st.entry.dim_code != st.master.dim_code) continue;
        if (mixture_read_trace(&st.entry, &st.entry_points) != 0) {
            ++errors;
            continue;
        }
        st.entry_region = Region{1, 1, 1, st.entry.SI[0]};
        zero_excluded_points(st.entry, st.entry_points, run->exclusion_count, run->exclusions.get());
        if (run->ref_noise_mode >= 0 && run->ref_noise_mode <= 2)
            st.entry_noise = side_noise(st.entry, st.entry_points, run->ref_noise_mode, 30.0, st, 0, 0);
        st.entry_raw = st.entry_points;
        clip_below_noise(st.entry_points, st.entry_noise);
        // The mismatch count belongs to one entry; the run keeps the total.
        st.mismatch_count = 0;
        const int rc = mixture_region_fit();
        st.mismatch_total += st.mismatch_count;
        if (rc < 0) {
            ++run->fit_errors;
            std::printf("%-65s    -----  -----\n", path);
        } else {
            store_results(run, i, st);
            store_regions(run, i, st);
            std::printf("%-65s   %5.3f  %5.3f\n", path, st.score, st.integral_score);
        }
        std::fflush(stdout);
        st.entry_raw.clear();
    }
    st.master_raw.clear();
    if (run->flags & kMatchProgress) show_progress("", n, n);
    if (interactive) restore_message_line();
    if (st.mismatch_total != 0) std::printf("point-count mismatches in this run: %d\n", st.mismatch_total);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Without this flag the result is 0 even after ESC, and the entries fitted so far keep their
    // scores.
    if (!(run->flags & kMatchCompleteTurn)) {
        std::printf("time = %6.2g s\n", seconds);
        std::fflush(stdout);
        return errors >= kMaxErrors ? -1 : 0;
    }
    if (errors >= kMaxErrors) return -1;
    // Returns before run->count is stored; in this mode the caller gets the count from the return
    // value alone.
    if (run->flags & kMatchEscFails) return stopped ? -1 : n;
    std::printf("complete turn : %d spectra, time = %6.2g s\n", n, seconds);
    std::fflush(stdout);
    run->count = n;
    return n;
}

// --- services --------------------------------------------------------------------------

void resample_region(const SpectrumHeader& header, std::span<const std::int32_t> data, double from, double to,
                     double step, std::vector<float>* out, int noise) {
    const double top = spectrum_top(header), s = header.step[0];
    // Written as negated comparisons so that NaN is refused too. An empty or reversed range clears
    // the output.
    if (!(step > 0.0) || !(s > 0.0) || !(from > to)) {
        out->clear();
        return;
    }
    // Room for every sample first (kept between calls), then the samples
    // without growth checks. Sample j lies on point (top - from + j step) / s.
    const std::size_t room = static_cast<std::size_t>((from - to) / step) + 2;
    // Grows the buffer if needed; the resize at the end cuts it to the samples taken. From 8 to 5
    // in steps of 1 there is room for 5 and samples at 8, 7 and 6 are kept.
    if (out->size() < room) out->resize(room);
    float* o = out->data();
    const long size = static_cast<long>(data.size());
    const std::int32_t* d = data.data();
    const double q0 = (top - from) / s, dq = step / s;
    std::size_t j = 0;
    for (; j < room; ++j) {
        // The position is computed from j each time instead of by repeated subtraction, so
        // rounding errors don't add up over a long region.
        if (!(from - static_cast<double>(j) * step > to)) break;
        const long p = static_cast<long>(q0 + static_cast<double>(j) * dq);
        // Positions outside the data give 0, so windows may hang over either end and still have
        // their full count.
        const std::int32_t v = p >= 0 && p < size ? d[p] : 0;
        o[j] = v > noise ? static_cast<float>(v) : 0.0f;
    }
    out->resize(j);
}

double region_integral(std::span<const std::int32_t> data, int first, int last) {
    const long size = static_cast<long>(data.size());
    double sum = 0.0;
    // The end point is excluded and both ends are limited to the data; an empty or reversed range
    // gives 0.
    for (long i = std::max(first, 0); i < last && i < size; ++i) sum += data[static_cast<std::size_t>(i)];
    return sum;
}

double resampled_correlation(std::span<const float> a, std::span<const float> b, int skip_zero) {
    const std::size_t n = std::min(a.size(), b.size());
    double ab = 0.0, aa = 0.0, bb = 0.0;
    if (skip_zero) {
        for (std::size_t i = 0; i < n; ++i) {
            const double x = a[i], y = b[i];
            // A zero in a drops the pair from b's sum as well, so signal of b at that place
            // doesn't lower the result. For a = 3, 0 and b = 4, 5 this gives 12 / (3 x 4) = 1,
            // against about 0.62 with all pairs.
            if (x == 0.0) continue;
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
    } else {
        // Four partial sums each, so the additions do not wait on each other.
        double sab[4] = {}, saa[4] = {}, sbb[4] = {};
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
            for (std::size_t k = 0; k < 4; ++k) {
                const double x = a[i + k], y = b[i + k];
                sab[k] += x * y;
                saa[k] += x * x;
                sbb[k] += y * y;
            }
        // The last one to three pairs, when the length is not a multiple of 4.
        for (; i < n; ++i) {
            const double x = a[i], y = b[i];
            sab[0] += x * y;
            saa[0] += x * x;
            sbb[0] += y * y;
        }
        ab = (sab[0] + sab[1]) + (sab[2] + sab[3]);
        aa = (saa[0] + saa[1]) + (saa[2] + saa[3]);
        bb = (sbb[0] + sbb[1]) + (sbb[2] + sbb[3]);
    }
    if (aa == 0.0 || bb == 0.0 || !(ab > 0.0)) return 0.0;
    return ab / (std::sqrt(aa) * std::sqrt(bb));
}

void clip_below_noise(std::span<std::int32_t> data, int noise) {
    // A point equal to the noise is kept: at level 50, 49 becomes 0 and 50 stays. Level 0 removes
    // negative points.
    for (std::int32_t& v : data)
        if (v < noise) v = 0;
}

int reference_signal_noise(const SpectrumHeader& header, std::span<const std::int32_t> data, float ppm,
                           float percentage) {
    std::int32_t p1 = 0, p2 = 0;
    // The higher ppm value gives the lower index, so p1 starts the range. If either conversion
    // fails the level is 0.
    if (unit_value_to_point_int(&header, 1, ppm + 0.1f, &p1) != 0 ||
        unit_value_to_point_int(&header, 1, ppm - 0.1f, &p2) != 0)
        return 0;
    const long size = static_cast<long>(data.size());
    std::int32_t largest = 0;
    for (long i = std::max(p1, 0); i < p2 && i < size; ++i) largest = std::max(largest, data[static_cast<std::size_t>(i)]);
    // A largest point of 2000 with 5 percent gives 100; fractions are cut off. Starting from 0
    // means that purely negative data also gives 0.
    return static_cast<int>(static_cast<double>(largest) * percentage / 100.0);
}

void zero_excluded_points(const SpectrumHeader& header, std::span<std::int32_t> data, int n, const float* regions) {
    if (!regions || data.empty()) return;
    const double top = spectrum_top(header), s = header.step[0];
    if (!(s > 0.0)) return;
    const long last_point = static_cast<long>(data.size()) - 1;
    for (int r = 0; r < std::min(n, kMatchExclusions); ++r) {
        const float* e = regions + 4 * r;
        // The first float is the upper ppm end. With top 10 and step 0.5, the range 8 to 6 clears
        // points 4 to 7; the point at the lower end stays. A range given the other way round
        // clears nothing.
        const long first = std::max(static_cast<long>((top - e[0]) / s), 0L);
        const long last = std::min(static_cast<long>((top - e[1]) / s) - 1, last_point);
        for (long i = first; i <= last; ++i) data[static_cast<std::size_t>(i)] = 0;
    }
}

int mixture_pattern_regions(const SpectrumHeader& header, const Pattern* pattern, Region* regions, int max) {
    if (!pattern) return 0;
    const double top = spectrum_top(header), s = header.step[0];
    // Limited by the stated count, the caller's array and the items actually held, so neither
    // array is overrun.
    const int n = std::min({pattern->count, max, static_cast<int>(pattern->items.size())});
    if (!(s > 0.0)) return 0;
    for (int k = 0; k < n; ++k) {
        const PatternItem& item = pattern->items[static_cast<std::size_t>(k)];
        // With top 10 and step 0.5, an item from 8 to 6 ppm becomes points 4 to 8. Items outside
        // the spectrum are not dropped, so region k still belongs to item k; their range may be
        // reversed, which region_integral sums to 0.
        const int first = std::max(static_cast<int>((top - item.w2_high) / s), 1);
        const int last = std::min(static_cast<int>((top - item.w2_low) / s), header.SI[0]);
        regions[k] = Region{1, 1, first, last};
    }
    return n;
}

void mixture_concentration(MixtureFitState* st, std::span<const double> master_integrals,
                           std::span<const double> entry_integrals) {
    std::int32_t p1 = 0, p2 = 0;
    double r = 0.0;
    // The reference signal is integrated within 0.05 ppm on each side in the unclipped entry. A
    // failed conversion leaves r at 0 and is caught by the zero test below.
    if (unit_value_to_point_int(&st->entry, 1, st->ref_signal_ppm + 0.05f, &p1) == 0 &&
        unit_value_to_point_int(&st->entry, 1, st->ref_signal_ppm - 0.05f, &p2) == 0)
        r = region_integral(st->entry_raw, p1, p2);
    const int k = st->which_norm;
    const bool inside = k >= 0 && static_cast<std::size_t>(k) < master_integrals.size() &&
                        static_cast<std::size_t>(k) < entry_integrals.size();
    // On this return the concentration fields keep the zeros set at the start of
    // mixture_region_fit.
    if (!inside || master_integrals[k] == 0.0 || entry_integrals[k] == 0.0 || r == 0.0) {
        std::printf("can't calculate concentration (zero integrals occured\n");
        return;
    }
    st->conc_master = master_integrals[k];
    // Signal relative to the reference, scaled by the user's factor: 200 / 100 x 0.5 gives 1.
    st->concentration = entry_integrals[k] / r * st->user_factor;
}

int windows_overlap(std::span<const Region> windows, int k, const Region& w) {
    for (int j = 0; j < k && static_cast<std::size_t>(j) < windows.size(); ++j) {
        const Region& o = windows[static_cast<std::size_t>(j)];
        std::printf("test : %d - %d with region (%d) %d - %d\n", w.first_col, w.last_col, j, o.first_col, o.last_col);
        // Separate windows are passed over; windows that share a single end point go on to the
        // tests below.
        if (w.last_col < o.first_col || w.first_col > o.last_col) continue;
        // A window lying strictly inside the other counts as overlapping, whatever their sizes.
        if ((w.first_col > o.first_col && w.last_col < o.last_col) ||
            (o.first_col > w.first_col && o.last_col < w.last_col))
            return j;
        const double a = std::abs(w.last_col - o.first_col), b = std::abs(o.last_col - w.first_col);
        const double len_j = o.last_col - o.first_col + 1, len_k = w.last_col - w.first_col + 1;
        if (a / len_j > 0.33 || a / len_k > 0.33 || b / len_j > 0.33 || b / len_k > 0.33) return j;
    }
    return -1;
}

int min_shift_reached(const SpectrumHeader& master, const SpectrumHeader& entry, std::span<const Region> regions,
                      std::span<const Region> windows, int n, float min_shift) {
    const int count = std::min({n, static_cast<int>(regions.size()), static_cast<int>(windows.size())});
    for (int k = 0; k < count; ++k) {
        const Region& r = regions[static_cast<std::size_t>(k)];
        const Region& w = windows[static_cast<std::size_t>(k)];
        // Compares the middles of region and window, each turned into ppm with its own header,
        // because the two spectra may differ in step and top.
        const int cm = r.first_col + (r.last_col - r.first_col) / 2, ce = w.first_col + (w.last_col - w.first_col) / 2;
        const double pm = spectrum_top(master) - cm * static_cast<double>(master.step[0]);
        const double pe = spectrum_top(entry) - ce * static_cast<double>(entry.step[0]);
        // One region that moved far enough decides for all; with no regions the result is 0.
        if (std::fabs(pm - pe) >= min_shift) return 1;
    }
    return 0;
}

int windows_distinct(std::span<const Region> windows, int n, int tolerance) {
    const int count = std::min(n, static_cast<int>(windows.size()));
    // Compares with window 0 alone, and both ends must be closer than the tolerance. Two later
    // windows that coincide with each other are not noticed here.
    for (int k = 1; k < count; ++k)
        if (std::abs(windows[k].first_col - windows[0].first_col) < tolerance &&
            std::abs(windows[k].last_col - windows[0].last_col) < tolerance)
            return 0;
    return 1;
}
