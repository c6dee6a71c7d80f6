#pragma once
// One spectrum of a match run: its header, its cache (or another side's)
// and its loading for bucketing, released with the record.
#include "vuvod/bucket_lib.h"
#include "data/io_base.h"
#include "vuvod/match_cache.h"

struct MatchSpectrumSide {
    SpectrumHeader h{};
    SpectrumCache cache{};
    MatchCacheBuffer buffer;
    bool cached = false;
    bool prepared = false;
    BucketParams b;
    SpectrumCache* borrowed = nullptr;  // another side's cache, used in its place

    ~MatchSpectrumSide() { release(); }

    // The cache in use: the borrowed one, the own one, or none.
    SpectrumCache* c() { return borrowed ? borrowed : cached ? &cache : nullptr; }
    // The own cache in slot (when it can be had).
    void take_cache(int slot) { cached = match_cache_spectra(&h, &cache, &buffer, slot) == 0; }
    // The loading for bucketing. 0 or -1.
    int prepare() {
        if (prepare_bucketing(&h, &b) != 0) return -1;
        prepared = true;
        return 0;
    }
    void release() {
        if (prepared) bucket_release_spectrum(&h, &b);
        prepared = false;
        match_cache_free(&buffer, cache.slot);
        cached = false;
        cache = SpectrumCache{};
    }
};
