/*
 * Searches clusters of spectrum peaks for subsets that fit a reference multiplet. multiplet_match
 * derives a MatchReference, loads the members of a suitable cluster into a MatchContext and picks
 * one of four searches by comparing the member count with the multiplet size. The search fills the
 * pool, lists subsets that pass combination_check, scores them through match_candidate_make and
 * candidate_score, and hands winners to make_hypothesis. The pool must be set before
 * collect_combinations runs, and stored combinations hold until its next run. A false result from
 * a search ends the run with -1.
 */
#include "patterns/hypo_lib.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"

namespace {

using Combination = std::array<std::uint8_t, kReferencePeaksMax>;

// Working state of one multiplet_match call.
struct MatchContext {
    // Both pointers are borrowed from multiplet_match, whose reference data is declared before the
    // context and so outlives it.
    const MatchReference* ref = nullptr;
    const ReferenceRecord* record = nullptr;
    int cluster = 0;
    int m = 0;  // members loaded
    // Member i stands at list entry header + 1 + i and owns attribute byte i of a hypothesis.
    MatchPoint members[kMatchMembersMax];
    // Members considered by the current search and their member indices.
    int considered = 0;
    // pool[p] is a copy of members[pool_index[p]]. Combinations hold pool positions, so they must
    // go through pool_index before they touch attribute bytes or used flags.
    MatchPoint pool[kMatchMembersMax];
    int pool_index[kMatchMembersMax] = {};
    // Positions stay below 64 and fit in a byte. Just the first k entries of a combination are
    // meaningful; the rest may be left over from an earlier run with a larger k.
    std::vector<Combination> combinations = std::vector<Combination>(kMatchCombinationsMax);
    int combination_count = 0;
    int k = 0;
    // keys and key_combination run in parallel and are sorted together, so entry e of one belongs
    // to entry e of the other.
    std::vector<std::int32_t> keys = std::vector<std::int32_t>(kMatchCandidatesMax);
    std::vector<std::int32_t> key_combination = std::vector<std::int32_t>(kMatchCandidatesMax);
};

double square(double v) { return v * v; }

// Points of combination index j of the pool.
int combination_points(const MatchContext& ctx, int j, MatchPoint* points) {
    for (int i = 0; i < ctx.k; ++i) points[i] = ctx.pool[ctx.combinations[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)]];
    return ctx.k;
}

