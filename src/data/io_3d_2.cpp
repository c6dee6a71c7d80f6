// 3D planes and projections.
#include "data/io_3d_2.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "data/cpr_reader.h"
#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"

namespace {

// Ties cpr_reader_close to the scope, so each return after the declaration closes the reader. It
// is declared before cpr_reader_open, so a failed open passes through the close as well.
struct Io3dReaderGuard {
    CprReader reader;
    ~Io3dReaderGuard() { cpr_reader_close(&reader); }
};

// Gate for planes and projections alike. It also stores the tile size in the header as a side
// effect of cube3d_set_tile_bytes, which cube3d_tile_count divides by later.
bool usable_layout(SpectrumHeader* header) {
    const std::int64_t bytes = cube3d_set_tile_bytes(header);
    // An XDIM below 1 comes back as -1 and stops here, so the modulo below cannot divide by zero.
    if (bytes < 1 || bytes > kCube3dMaxTileBytes) {
        file_error(kReadBadLayout, header->path);
        return false;
    }
    // SI must be a whole multiple of XDIM on each axis, because the tile counts SI / XDIM and the
    // plane offsets assume there are no partial tiles.
    for (int k = 0; k < 3; ++k)
        if (header->SI[k] < 1 || header->SI[k] % header->XDIM[k] != 0) {
            file_error(kReadBadLayout, header->path);
            return false;
        }
    return true;
}

// The plane at index along axis (0, 1, 2).
int read_plane(SpectrumHeader* header, int axis, int index, int fd, std::span<std::int32_t> plane,
               std::span<std::int32_t> block_output, SubmatrixCache* cache) {
    if (!header || axis < 0 || axis > 2) return -1;
    if (!usable_layout(header)) return -1;
    const std::int64_t si[3] = {header->SI[0], header->SI[1], header->SI[2]};
    const std::int64_t x[3] = {header->XDIM[0], header->XDIM[1], header->XDIM[2]};
    // index counts from 0, so SI[axis] itself is already outside.
    if (index < 0 || index >= si[axis]) {
        file_error(kReadBadRegion, header->path);
        return -1;
    }
    // Plane axes: the two other axes, slower first.
    const int ra = axis == 0 ? 1 : 0;
    // Axis 0 gives rows along 1 and columns along 2, axis 1 gives 0 and 2, axis 2 gives 0 and 1.
    const int ca = axis == 2 ? 1 : 2;
    // Checked before the reader is opened; the copies below write through a raw pointer and rely
    // on this size alone.
    if (static_cast<std::int64_t>(plane.size()) < si[ra] * si[ca]) {
        file_error(kReadAreaTooSmall, header->path);
        return -1;
    }
    Io3dReaderGuard guard;
    if (cpr_reader_open(header, &guard.reader, fd, block_output) != 0) return -1;
    const std::int64_t t[3] = {si[0] / x[0], si[1] / x[1], si[2] / x[2]};
    std::int64_t tile_index[3];
    // The tile index along the plane's axis stays fixed for the whole call, and only the layer
    // inside that tile is used. With XDIM 16, index 35 lies in tile 2, layer 3.
    tile_index[axis] = index / x[axis];
    const std::int64_t layer = index % x[axis];
    for (std::int64_t tr = 0; tr < t[ra]; ++tr) {
        for (std::int64_t tc = 0; tc < t[ca]; ++tc) {
            tile_index[ra] = tr;
            tile_index[ca] = tc;
            // File position of the tile, axis 2 fastest. With 4 x 4 x 8 tiles, tile (1, 2, 3) is
            // number (1 * 4 + 2) * 8 + 3 = 51.
            const std::int64_t b = (tile_index[0] * t[1] + tile_index[1]) * t[2] + tile_index[2];
            if (cpr_read_block(&guard.reader, b, cache) != 0) return -1;
            const std::span<const std::int32_t> tile = cpr_reader_block(&guard.reader);
            for (std::int64_t r = 0; r < x[ra]; ++r) {
                // Start of this tile row in the plane. With tiles of 16 rows and 32 columns and
                // plane rows of 256 values, tr 1, r 2, tc 3 gives 18 * 256 + 96 = 4704.
                const std::int64_t to = (tr * x[ra] + r) * si[ca] + tc * x[ca];
                std::int32_t* dest = plane.data() + to;
                if (axis == 0) {
                    // Axis 2 runs fastest inside a tile, so a row of this plane is contiguous and
                    // is copied in one piece; the same holds for axis 1 below.
                    const std::int32_t* src = tile.data() + (layer * x[1] + r) * x[2];
                    std::copy_n(src, x[2], dest);
                } else if (axis == 1) {
                    const std::int32_t* src = tile.data() + (r * x[1] + layer) * x[2];
                    std::copy_n(src, x[2], dest);
                } else {
                    // Neighbours along axis 1 lie x[2] words apart in the tile, so this plane has
                    // to be gathered value by value.
                    for (std::int64_t c = 0; c < x[1]; ++c) dest[c] = tile[static_cast<std::size_t>((r * x[1] + c) * x[2] + layer)];
                }
            }
        }
    }
    return 0;
}

// Folds one value into the stored one, which takes part in the comparison; over a zero start a
// positive projection stays at 0 where no value is above it. An unknown type changes nothing.
inline void merge_value(std::int32_t v, std::int32_t& stored, int type) {
    switch (type) {
    case kProj3dPositive:
        if (v > 0 && v > stored) stored = v;
        break;
    case kProj3dNegative:
        if (v < 0 && v < stored) stored = v;
        break;
    case kProj3dAbsolute:
        // A stored zero accepts either sign; after that only a value of the same sign and larger
        // magnitude replaces it. Merging 5, -9, 7 into 0 leaves 7.
        if ((v > 0 && stored >= 0 && stored < v) || (v < 0 && stored <= 0 && stored > v)) stored = v;
        break;
    default:
        break;
    }
}

// Projection rows of the tile: rows along axis ra, columns along axis ca
// (row length row_len), layers along axis pa.
void merge_block(const SpectrumHeader* header, std::span<std::int32_t> projection, std::int64_t corner,
                 std::int64_t row_len, int ra, int ca, int pa, int first, int last,
                 std::span<const std::int32_t> tile, int type) {
    const std::int64_t x[3] = {header->XDIM[0], header->XDIM[1], header->XDIM[2]};
    // A tile span shorter than XDIM promises is skipped without a message, since the loops index
    // it unchecked.
    if (x[0] < 1 || x[1] < 1 || x[2] < 1 || static_cast<std::int64_t>(tile.size()) < x[0] * x[1] * x[2]) return;
    first = std::max(first, 0);
    // The layer range is cut to the tile, so first + l * stride cannot run past its end.
    last = static_cast<int>(std::min<std::int64_t>(last, x[pa] - 1));
    if (corner < 0 || first > last) return;
    // Index just past the last point this tile would touch. If it exceeds the buffer, the whole
    // tile is skipped.
    if (corner + (x[ra] - 1) * row_len + x[ca] > static_cast<std::int64_t>(projection.size())) return;
    // Words between neighbours along each axis of a tile: 512, 32 and 1 for a tile of 8 x 16 x 32.
    // This lets one loop serve all three projection directions.
    const std::int64_t stride[3] = {x[1] * x[2], x[2], 1};
    for (std::int64_t r = 0; r < x[ra]; ++r)
        for (std::int64_t c = 0; c < x[ca]; ++c) {
            std::int32_t& stored = projection[static_cast<std::size_t>(corner + r * row_len + c)];
            const std::int64_t base = r * stride[ra] + c * stride[ca];
            for (std::int64_t l = first; l <= last; ++l)
                merge_value(tile[static_cast<std::size_t>(base + l * stride[pa])], stored, type);
        }
}

// Also serves as the validity test for request codes: null makes proj3d_compute and
// proj3d_calculate refuse the call.
const char* projection_ext(int code) {
    switch (code) {
    case kProj3dP12: return "P12";
    case kProj3dP13: return "P13";
    case kProj3dP23: return "P23";
    default: return nullptr;
    }
}

}  // namespace

