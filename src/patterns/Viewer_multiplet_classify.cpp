// Multiplets built from known groups of peaks: the classification of a peak
// selection by its number of lines and their spacing, and multiplets added
// to a data set from its peak list.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "data/fb_lib.h"
#include "data/shared_records.h"
#include "patterns/Viewer_multiplet.h"
#include "patterns/multiplet_search.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// The selected peaks in ascending position order.
struct Selection {
    // peaks[j] is a copy of the record at indices[j] in the caller's peak list, so the two vectors
    // must keep the same length and order; group() reads them as pairs.
    std::vector<PeakRecord> peaks;
    std::vector<int32_t> indices;
};

// A null selection takes every peak. Indices are sorted rather than records, so the place of each
// line in the caller's list survives the sort and can be stored in peak_index later.
Selection collect_selection(const PeakRecord* peaks, int peak_count, const int32_t* selection) {
    Selection out;
    std::vector<int32_t> order;
    for (int k = 0; k < peak_count; ++k) {
        if (selection == nullptr || selection[k] != 0) order.push_back(k);
    }
    // Being stable, the sort leaves peaks at equal positions in peak list order, which makes the
    // result repeatable.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return peaks[a].w2 < peaks[b].w2; });
    for (int32_t k : order) {
        out.peaks.push_back(peaks[k]);
        out.indices.push_back(k);
    }
    return out;
}

const MultipletKind* kind_of(MultipletKindId id) { return multiplet_kind(id); }

// Builds multiplets of the selected lines and combines them.
struct Classifier {
    // The classifier holds the selection by reference, so the Selection must outlive it. tolerance
    // is in Hz; equally_spaced converts it to points with the header's axis values.
    const SpectrumHeader* header;
    const Selection& sel;
    double tolerance;

    // The numbers are places in the sorted selection, counted from 0. They are not checked against
    // its size, so a caller must first know the line count, as the switch in classify does.
    bool spaced(std::initializer_list<int> lines) const {
        std::vector<float> p;
        for (int k : lines) p.push_back(sel.peaks[static_cast<std::size_t>(k)].w2);
        return equally_spaced(header, p.data(), static_cast<int>(p.size()), tolerance);
    }
    bool all_spaced() const {
        std::vector<float> p;
        for (const PeakRecord& r : sel.peaks) p.push_back(r.w2);
        return equally_spaced(header, p.data(), static_cast<int>(p.size()), tolerance);
    }
    // Passes the original peak indices along with the records, so a component deep in a tree still
    // refers to the caller's peak list and not to the sorted selection.
    std::optional<Multiplet> group(MultipletKindId kind, std::initializer_list<int> lines) const {
        std::vector<PeakRecord> peaks;
        std::vector<int32_t> indices;
        for (int k : lines) {
            peaks.push_back(sel.peaks[static_cast<std::size_t>(k)]);
            indices.push_back(sel.indices[static_cast<std::size_t>(k)]);
        }
        return make_multiplet_from_peaks(header, kind_of(kind), peaks.data(), indices.data(),
                                         static_cast<int>(peaks.size()));
    }
    // If either half could not be built there is no result at all; a tree with one component is
    // not produced. The halves are moved into the pair and from there into the new record.
    std::optional<Multiplet> doublet_of(std::optional<Multiplet> a, std::optional<Multiplet> b) const {
        if (!a || !b) return std::nullopt;
        Multiplet pair[2] = {std::move(*a), std::move(*b)};
        return make_multiplet_of_multiplets(header, kind_of(MultipletKindId::doublet), pair, 2);
    }
    std::optional<Multiplet> split(MultipletKindId kind, std::initializer_list<int> a, std::initializer_list<int> b) const {
        return doublet_of(group(kind, a), group(kind, b));
    }