// Every k-member subset of the pool in lexicographic order; those passing
// combination_check are stored while the table has room.
void collect_combinations(MatchContext& ctx, int k) {
    ctx.k = k;
    ctx.combination_count = 0;
    const int n = ctx.considered;
    // An impossible size leaves the table empty, which the callers treat as no match.
    if (k < 1 || k > n || k > kReferencePeaksMax) return;
    int idx[kReferencePeaksMax];
    for (int i = 0; i < k; ++i) idx[i] = i;
    MatchPoint subset[kReferencePeaksMax];
    for (;;) {
        for (int i = 0; i < k; ++i) subset[i] = ctx.pool[idx[i]];
        if (combination_check(*ctx.ref, std::span<const MatchPoint>(subset, static_cast<std::size_t>(k)))) {
            Combination& c = ctx.combinations[static_cast<std::size_t>(ctx.combination_count++)];
            for (int i = 0; i < k; ++i) c[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(idx[i]);
            // A full table ends the listing, so subsets later in lexicographic order are not
            // tried. Rejected subsets take no room.
            if (ctx.combination_count == kMatchCombinationsMax) return;
        }
        // Finds the rightmost index that can still grow; position i may go up to n - k + i. With n
        // = 5 and k = 3, after 0 1 4 the last index is at its limit 4, so the middle one rises to
        // 2 and the tail restarts behind it: 0 2 3.
        int i = k - 1;
        while (i >= 0 && idx[i] == n - k + i) --i;
        // With each index at its limit the last subset has been handled.
        if (i < 0) return;
        ++idx[i];
        for (int j = i + 1; j < k; ++j) idx[j] = idx[j - 1] + 1;
    }
}

// Scores stored combination j; false when candidate_score rejects it.
bool score_combination(const MatchContext& ctx, int j, float* sum) {
    MatchPoint points[kReferencePeaksMax];
    const int k = combination_points(ctx, j, points);
    const MatchCandidate cand = match_candidate_make(std::span<const MatchPoint>(points, static_cast<std::size_t>(k)));
    UserPeak hyp{};
    // A scratch record takes the scores, so trying a combination leaves the output records alone.
    if (!candidate_score(*ctx.ref, cand, &hyp)) return false;
    *sum = hyp.value + hyp.value2;
    return true;
}

// The best stored combination, scored from the last to the first or from
// the first to the last; a later-scored one must be strictly better. -1 when
// none scores.
int best_combination(const MatchContext& ctx, bool last_first, float* best_sum) {
    int best = -1;
    float best_value = 0;
    for (int s = 0; s < ctx.combination_count; ++s) {
        // The direction decides ties: an equal sum does not replace the earlier one, so last_first
        // keeps the lexicographically last of equal combinations and the other direction keeps the
        // first.
        const int j = last_first ? ctx.combination_count - 1 - s : s;
        float sum = 0;
        if (!score_combination(ctx, j, &sum)) continue;
        if (best < 0 || sum > best_value) {
            best = j;
            best_value = sum;
        }
    }
    *best_sum = best_value;
    return best;
}

// Makes a hypothesis from stored combination j: attribute bytes of its
// members, scores, cluster number, kind and mean position. false when the
// counter reaches the limit (or the records run out).
bool make_hypothesis(const MatchContext& ctx, int j, std::span<UserPeak> out, int* counter) {
    // Tested before anything is written, so a full output leaves both the records and the counter
    // as they were.
    if (*counter < 0 || static_cast<std::size_t>(*counter) >= out.size()) return false;
    UserPeak& hyp = out[static_cast<std::size_t>(*counter)];
    // Clears what an earlier use of the record left, since the loop below sets bytes for the
    // chosen members but resets none.
    hyp = UserPeak{};
    MatchPoint points[kReferencePeaksMax];
    const int k = combination_points(ctx, j, points);
    for (int i = 0; i < k; ++i) {
        const int member = ctx.pool_index[ctx.combinations[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)]];
        hyp.attributes[member] = 1;
    }
    const MatchCandidate cand = match_candidate_make(std::span<const MatchPoint>(points, static_cast<std::size_t>(k)));
    // The result can be ignored because callers pass combinations that have already scored; the
    // call is repeated to fill value and value2.
    candidate_score(*ctx.ref, cand, &hyp);
    hyp.number = static_cast<std::int16_t>(ctx.cluster);
    hyp.kind = static_cast<std::int16_t>(ctx.record->record_id);
    // The mean was taken before centring, so it is a position in the spectrum's points.
    hyp.w1 = static_cast<float>(cand.mean_w1);
    hyp.w2 = static_cast<float>(cand.mean_w2);
    ++*counter;
    // The hypothesis is already stored when the limit is hit: filling record 16379 moves the
    // counter to 16380 and returns false.
    return *counter < kHypothesisLimit;
}

// Member indices shared by stored combination j and a hypothesis record.
int shared_members(const MatchContext& ctx, int j, const UserPeak& hyp) {
    // Works on member indices, so the hypothesis must come from the same cluster; in another
    // cluster the same byte marks a different peak.
    int shared = 0;
    for (int i = 0; i < ctx.k; ++i)
        if (hyp.attributes[ctx.pool_index[ctx.combinations[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)]]])
            ++shared;
    return shared;
}

// Considers all members.
void pool_all(MatchContext& ctx) {
    ctx.considered = ctx.m;
    for (int i = 0; i < ctx.m; ++i) {
        ctx.pool[i] = ctx.members[i];
        ctx.pool_index[i] = i;
    }
}

