/*
 * Scores how closely the peaks of a sample list B lie to those of a reference list A. Both lists
 * are turned into ppm shifts, then each B peak picks its nearest allowed A peak within the
 * tolerances. The offsets of these pairs give the score, half from their size and half from their
 * spread, and the paired volumes give an optional cosine. Missing input, differing dimensions,
 * failed completeness checks and a memory shortage all end in 0.0.
 */
#include "peaks/peak_similarity.h"

#include <cmath>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "numerics/math_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Parallel arrays, one entry per peak in list order, so an index here is also an index into the
// peak list.
struct PeakShifts {
    std::vector<double> w1, w2;  // ppm
    std::vector<double> volume;
    std::vector<char> named;
};

// Positions as shifts: (low end + width) - p * ppm per point, per axis.
PeakShifts shifts_of(const SpectrumHeader& h, const PeakRecord* peaks, int n) {
    PeakShifts s;
    s.w1.resize(static_cast<std::size_t>(n));
    s.w2.resize(static_cast<std::size_t>(n));
    s.volume.resize(static_cast<std::size_t>(n));
    s.named.resize(static_cast<std::size_t>(n));
    // Shifts fall as point positions rise: with a low edge of 0, a width of 10 ppm and 0.01 ppm
    // per point, position 250 lies at 7.5 ppm.
    const double top1 = static_cast<double>(h.low_edge[0]) + h.width[0];
    const double top2 = static_cast<double>(h.low_edge[1]) + h.width[1];
    for (int k = 0; k < n; ++k) {
        const std::size_t u = static_cast<std::size_t>(k);
        s.w1[u] = top1 - peaks[k].w1 * static_cast<double>(h.step[0]);
        s.w2[u] = top2 - peaks[k].w2 * static_cast<double>(h.step[1]);
        s.volume[u] = peaks[k].volume;
        s.named[u] = peaks[k].name[0] != '\0';
    }
    return s;
}

bool allowed_by_filter(bool named, int filter) {
    if (filter == kSimilarityNamedOnly) return named;
    if (filter == kSimilarityUnnamedOnly) return !named;
    // Any other filter value lets each peak through.
    return true;
}

// The A peak chosen for B peak k (-1 when none) and its offset.
int choose_2d(const PeakShifts& a, const std::vector<char>& allowed, const PeakShifts& b, std::size_t k,
              const float tol[2], double* offset) {
    int chosen = -1;
    double sum = 1e30, distance = 1e30;
    for (std::size_t j = 0; j < a.w1.size(); ++j) {
        if (!allowed[j]) continue;
        const double d1 = b.w1[k] - a.w1[j], d2 = b.w2[k] - a.w2[j];
        // Both axes must be within their own tolerance; an offset equal to the tolerance still
        // passes.
        if (std::fabs(d1) > tol[0] || std::fabs(d2) > tol[1]) continue;
        // The nearest candidate by |d1| + |d2| against the same distance of
        // the current choice (offsets of opposite sign must not cancel);
        // its signed sum is the offset.
        if (std::fabs(d1) + std::fabs(d2) < distance) {
            // Offsets of 0.02 and -0.02 count as distance 0.04 and lose to 0.01 and 0.01 with
            // 0.02. On a tie the earlier A peak stays.
            distance = std::fabs(d1) + std::fabs(d2);
            sum = d1 + d2;
            chosen = static_cast<int>(j);
        }
    }
    *offset = sum;
    return chosen;
}

// As choose_2d, but along w2 alone, with the signed difference as offset. When it returns -1 the
// offset is just the 1e30 start value and must not be used.
int choose_1d(const PeakShifts& a, const std::vector<char>& allowed, const PeakShifts& b, std::size_t k, float tol,
              double* offset) {
    int chosen = -1;
    double best = 1e30;
    for (std::size_t j = 0; j < a.w2.size(); ++j) {
        if (!allowed[j]) continue;
        const double d = b.w2[k] - a.w2[j];
        if (std::fabs(d) <= tol && std::fabs(d) < std::fabs(best)) {
            best = d;
            chosen = static_cast<int>(j);
        }
    }
    *offset = best;
    return chosen;
}

}  // namespace