    std::optional<Multiplet> six_lines() const {
        using K = MultipletKindId;
        if (spaced({0, 1, 2})) return split(K::triplet, {0, 1, 2}, {3, 4, 5});
        if (spaced({0, 1, 3})) return split(K::triplet, {0, 1, 3}, {2, 4, 5});
        return split(K::triplet, {0, 2, 4}, {1, 3, 5});
    }
    // The same idea for two quartets, tested from well separated to fully interleaved. With a
    // quartet coupling of 10 and a doublet coupling of 15 the lines are 0 10 15 20 25 30 35 45, so
    // 0,1,3,5 is the lower quartet and 2,4,6,7 the upper. If no test passes, the lines are paired
    // as neighbours into a doublet of doublets of doublets, a tree of depth 2.
    std::optional<Multiplet> eight_lines() const {
        using K = MultipletKindId;
        if (spaced({0, 1, 2, 3})) return split(K::quartet, {0, 1, 2, 3}, {4, 5, 6, 7});
        if (spaced({0, 1, 2, 4})) return split(K::quartet, {0, 1, 2, 4}, {3, 5, 6, 7});
        if (spaced({0, 1, 3, 5})) return split(K::quartet, {0, 1, 3, 5}, {2, 4, 6, 7});
        if (spaced({0, 2, 4, 6})) return split(K::quartet, {0, 2, 4, 6}, {1, 3, 5, 7});
        return doublet_of(split(K::doublet, {0, 1}, {2, 3}), split(K::doublet, {4, 5}, {6, 7}));
    }

    // The tree for the number of lines, or the kind of one multiplet of
    // all lines (*tree_built false then).
    std::optional<Multiplet> classify(const MultipletKind** kind, bool* tree_built) const {
        using K = MultipletKindId;
        *kind = nullptr;
        *tree_built = false;
        const std::size_t n = sel.peaks.size();
        const bool equal = all_spaced();
        // Returns none by design: the answer goes out through *kind, and the caller then builds
        // one flat multiplet. With unequal spacing *kind stays null and that multiplet gets the
        // name "m".
        auto first_order = [&](K id) -> std::optional<Multiplet> {
            if (equal) *kind = kind_of(id);
            return std::nullopt;
        };
        switch (n) {
            case 1: *kind = kind_of(K::singulet); return std::nullopt;
            case 2: *kind = kind_of(K::doublet); return std::nullopt;
            case 3: return first_order(K::triplet);
            case 5: return first_order(K::quintett);
            case 7: return first_order(K::septett);
            case 4:
                // Four unevenly spaced lines become two doublets of neighbouring lines, for
                // example 0 4 10 14 as (0, 4) and (10, 14).
                if (equal) return first_order(K::quartet);
                *tree_built = true;
                return split(K::doublet, {0, 1}, {2, 3});
            case 6:
                if (equal) return first_order(K::hexett);
                *tree_built = true;
                return six_lines();
            // The equal spacing result is not used here. Eight evenly spaced lines pass the first
            // test of eight_lines and become a doublet of two quartets.
            case 8: *tree_built = true; return eight_lines();
            // Nine or more lines have no pattern here, so they end up as one multiplet without
            // kind.
            default: return std::nullopt;
        }
    }
};

}  // namespace

// Compares every gap with the first one, not with its predecessor, so slow drift along the lines
// is not accepted. Two later gaps may still differ by twice the tolerance: with a first gap of 10
// and a tolerance of 2, gaps of 8 and 12 both pass.
bool equally_spaced(const SpectrumHeader* header, const float* positions, int n, double tolerance) {
    if (n < 3 || positions == nullptr) return true;
    double tol = 0.0;
    // Converts Hz to points, the inverse of points_to_hz. For 1 Hz with SF 500, SI 32768 and a
    // width of 10 the quotient is 6.55, plus 0.5 and truncated gives 7 points. Without a header,
    // or with a zero that would be divided by, the tolerance stays 0 and the gaps must be equal.
    if (header != nullptr && header->SF[1] != 0.0f && header->width[1] != 0.0f)
        tol = std::trunc(tolerance / header->SF[1] * header->SI[1] / header->width[1] + 0.5);
    const double d0 = static_cast<double>(positions[1]) - positions[0];
    for (int k = 2; k < n; ++k) {
        const double d = static_cast<double>(positions[k]) - positions[k - 1];
        if (d < d0 - tol || d > d0 + tol) return false;
    }
    return true;
}