// One cluster one member short of the multiplet: all members or nothing.
bool match_short_cluster(MatchContext& ctx, std::span<UserPeak> out, int* counter) {
    pool_all(ctx);
    // Asking for as many points as there are members yields one subset at most, hence the fixed
    // index 0 below. A candidate that scores is stored without the sum test used by the other
    // searches. A true result means go on with the next cluster, not that something was found.
    collect_combinations(ctx, ctx.m);
    if (ctx.combination_count == 0) return true;
    float sum = 0;
    if (!score_combination(ctx, 0, &sum)) return true;
    return make_hypothesis(ctx, 0, out, counter);
}

// A cluster of n or n + 1 members: the best whole multiplet, else the best
// with one peak missing (outline geometries only).
bool match_small_cluster(MatchContext& ctx, std::span<UserPeak> out, int* counter) {
    const MatchReference& ref = *ctx.ref;
    pool_all(ctx);
    // The smaller size is tried after the full size has failed. For n = 4 and 5 members that means
    // up to 5 subsets of four, then up to 10 subsets of three.
    for (int k = ref.n; k >= ref.n - 1; --k) {
        if (k < ref.n && (ref.geometry == 1 || ref.geometry == 2)) break;
        collect_combinations(ctx, k);
        float sum = 0;
        const int best = best_combination(ctx, true, &sum);
        if (best >= 0 && match_sum_accepted(sum)) return make_hypothesis(ctx, best, out, counter);
    }
    return true;
}

// A cluster up to the largest size: the best candidates that overlap each
// other in fewer than two members, at most 1 + m / n of them.
bool match_large_cluster(MatchContext& ctx, std::span<UserPeak> out, int* counter) {
    const MatchReference& ref = *ctx.ref;
    pool_all(ctx);
    collect_combinations(ctx, ref.n);
    int listed = 0;
    for (int s = ctx.combination_count - 1; s >= 0 && listed < kMatchCandidatesMax; --s) {
        float sum = 0;
        // Rejected sums are dropped here, so the sort below sees accepted candidates alone.
        if (!score_combination(ctx, s, &sum) || !match_sum_accepted(sum)) continue;
        ctx.keys[static_cast<std::size_t>(listed)] = match_candidate_key(sum);
        ctx.key_combination[static_cast<std::size_t>(listed)] = s;
        ++listed;
    }
    if (listed == 0) return true;
    if (listed > 1) qsort_int_desc_pair(ctx.keys.data(), ctx.key_combination.data(), 0, listed - 1);
    // The key is truncated, so this is slightly stricter than the sum test: a sum of 1.7005 is
    // accepted above but gives key 1700, and the cluster then yields nothing.
    if (ctx.keys[0] < kMatchKeyMin) return true;
    // Marks where this cluster's hypotheses begin, so the overlap test below does not read
    // attribute bytes that belong to other clusters.
    const int first = *counter;
    if (!make_hypothesis(ctx, ctx.key_combination[0], out, counter)) return false;
    int further = 0;
    // The best candidate is already stored, and the integer quotient limits the others: 9 members
    // and n = 4 allow 2 further ones, 3 together. Candidates come in falling key order, so a
    // better one blocks the weaker ones that share two or more of its members.
    for (int e = 1; e < listed && further < ctx.m / ref.n; ++e) {
        const int j = ctx.key_combination[static_cast<std::size_t>(e)];
        bool apart = true;
        for (int h = first; h < *counter && apart; ++h)
            apart = shared_members(ctx, j, out[static_cast<std::size_t>(h)]) < 2;
        if (!apart) continue;
        if (!make_hypothesis(ctx, j, out, counter)) return false;
        ++further;
    }
    return true;
}

