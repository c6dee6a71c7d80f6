#pragma once
// The quicksort shared by the list sorts: Hoare partition around the element
// at the middle index (lo + hi) / 2, inclusive bounds, not stable. The
// smaller part is sorted by recursion and the larger one by the loop, so the
// depth stays logarithmic.
//
//   before(i, pivot) : key i lies before the pivot key in the sort order
//   after(i, pivot)  : key i lies after it
//   pivot_of(i)      : the key of element i (copied)
//   swap(i, j)       : exchanges elements i and j and what moves along
namespace patterns_detail {

template <class PivotOf, class Before, class After, class Swap>
void hoare_sort(long lo, long hi, PivotOf pivot_of, Before before, After after, Swap swap) {
    while (lo < hi) {
        long i = lo;
        long j = hi;
        const auto pivot = pivot_of(lo + (hi - lo) / 2);
        while (i <= j) {
            while (i < hi && before(i, pivot)) ++i;
            while (j > lo && after(j, pivot)) --j;
            if (i <= j) {
                if (i != j) swap(i, j);
                ++i;
                --j;
            }
        }
        // Parts lo..j and i..hi.
        if (j - lo < hi - i) {
            if (lo < j) hoare_sort(lo, j, pivot_of, before, after, swap);
            lo = i;
        } else {
            if (i < hi) hoare_sort(i, hi, pivot_of, before, after, swap);
            hi = j;
        }
    }
}

}  // namespace patterns_detail
