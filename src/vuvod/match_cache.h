#pragma once
// The spectrum cache of the match engine and the bucketing: a spectrum's
// points read once into memory (one slot for a 1D spectrum, one slot per
// submatrix of a 2D data file) and bucketed from there in every pass; and
// the conversion of ppm regions into data-point indices of a spectrum.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "data/axis_units.h"      // regions_ppm_to_points
#include "data/cpr_reader.h"      // SubmatrixCache
#include "data/shared_records.h"  // ExclusionRegion

struct SpectrumHeader;

// The buffer of one cache: owned by the caller's reference, released by
// match_cache_free (or when the reference goes away).
using MatchCacheBuffer = std::unique_ptr<std::int32_t[]>;

// Cache descriptor: the slot table over the buffer and the "filled" mark.
// It borrows the buffer of the reference that match_cache_spectra filled and
// is not used once that reference is freed.
struct SpectrumCache {
    SubmatrixCache slots;            // 2D: one slot per submatrix
    std::span<std::int32_t> buffer;  // the whole cache
    std::int64_t slot_words = 0;
    int dimension = 0;               // 1 or 2; 0 when not set up
    int slot = 0;                    // 0 a master, 1 an entry
    int filled = 0;                  // 1D: the spectrum is in the buffer
    // 1D: running sums of what the points add to their buckets under one
    // integration mode and noise level (sums[i]: points 0 .. i-1), so that
    // every further bucketing of the same points takes one difference per
    // bucket. Two are kept (the passes and the lineshape boxes of a match
    // use two modes); mode -1: none. Whoever changes the points clears them.
    struct RunningSums {
        std::vector<std::int64_t> sums;
        int mode = -1;
        std::int64_t noise = 0;
    };
    RunningSums running[2];
    int running_next = 0;

    void points_changed() {
        for (RunningSums& r : running) r.mode = -1;
    }
};

// Sets up cache for the spectrum of header and allocates its zeroed buffer
// into *buffer (a buffer already held there is freed first). 2D data files
// whose submatrices hold more than 4,096 points are checked (and re-ordered)
// first. 0, or -1: dimension other than 1 or 2, unusable sizes, or
// "Not enough memory for caching" with *buffer left null.
int match_cache_spectra(SpectrumHeader* header, SpectrumCache* cache, MatchCacheBuffer* buffer, int slot);

// Frees the buffer and sets the reference to null; a null reference does
// nothing.
void match_cache_free(MatchCacheBuffer* buffer, int slot);

// Copies count values (at most the cache's size) into the cache and marks it
// filled. 0, or -1 without a set-up cache.
int match_cache_fill(const std::int32_t* source, std::int64_t count, SpectrumCache* cache);

// Test hooks. The largest cache in 32-bit values (0: no limit) and the
// layout check called for large submatrices; each returns the previous one.
std::int64_t match_cache_set_limit(std::int64_t words);
using MatchCacheLayoutCheck = int (*)(SpectrumHeader* header);
MatchCacheLayoutCheck match_cache_set_layout_check(MatchCacheLayoutCheck check);