// A cluster above the largest size: windows of unused members in member order.
bool match_windowed_cluster(MatchContext& ctx, int largest, std::span<UserPeak> out, int* counter) {
    const MatchReference& ref = *ctx.ref;
    bool used[kMatchMembersMax] = {};
    // The window starts two below the largest size and grows by one after each failed round. With
    // largest = 32 it tries 30, 31 and 32 members; a third failure makes it 33 and ends the
    // search. A success leaves the width as it is.
    int w = largest - 2;
    const int rounds = ctx.m / ref.n;
    for (int round = 0; round < rounds; ++round) {
        bool last = false;
        ctx.considered = 0;
        for (int i = 0; i < ctx.m && ctx.considered < w; ++i) {
            if (used[i]) continue;
            ctx.pool[ctx.considered] = ctx.members[i];
            ctx.pool_index[ctx.considered] = i;
            ++ctx.considered;
        }
        // Fewer unused members than the window holds means this round sees everything that is
        // left, so it is the last one.
        if (ctx.considered < w) {
            w = ctx.considered;
            last = true;
        }
        if (ctx.considered >= ref.n) {
            collect_combinations(ctx, ref.n);
            float sum = 0;
            const int best = best_combination(ctx, false, &sum);
            if (best < 0 || !match_sum_accepted(sum)) {
                if (++w > largest) last = true;
            } else {
                // Takes the matched members out of later windows, so hypotheses from this search
                // share no peaks.
                for (int i = 0; i < ctx.k; ++i)
                    used[ctx.pool_index[ctx.combinations[static_cast<std::size_t>(best)][static_cast<std::size_t>(i)]]] = true;
                if (!make_hypothesis(ctx, best, out, counter)) return false;
            }
        }
        ctx.considered = 0;
        if (last) break;
    }
    return true;
}

}  // namespace

double area_point(const SpectrumHeader* header, int d, double ppm) {
    // Without usable header data every ppm value maps to point 0, which also avoids a division by
    // a zero step.
    if (!header || d < 0 || d > 1 || header->step[d] == 0) return 0;
    return (static_cast<double>(header->width[d]) + header->low_edge[d] - ppm) / header->step[d];
}

// The ends may come in either order. That matters because area_point subtracts the ppm value, so
// with a positive step a higher ppm gives a lower point.
bool area_contains(double v, double a, double b) { return v >= std::min(a, b) && v <= std::max(a, b); }

// The absolute value drops the direction of the edge: walking it backwards gives the same angle,
// and results lie between 0 and pi/2. Equal differences give pi/4.
double edge_angle(double a, double b) {
    if (a == 0) return 0;
    if (b == 0) return std::numbers::pi / 2;
    return std::fabs(std::atan(a / b));
}

// Keeps the number of subsets in bounds as n grows: n = 8 gives 13 members and 1287 subsets of
// eight, while n = 4 may search 32 members with 35960 subsets of four.
int multiplet_default_largest(int n) {
    if (n < 5) return 32;
    if (n < 9) return n + 5;
    if (n < 17) return n + 3;
    return n + 2;
}

