// Layout checks, the key sorts and the area filter of column peak lists.
#include <cstdio>
#include <cstring>
#include <utility>

#include "patterns/list_lib.h"
#include "data/qsort_core.h"

namespace {

using patterns_detail::hoare_sort;

// Sorts keys[first .. last] with companion[i] moving along; `precedes(a, b)`
// is true when key a comes before key b in the wanted order.
template <class Key, class Precedes>
void sort_key_pairs(Key* keys, std::int32_t* companion, int first, int last, Precedes precedes) {
    // A range of one entry or none is already in order, which covers an empty list given as first
    // 0, last -1.
    if (!keys || first >= last) return;
    hoare_sort(
        first, last, [&](long i) { return keys[i]; }, [&](long i, const Key& p) { return precedes(keys[i], p); },
        [&](long i, const Key& p) { return precedes(p, keys[i]); },
        [&](long i, long j) {
            std::swap(keys[i], keys[j]);
            // The companion entry moves in the same step, so it stays paired with its key.
            if (companion) std::swap(companion[i], companion[j]);
        });
}

// Byte-wise comparison with a null text counting as "".
int compare_texts(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : ""); }

// An index outside the block prints nothing, so a caller can pass n even when n equals
// kPlistLength.
void print_item(const char* label, const ColumnPeakList* list, int i) {
    if (i < 0 || i >= kPlistLength) return;
    std::printf("%s=%5d %5d %10d\n", label, list->at(0, i), list->at(1, i), list->at(2, i));
}

}  // namespace

// The layout holds when entry 0 and entry n - 1 each have equal values in columns 0 and 1 and
// these two values are opposite, such as -G, -G and G, G. The negation is done in 64 bits because
// the smallest 32-bit integer has no positive counterpart in 32 bits.
int plist_check_layout(const ColumnPeakList* list, int n) {
    if (!list) return -1;
    const bool count_ok = n >= 2 && n <= kPlistLength;
    if (count_ok && list->at(0, 0) == list->at(1, 0) && list->at(0, n - 1) == list->at(1, n - 1) &&
        static_cast<std::int64_t>(list->at(0, 0)) == -static_cast<std::int64_t>(list->at(0, n - 1)))
        return 0;
    std::printf("Error, list layout wrong !\n");
    std::printf("npeaks   =%d\n", n);
    // Only entries inside the block are shown.
    print_item("item/0   ", list, 0);
    if (count_ok) {
        print_item("item/n-2 ", list, n - 2);
        print_item("item/n-1 ", list, n - 1);
        print_item("item/n   ", list, n);
    }
    return -1;
}

// Entry 0 is left out, but the end guard is compared: n = 4 checks entry 2 against 1 and entry 3
// against 2. Equal neighbours pass, and fewer than three entries count as sorted.
int plist_check_sorted(const ColumnPeakList* list, int n, int column) {
    if (!list || column < 0 || column > 2 || n > kPlistLength) return -1;
    if (n < 3) return 0;
    const std::int32_t* c = list->column(column);
    for (int i = 2; i < n; ++i) {
        if (c[i] < c[i - 1]) {
            std::printf("Error, plist (%d peaks) not sorted to increasing values !\n", n);
            return -1;
        }
    }
    return 0;
}

void qsort_int_asc_pair(std::int32_t* keys, std::int32_t* companion, int first, int last) {
    sort_key_pairs(keys, companion, first, last, [](std::int32_t a, std::int32_t b) { return a < b; });
}

void qsort_ints(std::int32_t* keys, int first, int last) {
    sort_key_pairs(keys, nullptr, first, last, [](std::int32_t a, std::int32_t b) { return a < b; });
}

void qsort_float_asc_pair(float* keys, std::int32_t* companion, int first, int last) {
    sort_key_pairs(keys, companion, first, last, [](float a, float b) { return a < b; });
}

void qsort_float_desc_pair(float* keys, std::int32_t* companion, int first, int last) {
    sort_key_pairs(keys, companion, first, last, [](float a, float b) { return a > b; });
}

// The pivot is the text pointer of the middle entry, taken once per
// partition: swapping that entry does not change the pivot text.
void qsort_strings(const char** keys, std::int32_t* companion, int first, int last) {
    // A positive comparison puts the greater text first, so "a", null, "c" becomes "c", "a", null.
    sort_key_pairs(keys, companion, first, last,
                   [](const char* a, const char* b) { return compare_texts(a, b) > 0; });
}

// The cast selects the overload above; only pointers are swapped, the characters are not written.
void qsort_strings(char** keys, std::int32_t* companion, int first, int last) {
    qsort_strings(const_cast<const char**>(keys), companion, first, last);
}

// The range must leave out the guards, 1 .. n - 2 for n entries, or they are sorted in among the
// peaks. The key pointer refers to the list itself, so comparisons see earlier swaps.
void plist_sort_by_column(ColumnPeakList* list, std::int32_t* companion, int first, int last, int column) {
    if (!list || column < 0 || column > 2 || first < 0 || last >= kPlistLength || first >= last) return;
    const std::int32_t* key = list->column(column);
    hoare_sort(
        first, last, [&](long i) { return key[i]; }, [&](long i, std::int32_t p) { return key[i] < p; },
        [&](long i, std::int32_t p) { return key[i] > p; },
        [&](long i, long j) {
            // Swapping the three columns together keeps each peak's values in one row.
            for (int c = 0; c < 3; ++c) std::swap(list->at(c, static_cast<int>(i)), list->at(c, static_cast<int>(j)));
            if (companion) std::swap(companion[i], companion[j]);
        });
}

// Works in place: kept never exceeds i, so no unread peak is overwritten. With *n = 5 and peaks 1
// and 3 inside, they end up in entries 1 and 2, the guard goes to entry 3 and *n becomes 4.
void plist_filter(const float* areas, int n_areas, std::int32_t* list, long stride, int* n) {
    if (!list || !n || stride < 2 || *n < 2 || *n > stride) return;
    if (n_areas < 0 || (n_areas > 0 && !areas)) return;
    std::int32_t* col0 = list;
    std::int32_t* col1 = list + stride;
    std::int32_t* col2 = list + 2 * stride;
    int kept = 0;
    for (int i = 1; i <= *n - 2; ++i) {
        const float w1 = static_cast<float>(col0[i]);
        const float w2 = static_cast<float>(col1[i]);
        bool inside = false;
        // One matching box is enough; with no boxes every peak is dropped and only the two guards
        // remain.
        for (int a = 0; a < n_areas && !inside; ++a) {
            const float* box = areas + 4L * a;
            // A box is four floats, low and high for column 0, then low and high for column 1,
            // with the limits included.
            inside = w1 >= box[0] && w1 <= box[1] && w2 >= box[2] && w2 <= box[3];
        }
        if (!inside) continue;
        // Counting up before the copy leaves the start guard in entry 0 untouched.
        ++kept;
        col0[kept] = col0[i];
        col1[kept] = col1[i];
        col2[kept] = col2[i];
    }
    // The end guard after the last kept peak.
    col0[kept + 1] = kPlistGuard;
    col1[kept + 1] = kPlistGuard;
    col2[kept + 1] = 0;
    *n = kept + 2;
}

void plist_filter(const float* areas, int n_areas, ColumnPeakList* list, int* n) {
    if (!list) return;
    plist_filter(areas, n_areas, list->data, kPlistLength, n);
}
