// Multiplet regions of the quantification engine.
#include "profiling/MvMultiplet.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "numerics/lib_1d_lineshape.h"
#include "peaks/peak_lineshape_fit.h"
#include "profiling/MvJres.h"
#include "profiling/MvLineshape.h"
#include "toolkit/err_lib.h"

// The object is a function-local static, so callers share one instance and a write through the
// returned reference changes the width and fraction that synthesize reads for later regions.
MvLineShape& mv_last_reference_lineshape() {
    static MvLineShape shape;
    return shape;
}

// Finds the rightmost index that can still grow, raises it and resets the tail behind it to the
// smallest ascending run. Slot i can reach at most n - k + i. For n = 5 and k = 3, {0, 3, 4} has
// its last two slots at their limits, so slot 0 grows and the result is {1, 2, 3}. The input must
// be ascending.
int next_combination(int* indices, int k, int n) {
    int i = k - 1;
    while (i >= 0 && indices[i] >= n - (k - i)) --i;
    // With no slot left to raise, the indices stay as they were, so the caller still holds the
    // last combination.
    if (i < 0) return 0;
    ++indices[i];
    for (int j = i + 1; j < k; ++j) indices[j] = indices[j - 1] + 1;
    return 1;
}

// The chosen indices must be in ascending position order, because a step backwards gives a
// negative distance and fails the lower limit. Fewer than two peaks pass, since there is no
// distance to test.
int mv_check_spacing(std::span<const ProfilingPeak> table, const int* chosen, int count, double max_distance) {
    if (max_distance == 0.0) return 1;
    for (int k = 1; k < count; ++k) {
        const double d = table[static_cast<std::size_t>(chosen[k])].position -
                         table[static_cast<std::size_t>(chosen[k - 1])].position;
        if (d < 2.0 || d > max_distance) return 0;
    }
    return 1;
}

// work[0] belongs to point left, so both indices move together. Points outside either span are
// skipped, which lets a region reach over the end of the spectrum or be longer than its work
// array. Values are added, so overlapping regions accumulate.
void mv_add_explained(std::span<std::int32_t> explained, std::span<const std::int32_t> work, int left, int right) {
    for (int k = left; k < right; ++k) {
        const auto w = static_cast<std::size_t>(k - left);
        if (k >= 0 && static_cast<std::size_t>(k) < explained.size() && w < work.size())
            explained[static_cast<std::size_t>(k)] += work[w];
    }
}

// The work array is not cleared here: lines add to what it already holds, so a caller wanting just
// these lines must hand in zeros.
void mv_synthesize_lines(int left, int right, std::span<std::int32_t> work, std::span<const double> positions,
                         std::span<const double> intensities, double width_points, double fraction) {
    const int n = std::min(right - left, static_cast<int>(work.size()));
    // A position without a matching intensity is ignored. Subtracting left turns a spectrum
    // position into an index of the work array.
    for (std::size_t k = 0; k < positions.size() && k < intensities.size(); ++k)
        peaks_to_spectrum(work.data(), n, positions[k] - left, intensities[k], width_points, fraction, 20.0);
}

