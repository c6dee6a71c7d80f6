#include "display/mirror_filter.h"

#include <cstdlib>
#include <vector>

#include "data/fb_lib.h"
#include "data/list_sorts.h"

namespace {

constexpr int kNoDistance = 1 << 30;

// Sorts the entries 0 .. count-1 by their axis-2 point; the guards stay.
void sort_by_axis2(ColumnPeakList* list, int count) {
    qsort_int_columns(list->column(1), list->column(1) + count - 1, 1, 1, kPlistLength);
}

// Sorts by the axis-1 point and removes the entries marked with 0.
void drop_marked(ColumnPeakList* list, int* count) {
    plist_sort(list->column(0), list->column(0) + *count - 1, kPlistLength);
    plist_compact(list, count, 1);
}

// The end (exclusive) of the run of peaks from first on that share the
// axis-2 point of first; the end guard ends every run.
int run_end(const ColumnPeakList* list, int first, int count) {
    int end = first + 1;
    while (end < count - 1 && list->at(1, end) == list->at(1, first)) ++end;
    return end;
}

// Marks every peak of a column that has no mirror partner in its column.
void mark_lone_peaks(ColumnPeakList* list, int count, int size) {
    std::vector<char> lone(static_cast<std::size_t>(count), 0);
    const std::int32_t* w1 = list->column(0);
    for (int first = 1; first < count - 1;) {
        const int end = run_end(list, first, count);
        for (int i = first; i < end; ++i)
            lone[static_cast<std::size_t>(i)] = extrema_near(w1 + first, w1 + end, w1[i], size) ? 0 : 1;
        first = end;
    }
    for (int i = 1; i < count - 1; ++i)
        if (lone[static_cast<std::size_t>(i)]) list->at(0, i) = 0;
}

// Marks every column that comes too close to the entry after it.
void mark_close_columns(ColumnPeakList* list, int count, int min_distance) {
    std::int32_t* w1 = list->column(0);
    for (int first = 1; first < count - 1;) {
        const int end = run_end(list, first, count);
        if (!extrema_min_distance_ok(w1 + first, w1 + end, min_distance))
            for (int i = first; i < end; ++i) w1[i] = 0;
        first = end;
    }
}

}  // namespace

int extrema_near(const std::int32_t* first, const std::int32_t* end, int p, int size) {
    if (!first || !end) return 0;
    for (const std::int32_t* e = first; e < end; ++e)
        if (std::llabs(static_cast<long long>(*e) + p - size) < kMirrorTolerance) return 1;
    return 0;
}

int extrema_min_distance_ok(const std::int32_t* first, const std::int32_t* end, int limit) {
    if (!first || !end) return 1;
    long long smallest = kNoDistance;
    for (const std::int32_t* e = first; e < end; ++e) {
        const long long d = std::llabs(static_cast<long long>(*e) - *end);
        if (d < smallest) smallest = d;
    }
    return smallest >= limit ? 1 : 0;
}

void extrema_drop_close(const SpectrumHeader* header, ColumnPeakList* list, int* count, int min_distance) {
    if (!header || !list || !count || *count < 3 || *count > kPlistLength) return;
    sort_by_axis2(list, *count);
    mark_lone_peaks(list, *count, header->SI[0]);
    drop_marked(list, count);
    if (min_distance <= 0 || *count < 3) return;
    sort_by_axis2(list, *count);
    mark_close_columns(list, *count, min_distance);
    drop_marked(list, count);
}
