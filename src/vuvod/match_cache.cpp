/*
 * Sets up the memory that holds a spectrum's points for the bucketing passes and copies points
 * into it. match_cache_spectra works out the sizes from the header, allocates the zeroed buffer
 * and ties the descriptor to it; match_cache_fill can then load the points, and match_cache_free
 * ends the buffer's life. The descriptor only borrows the buffer, so it must not be used after
 * that. The size limit and the layout check are process-wide atomics that the setters swap.
 */
#include "vuvod/match_cache.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "data/fb_lib.h"
#include "data/io_c.h"
#include "toolkit/err_lib.h"

namespace {

std::atomic<std::int64_t> g_limit_words{0};

int default_layout_check(SpectrumHeader* header) { return io_check_submatrix_layout(header); }

std::atomic<MatchCacheLayoutCheck> g_layout_check{&default_layout_check};

// Submatrices above this many points are checked and re-ordered first.
constexpr std::int64_t kCheckedSubmatrixPoints = 4096;

MatchCacheBuffer allocate_words(std::int64_t words) {
    const std::int64_t limit = g_limit_words.load(std::memory_order_relaxed);
    // A limit of 0 or less means no limit; a refused size looks to the caller like failed memory.
    if (words < 1 || (limit > 0 && words > limit)) return nullptr;
    try {
        return std::make_unique<std::int32_t[]>(static_cast<std::size_t>(words));  // zeroed
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

int match_cache_spectra(SpectrumHeader* header, SpectrumCache* cache, MatchCacheBuffer* buffer, int slot) {
    if (!header || !cache || !buffer) return -1;
    buffer->reset();
    *cache = SpectrumCache{};
    std::int64_t slot_words = 0;
    std::int64_t total = 0;
    if (header->dim_code == 1) {
        slot_words = total = header->SI[0];
    } else if (header->dim_code == 2) {
        // The product is formed in 64 bits. A submatrix of 64 x 64 is exactly 4096 points and
        // skips the check; 128 x 64 goes through it.
        if (static_cast<std::int64_t>(header->XDIM[0]) * header->XDIM[1] > kCheckedSubmatrixPoints &&
            g_layout_check.load()(header) != 0)
            return -1;
        slot_words = static_cast<std::int64_t>(header->XDIM[0]) * header->XDIM[1];
        total = static_cast<std::int64_t>(header->SI[0]) * header->SI[1];
    } else {
        return -1;
    }
    if (slot_words < 1 || total < slot_words) return -1;
    MatchCacheBuffer words = allocate_words(total);
    if (!words) {
        msg_info("Not enough memory for caching");
        return -1;
    }
    // The span stays valid after the move into *buffer below, because moving a unique_ptr keeps
    // the address.
    cache->buffer = std::span<std::int32_t>(words.get(), static_cast<std::size_t>(total));
    cache->slot_words = slot_words;
    cache->dimension = header->dim_code;
    cache->slot = slot;
    if (header->dim_code == 2 && smx_cache_init(&cache->slots, cache->buffer, slot_words) < 1) {
        *cache = SpectrumCache{};
        return -1;
    }
    *buffer = std::move(words);
    return 0;
}

void match_cache_free(MatchCacheBuffer* buffer, int /*slot*/) {
    if (buffer) buffer->reset();
}

int match_cache_fill(const std::int32_t* source, std::int64_t count, SpectrumCache* cache) {
    if (!source || !cache || cache->buffer.empty() || count < 0) return -1;
    // A longer source is cut to the buffer; a shorter one leaves the remaining words unchanged.
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(cache->buffer.size())));
    std::copy_n(source, n, cache->buffer.begin());
    cache->filled = 1;
    // Running sums built from the previous points would give wrong buckets, so they are
    // invalidated here.
    cache->points_changed();
    return 0;
}

std::int64_t match_cache_set_limit(std::int64_t words) { return g_limit_words.exchange(words); }

MatchCacheLayoutCheck match_cache_set_layout_check(MatchCacheLayoutCheck check) {
    return g_layout_check.exchange(check ? check : &default_layout_check);
}
