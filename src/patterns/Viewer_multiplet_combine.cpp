// The second stage of the 1D multiplet search: multiplets of one kind and
// equal couplings whose centres are spaced like the lines of a first-order
// kind become the components of a multiplet of multiplets.
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "patterns/Viewer_multiplet.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Candidates after a start: at most this many, reaching 4 windows.
constexpr int kCombineMaxCandidates = 15;
constexpr float kCombineReach = 4.0f;

// The settings of one level. The list is held by reference and subsets point into it, so it must
// not change while candidates are being formed. window and tolerance_points are in points,
// coupling_tolerance in Hz.
struct CombinePass {
    const SpectrumHeader* header;
    const std::vector<Multiplet>& list;
    std::span<const MultipletKind* const> kinds;
    float window;
    int tolerance_points;
    double coupling_tolerance;
    double intensity_tolerance;
    int level;
};

// Takes the first kind with the wanted number of lines, so table order decides between kinds of
// equal size. None means that a subset of this size cannot form a multiplet.
const MultipletKind* kind_with_lines(std::span<const MultipletKind* const> kinds, std::size_t lines) {
    for (const MultipletKind* k : kinds) {
        if (k != nullptr && static_cast<std::size_t>(k->n_lines) == lines) return k;
    }
    return nullptr;
}

// The candidate of one subset (members in selection order), or none.
std::optional<Multiplet> try_members(const CombinePass& pass, const std::vector<const Multiplet*>& members) {
    const Multiplet& start = *members[0];
    for (const Multiplet* m : members) {
        // Kinds are compared by address, which works because the descriptors are shared and live
        // as long as the program. Both tests compare with the start, so two other members may
        // differ in a coupling by up to twice the tolerance.
        if (m->description != start.description) return std::nullopt;
        if (!couplings_match(*m, start, pass.coupling_tolerance)) return std::nullopt;
    }
    const std::size_t n = members.size();
    const MultipletKind* kind = kind_with_lines(pass.kinds, n);
    if (kind == nullptr) return std::nullopt;

    Multiplet c;
    c.depth = pass.level + 1;
    c.n_peaks = static_cast<int32_t>(n);
    c.n_coupling = c.n_peaks - 1;
    // The kind and counts are set before the pattern tests because those tests judge the gaps and
    // intensities against the candidate's own kind.
    c.description = kind;
    std::vector<float> gaps(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        gaps[k] = std::fabs(members[k + 1]->center - members[k]->center);
        // The window limits each gap between neighbours, not the whole width; the wider reach in
        // visit_subsets is only a first cut.
        if (gaps[k] > pass.window) return std::nullopt;
    }
    if (!coupling_pattern_fits(c, gaps, pass.tolerance_points)) return std::nullopt;

    // Intensities are the members' sums; with a sum of 0 no intensity test
    // is made and the raw sums are kept with lsq 0.
    std::vector<double> sums(n);
    bool has_zero = false;
    for (std::size_t k = 0; k < n; ++k) {
        sums[k] = members[k]->intensity_sum;
        c.intensity_sum += sums[k];
        has_zero = has_zero || sums[k] == 0.0;
    }
    if (has_zero) {
        c.intensity = sums;
    } else {
        c.intensity.resize(n);
        // Sums of 3, 6 and 3 become 1, 2 and 1. A zero sum has been sorted out above, so the
        // division is defined.
        for (std::size_t k = 0; k < n; ++k) c.intensity[k] = sums[k] / sums[0];
        if (!intensity_pattern_fits(c, c.intensity, pass.intensity_tolerance)) return std::nullopt;
        c.lsq = multiplet_lsq(kind->ratios.data(), c.intensity.data(), static_cast<int>(n));
    }

    c.s = std::make_shared<std::vector<float>>(n);
    double centre_sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        // The copy shares the member's positions array. That is how add_multiplet later finds the
        // original entry in the list and removes it.
        c.sub.push_back(*members[k]);
        (*c.s)[k] = members[k]->center;
        centre_sum += members[k]->center;
    }
    c.n_multiplet = static_cast<int32_t>(n);
    c.center = static_cast<float>(centre_sum / static_cast<double>(n));
    for (float g : gaps) c.coupling.push_back(points_to_hz(pass.header, g));
    const std::string name = std::string(kind->short_name) + start.name;
    str_copy_n(c.name, name, sizeof c.name);
    return c;
}