namespace {

// One candidate peak of a region.
struct MvCandidate {
    // Survives sorting, filtering and merging of the candidates, so the original peak can still be
    // marked or read at the end.
    int index;         // into the peak table
    double position;   // data point
    double intensity;
    // Empty for a candidate straight from the table. A merged line lists its own index first, so a
    // size above 1 is what tells a real merge.
    std::vector<int> members;  // peak-table indices absorbed by a merged line
};

// The line pattern of a region the way the subset search sees it (a copy,
// so that merging close lines changes nothing of the knowledge base).
struct MvLinePattern {
    int npeaks = 0;
    // Number of valid entries in spacing, which lie between neighbouring lines in Hz.
    int n_coup = 0;
    double spacing[kKbMaxLines - 1] = {};
    // Reciprocal relative intensities: a line twice as high as another has half its ratio, so
    // intensity times ratio is equal for lines that match the pattern.
    double ratio[kKbMaxLines] = {};
};

// Everything one region's fit works with.
struct MvRegionWork {
    const MvSpectrumContext* x;
    KbCompoundList* list;
    KbCompound* compound;
    int region;
    // Half-open range of spectrum points; left is also the offset between spectrum and work
    // indices.
    int left, right;
    std::vector<std::int32_t> work;  // right - left points
};

// The fit routines take integer points and heights, so fractions are cut towards zero, not
// rounded.
std::vector<int> truncated(const std::vector<double>& v) {
    std::vector<int> out(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) out[k] = static_cast<int>(v[k]);
    return out;
}

// The single-line value of a candidate: its intensity for the advanced
// analysis, else the integral of a single-line fit with the others as
// neighbours.
double single_value(MvRegionWork& w, const MvCandidate& c, int fit_mode, const std::vector<int>& all) {
    // This value just ranks candidates against each other. No work array is passed to the fit, as
    // its curve is not needed until the lines have been chosen.
    if (w.x->algorithm == 4) return c.intensity;
    const int p = static_cast<int>(c.position), h = static_cast<int>(c.intensity);
    return peak_lineshape_fit_simple(w.x->header, &p, &h, 1, w.x->data.data(), nullptr, w.left, w.right, fit_mode,
                                     all.data(), static_cast<int>(all.size()));
}

// Writing the compound's name claims the peak: mv_fit_region passes over table entries whose
// compound field is not empty, so a later region cannot pick it again. The index must be a valid
// one for the current spectrum's table.
void mark_peak(MvRegionWork& w, int index) {
    auto& table = w.list->peak_tables[static_cast<std::size_t>(w.list->current_spectrum)];
    std::snprintf(table[static_cast<std::size_t>(index)].compound, kKbNameSize, "%s", w.compound->name);
}

void synthesize(MvRegionWork& w, const std::vector<double>& pos, const std::vector<double>& inten) {
    // The shared width is in Hz and the synthesis works in points, hence the factor points_per_hz.
    const MvLineShape& s = mv_last_reference_lineshape();
    mv_synthesize_lines(w.left, w.right, w.work, pos, inten, s.width * w.x->points_per_hz, s.fraction);
}

// Lines with fixed ratios: each line integrated on its own, scaled to the
// smallest ratio-corrected line, and the sum rebuilt from the fit.
double fit_fixed_ratio_lines(MvRegionWork& w, const std::vector<double>& pos, const std::vector<double>& inten,
                             int fit_mode, const std::vector<int>& all) {
    const MvSpectrumContext& x = *w.x;
    const int n = static_cast<int>(pos.size());
    // As these are reciprocals, integral times ratio puts the lines on one level. With ratios 2,
    // 1, 2 and integrals 10, 24, 12 the products are 20, 24, 24; the smallest, 20, is taken as the
    // level, so that overlap which inflates single lines does not raise the result.
    const double* ratios = w.compound->ratio[w.region];
    const std::vector<int> ip = truncated(pos), ih = truncated(inten);
    const std::size_t len = w.work.size();
    std::vector<double> fp(pos), fa(inten), fwidth(static_cast<std::size_t>(n), 1.0), ffrac(static_cast<std::size_t>(n), 1.0);
    // Only this mode needs a joint fit beforehand: it supplies the position, amplitude, width and
    // Lorentz fraction from which the lines are integrated below. Otherwise the initial values
    // stay and go unused.
    if (fit_mode == 1 && x.algorithm != 4) {
        peak_lineshape_fit(x.header, ip.data(), ih.data(), ratios, n, x.data.data(), w.work.data(), w.left, w.right,
                           w.list->reference_width, w.list->reference_fraction, fit_mode,
                           w.compound->multiplet_type[w.region], fp.data(), fa.data(), fwidth.data(), ffrac.data(),
                           all.data(), static_cast<int>(all.size()));
        // The narrowest fitted width is applied to the whole multiplet, so a line broadened by an
        // overlapping signal does not gain area from that. The iterator is dereferenced without a
        // test, which relies on fit_lines having turned away an empty line list.
        const double smallest = *std::min_element(fwidth.begin(), fwidth.end());
        std::fill(fwidth.begin(), fwidth.end(), smallest);
    }
    std::vector<std::vector<std::int32_t>> lines(static_cast<std::size_t>(n), std::vector<std::int32_t>(len, 0));
    std::vector<double> s(static_cast<std::size_t>(n));
    int smallest = 0;
    for (int k = 0; k < n; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        double ik = 0.0;
        if (x.algorithm == 4) {
            ik = inten[uk];
        } else if (fit_mode == 1) {
            // The fitted width is a full width in Hz; the integral wants half of it, in points.
            const double hw = fwidth[uk] * x.points_per_hz / 2.0;
            // Lorentzian tails fall off slowly, so the integral runs 1000 half widths to either
            // side of the centre, while the curve drawn next stops at 20 widths.
            ik = mixed_line_integral(fp[uk], fa[uk], hw, ffrac[uk], fp[uk] - 1000.0 * hw, fp[uk] + 1000.0 * hw);
            peaks_to_spectrum(lines[uk].data(), static_cast<int>(len), fp[uk] - w.left, fa[uk], 2.0 * hw, ffrac[uk], 20.0);
        } else {
            ik = peak_lineshape_fit_single(x.header, ip[uk], ih[uk], x.data.data(), lines[uk].data(), w.left, w.right, 0);
        }
        s[uk] = ik * ratios[k];
        // The strict comparison keeps the first of equal lines, and k = 0 compares with itself, so
        // the index is valid from the start.
        if (s[uk] < s[static_cast<std::size_t>(smallest)]) smallest = k;
    }
    const double m = s[static_cast<std::size_t>(smallest)];
    std::vector<std::int32_t> sum(len, 0);
    for (int k = 0; k < n; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        const double f = s[uk] != 0.0 && ratios[k] != 0.0 ? m / s[uk] / ratios[k] : 0.0;
        for (std::size_t p = 0; p < len; ++p) sum[p] += static_cast<std::int32_t>(lines[uk][p] * f);
    }
    double value = 0.0;
    if (x.algorithm == 4) {
        for (double v : inten) value += v;
        return value;
    }
    if (fit_mode == 1) {
        // The single-line curves are discarded and the multiplet is redrawn from the smallest line
        // alone, with that line's width and fraction for the whole group.
        std::fill(sum.begin(), sum.end(), 0);
        const auto us = static_cast<std::size_t>(smallest);
        const double hw = fwidth[us] * x.points_per_hz / 2.0;
        double mean_ratio = 0.0;
        for (int k = 0; k < n; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            // Scales the reference amplitude by the ratio of reciprocals. If the smallest line has
            // ratio 2 and amplitude 100, a line of ratio 1 is drawn with 100 * 2 / 1 = 200. A
            // ratio of zero draws a line of no height instead of dividing by zero.
            const double amp = ratios[k] != 0.0 ? fa[us] * ratios[smallest] / ratios[k] : 0.0;
            peaks_to_spectrum(sum.data(), static_cast<int>(len), fp[uk] - w.left, amp, 2.0 * hw, ffrac[us], 20.0);
            if (ratios[k] != 0.0) value += m / ratios[k];
            mean_ratio += ratios[k];
        }
        value *= mean_ratio / n;
    } else {
        // Here the joint fit supplies just the returned value; what goes into the explained
        // spectrum is sum, not the work array passed to it.
        value = peak_lineshape_fit(x.header, ip.data(), ih.data(), ratios, n, x.data.data(), w.work.data(), w.left,
                                   w.right, w.list->reference_width, w.list->reference_fraction, fit_mode,
                                   w.compound->multiplet_type[w.region], nullptr, nullptr, nullptr, nullptr,
                                   all.data(), static_cast<int>(all.size()));
    }
    mv_add_explained(x.explained, sum, w.left, w.right);
    return value;
}

// The integral of the chosen lines, their curves added to the explained
// spectrum.
double fit_lines(MvRegionWork& w, const std::vector<double>& pos, const std::vector<double>& inten, int fit_mode,
                 const std::vector<int>& all) {
    const MvSpectrumContext& x = *w.x;
    const int r = w.region;
    if (pos.empty()) return 0.0;
    // Both flags are needed for the fixed-ratio path. With keep_ratios alone the ratios are still
    // handed to the joint fit below, and without it the fit gets a null pointer and no ratios.
    if (w.compound->ratios_fixed[r] && w.compound->keep_ratios[r]) return fit_fixed_ratio_lines(w, pos, inten, fit_mode, all);
    double value = 0.0;
    if (x.algorithm == 4) {
        // Each height is cut to an integer before adding, so the total can lie slightly below the
        // sum of the stored intensities.
        for (double v : inten) value += static_cast<int>(v);
        synthesize(w, pos, inten);
    } else {
        const std::vector<int> ip = truncated(pos), ih = truncated(inten);
        const double* ratios = w.compound->keep_ratios[r] ? w.compound->ratio[r] : nullptr;
        value = peak_lineshape_fit(x.header, ip.data(), ih.data(), ratios, static_cast<int>(ip.size()), x.data.data(),
                                   w.work.data(), w.left, w.right, w.list->reference_width,
                                   w.list->reference_fraction, fit_mode, w.compound->multiplet_type[r], nullptr,
                                   nullptr, nullptr, nullptr, all.empty() ? nullptr : all.data(),
                                   static_cast<int>(all.size()));
    }
    mv_add_explained(x.explained, w.work, w.left, w.right);
    return value;
}

// Candidates closer than distance points merged into one line each (the
// strongest first absorbs its neighbours; position the mean, intensity the
// sum; at most 32 members).
std::vector<MvCandidate> merge_close_candidates(std::vector<MvCandidate> c, double distance) {
    // Going from the strongest down makes the strongest peak of a cluster the centre that the
    // others are measured against.
    std::stable_sort(c.begin(), c.end(), [](const MvCandidate& a, const MvCandidate& b) { return a.intensity > b.intensity; });
    std::vector<char> absorbed(c.size(), 0);
    std::vector<MvCandidate> out;
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (absorbed[i]) continue;
        absorbed[i] = 1;
        MvCandidate m{c[i].index, c[i].position, c[i].intensity, {c[i].index}};
        for (std::size_t j = 0; j < c.size(); ++j) {
            // Distance is taken to the strongest peak's own position, not to the running mean, so
            // a chain of peaks cannot creep together. With distance 3 and peaks at 100, 102 and
            // 104, the strongest at 100, the one at 102 is absorbed (mean 101) and the one at 104
            // stays separate.
            if (absorbed[j] || std::fabs(c[j].position - c[i].position) > distance || m.members.size() >= 32) continue;
            absorbed[j] = 1;
            m.position += c[j].position;
            m.intensity += c[j].intensity;
            m.members.push_back(c[j].index);
        }
        m.position /= static_cast<double>(m.members.size());
        out.push_back(std::move(m));
    }
    // The subset search needs ascending positions, and the sort by intensity as well as the new
    // means have disturbed that order.
    std::stable_sort(out.begin(), out.end(), [](const MvCandidate& a, const MvCandidate& b) { return a.position < b.position; });
    return out;
}