int read_3d_plane_axis1(SpectrumHeader* header, int index, int fd, std::span<std::int32_t> plane,
                        std::span<std::int32_t> block_output, SubmatrixCache* cache) {
    return read_plane(header, 0, index, fd, plane, block_output, cache);
}

int read_3d_plane_axis2(SpectrumHeader* header, int index, int fd, std::span<std::int32_t> plane,
                        std::span<std::int32_t> block_output, SubmatrixCache* cache) {
    return read_plane(header, 1, index, fd, plane, block_output, cache);
}

int read_3d_plane_axis3(SpectrumHeader* header, int index, int fd, std::span<std::int32_t> plane,
                        std::span<std::int32_t> block_output, SubmatrixCache* cache) {
    return read_plane(header, 2, index, fd, plane, block_output, cache);
}

// The three wrappers differ only in which axes become rows, columns and layers. The row length
// passed must be the SI of the column axis, or rows would land at wrong offsets.
void proj3d_merge_block_w12(const SpectrumHeader* header, std::span<std::int32_t> projection, std::int64_t corner,
                            int first, int last, std::span<const std::int32_t> tile, int type) {
    merge_block(header, projection, corner, header->SI[1], 0, 1, 2, first, last, tile, type);
}

void proj3d_merge_block_w13(const SpectrumHeader* header, std::span<std::int32_t> projection, std::int64_t corner,
                            int first, int last, std::span<const std::int32_t> tile, int type) {
    merge_block(header, projection, corner, header->SI[2], 0, 2, 1, first, last, tile, type);
}

void proj3d_merge_block_w23(const SpectrumHeader* header, std::span<std::int32_t> projection, std::int64_t corner,
                            int first, int last, std::span<const std::int32_t> tile, int type) {
    merge_block(header, projection, corner, header->SI[2], 1, 2, 0, first, last, tile, type);
}

