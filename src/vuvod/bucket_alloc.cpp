/*
 * Screens block sizes against physical memory and an adjustable limit, and asks the kernel for 2
 * MiB pages under big blocks. The limit is process-wide, so a change reaches the checks of other
 * threads too.
 */
#include "vuvod/bucket_alloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<std::uint64_t> g_alloc_limit{0};

std::uint64_t physical_memory_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    // An unknown memory size refuses nothing.
    if (pages <= 0 || page <= 0) return UINT64_MAX;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

}  // namespace

void bucket_advise_large(void* block, std::size_t bytes) {
    constexpr std::uintptr_t kLarge = std::uintptr_t{1} << 21;
    if (!block || bytes < 2 * kLarge) return;
    // The whole large pages inside the block.
    const auto from = (reinterpret_cast<std::uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
    // Rounded down, as from is rounded up: 4 MiB starting 1 MiB past a boundary yields one large
    // page.
    const auto to = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kLarge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

bool bucket_alloc_fits(std::uint64_t bytes) {
    const std::uint64_t limit = g_alloc_limit.load(std::memory_order_relaxed);
    if (limit != 0 && bytes > limit) return false;
    return bytes <= physical_memory_bytes();
}

std::uint64_t bucket_set_alloc_limit(std::uint64_t bytes) { return g_alloc_limit.exchange(bytes); }