// Couplings below 1 Hz removed from the pattern: half of each goes to its
// neighbours, the ratios of the two lines it separated are added.
void merge_small_couplings(MvLinePattern* p) {
    // Works on relative intensities, which can be added, rather than on the stored reciprocals.
    // Spacings 7, 0.6, 7 with four equal lines become 7.3, 7.3 with intensities 1, 2, 1, which are
    // stored as ratios 1, 0.5, 1.
    std::vector<double> j(p->spacing, p->spacing + p->n_coup);
    std::vector<double> inv;
    for (int k = 0; k <= p->n_coup && k < kKbMaxLines; ++k) inv.push_back(p->ratio[k] != 0.0 ? 1.0 / p->ratio[k] : 0.0);
    // There is no increment after a removal, because the next coupling has moved into slot k. It
    // has already received its half, so it may now survive: 0.6 followed by 0.8 leaves a single
    // coupling of 1.1.
    for (std::size_t k = 0; k < j.size();) {
        if (j[k] >= 1.0) {
            ++k;
            continue;
        }
        // An inner coupling gives away both halves and the outer width is kept. At either end one
        // half has no neighbour to go to, so the pattern shrinks to the middle of the merged pair.
        if (k > 0) j[k - 1] += j[k] / 2.0;
        if (k + 1 < j.size()) j[k + 1] += j[k] / 2.0;
        if (k + 1 < inv.size()) {
            inv[k] += inv[k + 1];
            inv.erase(inv.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        }
        j.erase(j.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // Top is the largest reciprocal, that of the weakest line, so after the division below the
    // weakest line has ratio 1 and stronger ones less.
    double top = 0.0;
    for (double v : inv) top = std::max(top, v != 0.0 ? 1.0 / v : 0.0);
    p->n_coup = static_cast<int>(j.size());
    p->npeaks = p->n_coup + 1;
    for (int k = 0; k < p->n_coup; ++k) p->spacing[k] = j[static_cast<std::size_t>(k)];
    for (int k = 0; k < p->npeaks && k < static_cast<int>(inv.size()); ++k)
        p->ratio[k] = inv[static_cast<std::size_t>(k)] != 0.0 && top != 0.0 ? 1.0 / inv[static_cast<std::size_t>(k)] / top : 0.0;
}

// The search of mv_best_subset: subsets in lexicographic order, cut as
// soon as a spacing fails.
struct MvSubsetSearch {
    // Held by reference, along with the spans inside it, so the query and its arrays must outlive
    // the search.
    const MvSubsetQuery& q;
    std::vector<int> chosen, best;
    double best_score = DBL_MAX;
    long scored = 0;

    double pos(int k) const { return q.positions[static_cast<std::size_t>(chosen[static_cast<std::size_t>(k)])]; }
    double inten(int k) const { return q.intensities[static_cast<std::size_t>(chosen[static_cast<std::size_t>(k)])]; }

    // Scores one complete subset and keeps it if it beats the best so far; lower is better.
    // Without ratios the score is the sum of squared spacing errors. With ratios that sum is
    // multiplied by 1 / total intensity, so of two equally well spaced subsets the stronger wins.
    void evaluate() {
        // Counted before the tests, so subsets rejected below are included in the number.
        ++scored;
        const int n = q.npeaks;
        bool above = false;
        // One line above the floor is enough; the others may lie below it.
        for (int k = 0; k < n; ++k) above = above || inten(k) > q.floor;
        if (!above) return;
        double spacing_score = 0.0;
        for (int k = 0; k + 1 < n && k < q.n_coup; ++k) {
            const double e = pos(k + 1) - pos(k) - q.spacing[k] * q.points_per_hz;
            if (std::fabs(e) > q.coupling_tolerance) return;
            spacing_score += e * e;
        }
        double score = spacing_score;
        if (q.ratios_defined) {
            double m = 0.0, sum = 0.0;
            double a[kKbMaxLines];
            for (int k = 0; k < n; ++k) {
                a[k] = inten(k) * q.ratio[k];
                m = std::max(m, a[k]);
                sum += inten(k);
            }
            // Keeps the division below defined when no corrected height is positive.
            if (m == 0.0) m = 1.0;
            if (q.intensity_tolerance >= 0.0)
                for (int k = 0; k < n; ++k)
                    if (std::fabs(1.0 - a[k] / m) > q.intensity_tolerance) return;
            score = sum != 0.0 ? 1.0 / sum : DBL_MAX;
            if (q.n_coup > 0) score *= spacing_score;
        }
        // On a tie the earlier subset stays, which is the one first in lexicographic order.
        if (score < best_score) {
            best_score = score;
            best = chosen;
        }
    }

    // Fills slot k with candidates from start onwards and recurses for the rest, so the depth is
    // the number of lines. A cancel unwinds the recursion but leaves best in place, so the result
    // may then be the best of a partial search.
    void run(int k, int start) {
        if (q.cancel && q.cancel->load(std::memory_order_relaxed)) return;
        const int n = static_cast<int>(q.positions.size()), need = q.npeaks;
        if (k == need) {
            evaluate();
            return;
        }
        // Leaves enough candidates for the remaining slots: with 5 candidates and 3 lines the
        // first slot stops at index 2.
        for (int i = start; i <= n - (need - k); ++i) {
            if (k > 0 && q.max_distance != 0.0) {
                const double d = q.positions[static_cast<std::size_t>(i)] - pos(k - 1);
                // Positions ascend, so once one candidate is too far the later ones are too and
                // the loop can end. One that is too close is merely skipped, as a later one may
                // fit.
                if (d > q.max_distance) break;
                if (d < 2.0) continue;
            }
            chosen[static_cast<std::size_t>(k)] = i;
            run(k + 1, i + 1);
        }
    }
};

// The strongest kMvMaxSubsetCandidates candidates, in position order.
void keep_strongest(std::vector<MvCandidate>* c) {
    // The number of subsets grows steeply: 24 candidates already give 10626 subsets of 4 lines.
    // The cut is by intensity, and position order is then restored because the search depends on
    // it.
    if (static_cast<int>(c->size()) <= kMvMaxSubsetCandidates) return;
    std::stable_sort(c->begin(), c->end(), [](const MvCandidate& a, const MvCandidate& b) { return a.intensity > b.intensity; });
    c->resize(kMvMaxSubsetCandidates);
    std::stable_sort(c->begin(), c->end(), [](const MvCandidate& a, const MvCandidate& b) { return a.position < b.position; });
}

// Smallest data value in the region, used to derive the starting floor of the subset search. A
// region without points inside the data gives 0.
double min_data(const MvRegionWork& w) {
    std::int32_t m = INT32_MAX;
    for (int k = w.left; k < w.right && k < static_cast<int>(w.x->data.size()); ++k)
        m = std::min(m, w.x->data[static_cast<std::size_t>(k)]);
    return m == INT32_MAX ? 0.0 : m;
}

// Lines at the positions the J-resolved check predicted, moved by the mean
// offset of the nearest free candidates (closer than 16 points, marked);
// fitted without neighbour lines.
double predicted_lines(MvRegionWork& w, const std::vector<MvCandidate>& cand, int fit_mode, int mark,
                       const std::vector<double>& predicted) {
    const auto value_at = [&w](int p) {
        return p >= 0 && static_cast<std::size_t>(p) < w.x->data.size() ? static_cast<double>(w.x->data[static_cast<std::size_t>(p)]) : 0.0;
    };
    std::vector<double> pos, inten;
    // Both are integers, so the mean shift is cut to whole points: offsets of 3 and 2 add up to 5
    // and move the lines by 2.
    int found = 0, offset = 0;
    for (double p : predicted) {
        const int ip = static_cast<int>(p);
        pos.push_back(ip);
        const MvCandidate* nearest = nullptr;
        // One candidate may be the nearest to several predicted lines; it then counts towards the
        // offset once for each of them.
        for (const MvCandidate& m : cand)
            if (std::fabs(m.position - ip) < 16.0 && (!nearest || std::fabs(m.position - ip) < std::fabs(nearest->position - ip)))
                nearest = &m;
        if (nearest) {
            if (mark) mark_peak(w, nearest->index);
            offset += static_cast<int>(nearest->position) - ip;
            ++found;
        }
    }
    // One common shift is applied to the lines, which keeps the predicted spacings intact. Without
    // a nearby candidate they stay where they were predicted.
    if (found) for (double& p : pos) p += offset / found;
    // Heights are read from the spectrum at the shifted points, since a predicted line need not
    // have a candidate of its own. Points outside the data read as 0.
    for (double p : pos) inten.push_back(value_at(static_cast<int>(p)));
    return fit_lines(w, pos, inten, fit_mode, {});
}

// The known multiplet: the accepted subset's lines (marked), fitted.
double known_multiplet(MvRegionWork& w, std::vector<MvCandidate> cand, int fit_mode, int mark,
                       const std::vector<int>& all, const std::vector<double>& predicted) {
    const MvSpectrumContext& x = *w.x;
    const KbCompound* c = w.compound;
    const int r = w.region;
    // The third pass below rewrites the pattern, so it must be a local copy.
    MvLinePattern pattern;
    pattern.npeaks = c->npeaks[r];
    pattern.n_coup = std::clamp(c->n_coup[r], 0, kKbMaxLines - 1);
    std::copy_n(c->spacing[r], kKbMaxLines - 1, pattern.spacing);
    std::copy_n(c->ratio[r], kKbMaxLines, pattern.ratio);
    std::vector<double> pos, inten;
    std::vector<int> picked;  // peak-table indices of the lines
    if (pattern.n_coup == 0 && !c->ratios_fixed[r]) {
        // Neither couplings nor ratios: the npeaks candidates of largest value.
        if (static_cast<int>(cand.size()) < pattern.npeaks) return 0.0;
        std::vector<std::pair<double, std::size_t>> v;
        for (std::size_t k = 0; k < cand.size(); ++k) v.emplace_back(single_value(w, cand[k], fit_mode, all), k);
        // Equal values keep their position order. The lines picked next are therefore listed by
        // falling value, not by position.
        std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (int k = 0; k < pattern.npeaks; ++k) {
            const MvCandidate& m = cand[v[static_cast<std::size_t>(k)].second];
            pos.push_back(static_cast<int>(m.position));
            inten.push_back(static_cast<int>(m.intensity));
            picked.push_back(m.index);
        }
    } else {
        MvSubsetQuery q;
        q.ratios_defined = c->ratios_fixed[r] != 0;
        q.max_distance = c->max_coupling * x.points_per_hz;
        // A tolerance that is not positive counts as unset and becomes 0.4 Hz.
        q.coupling_tolerance = (c->coupling_tolerance > 0.0 ? c->coupling_tolerance : 0.4) * x.points_per_hz;
        // When J-resolved data are present, the height test is switched off by the negative value
        // unless the compound asks for it.
        q.intensity_tolerance = !x.jres.empty() && !c->use_multiplet_intensity_tol ? -1.0 : c->multiplet_intensity_tol;
        q.points_per_hz = x.points_per_hz;
        q.cancel = x.cancel;
        // With algorithm 4 the floor starts just above the lowest data value and is halved after
        // each pass: a minimum of 799 gives 800, 400 and then 200.
        q.floor = x.algorithm == 4 ? min_data(w) + 1.0 : 0.0;
        // The second pass repeats the search with the lower floor alone; the third also merges
        // close candidates and small couplings. The loop ends at the first pass that finds a
        // subset.
        const int passes = x.algorithm == 4 ? 3 : 1;
        std::vector<int> best;
        for (int pass = 0; pass < passes && best.empty(); ++pass) {
            if (pass == 2) {
                cand = merge_close_candidates(std::move(cand), 1.0 * x.points_per_hz);
                merge_small_couplings(&pattern);
            }
            // Tested again in each pass, because merging reduces the candidates as well as the
            // lines of the pattern.
            if (pattern.npeaks < 1 || static_cast<int>(cand.size()) < pattern.npeaks) break;
            keep_strongest(&cand);
            // The query holds spans into these vectors, so they must be filled before the search
            // and are valid just for this pass.
            std::vector<double> cp, ci;
            for (const MvCandidate& m : cand) {
                cp.push_back(m.position);
                ci.push_back(m.intensity);
            }
            q.positions = cp;
            q.intensities = ci;
            q.npeaks = pattern.npeaks;
            q.n_coup = pattern.n_coup;
            q.spacing = pattern.spacing;
            q.ratio = pattern.ratio;
            best = mv_best_subset(q, nullptr);
            if (x.algorithm == 4) q.floor /= 2.0;
        }
        if (best.empty()) {
            if (predicted.empty()) return 0.0;
            return predicted_lines(w, cand, fit_mode, mark, predicted);
        }
        for (int i : best) {
            const MvCandidate& m = cand[static_cast<std::size_t>(i)];
            // A merged line is taken apart again into its table peaks, so that the fit and the
            // marking deal with the original peaks rather than with their mean position.
            if (m.members.size() > 1) {
                auto& table = w.list->peak_tables[static_cast<std::size_t>(w.list->current_spectrum)];
                for (int t : m.members) {
                    pos.push_back(static_cast<int>(table[static_cast<std::size_t>(t)].position));
                    inten.push_back(static_cast<int>(table[static_cast<std::size_t>(t)].intensity));
                    picked.push_back(t);
                }
                continue;
            }
            pos.push_back(static_cast<int>(m.position));
            inten.push_back(static_cast<int>(m.intensity));
            picked.push_back(m.index);
        }
    }
    if (mark)
        for (int t : picked) mark_peak(w, t);
    return fit_lines(w, pos, inten, fit_mode, all);
}

}  // namespace

std::vector<int> mv_best_subset(const MvSubsetQuery& q, long* scored) {
    MvSubsetSearch s{q, std::vector<int>(static_cast<std::size_t>(std::max(q.npeaks, 0)), 0), {}};
    // The upper limit protects the fixed array of kKbMaxLines heights in evaluate. A line count
    // outside the range gives an empty result and a count of 0.
    if (q.npeaks >= 1 && q.npeaks <= kKbMaxLines) s.run(0, 0);
    if (scored) *scored = s.scored;
    return s.best;
}

// Collects the region's free peaks, thins them by height and by the J-resolved check, then
// branches on the stored line count: -1 takes every candidate, 1 picks the best single line, and
// larger counts go to known_multiplet. The checks come first because the later steps index the
// tables without testing.
double mv_fit_region(const MvSpectrumContext& x, KbCompoundList* list, int left, int right, int ci, int r, int mark,
                     int* method, int* jres_check) {
    *method = 0;
    *jres_check = 0;
    // A negative spectrum number turns into a huge unsigned value, so the single comparison with
    // the table count below catches it too.
    const auto s = static_cast<std::size_t>(list->current_spectrum);
    if (ci < 0 || ci >= list->count || s >= list->peak_tables.size() || right <= left) return 0.0;
    KbCompound* c = list->compounds[static_cast<std::size_t>(ci)].get();
    const int fit_mode = x.algorithm == 2 ? 0 : 1;
    const std::vector<ProfilingPeak>& table = list->peak_tables[s];
    std::vector<MvCandidate> cand;
    double largest = 0.0;
    try {
        for (std::size_t k = 0; k < table.size(); ++k) {
            const ProfilingPeak& p = table[k];
            // Stopping here relies on the peak table being sorted by position.
            if (p.position >= right) break;
            // The left bound is exclusive after truncation: with left = 100 a peak at 100.7 is
            // dropped. Peaks already claimed by a compound are not offered again.
            if (static_cast<int>(p.position) <= left || p.compound[0]) continue;
            cand.push_back({static_cast<int>(k), p.position, p.intensity, {}});
            largest = std::max(largest, p.intensity);
        }
    } catch (const std::bad_alloc&) {
        return -1.0;
    }
    const int npeaks = c->npeaks[r];
    if (npeaks > kKbMaxLines) return 0.0;
    // Candidates below 5 % of the strongest free peak are treated as noise: with a largest of
    // 2000, those under 100 go. For algorithm 4 the floor of 0 removes just negative ones.
    const double floor = x.algorithm == 4 ? 0.0 : 0.05 * largest;
    if (npeaks != -1)
        std::erase_if(cand, [floor](const MvCandidate& m) { return m.intensity < floor; });
    const int required = npeaks == -1 ? 1 : npeaks;
    if (cand.empty() || static_cast<int>(cand.size()) < required) return 0.0;
    std::vector<double> predicted;
    // The filter takes indices, positions and intensities as parallel vectors, so the candidates
    // are split up for it and rebuilt from what remains.
    if (!x.jres.empty() && npeaks >= 1) {
        std::vector<int> idx;
        std::vector<double> pos, inten;
        for (const MvCandidate& m : cand) {
            idx.push_back(m.index);
            pos.push_back(m.position);
            inten.push_back(m.intensity);
        }
        mv_jres_filter(x.header, x.jres_header, &idx, &pos, &inten, left, right, x.points_per_hz, x.jres, c, r,
                       method, jres_check, &predicted);
        cand.clear();
        for (std::size_t k = 0; k < idx.size(); ++k) cand.push_back({idx[k], pos[k], inten[k], {}});
        if (x.algorithm != 3) predicted.clear();
        // Predicted positions can stand in for missing candidates only when there are several
        // lines, so a singlet without a candidate ends here.
        if (cand.empty() && (npeaks == 1 || predicted.empty())) return 0.0;
    }
    MvRegionWork w{&x, list, c, r, left, right, {}};
    try {
        w.work.assign(static_cast<std::size_t>(right - left), 0);
    } catch (const std::bad_alloc&) {
        out_of_memory();
        return -1.0;
    }
    // Handed to the fits as neighbour lines, so it holds every remaining candidate and not just
    // the chosen ones.
    std::vector<int> all;
    for (const MvCandidate& m : cand) all.push_back(static_cast<int>(m.position));
    if (npeaks == -1) {
        // General multiplet: every candidate is a line.
        double value = 0.0;
        std::vector<double> pos, inten;
        for (const MvCandidate& m : cand) {
            if (mark) mark_peak(w, m.index);
            pos.push_back(m.position);
            inten.push_back(m.intensity);
            value += static_cast<int>(m.intensity);
        }
        if (x.algorithm == 4) {
            synthesize(w, pos, inten);
        } else {
            const std::vector<int> ip = truncated(pos), ih = truncated(inten);
            value = peak_lineshape_fit_simple(x.header, ip.data(), ih.data(), static_cast<int>(ip.size()),
                                              x.data.data(), w.work.data(), left, right, 0, nullptr, 0);
        }
        mv_add_explained(x.explained, w.work, left, right);
        return value;
    }
    if (npeaks == 1) {
        // Singlet: the candidate of the largest single-line value.
        double best = 0.0;
        int chosen = -1;
        for (std::size_t k = 0; k < cand.size(); ++k) {
            const double v = single_value(w, cand[k], fit_mode, all);
            // Starting from 0 with a strict comparison, a candidate without a positive value
            // cannot be chosen, and a region with none of them yields 0.0.
            if (v > best) {
                best = v;
                chosen = static_cast<int>(k);
            }
        }
        if (chosen < 0) return 0.0;
        const MvCandidate& m = cand[static_cast<std::size_t>(chosen)];
        double value = 0.0;
        if (x.algorithm == 4) {
            value = m.intensity;
            synthesize(w, {m.position}, {m.intensity});
        } else {
            const int p = static_cast<int>(m.position), h = static_cast<int>(m.intensity);
            // The ranking value is not reused: the chosen line is fitted again with the reference
            // width and fraction, and this time its curve is wanted for the explained spectrum.
            value = peak_lineshape_fit(x.header, &p, &h, c->keep_ratios[r] ? c->ratio[r] : nullptr, 1, x.data.data(),
                                       w.work.data(), left, right, list->reference_width, list->reference_fraction,
                                       fit_mode, c->multiplet_type[r], nullptr, nullptr, nullptr, nullptr, all.data(),
                                       static_cast<int>(all.size()));
        }
        mv_add_explained(x.explained, w.work, left, right);
        if (mark) mark_peak(w, m.index);
        return value;
    }
    if (npeaks < 2) return 0.0;
    return known_multiplet(w, std::move(cand), fit_mode, mark, all, predicted);
}

// The order of the regions matters, since peaks marked for one region are no longer free for those
// after it.
void mv_quantify_regions(const MvSpectrumContext& x, ProfilingState* state) {
    KbCompoundList* list = &state->compounds;
    for (int g = 0; g < list->region_count; ++g) {
        int ci = 0, r = 0;
        if (mv_find_region(list, g, &ci, &r) != 0) continue;
        const KbCompound* c = list->compounds[static_cast<std::size_t>(ci)].get();
        if (!c->quantify[r] || !std::strcmp(c->multip[r], "LINESHAPE") || !std::strcmp(c->multip[r], "R")) continue;
        int left = 0, right = 0;
        mv_region_points(x.header, c, r, &left, &right);
        QuantBlock* b = mv_shape_block(state, ci);
        b->region_method[r] = 0;
        int method = 0, jres = 0;
        // Peaks are claimed only for compounds of kind 1; others are fitted but leave their peaks
        // free for later regions.
        const double raw = mv_fit_region(x, list, left, right, ci, r, c->kind == 1, &method, &jres);
        b->region_method[r] = method;
        b->region_jres[r] = jres;
        mv_store_region_value(b, c, r, raw, x.scale);
    }
}