MatchReference match_reference_make(const SpectrumHeader* header, ReferenceRecord* record,
                                    const ReferenceProfile& profile) {
    MatchReference ref;
    // The clamp keeps the loops below inside the fixed arrays, whatever size the record holds.
    const int n = std::clamp(record->multiplet_size, 0, kReferencePeaksMax);
    ref.n = n;
    ref.positive_count = record->positive_count;
    ref.geometry = record->geometry;
    ref.use_intensities = record->use_intensities;
    ref.outline_count = std::clamp(record->outline_count, 0, n);
    ref.spread = record->spread;
    ref.d1_max = record->d1_max;
    ref.d2_max = record->d2_max;
    ref.d1_min = record->d1_min;
    ref.d2_min = record->d2_min;
    if (header) {
        ref.hz_w1 = header->hz_per_point[0];
        ref.hz_w2 = header->hz_per_point[1];
    }
    // The extremes start at 0, so the box takes in the origin. A profile centred on its mean
    // straddles 0 anyway.
    double lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
    for (int i = 0; i < n; ++i) {
        ref.w1[i] = profile.w1[i];
        ref.w2[i] = profile.w2[i];
        ref.intensity[i] = profile.intensity[i];
        ref.sign[i] = profile.intensity[i] > 0 ? 1 : 0;
        ref.ratio[i] = (ref.w1[i] == 0 || ref.w2[i] == 0) ? 0 : ref.w1[i] / ref.w2[i];
        lo1 = std::min(lo1, ref.w1[i]);
        hi1 = std::max(hi1, ref.w1[i]);
        lo2 = std::min(lo2, ref.w2[i]);
        hi2 = std::max(hi2, ref.w2[i]);
    }
    ref.centre_w1 = (lo1 + hi1) / 2;
    ref.centre_w2 = (lo2 + hi2) / 2;
    for (int i = 0; i < n; ++i) {
        // Quadrants count positive peaks strictly beyond the centre on both axes; a peak on a
        // centre line falls in neither. combination_check counts the same way, and the two must
        // stay alike.
        if (!ref.sign[i]) continue;
        if (ref.w1[i] > ref.centre_w1 && ref.w2[i] > ref.centre_w2) ++ref.upper_count;
        if (ref.w1[i] < ref.centre_w1 && ref.w2[i] < ref.centre_w2) ++ref.lower_count;
    }
    record->upper_count = ref.upper_count;
    record->lower_count = ref.lower_count;

    // The outline: point k is the peak whose order truncates to k.
    MatchPoint outline[kReferenceBlock];
    for (int i = 0; i < n; ++i) {
        ref.outline_pos[i] = -1;
        if (ref.geometry < 3) continue;
        const double order = profile.outline_order[i];
        // The negated comparison also turns away a NaN order. An order of 2.7 gives outline point
        // 2; one at or above outline_count leaves the peak off the outline.
        if (!(order >= 0) || order >= ref.outline_count) continue;
        const int k = static_cast<int>(order);
        ref.outline_pos[i] = k;
        outline[k] = MatchPoint{ref.w1[i], ref.w2[i], ref.intensity[i]};
    }
    if (ref.geometry >= 3 && ref.outline_count >= 2) {
        const int last = ref.outline_count - 1;
        for (int k = 0; k < last; ++k)
            ref.edge_angle[k] = edge_angle(outline[k + 1].w1 - outline[k].w1, outline[k + 1].w2 - outline[k].w2);
        ref.edge_angle[last] = edge_angle(outline[0].w1 - outline[last].w1, outline[0].w2 - outline[last].w2);
    }
    return ref;
}

MatchCandidate match_candidate_make(std::span<const MatchPoint> points) {
    MatchCandidate cand;
    cand.k = static_cast<int>(std::min<std::size_t>(points.size(), kReferencePeaksMax));
    // An empty candidate is returned with k = 0, before the divisions below; candidate_score
    // rejects it.
    if (cand.k == 0) return cand;
    for (int i = 0; i < cand.k; ++i) {
        cand.points[i] = points[static_cast<std::size_t>(i)];
        cand.mean_w1 += cand.points[i].w1;
        cand.mean_w2 += cand.points[i].w2;
    }
    cand.mean_w1 /= cand.k;
    cand.mean_w2 /= cand.k;
    // Runs after the means are complete. Two points at w1 10 and 14 with equal w2 have mean 12,
    // become -2 and 2, and give a spread of 4.
    for (int i = 0; i < cand.k; ++i) {
        cand.points[i].w1 -= cand.mean_w1;
        cand.points[i].w2 -= cand.mean_w2;
        cand.spread += square(cand.points[i].w1) + square(cand.points[i].w2);
    }
    cand.spread /= cand.k;
    return cand;
}

