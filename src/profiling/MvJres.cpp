// J-resolved confirmation of multiplet regions.
#include "profiling/MvJres.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "patterns/Viewer_multiplet.h"
#include "toolkit/err_lib.h"

// Reduces a region's candidate peaks to those that J-resolved multiplets support. Measured
// spacings come from a multiplet's leaf positions, sorted in descending order and with each gap
// divided by points per Hz; expected spacings come from the compound record. The filter scores the
// multiplets centred in the region, compares both lists starting with the strongest, and turns a
// match back into line positions in points. A region without couplings is matched by multiplet
// centres instead. Candidates near the resulting lines are marked, and the three parallel
// candidate vectors are compacted together, so they must enter with equal lengths.
std::vector<double> mv_multiplet_couplings(const Multiplet& m, double points_per_hz, int* lines) {
    std::vector<double> pos;
    multiplet_collect_peaks(m, nullptr, &pos);
    std::sort(pos.begin(), pos.end(), std::greater<>());
    *lines = static_cast<int>(pos.size());
    std::vector<double> j;
    for (std::size_t k = 0; k + 1 < pos.size(); ++k) j.push_back((pos[k] - pos[k + 1]) / points_per_hz);
    return j;
}

int mv_resolved_line_count(const KbCompound* c, int r, double tolerance) {
    return 1 + static_cast<int>(mv_resolved_couplings(c, r, tolerance).size());
}

// The threshold is inclusive and at most kKbMaxLines - 1 spacings are read, whatever n_coup says.
// An empty result stands for a single expected line, which is why callers add 1 to its size.
std::vector<double> mv_resolved_couplings(const KbCompound* c, int r, double threshold) {
    std::vector<double> out;
    for (int k = 0; k < c->n_coup[r] && k < kKbMaxLines - 1; ++k)
        if (c->spacing[r][k] >= threshold) out.push_back(c->spacing[r][k]);
    return out;
}

// Example with tolerance 1: region couplings {7, 0.5, 3} and measured spacings {7.2, 3.1} give
// {6.7, 1, 2.6} and 4 lines. The narrow coupling takes 0.5 from each neighbour, so the total width
// stays 10.3.
std::vector<double> mv_merge_couplings(const KbCompound* c, int r, double tolerance, const Multiplet& m,
                                       double points_per_hz, int* lines) {
    int n = 0;
    const std::vector<double> mj = mv_multiplet_couplings(m, points_per_hz, &n);
    std::vector<double> out;
    // A single line has no spacing to distribute, so it is treated as an unresolved doublet: one
    // spacing, two lines.
    if (n == 1) {
        out.push_back(tolerance);
    } else {
        std::size_t next = 0;
        // Half a tolerance that the next wide coupling must give up, because the narrow one before
        // it was widened.
        double owed = 0.0;
        for (int k = 0; k < c->n_coup[r] && k < kKbMaxLines - 1; ++k) {
            if (c->spacing[r][k] >= tolerance) {
                out.push_back((next < mj.size() ? mj[next++] : 0.0) - owed);
                owed = 0.0;
            } else {
                if (!out.empty()) out.back() -= tolerance / 2.0;
                out.push_back(tolerance);
                owed = tolerance / 2.0;
            }
        }
    }
    *lines = static_cast<int>(out.size()) + 1;
    return out;
}

namespace {

// A J-resolved multiplet of the region with its score.
struct JresItem {
    Multiplet m;
    bool joined = false;
    int lines = 0;
    double score = 0.0;
    double smallest = -1.0;  // smallest relative line weight; < 0 none
};

// Line positions (Hz from the first line) of consecutive spacings.
std::vector<double> line_offsets(const std::vector<double>& j) {
    std::vector<double> p{0.0};
    for (double v : j) p.push_back(p.back() + v);
    return p;
}

bool within(const std::vector<double>& a, const std::vector<double>& b, double tol) {
    // Two empty lists agree, so a one-line multiplet matches a region with no couplings left above
    // the threshold.
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::fabs(a[k] - b[k]) > tol) return false;
    return true;
}

