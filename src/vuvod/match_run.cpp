/*
 * Manages the storage of match runs and the operations that rearrange their entries. An entry is
 * one index across many parallel columns, so filtering and sorting must carry all per-entry
 * columns along or scores end up beside the wrong spectrum. The name lists hold pointers into
 * character pools of a run: copying a run packs the texts anew, while moving or sorting entries
 * shifts only the pointers. Buffers must be allocated before names are set, and the null entry
 * that ends the name list is what count is derived from. Columns that were not allocated are
 * skipped.
 */
#include "vuvod/match_run.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "data/fb_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/model_owners.h"

namespace {

// The match runs that objects and match panels hold are freed here.
const bool g_match_run_release_installed =
    (install_match_run_release([](MatchRun* run) { std::unique_ptr<MatchRun> owned(run); }), true);

constexpr std::size_t kEntries = kMatchEntries;
// The regions form one flat array in which entry i starts at i * 64, so entry 2 starts at element
// 128.
constexpr std::size_t kEntryRegions = kEntries * kMatchRegions;

// Copies text, cut to 192 characters, to dst (193 bytes of room).
void copy_cut(char* dst, const char* text) {
    const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(kMatchNameSize));
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

// Copies the set entries of one second-name list into the next free slots
// of dst's pool.
void copy_slot_list(const MatchBuffer<char*>& src, MatchBuffer<char*>& dst, MatchBuffer<char>& pool, int count) {
    if (!src || !dst || !pool) return;
    int slot = 0;
    for (int i = 0; i < count; ++i) {
        const char* text = src[static_cast<std::size_t>(i)];
        // Cleared first, so an entry without text, or one for which no slot is left, stays null.
        dst[static_cast<std::size_t>(i)] = nullptr;
        if (!text || slot >= kMatchSlots ||
            (static_cast<std::size_t>(slot) + 1) * kMatchSlotSize > pool.size())
            continue;
        // Slots are handed out without gaps, so slot and list position can differ: with texts only
        // at entries 0 and 2, entry 2 gets slot 1.
        char* to = pool.get() + static_cast<std::size_t>(slot++) * kMatchSlotSize;
        copy_cut(to, text);
        dst[static_cast<std::size_t>(i)] = to;
    }
}

template <class T>
void copy_column(const MatchBuffer<T>& src, MatchBuffer<T>& dst, std::size_t n) {
    // The shortest of n and the two buffers limits the copy; if either side is unallocated, dst
    // keeps what it had.
    if (src && dst) std::copy_n(src.get(), std::min({n, src.size(), dst.size()}), dst.get());
}

template <class T>
void copy_entry(const MatchBuffer<T>& src, MatchBuffer<T>& dst, std::size_t i) {
    if (src && dst && i < src.size() && i < dst.size()) dst[i] = src[i];
}

// The dense name pool: each path takes its length (at most 192) plus one.
int fill_names(MatchRun* dst, const char* const* paths, int n) {
    std::size_t used = 0;
    int k = 0;
    for (; k < n && k < kMatchMaxNames; ++k) {
        // A null path is stored as an empty string, because a null pointer in the list would end
        // it early.
        const char* p = paths[k] ? paths[k] : "";
        const std::size_t len = std::min(std::strlen(p), static_cast<std::size_t>(kMatchNameSize));
        // The pool has 6144 * 192 = 1,179,648 bytes and a full-length path takes 193, so 6,112
        // such paths fit before the list is cut short here. Shorter paths can reach the limit of
        // 6,142.
        if (used + len + 1 > kMatchPoolSize) break;
        char* to = dst->name_pool.get() + used;
        std::memcpy(to, p, len);
        to[len] = '\0';
        dst->names[static_cast<std::size_t>(k)] = to;
        used += len + 1;
    }
    // k is at most 6,142, so the closing null still lies inside the 6,144 entries.
    dst->names[static_cast<std::size_t>(k)] = nullptr;
    return k;
}

// Relies on the null entry alone and ignores run.count, which lets callers correct a stale count;
// the limit ends the scan when no null is found.
int count_names(const MatchRun& run) {
    if (!run.names) return 0;
    int n = 0;
    while (n < kMatchEntries && run.names[static_cast<std::size_t>(n)]) ++n;
    return n;
}

// Descending quicksort of keys with their companion indices; the pivot is
// the key at the middle position.
void sort_desc_pair(std::vector<float>& key, std::vector<int>& comp, int first, int last) {
    // Needs first <= last. The pivot is held by value because the swaps may move its element.
    // Equal keys may change their relative order. For keys 0.2, 0.9, 0.5 with companions 0, 1, 2
    // the result is 0.9, 0.5, 0.2 with 1, 2, 0.
    const float pivot = key[static_cast<std::size_t>((first + last) / 2)];
    int i = first, j = last;
    do {
        while (key[static_cast<std::size_t>(i)] > pivot) ++i;
        while (key[static_cast<std::size_t>(j)] < pivot) --j;
        // Equality is included so that i and j step past each other when they meet; otherwise the
        // outer loop would not end.
        if (i <= j) {
            std::swap(key[static_cast<std::size_t>(i)], key[static_cast<std::size_t>(j)]);
            std::swap(comp[static_cast<std::size_t>(i)], comp[static_cast<std::size_t>(j)]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (first < j) sort_desc_pair(key, comp, first, j);
    if (i < last) sort_desc_pair(key, comp, i, last);
}

// Reorders the first n values of a column so that position i holds the
// value of entry order[i].
template <class T>
void reorder(MatchBuffer<T>& column, const std::vector<int>& order) {
    if (!column || column.size() < order.size()) return;
    // The old values are saved first, since writing in place would overwrite values that later
    // positions still need. Elements beyond order.size() stay put, including the null that ends a
    // name list.
    std::vector<T> saved(column.get(), column.get() + order.size());
    for (std::size_t i = 0; i < order.size(); ++i) column[i] = saved[static_cast<std::size_t>(order[i])];
}

// The same for columns of `width` values per entry.
template <class T>
void reorder_rows(MatchBuffer<T>& column, const std::vector<int>& order, std::size_t width) {
    // The column must hold width values for each ordered entry; a shorter one is left as it is.
    if (!column || column.size() < order.size() * width) return;
    std::vector<T> saved(column.get(), column.get() + order.size() * width);
    for (std::size_t i = 0; i < order.size(); ++i)
        std::copy_n(saved.data() + static_cast<std::size_t>(order[i]) * width, width, column.get() + i * width);
}

}  // namespace

// --- buffers and records -----------------------------------------------------------

int match_run_alloc(MatchRun* run) {
    if (!run) return 0;
    // A buffer that is already present keeps its contents, so calling this again completes a
    // partial allocation but does not clear old results. After the first failure the remaining
    // buffers are not tried.
    bool ok = run->panel_rows.allocate(kEntries);
    ok = ok && run->panel_cols.allocate(kEntries);
    ok = ok && run->names.allocate(kEntries);
    ok = ok && run->name_pool.allocate(kMatchPoolSize);
    ok = ok && run->mixture_counts.allocate(kEntries);
    ok = ok && run->intensity.allocate(kEntries);
    ok = ok && run->lineshape.allocate(kEntries);
    ok = ok && run->disappeared.allocate(kEntries);
    ok = ok && run->user_results.allocate(kEntries);
    ok = ok && run->ratio_diffs.allocate(kEntries);
    ok = ok && run->predictions.allocate(kMatchPredictionWords);
    ok = ok && run->exclusions.allocate(kMatchExclusionWords);
    ok = ok && run->master_integrals.allocate(kMatchIntegrals);
    ok = ok && run->entry_integrals.allocate(kMatchIntegrals);
    ok = ok && run->values.allocate(kEntries);
    ok = ok && run->concentrations.allocate(kEntries);
    ok = ok && run->ints_b.allocate(kEntries);
    ok = ok && run->region_counts.allocate(kEntries);
    ok = ok && run->master_regions.allocate(kEntryRegions);
    ok = ok && run->entry_regions.allocate(kEntryRegions);
    return ok ? 1 : 0;
}

// These lists stay null in runs that do not use them, and the copy, move and sort functions skip
// null columns.
int match_run_alloc_lists(MatchRun* run) {
    if (!run) return 0;
    bool ok = run->ms_names.allocate(kEntries);
    ok = ok && run->ms_pool.allocate(kMatchSlotPoolSize);
    ok = ok && run->mol_names.allocate(kEntries);
    ok = ok && run->mol_pool.allocate(kMatchSlotPoolSize);
    ok = ok && run->aux_values.allocate(kEntries);
    ok = ok && run->ms_results.allocate(kEntries);
    ok = ok && run->alt_names.allocate(kEntries);
    ok = ok && run->alt_pool.allocate(kMatchSlotPoolSize);
    ok = ok && run->ext_values_a.allocate(kEntries);
    ok = ok && run->ext_values_b.allocate(kEntries);
    return ok ? 1 : 0;
}

// Only buffers are released; options and count keep their values. region_results_a and
// region_results_b come from neither allocation function and are not touched here.
void match_run_free(MatchRun* run) {
    if (!run) return;
    for (MatchBuffer<int32_t>* b : {&run->panel_rows, &run->panel_cols, &run->mixture_counts, &run->disappeared,
                                    &run->user_results, &run->ints_b, &run->region_counts, &run->aux_values,
                                    &run->ms_results, &run->ext_values_a, &run->ext_values_b})
        b->reset();
    for (MatchBuffer<float>* b : {&run->intensity, &run->lineshape, &run->ratio_diffs, &run->predictions,
                                  &run->exclusions})
        b->reset();
    for (MatchBuffer<double>* b : {&run->master_integrals, &run->entry_integrals, &run->values,
                                   &run->concentrations})
        b->reset();
    for (MatchBuffer<char*>* b : {&run->names, &run->ms_names, &run->mol_names, &run->alt_names}) b->reset();
    for (MatchBuffer<char>* b : {&run->name_pool, &run->ms_pool, &run->mol_pool, &run->alt_pool}) b->reset();
    run->master_regions.reset();
    run->entry_regions.reset();
}

void match_run_delete(std::unique_ptr<MatchRun>* run) {
    if (run) run->reset();
}

int match_run_clone(MatchRun* src, std::unique_ptr<MatchRun>* out) {
    if (!src || !out) return -1;
    // Writes the fresh count back into src, because match_results_copy takes the number of entries
    // to copy from it.
    src->count = count_names(*src);
    auto copy = std::make_unique<MatchRun>();
    // On failure the partly allocated copy is freed by its owner and *out keeps its previous
    // value.
    if (!match_run_alloc(copy.get())) return -1;
    match_results_copy(*src, copy.get());
    *out = std::move(copy);
    return 0;
}

// Pointers the record does not own, such as master and the patterns, are copied as they are, so
// both runs refer to the same objects, which must outlive both. region_results_a and
// region_results_b are not copied.
void match_results_copy(const MatchRun& src, MatchRun* dst) {
    if (!dst || dst == &src) return;
    // Options and numbers over the whole record; the buffers keep dst's own.
    *dst = src;
    // ms_names stands for all optional lists, since match_run_alloc_lists makes them together. A
    // list that could not be allocated stays null and is skipped below.
    if (src.ms_names && !dst->ms_names) match_run_alloc_lists(dst);
    const int n = std::clamp(src.count, 0, kMatchMaxNames);
    dst->count = n;
    if (dst->names && dst->name_pool) {
        // The texts are packed into dst's own pool; copied pointers would still lead into src's
        // pool and dangle once src is freed. The extra element keeps the vector non-empty when n
        // is 0.
        std::vector<const char*> paths(static_cast<std::size_t>(n) + 1, nullptr);
        for (int i = 0; i < n && src.names; ++i) paths[static_cast<std::size_t>(i)] = src.names[static_cast<std::size_t>(i)];
        dst->count = fill_names(dst, paths.data(), n);
    }
    for (int i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        copy_entry(src.panel_cols, dst->panel_cols, k);
        copy_entry(src.panel_rows, dst->panel_rows, k);
        copy_entry(src.ms_results, dst->ms_results, k);
        copy_entry(src.disappeared, dst->disappeared, k);
        copy_entry(src.aux_values, dst->aux_values, k);
        copy_entry(src.user_results, dst->user_results, k);
        copy_entry(src.ext_values_a, dst->ext_values_a, k);
        copy_entry(src.ext_values_b, dst->ext_values_b, k);
    }
    copy_slot_list(src.alt_names, dst->alt_names, dst->alt_pool, n);
    copy_slot_list(src.ms_names, dst->ms_names, dst->ms_pool, n);
    copy_slot_list(src.mol_names, dst->mol_names, dst->mol_pool, n);
    for (MatchBuffer<char*>* list : {&dst->alt_names, &dst->ms_names, &dst->mol_names})
        if (*list) (*list)[static_cast<std::size_t>(n)] = nullptr;
    // The work areas and the result columns as a whole.
    copy_column(src.predictions, dst->predictions, kMatchPredictionWords);
    copy_column(src.exclusions, dst->exclusions, kMatchExclusionWords);
    copy_column(src.master_integrals, dst->master_integrals, kMatchIntegrals);
    copy_column(src.entry_integrals, dst->entry_integrals, kMatchIntegrals);
    copy_column(src.values, dst->values, kEntries);
    copy_column(src.concentrations, dst->concentrations, kEntries);
    copy_column(src.ints_b, dst->ints_b, kEntries);
    copy_column(src.mixture_counts, dst->mixture_counts, kEntries);
    copy_column(src.lineshape, dst->lineshape, kEntries);
    copy_column(src.intensity, dst->intensity, kEntries);
    copy_column(src.ratio_diffs, dst->ratio_diffs, kEntries);
    copy_column(src.region_counts, dst->region_counts, kEntries);
    copy_column(src.master_regions, dst->master_regions, kEntryRegions);
    copy_column(src.entry_regions, dst->entry_regions, kEntryRegions);
}

// --- entries -------------------------------------------------------------------------

int match_run_set_names(MatchRun* run, std::span<const char* const> paths) {
    if (!run || !run->names || !run->name_pool) return 0;
    const int n = static_cast<int>(std::min<std::size_t>(paths.size(), kMatchMaxNames));
    // Packing starts at the beginning of the pool, so paths must not point into this run's own
    // pool or they would be overwritten while being read. The other columns are not reset and
    // still hold the values of the earlier list.
    run->count = fill_names(run, paths.data(), n);
    return run->count;
}

int match_run_set_slot_text(MatchBuffer<char*>& list, MatchBuffer<char>& pool, int index, const char* text) {
    if (!list || !pool || index < 0 || index >= kMatchSlots || static_cast<std::size_t>(index) >= list.size() ||
        (static_cast<std::size_t>(index) + 1) * kMatchSlotSize > pool.size())
        return -1;
    // A null text only clears the list entry; the characters in the pool remain.
    if (!text) {
        list[static_cast<std::size_t>(index)] = nullptr;
        return 0;
    }
    // The slot follows from the index, not from the free space: index 2 starts at byte 2 * 193 =
    // 386.
    char* to = pool.get() + static_cast<std::size_t>(index) * kMatchSlotSize;
    copy_cut(to, text);
    list[static_cast<std::size_t>(index)] = to;
    return 0;
}

std::vector<std::string> match_run_names(const MatchRun& run) {
    std::vector<std::string> names;
    for (std::size_t i = 0; run.names && i < run.names.size() && run.names[i]; ++i) names.emplace_back(run.names[i]);
    return names;
}

void match_count_spectra(MatchRun* run) {
    // A count other than 0 is taken as it stands, so later changes to the names go unnoticed until
    // count is set to 0 again.
    if (run && run->count == 0) run->count = count_names(*run);
}

float match_entry_value(const MatchRun& run, int index) {
    if (!run.intensity || index < 0 || index >= kMatchEntries) return 0.0f;
    const std::size_t k = static_cast<std::size_t>(index);
    // Scores of 0.5 and 1.0 give 0.75. With lineshape_mode set but no lineshape column, the
    // intensity score alone is used. The index is not checked against count.
    if (run.lineshape_mode && run.lineshape) return (run.intensity[k] + run.lineshape[k]) / 2.0f;
    return run.intensity[k];
}

// Selection happens in two passes over the keep marks, then the list is compacted. For scores 0.9,
// 0.3, 0.6, 0.8 with threshold 0.75 and n_extra 1, the first pass marks entries 0 and 3, the
// second adds entry 2, and these three remain in their original order.
int match_keep_top(MatchRun* run, const float* lineshape_scores, const float* intensity_scores, int n_extra,
                   float threshold) {
    if (!run) return -1;
    run->count = count_names(*run);
    // With both limits at zero there is no filter, and the whole list is kept.
    if (threshold == 0.0f && n_extra == 0) return run->count;
    const int n = run->count;
    std::vector<unsigned char> keep;
    try {
        keep.assign(static_cast<std::size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    // Columns passed in are indexed by the positions before compaction and are not compacted
    // themselves, so they no longer line up with the run afterwards.
    const float* a = intensity_scores ? intensity_scores : run->intensity.get();
    const float* b = lineshape_scores ? lineshape_scores : run->lineshape.get();
    auto value = [&](int i) {
        const float x = a ? a[i] : 0.0f;
        return run->lineshape_mode && b ? (x + b[i]) / 2.0f : x;
    };
    // A threshold of 0 switches this pass off; otherwise every entry scoring 0 or more would be
    // kept and n_extra would mean nothing.
    if (threshold != 0.0f)
        for (int i = 0; i < n; ++i)
            if (value(i) >= threshold) keep[static_cast<std::size_t>(i)] = 1;
    for (int round = 0; round < n_extra; ++round) {
        int best = -1;
        // FLT_MIN is the smallest normal positive float, so scores of 0 or below are not picked.
        // The strict comparison lets the earlier of two equal scores win.
        float best_value = FLT_MIN;
        for (int i = 0; i < n; ++i)
            if (!keep[static_cast<std::size_t>(i)] && value(i) > best_value) {
                best = i;
                best_value = value(i);
            }
        if (best < 0) break;
        keep[static_cast<std::size_t>(best)] = 1;
    }
    int j = 0;
    // j never passes i, so moving entries down within the same run does not overwrite one that is
    // still to be read.
    for (int i = 0; i < n; ++i)
        if (keep[static_cast<std::size_t>(i)]) match_move_entry(run, j++, *run, i);
    if (run->names) run->names[static_cast<std::size_t>(j)] = nullptr;
    run->count = j;
    return j;
}

// Second names and names are moved as pointers only. When dst is another run, they still lead into
// src's pools, so src must stay alive as long as they are used. A new per-entry column has to be
// added here and in match_sort_results, or its values stay behind when entries move.
void match_move_entry(MatchRun* dst, int j, const MatchRun& src, int i) {
    if (!dst || i < 0 || j < 0 || i >= kMatchEntries || j >= kMatchEntries) return;
    const std::size_t from = static_cast<std::size_t>(i), to = static_cast<std::size_t>(j);
    auto move = [&](const auto& a, auto& b) {
        if (a && b && from < a.size() && to < b.size()) b[to] = a[from];
    };
    auto move_row = [&](const auto& a, auto& b, std::size_t width) {
        // The bounds are tested for the whole row, so a column allocated for fewer entries is not
        // overrun.
        if (a && b && (from + 1) * width <= a.size() && (to + 1) * width <= b.size())
            std::copy_n(a.get() + from * width, width, b.get() + to * width);
    };
    move(src.names, dst->names);
    move(src.intensity, dst->intensity);
    move(src.lineshape, dst->lineshape);
    move(src.values, dst->values);
    move(src.concentrations, dst->concentrations);
    move(src.ints_b, dst->ints_b);
    move(src.region_counts, dst->region_counts);
    move(src.ms_results, dst->ms_results);
    move(src.aux_values, dst->aux_values);
    move(src.ratio_diffs, dst->ratio_diffs);
    move(src.disappeared, dst->disappeared);
    move(src.user_results, dst->user_results);
    move(src.mixture_counts, dst->mixture_counts);
    move(src.panel_rows, dst->panel_rows);
    move(src.panel_cols, dst->panel_cols);
    move(src.ext_values_a, dst->ext_values_a);
    move(src.ext_values_b, dst->ext_values_b);
    move(src.ms_names, dst->ms_names);
    move(src.mol_names, dst->mol_names);
    move(src.alt_names, dst->alt_names);
    move_row(src.master_regions, dst->master_regions, kMatchRegions);
    move_row(src.entry_regions, dst->entry_regions, kMatchRegions);
    move_row(src.region_results_a, dst->region_results_a, kMatchRegions);
    move_row(src.region_results_b, dst->region_results_b, kMatchRegions);
}

int match_find_spectrum(const MatchRun& run, const char* path) {
    if (!run.names || !path) return -1;
    // The search trusts count: while it is 0 nothing is found, even if names are filled, so
    // match_count_spectra or match_run_set_names has to come first.
    const int n = std::min(run.count, kMatchEntries);
    for (int i = 0; i < n; ++i) {
        const char* name = run.names[static_cast<std::size_t>(i)];
        if (!name) break;
        if (path_equal(name, path)) return i;
    }
    return -1;
}

void match_sort_results(MatchRun* run) {
    if (!run || !run->intensity || !run->names) return;
    const int n = std::min(run->count, kMatchEntries);
    if (n < 2) return;
    std::vector<float> key(static_cast<std::size_t>(n));
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // The sum replaces the mean of match_entry_value; leaving out the division by 2 does not
        // change the order.
        key[k] = run->intensity[k] + (run->lineshape_mode && run->lineshape ? run->lineshape[k] : 0.0f);
        order[k] = i;
    }
    sort_desc_pair(key, order, 0, n - 1);
    // order[i] is the old index of the entry that now belongs at i, and every column must use the
    // same order. Only name pointers move, so the pool texts no longer follow the list order.
    reorder(run->names, order);
    reorder(run->intensity, order);
    reorder(run->lineshape, order);
    reorder(run->values, order);
    reorder(run->concentrations, order);
    reorder(run->ints_b, order);
    reorder(run->region_counts, order);
    reorder(run->ms_results, order);
    reorder(run->aux_values, order);
    reorder(run->ratio_diffs, order);
    reorder(run->disappeared, order);
    reorder(run->user_results, order);
    reorder(run->ms_names, order);
    reorder(run->mol_names, order);
    reorder(run->alt_names, order);
    reorder(run->mixture_counts, order);
    reorder(run->panel_rows, order);
    reorder(run->panel_cols, order);
    reorder(run->ext_values_a, order);
    reorder(run->ext_values_b, order);
    // These columns hold 64 values per entry, so whole rows move together.
    reorder_rows(run->master_regions, order, kMatchRegions);
    reorder_rows(run->entry_regions, order, kMatchRegions);
    reorder_rows(run->region_results_a, order, kMatchRegions);
    reorder_rows(run->region_results_b, order, kMatchRegions);
}

int remove_mm_companion(const SpectrumHeader* header) {
    if (!header) return -1;
    const std::string companion = make_companion_name(header->path, "mm");
    // The error code overloads keep file system errors from throwing; an error while testing for
    // the file counts as absence. A result of -1 therefore covers a null header, a missing file
    // and a failed deletion alike.
    std::error_code ec;
    if (companion.empty() || !std::filesystem::exists(companion, ec)) return -1;
    return std::filesystem::remove(companion, ec) ? 0 : -1;
}
