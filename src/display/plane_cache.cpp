#include "display/plane_cache.h"

#include <cstring>

#include "platform/memory_pages.h"

PlaneCache g_plane_cache = {nullptr, nullptr, 0};

PlaneCacheBlock::PlaneCacheBlock() : storage_(std::make_unique_for_overwrite<uint8_t[]>(kPlaneCacheBytes + kPlaneCacheAlign)) {}

PlaneCacheBlock::~PlaneCacheBlock() {
    uint8_t* s = start();
    if (g_plane_cache.startup == s) {
        // A larger buffer swapped in belongs to the plane routines; only the
        // references into this block are dropped.
        if (g_plane_cache.current == s) g_plane_cache.current = nullptr;
        g_plane_cache.startup = nullptr;
        g_plane_cache.capacity = 0;
    }
}

uint8_t* PlaneCacheBlock::start() {
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
    const std::size_t skip = (kPlaneCacheAlign - address % kPlaneCacheAlign) % kPlaneCacheAlign;
    return storage_.get() + skip;
}

void plane_cache_attach(PlaneCacheBlock& block) {
    uint8_t* s = block.start();
    // The block's pages made present in one step rather than one fault each.
    plat::make_pages_present(s, kPlaneCacheBytes);
    std::memset(s, 0xFF, kPlaneCacheBytes);
    g_plane_cache.current = s;
    g_plane_cache.startup = s;
    g_plane_cache.capacity = kPlaneCacheCells;
}