// Every subset of the candidates after start a, visited as a binary counter
// whose lowest digit is the last candidate; accepted candidates go to *out.
void visit_subsets(const CombinePass& pass, const std::vector<std::size_t>& selected, std::size_t a,
                   std::vector<Multiplet>* out) {
    const Multiplet& start = pass.list[selected[a]];
    std::vector<const Multiplet*> candidates;
    for (std::size_t b = a + 1; b < selected.size(); ++b) {
        const Multiplet& m = pass.list[selected[b]];
        // Stopping at the first one out of reach relies on the list being in ascending order of
        // centres within a level.
        if (m.center - start.center > kCombineReach * pass.window) break;
        candidates.push_back(&m);
    }
    const auto nc = static_cast<int>(candidates.size());
    // A start with more than 15 candidates is skipped altogether, not cut down to the first 15.
    // This bounds the work to 32767 subsets per start.
    if (nc == 0 || nc > kCombineMaxCandidates) return;
    std::vector<const Multiplet*> members;
    // Begins at 1 because mask 0 would hold the start alone.
    for (uint32_t mask = 1; mask < (1u << nc); ++mask) {
        members.assign(1, &start);
        for (int c = 0; c < nc; ++c) {
            // With three candidates, mask 1 picks the last, mask 4 the first and mask 5 the first
            // and last. Members keep their list order whatever the mask.
            if (mask & (1u << (nc - 1 - c))) members.push_back(candidates[static_cast<std::size_t>(c)]);
        }
        if (members.size() < 2) continue;
        std::optional<Multiplet> candidate = try_members(pass, members);
        if (candidate) out->push_back(std::move(*candidate));
    }
}

}  // namespace

// Couplings are compared pairwise in stored order, and a difference equal to the tolerance still
// matches. Records without couplings match each other.
bool couplings_match(const Multiplet& a, const Multiplet& b, double tolerance) {
    if (a.n_coupling != b.n_coupling) return false;
    const auto n = static_cast<std::size_t>(std::max(a.n_coupling, 0));
    // Guards against a count larger than the stored values, which the loop would otherwise read
    // past.
    if (a.coupling.size() < n || b.coupling.size() < n) return false;
    for (std::size_t k = 0; k < n; ++k) {
        if (std::fabs(a.coupling[k] - b.coupling[k]) > tolerance) return false;
    }
    return true;
}

// Each round combines the multiplets of one depth and puts the results one depth higher, where
// they are the input of the next round. Doublets may thus become doublets of doublets and then be
// combined again. With fewer than two entries nothing is done and *count is not written.
int combine_multiplets(const SpectrumHeader* header, std::vector<Multiplet>* list, int* count, float window,
                       int tolerance_points, double coupling_tolerance, double intensity_tolerance,
                       std::span<const MultipletKind* const> kinds) {
    if (list == nullptr || list->size() < 2) return 0;
    try {
        for (int level = 0;; ++level) {
            std::vector<std::size_t> selected;
            for (std::size_t k = 0; k < list->size(); ++k) {
                // Singlets are left out, as they have no coupling to compare.
                if ((*list)[k].n_peaks > 1 && (*list)[k].depth == level) selected.push_back(k);
            }
            if (selected.size() < 2) break;
            const CombinePass pass{header, *list, kinds, window, tolerance_points, coupling_tolerance,
                                   intensity_tolerance, level};
            std::vector<Multiplet> found;
            // All candidates of the level are gathered before the list is touched, since the
            // subsets hold pointers to its elements.
            for (std::size_t a = 0; a + 1 < selected.size(); ++a) visit_subsets(pass, selected, a, &found);
            // Taken before overlaps are resolved, because that step changes the size of found.
            const std::size_t produced = found.size();
            int found_count = static_cast<int>(produced);
            // No cluster peaks are passed, so resolving only chooses among the candidates and
            // appends no singlets.
            if (produced > 0 &&
                resolve_multiplet_overlaps({}, &found, &found_count, level + 1, nullptr, 0) != 0)
                return out_of_memory();
            for (Multiplet& m : found) {
                multiplet_build_j_info(&m);
                // The 1 removes the entries that became components; they live on inside the new
                // record. If memory runs out here, records added earlier stay in the list.
                if (add_multiplet(list, count, m, 1) != 0) return out_of_memory();
            }
            if (produced == 0) break;
        }
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    // Sets the count also when no round added anything.
    if (count != nullptr) *count = static_cast<int>(list->size());
    return 0;
}
