#pragma once
// The shared plane cache: the work area of 262,144 16-bit cells in which the
// contour tracer and the 3D plane routines keep their marks. The start-up
// code provides one block for the whole process; the plane routines may
// swap the current buffer for a larger one and restore the start-up buffer
// afterwards.
#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr int32_t kPlaneCacheCells = 262144;
inline constexpr std::size_t kPlaneCacheBytes = 2 * static_cast<std::size_t>(kPlaneCacheCells);
inline constexpr std::size_t kPlaneCacheAlign = 1024;

struct PlaneCache {
    uint8_t* current;  // the buffer in use
    uint8_t* startup;  // the block provided at start-up
    int32_t capacity;  // cells of the start-up block
};
// Process-wide descriptor; all null / 0 until a block is provided.
extern PlaneCache g_plane_cache;

// Storage of the start-up block: the block starts at the storage's first
// 1,024-byte boundary. While it lives and is attached, g_plane_cache points
// into it; its destruction clears the descriptor.
class PlaneCacheBlock {
public:
    PlaneCacheBlock();
    ~PlaneCacheBlock();
    PlaneCacheBlock(const PlaneCacheBlock&) = delete;
    PlaneCacheBlock& operator=(const PlaneCacheBlock&) = delete;

    // The aligned start of the 524,288 bytes.
    uint8_t* start();

private:
    std::unique_ptr<uint8_t[]> storage_;  // left unset until attached
};

// Makes block the shared plane cache: current and start-up buffer its
// start, capacity 262,144 cells, every byte 0xFF.
void plane_cache_attach(PlaneCacheBlock& block);
