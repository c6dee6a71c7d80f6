/*
 * Manages the memory and bookkeeping of the bucket table, from allocation through copying to
 * release. Allocation sizes the arrays from nSpectra and nBuckets and starts with everything in
 * use; later the index maps pick a subset, and the used name, title and attribute arrays are
 * rebuilt from them. Path and short-name pointers lead into two blocks owned by the same table, so
 * a copy has to rebuild its pointers rather than take over the source's. The remaining functions
 * reorder the matrix, rebuild the flat exclusion list, and apply or carry over the marks of
 * taken-out buckets.
 */
#include "buckets/bucket_table.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "toolkit/err_lib.h"

namespace {

// Empties v and gives its memory back.
template <class V>
void release(V& v) {
    // Swapping with an empty temporary hands the old storage to that temporary, which frees it at
    // the end of the statement; clear() would keep the capacity.
    V().swap(v);
}

// Frees what bucket_table_alloc_arrays allocates (not the parameters, the
// exclusion copy or the descriptors).
void free_arrays(BucketTable* t) {
    release(t->pathBlock);
    release(t->spectrumPaths);
    release(t->usedSpectrumPaths);
    release(t->shortNameBlock);
    release(t->shortNames);
    release(t->usedShortNames);
    release(t->titles);
    release(t->usedTitles);
    release(t->usedSpectrumIndex);
    release(t->usedBucketIndex);
    release(t->bucketExcluded);
    release(t->data);
    release(t->usedData);
    t->attributes.reset();
}

// Copies the first n elements, or nothing at all when either vector is shorter than n. The target
// is never resized, so it must have been allocated beforehand; n = 0 succeeds.
template <class T>
bool copy_prefix(std::vector<T>& to, const std::vector<T>& from, std::uint64_t n) {
    if (n > to.size() || n > from.size()) return false;
    std::copy_n(from.begin(), static_cast<std::size_t>(n), to.begin());
    return true;
}

}  // namespace

