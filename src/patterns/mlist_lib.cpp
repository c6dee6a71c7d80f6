/*
 * Looks up peaks in two layouts: UserPeak records behind a header record that carries the count,
 * and three int32 columns laid end to end. The record functions take their bound from
 * user_peak_count, so an oversized header count does not lead past the span. The column functions
 * require three full columns, track the smallest squared distance in 64 bits and answer from the
 * value column, with 0 for no match.
 */
#include "patterns/mlist_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "forms/edit_lib_1.h"
#include "toolkit/l_proc_lib.h"

namespace {

std::string_view peak_name_of(const UserPeak& p) {
    // strnlen stops after 47 characters, so a name that fills its field without a terminator still
    // gives a bounded view.
    return std::string_view(p.name, strnlen(p.name, static_cast<std::size_t>(kPeakNameMax)));
}

}  // namespace

int user_peak_count(std::span<const UserPeak> list) {
    if (list.empty() || list[0].number <= 0) return 0;
    // Record 0 is the header, so a span of 6 records whose header says 10 yields 5.
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(list[0].number), list.size() - 1));
}

int user_peak_index_by_name(std::span<const UserPeak> list, const char* name) {
    if (!name) return 0;
    const std::string_view wanted(name, strnlen(name, static_cast<std::size_t>(kPeakNameMax)));
    const int count = user_peak_count(list);
    for (int i = 1; i <= count; ++i)
        if (peak_name_of(list[static_cast<std::size_t>(i)]) == wanted) return i;
    return 0;
}

int peak_name_prompt(UserPeak* peak) {
    if (!peak) return 0;
    // The dialog copies the default into the destination first: the name
    // is handed over as a copy so the two never overlap.
    char old_name[sizeof peak->name];
    str_copy_n(old_name, peak->name, sizeof old_name);
    return ask_text("enter peak name :  ", "Peak name", old_name, peak->name, kPeakNameMax, sizeof peak->name);
}

int plist_nearest_2d(std::span<const std::int32_t> columns, int v, int u, int radius) {
    if (columns.size() < 3 * static_cast<std::size_t>(kPeakColumnLength)) return 0;
    const std::int32_t* first = columns.data();
    const std::int32_t* second = first + kPeakColumnLength;
    const std::int32_t* value = second + kPeakColumnLength;
    const std::int64_t r = radius == 0 ? 8 : std::abs(static_cast<std::int64_t>(radius));
    // A negative radius counts by its magnitude. With u = 100 and radius 0 the band is 92 up to
    // but excluding 108; 64-bit bounds keep u near the int limits from overflowing.
    const std::int64_t low = static_cast<std::int64_t>(u) - r, high = static_cast<std::int64_t>(u) + r;
    // Entry 0 is no peak: the start guard of a plist, the count of a pixel
    // list (which may well lie inside the searched band).
    int i = 1;
    while (i < kPeakColumnLength && first[i] < low) ++i;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    int best_index = -1;
    // Stopping at the first entry beyond the band relies on the ascending first column.
    for (; i < kPeakColumnLength && first[i] < high; ++i) {
        const std::int64_t du = static_cast<std::int64_t>(first[i]) - u;
        const std::int64_t dv = static_cast<std::int64_t>(second[i]) - v;
        const std::int64_t d2 = du * du + dv * dv;
        if (d2 < best) {
            best = d2;
            best_index = i;
        }
    }
    // With radius 8, offsets 6 and 5 give 61, below 64, and match; 6 and 6 give 72 and do not.
    return best_index >= 0 && best < r * r ? value[best_index] : 0;
}

int plist_nearest_1d(std::span<const std::int32_t> columns, int v, int n) {
    if (columns.size() < 3 * static_cast<std::size_t>(kPeakColumnLength)) return 0;
    const std::int32_t* second = columns.data() + kPeakColumnLength;
    const std::int32_t* value = second + kPeakColumnLength;
    const int entries = std::clamp(n, 0, kPeakColumnLength);
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    int best_index = -1;
    // Entry 0 takes part here, unlike in plist_nearest_2d.
    for (int i = 0; i < entries; ++i) {
        const std::int64_t dv = static_cast<std::int64_t>(second[i]) - v;
        if (dv * dv < best) {
            best = dv * dv;
            best_index = i;
        }
    }
    // The limit applies to the square: an offset of 4 (16) matches, one of 5 (25) does not.
    return best_index >= 0 && best < 20 ? value[best_index] : 0;
}
