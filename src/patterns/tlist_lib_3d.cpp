// Record compaction, shift keys of hypothesis lists, 3D hypothesis entries
// from point lists and their plane selections, and the list checks.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "patterns/tlist_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Moves the kept entries 1 .. count to the front in order; the new count.
template <class Record>
int compact_records(std::span<Record> records, std::span<const std::uint8_t> keep, int count) {
    // Both arrays are used from index 1, so each needs count + 1 places; a count equal to the
    // array size is refused.
    if (count < 0 || static_cast<std::size_t>(count) >= records.size() ||
        keep.size() < static_cast<std::size_t>(count) + 1)
        return -1;
    int kept = 0;
    for (int k = 1; k <= count; ++k) {
        if (keep[static_cast<std::size_t>(k)] == 0) continue;
        ++kept;
        // kept never passes k, so a copy cannot overwrite a record still to be read. With
        // keep[1..4] = 1, 0, 1, 1 record 3 moves to 2 and 4 to 3, and the result is 3. Slots above
        // the new count keep their old contents.
        if (kept != k) records[static_cast<std::size_t>(kept)] = records[static_cast<std::size_t>(k)];
    }
    return kept;
}

// trunc(shift x 1,000,000) clamped to int32; 0 for a shift that is no number.
std::int32_t ppm_key(double high_edge, float position, float step) {
    // High edge 10, position 3 and step 0.5 give 8.5 and so the key 8500000. Shifts beyond about
    // 2147.48 in size reach the clamp.
    const double key = std::trunc((high_edge - static_cast<double>(position) * step) * 1000000.0);
    // Must come before the clamp, which lets NaN through; converting NaN to an integer is
    // undefined.
    if (std::isnan(key)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(key, lo, hi));
}

// Whether the entry's positions lie inside the region.
bool entry_in_region(const CubeRegion& region, const HypothesisEntry& e) {
    return cube_region_holds(region, e.w1, e.w2, e.w3);
}

// Entries 1 .. count that an array of size entries holds.
int entry_count(std::span<const HypothesisEntry> entries) {
    if (entries.empty()) return 0;
    // Bounds the stored count by the array, so loops over 1 .. count stay inside it: a count of 20
    // in an array of 10 gives 9, a negative one gives 0.
    return std::clamp<std::int64_t>(entries[0].number, 0, static_cast<std::int64_t>(entries.size()) - 1);
}

// Copies at most 47 characters and zeroes the rest, so the result is terminated and no bytes of an
// earlier, longer name remain.
void copy_name(char (&to)[48], const char (&from)[48]) {
    const std::size_t n = strnlen(from, sizeof from - 1);
    std::memcpy(to, from, n);
    std::memset(to + n, 0, sizeof to - n);
}

}  // namespace

int compact_user_peaks(std::span<UserPeak> records, std::span<const std::uint8_t> keep) {
    if (records.empty()) return -1;
    const int kept = compact_records(records, keep, records[0].number);
    // The count is stored only on success; a refused call leaves the header record as it was. The
    // new count never exceeds the old one, so it fits the same field.
    if (kept >= 0) records[0].number = static_cast<std::int16_t>(kept);
    return kept;
}

int compact_volume_records(std::span<VolumeRecord> records, std::span<const std::uint8_t> keep) {
    if (records.empty()) return -1;
    const int kept = compact_records(records, keep, records[0].count);
    if (kept >= 0) records[0].count = static_cast<std::int16_t>(kept);
    return kept;
}

int user_peaks_to_ppm_keys(const SpectrumHeader* header, std::span<const UserPeak> records,
                           std::span<std::int32_t> list, int stride) {
    if (!header || records.empty()) return -1;
    const int count = records[0].number;
    if (count < 0 || static_cast<std::size_t>(count) >= records.size()) return -1;
    // Each column needs places 0 .. count + 1, the last one for the guard. Five peaks therefore
    // need a stride of at least 7 and, at that stride, 21 words.
    if (stride < count + 2 || list.size() < 3 * static_cast<std::size_t>(stride)) return -1;
    std::int32_t* col0 = list.data();
    std::int32_t* col1 = col0 + stride;
    std::int32_t* col2 = col1 + stride;
    // Widened to double before adding, so the edge is not rounded to float ahead of the scaling by
    // 1,000,000.
    const double high1 = static_cast<double>(header->width[0]) + header->low_edge[0];
    const double high2 = static_cast<double>(header->width[1]) + header->low_edge[1];
    col0[0] = count;
    col1[0] = 0;
    col2[0] = 0;
    for (int k = 1; k <= count; ++k) {
        const UserPeak& p = records[static_cast<std::size_t>(k)];
        col0[k] = ppm_key(high1, p.w1, header->step[0]);
        col1[k] = ppm_key(high2, p.w2, header->step[1]);
        col2[k] = k;
    }
    // The guard equals the key of shift 1073.741824, so it lies above the keys of all smaller
    // shifts.
    col0[count + 1] = kPpmKeyGuard;
    col1[count + 1] = kPpmKeyGuard;
    col2[count + 1] = 0;
    return count;
}