bool combination_check(const MatchReference& ref, std::span<const MatchPoint> subset) {
    const int k = static_cast<int>(subset.size());
    if (k == 0) return false;
    int positive = 0;
    double lo1 = subset[0].w1, hi1 = lo1, lo2 = subset[0].w2, hi2 = lo2;
    for (const MatchPoint& p : subset) {
        if (p.intensity >= 1) ++positive;
        lo1 = std::min(lo1, p.w1);
        hi1 = std::max(hi1, p.w1);
        lo2 = std::min(lo2, p.w2);
        hi2 = std::max(hi2, p.w2);
    }
    // A subset with a peak missing may lack a positive or a negative one, so two counts are
    // allowed: with 2 positive peaks in the reference, 2 or 1 pass. A whole subset must match
    // exactly.
    if (k >= ref.n ? positive != ref.positive_count
                   : (positive != ref.positive_count && positive != ref.positive_count - 1))
        return false;
    // Spans are converted from points to Hz, so the limits do not depend on the digital
    // resolution: 5 points at 1.2 Hz each are 6 Hz.
    const float s1 = static_cast<float>(hi1 - lo1) * ref.hz_w1;
    const float s2 = static_cast<float>(hi2 - lo2) * ref.hz_w2;
    if (s1 > ref.d1_max || s2 > ref.d2_max || s1 < ref.d1_min || s2 < ref.d2_min) return false;
    // A missing peak can shift the box and change its quadrant counts, so the balance is tested
    // for whole subsets alone.
    if (k < ref.n || ref.geometry == 1 || ref.geometry == 2) return true;
    const double c1 = lo1 + (hi1 - lo1) / 2;
    const double c2 = lo2 + (hi2 - lo2) / 2;
    int upper = 0, lower = 0;
    for (const MatchPoint& p : subset) {
        if (!(p.intensity > 0)) continue;
        if (p.w1 > c1 && p.w2 > c2) ++upper;
        if (p.w1 < c1 && p.w2 < c2) ++lower;
    }
    return upper == ref.upper_count && lower == ref.lower_count;
}

namespace {

// Differences between consecutive points along one axis within tol.
bool in_line(const MatchCandidate& cand, bool along_w1) {
    const MatchPoint* p = cand.points;
    // The tolerance is a tenth of the first two points' distance along the other axis: a w2 step
    // of 20 allows w1 steps up to 2. If that distance is 0, the coordinates must agree exactly.
    const double tol = std::fabs(0.1 * (along_w1 ? p[1].w2 - p[0].w2 : p[1].w1 - p[0].w1));
    for (int i = 0; i + 1 < cand.k; ++i) {
        const double d = along_w1 ? p[i + 1].w1 - p[i].w1 : p[i + 1].w2 - p[i].w2;
        if (std::fabs(d) > tol) return false;
    }
    return true;
}

}  // namespace

bool candidate_score(const MatchReference& ref, const MatchCandidate& cand, UserPeak* hypothesis) {
    // A spread of 0 means all points coincide, which would make the scale below a division by
    // zero.
    if (cand.k < 2 || cand.k > ref.n || cand.spread == 0) return false;
    // Spread is a squared distance, hence the root. A reference spread of 1 against 4 gives 0.5,
    // applied to both axes alike so the shape is kept.
    const double scale = std::sqrt(ref.spread / cand.spread);
    bool taken[kReferencePeaksMax] = {};
    double intensity[kReferencePeaksMax] = {};
    double ratio[kReferencePeaksMax] = {};
    MatchPoint outline[kReferenceBlock];

    // Pairs every point with the nearest free reference peak of its sign.
    for (int p = cand.k - 1; p >= 0; --p) {
        const double x = scale * cand.points[p].w1;
        const double y = scale * cand.points[p].w2;
        const int sign = cand.points[p].intensity > 0 ? 1 : 0;
        double best = 1e7;
        int taken_peak = -1;
        for (int i = ref.n - 1; i >= 0; --i) {
            if (taken[i] || ref.sign[i] != sign) continue;
            const double d = square(x - ref.w1[i]) + square(y - ref.w2[i]);
            // The peaks are walked downwards, so at equal distance the one with the lower index
            // wins.
            if (d <= best) {
                best = d;
                taken_peak = i;
            }
        }
        if (taken_peak < 0) return false;
        taken[taken_peak] = true;
        // Values are filed under the reference peak, not the point, so the comparisons below set
        // like against like.
        intensity[taken_peak] = cand.points[p].intensity;
        ratio[taken_peak] = (x == 0 || y == 0) ? 0 : x / y;
        const int pos = ref.outline_pos[taken_peak];
        if (pos >= 0 && pos < ref.outline_count) outline[pos] = MatchPoint{x, y, 0};
    }

    const std::span<const double> ref_int(ref.intensity, kReferencePeaksMax);
    const std::span<const double> ref_ratio(ref.ratio, kReferencePeaksMax);
    const std::span<const double> cand_int(intensity, kReferencePeaksMax);
    const std::span<const double> cand_ratio(ratio, kReferencePeaksMax);
    double value = 1, value2 = 1;
    if (ref.geometry == 1 || ref.geometry == 2) {
        // Geometry 1 asks for nearly constant w1, geometry 2 for nearly constant w2. value stays 1
        // here, so value2 must exceed 0.7 for the sum to be accepted.
        if (!in_line(cand, ref.geometry == 1)) return false;
        if (ref.use_intensities) value2 = cosine_similarity(ref_int, cand_int, cand.k);
    } else {
        const std::span<const MatchPoint> cand_outline(outline, static_cast<std::size_t>(ref.outline_count));
        const std::span<const double> angles(ref.edge_angle, static_cast<std::size_t>(ref.outline_count));
        // Fewer than two outline peaks make this less than 1, and outline_check then rejects the
        // candidate.
        const int edges = ref.outline_count - 1;
        if (cand.k < ref.n) {
            // The searches hand in n or n - 1 points, so one reference peak at most is left
            // unpaired; this finds it.
            int missing = ref.n - 1;
            while (missing >= 0 && taken[missing]) --missing;
            const int missing_pos = missing >= 0 ? ref.outline_pos[missing] : -1;
            if (!outline_check(angles, cand_outline, edges, missing_pos, 0.2)) return false;
            value = cosine_similarity_without(ref_ratio, cand_ratio, cand.k, missing);
            if (ref.use_intensities) value2 = cosine_similarity_without(ref_int, cand_int, cand.k, missing);
        } else {
            if (!outline_check(angles, cand_outline, edges, -1, 0.4)) return false;
            value = cosine_similarity(ref_ratio, cand_ratio, cand.k);
            if (ref.use_intensities) value2 = cosine_similarity(ref_int, cand_int, cand.k);
        }
        if (value < 0.8) return false;
    }
    // Written after the last test, so a rejected candidate leaves the hypothesis untouched.
    hypothesis->value = static_cast<float>(value);
    hypothesis->value2 = static_cast<float>(value2);
    return true;
}