// The sizes are widened before multiplying, so the product is formed in 64 bits.
std::int64_t proj3d_size(const SpectrumHeader* header, int code) {
    const std::int64_t s0 = header->SI[0], s1 = header->SI[1], s2 = header->SI[2];
    switch (code) {
    case kProj3dP12: return s0 * s1;
    case kProj3dP13: return s0 * s2;
    case kProj3dP23: return s1 * s2;
    default: return 0;
    }
}

// Does not clear the projection: tiles are merged onto what the buffer holds, so the caller sets
// the start values.
int proj3d_compute(SpectrumHeader* header, int fd, std::span<std::int32_t> projection,
                   std::span<std::int32_t> block_output, int code) {
    if (!header || !projection_ext(code)) return -1;
    if (!usable_layout(header)) return -1;
    if (static_cast<std::int64_t>(projection.size()) < proj3d_size(header, code)) {
        file_error(kReadAreaTooSmall, header->path);
        return -1;
    }
    int type = settings_load_int("proj3d_type", 0);
    // An answer of 0 ends the call before the type is saved or the reader opened.
    if (prompt_projection_type(&type) == 0) return -1;
    settings_save_int("proj3d_type", type);

    Io3dReaderGuard guard;
    if (cpr_reader_open(header, &guard.reader, fd, block_output) != 0) return -1;
    const std::int64_t count = cube3d_tile_count(header);
    // The progress display counts in int, so the tile count is capped for it.
    const int n = static_cast<int>(std::min<std::int64_t>(count, INT32_MAX));
    show_progress("Calculating projection", 0, n);
    const std::int64_t s1 = header->SI[1], s2 = header->SI[2];
    for (std::int64_t b = 0; b < count; ++b) {
        std::int64_t o[3];
        cube3d_tile_origin(header, b, o);
        // Each tile is read once in this pass, and no cache is handed over. On failure the
        // progress is still brought to its end before returning.
        if (cpr_read_block(&guard.reader, b, nullptr) != 0) {
            show_progress("Calculating projection", n, n);
            return -1;
        }
        const std::span<const std::int32_t> tile = cpr_reader_block(&guard.reader);
        // The corner uses only the two axes that remain, so tiles stacked along the projection
        // axis share it and merge into the same points. For P12 with SI[1] 256, a tile starting at
        // (16, 64) has corner 16 * 256 + 64 = 4160.
        switch (code) {
        case kProj3dP12:
            proj3d_merge_block_w12(header, projection, o[0] * s1 + o[1], 0, header->XDIM[2] - 1, tile, type);
            break;
        case kProj3dP13:
            proj3d_merge_block_w13(header, projection, o[0] * s2 + o[2], 0, header->XDIM[1] - 1, tile, type);
            break;
        // Only P23 can arrive here, because projection_ext refused other codes at the start.
        default:
            proj3d_merge_block_w23(header, projection, o[1] * s2 + o[2], 0, header->XDIM[0] - 1, tile, type);
            break;
        }
        // The last tile is left out, so the end of the progress is reported once, after the loop.
        if (b + 1 < count) show_progress("Calculating projection", static_cast<int>(b + 1), n);
    }
    show_progress("Calculating projection", n, n);
    return 0;
}

int proj3d_calculate(SpectrumHeader* header, int fd, int code, std::span<std::int32_t> projection,
                     std::span<std::int32_t> block_output) {
    const char* ext = projection_ext(code);
    if (!header || !ext) return -1;
    const std::int64_t words = proj3d_size(header, code);
    if (words < 1 || static_cast<std::int64_t>(projection.size()) < words) {
        file_error(kReadAreaTooSmall, header->path);
        return -1;
    }
    const std::string name = make_companion_name(header->path, ext);
    const std::int64_t data_time = cube3d_data_time(header);
    const std::int64_t file_time = cube3d_file_time(name.c_str());
    // The stored file must be strictly newer; with equal times the projection is computed again.
    if (file_exists(name.c_str()) == 0 && file_time > data_time) {
        char question[64];
        // Skipping the leading P turns "P12" into "projection-12".
        std::snprintf(question, sizeof question, "projection-%s exists, re-calculate ?", ext + 1);
        // An answer of 0 takes the stored file. If reading it fails, control falls through to a
        // new calculation instead of returning an error.
        if (prompt_yes_no(question) == 0 &&
            io_read_data_file(header, name.c_str(), projection.first(static_cast<std::size_t>(words)), words * 4, 0) ==
                words * 4)
            return 0;
    }
    // Zero is the neutral start for all three types; this also wipes whatever a failed read of the
    // stored file left behind.
    std::fill(projection.begin(), projection.begin() + words, 0);
    if (proj3d_compute(header, fd, projection, block_output, code) != 0) return -1;
    // Written with host_order 0, the same as the read above, so both use the data set's BYTORDP
    // order.
    if (io_write_data_file(header, name.c_str(), std::span<const std::int32_t>(projection.data(), static_cast<std::size_t>(words)),
                           words * 4, 0) != words * 4)
        return -1;
    return 0;
}
