/*
 * Integrates a series of spectra over a shared list of regions, derives totals, percentages of a
 * reference group, statistics and status codes, and stores the settings for it. The functions
 * share one MultiIntState: it is initialised, gets its regions and spectrum names, then its result
 * arrays, and is then computed. The compute functions index into those arrays without growing
 * them, so multi_int_alloc_results has to run after the counts are set. Work matrices hold one row
 * per region and one column per spectrum; the results are kept the other way round, one vector per
 * spectrum.
 */
#include "buckets/MultiIntegrationCommon.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "data/io_seg_int_series.h"
#include "numerics/chemometric.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

// Null means that no allocation is refused. Atomic, so that it can be exchanged while another
// thread asks it.
std::atomic<MultiIntAllocHook> g_mi_alloc_hook{nullptr};

// The data file of a 1D data set, as the series integration tells them.
bool mi_is_1d_path(const char* path) {
    if (path == nullptr) return false;
    const std::string_view p(path);
    // Both kinds of separator count, and a path without one is taken whole as the file name.
    const std::size_t slash = p.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
    // The whole name has to match: "x/1r.cpr" is 1D, while "x/1r.cpr.old" and "x/21r" are not.
    return last == "1r" || last == "1R" || last == "1r.cpr";
}

// A work matrix of n zeroed values; false when memory is short.
bool mi_alloc_matrix(std::vector<double>* m, std::size_t n) {
    if (multi_int_alloc_refused()) return false;
    try {
        // An exception from the vector becomes a plain false here, so callers deal with a refusal
        // by the hook and a real shortage alike.
        m->assign(n, 0.0);
    } catch (...) {
        return false;
    }
    return true;
}

// One spectrum of a parallel integration.
struct MiJob {
    // One job is shared by all workers. They only read the inputs, and spectrum j writes just
    // column j of out and element j of noise. Both vectors are sized beforehand, so no lock is
    // needed.
    const char* const* names = nullptr;
    int count = 0;
    const Pattern* pattern = nullptr;
    IntegrationParams params{};  // protocol off: the calling thread writes it
    int items = 0;
    std::vector<double>* out = nullptr;
    std::vector<double>* noise = nullptr;  // per spectrum, for the protocol; null: not needed
    // Index of the failed spectrum that was recorded first in time, which need not be the lowest
    // one; -1 while none has failed.
    std::atomic<int> first_failed{-1};
};

// Integrates spectra [from, to) one by one through a column buffer, then spreads that column over
// the shared matrix. It returns 0 even after a failure; the caller learns of it from first_failed.
int mi_integrate_item(void* argument, int from, int to) {
    auto* job = static_cast<MiJob*>(argument);
    std::vector<double> column(static_cast<std::size_t>(std::max(job->items, 1)), 0.0);
    std::vector<double> noise;
    for (int j = from; j < to; ++j) {
        // The integration takes a null-terminated list of names, here with a single spectrum.
        const char* files[] = {job->names[j], nullptr};
        // With a protocol, the noise level it reports for this spectrum comes
        // from the integration's own preparation.
        if (segment_integrate_pattern_regions(job->pattern, files, &job->params, column,
                                              job->noise != nullptr ? &noise : nullptr) != 1 ||
            (job->noise != nullptr && noise.size() != 1)) {
            // The exchange succeeds only while the value is still -1, so later failures don't
            // replace the first. The remaining spectra of the range are still integrated.
            int expected = -1;
            job->first_failed.compare_exchange_strong(expected, j);
            continue;
        }
        if (job->noise != nullptr) (*job->noise)[static_cast<std::size_t>(j)] = noise.front();
        // Region k of spectrum j sits at k * count + j: with 4 spectra, region 2 of spectrum 1 is
        // element 9.
        for (int k = 0; k < job->items; ++k)
            (*job->out)[static_cast<std::size_t>(k) * job->count + j] = column[static_cast<std::size_t>(k)];
    }
    return 0;
}

// A temporary pattern of the normalisation regions (w1 high := bottom,
// w1 low := top, w2 high := left, w2 low := right).
PatternPtr mi_norm_pattern(const MultiIntState& s) {
    Pattern templ{};
    templ.dim = 2;
    str_copy_n(templ.name, "normalization", sizeof templ.name);
    PatternPtr p(pattern_new(&templ));
    // Null tells the caller that memory is short. Otherwise the caller owns the pattern, and it is
    // freed with the PatternPtr.
    if (!p || pattern_resize(p.get(), s.norm_count) == nullptr) return nullptr;
    for (int r = 0; r < s.norm_count; ++r) {
        const MultiIntNormRegion& n = s.norm_regions[static_cast<std::size_t>(r)];
        PatternItem& it = p->items[static_cast<std::size_t>(r)];
        it.w1_high = n.bottom;
        it.w1_low = n.top;
        it.w2_high = n.left;
        it.w2_low = n.right;
        std::snprintf(it.name, sizeof it.name, "%d", r + 1);
    }
    return p;
}