bool outline_check(std::span<const double> reference_angles, std::span<const MatchPoint> outline, int edges,
                   int missing, double tolerance) {
    if (edges < 1 || outline.size() < static_cast<std::size_t>(edges) + 1 ||
        reference_angles.size() < static_cast<std::size_t>(edges) + 1)
        return false;
    // One budget covers the whole outline. Three edges at 0.4 give 1.2 rad; differences of 0.5 and
    // 0.5 leave 0.2, so a further 0.3 fails. The closing edge draws on the same budget without
    // adding to it.
    double budget = edges * tolerance;
    std::size_t next = 0;
    for (int e = 0; e < edges; ++e) {
        if (e == missing || e + 1 == missing) continue;
        const MatchPoint& a = outline[static_cast<std::size_t>(e)];
        const MatchPoint& b = outline[static_cast<std::size_t>(e) + 1];
        const double d = std::fabs(edge_angle(b.w1 - a.w1, b.w2 - a.w2) - reference_angles[next++]);
        if (d > budget) return false;
        budget -= d;
    }
    if (missing == 0 || missing == edges) return true;
    const MatchPoint& a = outline[static_cast<std::size_t>(edges)];
    const MatchPoint& b = outline[0];
    const double d = std::fabs(edge_angle(b.w1 - a.w1, b.w2 - a.w2) - reference_angles[next]);
    return d <= budget;
}

namespace {

// Reads no further than the shorter span; a left_out of -1 matches no index and keeps every entry.
double cosine_sums(std::span<const double> a, std::span<const double> b, int count, int left_out, double* product) {
    double ab = 0, aa = 0, bb = 0;
    const int n = std::min<int>(count, static_cast<int>(std::min(a.size(), b.size())));
    for (int i = 0; i < n; ++i) {
        if (i == left_out) continue;
        ab += a[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(i)];
        aa += square(a[static_cast<std::size_t>(i)]);
        bb += square(b[static_cast<std::size_t>(i)]);
    }
    *product = aa * bb;
    return ab;
}

}  // namespace

