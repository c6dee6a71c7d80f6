/*
 * Adapts the segmentation functions, which take spans and fixed-size structures, to the plain
 * pointers and vectors of the service table. Control enters through the table once
 * segment_services_fill has set its slots. prepare stores list, seeds, flags and counts in a
 * SegmentWork2d, and driver rebuilds its arguments from that same object and adds the labels, so
 * prepare has to come first. by_levels works on the caller's arrays and regions reads a pattern;
 * neither touches that shared object.
 */
#include "patterns/segment_services.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "data/region.h"
#include "data/services.h"
#include "patterns/mlist_lib.h"
#include "patterns/pattern.h"
#include "patterns/segment_lib.h"

namespace {

// prepare and driver copy whole lists of this length between the two types, so the two constants
// must agree.
static_assert(kSegmentWorkListLength == kSegmentListLength);

// Pairs are entry, then intensity: 7, 1000, 3, -800 become the seeds {7, 1000} and {3, -800}. A
// negative n gives no seeds and reads nothing.
std::vector<SegmentSeed> seeds_of(const std::int32_t* pairs, int n) {
    std::vector<SegmentSeed> s(static_cast<std::size_t>(std::max(n, 0)));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = {pairs[2 * i], pairs[2 * i + 1]};
    return s;
}

int prepare(const std::int32_t* area, int rows, int columns, int first_row, int first_column, int own_entry,
            const std::int32_t* cluster, const std::uint8_t* member_flags, int member_flag_count, float fraction,
            int* show_errors, SegmentWork2d* work) {
    if (!work || !area || rows < 1 || columns < 1) return -1;
    // Multiplied in 64 bits, so that large sides cannot overflow before the size is limited below.
    const std::int64_t n = static_cast<std::int64_t>(rows) * columns;
    auto list = std::make_unique<SegmentPointList>();
    // One place more than the seeds allowed, because the 1,024th is the overflow.
    std::vector<SegmentSeed> seeds(kSegmentMaxSeeds + 1);
    work->seed_member_flags.assign(seeds.size(), 0);
    // One flag per list entry, guards included: an area of 100 x 100 gets 10,002, and no area gets
    // more than 16,384.
    work->sector_flags.assign(static_cast<std::size_t>(std::min<std::int64_t>(n, kSegmentMaxPoints) + 2), 0);
    const int rc = segment_prepare_2d(
        std::span<const std::int32_t>(area, static_cast<std::size_t>(n)), rows, columns, first_row, first_column,
        own_entry, cluster, list.get(), &work->count, seeds, &work->seed_count, fraction,
        std::span<const std::uint8_t>(member_flags, member_flag_count > 0 ? static_cast<std::size_t>(member_flag_count) : 0),
        show_errors, work->seed_member_flags, work->sector_flags);
    // Results are copied whatever rc says, so a caller must check the return value before using
    // work.
    work->list.assign(list->data, list->data + 3 * kSegmentListLength);
    work->seeds.assign(static_cast<std::size_t>(2 * std::max(work->seed_count, 0)), 0);
    for (int i = 0; i < work->seed_count; ++i) {
        work->seeds[static_cast<std::size_t>(2 * i)] = seeds[static_cast<std::size_t>(i)].entry;
        work->seeds[static_cast<std::size_t>(2 * i + 1)] = seeds[static_cast<std::size_t>(i)].intensity;
    }
    return rc;
}

void driver(SegmentWork2d* work, int levels, float fraction, int reference, int columns, float* positive,
            float* negative) {
    SegmentSums sums{0.0f, 0.0f};
    // Without a full-length list the growth is skipped and both sums come back as 0.
    if (work && work->list.size() >= 3 * static_cast<std::size_t>(kSegmentListLength)) {
        auto list = std::make_unique<SegmentPointList>();
        std::copy_n(work->list.begin(), 3 * kSegmentListLength, list->data);
        const std::vector<SegmentSeed> seeds = seeds_of(work->seeds.data(), work->seed_count);
        // Sized afresh to the current count, so labels of an earlier run do not remain.
        work->labels.assign(static_cast<std::size_t>(std::max(work->count, 0)), -1);
        segment_region_driver(list.get(), seeds, work->sector_flags, work->count, work->seed_count, levels,
                              work->labels, fraction, &sums, work->seed_member_flags, reference, columns);
    }
    if (positive) *positive = sums.positive;
    if (negative) *negative = sums.negative;
}

// labels must have room for count entries and seed_pairs must hold two values per seed; neither
// length can be checked here.
void by_levels(const std::int32_t* rows, const std::int32_t* cols, const std::int32_t* values, int column_length,
               const std::int32_t* seed_pairs, int count, int seed_count, int levels, std::int32_t* labels,
               float fraction, float* positive, float* negative) {
    SegmentSums sums{0.0f, 0.0f};
    if (labels && count > 0) {
        const std::vector<SegmentSeed> seeds = seeds_of(seed_pairs, seed_count);
        segment_by_levels(rows, cols, values, column_length, seeds, count, seed_count, levels,
                          std::span<std::int32_t>(labels, static_cast<std::size_t>(count)), fraction, &sums);
    }
    if (positive) *positive = sums.positive;
    if (negative) *negative = sums.negative;
}

int regions(const Pattern* p, char* name, std::size_t name_size, std::vector<float>* coordinates,
            std::vector<float>* centres) {
    if (!p || p->count < 0 || static_cast<std::size_t>(p->count) > p->items.size()) return -1;
    if (name && name_size > 0) {
        // strncpy sets no terminator when it cuts a name, hence the explicit one: a size of 8
        // keeps 7 characters.
        std::strncpy(name, p->name, name_size - 1);
        name[name_size - 1] = '\0';
    }
    // Number of centre values per item in c; a dim of 0 or less counts as 2, one above 3 as 3.
    const int pairs = p->dim <= 0 ? 2 : std::min(p->dim, 3);
    std::vector<float> c(static_cast<std::size_t>(p->count) * static_cast<std::size_t>(pairs));
    pattern_item_centres(*p, c);
    if (coordinates) coordinates->clear();
    if (centres) centres->clear();
    for (int i = 0; i < p->count; ++i) {
        const PatternItem& it = p->items[static_cast<std::size_t>(i)];
        if (coordinates) coordinates->insert(coordinates->end(), {it.w1_high, it.w1_low, it.w2_high, it.w2_low});
        if (centres) {
            // With 3 values per item, item 2 starts at index 6; its third value is not passed on,
            // as centres takes two per item.
            const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(pairs);
            // A DIM 1 item's one centre is its w2 centre.
            centres->push_back(pairs >= 2 ? c[at] : 0.0f);
            centres->push_back(pairs >= 2 ? c[at + 1] : c[at]);
        }
    }
    return p->count;
}

}  // namespace

// Sets just these four slots and leaves the rest of the table as it was.
void segment_services_fill(DataServices* table) {
    if (!table) return;
    table->segment_prepare_2d = &prepare;
    table->segment_region_driver = &driver;
    table->segment_by_levels = &by_levels;
    table->pattern_regions = &regions;
}