// The list borrows the characters of the strings, so names must stay unchanged while it is in use.
// There is no check that count is within names.size(), so the caller has to ensure it.
std::vector<const char*> mi_name_list(const std::vector<std::string>& names, int count) {
    std::vector<const char*> list;
    for (int j = 0; j < count; ++j) list.push_back(names[static_cast<std::size_t>(j)].c_str());
    list.push_back(nullptr);
    return list;
}

}  // namespace

// --- state ---------------------------------------------------------------------------

void multi_int_alloc_hook_set(MultiIntAllocHook hook) { g_mi_alloc_hook.store(hook); }

bool multi_int_alloc_refused() {
    // Read once into a local, so that the null test and the call use the same hook even if another
    // thread changes it in between.
    const MultiIntAllocHook hook = g_mi_alloc_hook.load();
    return hook != nullptr && hook();
}

// Resets the heading and the count only. The items keep their limits and names, so the numbers
// that multi_int_state_init gives the regions outlast this call.
void multi_int_reset_region_pattern(Pattern* pattern) {
    if (pattern == nullptr) return;
    str_copy_n(pattern->name, " ", sizeof pattern->name);
    str_copy_n(pattern->author, kMultiIntAuthor, sizeof pattern->author);
    pattern->origin = 1;
    pattern->dim = 2;
    pattern->count = 0;
}

// Returns 0, or -1 for a null state or short memory. The state is blanked first, so after a failed
// allocation it has no region pattern, and the functions that take or judge regions then leave
// early.
int multi_int_state_init(MultiIntState* state) {
    if (state == nullptr) return -1;
    *state = MultiIntState{};
    if (multi_int_alloc_refused()) return -1;
    Pattern templ{};
    templ.dim = 2;
    PatternPtr pattern(pattern_new(&templ));
    // Room for the largest number of regions is made up front, and the items are named "1", "2"
    // and so on. The count goes back to 0 in the reset below.
    if (!pattern || pattern_resize(pattern.get(), kMultiIntMaxRegions) == nullptr) return -1;
    for (int k = 0; k < kMultiIntMaxRegions; ++k)
        std::snprintf(pattern->items[static_cast<std::size_t>(k)].name, kPatternTextSize, "%d", k + 1);
    // The pattern is handed over only when complete. Loading the settings comes after that,
    // because it also sets the count of this pattern.
    state->region_pattern = std::move(pattern);
    state->spectrum_count = state->reference_count = state->region_count = 0;
    multi_int_load_settings(state);
    multi_int_load_display_option(state);
    multi_int_reset_region_pattern(state->region_pattern.get());
    return 0;
}

// Drops the results and both name lists. The region pattern, the settings and the counts stay as
// they are.
void multi_int_state_free(MultiIntState* state) {
    if (state == nullptr) return;
    multi_int_free_results(state);
    state->spectrum_names.clear();
    state->reference_names.clear();
}

void multi_int_free_results(MultiIntState* state) {
    if (state == nullptr) return;
    state->values.clear();
    state->relative_values.clear();
    state->reference_values.clear();
    state->reference_means.clear();
    state->region_stats.clear();
    state->status.clear();
    state->total.clear();
    state->relative_total.clear();
    // Goes false together with the arrays, so the flag never stands for results that have been
    // emptied.
    state->results = false;
}

