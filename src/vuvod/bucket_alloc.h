#pragma once
// The allocation guard of the bucket tables and the bucketing of spectra:
// sizes checked against the machine's memory (and a test limit) before a
// block is asked for.
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

// --- allocation guard ---------------------------------------------------------

// True when bytes can be asked for at all: not above the machine's physical
// memory, nor above the test limit when one is set.
bool bucket_alloc_fits(std::uint64_t bytes);

// Asks for large pages under a large block not yet touched (a matrix of a
// table), so that zeroing and filling it takes far fewer page faults.
void bucket_advise_large(void* block, std::size_t bytes);

// Sizes v to n zeroed elements; false (v left empty) when the size is refused
// by bucket_alloc_fits or the allocation fails. Never throws.
template <class T>
bool bucket_vector_alloc(std::vector<T>& v, std::uint64_t n) {
    v.clear();
    v.shrink_to_fit();
    if (n > SIZE_MAX / sizeof(T) || !bucket_alloc_fits(n * sizeof(T))) return false;
    try {
        v.reserve(static_cast<std::size_t>(n));
        bucket_advise_large(v.data(), static_cast<std::size_t>(n) * sizeof(T));
        v.resize(static_cast<std::size_t>(n));  // value-initialised: zeroed
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// Test hook: single allocations above bytes are refused (0: no limit).
// Returns the previous limit.
std::uint64_t bucket_set_alloc_limit(std::uint64_t bytes);