// The couplings of the symmetric choice of e lines out of the multiplet's
// that match the region's, or empty.
std::vector<double> symmetric_match(const std::vector<double>& mj, int l, const std::vector<double>& rj, int e,
                                    double tol) {
    // An odd choice needs a line exactly in the centre, which an even number of lines does not
    // have.
    if (e % 2 == 1 && l % 2 == 0) return {};
    const std::vector<double> off = line_offsets(mj);
    // Only indices from the first half are enumerated; each brings its mirror image l - 1 - i.
    // Spacings {7, 3, 7} have offsets 0, 7, 10, 17, so for e = 2 the outer pair gives 17 and the
    // inner pair 3.
    const int h = e / 2;
    std::vector<int> comb(static_cast<std::size_t>(h));
    for (int i = 0; i < h; ++i) comb[static_cast<std::size_t>(i)] = i;
    if (h > l / 2) return {};
    do {
        std::vector<int> sel(static_cast<std::size_t>(e));
        for (int i = 0; i < h; ++i) {
            sel[static_cast<std::size_t>(i)] = comb[static_cast<std::size_t>(i)];
            sel[static_cast<std::size_t>(e - 1 - i)] = l - 1 - comb[static_cast<std::size_t>(i)];
        }
        if (e % 2 == 1) sel[static_cast<std::size_t>(h)] = l / 2;
        std::vector<double> d;
        double sum = 0.0;
        for (int i = 0; i + 1 < e; ++i) {
            d.push_back(off[static_cast<std::size_t>(sel[static_cast<std::size_t>(i + 1)])] -
                        off[static_cast<std::size_t>(sel[static_cast<std::size_t>(i)])]);
            sum += d.back();
        }
        // The sum test keeps an empty spacing list from counting as a match, since the caller
        // reads an empty result as failure.
        if (sum > 0.0 && within(d, rj, tol)) return d;
        if (h == 0) break;
        // Next combination in order: the rightmost index still below its maximum l / 2 - h + i
        // goes up by one and the later ones follow it consecutively. With l / 2 = 4 and h = 2, {0,
        // 3} is followed by {1, 2}.
        int i = h - 1;
        while (i >= 0 && comb[static_cast<std::size_t>(i)] >= l / 2 - (h - i)) --i;
        if (i < 0) break;
        ++comb[static_cast<std::size_t>(i)];
        for (int k = i + 1; k < h; ++k) comb[static_cast<std::size_t>(k)] = comb[static_cast<std::size_t>(k - 1)] + 1;
    } while (true);
    return {};
}

}  // namespace