// Sizes the arrays for the present counts and zeroes them; 3 spectra and 5 regions give three
// vectors of five values. It has to be called again when a count changes.
int multi_int_alloc_results(MultiIntState* state) {
    if (state == nullptr) return -1;
    multi_int_free_results(state);
    if (multi_int_alloc_refused()) return -1;
    // The limits apply to the array sizes only; the counts in the state are not corrected.
    const auto n = static_cast<std::size_t>(std::clamp(state->spectrum_count, 0, kMultiIntMaxSpectra));
    const auto r = static_cast<std::size_t>(std::clamp(state->region_count, 0, kMultiIntMaxRegions));
    const auto m = static_cast<std::size_t>(std::clamp(state->reference_count, 0, kMultiIntMaxReferences));
    try {
        state->region_stats.assign(r, MultiIntStats{});
        state->values.assign(n, std::vector<double>(r, 0.0));
        state->relative_values.assign(n, std::vector<double>(r, 0.0));
        state->status.assign(n, 0);
        state->total.assign(n, 0.0);
        state->relative_total.assign(n, 0.0);
        // The reference arrays stay empty when there are no references.
        if (m > 0) {
            state->reference_means.assign(r, 0.0);
            state->reference_values.assign(m, std::vector<double>(r, 0.0));
        }
    } catch (...) {
        // A failure halfway releases what was already filled, so there are either complete results
        // or none.
        multi_int_free_results(state);
        return -1;
    }
    state->results = true;
    return 0;
}

// Copies the pattern's name and, for each region, the four limits and the name. Other fields of
// the items keep what they had, and the source is not changed.
void multi_int_take_pattern(MultiIntState* state, const Pattern* source) {
    if (state == nullptr || source == nullptr || !state->region_pattern) return;
    Pattern* p = state->region_pattern.get();
    int n = std::max(source->count, 0);
    if (n > kMultiIntMaxRegions) {
        msg_info("too many regions: only the first 2048 are used");
        n = kMultiIntMaxRegions;
    }
    // The present count is the lower bound, so a shorter source does not shrink the pattern. On
    // failure region_count keeps its former value.
    if (pattern_resize(p, std::max(n, p->count)) == nullptr) return;
    str_copy_n(p->name, source->name, sizeof p->name);
    for (int k = 0; k < n; ++k) {
        const PatternItem& from = source->items[static_cast<std::size_t>(k)];
        PatternItem& to = p->items[static_cast<std::size_t>(k)];
        to.w1_high = from.w1_high;
        to.w1_low = from.w1_low;
        to.w2_high = from.w2_high;
        to.w2_low = from.w2_low;
        // A region without a name gets its number counted from 1, so the third becomes "3".
        if (from.name[0] != '\0')
            str_copy_n(to.name, from.name, sizeof to.name);
        else
            std::snprintf(to.name, sizeof to.name, "%d", k + 1);
    }
    // The count is held in the pattern and in the state, and the two must agree: the integration
    // goes by the pattern, the result loops by the state.
    p->count = n;
    state->region_count = n;
}

void multi_int_guess_dimension(MultiIntState* state) {
    if (state == nullptr || !state->region_pattern) return;
    // Two dimensions are assumed until a region without any extent in w1 turns up; one such region
    // is enough for 1. With no regions the answer stays 2.
    state->dimension = 2;
    for (int k = 0; k < state->region_count; ++k) {
        const PatternItem& it = state->region_pattern->items[static_cast<std::size_t>(k)];
        if (it.w1_high == it.w1_low) {
            state->dimension = 1;
            break;
        }
    }
}

// Stricter than the guess above: both w1 limits have to be exactly 0 for one dimension. A region
// with w1 from 5 to 5 is 1D for the guess but 2D here. Without regions the result is 0.
int multi_int_region_dimension(const MultiIntState* state) {
    if (state == nullptr || !state->region_pattern || state->region_count < 1) return 0;
    for (int k = 0; k < state->region_count; ++k) {
        const PatternItem& it = state->region_pattern->items[static_cast<std::size_t>(k)];
        if (it.w1_high == 0.0f && it.w1_low == 0.0f) return 1;
    }
    return 2;
}

// Moves the used regions to the front in their old order and sets norm_count. With slots 0 and 2
// used they end up in 0 and 1, and the count is 2.
void multi_int_compact_norm_regions(MultiIntState* state) {
    int kept = 0;
    for (int k = 0; k < kMultiIntMaxNormRegions; ++k) {
        const MultiIntNormRegion r = state->norm_regions[static_cast<std::size_t>(k)];
        // Equal left and right limits mark an unused slot. Writing in place loses nothing, since
        // kept is never ahead of k.
        if (r.left != r.right) state->norm_regions[static_cast<std::size_t>(kept++)] = r;
    }
    for (int k = kept; k < kMultiIntMaxNormRegions; ++k) state->norm_regions[static_cast<std::size_t>(k)] = {};
    state->norm_count = kept;
}

// --- computation -----------------------------------------------------------------------