// If the parameters cannot be allocated after the record was, the local unique_ptr frees the
// record during unwinding, so the caller gets either a complete pair or null.
std::unique_ptr<BucketTable> bucket_table_new() {
    if (!bucket_alloc_fits(sizeof(BucketTable) + sizeof(BucketParams))) return nullptr;
    try {
        auto table = std::make_unique<BucketTable>();
        table->b = std::make_unique<BucketParams>();
        return table;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void bucket_table_delete(std::unique_ptr<BucketTable>* table) {
    if (!table || !*table) return;
    bucket_table_free(table->get());
    table->reset();
}

// The counts must be set in the record before the call, as the sizes are taken from them. Each
// matrix has one row per bucket with nSpectra + 1 cells: 3 spectra and 2 buckets give 2 x 4 = 8
// cells. The parameters, the descriptors and the exclusion copy are not allocated here.
int bucket_table_alloc_arrays(BucketTable* t) {
    if (!t || t->nSpectra < 0 || t->nBuckets < 0) return -1;
    const std::uint64_t ns = static_cast<std::uint64_t>(t->nSpectra);
    const std::uint64_t nb = static_cast<std::uint64_t>(t->nBuckets);
    const std::uint64_t cells = nb * (ns + 1);
    // Both matrices and the two name blocks, counted in 64 bits before anything is asked for.
    const bool fits = ns < (UINT64_MAX / 8) && nb < (UINT64_MAX / 8) && (ns + 1) <= UINT64_MAX / (nb + 1) &&
                      bucket_alloc_fits(cells * 2 * sizeof(double)) &&
                      bucket_alloc_fits(ns * 2 * kBucketNameSize);
    // The chain stops at the first allocation that fails, and free_arrays then also clears those
    // that had succeeded. The index maps and bucketExcluded get one entry more than their count
    // because they are addressed from 1.
    const bool ok = fits && bucket_vector_alloc(t->pathBlock, ns * kBucketNameSize) &&
                    bucket_vector_alloc(t->shortNameBlock, ns * kBucketNameSize) &&
                    bucket_vector_alloc(t->spectrumPaths, ns) && bucket_vector_alloc(t->usedSpectrumPaths, ns) &&
                    bucket_vector_alloc(t->shortNames, ns) && bucket_vector_alloc(t->usedShortNames, ns) &&
                    bucket_vector_alloc(t->titles, ns) && bucket_vector_alloc(t->usedTitles, ns) &&
                    bucket_vector_alloc(t->usedSpectrumIndex, ns + 1) &&
                    bucket_vector_alloc(t->usedBucketIndex, nb + 1) &&
                    bucket_vector_alloc(t->bucketExcluded, nb + 1) && bucket_vector_alloc(t->data, cells) &&
                    bucket_vector_alloc(t->usedData, cells);
    if (!ok) {
        free_arrays(t);
        return out_of_memory();
    }
    if (t->nSpectra >= 1) {
        // Kept aside because a failure in bucket_table_alloc_titles runs bucket_table_free, which
        // sets both counts to 0. On that path the parameters and descriptors are released too, not
        // just the arrays.
        const int32_t spectra = t->nSpectra, buckets = t->nBuckets;
        if (bucket_table_alloc_titles(t) != 0) {
            // bucket_table_free released everything; the counts stay as they were.
            t->nSpectra = spectra;
            t->nBuckets = buckets;
            return out_of_memory();
        }
    } else {
        t->attributes.reset();
    }
    t->nUsedBuckets = t->nBuckets;
    t->nUsedSpectra = t->nSpectra;
    // Name i starts at byte i x kBucketNameSize of its block. The pointers hold only while the
    // block keeps its storage, so whatever reallocates a block has to set them again.
    for (std::size_t i = 0; i < ns; ++i) {
        t->spectrumPaths[i] = t->usedSpectrumPaths[i] = t->pathBlock.data() + i * kBucketNameSize;
        t->shortNames[i] = t->usedShortNames[i] = t->shortNameBlock.data() + i * kBucketNameSize;
    }
    // Identity maps: entry u holds u, and entry 0 is filled with 0 merely as a placeholder.
    for (std::size_t i = 0; i <= ns; ++i) t->usedSpectrumIndex[i] = static_cast<int32_t>(i);
    for (std::size_t j = 0; j <= nb; ++j) t->usedBucketIndex[j] = static_cast<int32_t>(j);
    return 0;
}

// The record can be filled again with bucket_table_alloc_arrays, but b stays null until someone
// creates new parameters, as copy_table does when it finds none.
void bucket_table_free(BucketTable* t) {
    if (!t) return;
    t->b.reset();
    release(t->exclusionCopy);
    free_arrays(t);
    release(t->descriptors);
    t->parsLoaded = 0;
    t->nSpectra = t->nBuckets = t->nUsedSpectra = t->nUsedBuckets = 0;
    t->computedScale = 0.0;
    t->varianceThreshold = 0.0;
}

// The old columns go before the count is checked, so a table without spectra ends up with none.
// The two -1 results differ: with nSpectra < 1 the rest of the table survives, while after a
// failed allocation it has been emptied.
int bucket_table_alloc_titles(BucketTable* t) {
    if (!t) return -1;
    t->attributes.reset();
    if (t->nSpectra < 1) return -1;
    std::unique_ptr<SpectrumAttributeColumns> columns;
    if (bucket_alloc_fits(sizeof(SpectrumAttributeColumns))) {
        try {
            columns = std::make_unique<SpectrumAttributeColumns>();
        } catch (const std::bad_alloc&) {
        }
    }
    if (!columns || bucket_text_table_alloc(columns.get(), t->nSpectra) != 0) {
        bucket_table_free(t);
        return -1;
    }
    t->attributes = std::move(columns);
    return 0;
}

void bucket_table_free_titles(BucketTable* t) {
    if (t) t->attributes.reset();
}

// Used and full columns get the same length n, so a later selection of spectra never needs a
// larger used column.
int bucket_text_table_alloc(SpectrumAttributeColumns* c, int n) {
    if (!c || n < 0) return -1;
    c->columnCount = 4;
    for (int k = 0; k < 4; ++k) {
        if (!bucket_vector_alloc(c->values[k], static_cast<std::uint64_t>(n)) ||
            !bucket_vector_alloc(c->usedValues[k], static_cast<std::uint64_t>(n))) {
            bucket_text_table_free(c);
            return -1;
        }
    }
    return 0;
}

void bucket_text_table_free(SpectrumAttributeColumns* c) {
    if (!c) return;
    for (int k = 0; k < 4; ++k) {
        c->values[k] = {};
        c->usedValues[k] = {};
    }
}

// Needed after each change of usedSpectrumIndex or nUsedSpectra. With entries 1 and 2 of the map
// holding 2 and 4, used slot 0 points to spectrum 1 and slot 1 to spectrum 3 (both 0-based). An
// index outside the table leaves its slot as it was, and slots past the used count are not
// touched. Used titles are borrowed pointers; titles keeps the ownership.
void bucket_rebuild_used_names(BucketTable* t) {
    if (!t) return;
    const int n = std::min<int>(t->nUsedSpectra, static_cast<int>(t->usedSpectrumIndex.size()) - 1);
    for (int u = 1; u <= n; ++u) {
        const int o = t->usedSpectrumIndex[static_cast<std::size_t>(u)] - 1;
        if (o < 0 || o >= t->nSpectra || static_cast<std::size_t>(o) >= t->spectrumPaths.size()) continue;
        const auto uo = static_cast<std::size_t>(o);
        const auto ud = static_cast<std::size_t>(u - 1);
        if (ud < t->usedSpectrumPaths.size()) t->usedSpectrumPaths[ud] = t->pathBlock.data() + uo * kBucketNameSize;
        if (ud < t->usedShortNames.size()) t->usedShortNames[ud] = t->shortNameBlock.data() + uo * kBucketNameSize;
        if (ud < t->usedTitles.size()) t->usedTitles[ud] = uo < t->titles.size() ? t->titles[uo].get() : nullptr;
        if (t->attributes) {
            for (int k = 0; k < 4; ++k) {
                auto& used = t->attributes->usedValues[k];
                const auto& all = t->attributes->values[k];
                if (ud < used.size() && uo < all.size()) used[ud] = all[uo];
            }
        }
    }
}

namespace {

// On failure this returns with the destination partly filled; bucket_table_copy does the cleaning
// up. The counts are assigned before the allocation because bucket_table_alloc_arrays sizes
// everything from them.
int copy_table(BucketTable* d, const BucketTable* s) {
    io_location_copy(&d->location, &s->location);
    release(d->exclusionCopy);
    d->msSource = s->msSource;
    d->msThreshold = s->msThreshold;
    d->nSpectra = s->nSpectra;
    d->nBuckets = s->nBuckets;
    d->computedScale = s->computedScale;
    d->varianceThreshold = s->varianceThreshold;
    d->minVariance = s->minVariance;
    d->statFlag1 = s->statFlag1;
    d->statFlag2 = s->statFlag2;
    d->statWord = s->statWord;
    if (bucket_table_alloc_arrays(d) != 0) return -1;
    // The allocation put every spectrum and bucket in use; the source's use counts hold.
    d->nUsedSpectra = std::min(s->nUsedSpectra, s->nSpectra);
    d->nUsedBuckets = std::min(s->nUsedBuckets, s->nBuckets);

    const std::uint64_t ns = static_cast<std::uint64_t>(s->nSpectra);
    const std::uint64_t nb = static_cast<std::uint64_t>(s->nBuckets);
    // The name bytes are copied, not the pointers: the allocation has already aimed the
    // destination's pointers at its own blocks.
    if (!copy_prefix(d->pathBlock, s->pathBlock, ns * kBucketNameSize) ||
        !copy_prefix(d->shortNameBlock, s->shortNameBlock, ns * kBucketNameSize))
        return -1;
    // Each title is a separate buffer of fixed size kBucketTitleSize and is copied whole; a
    // spectrum without a title is skipped.
    for (std::size_t i = 0; i < ns && i < s->titles.size(); ++i) {
        if (!s->titles[i]) continue;
        if (!bucket_alloc_fits(kBucketTitleSize)) return -1;
        try {
            d->titles[i] = std::make_unique<char[]>(kBucketTitleSize);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        std::memcpy(d->titles[i].get(), s->titles[i].get(), kBucketTitleSize);
    }
    if (!copy_prefix(d->usedSpectrumIndex, s->usedSpectrumIndex, ns + 1) ||
        !copy_prefix(d->usedBucketIndex, s->usedBucketIndex, nb + 1) ||
        !copy_prefix(d->bucketExcluded, s->bucketExcluded, nb + 1))
        return -1;
    if (s->attributes && d->attributes)
        for (int k = 0; k < 4; ++k)
            if (!copy_prefix(d->attributes->values[k], s->attributes->values[k], ns)) return -1;
    // Has to follow the copies of the index map, the titles and the attribute values, since the
    // used entries are derived from these three.
    bucket_rebuild_used_names(d);
    if (!copy_prefix(d->data, s->data, (ns + 1) * nb)) return -1;
    // The used matrix is packed by the used counts, not the full ones: 8 spectra and 50 buckets in
    // use take 9 x 50 = 450 cells even if the table holds more. The length is limited to what the
    // source has, so a shorter source matrix is not an error.
    const std::uint64_t used = (static_cast<std::uint64_t>(d->nUsedSpectra) + 1) *
                               static_cast<std::uint64_t>(d->nUsedBuckets);
    copy_prefix(d->usedData, s->usedData, std::min<std::uint64_t>(used, s->usedData.size()));
    // Descriptors are taken over only if the destination has none yet and the source has at least
    // one per bucket; otherwise the destination's stay as they are.
    if (d->descriptors.empty() && s->descriptors.size() >= nb && nb > 0) {
        if (!bucket_vector_alloc(d->descriptors, nb)) return -1;
        std::copy_n(s->descriptors.begin(), static_cast<std::size_t>(nb), d->descriptors.begin());
    }
    if (s->b) {
        if (!bucket_alloc_fits(sizeof(BucketParams))) return -1;
        try {
            if (!d->b) d->b = std::make_unique<BucketParams>();
            *d->b = *s->b;
            d->b->output = {};  // the copy holds no result of its own
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

// A failed copy empties the destination completely, its counts included, so no caller sees a
// half-filled table.
int bucket_table_copy(BucketTable* destination, const BucketTable* source) {
    if (!destination || !source) return -1;
    if (copy_table(destination, source) != 0) {
        bucket_table_free(destination);
        return -1;
    }
    return 0;
}

// The size check up front covers every index of the loops. With 2 spectra and 3 buckets, bucket 1
// of spectrum 0 is read from matrix[1 x 3 + 0 + 1] = matrix[4] and written to target[0 x 3 + 1] =
// target[1].
int bucket_matrix_transpose(std::span<double> target, std::span<const double> matrix, int nSpectra,
                            int nBuckets) {
    if (nSpectra < 0 || nBuckets < 0) return -1;
    const std::size_t ns = static_cast<std::size_t>(nSpectra), nb = static_cast<std::size_t>(nBuckets);
    if (target.size() < ns * nb || matrix.size() < nb * (ns + 1)) return -1;
    for (std::size_t b = 0; b < nb; ++b)
        for (std::size_t s = 0; s < ns; ++s) target[s * nb + b] = matrix[b * (ns + 1) + s + 1];
    return 0;
}

// Column 0 of each matrix row is not written and keeps its content.
int bucket_matrix_untranspose(std::span<const double> source, std::span<double> matrix, int nSpectra,
                              int nBuckets) {
    if (nSpectra < 0 || nBuckets < 0) return -1;
    const std::size_t ns = static_cast<std::size_t>(nSpectra), nb = static_cast<std::size_t>(nBuckets);
    if (source.size() < ns * nb || matrix.size() < nb * (ns + 1)) return -1;
    for (std::size_t b = 0; b < nb; ++b)
        for (std::size_t s = 0; s < ns; ++s) matrix[b * (ns + 1) + s + 1] = source[s * nb + b];
    return 0;
}

// The search starts at entry 1, so the placeholder in entry 0 cannot match. An empty map gives an
// upper limit of -1 and the result 0.
int bucket_spectrum_in_use(const BucketTable* t, int index) {
    if (!t) return 0;
    const int n = std::min<int>(t->nUsedSpectra, static_cast<int>(t->usedSpectrumIndex.size()) - 1);
    for (int u = 1; u <= n; ++u)
        if (t->usedSpectrumIndex[static_cast<std::size_t>(u)] == index) return 1;
    return 0;
}

// The regions lie one after another, region e at entries 4e to 4e + 3, so region 2 takes 8 to 11.
// At most kBucketMaxExclusions are taken. The old copy is released first, so it is gone even when
// the new allocation fails.
int bucket_copy_exclusions(BucketTable* t) {
    if (!t) return -1;
    release(t->exclusionCopy);
    if (!t->b || t->b->nExclusions < 1) return 0;
    const int n = std::min(t->b->nExclusions, kBucketMaxExclusions);
    if (!bucket_vector_alloc(t->exclusionCopy, static_cast<std::uint64_t>(n) * 4)) return out_of_memory();
    for (int e = 0; e < n; ++e)
        std::copy_n(t->b->exclusions[e], 4, t->exclusionCopy.begin() + static_cast<std::ptrdiff_t>(e) * 4);
    return 0;
}

// With 3 spectra, bucket 2 starts at cell (2 - 1) x 4 = 4 and cells 5 to 7 are zeroed, sparing
// column 0. The values are lost for good, and clearing the mark makes a second call do nothing.
// Only data changes; usedData is left alone.
void bucket_zero_flagged_buckets(BucketTable* t) {
    if (!t) return;
    const std::size_t ns = static_cast<std::size_t>(std::max(t->nSpectra, 0));
    for (int b = 1; b <= t->nBuckets && static_cast<std::size_t>(b) < t->bucketExcluded.size(); ++b) {
        if (!t->bucketExcluded[static_cast<std::size_t>(b)]) continue;
        const std::size_t row = static_cast<std::size_t>(b - 1) * (ns + 1);
        if (row + ns < t->data.size())
            std::fill_n(t->data.begin() + static_cast<std::ptrdiff_t>(row + 1), ns, 0.0);
        t->bucketExcluded[static_cast<std::size_t>(b)] = 0;
    }
}

void bucket_mark_taken_out(BucketTable* target, const BucketTable* source) {
    if (!target || !source) return;
    const std::size_t ns = std::min<std::size_t>(static_cast<std::size_t>(std::max(source->nBuckets, 0)),
                                                 source->descriptors.size());
    const std::size_t nt = std::min<std::size_t>(static_cast<std::size_t>(std::max(target->nBuckets, 0)),
                                                 target->descriptors.size());
    // Descriptors count from 0 and bucketExcluded from 1, hence the b + 1.
    for (std::size_t b = 0; b < ns && b + 1 < source->bucketExcluded.size(); ++b) {
        if (!source->bucketExcluded[b + 1]) continue;
        const double* sv = source->descriptors[b].values;
        // Edges in either order (NMR: upper first; LC-MS, HPLC, imported: lower first).
        const double slo = std::min(sv[1], sv[2]), shi = std::max(sv[1], sv[2]);
        // nt stands for "nothing found yet"; if no target range overlaps, it remains and no mark
        // is set.
        std::size_t best = nt;
        double best_d = 0.0;
        for (std::size_t t = 0; t < nt; ++t) {
            const double* tv = target->descriptors[t].values;
            const double tlo = std::min(tv[1], tv[2]), thi = std::max(tv[1], tv[2]);
            if (!(shi >= tlo && slo <= thi)) continue;
            const double d = (sv[0] - tv[0]) * (sv[0] - tv[0]);
            if (best == nt || d < best_d) {
                best = t;
                best_d = d;
            }
        }
        if (best < nt && best + 1 < target->bucketExcluded.size()) target->bucketExcluded[best + 1] = 1;
    }
}
