// Multiplet kinds, list operations and tree queries.
#include "patterns/Viewer_multiplet.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "data/fb_lib.h"
#include "data/shared_records.h"
#include "peaks/peak_queries.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// The line count is taken from the ratios, so the two cannot disagree.
MultipletKind make_kind(const char* name, const char* short_name, int32_t equal, std::vector<double> ratios,
                        std::vector<int32_t> classes) {
    MultipletKind k;
    str_copy_n(k.name, name, sizeof k.name);
    str_copy_n(k.short_name, short_name, sizeof k.short_name);
    k.equal_couplings = equal;
    k.n_lines = static_cast<int32_t>(ratios.size());
    k.ratios = std::move(ratios);
    k.coupling_class = std::move(classes);
    return k;
}

// The eight descriptors, made once and kept for the program's lifetime.
const std::array<MultipletKind, kMultipletKindCount>& kind_table() {
    // Indexed by MultipletKindId, so the order must follow that enum. The ratios of the
    // equal-coupling kinds are binomial coefficients. The four lines of "dd" have three spacings;
    // its classes 1, 2, 1 say that the first and last measure the same coupling.
    static const std::array<MultipletKind, kMultipletKindCount> kinds = {
        make_kind("singulet", "s", 1, {1}, {}),
        make_kind("doublet", "d", 1, {1, 1}, {}),
        make_kind("triplet", "t", 1, {1, 2, 1}, {}),
        make_kind("quartet", "q", 1, {1, 3, 3, 1}, {}),
        make_kind("quintett", "qin", 1, {1, 4, 6, 4, 1}, {}),
        make_kind("hexett", "h", 1, {1, 5, 10, 10, 5, 1}, {}),
        make_kind("septett", "sep", 1, {1, 6, 15, 20, 15, 6, 1}, {}),
        make_kind("doublet of doublets", "dd", 0, {1, 1, 1, 1}, {1, 2, 1}),
    };
    return kinds;
}

// The stored count is not trusted alone: a negative one reads as 0 and one beyond the vector is
// cut to its size, so loops over the result stay in range.
std::size_t coupling_count(const Multiplet& m) {
    return std::min(static_cast<std::size_t>(std::max(m.n_coupling, 0)), m.coupling.size());
}

// The positions are held through a pointer that may be null, which counts as no lines.
std::size_t line_count(const Multiplet& m) {
    const std::size_t n = static_cast<std::size_t>(std::max(m.n_peaks, 0));
    return m.s ? std::min(n, m.s->size()) : 0;
}

std::size_t component_count(const Multiplet& m) {
    return std::min(static_cast<std::size_t>(std::max(m.n_multiplet, 0)), m.sub.size());
}

// Two decimals, with a separator before every value but the first: 7.1 after 3 gives "3.00, 7.10".
void append_value(std::string* text, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%3.2f", value);
    if (!text->empty()) text->append(", ");
    text->append(buffer);
}

// Mean of the couplings per coupling class, in class order.
std::string class_means(const Multiplet& m, std::size_t n) {
    std::string text;
    const std::vector<int32_t>& classes = m.description->coupling_class;
    // There can be no more classes than couplings, so n bounds both loops. Couplings 7.0, 3.0 and
    // 7.2 with classes 1, 2, 1 give "7.10, 3.00"; class 3 has no members and is left out.
    for (std::size_t c = 1; c <= n; ++c) {
        double sum = 0.0;
        int members = 0;
        for (std::size_t k = 0; k < n && k < classes.size(); ++k) {
            if (classes[k] != static_cast<int32_t>(c)) continue;
            sum += m.coupling[k];
            ++members;
        }
        if (members > 0) append_value(&text, sum / members);
    }
    return text;
}

// The start values lose against the first positive weight, so no special case is needed for it.
struct WeightWalk {
    double sum = 0.0;
    double largest = 0.0;
    double smallest = DBL_MAX;
};