IntegrationParams multi_int_integration_params(const MultiIntParams& p) {
    // Fields not assigned below keep their initial values. Two flags come from the ints array:
    // element 2 is the protocol display and element 4 the use of positive values.
    IntegrationParams pint{};
    str_copy_n(pint.protocol_name, p.protocol_name, sizeof pint.protocol_name);
    str_copy_n(pint.protocol_mode, p.open_mode, sizeof pint.protocol_mode);
    pint.level = p.level;
    pint.multiplicator = p.multiplier;
    pint.noise_left = p.noise_left;
    pint.noise_right = p.noise_right;
    pint.noise_bottom = p.noise_bottom;
    pint.noise_top = p.noise_top;
    pint.noise_factor = p.noise_factor;
    pint.ref_w1_first = p.norm_bottom;
    pint.ref_w1_second = p.norm_top;
    pint.ref_w2_first = p.norm_left;
    pint.ref_w2_second = p.norm_right;
    pint.use_reference = p.scale_choice;
    pint.show_protocol = p.ints[2];
    pint.use_positive = p.ints[4];
    pint.refuse = p.stop;
    return pint;
}

// Fills out region by region, with count values to a region, and returns 0, or -1 after a message.
// With count below 1 it returns 0 and leaves out untouched.
int multi_int_integrate_spectra(const char* const* names, int count, const Pattern* pattern,
                                const IntegrationParams* params, std::vector<double>* out) {
    if (count < 1) return 0;
    if (names == nullptr || pattern == nullptr || params == nullptr || out == nullptr) {
        msg_info("error integrating spectra");
        return -1;
    }
    const int items = std::max(pattern->count, 0);
    // The caller sizes the matrix. A larger one is accepted, and just the first items * count
    // values are then meaningful.
    const std::size_t need = static_cast<std::size_t>(items) * static_cast<std::size_t>(count);
    if (out->size() < need) {
        msg_info("error integrating spectra");
        return -1;
    }
    std::vector<const char*> list(names, names + count);
    list.push_back(nullptr);
    bool all_1d = true;
    // Stops at the first name that is not a 1D data file, because a single one is enough to rule
    // out the parallel way.
    for (int j = 0; j < count && all_1d; ++j) all_1d = mi_is_1d_path(names[j]);
    if (!all_1d || count == 1 || AppThreadCount() < 2) {
        // 2D spectra (segmentation) and single spectra run in one call.
        if (segment_integrate_pattern_regions(pattern, list.data(), params, *out) < 0) {
            msg_info("error integrating spectra");
            return -1;
        }
        return 0;
    }
    MiJob job;
    job.names = names;
    job.count = count;
    job.pattern = pattern;
    // Workers get a copy of the parameters with the protocol switched off, otherwise they would
    // write to the same file at once. The protocol follows after they have finished, in the order
    // of the list.
    job.params = *params;
    job.params.protocol_name[0] = '\0';
    job.params.show_protocol = 0;
    job.items = items;
    job.out = out;
    // Without noise suppression every spectrum's noise level is 0.
    const bool protocol = params->protocol_name[0] != '\0';
    std::vector<double> noise;
    if (protocol) {
        try {
            noise.assign(static_cast<std::size_t>(count), 0.0);
        } catch (...) {
            msg_info("error integrating spectra");
            return -1;
        }
        // Levels are requested only when a noise factor is set. Otherwise the zeros just assigned
        // go into the protocol.
        if (params->noise_factor != 0.0f) job.noise = &noise;
    }
    int result = 0;
    const int rc = AppParallelItems(&mi_integrate_item, &job, 0, count, "Integrating ...", &result);
    // A worker failure shows up here and not in rc, so both have to be tested.
    const int failed = job.first_failed.load();
    if (rc != 0 || failed >= 0) {
        // Once more on the calling thread, so that its own message is shown.
        if (failed >= 0) {
            const char* files[] = {names[failed], nullptr};
            // A throwaway buffer: even if this repeat succeeds, its values are dropped and the
            // series still counts as failed.
            std::vector<double> column(static_cast<std::size_t>(std::max(items, 1)), 0.0);
            segment_integrate_pattern_regions(pattern, files, &job.params, column);
        }
        msg_info("error integrating spectra");
        return -1;
    }
    // The protocol, as one call over the whole series writes it.
    if (protocol && segment_write_region_protocol(pattern, list.data(), params, noise) != 0) {
        msg_info("error integrating spectra");
        return -1;
    }
    return 0;
}