// Null peaks, n below 1 and exhausted memory all give none, so a caller cannot tell them apart.
std::optional<Multiplet> make_multiplet_from_peaks(const SpectrumHeader* header, const MultipletKind* kind,
                                                   const PeakRecord* peaks, const int32_t* indices, int n) {
    if (peaks == nullptr || n < 1) return std::nullopt;
    try {
        Multiplet m;
        const auto size = static_cast<std::size_t>(n);
        m.depth = 0;
        m.description = kind;
        m.n_peaks = n;
        m.n_coupling = n - 1;
        m.peak_index.assign(size, 0);
        // A fresh array for each new record. Copies of the record share it, and
        // multiplet_shares_positions recognises related records by this identity, so it must not
        // be replaced by an array of equal values.
        m.s = std::make_shared<std::vector<float>>(size, 0.0f);
        m.intensity.assign(size, 0.0);
        double position_sum = 0.0;
        for (std::size_t k = 0; k < size; ++k) {
            // Without indices the peaks are numbered by their place in the input.
            m.peak_index[k] = indices != nullptr ? indices[k] : static_cast<int32_t>(k);
            (*m.s)[k] = peaks[k].w2;
            position_sum += peaks[k].w2;
            m.intensity_sum += peaks[k].intensity;
        }
        // The centre is the plain mean of the positions, not weighted by intensity.
        m.center = static_cast<float>(position_sum / n);
        // Relative to the first line; a first line of intensity 0 keeps the
        // raw values.
        const double first = peaks[0].intensity;
        // Intensities 2, 4, 2 become 1, 2, 1, the scale on which the kind's ratios are compared
        // below.
        for (std::size_t k = 0; k < size; ++k) m.intensity[k] = first != 0.0 ? peaks[k].intensity / first : peaks[k].intensity;
        // The gaps keep their sign, so positions must ascend for the couplings to be positive.
        for (std::size_t k = 1; k < size; ++k) m.coupling.push_back(points_to_hz(header, (*m.s)[k] - (*m.s)[k - 1]));
        // multiplet_lsq reads n values from the ratios, so a kind with fewer ratios than lines
        // must be skipped; lsq then keeps its initial value.
        if (kind != nullptr && kind->ratios.size() >= size) m.lsq = multiplet_lsq(kind->ratios.data(), m.intensity.data(), n);
        str_copy_n(m.name, kind != nullptr ? kind->short_name : kMultipletNoKindName, sizeof m.name);
        // Must follow the coupling loop, since the text is formed from the couplings.
        multiplet_build_j_info(&m);
        return m;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The components are consumed: after success the caller's array holds moved-from records. The
// depth comes from the first component alone, so all of them should have the same depth.
std::optional<Multiplet> make_multiplet_of_multiplets(const SpectrumHeader* header, const MultipletKind* kind,
                                                      Multiplet* components, int n) {
    if (components == nullptr || n < 1) return std::nullopt;
    try {
        Multiplet m;
        const auto size = static_cast<std::size_t>(n);
        m.depth = components[0].depth + 1;
        m.description = kind;
        m.n_peaks = n;
        m.n_coupling = n - 1;
        m.s = std::make_shared<std::vector<float>>(size, 0.0f);
        m.intensity.assign(size, 0.0);
        double centre_sum = 0.0;
        for (std::size_t k = 0; k < size; ++k) {
            // Here the intensities stay as raw sums of the components, unlike the relative values
            // of a multiplet made from peaks, and lsq is not computed.
            m.intensity[k] = components[k].intensity_sum;
            m.intensity_sum += components[k].intensity_sum;
            (*m.s)[k] = components[k].center;
            centre_sum += components[k].center;
        }
        m.center = static_cast<float>(centre_sum / n);
        // The absolute gap is used, so components need not come in ascending order of their
        // centres.
        for (std::size_t k = 1; k < size; ++k)
            m.coupling.push_back(points_to_hz(header, std::fabs((*m.s)[k] - (*m.s)[k - 1])));
        // The name runs from the outer kind to the inner one by putting the new short name before
        // the first component's name. It has to be formed before the components are moved away
        // below.
        std::string name = kind != nullptr ? std::string(kind->short_name) + components[0].name : kMultipletNoKindName;
        str_copy_n(m.name, name, sizeof m.name);
        // With the room reserved up front, the pushes below do not reallocate while components are
        // being moved.
        m.sub.reserve(size);
        for (std::size_t k = 0; k < size; ++k) m.sub.push_back(std::move(components[k]));
        m.n_multiplet = n;
        multiplet_build_j_info(&m);
        return m;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The return value carries no information; *found alone tells whether *result was set. An empty
// selection and exhausted memory both leave it 0.
int multiplet_classify(const SpectrumHeader* header, const PeakRecord* peaks, int peak_count,
                       const int32_t* selection, double tolerance, Multiplet* result, int* found) {
    if (found != nullptr) *found = 0;
    if (peaks == nullptr || peak_count <= 0) return 0;
    try {
        const Selection sel = collect_selection(peaks, peak_count, selection);
        if (sel.peaks.empty()) return 0;
        const Classifier c{header, sel, tolerance};
        const MultipletKind* kind = nullptr;
        bool tree_built = false;
        std::optional<Multiplet> m = c.classify(&kind, &tree_built);
        // Covers the first-order kinds and the lines that fit no pattern, where kind is null. When
        // a tree was attempted but failed, m stays empty and nothing is reported as found.
        if (!tree_built)
            m = make_multiplet_from_peaks(header, kind, sel.peaks.data(), sel.indices.data(),
                                          static_cast<int>(sel.peaks.size()));
        if (!m) return 0;
        if (result != nullptr) *result = std::move(*m);
        if (found != nullptr) *found = 1;
    } catch (const std::bad_alloc&) {
        if (found != nullptr) *found = 0;
    }
    return 0;
}

int multipletCreateFromPeaklist(ViewerObject* object, int i, const int32_t* selection, double j_max,
                                double coupling_tolerance, double intensity_tolerance, int mode) {
    // A null selection would make collect_selection take every peak, so classifying requires an
    // explicit one; the search in the other mode accepts null.
    if (mode == 1 && selection == nullptr) {
        msg_info(kMultipletCreateFailed);
        return -1;
    }
    std::vector<Multiplet>* list = multiplet_list_ref(object, i);
    if (list == nullptr) return -1;
    std::vector<const MultipletKind*> kinds;
    int kind_count = 0;
    init_multiplet_kinds(&kinds, &kind_count);
    std::vector<Multiplet> added;
    int added_count = 0;
    if (mode == 1) {
        Multiplet m;
        int found = 0;
        multiplet_classify(object_data_header(object, i), peak_list(object, i), peak_count(object, i), selection,
                           coupling_tolerance, &m, &found);
        // Finding nothing is not an error here: added stays empty and the function returns 0.
        if (found) {
            added.push_back(std::move(m));
            added_count = 1;
        }
    } else if (multiplet_search_data_set(object, i, nullptr, selection, j_max, intensity_tolerance,
                                         coupling_tolerance, kinds, &added, &added_count) < 0) {
        return -1;
    }
    // Appended to a copy so that the data set's list stays as it was when
    // memory runs out.
    try {
        std::vector<Multiplet> next = *list;
        int count = static_cast<int>(next.size());
        for (int k = 0; k < added_count && k < static_cast<int>(added.size()); ++k) {
            // With 0 for replace_components existing entries of the data set are kept, even those
            // sharing positions. An early return drops the copy and leaves the data set's list
            // untouched.
            if (add_multiplet(&next, &count, added[static_cast<std::size_t>(k)], 0) != 0) return -1;
        }
        // The swap allocates nothing, so once the copy is complete the exchange cannot fail
        // halfway.
        list->swap(next);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    mark_multiplets_changed(object, i);
    return added_count;
}
