// HSQC quantification of a profiling run: reference peak counts, the area
// algorithm by segmentation and the peak-shape algorithms on picked or
// stored peak lists.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_seg_int.h"
#include "data/noise.h"
#include "data/profiling_records.h"
#include "patterns/list_lib.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "peaks/Viewer_peak.h"
#include "platform/local_socket.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_volumes.h"
#include "peaks/stored_peak_list.h"
#include "profiling/MvIdentify.h"
#include "profiling/MvIntegrate.h"
#include "profiling/MvOverlay.h"
#include "profiling/MvQuant.h"
#include "profiling/MvState.h"
#include "profiling/MvWeights.h"
#include "toolkit/WReport.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "vuvod/hsqc_match.h"

namespace {

constexpr float kHsqcItemMergeTolerance = 0.1f;
constexpr int kHsqcPeakCapacity = 65535;

// Fractional points of the items of pattern on header.
std::vector<float> hsqc_item_points(const SpectrumHeader* header, const Pattern* pattern) {
    // Each item takes four floats, in pattern order. A null or empty pattern gives an empty
    // vector, which callers can append without a test.
    std::vector<float> out;
    if (!pattern || pattern->count < 1) return out;
    out.assign(static_cast<std::size_t>(pattern->count) * 4, 0.0f);
    pattern_to_points(header, out.data(), pattern, 0.0f, 0.0f);
    return out;
}

// The picked 2D peaks of an open data set above threshold (inside areas
// when given) as peak records; false on a failure.
bool hsqc_pick(SpectrumHeader* header, int fd, int threshold, const std::vector<float>* areas,
               std::vector<PeakRecord>* peaks) {
    std::unique_ptr<ColumnPeakList> list;
    try {
        list = std::make_unique<ColumnPeakList>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    int n = 0;
    // The list lives on the heap and is filled up to n; any nonzero answer counts as a failure of
    // the whole picking.
    if (pick_peaks_from_data(nullptr, header, list.get(), &n, threshold, 0, fd, kPickPositive, 0, 0) != 0) return false;
    if (areas) plist_filter(areas->data(), static_cast<int>(areas->size() / 4), list.get(), &n);
    // The list's count is two higher than the number of peaks converted: n = 7 gives 5 peaks, n =
    // 2 or less gives none. The clamp also bounds the size of the output.
    const int found = std::clamp(n - 2, 0, kHsqcPeakCapacity);
    peaks->assign(static_cast<std::size_t>(found), PeakRecord{});
    // No peaks is a success with an empty list, so callers must test for emptiness themselves;
    // only a negative conversion result fails.
    return found == 0 ||
           clist_to_peaks(std::span<const std::int32_t>(list->data, 3 * kPlistLength), found, kPlistLength, *peaks, 0) >= 0;
}

// The block's per-item values and the engine's combination (no T1 time).
void hsqc_finish_block(QuantBlock* b, const KbCompound* c) {
    // Reads the raw and per-item values, so every item must have been stored through
    // hsqc_store_item before this runs.
    b->raw_integral_sum = mv_raw_integral_sum(b, c->region_count);
    mv_region_statistics(c->region_count, c->quantify, c->t1, c->int_fac, -1.0, b->region_integral, &b->integral,
                         &b->integral_error, &b->corrected);
}

void hsqc_store_item(QuantBlock* b, const KbCompound* c, int k, double integral) {
    b->region_raw_integral[k] = integral;
    // The value is per proton, which makes items of different size comparable: 12 over 3 protons
    // is stored as 4. An item without protons gets 0 instead of a division by zero, while its raw
    // integral is kept.
    b->region_integral[k] = c->protons[k] > 0 ? integral / c->protons[k] : 0.0;
}

// The HSQC data set of spectrum i (".cpr" cut off the mixture first).
bool hsqc_data_of(ProfilingState* s, int i, char* path) {
    char mixture[kMvNameSize];
    std::snprintf(mixture, sizeof mixture, "%s", s->spectrum_names[i] ? s->spectrum_names[i] : "");
    strip_companion_suffix(mixture, "cpr");
    // path must hold kMvNameSize bytes. The search is not quiet, so a missing data set is reported
    // on the console at each call.
    return mv_find_experiment(s, mixture, kMvKindHsqc, path) == 1;
}

int hsqc_reference_integrals(ProfilingState* s) {
    for (int i = 0; i < s->spectrum_count; ++i) {
        char path[kMvNameSize];
        // A spectrum without an HSQC data set keeps 0 here, which makes mv_normalise clear its
        // HSQC blocks under scaling 2. Only a data set that is present but cannot be integrated
        // stops the run.
        s->ref_integrals_hsqc[i] = 0.0;
        if (hsqc_data_of(s, i, path) && mv_reference_integral(s, path, &s->ref_integrals_hsqc[i]) != 0) return -1;
    }
    return 0;
}

// The expected counts and weights of every compound from its reference.
void hsqc_reference_counts(ProfilingState* s, std::span<Pattern* const> patterns, ViewerState* viewer) {
    const int mode = viewer ? viewer->input_mode : 0;
    // The viewer's input mode is 0 while the references are picked and is put back after the loop.
    // The loop has no early return, which would leave the viewer in the wrong mode.
    if (viewer) viewer->input_mode = 0;
    const int m = s->compounds.count;
    for (int j = 0; j < m; ++j) {
        show_progress("counting peaks in HSQC reference spectra", j, m);
        const KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get();
        char reference[kMvNameSize];
        // patterns must have a slot for every compound, since it is indexed without a length test.
        // The reference is looked up by the vuvod name when there is one, else by the compound's
        // own name.
        if (!c || !patterns[static_cast<std::size_t>(j)] ||
            !mv_reference_path(s, c->vuvod_compound_name[0] ? c->vuvod_compound_name : c->name, kMvKindHsqc, reference))
            continue;
        // The reference does not depend on the spectrum, so it is evaluated once into the cell of
        // spectrum 0 and copied to the others. When it fails, the counts in the cells stay as they
        // were.
        QuantBlock* first = &mv_cell(s, 0, j)->blocks[kQuantHsqc];
        if (mv_hsqc_reference_peaks(reference, patterns[static_cast<std::size_t>(j)], first->hsqc_expected,
                                    first->hsqc_weights) != 0)
            continue;
        for (int i = 1; i < s->spectrum_count; ++i) {
            QuantBlock* b = &mv_cell(s, i, j)->blocks[kQuantHsqc];
            std::copy(std::begin(first->hsqc_expected), std::end(first->hsqc_expected), b->hsqc_expected);
            std::copy(std::begin(first->hsqc_weights), std::end(first->hsqc_weights), b->hsqc_weights);
        }
    }
    show_progress("", m, m);
    if (viewer) viewer->input_mode = mode;
}

// The noise threshold of a picking on an HSQC data set.
int hsqc_threshold(const ProfilingState* s, SpectrumHeader* h, int fd) {
    // Mode 1 takes the user's level, mode 2 measures the noise in the user's region, and any other
    // mode measures it in the corners of the spectrum.
    switch (s->noise_handling) {
        case 1: return s->user_noise_levels[kNoiseHsqc];
        case 2: {
            const float* a = s->noise_area_hsqc;
            return static_cast<int>(data_region_noise(h, a[1], a[2], a[3], a[4], 1, a[0], fd, 0));
        }
        default: return spectrum_corner_noise(h, fd, s->noise_area_hsqc[0]);
    }
}

// The peaks of spectrum i's HSQC data set for the peak-shape algorithms;
// false when the spectrum is passed over.
bool hsqc_spectrum_peaks(ProfilingState* s, SpectrumHeader* h, std::span<Pattern* const> patterns,
                         std::vector<PeakRecord>* peaks) {
    plat::LocalFd data(io_open_2d_data(h));
    if (!data.valid()) return false;
    if (s->algorithm_hsqc == 2) {
        // A stored list is taken whole; picking and its noise threshold play no part in algorithm
        // 2.
        if (read_stored_peak_list(h, peaks) != 0) return false;
    } else {
        std::vector<float> areas;
        // The areas of all compounds are joined, so one picking serves every compound. Null
        // patterns add nothing.
        for (const Pattern* p : patterns) {
            const std::vector<float> a = hsqc_item_points(h, p);
            areas.insert(areas.end(), a.begin(), a.end());
        }
        if (!hsqc_pick(h, data.get(), hsqc_threshold(s, h, data.get()), &areas, peaks)) return false;
    }
    // One nonzero volume is enough to keep the list's volumes as they are. They are integrated
    // from the data only when all are 0, as the integrals are summed from volumes later.
    const bool volumes = std::any_of(peaks->begin(), peaks->end(), [](const PeakRecord& p) { return p.volume != 0.0; });
    if (!volumes && !peaks->empty() &&
        integrate_peak_volumes(h, nullptr, data.get(), peaks->data(), static_cast<int>(peaks->size())) != 0)
        return false;
    // The list is written back with compound names after the assignment. Without this, a stored
    // list would gather the same names again in every run.
    for (PeakRecord& p : *peaks) p.name[0] = '\0';
    return true;
}

// Appends the compound's name to a peak's name (", " between names).
void hsqc_name_peak(PeakRecord* p, const char* name) {
    // A peak shared by compounds A and B ends up named "A, B"; a result too long for the field is
    // cut.
    std::string n = p->name;
    n += n.empty() ? name : std::string(", ") + name;
    std::snprintf(p->name, sizeof p->name, "%.*s", static_cast<int>(sizeof p->name - 1), n.c_str());
}

// Compound j's items in spectrum i from the peaks.
void hsqc_shape_compound(ProfilingState* s, int i, int j, const SpectrumHeader* h, const Pattern* pattern,
                         std::vector<PeakRecord>* peaks) {
    const KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get();
    QuantBlock* b = &mv_cell(s, i, j)->blocks[kQuantHsqc];
    // The block has room for kKbMaxRegions items, so further items of a longer pattern are not
    // stored.
    const int items = std::min(pattern->count, kKbMaxRegions);
    // The work arrays cover the full pattern, not just the stored items, because the call below
    // handles the whole pattern.
    std::vector<std::int32_t> counts(static_cast<std::size_t>(pattern->count), 0);
    std::vector<double> sums(static_cast<std::size_t>(pattern->count), 0.0);
    std::vector<std::vector<std::int32_t>> lists(static_cast<std::size_t>(pattern->count));
    pattern_item_peak_sums(h, pattern, peaks->data(), static_cast<int>(peaks->size()), counts.data(), sums.data(),
                           lists.data());
    for (int k = 0; k < items; ++k) {
        std::vector<std::int32_t>& in = lists[static_cast<std::size_t>(k)];
        // Largest volume first; the stable sort keeps peaks of equal volume in list order, so the
        // choice is repeatable.
        std::stable_sort(in.begin(), in.end(), [peaks](std::int32_t x, std::int32_t y) {
            return (*peaks)[static_cast<std::size_t>(x)].volume > (*peaks)[static_cast<std::size_t>(y)].volume;
        });
        b->hsqc_found[k] = counts[static_cast<std::size_t>(k)];
        int n = b->hsqc_found[k];
        // With 5 peaks found and 3 expected, only the 3 largest count; hsqc_found still records 5.
        // An expected count of 0, as without a usable reference, sets no limit.
        if (b->hsqc_expected[k] > 0) n = std::min(n, b->hsqc_expected[k]);
        double integral = 0.0;
        for (int t = 0; t < n && t < static_cast<int>(in.size()); ++t) {
            PeakRecord& p = (*peaks)[static_cast<std::size_t>(in[static_cast<std::size_t>(t)])];
            // Peaks are not used up: one lying in items of two compounds adds its full volume to
            // both and carries both names.
            integral += p.volume;
            hsqc_name_peak(&p, c->name);
        }
        hsqc_store_item(b, c, k, integral);
    }
    hsqc_finish_block(b, c);
    // Has to follow hsqc_finish_block, which fills this field; the peak-shape algorithms leave it
    // at 0.
    b->raw_integral_sum = 0.0;
}

}  // namespace

void mv_hsqc_assign_peaks(ProfilingState* s, int i, const SpectrumHeader* h, std::span<Pattern* const> patterns,
                          std::vector<PeakRecord>* peaks) {
    // Runs before the assignment because that refers to peaks by their index, which dropping peaks
    // would shift. Stored lists of algorithm 2 are not thinned out.
    if (s->algorithm_hsqc == 1) {
        // Weak peaks of the merged items of all compounds go.
        std::vector<Pattern*> present;
        // The merge gets a dense array, so the null slots of compounds without a pattern are left
        // out.
        for (Pattern* p : patterns)
            if (p) present.push_back(p);
        if (!present.empty()) {
            PatternPtr merged(pattern_merge_overlapping(present.data(), static_cast<int>(present.size()),
                                                        kHsqcItemMergeTolerance, 1));
            // If the merge yields nothing, all peaks are kept and the assignment goes on.
            if (merged) hsqc_drop_weak_peaks(peaks, hsqc_item_points(h, merged.get()));
        }
    }
    for (int j = 0; j < s->compounds.count && static_cast<std::size_t>(j) < patterns.size(); ++j)
        if (const Pattern* p = patterns[static_cast<std::size_t>(j)]) hsqc_shape_compound(s, i, j, h, p, peaks);
}

// found and weights are written only after every step has succeeded, so a failure leaves them
// untouched. Both need room for up to kKbMaxRegions entries; entries beyond the pattern's items
// are not written.
int mv_hsqc_reference_peaks(const char* reference, const Pattern* pattern, std::int32_t* found, double* weights) {
    auto h = std::make_unique<SpectrumHeader>();
    if (!pattern || fb_read(h.get(), reference) != 0) return -1;
    plat::LocalFd data(io_open_2d_data(h.get()));
    if (!data.valid()) return -1;
    std::vector<PeakRecord> peaks;
    // Threshold 0 and no areas: the whole reference spectrum is picked, and the pattern sorts the
    // peaks into items afterwards.
    if (!hsqc_pick(h.get(), data.get(), 0, nullptr, &peaks)) return -1;
    if (!peaks.empty() && integrate_peak_volumes(h.get(), nullptr, data.get(), peaks.data(), static_cast<int>(peaks.size())) != 0)
        return -1;
    // At least one element, so the call is given real storage even for a pattern without items.
    std::vector<std::int32_t> counts(static_cast<std::size_t>(std::max(pattern->count, 1)), 0);
    std::vector<double> sums(counts.size(), 0.0);
    pattern_item_peak_sums(h.get(), pattern, peaks.data(), static_cast<int>(peaks.size()), counts.data(), sums.data(),
                           nullptr);
    for (int k = 0; k < std::min(pattern->count, kKbMaxRegions); ++k) {
        found[k] = counts[static_cast<std::size_t>(k)];
        weights[k] = sums[static_cast<std::size_t>(k)];
    }
    return 0;
}

int mv_hsqc_peak_shape(ProfilingState* s, std::span<Pattern* const> patterns) {
    for (int i = 0; i < s->spectrum_count; ++i) {
        char path[kMvNameSize];
        // A spectrum without data, with an unreadable header or without usable peaks is passed
        // over; the others are still quantified and the answer stays 0.
        if (!hsqc_data_of(s, i, path)) continue;
        auto h = std::make_unique<SpectrumHeader>();
        if (fb_read(h.get(), path) != 0) continue;
        std::vector<PeakRecord> peaks;
        if (!hsqc_spectrum_peaks(s, h.get(), patterns, &peaks)) continue;
        mv_hsqc_assign_peaks(s, i, h.get(), patterns, &peaks);
        // Written after the assignment, because only then do the peaks carry their compound names.
        write_peak_list_file(h.get(), kPeakKind2dNmr, peaks.data(), static_cast<int>(peaks.size()));
    }
    return 0;
}

int mv_hsqc_area(ProfilingState* s, std::span<Pattern* const> patterns, const char* protocol) {
    const int m = s->compounds.count;
    for (int j = 0; j < m; ++j) {
        const KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get();
        const Pattern* pattern = static_cast<std::size_t>(j) < patterns.size() ? patterns[static_cast<std::size_t>(j)] : nullptr;
        show_progress("2D integration", j, m);
        for (int i = 0; i < s->spectrum_count; ++i) {
            QuantBlock* b = &mv_cell(s, i, j)->blocks[kQuantHsqc];
            char path[kMvNameSize];
            // The result has one entry per pattern item and is empty without a pattern, in which
            // case the integration call is not reached.
            std::vector<double> result(pattern ? static_cast<std::size_t>(pattern->count) : 0, 0.0);
            IntegrationParams pint{};
            std::snprintf(pint.protocol_name, sizeof pint.protocol_name, "%s", protocol);
            // Append mode lets every pair of compound and spectrum add to the same protocol file
            // instead of replacing it.
            std::snprintf(pint.protocol_mode, sizeof pint.protocol_mode, "a");
            pint.multiplicator = 1.0f;
            const char* files[] = {path, nullptr};
            // The order of the tests matters: files already points at path, but path is filled
            // only by hsqc_data_of, so the integration must come last.
            if (!c || !pattern || !hsqc_data_of(s, i, path) ||
                segment_integrate_pattern_regions(pattern, files, &pint, result) < 0) {
                // The mark that not_integrated looks for. With a positive reference it turns into
                // relative values and concentrations of -1; the other fields of the block are left
                // alone.
                b->integral = -1.0;
                continue;
            }
            b->raw_integral_sum = 0.0;
            for (int k = 0; k < std::min(pattern->count, kKbMaxRegions); ++k) {
                // Item results of 5, -2 and 3 are stored as 5, 0 and 3, so a negative item does
                // not reduce the compound's total.
                const double v = std::max(result[static_cast<std::size_t>(k)], 0.0);
                b->raw_integral_sum += v;
                hsqc_store_item(b, c, k, v);
            }
            hsqc_finish_block(b, c);
        }
    }
    show_progress("", m, m);
    return 0;
}

int mv_quantify_hsqc(ShellRecord* window, ProfilingState* s) {
    // Needed for scaling 2 only, where the HSQC blocks are divided by the integral of the whole
    // HSQC spectrum.
    if (s->scaling == 2 && hsqc_reference_integrals(s) != 0) return -1;
    if (s->quantification_type != 0) mv_weights_read(s);  // a failed weights step is passed over here
    // owned keeps the patterns alive until the end of the function; patterns holds plain pointers
    // to them for the calls below.
    std::vector<PatternPtr> owned;
    std::vector<Pattern*> patterns;
    for (int j = 0; j < s->compounds.count; ++j) {
        // One item per region with a second axis; colours play no part here.
        owned.push_back(mv_compound_pattern(s->compounds.compounds[static_cast<std::size_t>(j)].get(), nullptr, 0, 0,
                                            0, 0.0, 0.05));
        // Null results are pushed too, so that the index stays the compound slot, which all the
        // HSQC steps rely on.
        patterns.push_back(owned.back().get());
    }
    // Has to precede the peak-shape step, which reads the expected counts from the cells.
    hsqc_reference_counts(s, patterns, shell_viewer_state(window));
    if (window) redraw_viewer(nullptr, window, nullptr);
    const int r = s->algorithm_hsqc == 0 ? mv_hsqc_area(s, patterns, "protocol.txt") : mv_hsqc_peak_shape(s, patterns);
    if (r != 0) return -1;
    // Recalculates the 1D blocks as well, not just the HSQC ones. This also undoes the in-place
    // factor of an earlier mv_concentrations before it is applied again.
    mv_normalise(s);
    mv_concentrations(s);
    return 0;
}