// Multiplies the ratios on the way down, so each final line gets the product along its path. A
// doublet of two triplets gives 1, 2, 1 twice: sum 8, largest 2, smallest 1.
void walk_weights(const Multiplet& m, double weight, WeightWalk* w) {
    const std::size_t components = component_count(m);
    const std::vector<double>* ratios = m.description ? &m.description->ratios : nullptr;
    if (components > 0) {
        for (std::size_t k = 0; k < components; ++k) {
            // A component without a ratio of its own counts with weight 1.
            const double factor = (ratios && k < ratios->size()) ? (*ratios)[k] : 1.0;
            walk_weights(m.sub[k], weight * factor, w);
        }
        return;
    }
    if (ratios == nullptr) {
        w->sum = -1.0;
        return;
    }
    for (double r : *ratios) {
        const double v = weight * r;
        w->sum += v;
        w->largest = std::max(w->largest, v);
        w->smallest = std::min(w->smallest, v);
    }
}

void volume_walk(const Multiplet& m, const PeakRecord* peaks, int peak_count, double* sum) {
    const std::size_t components = component_count(m);
    // Only the innermost multiplets add volume. A node with components does not add its own lines,
    // which would count the same signal again.
    if (components > 0) {
        for (std::size_t k = 0; k < components; ++k) volume_walk(m.sub[k], peaks, peak_count, sum);
        return;
    }
    const std::size_t n = line_count(m);
    for (std::size_t k = 0; k < n; ++k) {
        // Each line takes the volume of the peak nearest in position, so two lines nearest to one
        // peak add its volume twice. A negative index adds nothing.
        const int j = nearest_peak_index_w2(peaks, peak_count, (*m.s)[k]);
        if (j >= 0) *sum += peaks[j].volume;
    }
}

