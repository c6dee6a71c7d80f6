// Plane geometry of 3D and 4D cubes, plane buffers and the contour mark
// buffer.
#include "patterns/lib_3d_3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/region.h"
#include "display/plane_cache.h"
#include "forms/edit_lib_1.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Heap mark buffer while one is current (kPlaneCacheAlign-aligned inside).
std::vector<uint8_t>& heap_marks() {
    // g_plane_cache.current may point into this block, so it must not be resized or emptied while
    // it is current.
    static std::vector<uint8_t> block;
    return block;
}

// Cube dimensions of plane rows and columns per orientation.
constexpr int kPlaneAxes[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};

// Reorders the per-dimension entries of a header so that entries 0 and 1 belong to the plane's
// rows and columns. Orientations 1 and 2 permute the first three entries and leave the fixed
// dimension in entry 2: sizes {64, 128, 256} become {128, 256, 64} for orientation 2. Orientations
// 3 to 5 only overwrite entries 0 and 1, so the later entries keep their cube values.
template <class T>
void move_entries(T* a, int orientation) {
    // The copy is needed because the assignments below would otherwise read entries already
    // replaced.
    const T c[4] = {a[0], a[1], a[2], a[3]};
    switch (orientation) {
    case 1: a[1] = c[2]; a[2] = c[1]; break;
    case 2: a[0] = c[1]; a[1] = c[2]; a[2] = c[0]; break;
    case 3: a[1] = c[3]; break;
    case 4: a[0] = c[1]; a[1] = c[3]; break;
    case 5: a[0] = c[2]; a[1] = c[3]; break;
    default: break;
    }
}

int64_t at_least_0(int32_t v) { return v < 0 ? 0 : v; }

}  // namespace

void plane_region_of_cube(const CubeRegion* cube, Region* region, int orientation) {
    if (cube == nullptr || region == nullptr || orientation < 0 || orientation > 5) return;
    const int r = kPlaneAxes[orientation][0], c = kPlaneAxes[orientation][1];
    *region = Region{cube->first[r], cube->last[r], cube->first[c], cube->last[c]};
}

void plane_header_from_cube(const SpectrumHeader* cube, SpectrumHeader* plane, int orientation, int display_size) {
    if (cube == nullptr || plane == nullptr) return;
    if (plane != cube) *plane = *cube;
    // Must come before dim_code is set to 2: plane may be the cube header itself, and the cube's
    // code would then be lost.
    plane->aux_code = (cube->dim_code == 4 || cube->dim_code == 8) ? cube->dim_code : 0;
    plane->dim_code = 2;
    plane->aux_int = orientation;
    if (orientation >= 0 && orientation <= 5) {
        move_entries(plane->SI, orientation);
        move_entries(plane->reduced_size, orientation);
        move_entries(plane->width, orientation);
        move_entries(plane->low_edge, orientation);
        move_entries(plane->step, orientation);
    }
    if (display_size) {
        plane->reduced_size[0] = plane->SI[0];
        plane->reduced_size[1] = plane->SI[1];
        plane->reduced_size[2] = kPlaneCacheCells;
    }
}

int32_t max_plane_size(const SpectrumHeader* h) {
    if (h == nullptr) return 0;
    int n = 0;
    if (h->dim_code == 2) {
        // The products are formed in 64 bits and capped, since two int32 sizes can exceed the
        // int32 range.
        const int64_t p = at_least_0(h->reduced_size[0]) * at_least_0(h->reduced_size[1]);
        return static_cast<int32_t>(std::min<int64_t>(p, INT32_MAX));
    }
    if (h->dim_code == 4) n = 3;
    else if (h->dim_code == 8) n = 4;
    else return 0;
    int64_t best = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) best = std::max(best, at_least_0(h->SI[i]) * at_least_0(h->SI[j]));
    return static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
}

