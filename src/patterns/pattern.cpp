/*
 * Creates, copies and edits patterns, finds their items by ppm position, and compares, joins and
 * merges items. Edits go through used_items, which bounds the stored count by the real array, and
 * growth goes through reserve_items, which sizes the array before an item is written. The
 * functions working on a point locate the item with pattern_item_at and then change it in place.
 * Merging copies the items of the listed patterns into a working set, joins matches there and
 * builds a new pattern from the result, so the listed patterns stay as they are.
 */
#include "patterns/pattern.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "forms/edit_lib_1.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr std::size_t kPatternNameMax = kPatternTextSize - 1;

// The high bound of pair k of an item of a pattern of dimension dim (low
// follows it).
float* pair_of(PatternItem& it, int dim, int k) {
    // A DIM 1 item has its one pair in w2 whatever k is. The result is used as b[0] and b[1], so
    // each low field must directly follow its high field in PatternItem.
    if (dim == 1) return &it.w2_high;
    if (k == 0) return &it.w1_high;
    if (k == 1) return &it.w2_high;
    return &it.w3_high;
}

// Pairs of the operations below DIM: at most 3, none for DIM 0 or less.
int pairs_below_dim(int dim) { return std::clamp(dim, 0, 3); }

// The count is clamped to the array, so loops bounded by this value cannot index past items even
// when count is larger or negative.
int used_items(const Pattern& p) { return std::clamp<int>(p.count, 0, static_cast<int>(p.items.size())); }

void copy_text(char* dst, const char* src) { str_copy_n(dst, src ? src : "", kPatternTextSize); }

// Count, capacity, modified and the items are left out on purpose: each caller sets those to suit
// its own result.
void copy_header(const Pattern& src, Pattern& dst) {
    copy_text(dst.name, src.name);
    copy_text(dst.group, src.group);
    copy_text(dst.coor_file, src.coor_file);
    copy_text(dst.description, src.description);
    copy_text(dst.author, src.author);
    dst.origin = src.origin;
    dst.dim = src.dim;
}