// Integrates the spectra without a reference group. Returns 0, -1 when an integration fails and -2
// when memory is short. The result arrays must already fit the counts.
int multi_int_compute(MultiIntState* s) {
    const int n = s->spectrum_count, r = s->region_count;
    const bool normalise = s->apply_normalization != 0 && s->norm_count > 0;
    // With normalisation, the rows of the normalisation regions follow those of the ordinary
    // regions: 3 regions, 2 normalisation regions and 4 spectra need 20 values, and the second
    // part starts at element 12.
    const int rows = r + (normalise ? s->norm_count : 0);
    std::vector<double> matrix;
    if (!mi_alloc_matrix(&matrix, static_cast<std::size_t>(rows) * n)) return -2;
    const IntegrationParams pint = multi_int_integration_params(s->params);
    const std::vector<const char*> names = mi_name_list(s->spectrum_names, n);
    // There is no reference group in this mode, so the neutral value 1 replaces any left from an
    // earlier comparison.
    s->reference_integral = 1.0;
    if (multi_int_integrate_spectra(names.data(), n, s->region_pattern.get(), &pint, &matrix) != 0) return -1;
    if (normalise) {
        PatternPtr norm = mi_norm_pattern(*s);
        std::vector<double> sums;
        if (!norm || !mi_alloc_matrix(&sums, static_cast<std::size_t>(s->norm_count) * n)) return -2;
        if (multi_int_integrate_spectra(names.data(), n, norm.get(), &pint, &sums) != 0) return -1;
        std::copy(sums.begin(), sums.end(), matrix.begin() + static_cast<std::ptrdiff_t>(r) * n);
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int q = 0; q < s->norm_count; ++q) sum += sums[static_cast<std::size_t>(q) * n + j];
            // A spectrum with nothing in its normalisation regions keeps its plain integrals
            // instead of being divided by zero.
            if (sum == 0.0) continue;
            // Each spectrum is scaled by its own sum: normalisation integrals of 20 and 30 give a
            // factor of 0.02, so a region value of 10 becomes 0.2.
            const double f = 1.0 / sum;
            for (int k = 0; k < r; ++k) matrix[static_cast<std::size_t>(k) * n + j] *= f;
        }
    }
    for (int j = 0; j < n; ++j) {
        double total = 0.0;
        for (int k = 0; k < r; ++k) {
            const double v = matrix[static_cast<std::size_t>(k) * n + j];
            s->values[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] = v;
            total += v;
        }
        s->total[static_cast<std::size_t>(j)] = total;
        s->relative_total[static_cast<std::size_t>(j)] = 0.0;
    }
    matrix = {};
    // Has to come after the loop above, because it reads the values and totals written there.
    multi_int_statistics(s);
    // Status codes come from thresholds on a reference, which is missing here, so they are all set
    // to 0.
    std::fill(s->status.begin(), s->status.end(), 0);
    return 0;
}

// Integrates the references first, then the spectra, and expresses the latter in percent of the
// reference means. The return codes are those of multi_int_compute.
int multi_int_compute_compare(MultiIntState* s) {
    const int n = s->spectrum_count, m = s->reference_count, r = s->region_count;
    std::vector<double> matrix;
    // One matrix serves both integrations, so it is sized for the larger group. The row length
    // differs: m while the references are read, n for the spectra.
    if (!mi_alloc_matrix(&matrix, static_cast<std::size_t>(r) * std::max(n, m))) return -2;
    const IntegrationParams pint = multi_int_integration_params(s->params);
    const std::vector<const char*> refs = mi_name_list(s->reference_names, m);
    if (multi_int_integrate_spectra(refs.data(), m, s->region_pattern.get(), &pint, &matrix) != 0) return -1;
    s->reference_integral = 0.0;
    // The means are summed up in place, so values from an earlier run have to be cleared first.
    std::fill(s->reference_means.begin(), s->reference_means.end(), 0.0);
    for (int q = 0; q < m; ++q) {
        double total = 0.0;
        for (int k = 0; k < r; ++k) {
            const double v = matrix[static_cast<std::size_t>(k) * m + q];
            s->reference_values[static_cast<std::size_t>(q)][static_cast<std::size_t>(k)] = v;
            s->reference_means[static_cast<std::size_t>(k)] += v;
            total += v;
        }
        s->reference_totals[static_cast<std::size_t>(q)] = total;
        s->reference_integral += total;
    }
    if (m > 0) {
        // Turns the sum of the reference totals into their mean: totals of 80 and 120 give 100.
        s->reference_integral /= m;
        for (double& mean : s->reference_means) {
            mean /= m;
            // A region that is empty in the references would make the percentage below divide by
            // zero. With a mean of 1 it becomes 100 times the plain value.
            if (mean == 0.0) mean = 1.0;
        }
    }
    if (s->reference_integral == 0.0) s->reference_integral = 1.0;
    const std::vector<const char*> names = mi_name_list(s->spectrum_names, n);
    // Overwrites the reference integrals in the matrix, which have been copied to the state by
    // now.
    if (multi_int_integrate_spectra(names.data(), n, s->region_pattern.get(), &pint, &matrix) != 0) return -1;
    for (int j = 0; j < n; ++j) {
        double total = 0.0;
        auto& values = s->values[static_cast<std::size_t>(j)];
        auto& relative = s->relative_values[static_cast<std::size_t>(j)];
        for (int k = 0; k < r; ++k) {
            const double v = matrix[static_cast<std::size_t>(k) * n + j];
            values[static_cast<std::size_t>(k)] = v;
            // An integral of 30 against a reference mean of 40 gives 75 percent.
            relative[static_cast<std::size_t>(k)] = 100.0 * v / s->reference_means[static_cast<std::size_t>(k)];
            total += v;
        }
        s->total[static_cast<std::size_t>(j)] = total;
        s->relative_total[static_cast<std::size_t>(j)] = 100.0 * total / s->reference_integral;
    }
    matrix = {};
    multi_int_statistics(s);
    // Classification comes last, since it compares the totals with thresholds scaled by
    // reference_integral.
    if (m > 0)
        multi_int_classify(s);
    else
        std::fill(s->status.begin(), s->status.end(), 0);
    return 0;
}