// Quicksort, largest key first, on the inclusive range lo to hi. Entries of a and b move along
// with their keys; an empty span is skipped. Equal keys may change their order.
void sort_descending(std::span<double> keys, std::span<int32_t> a, std::span<int32_t> b, int lo, int hi) {
    while (lo < hi) {
        // Copied by value because the swaps below can move the pivot element.
        const double pivot = keys[static_cast<std::size_t>(lo + (hi - lo) / 2)];
        int i = lo, j = hi;
        while (i <= j) {
            while (keys[static_cast<std::size_t>(i)] > pivot) ++i;
            while (keys[static_cast<std::size_t>(j)] < pivot) --j;
            // Equal positions are swapped and passed too, so i and j move in every round and the
            // loop ends. For 3, 9, 5 the pivot 9 is swapped to the front, and the rest is sorted
            // in the next round.
            if (i <= j) {
                std::swap(keys[static_cast<std::size_t>(i)], keys[static_cast<std::size_t>(j)]);
                if (!a.empty()) std::swap(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(j)]);
                if (!b.empty()) std::swap(b[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        }
        // Recurse into the smaller part, loop on the larger one.
        if (j - lo < hi - i) {
            // Recursing only into the shorter part keeps the call depth near log2 of the length,
            // even for badly split input.
            if (lo < j) sort_descending(keys, a, b, lo, j);
            lo = i;
        } else {
            if (i < hi) sort_descending(keys, a, b, i, hi);
            hi = j;
        }
    }
}

}  // namespace

// --- kinds ---------------------------------------------------------------------------

const MultipletKind* multiplet_kind(MultipletKindId id) {
    const int k = static_cast<int>(id);
    // Ids outside the table answer null. The pointers stay valid until the program ends and are
    // the same at each call, which lets kinds be compared by address.
    if (k < 0 || k >= kMultipletKindCount) return nullptr;
    return &kind_table()[static_cast<std::size_t>(k)];
}

int init_multiplet_kinds(std::vector<const MultipletKind*>* table, int* count) {
    (void)kind_table();
    // Listed from seven lines down to one; the doublet of doublets is not in the list. Either
    // output may be null.
    if (table != nullptr) {
        *table = {multiplet_kind(MultipletKindId::septett),  multiplet_kind(MultipletKindId::hexett),
                  multiplet_kind(MultipletKindId::quintett), multiplet_kind(MultipletKindId::quartet),
                  multiplet_kind(MultipletKindId::triplet),  multiplet_kind(MultipletKindId::doublet),
                  multiplet_kind(MultipletKindId::singulet)};
    }
    if (count != nullptr) *count = kMultipletSearchKindCount;
    return 0;
}

// Compares addresses, not contents, so a copy of a descriptor gives -1, as do null and kinds whose
// id lies beyond quintett.
int multiplet_kind_code(const MultipletKind* kind) {
    for (int code = 0; code <= static_cast<int>(MultipletKindId::quintett); ++code) {
        if (kind != nullptr && kind == multiplet_kind(static_cast<MultipletKindId>(code))) return code;
    }
    return -1;
}

const MultipletKind* multiplet_kind_for_code(int code) {
    // The same upper limit as in multiplet_kind_code, so a code from there leads back to its kind.
    if (code < 0 || code > static_cast<int>(MultipletKindId::quintett)) return nullptr;
    return multiplet_kind(static_cast<MultipletKindId>(code));
}

// --- list operations ----------------------------------------------------------------

bool multiplet_shares_positions(const Multiplet& a, const Multiplet& b) { return a.s != nullptr && a.s == b.s; }

int add_multiplet(std::vector<Multiplet>* list, int* count, const Multiplet& record, int replace_components) {
    if (list == nullptr) return -1;
    try {
        std::vector<char> removed(list->size(), 0);
        if (replace_components) {
            for (std::size_t c = 0; c < component_count(record); ++c) {
                for (std::size_t e = 0; e < list->size(); ++e) {
                    // An entry is replaced when it shares the position vector of one of the
                    // record's components. Equal values in separate vectors do not count as the
                    // same multiplet.
                    if (!removed[e] && multiplet_shares_positions((*list)[e], record.sub[c])) removed[e] = 1;
                }
            }
        }
        std::vector<Multiplet> next;
        // Room for the largest case, nothing removed plus the new record, so the vector does not
        // grow while entries are moved in.
        next.reserve(list->size() + 1);
        for (std::size_t e = 0; e < list->size(); ++e) {
            if (!removed[e]) next.push_back(std::move((*list)[e]));
        }
        next.push_back(record);
        // Nothing can fail from here on: the moved-from entries are dropped.
        list->swap(next);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The count after removal and adding: 5 entries, of which 2 are components of the new record,
    // leave 3 + 1 = 4.
    if (count != nullptr) *count = static_cast<int>(list->size());
    return 0;
}

void clear_multiplets(ViewerObject* object, int i) {
    std::vector<Multiplet>* list = multiplet_list_ref(object, i);
    if (list == nullptr) return;
    // The entries are released while the vector still holds them; clearing it first would leave
    // nothing to pass on.
    free_multiplet_list(list, static_cast<int>(list->size()));
    list->clear();
}

// --- tree queries -------------------------------------------------------------------

double points_to_hz(const SpectrumHeader* header, float distance) {
    // Uses the second axis. Width over size is ppm per point, and SF turns ppm into Hz: 8 points
    // at SF 500, width 16 and size 8192 are 7.8125 Hz. A missing header or a size of 0 gives 0.
    if (header == nullptr || header->SI[1] == 0) return 0.0;
    return static_cast<double>(distance) * header->SF[1] * header->width[1] / header->SI[1];
}

// The squared deviation relative to the measured values, so it does not depend on their common
// scale. Ideal 1, 2, 1 against measured 1, 1, 1 gives 1 / 3. Measured values that are all 0 give 0
// instead of a division by zero.
double multiplet_lsq(const double* ideal, const double* measured, int n) {
    double deviation = 0.0, norm = 0.0;
    for (int k = 0; k < n; ++k) {
        const double d = ideal[k] - measured[k];
        deviation += d * d;
        norm += measured[k] * measured[k];
    }
    return norm > 0.0 ? deviation / norm : 0.0;
}

void multiplet_build_j_info(Multiplet* m) {
    if (m == nullptr) return;
    // Cleared first, so a multiplet without couplings, or with several but no kind to group them
    // by, ends with an empty text and not an old one.
    m->j_info[0] = '\0';
    const std::size_t n = coupling_count(*m);
    if (m->n_coupling < 1 || n == 0) return;
    std::string text;
    if (n == 1) {
        append_value(&text, m->coupling[0]);
    } else if (m->description != nullptr && m->description->equal_couplings == 1) {
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k) sum += m->coupling[k];
        append_value(&text, sum / static_cast<double>(n));
    } else if (m->description != nullptr && !m->description->coupling_class.empty()) {
        text = class_means(*m, n);
    }
    str_copy_n(m->j_info, text.c_str(), sizeof m->j_info);
}

int multiplet_count_total(const Multiplet* list, int n) {
    if (list == nullptr || n <= 0) return 0;
    // Counts the list's own entries and then everything nested below them: two entries, one of
    // them with two components, give 4.
    int total = n;
    for (int k = 0; k < n; ++k) {
        const Multiplet& m = list[k];
        total += multiplet_count_total(m.sub.data(), static_cast<int>(component_count(m)));
    }
    return total;
}

int multiplet_volume_sum(const Multiplet& multiplet, const PeakRecord* peaks, int peak_count, double* sum) {
    // Summed in a local from 0, so the caller's value is replaced, not added to.
    double total = 0.0;
    volume_walk(multiplet, peaks, peak_count, &total);
    if (sum != nullptr) *sum = total;
    return 0;
}

// Appends to the vectors without clearing them, in the order of the components. The returned count
// is the same when either output is null.
int multiplet_collect_peaks(const Multiplet& m, std::vector<int32_t>* indices, std::vector<double>* positions) {
    const std::size_t components = component_count(m);
    if (components > 0) {
        int total = 0;
        for (std::size_t k = 0; k < components; ++k) total += multiplet_collect_peaks(m.sub[k], indices, positions);
        return total;
    }
    const std::size_t n = line_count(m);
    for (std::size_t k = 0; k < n; ++k) {
        // A line without a stored index gets -1, which keeps indices and positions in step.
        if (indices != nullptr) indices->push_back(k < m.peak_index.size() ? m.peak_index[k] : -1);
        if (positions != nullptr) positions->push_back((*m.s)[k]);
    }
    return static_cast<int>(n);
}

double multiplet_total_intensity(const Multiplet& m) {
    const std::size_t components = component_count(m);
    // With components, the node's own intensity_sum is ignored and the total comes from the
    // leaves.
    if (components == 0) return m.intensity_sum;
    double total = 0.0;
    for (std::size_t k = 0; k < components; ++k) total += multiplet_total_intensity(m.sub[k]);
    return total;
}

double multiplet_weight_extremes(const Multiplet& m, double* largest, double* smallest) {
    WeightWalk w;
    walk_weights(m, 1.0, &w);
    // Turns the weights into shares of the total: a triplet 1, 2, 1 has sum 4, so largest 0.5 and
    // smallest 0.25, and 0.5 is returned. Without a positive sum the values stay undivided and the
    // result is -1.
    if (w.sum > 0.0) {
        w.largest /= w.sum;
        w.smallest /= w.sum;
    }
    if (largest != nullptr) *largest = w.largest;
    if (smallest != nullptr) *smallest = w.smallest;
    return w.sum > 0.0 ? w.largest : -1.0;
}

// Only widens the range it is given, so the caller must set both ends first. A node's own lines
// and those of its components are both looked at.
void multiplet_extent(const Multiplet& m, float* lowest, float* highest) {
    const std::size_t n = line_count(m);
    for (std::size_t k = 0; k < n; ++k) {
        const float p = (*m.s)[k];
        if (lowest != nullptr && p < *lowest) *lowest = p;
        if (highest != nullptr && p > *highest) *highest = p;
    }
    for (std::size_t k = 0; k < component_count(m); ++k) multiplet_extent(m.sub[k], lowest, highest);
}

void multiplet_collect_j_info(const Multiplet& m, std::string* text) {
    if (text == nullptr) return;
    const Multiplet* node = &m;
    // Follows the first component only, level by level, and stops below a kind without equal
    // couplings. The text of m itself is not added, and each piece starts with a separator, so the
    // caller puts that text in front.
    while (component_count(*node) > 0 && node->description != nullptr && node->description->equal_couplings == 1) {
        node = &node->sub[0];
        text->append(", ");
        text->append(node->j_info);
    }
}

void multiplet_sort_range(std::span<double> keys, std::span<int32_t> a, std::span<int32_t> b, int lo, int hi) {
    // hi is inclusive, so it must be a valid index of keys and of each span that is not empty. A
    // range that fails is left unsorted, because the sort itself does not check its indices.
    if (lo < 0 || hi < lo) return;
    const auto last = static_cast<std::size_t>(hi);
    if (last >= keys.size() || (!a.empty() && last >= a.size()) || (!b.empty() && last >= b.size())) return;
    sort_descending(keys, a, b, lo, hi);
}
