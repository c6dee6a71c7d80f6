/*
 * Sorts peak records, list columns and key arrays in place by handing one shared quicksort,
 * hoare_sort, a set of small callbacks: read a key, test whether an element belongs before or
 * after a pivot value, and swap two elements. The direction of a sort lies only in how the two
 * tests are written, and whatever must stay with a key travels inside the swap. A separate step
 * closes the gaps left by deleted list entries.
 */
#include "data/list_sorts.h"

#include <cstdlib>
#include <utility>

#include "data/qsort_core.h"

namespace {

using patterns_detail::hoare_sort;

// Both tests come from the one less, the second with its arguments exchanged, so less alone sets
// the direction. It must be strict: an element equal to the pivot then passes neither test.
template <class Key, class Less>
void sort_ms(MsPeakEntry* r, int first, int last, Key key, Less less) {
    if (!r || first >= last) return;
    hoare_sort(
        first, last, [&](long i) { return key(r[i]); },
        [&](long i, double p) { return less(key(r[i]), p); },
        [&](long i, double p) { return less(p, key(r[i])); },
        [&](long i, long j) { std::swap(r[i], r[j]); });
}

// Widened to 64 bits before the sign is dropped, because the magnitude of -2147483648 does not fit
// in an int32.
std::int64_t sort_magnitude(std::int32_t v) { return std::llabs(static_cast<long long>(v)); }

}  // namespace

void qsort_ms_peaks_by_intensity(MsPeakEntry* records, int first, int last) {
    sort_ms(
        records, first, last, [](const MsPeakEntry& e) { return e.intensity; },
        [](double a, double b) { return a > b; });
}

void qsort_ms_entries_by_first(MsPeakEntry* records, int first, int last) {
    sort_ms(
        records, first, last, [](const MsPeakEntry& e) { return e.mass; },
        [](double a, double b) { return a < b; });
}

void qsort_ms_peaks_by_time(MsPeakEntry* records, int first, int last) {
    sort_ms(
        records, first, last, [](const MsPeakEntry& e) { return e.retention_time; },
        [](double a, double b) { return a < b; });
}

void clist_sort_members(std::int32_t* first, std::int32_t* last) {
    if (!first || !last || last <= first) return;
    std::int32_t* p = first;
    hoare_sort(
        0, static_cast<long>(last - first), [&](long i) { return sort_magnitude(p[i]); },
        [&](long i, std::int64_t m) { return sort_magnitude(p[i]) > m; },
        [&](long i, std::int64_t m) { return sort_magnitude(p[i]) < m; },
        [&](long i, long j) {
            std::swap(p[i], p[j]);
            // The negative offsets need p to point into column 2; from column 0 or 1 they would
            // reach before the list.
            std::swap(p[i - kPlistLength], p[j - kPlistLength]);
            std::swap(p[i - 2 * kPlistLength], p[j - 2 * kPlistLength]);
        });
}

void qsort_int_desc_pair(std::int32_t* keys, std::int32_t* companion, int first, int last) {
    if (!keys || !companion || first >= last) return;
    hoare_sort(
        first, last, [&](long i) { return keys[i]; }, [&](long i, std::int32_t p) { return keys[i] > p; },
        [&](long i, std::int32_t p) { return keys[i] < p; },
        [&](long i, long j) {
            std::swap(keys[i], keys[j]);
            std::swap(companion[i], companion[j]);
        });
}

void qsort_double_pair(double* keys, std::int32_t* companion, int first, int last) {
    if (!keys || !companion || first >= last) return;
    hoare_sort(
        first, last, [&](long i) { return keys[i]; }, [&](long i, double p) { return keys[i] > p; },
        [&](long i, double p) { return keys[i] < p; },
        [&](long i, long j) {
            std::swap(keys[i], keys[j]);
            std::swap(companion[i], companion[j]);
        });
}

void qsort_doubles(double* keys, int first, int last) {
    if (!keys || first >= last) return;
    hoare_sort(
        first, last, [&](long i) { return keys[i]; }, [&](long i, double p) { return keys[i] < p; },
        [&](long i, double p) { return keys[i] > p; }, [&](long i, long j) { std::swap(keys[i], keys[j]); });
}

void plist_sort(std::int32_t* first, std::int32_t* last, long stride) {
    qsort_int_columns(first, last, 2, 0, stride);
}

void qsort_int_columns(std::int32_t* first, std::int32_t* last, int n_after, int n_before, long stride) {
    if (!first || !last || last <= first || n_after < 0 || n_before < 0) return;
    std::int32_t* p = first;
    hoare_sort(
        0, static_cast<long>(last - first), [&](long i) { return p[i]; },
        [&](long i, std::int32_t k) { return p[i] < k; }, [&](long i, std::int32_t k) { return p[i] > k; },
        [&](long i, long j) {
            std::swap(p[i], p[j]);
            // With n_after 1, n_before 1 and stride 65536, swapping rows 3 and 8 also exchanges
            // offsets 65539 and 65544, and -65533 and -65528, counted from first.
            for (long c = 1; c <= n_after; ++c) std::swap(p[i + c * stride], p[j + c * stride]);
            for (long c = 1; c <= n_before; ++c) std::swap(p[i - c * stride], p[j - c * stride]);
        });
}

void plist_compact(ColumnPeakList* list, int* n, int start) {
    if (!list || !n || *n < 0 || *n > kPlistLength || start < 0 || start > *n) return;
    int kept = start;
    for (int i = start; i < *n; ++i) {
        // kept is the next free slot and never passes i, so no entry is overwritten before it is
        // read. Column 0 values 5, 0, 7, -1 from start 0 become 5, 7 with *n = 2; the slots behind
        // keep their old contents.
        if (list->at(0, i) <= 0) continue;
        if (kept != i)
            for (int c = 0; c < 3; ++c) list->at(c, kept) = list->at(c, i);
        ++kept;
    }
    *n = kept;
}