// With no values, or when the statistics fail, the record comes back in its initial state. The
// significance of 0.05 passed on matches the confidence of 0.95 stored below.
MultiIntStats multi_int_describe(const double* values, int count) {
    MultiIntStats record;
    if (values == nullptr || count < 1) return record;
    double out[kSampleStatCount] = {};
    if (describe_sample(values, count, 0.05, out) < 0) return record;
    // The 14 results in order, the confidence level between minimum and range.
    for (int i = 0; i < 4; ++i) record.v[static_cast<std::size_t>(i)] = out[i];
    record.v[kMiConfidence] = 0.95;
    // Shifted by one to leave slot 4 free: out[4] goes to v[5] and out[13] to v[14].
    for (int i = 4; i < 14; ++i) record.v[static_cast<std::size_t>(i + 1)] = out[i];
    return record;
}

namespace {

// The statistics of region columns [from, to), each gathered into its own
// buffer (columns are independent, so workers may take them in any order).
int mi_statistics_columns(void* argument, int from, int to) {
    auto* s = static_cast<MultiIntState*>(argument);
    // Limited to the vectors that exist, in case the spectrum count is larger than what was
    // allocated.
    const int n = std::min<int>(s->spectrum_count, static_cast<int>(s->values.size()));
    std::vector<double> column(static_cast<std::size_t>(std::max(n, 0)));
    for (int k = from; k < to; ++k) {
        for (int j = 0; j < n; ++j)
            column[static_cast<std::size_t>(j)] = s->values[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
        // Writes only the entry of its own column, so the workers never touch the same record.
        s->region_stats[static_cast<std::size_t>(k)] = multi_int_describe(column.data(), n);
    }
    return 0;
}

}  // namespace

void multi_int_statistics(MultiIntState* s) {
    // Both counts are limited to the array sizes, so without allocated results the regions are
    // skipped and the total gets an empty record.
    const int n = std::min<int>(s->spectrum_count, static_cast<int>(s->total.size()));
    s->total_stats = multi_int_describe(s->total.data(), n);
    const int regions = std::min<int>(s->region_count, static_cast<int>(s->region_stats.size()));
    int result = 0;
    // If the parallel run fails, the calling thread does all columns again. Entries already
    // written are simply replaced by the same values.
    if (AppParallelChunks(&mi_statistics_columns, s, 0, regions, &result) != 0)
        mi_statistics_columns(s, 0, regions);
}

void multi_int_classify_simple(MultiIntState* s) {
    // The level is a percentage of the reference integral: 50 percent of 200 gives 100. A total of
    // exactly 100 reaches it and gets the green code.
    s->calc_significance_level = s->significance_level * s->reference_integral * 0.01;
    for (int j = 0; j < s->spectrum_count && j < static_cast<int>(s->status.size()); ++j)
        s->status[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(
            s->total[static_cast<std::size_t>(j)] >= s->calc_significance_level ? s->green_code : s->red_code);
}

void multi_int_classify_two_thresholds(MultiIntState* s) {
    // Both thresholds are percentages too. With 50 and 80 percent of 200 the limits are 100 and
    // 160: a total of 99 is red, 100 is yellow and 160 is green.
    s->calc_lower = s->lower_threshold * s->reference_integral * 0.01;
    s->calc_upper = s->upper_threshold * s->reference_integral * 0.01;
    for (int j = 0; j < s->spectrum_count && j < static_cast<int>(s->status.size()); ++j) {
        const double t = s->total[static_cast<std::size_t>(j)];
        // The lower limit is tested first, so yellow appears only when the lower limit is below
        // the upper one.
        const int code = t < s->calc_lower ? s->red_code : (t < s->calc_upper ? s->yellow_code : s->green_code);
        s->status[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(code);
    }
}

void multi_int_classify(MultiIntState* s) {
    // Modes 1 and 2 share the two-threshold rule; any other mode value falls back to the single
    // level.
    if (s->calculation_mode == 1 || s->calculation_mode == 2)
        multi_int_classify_two_thresholds(s);
    else
        multi_int_classify_simple(s);
}

// --- settings --------------------------------------------------------------------------

void multi_int_set_defaults(MultiIntState* s) {
    // The counts are reset as well, so calling this on a state in use makes it forget its spectra
    // and regions.
    s->spectrum_count = s->reference_count = s->region_count = 0;
    s->dimension = 0;
    s->integration_mode = 0;
    s->calculation_mode = 0;
    s->compare = 0;
    s->significance_level = 0.0;
    s->lower_threshold = 0.5;
    s->upper_threshold = 1.0;
    s->red_code = -1;
    s->yellow_code = 0;
    s->green_code = 1;
    s->region_file_name = "regions.txt";
}

// Replaces the whole parameter set, including fields it does not load such as result_dir, which go
// back to their initial values. The flag pointer may be null.
void multi_int_load_int_params(MultiIntParams* p, int* apply_normalization) {
    MultiIntParams d;
    if (apply_normalization) *apply_normalization = 0;
    // Read into locals first, so a failed load leaves the defaults in d untouched.
    int write_flag = 0, use_positive = 0, apply = 0, second = 1;
    float level = 0, mult = 0, nl = 0, nr = 0, nb = 0, nt = 0, nf = 0, ql = 0, qr = 0, qb = 0, qt = 0;
    if (settings_load("pat_2d_multi_int_set", "%d %f %f %d %f %f %f %f %f %d %f %f %f %f %d", &write_flag, &level,
                      &mult, &use_positive, &nl, &nr, &nb, &nt, &nf, &apply, &ql, &qr, &qb, &qt, &second) == 0) {
        d.write_flag = write_flag;
        d.level = level;
        d.multiplier = mult;
        d.ints[4] = use_positive;
        d.noise_left = nl;
        d.noise_right = nr;
        d.noise_bottom = nb;
        d.noise_top = nt;
        d.noise_factor = nf;
        if (apply_normalization) *apply_normalization = apply;
        d.norm_left = ql;
        d.norm_right = qr;
        d.norm_bottom = qb;
        d.norm_top = qt;
        d.ints[1] = second;
    }
    char name[kSettingsTextSize] = {};
    if (settings_load("pat_2d_multi_int_fname", "%s", name) == 0) str_copy_n(d.protocol_name, name, sizeof d.protocol_name);
    // Not stored: the scale choice starts at 0 after every load.
    d.scale_choice = 0;
    // The open mode follows from the write flag, nonzero for "w" and zero for "a", and is derived
    // again on each load and save.
    str_copy_n(d.open_mode, d.write_flag ? "w" : "a", sizeof d.open_mode);
    *p = d;
}

// Stores the protocol file name only, after bringing the open mode up to date. The numbers are
// written by multi_int_save_settings.
void multi_int_save_int_params(MultiIntParams* p) {
    str_copy_n(p->open_mode, p->write_flag ? "w" : "a", sizeof p->open_mode);
    settings_save("pat_2d_multi_int_fname", "%s", p->protocol_name);
}

void multi_int_load_norm_regions(MultiIntState* s) {
    // Cleared before the file is tried, so a missing or unreadable file means no regions rather
    // than the old ones.
    s->norm_regions = {};
    s->norm_count = 0;
    char path[kSessionPathSize];
    if (session_file_path(path, sizeof path, "multi_int_norm") != 0) return;
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return;
    char line[256];
    // The count is tested before reading, so the index below stays within the array however long
    // the file is.
    while (s->norm_count < kMultiIntMaxNormRegions && std::fgets(line, sizeof line, f) != nullptr) {
        MultiIntNormRegion& r = s->norm_regions[static_cast<std::size_t>(s->norm_count)];
        // The slot was zeroed, so limits missing from a short line stay 0. Each line read counts
        // as a region, even one of zeros; multi_int_compact_norm_regions is what drops those.
        std::sscanf(line, "%f %f %f %f", &r.left, &r.right, &r.bottom, &r.top);
        ++s->norm_count;
    }
    std::fclose(f);
}

void multi_int_save_norm_regions(const MultiIntState* s) {
    std::string text;
    char line[160];
    // Writes all slots and not just the first norm_count, so unused ones appear as lines of zeros.
    for (const MultiIntNormRegion& r : s->norm_regions) {
        std::snprintf(line, sizeof line, "%f %f %f %f\n", r.left, r.right, r.bottom, r.top);
        text += line;
    }
    session_file_write_text("multi_int_norm", text.c_str());
}

void multi_int_load_display_option(MultiIntState* s) { s->display_option = settings_load_int("multi_int_disp_opt", 1); }

void multi_int_save_display_option(const MultiIntState* s) { settings_save_int("multi_int_disp_opt", s->display_option); }

// Sets defaults first and then overlays each stored group that can be read, so a missing group
// keeps its defaults. Spectrum, reference and region counts end up at 0.
void multi_int_load_settings(MultiIntState* s) {
    s->calc_lower = s->calc_upper = s->calc_significance_level = 0.0;
    s->region_count = 0;
    if (s->region_pattern) s->region_pattern->count = 0;
    s->result_file_path.clear();
    multi_int_set_defaults(s);
    multi_int_load_int_params(&s->params, &s->apply_normalization);
    int mode = 0, calc = 0, compare = 0, line_shape = 0;
    double sig = 0, lower = 0, upper = 0;
    // %F goes with the double variables here, while the float ones of the integration parameters
    // use %f.
    if (settings_load("multi_viewer_set", "%d %d %d %F %F %F %d", &mode, &calc, &compare, &sig, &lower, &upper,
                      &line_shape) == 0) {
        s->integration_mode = mode;
        s->calculation_mode = calc;
        s->compare = compare;
        s->significance_level = sig;
        s->lower_threshold = lower;
        s->upper_threshold = upper;
        s->line_shape = line_shape;
    }
    char dir[kSettingsTextSize] = {};
    // Has to follow multi_int_load_int_params, which would reset the directory again.
    if (settings_load("multi_int_result_path", "%s", dir) == 0) str_copy_n(s->params.result_dir, dir, sizeof s->params.result_dir);
    int red = -1, yellow = 0, green = 1;
    if (settings_load("multi_int_colors", "%d %d %d", &red, &yellow, &green) == 0) {
        s->red_code = red;
        s->yellow_code = yellow;
        s->green_code = green;
    }
    s->use_noise_level = settings_load_int("multi_int_use_noise_level", 1);
    multi_int_load_norm_regions(s);
}

// Counterpart of multi_int_load_settings. The display option is left out of both and has its own
// pair of functions.
void multi_int_save_settings(MultiIntState* s) {
    MultiIntParams& p = s->params;
    str_copy_n(p.open_mode, p.write_flag ? "w" : "a", sizeof p.open_mode);
    // The order of the values must match the load in multi_int_load_int_params. They are stored by
    // position, so a field added or moved on one side only would shift the others.
    settings_save("pat_2d_multi_int_set", "%d %f %f %d %f %f %f %f %f %d %f %f %f %f %d", p.write_flag, p.level,
                  p.multiplier, p.ints[4], p.noise_left, p.noise_right, p.noise_bottom, p.noise_top, p.noise_factor,
                  s->apply_normalization, p.norm_left, p.norm_right, p.norm_bottom, p.norm_top, p.ints[1]);
    multi_int_save_int_params(&p);
    settings_save("multi_viewer_set", "%d %d %d %F %F %F %d", s->integration_mode, s->calculation_mode, s->compare,
                  s->significance_level, s->lower_threshold, s->upper_threshold, s->line_shape);
    settings_save("multi_int_result_path", "%s", p.result_dir);
    settings_save("multi_int_colors", "%d %d %d", s->red_code, s->yellow_code, s->green_code);
    settings_save_int("multi_int_use_noise_level", s->use_noise_level);
    multi_int_save_norm_regions(s);
}