int contour_mark_buffer_grow(int32_t points) {
    if (points < 1) return -1;
    // A heap block in use is given up first, so that a failed allocation below leaves the start-up
    // block current and no pointer into the old block.
    if (g_plane_cache.current != g_plane_cache.startup) contour_mark_buffer_release();
    std::vector<uint8_t>& block = heap_marks();
    // A mark takes two bytes, and filling with 0xFF makes each one -1. The alignment is added
    // twice: one share covers the bytes skipped to reach an aligned start, the other stays as
    // spare room behind the marks.
    const std::size_t bytes = static_cast<std::size_t>(points) * 2 + kPlaneCacheAlign;
    try {
        block.assign(bytes + kPlaneCacheAlign, 0xFF);
    } catch (const std::bad_alloc&) {
        block = {};
        error_process_file(16);
        return -1;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(block.data());
    // The outer modulo turns a full step into 0 when the address is already aligned.
    const std::size_t skip = (kPlaneCacheAlign - address % kPlaneCacheAlign) % kPlaneCacheAlign;
    g_plane_cache.current = block.data() + skip;
    g_plane_cache.capacity = points;
    return 1;
}

void contour_mark_buffer_release() {
    std::vector<uint8_t>& block = heap_marks();
    // The current pointer goes back to the start-up block before the heap block is emptied;
    // without a start-up block the capacity becomes 0, so the next request for a plane grows the
    // buffer again.
    if (!block.empty() && g_plane_cache.current != g_plane_cache.startup) {
        g_plane_cache.current = g_plane_cache.startup;
        g_plane_cache.capacity = g_plane_cache.startup ? kPlaneCacheCells : 0;
    }
    block = {};
}

int alloc_plane_buffers(const SpectrumHeader* header, std::span<std::vector<int32_t>> buffers) {
    const int32_t p = max_plane_size(header);
    // P x 4 + 1,024 bytes each.
    const std::size_t words = static_cast<std::size_t>(std::max(p, 0)) + 256;
    // Works from the last buffer to the first, so after a failure the buffers with lower indices
    // are the ones not yet resized.
    for (std::size_t k = buffers.size(); k-- > 0;) {
        try {
            buffers[k].assign(words, 0);
        } catch (const std::bad_alloc&) {
            error_process_file(16);
            return -1;
        }
    }
    if (p <= g_plane_cache.capacity) {
        const std::size_t cells = static_cast<std::size_t>(std::min(g_plane_cache.capacity, kPlaneCacheCells));
        if (g_plane_cache.current != nullptr) std::memset(g_plane_cache.current, 0xFF, cells * 2);
        return 0;
    }
    return contour_mark_buffer_grow(p);
}

void free_plane_buffers(std::span<std::vector<int32_t>> buffers, int release) {
    for (std::size_t k = buffers.size(); k-- > 0;) buffers[k] = {};
    if (release) contour_mark_buffer_release();
}

int32_t cache_size_3d(const SpectrumHeader* h) {
    if (h == nullptr) return 0;
    // A slab is one tile thick along one axis and spans the other two, at 4 bytes a point. Sizes
    // 256 x 128 x 64 with tiles of 16 x 16 x 8 give 524,288, 1,048,576 and 1,048,576 bytes, so
    // 1,048,576 is returned.
    const int64_t si0 = at_least_0(h->SI[0]), si1 = at_least_0(h->SI[1]), si2 = at_least_0(h->SI[2]);
    const int64_t slabs[3] = {4 * at_least_0(h->XDIM[0]) * si1 * si2, 4 * si0 * at_least_0(h->XDIM[1]) * si2,
                              4 * si0 * si1 * at_least_0(h->XDIM[2])};
    const int64_t need = std::max({slabs[0], slabs[1], slabs[2]});
    constexpr int64_t kLimit = 33554432;
    if (need > kLimit) {
        char text[96];
        std::snprintf(text, sizeof text, "Needed cache %3.1f Mb, will only provide %d",
                      static_cast<double>(need) / 1048576.0, static_cast<int>(kLimit));
        msg_info(text);
        return static_cast<int32_t>(kLimit);
    }
    return static_cast<int32_t>(need);
}

// --- plane positions and selection ---------------------------------------------

namespace {

// The cube dimension an orientation holds fixed (0: w3, 1: w2, 2: w1).
int fixed_axis(int orientation) {
    switch (orientation) {
    case 0: return 2;
    case 1: return 1;
    case 2: return 0;
    // The 4D orientations have no entry here; callers take -1 as "no position".
    default: return -1;
    }
}

}  // namespace

double plane_position_ppm(const SpectrumHeader* header, int plane_index, int orientation) {
    const int k = fixed_axis(orientation);
    if (header == nullptr || k < 0) return -1.0;
    // The ppm value falls as the index rises. With low edge 0, width 10 and step 0.1, plane 15
    // lies at 8.5 ppm.
    const float v = header->low_edge[k] + header->width[k] - static_cast<float>(plane_index) * header->step[k];
    return static_cast<double>(v);
}

int32_t plane_index_from_ppm(const SpectrumHeader* header, double ppm, int orientation) {
    const int k = fixed_axis(orientation);
    if (header == nullptr || k < 0 || header->step[k] == 0.0f) return 0;
    const double edge = static_cast<double>(header->low_edge[k]) + static_cast<double>(header->width[k]);
    // Inverts plane_position_ppm; adding 0.5 before truncation rounds to the nearest plane. For
    // 8.5 ppm with edge 10 and step 0.1 this is 15.5, hence plane 15.
    const double v = (edge - ppm) / static_cast<double>(header->step[k]) + 0.5;
    // The negated comparison also rejects NaN. The upper bound SI + 1 still lets values truncate
    // to SI itself.
    if (!(v >= 1.0) || v >= static_cast<double>(header->SI[k]) + 1.0) return 0;
    return static_cast<int32_t>(v);
}

void plane_title_text(const DataSet3D* d, char* out, std::size_t out_size) {
    static constexpr const char* kPlaneTitleNames[3] = {"w1w2", "w1w3", "w2w3"};
    if (out == nullptr || out_size == 0) return;
    // Cleared first, so that the early return below leaves an empty title.
    out[0] = '\0';
    if (d == nullptr || d->current_plane < 0 || d->current_plane > 2) return;
    const int p = d->current_plane;
    const int k = d->plane_index[p];
    const auto ppm = static_cast<float>(plane_position_ppm(&d->cube_header, k, p));
    std::snprintf(out, out_size, "%s plane %d (%7.3f)", kPlaneTitleNames[p], k, static_cast<double>(ppm));
}

int select_plane_dialog(const SpectrumHeader* header, int orientation, int32_t* plane, const char* prompt) {
    if (plane == nullptr) return 0;
    char proposal[32];
    // A plane number of 0 means none chosen yet, and plane 1 is proposed instead.
    std::snprintf(proposal, sizeof proposal, "p%d", *plane != 0 ? *plane : 1);
    char answer[64] = {};
    const int r = prompt ? ask_text(prompt, "Select plane", proposal, answer, 10, sizeof answer)
                         : ask_text("Plane (e.g. p10 = plane 10, 8.5 = plane at 8.5 ppm) ? ", "select plane",
                                    proposal, answer, 10, sizeof answer);
    if (r != 1) return 0;
    // Only a lower-case p introduces a plane number; any other answer is read as ppm. "p" without
    // a readable number returns 0 and leaves the plane as it was.
    if (answer[0] == 'p') {
        int n = 0;
        const int got = std::sscanf(answer + 1, "%d", &n);
        if (got == 1) *plane = n;
        return got == 1 ? 1 : 0;
    }
    float ppm = 0.0f;
    if (std::sscanf(answer, "%f", &ppm) != 1) {
        *plane = 0;
        // Unlike a cancelled dialog, an unreadable ppm answer also resets the plane to 0.
        return 0;
    }
    *plane = plane_index_from_ppm(header, ppm, orientation);
    // The plane number itself is the result here, so callers can test for non-zero but not for 1.
    return *plane;
}

void add_plane_region(int row_length, const Region* region, std::span<const int32_t> plane,
                      std::span<int32_t> output, double factor) {
    if (region == nullptr || row_length <= 0) return;
    std::size_t out = 0;
    for (int r = region->first_row; r <= region->last_row; ++r) {
        for (int c = region->first_col; c <= region->last_col; ++c) {
            if (out >= output.size()) return;
            // 64 bits keep the offset from overflowing on large planes. With 4 columns, row 2 and
            // column 3 give index 1 x 4 + 2 = 6.
            const int64_t at = int64_t{r - 1} * row_length + (c - 1);
            if (r >= 1 && c >= 1 && c <= row_length && at < static_cast<int64_t>(plane.size())) {
                const int32_t v = plane[static_cast<std::size_t>(at)];
                if (factor == 0.0) {
                    output[out] = v;
                } else {
                    // The sum is formed in 64 bits and kept in the int32 range.
                    const double added = std::trunc(static_cast<double>(v) * factor);
                    const double sum = static_cast<double>(output[out]) + added;
                    output[out] = static_cast<int32_t>(std::clamp(sum, -2147483648.0, 2147483647.0));
                }
            }
            // Advances for points outside the plane too, so the output keeps the region's
            // rectangular layout. For columns 3 to 5 of a plane with 4 columns, every third output
            // entry is left untouched.
            ++out;
        }
    }
}