// Grows the item array to hold n items (capacity + 1 slots). false when
// memory runs out (nothing changed).
bool reserve_items(Pattern& p, int n) {
    // Both conditions matter: the array must really have the capacity + 1 slots that the capacity
    // field promises, or it is resized even when n fits.
    if (n <= p.capacity && p.items.size() >= static_cast<std::size_t>(p.capacity) + 1) return true;
    const int capacity = std::max(p.capacity, pattern_capacity_for(n));
    try {
        p.items.resize(static_cast<std::size_t>(capacity) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The capacity is stored only after the resize succeeded, so a failed allocation leaves field
    // and array in agreement.
    p.capacity = capacity;
    return true;
}

// Equal or reversed bounds contain nothing, so a zero-width range is never hit.
bool strictly_inside(float v, float low, float high) { return low < v && v < high; }

}  // namespace

int pattern_item_centres(const Pattern& p, std::span<float> out) {
    const int pairs = p.dim <= 0 ? 2 : std::min(p.dim, 3);
    const int count = used_items(p);
    std::size_t n = 0;
    for (int i = 0; i < count; ++i) {
        // A copy, because pair_of takes a mutable reference and p is const.
        PatternItem it = p.items[static_cast<std::size_t>(i)];
        for (int k = 0; k < pairs; ++k) {
            // A short out ends the output early, possibly between two pairs of one item; the
            // return value tells how many values are valid.
            if (n >= out.size()) return static_cast<int>(n);
            const float* b = pair_of(it, p.dim <= 0 ? 2 : p.dim, k);
            out[n++] = (b[0] + b[1]) / 2;
        }
    }
    return static_cast<int>(n);
}

// --- records ----------------------------------------------------------------------------

int pattern_capacity_for(int n) {
    const std::size_t item = sizeof(PatternItem);
    const std::size_t bytes = static_cast<std::size_t>(std::max(n, 0)) * item;
    // The + 1 adds a block even when the bytes fill whole blocks exactly, which keeps the result
    // at n or above. If an item took 100 bytes, n = 41 would need 4100 bytes, so 2 blocks of 4096,
    // and 8192 / 100 gives 81 items. For n = 0 one block remains.
    const std::size_t blocks = bytes / kPatternBlockBytes + 1;
    return static_cast<int>(blocks * kPatternBlockBytes / item);
}

// Only the template's header and count are taken over, not its item contents; a caller who wants
// those uses pattern_copy or fills them in afterwards.
Pattern* pattern_new(const Pattern* templ) {
    try {
        auto p = std::make_unique<Pattern>();
        p->dim = 2;
        if (templ) copy_header(*templ, *p);
        if (!p->name[0]) copy_text(p->name, "undefined");
        const int count = templ ? std::max(templ->count, 0) : 0;
        p->capacity = pattern_capacity_for(count);
        p->items.resize(static_cast<std::size_t>(p->capacity) + 1);
        p->count = count;
        p->modified = 0;
        return p.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The local unique_ptr takes over the raw pointer and deletes the pattern when the function ends.
void pattern_free(Pattern* p) { std::unique_ptr<Pattern> owned(p); }

Pattern* pattern_copy(const Pattern* p) {
    if (!p) return nullptr;
    try {
        auto copy = std::make_unique<Pattern>(*p);
        // The copied vector may be shorter or longer than capacity + 1; raising the capacity to
        // the used items and resizing restores that relation without losing a used item.
        copy->capacity = std::max(copy->capacity, used_items(*p));
        copy->items.resize(static_cast<std::size_t>(copy->capacity) + 1);
        return copy.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Pattern* pattern_copy_into(const Pattern* src, Pattern* dst) {
    if (!src || !dst) return nullptr;
    if (src == dst) return dst;
    const int n = used_items(*src);
    // The array grows before the header, count or modified flag change, so running out of memory
    // here leaves dst whole.
    if (!reserve_items(*dst, n)) return nullptr;
    try {
        std::copy_n(src->items.begin(), n, dst->items.begin());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    copy_header(*src, *dst);
    dst->count = src->count;
    dst->modified = src->modified;
    return dst;
}

Pattern* pattern_resize(Pattern* p, int n) {
    if (!p) return nullptr;
    n = std::max(n, 0);
    const int old = used_items(*p);
    if (!reserve_items(*p, n)) return nullptr;
    // Shrinking only lowers the count and leaves old data in the slots behind it, so slots coming
    // back into use must be cleared here.
    for (int i = old; i < n; ++i) p->items[static_cast<std::size_t>(i)] = PatternItem{};
    p->count = n;
    return p;
}

Pattern* pattern_add_item(Pattern* p, std::span<const float> coordinates, const char* name) {
    if (!p) return nullptr;
    const int n = used_items(*p);
    if (!reserve_items(*p, n + 1)) return nullptr;
    PatternItem& it = p->items[static_cast<std::size_t>(n)];
    // The slot may hold data from before a shrink, so it is reset before the coordinates go in.
    it = PatternItem{};
    const int pairs = pairs_below_dim(p->dim);
    // A pair is taken only when both its values are present; the others stay zero. Three
    // coordinates for DIM 2 set the w1 pair and leave w2 at zero.
    for (int k = 0; k < pairs && 2 * k + 1 < static_cast<int>(coordinates.size()); ++k) {
        float* b = pair_of(it, p->dim, k);
        b[0] = coordinates[static_cast<std::size_t>(2 * k)];
        b[1] = coordinates[static_cast<std::size_t>(2 * k + 1)];
    }
    copy_text(it.name, name);
    p->count = n + 1;
    // This runs over the whole pattern, so earlier items with reversed bounds are put in order
    // too.
    pattern_normalise(p);
    p->modified = 1;
    return p;
}

void pattern_delete_item(Pattern* p, int i) {
    if (!p) return;
    const int n = used_items(*p);
    if (n == 0) return;
    if (i >= 0) {
        i = std::min(i, n - 1);
        // Later items move down one place and keep their order. With 4 items and i = 1, items 2
        // and 3 move to 1 and 2, slot 3 is cleared and the count becomes 3.
        std::move(p->items.begin() + i + 1, p->items.begin() + n, p->items.begin() + i);
        p->items[static_cast<std::size_t>(n - 1)] = PatternItem{};
        p->count = n - 1;
    }
    p->modified = 1;
}

void pattern_delete_last_item(Pattern* p) {
    if (p && used_items(*p) > 0) pattern_delete_item(p, used_items(*p) - 1);
}

// Where items overlap, the lowest index wins. The test expects the high bound to be the larger
// one, as pattern_normalise leaves it.
int pattern_item_at(const Pattern* p, const float point[2], int mode) {
    if (!p || !point) return -1;
    if (mode == 0) mode = 2;
    if (mode != 1 && mode != 2) return -1;
    const int n = used_items(*p);
    for (int i = 0; i < n; ++i) {
        const PatternItem& it = p->items[static_cast<std::size_t>(i)];
        const bool w2 = strictly_inside(point[1], it.w2_low, it.w2_high);
        if (w2 && (mode == 1 || strictly_inside(point[0], it.w1_low, it.w1_high))) return i;
    }
    return -1;
}

int pattern_item_rename_at(Pattern* p, const float point[2], int mode) {
    if (!p || used_items(*p) == 0) return -1;
    const int i = pattern_item_at(p, point, mode);
    if (i < 0) return -1;
    char* name = p->items[static_cast<std::size_t>(i)].name;
    // The answer goes into a separate buffer, so cancelling leaves the item's name untouched.
    char answer[kPatternTextSize];
    if (!ask_text("Pattern item name", "Pattern item name", name, answer, 40, sizeof answer)) return -1;
    copy_text(name, answer);
    return 0;
}

int pattern_item_delete_at(Pattern* p, const float point[2], int mode) {
    if (!p || used_items(*p) == 0) return -1;
    const int i = pattern_item_at(p, point, mode);
    if (i >= 0) pattern_delete_item(p, i);
    p->modified = 1;
    return i;
}

// The same offset on both bounds moves the box without changing its width. offsets must hold one
// value per pair, up to three.
void pattern_item_shift_at(Pattern* p, const float point[2], const float* offsets, int mode) {
    if (!p) return;
    const int i = pattern_item_at(p, point, mode);
    if (i >= 0 && offsets) {
        PatternItem& it = p->items[static_cast<std::size_t>(i)];
        for (int k = 0; k < pairs_below_dim(p->dim); ++k) {
            float* b = pair_of(it, p->dim, k);
            b[0] += offsets[k];
            b[1] += offsets[k];
        }
    }
    p->modified = 1;
}

namespace {

// Moves each bound outwards by half of the added width, which keeps the centre: 8 and 7 with
// factor 2 give d = 0.5, so 8.5 and 6.5. A factor below 1 makes d negative and narrows the pair.
// The larger bound must come first, otherwise growing would push the bounds towards each other.
void scale_pair(float* b, float factor) {
    const float d = std::fabs(b[0] - b[1]) * (factor - 1) / 2;
    b[0] += d;
    b[1] -= d;
}

}  // namespace

void pattern_item_scale_at(Pattern* p, const float point[2], const float* factors, int mode) {
    if (!p) return;
    const int i = pattern_item_at(p, point, mode);
    if (i >= 0 && factors) {
        PatternItem& it = p->items[static_cast<std::size_t>(i)];
        for (int k = 0; k < pairs_below_dim(p->dim); ++k) scale_pair(pair_of(it, p->dim, k), factors[k]);
    }
    p->modified = 1;
}

void pattern_item_scale(Pattern* p, int i, float factor) {
    if (!p || i < 0 || i >= used_items(*p)) return;
    PatternItem& it = p->items[static_cast<std::size_t>(i)];
    scale_pair(&it.w2_high, factor);
    if (p->dim != 1) scale_pair(&it.w1_high, factor);
}

// The w3 pair is not touched, and a second call restores the original boxes.
void pattern_transpose(Pattern* p) {
    if (!p) return;
    for (int i = 0; i < used_items(*p); ++i) {
        PatternItem& it = p->items[static_cast<std::size_t>(i)];
        std::swap(it.w1_high, it.w2_high);
        std::swap(it.w1_low, it.w2_low);
    }
}

void pattern_items_align(Pattern* p, int mode) {
    if (!p || (mode != 1 && mode != 2)) return;
    const int n = used_items(*p);
    if (n == 0) return;
    const PatternItem first = p->items[0];
    for (int i = 1; i < n; ++i) {
        PatternItem& it = p->items[static_cast<std::size_t>(i)];
        if (mode == 1) {
            it.w2_high = first.w2_high;
            it.w2_low = first.w2_low;
        } else {
            it.w1_high = first.w1_high;
            it.w1_low = first.w1_low;
        }
    }
}

// The hit test, the scaling and the overlap and nearness tests all read the first bound as the
// larger, so bounds from outside should pass through here first.
void pattern_normalise(Pattern* p) {
    if (!p) return;
    for (int i = 0; i < used_items(*p); ++i) {
        for (int k = 0; k < pairs_below_dim(p->dim); ++k) {
            float* b = pair_of(p->items[static_cast<std::size_t>(i)], p->dim, k);
            if (b[0] < b[1]) std::swap(b[0], b[1]);
        }
    }
}

void pattern_trim(Pattern* p) {
    if (!p) return;
    int n = used_items(*p);
    while (n > 0) {
        const PatternItem& it = p->items[static_cast<std::size_t>(n - 1)];
        // The first item with a non-zero bound ends the trimming, so all-zero items further
        // forward stay and keep their index.
        if (it.w1_high != 0 || it.w1_low != 0 || it.w2_high != 0 || it.w2_low != 0) break;
        p->items[static_cast<std::size_t>(--n)] = PatternItem{};
    }
    p->count = n;
}

// A result of 0 can also mean that all items share colour 0.
int pattern_colour(const Pattern* p) {
    if (!p || used_items(*p) == 0) return 0;
    const int colour = p->items[0].colour;
    for (int i = 1; i < used_items(*p); ++i)
        if (p->items[static_cast<std::size_t>(i)].colour != colour) return 0;
    return colour;
}

// --- lists --------------------------------------------------------------------------------

Pattern* pattern_find_by_name(Pattern* const* list, int n, const char* name) {
    if (!list || !name) return nullptr;
    for (int i = 0; i < n; ++i)
        if (list[i] && std::strcmp(list[i]->name, name) == 0) return list[i];
    return nullptr;
}

// The result counts all matches, even those that did not fit. With 5 matches and max 3, out gets
// three pointers and a null at out[3], and 5 is returned.
int patterns_collect_by_name(Pattern* const* list, int n, const char* name, Pattern** out, int max) {
    if (!list || !name) {
        if (out) out[0] = nullptr;
        return 0;
    }
    int found = 0;
    int stored = 0;
    for (int i = 0; i < n; ++i) {
        if (!list[i] || std::strcmp(list[i]->name, name) != 0) continue;
        ++found;
        if (out && stored < max) out[stored++] = list[i];
    }
    if (out) out[stored] = nullptr;
    return found;
}

int pattern_list_copy(Pattern* const* list, int n, Pattern** out) {
    if (!out) return 0;
    // A null list gives n null entries.
    for (int i = 0; i < n; ++i) out[i] = list ? list[i] : nullptr;
    out[std::max(n, 0)] = nullptr;
    return n;
}

// --- overlap, nearness, join and merge ----------------------------------------------------

namespace {

bool in_closed(float v, float low, float high) { return low <= v && v <= high; }

}  // namespace

// One order alone misses some cases: when b lies wholly inside a, no corner of a is in b and the
// answer is 0, while the swapped call finds b's corners in a. Callers therefore ask both ways.
int pattern_items_overlap(const PatternItem& a, const PatternItem& b) {
    const float w1[2] = {a.w1_high, a.w1_low};
    const float w2[2] = {a.w2_high, a.w2_low};
    for (float y : w1)
        for (float x : w2)
            if (in_closed(y, b.w1_low, b.w1_high) && in_closed(x, b.w2_low, b.w2_high)) return 1;
    const bool covers_w1 = a.w1_low <= b.w1_low && a.w1_high >= b.w1_high;
    const bool covers_w2 = a.w2_low <= b.w2_low && a.w2_high >= b.w2_high;
    // Catches boxes crossing like a plus sign, where no corner lies in the other box. With a at w1
    // 10 to 0, w2 6 to 4 and b at w1 6 to 4, w2 10 to 0, a covers b's w1 range and 6 lies within
    // b's w2 range.
    if (covers_w1 && in_closed(a.w2_high, b.w2_low, b.w2_high)) return 1;
    if (in_closed(a.w1_high, b.w1_low, b.w1_high) && covers_w2) return 1;
    return 0;
}

// Each pair counts once even if both orders match, but one item counts again for every partner it
// overlaps.
int patterns_overlap_count(const Pattern* p, const Pattern* q) {
    if (!p || !q) return 0;
    int n = 0;
    for (int i = 0; i < used_items(*p); ++i)
        for (int j = 0; j < used_items(*q); ++j) {
            const PatternItem& a = p->items[static_cast<std::size_t>(i)];
            const PatternItem& b = q->items[static_cast<std::size_t>(j)];
            if (pattern_items_overlap(a, b) || pattern_items_overlap(b, a)) ++n;
        }
    return n;
}

int pattern_items_near(const PatternItem& a, const PatternItem& b, float t) {
    const float wa = a.w1_high - a.w1_low;
    const float ha = a.w2_high - a.w2_low;
    const float c1 = (b.w1_high + b.w1_low) / 2;
    const float c2 = (b.w2_high + b.w2_low) / 2;
    return a.w1_low + t * wa < c1 && c1 < a.w1_high - t * wa && a.w2_low + t * ha < c2 && c2 < a.w2_high - t * ha;
}

std::vector<std::string> pattern_name_split(const char* name) {
    std::vector<std::string> parts;
    std::string_view rest(name ? name : "");
    // The limit applies to the parts kept: empty ones between commas are dropped without counting,
    // so "A,,B" gives A and B.
    while (!rest.empty() && parts.size() < 16) {
        const std::size_t comma = rest.find(',');
        const std::string_view part = rest.substr(0, comma);
        if (!part.empty()) parts.emplace_back(part);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return parts;
}

// Only w1, w2 and the name of a change; its w3 pair and colour stay. Joining "B,C" into "A,B"
// skips the known B and appends C, giving "A,B;C".
void pattern_items_join(PatternItem& a, const PatternItem& b) {
    a.w1_high = std::max(a.w1_high, b.w1_high);
    a.w1_low = std::min(a.w1_low, b.w1_low);
    a.w2_high = std::max(a.w2_high, b.w2_high);
    a.w2_low = std::min(a.w2_low, b.w2_low);
    if (!b.name[0]) return;
    if (!a.name[0]) {
        copy_text(a.name, b.name);
        return;
    }
    const std::vector<std::string> own = pattern_name_split(a.name);
    std::string name = a.name;
    for (const std::string& part : pattern_name_split(b.name)) {
        if (std::find(own.begin(), own.end(), part) != own.end()) continue;
        if (name.size() + 1 + part.size() > kPatternNameMax) {
            // The marker takes 4 characters, so 43 is the longest name that still holds it within
            // 47. The loop stops here even if a later part were short enough.
            if (name.size() <= 43) name += ";...";
            break;
        }
        name += ";" + part;
    }
    copy_text(a.name, name.c_str());
}

namespace {

// Working state of one merge. A tolerance of 0 or less means plain concatenation; above 0 items
// are joined, and with join_overlapping the tolerance serves only as that switch, not as a
// distance.
struct MergeRun {
    float tolerance;
    bool join_overlapping;
    std::vector<PatternItem> items;

    bool match(const PatternItem& a, const PatternItem& b) const {
        if (join_overlapping) return pattern_items_overlap(a, b) || pattern_items_overlap(b, a);
        return pattern_items_near(a, b, tolerance) || pattern_items_near(b, a, tolerance);
    }
    bool full() const { return items.size() >= static_cast<std::size_t>(kPatternMaxWorkingItems); }

    // Joins q's matching items into the working items and appends the rest.
    void take(const Pattern& q) {
        const int n = used_items(q);
        std::vector<char> taken(static_cast<std::size_t>(n), 0);
        if (tolerance > 0) {
            // An item of q may match several working items and is then joined into each. A working
            // item grows as it joins, so later items of q are compared with the enlarged box.
            for (PatternItem& i : items)
                for (int j = 0; j < n; ++j)
                    if (match(i, q.items[static_cast<std::size_t>(j)])) {
                        pattern_items_join(i, q.items[static_cast<std::size_t>(j)]);
                        taken[static_cast<std::size_t>(j)] = 1;
                    }
        }
        // Once the working set is full, the remaining items are dropped. Items of q matching each
        // other are both appended here and meet only in join_among_themselves.
        for (int j = 0; j < n && !full(); ++j)
            if (!taken[static_cast<std::size_t>(j)]) items.push_back(q.items[static_cast<std::size_t>(j)]);
    }

    // Joins matching working items among themselves; the first item stays.
    void join_among_themselves() {
        const std::size_t n = items.size();
        std::vector<char> marked(n, 0);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j)
                if (match(items[i], items[j])) {
                    pattern_items_join(items[i], items[j]);
                    marked[j] = 1;
                }
            // Looking back passes on growth to earlier items. With equal w1 ranges, overlap
            // matching and w2 ranges 0 to 2, 3 to 6 and 1 to 4, the first item joins the third and
            // becomes 0 to 4. The second then joins the third too, becomes 1 to 6, now matches the
            // first and is absorbed, leaving one item of 0 to 6.
            for (std::size_t j = 0; j < i; ++j)
                if (!marked[j] && match(items[i], items[j])) {
                    pattern_items_join(items[j], items[i]);
                    marked[i] = 1;
                }
        }
        std::vector<PatternItem> kept;
        for (std::size_t i = 0; i < n; ++i)
            if (i == 0 || !marked[i]) kept.push_back(std::move(items[i]));
        items = std::move(kept);
    }
};

// A name that does not fit is left out whole rather than cut, so the sign may stand without a name
// after it.
void append_merge_name(std::string& name, const Pattern& q, float tolerance) {
    if (name.size() < 46) name += tolerance > 0 ? "*" : "+";
    if (name.size() + std::strlen(q.name) <= kPatternNameMax) name += q.name;
}

}  // namespace

Pattern* pattern_merge_overlapping(Pattern* const* list, int n, float tolerance, int join_overlapping) {
    if (!list || n <= 0) return nullptr;
    const bool any_items = std::any_of(list, list + n, [](const Pattern* p) { return p && used_items(*p) > 0; });
    if (!any_items) return pattern_copy(list[0]);
    // The search ends inside the list because any_items has shown that at least one entry is not
    // null.
    int b = 0;
    while (!list[b]) ++b;
    const Pattern& base = *list[b];
    try {
        MergeRun run{tolerance, join_overlapping != 0, {}};
        const int base_items = std::min(used_items(base), kPatternMaxWorkingItems);
        run.items.assign(base.items.begin(), base.items.begin() + base_items);
        std::string name = base.name;
        // A full working set ends the loop before the next name is added, so patterns that
        // contributed nothing are not named.
        for (int k = b + 1; k < n && !run.full(); ++k) {
            if (!list[k]) continue;
            append_merge_name(name, *list[k], tolerance);
            run.take(*list[k]);
        }
        if (tolerance > 0) run.join_among_themselves();
        // The result takes the base's header and count; the resize then fits it to the merged
        // items, which may be fewer or more. PatternPtr frees it on the early return.
        PatternPtr result(pattern_new(&base));
        if (!result || !pattern_resize(result.get(), static_cast<int>(run.items.size()))) return nullptr;
        std::move(run.items.begin(), run.items.end(), result->items.begin());
        copy_text(result->name, name.c_str());
        // pattern_new has set modified to 0, so the base's flag is put back here.
        result->modified = base.modified;
        return result.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