double cosine_similarity(std::span<const double> a, std::span<const double> b, int count) {
    double product = 0;
    const double ab = cosine_sums(a, b, count, -1, &product);
    // Dividing by the lengths leaves proportions alone to count: (1, 2) against (2, 4) gives 10 /
    // sqrt(5 x 20) = 1.
    return product == 0 ? 2.0 : ab / std::sqrt(product);
}

double cosine_similarity_without(std::span<const double> a, std::span<const double> b, int count, int left_out) {
    double product = 0;
    const double ab = cosine_sums(a, b, count, left_out, &product);
    return product == 0 ? 0.0 : ab / std::sqrt(product);
}

// Scores of 0.9 and 0.75 fail with 1.65, while 0.9 and 0.85 pass with 1.75.
bool match_sum_accepted(float sum) { return sum > 1.7f; }

int match_candidate_key(float sum) { return static_cast<int>(1000.0f * sum); }

void report_cluster_too_large(int cluster, int members) {
    std::printf("cluster %d skipped: %d members (at most 64)\n", cluster, members);
    std::fflush(stdout);
}

int multiplet_match(const SpectrumHeader* header, ReferenceRecord* record, const ReferenceProfile& profile,
                    const ColumnPeakList* clusters, std::span<const ClusterInfo> infos, std::span<UserPeak> out,
                    int max_cluster_size, int* counter) {
    // Missing input counts as nothing found, not as an error; the counter stays as it was.
    if (!record || !clusters || !counter || infos.empty()) return 0;
    const MatchReference ref = match_reference_make(header, record, profile);
    if (ref.n < 3) return 0;
    const int largest = max_cluster_size > 0 ? max_cluster_size : multiplet_default_largest(ref.n);
    const double a1 = area_point(header, 0, record->area_w1_from);
    const double b1 = area_point(header, 0, record->area_w1_to);
    const double a2 = area_point(header, 1, record->area_w2_from);
    const double b2 = area_point(header, 1, record->area_w2_to);

    // Kept on the heap because of its size, and released on each return path by the pointer.
    auto ctx = std::make_unique<MatchContext>();
    ctx->ref = &ref;
    ctx->record = record;
    // Element 0 carries the count, which is cut to the elements that really follow it.
    const int count = std::min<int>(infos[0].members, static_cast<int>(infos.size()) - 1);
    for (int c = 1; c <= count; ++c) {
        const ClusterInfo& info = infos[static_cast<std::size_t>(c)];
        const int m = info.members;
        if (m < ref.n - 1) continue;
        // The cluster centre decides, so single members may lie outside the area.
        if (!area_contains(info.centre_w1, a1, b1) || !area_contains(info.centre_w2, a2, b2)) continue;
        if (m > kMatchMembersMax) {
            report_cluster_too_large(c, m);
            continue;
        }
        const int h = info.header_index;
        // Members occupy entries h + 1 to h + m, and the last of them must still be inside the
        // list.
        if (h < 0 || h + m >= kPlistLength) continue;
        ctx->cluster = c;
        ctx->m = m;
        for (int i = 0; i < m; ++i)
            ctx->members[i] = MatchPoint{static_cast<double>(clusters->at(0, h + 1 + i)),
                                         static_cast<double>(clusters->at(1, h + 1 + i)),
                                         static_cast<double>(clusters->at(2, h + 1 + i))};
        bool go_on = true;
        // The order of the tests matters. For n = 4 and largest = 32, 3 members go to the short
        // search, 4 and 5 to the small, 6 to 32 to the large and 33 to 64 to the windowed one.
        if (m == ref.n - 1)
            go_on = match_short_cluster(*ctx, out, counter);
        else if (m <= ref.n + 1)
            go_on = match_small_cluster(*ctx, out, counter);
        else if (m <= largest)
            go_on = match_large_cluster(*ctx, out, counter);
        else
            go_on = match_windowed_cluster(*ctx, largest, out, counter);
        if (!go_on) return -1;
    }
    return 0;
}