double peak_list_similarity(ViewerObject* oa, ViewerObject* ob, int data_set_a, int data_set_b,
                            const float tolerances[2], int completeness, int allowed_misses, float* volume_cosine,
                            int name_filter) {
    // Set first, so the early returns below leave a defined value.
    if (volume_cosine) *volume_cosine = 0.0f;
    const PeakRecord* pa = peak_list(oa, data_set_a);
    const PeakRecord* pb = peak_list(ob, data_set_b);
    const SpectrumHeader* ha = object_data_header(oa, data_set_a);
    const SpectrumHeader* hb = object_data_header(ob, data_set_b);
    const int na = peak_count(oa, data_set_a), nb = peak_count(ob, data_set_b);
    if (!pa || !pb || !ha || !hb || na <= 0 || nb <= 0 || !tolerances) return 0.0;
    const bool both_2d = ha->dim_code == 2 && hb->dim_code == 2;
    const bool both_1d = ha->dim_code == 1 && hb->dim_code == 1;
    if (!both_2d && !both_1d) return 0.0;
    try {
        const PeakShifts a = shifts_of(*ha, pa, na), b = shifts_of(*hb, pb, nb);
        std::vector<char> allowed(static_cast<std::size_t>(na)), matched(static_cast<std::size_t>(na), 0);
        // The loop stores each peak's flag and counts it in one statement; the count is what the
        // mode kSimilarityAllReferenceMatched asks for.
        int allowed_count = 0;
        for (int j = 0; j < na; ++j)
            allowed_count += allowed[static_cast<std::size_t>(j)] =
                allowed_by_filter(a.named[static_cast<std::size_t>(j)] != 0, name_filter);
        // Indexed by B peak. A B peak without a partner keeps volume 0 on the A side, which lowers
        // the cosine.
        std::vector<double> offsets, b_volumes(b.volume), a_volumes(static_cast<std::size_t>(nb), 0.0);
        // The largest sum of absolute offsets that nb matches can reach: 4 peaks with tolerances
        // 0.02 and 0.2 give 0.88.
        const double norm = both_2d ? nb * (static_cast<double>(tolerances[0]) + tolerances[1])
                                    : nb * static_cast<double>(tolerances[0]);
        for (std::size_t k = 0; k < static_cast<std::size_t>(nb); ++k) {
            double offset = 0.0;
            const int j = both_2d ? choose_2d(a, allowed, b, k, tolerances, &offset)
                                  : choose_1d(a, allowed, b, k, tolerances[0], &offset);
            if (j < 0) continue;
            // Several B peaks may choose the same A peak. It is flagged once here, while offsets
            // gets an entry for each B peak, so the two counts can differ.
            matched[static_cast<std::size_t>(j)] = 1;
            offsets.push_back(offset);
            a_volumes[k] = a.volume[static_cast<std::size_t>(j)];
        }
        int matched_count = 0;
        for (char m : matched) matched_count += m;
        const int m = static_cast<int>(offsets.size());
        if (completeness == kSimilarityAllReferenceMatched && matched_count < allowed_count) return 0.0;
        if (completeness == kSimilarityMissesAllowed && m < nb - allowed_misses) return 0.0;
        // Guards the divisions by m and norm below; norm is 0 when the tolerances are 0.
        if (m == 0 || norm == 0.0) return 0.0;
        if (volume_cosine)
            *volume_cosine = static_cast<float>(match_cosine_score(b_volumes.data(), a_volumes.data(), nb, 0));
        double s = 0.0, total = 0.0;
        for (double o : offsets) {
            s += std::fabs(o);
            total += o;
        }
        // A shift common to all pairs costs the first half of the score but not the second, which
        // measures scatter around the mean.
        const double mean = total / m;
        double d = 0.0;
        for (double o : offsets) d += std::fabs(mean - o);
        // In 1D with two B peaks, tolerance 0.1 and offsets 0.05 and 0.03: norm is 0.2, s 0.08,
        // the mean 0.04 and d 0.02, so the score is (0.6 + 0.9) / 2 = 0.75.
        return ((1.0 - s / norm) + (1.0 - d / norm)) / 2.0;
    } catch (const std::bad_alloc&) {
        return 0.0;
    }
}