int mv_jres_filter(const SpectrumHeader* header, const SpectrumHeader* jres_header, std::vector<int>* indices,
                   std::vector<double>* positions, std::vector<double>* intensities, int left, int right,
                   double pph, std::span<const Multiplet> multiplets, const KbCompound* c, int r, int* method,
                   int* check, std::vector<double>* predicted) {
    predicted->clear();
    *check = 0;
    *method = 1;
    if (!jres_header || !std::strcmp(c->multip[r], "ARTIFICIAL")) {
        *method = 0;
        return 0;
    }
    const double jhz = jres_header->hz_per_point[1];
    const int jsi = jres_header->SI[1];
    // Whole 1D points per J-resolved point, for example 65536 / 8192 = 8. It widens pos_tol and is
    // also the join distance; at 0 only multiplets with equal centres are joined.
    const int ratio = jsi > 0 ? header->SI[0] / jsi : 0;
    const double pos_tol = std::max(4.0, jhz * pph + ratio + 4);
    // A stored tolerance of 0 means the default 0.4 Hz; with 0.5 Hz per point the result is 1.4
    // Hz.
    const double coup_tol = (c->coupling_tolerance != 0.0 ? c->coupling_tolerance : 0.4) + 2.0 * jhz;
    const int resolved = mv_resolved_line_count(c, r, coup_tol);
    const double join = ratio;

    // The region's multiplets, neighbours closer than the join distance joined.
    std::vector<JresItem> kept;
    double highest = 0.0;
    for (std::size_t i = 0; i < multiplets.size(); ++i) {
        const Multiplet& m = multiplets[i];
        if (!(m.center > left && m.center < right)) continue;
        JresItem it;
        // Only the direct successor is considered, and it is not skipped afterwards: it gets its
        // own turn in the next round.
        if (i + 1 < multiplets.size() && std::fabs(multiplets[i + 1].center - m.center) <= join) {
            it.m.depth = std::max(m.depth, multiplets[i + 1].depth) + 1;
            it.m.sub = {m, multiplets[i + 1]};
            it.m.n_multiplet = 2;
            it.m.center = (m.center + multiplets[i + 1].center) / 2.0f;
            std::snprintf(it.m.name, sizeof it.m.name, "c");
            it.joined = true;
        } else {
            it.m = m;
        }
        it.lines = multiplet_collect_peaks(it.m, nullptr, nullptr);
        // The candidate vectors have not been touched yet, so leaving here keeps all of them.
        if (it.lines >= 32) {
            msg_info("too many peaks in multiplet (JRES)");
            return 0;
        }
        double largest = 0.0, smallest = 0.0;
        // Without usable weights each line counts as an equal share, 0.25 for four lines. The
        // extremes call must come first because it fills largest.
        const double weight = multiplet_weight_extremes(it.m, &largest, &smallest) < 0.0 || it.lines == 0
                                  ? 1.0 / std::max(it.lines, 1)
                                  : largest;
        it.smallest = multiplet_weight_extremes(it.m, &largest, &smallest) < 0.0 ? -1.0 : smallest;
        it.score = multiplet_total_intensity(it.m) * weight;
        // Updated before the line-count test, so a strong multiplet dropped for having too few
        // lines still lowers the relative scores of the others.
        highest = std::max(highest, it.score);
        if (it.lines < resolved) continue;
        kept.push_back(std::move(it));
        // On reaching 64 the weakest entry is dropped, so at most 63 remain.
        if (kept.size() == 64) {
            std::stable_sort(kept.begin(), kept.end(), [](const JresItem& a, const JresItem& b) { return a.score > b.score; });
            kept.pop_back();
        }
    }
    if (kept.empty()) {
        indices->clear();
        positions->clear();
        intensities->clear();
        return 0;
    }
    std::stable_sort(kept.begin(), kept.end(), [](const JresItem& a, const JresItem& b) { return a.score > b.score; });
    double top = 0.0;
    for (double v : *intensities) top = std::max(top, v);
    std::vector<char> marks(positions->size(), 0);
    // Marks candidates within tol of a line and returns how many were newly marked, so overlapping
    // multiplets do not count one twice. The threshold is relative to the strongest candidate and
    // is ignored when none is positive.
    const auto mark_near = [&](const std::vector<double>& lines, double tol, double threshold) {
        int n = 0;
        for (std::size_t k = 0; k < positions->size(); ++k) {
            if (top > 0.0 && (*intensities)[k] / top < threshold) continue;
            for (double p : lines)
                if (std::fabs((*positions)[k] - p) <= tol) {
                    n += marks[k] == 0;
                    marks[k] = 1;
                    break;
                }
        }
        return n;
    };
    if (c->n_coup[r] > 0) {
        bool matched = false;
        int marked = 0;
        for (const JresItem& it : kept) {
            // The list is sorted by score, so once enough candidates are marked, everything below
            // a tenth of the highest score can be skipped.
            if (matched && marked >= resolved && highest > 10.0 * it.score) break;
            int prev_e = -1;
            // All couplings are tried first; if they do not match, those under 1 Hz are left out.
            for (double threshold : {0.0, 1.0}) {
                int l = 0;
                std::vector<double> mj = mv_multiplet_couplings(it.m, pph, &l);
                const std::vector<double> rj = mv_resolved_couplings(c, r, threshold);
                const int e = 1 + static_cast<int>(rj.size());
                if (l < e && l % 2 == 1) mj = mv_merge_couplings(c, r, coup_tol, it.m, pph, &l);
                if (l < e) break;
                // The same count means the higher threshold removed nothing, so the comparison
                // would only repeat.
                if (e == prev_e) break;
                prev_e = e;
                std::vector<double> accepted;
                bool ok = false;
                if (l == e) {
                    ok = within(mj, rj, coup_tol);
                    if (ok) accepted = mj;
                } else {
                    accepted = symmetric_match(mj, l, rj, e, coup_tol);
                    ok = !accepted.empty();
                }
                if (!ok) continue;
                double sum = 0.0;
                for (double v : accepted) sum += v;
                // Lines are laid out symmetrically about the centre: centre 1000, one 7 Hz spacing
                // and 5 points per Hz give 982.5 and 1017.5.
                std::vector<double> lines{it.m.center - pph * sum / 2.0};
                for (double v : accepted) lines.push_back(lines.back() + v * pph);
                *check = 1;
                matched = true;
                if (predicted->empty()) *predicted = lines;
                // The centre of a joined pair is the mean of two centres, each up to half the join
                // distance away from it.
                const double tol = pos_tol + (it.joined ? join / 2.0 : 0.0);
                // Weaker multiplets get a lower bar: score 50 of 100 with smallest weight 0.25
                // gives 0.0625, or 0.1 without weights.
                const double level = it.smallest >= 0.0 ? (it.score / highest) * 0.5 * it.smallest
                                                        : (it.score / highest) * 0.2;
                marked += mark_near(lines, tol, level);
                break;
            }
        }
    } else {
        // Single lines are preferred; multiplets with any odd line count, which have a middle
        // line, are used only if the first pass marked nothing.
        for (int pass = 0; pass < 2; ++pass) {
            int marked = 0;
            for (const JresItem& it : kept) {
                if (pass == 0 && it.lines != 1) continue;
                if (it.lines % 2 != 1) continue;
                *check = 1;
                marked += mark_near({static_cast<double>(it.m.center)}, pos_tol, -1.0);
            }
            if (marked) break;
        }
    }
    // Compacts in place; out never passes k, so no entry is overwritten before it is read. With no
    // marks all three vectors end up empty.
    std::size_t out = 0;
    for (std::size_t k = 0; k < marks.size(); ++k)
        if (marks[k]) {
            (*indices)[out] = (*indices)[k];
            (*positions)[out] = (*positions)[k];
            (*intensities)[out] = (*intensities)[k];
            ++out;
        }
    indices->resize(out);
    positions->resize(out);
    intensities->resize(out);
    return 0;
}