int hlist3d_from_points(std::span<HypothesisEntry> entries, std::span<const std::int32_t> list, int stride) {
    if (entries.empty() || list.empty()) return -1;
    // Held in 64 bits so that n - 1 cannot overflow for the smallest 32-bit value.
    const std::int64_t n = list[0];
    if (n - 1 >= kHlistMaxEntries) {
        error_3d(11);
        return -1;
    }
    // The last column needs only n words, not a full stride: n = 4 with stride 10 asks for 24
    // words. Entries need n places because record 0 is included.
    if (n < 1 || stride < n || static_cast<std::int64_t>(list.size()) < 2LL * stride + n ||
        static_cast<std::int64_t>(entries.size()) < n)
        return -1;
    // Nothing is written before this point, so every refusal above leaves the entries unchanged.
    entries[0] = HypothesisEntry{};
    entries[0].number = static_cast<std::int32_t>(n - 1);
    for (std::int64_t k = 1; k < n; ++k) {
        HypothesisEntry& e = entries[static_cast<std::size_t>(k)];
        e = HypothesisEntry{};
        e.number = static_cast<std::int32_t>(k);
        e.value = 1.0f;
        e.w1 = static_cast<float>(list[static_cast<std::size_t>(k)]);
        e.w2 = static_cast<float>(list[static_cast<std::size_t>(stride + k)]);
        e.w3 = static_cast<float>(list[static_cast<std::size_t>(2 * stride + k)]);
        // to_chars adds no terminating zero; the name relies on the entry having been cleared and
        // on the last byte being held back.
        std::to_chars(e.name, e.name + sizeof e.name - 1, k);
    }
    return 0;
}

bool cube_region_holds(const CubeRegion& region, float w1, float w2, float w3) {
    const float w[3] = {w1, w2, w3};
    for (int a = 0; a < 3; ++a) {
        // Without this test NaN would count as inside, since both range comparisons below are
        // false for it.
        if (!std::isfinite(w[a])) return false;
        // Truncation makes 5.9 count as point 5, so it is still inside a region whose last point
        // is 5.
        const double t = std::trunc(static_cast<double>(w[a]));
        if (t < region.first[a] || t > region.last[a]) return false;
    }
    return true;
}

int hlist3d_plane_peaks(const CubeRegion* region, std::span<const HypothesisEntry> entries,
                        std::span<UserPeak> records, int plane, int capacity) {
    if (!region || records.empty() || plane < 0 || plane > 2) return -1;
    // The count must fit the header record's 16-bit number.
    const int limit = static_cast<int>(
        std::min<std::int64_t>({capacity, static_cast<std::int64_t>(records.size()), 32768}));
    const int count = entry_count(entries);
    int filled = 0;
    // Slot 0 is the header record, so a limit of 10 yields at most 9 peaks; further matches are
    // left out without an error.
    for (int k = 1; k <= count && filled < limit - 1; ++k) {
        const HypothesisEntry& e = entries[static_cast<std::size_t>(k)];
        if (!entry_in_region(*region, e)) continue;
        UserPeak& r = records[static_cast<std::size_t>(++filled)];
        r = UserPeak{};
        r.number = 1;
        r.value = e.value;
        // The axis left out is w3 for plane 0, w2 for plane 1 and w1 for plane 2.
        r.w1 = plane == 2 ? e.w2 : e.w1;
        r.w2 = plane == 0 ? e.w2 : e.w3;
        copy_name(r.name, e.name);
    }
    records[0].number = static_cast<std::int16_t>(filled);
    return filled;
}

// Records and entries are paired by order alone, through the same walk as hlist3d_plane_peaks. The
// region, the entry positions and the order of both lists must be unchanged since that call, or
// names land on the wrong entries. If entries 2, 5 and 9 lie in the region, record 2 goes back to
// entry 5.
int hlist3d_plane_names_back(const CubeRegion* region, std::span<HypothesisEntry> entries,
                             std::span<const UserPeak> records) {
    if (!region || records.empty()) return 0;
    const int plane_count =
        std::clamp<int>(records[0].number, 0, static_cast<int>(std::min<std::size_t>(records.size() - 1, 32767)));
    const int count = entry_count(entries);
    int taken = 0;
    for (int k = 1; k <= count && taken < plane_count; ++k) {
        HypothesisEntry& e = entries[static_cast<std::size_t>(k)];
        if (!entry_in_region(*region, e)) continue;
        const UserPeak& r = records[static_cast<std::size_t>(++taken)];
        // A negative record only marks its entry with -1; the entry keeps its name and its place
        // in the list.
        if (r.number < 0)
            e.number = -1;
        else
            copy_name(e.name, r.name);
    }
    return taken;
}

int list_require(const SpectrumHeader* header, int bit, const char* what) {
    // A null header or a bit outside 0 .. 31 is treated as not set; the range test also keeps the
    // shift defined.
    if (header && bit >= 0 && bit < 32 && (header->status_bits & (1u << bit))) return 0;
    error_cant_continue(what);
    return -1;
}

int touch_vlist(const SpectrumHeader* header) {
    // A missing volume list is no error, so callers may call this without testing the bit first.
    if (!header || !(header->status_bits & kFbStatusVl)) return 0;
    char name[kFbPathSize + 16];
    if (vlist_file_name(header, name, sizeof name) != 0) return -1;
    return file_touch(name);
}
