/*
 * Asks the kernel to populate the whole pages of a range for writing; the result is ignored.
 */
#include "platform/memory_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace plat {

void make_pages_present(void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const long page = sysconf(_SC_PAGESIZE);
    if (p == nullptr || page <= 0) return;
    const auto mask = ~(static_cast<std::uintptr_t>(page) - 1);
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    // Start rounds up and end rounds down: with 4096-byte pages, 5000 to 13000 becomes 8192 to
    // 12288.
    const std::uintptr_t first = (start + static_cast<std::uintptr_t>(page) - 1) & mask;
    const std::uintptr_t end = (start + bytes) & mask;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace plat
