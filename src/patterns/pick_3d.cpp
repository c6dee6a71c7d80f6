// Peak picking of 3D and pseudo 3D data sets straight from the data file:
// one bordered submatrix in memory at a time, then two cleaning passes.
#include "patterns/pick_3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "data/cpr_reader.h"
#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "forms/edit_lib_4.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

constexpr int kBitPeakList = 14;
constexpr int kBitHypothesisList = 16;
constexpr int kBitThresholdSet = 17;
constexpr int kPick3dDimCube = 4;
constexpr int kPick3dDimStack = 16;
constexpr std::int64_t kFaceCacheWords = 1048576;  // 4 MiB

// Reset at the start of pick_3d_peaks_from_file and counted up by both passes, so it describes the
// latest pick.
Pick3dStats g_pick_3d_stats;

// Reader of the picking pass, closed on every way out.
struct PickReader {
    CprReader reader;
    // Set only after cpr_reader_open has returned 0, so the destructor does not close a reader
    // that was never opened.
    bool open = false;
    ~PickReader() {
        if (open) cpr_reader_close(&reader);
    }
};

// The progress run of one pass; closed when it goes out of scope.
class PassProgress {
public:
    PassProgress(const char* text, std::int64_t total) : text_(text), total_(static_cast<int>(std::min<std::int64_t>(total, 1 << 30))) {
        show_progress(text_, 0, total_);
    }
    ~PassProgress() { close(); }
    PassProgress(const PassProgress&) = delete;
    PassProgress& operator=(const PassProgress&) = delete;
    void step(std::int64_t i) {
        if (open_ && i < total_) show_progress("", static_cast<int>(i), total_);
    }
    // May be called before the destructor, as collect_candidates does ahead of its message; the
    // flag makes the second call do nothing.
    void close() {
        if (open_) show_progress(text_, total_, total_);
        open_ = false;
    }

private:
    const char* text_;
    int total_;
    bool open_ = true;
};

// One border point on both sides of each axis: a 16 x 16 x 16 submatrix needs 18 * 18 * 18 = 5832
// points. The cast comes first so that the product is formed in 64 bits.
std::int64_t work_points(const SpectrumHeader* h) {
    return static_cast<std::int64_t>(h->XDIM[0] + 2) * (h->XDIM[1] + 2) * (h->XDIM[2] + 2);
}

// The submatrix and work-block limits: 0, or 3D error 2 and -1.
int check_block_limits(SpectrumHeader* h) {
    // The sizes must be whole multiples of the submatrix: the tile arithmetic in both passes
    // relies on a division without remainder.
    for (int k = 0; k < 3; ++k)
        if (h->XDIM[k] < 1 || h->SI[k] < 1 || h->SI[k] % h->XDIM[k] != 0) {
            error_3d(2);
            return -1;
        }
    const std::int64_t bytes = 4LL * h->XDIM[0] * h->XDIM[1] * h->XDIM[2];
    h->submatrix_bytes = static_cast<std::int32_t>(std::min<std::int64_t>(bytes, INT32_MAX));
    if (bytes > kPick3dMaxSubmatrixBytes || work_points(h) >= kPick3dMaxWorkPoints) {
        error_3d(2);
        return -1;
    }
    return 0;
}

// Where one candidate goes and what drops it.
struct PickRules {
    const SpectrumHeader* header;
    const CubeRegion* exclusion;
    Diagonals3D diagonals;
    // In the order of the axis pairs 1-2, 1-3 and 2-3; a 0 switches that diagonal test off.
    int gaps[3];
    bool positive;
    bool negative;
    std::int32_t threshold;
};

bool candidate_dropped(const PickRules& r, int w1, int w2, int w3) {
    return in_exclusion_area(r.exclusion, w1, w2, w3) || on_cube_border(r.header, w1, w2, w3) ||
           near_diagonal(r.diagonals, r.gaps[0], r.gaps[1], r.gaps[2], w1, w2, w3);
}

bool is_candidate(const PickRules& r, const std::int32_t* point, const std::int32_t* offsets) {
    const std::int32_t v = *point;
    if (v >= r.threshold && r.positive) return is_local_max(point, offsets) != 0;
    // The two bounds differ: with threshold 1000 the value 1000 qualifies and -1000 does not, but
    // -1001 does. Negating in 64 bits avoids an overflow for the lowest possible threshold.
    if (static_cast<std::int64_t>(v) < -static_cast<std::int64_t>(r.threshold) && r.negative)
        return is_local_min(point, offsets) != 0;
    return false;
}

// Visits the points of the submatrix in the work block and appends the
// candidates. false when the list became full.
bool scan_submatrix(const PickRules& r, std::span<const std::int32_t> work, const std::int32_t* offsets,
                    const int first[3], std::span<std::int32_t> plist, int stride, int* n) {
    const SpectrumHeader* h = r.header;
    const std::int64_t row = h->XDIM[2] + 2, plane = (h->XDIM[1] + 2) * row;
    // Entry 0 holds the count, and with a stride of 100 the scan stops once 97 peaks are stored.
    // The last one is still written before false is returned.
    const int most = stride - 3;
    for (int a0 = 0; a0 < h->XDIM[0]; ++a0)
        for (int a1 = 0; a1 < h->XDIM[1]; ++a1)
            for (int a2 = 0; a2 < h->XDIM[2]; ++a2) {
                const std::int64_t at = (a0 + 1) * plane + (a1 + 1) * row + (a2 + 1);
                if (!is_candidate(r, work.data() + at, offsets)) continue;
                // first is the 1-based position of the submatrix corner, so the stored coordinates
                // are 1-based too; that leaves 0 free as the mark for dropped entries.
                const int w1 = first[0] + a0, w2 = first[1] + a1, w3 = first[2] + a2;
                if (candidate_dropped(r, w1, w2, w3)) continue;
                const std::size_t k = static_cast<std::size_t>(++*n);
                const std::size_t s = static_cast<std::size_t>(stride);
                plist[k] = w1;
                plist[s + k] = w2;
                plist[2 * s + k] = w3;
                plist[3 * s + k] = work[static_cast<std::size_t>(at)];
                if (*n >= most) return false;
            }
    return true;
}

// Reads every submatrix in file order and collects the candidates into
// plist (n peaks). 0, or -1 when the data file does not read.
int collect_candidates(const PickRules& r, int fd, std::span<std::int32_t> plist, int stride, int* n) {
    SpectrumHeader* h = const_cast<SpectrumHeader*>(r.header);
    std::vector<std::int32_t> work;
    try {
        // The zeros matter: each copy overwrites only the inside, so neighbours in other
        // submatrices read as 0. A point on a face can therefore pass by mistake, which
        // clean_submatrix_faces settles later.
        work.assign(static_cast<std::size_t>(work_points(h)), 0);
    } catch (const std::bad_alloc&) {
        error_process_file(16);
        return -1;
    }
    // A pseudo 3D stack is tiled like a cube: it is read as one.
    SpectrumHeader tiled = *h;
    // Changed in a copy only: the neighbour list and the progress text below still need the real
    // code.
    if (tiled.dim_code == kPick3dDimStack) tiled.dim_code = kPick3dDimCube;
    PickReader reader;
    if (cpr_reader_open(&tiled, &reader.reader, fd) != 0) return -1;
    reader.open = true;
    std::int32_t offsets[27];
    neighbour_offsets_3d(h, offsets);

    // Tiles run fastest along w3, then w2, then w1: b2 tiles make a row and b12 a layer.
    const std::int64_t b2 = h->SI[2] / h->XDIM[2], b12 = b2 * (h->SI[1] / h->XDIM[1]);
    const std::int64_t count = b12 * (h->SI[0] / h->XDIM[0]);
    PassProgress progress(h->dim_code == kPick3dDimCube ? "Picking 3D-peaks from file" : "Picking 2D-peaks from file",
                          count);
    for (std::int64_t b = 0; b < count; ++b) {
        // Sizes of 64 with submatrices of 16 give b2 = 4 and b12 = 16. Block 21 is then layer 1,
        // row 1, column 1, counted from 0, so its first point is 17, 17, 17.
        const int first[3] = {static_cast<int>((b / b12) * h->XDIM[0] + 1),
                              static_cast<int>(((b % b12) / b2) * h->XDIM[1] + 1),
                              static_cast<int>(((b % b12) % b2) * h->XDIM[2] + 1)};
        if (cpr_read_block(&reader.reader, b, nullptr) != 0) return -1;
        ++g_pick_3d_stats.submatrices;
        g_pick_3d_stats.bytes_read += h->submatrix_bytes;
        if (copy_block_bordered(h, cpr_reader_block(&reader.reader), work) != 0) return -1;
        // A full list ends the pass with a message but not with a failure: the peaks found so far
        // are kept and cleaned.
        if (!scan_submatrix(r, work, offsets, first, plist, stride, n)) {
            progress.close();
            error_3d(10);
            break;
        }
        progress.step(b + 1);
    }
    return 0;
}

// plist[0] is one more than the number of peaks, the same convention that write_pl_file expects in
// list[0].
std::int32_t plist_n(std::span<const std::int32_t> plist) { return plist.empty() ? 0 : plist[0] - 1; }

bool plist_fits(std::span<const std::int32_t> plist, int columns, int stride) {
    return columns >= 4 && stride >= 4 && plist.size() >= static_cast<std::size_t>(columns) * static_cast<std::size_t>(stride);
}

// The exclusion form over the whole cube: 0 with the area, -1 cancelled.
int ask_exclusion_area(SpectrumHeader* h, CubeRegion* area) {
    std::int32_t ranges[18] = {};
    for (int k = 0; k < 3; ++k) {
        ranges[k] = 1;
        ranges[6 + k] = h->SI[k];
    }
    if (h->dim_code == 8) {
        ranges[3] = 1;
        ranges[9] = h->SI[3];
    }
    if (ask_plane_ranges(h, ranges, "Select area to be excluded from peak picking") != 1) return -1;
    *area = CubeRegion{};
    for (int k = 0; k < 3; ++k) {
        area->first[k] = ranges[k];
        area->last[k] = ranges[6 + k];
        // Number of points with both ends included: 5 to 10 gives 6.
        area->limit[k] = ranges[6 + k] - ranges[k] + 1;
    }
    return 0;
}

// The stored lists of a picked plist: pl (bit 14), hl (bit 16) and the
// volume list's time.
void store_pick_lists(SpectrumHeader* h, std::int32_t* buffer, std::span<const std::int32_t> plist, int stride) {
    // write_pl_file returns 0 for an unwritable data set, so only a positive size sets the bit.
    if (write_pl_file(h, buffer, 4, stride) > 0) bit_set(kBitPeakList, &h->status_bits);
    std::vector<HypothesisEntry> entries;
    try {
        entries.assign(static_cast<std::size_t>(kHlistMaxEntries) + 1, HypothesisEntry{});
    } catch (const std::bad_alloc&) {
        error_process_file(16);
        bit_clear(kBitHypothesisList, &h->status_bits);
        return;
    }
    if (hlist3d_from_points(entries, plist, stride) == 0 && write_hlist(h, entries) == 0) {
        bit_set(kBitHypothesisList, &h->status_bits);
        touch_vlist(h);
    } else {
        bit_clear(kBitHypothesisList, &h->status_bits);
    }
}

}  // namespace

Pick3dStats pick_3d_last_stats() { return g_pick_3d_stats; }

int on_cube_border(const SpectrumHeader* h, int w1, int w2, int w3) {
    if (!h) return 0;
    const int w[3] = {w1, w2, w3};
    for (int k = 0; k < 3; ++k)
        if (w[k] == 1 || w[k] == h->SI[k]) return 1;
    return 0;
}

// A region of only zeros means no exclusion, which is what pick_3d_peaks_cb passes when none was
// chosen; otherwise both limits belong to the area on each axis.
int in_exclusion_area(const CubeRegion* a, int w1, int w2, int w3) {
    if (!a) return 0;
    bool any = false;
    for (int k = 0; k < 3; ++k)
        if (a->first[k] != 0 || a->last[k] != 0) any = true;
    if (!any) return 0;
    const int w[3] = {w1, w2, w3};
    for (int k = 0; k < 3; ++k)
        if (w[k] < a->first[k] || w[k] > a->last[k]) return 0;
    return 1;
}

// The shift at a point is the high edge minus point times step. Setting the shifts of two axes
// equal gives w1 = d12 + w2 * r12, and likewise for the pairs 1-3 and 2-3.
Diagonals3D diagonal_geometry(const SpectrumHeader* h) {
    Diagonals3D d;
    if (!h) return d;
    float hi[3];
    for (int k = 0; k < 3; ++k) hi[k] = h->low_edge[k] + h->width[k];
    const float s0 = h->step[0] != 0.0f ? h->step[0] : 1.0f;
    const float s1 = h->step[1] != 0.0f ? h->step[1] : 1.0f;
    d.d12 = (hi[0] - hi[1]) / s0;
    d.d13 = (hi[0] - hi[2]) / s0;
    d.d23 = (hi[1] - hi[2]) / s1;
    d.r12 = h->step[1] / s0;
    d.r13 = h->step[2] / s0;
    d.r23 = h->step[2] / s1;
    return d;
}

// With equal high edges and steps of 0.02 and 0.04, d12 is 0 and r12 is 2: w2 = 50 meets w1 = 100,
// and g12 = 3 drops w1 from 98 to 102. The distance is counted in points of the pair's first axis.
int near_diagonal(const Diagonals3D& d, int g12, int g13, int g23, int w1, int w2, int w3) {
    const float a = static_cast<float>(w1), b = static_cast<float>(w2), c = static_cast<float>(w3);
    if (g12 != 0 && std::fabs(a - d.d12 - b * d.r12) < static_cast<float>(g12)) return 1;
    if (g13 != 0 && std::fabs(a - d.d13 - c * d.r13) < static_cast<float>(g13)) return 1;
    if (g23 != 0 && std::fabs(b - d.d23 - c * d.r23) < static_cast<float>(g23)) return 1;
    return 0;
}

int neighbour_offsets_3d(const SpectrumHeader* h, std::span<std::int32_t, 27> o) {
    const std::int32_t r = h->XDIM[2] + 2, p = (h->XDIM[1] + 2) * r;
    // The first 8 stay within the plane of w2 and w3, and the others reach the planes before and
    // after. These 8 must stay in front, since a stack uses just them.
    const std::int32_t all[26] = {-1,    1,         -r,        r,         -r - 1,    1 - r,     r - 1,
                                  r + 1, -p,        -p - 1,    1 - p,     -r - p,    r - p,     -r - p - 1,
                                  -r - p + 1,       r - p - 1, r - p + 1, p,         p - 1,     p + 1,
                                  p - r, p + r,     p - r - 1, p - r + 1, p + r - 1, p + r + 1};
    const int n = h->dim_code == kPick3dDimCube ? 26 : 8;
    std::copy(all, all + n, o.begin());
    o[static_cast<std::size_t>(n)] = kOffsetListEnd;
    return n;
}

int copy_block_bordered(const SpectrumHeader* h, std::span<const std::int32_t> sub, std::span<std::int32_t> work) {
    const std::int64_t x0 = h->XDIM[0], x1 = h->XDIM[1], x2 = h->XDIM[2];
    if (static_cast<std::int64_t>(sub.size()) < x0 * x1 * x2 || static_cast<std::int64_t>(work.size()) < work_points(h))
        return -1;
    const std::int64_t row = x2 + 2, plane = (x1 + 2) * row;
    std::size_t from = 0;
    for (std::int64_t a0 = 0; a0 < x0; ++a0)
        for (std::int64_t a1 = 0; a1 < x1; ++a1) {
            // For a 16 x 16 x 16 submatrix row is 18 and plane 324, so the first value goes to 324
            // + 18 + 1 = 343. The border is not written here.
            const std::size_t to = static_cast<std::size_t>((a0 + 1) * plane + (a1 + 1) * row + 1);
            std::copy_n(sub.begin() + static_cast<std::ptrdiff_t>(from), x2, work.begin() + static_cast<std::ptrdiff_t>(to));
            from += static_cast<std::size_t>(x2);
        }
    return 0;
}

// The list must be sorted by ascending w1: the inner loop ends at the first entry more than one
// point further on. Entries are only marked with w1 = 0; remove_marked_entries takes them out.
int merge_adjacent_candidates(std::span<std::int32_t> plist, int columns, int stride) {
    if (!plist_fits(plist, columns, stride)) return 0;
    const std::int32_t n = std::min(plist_n(plist), stride - 1);
    const std::size_t s = static_cast<std::size_t>(stride);
    std::int32_t* w1 = plist.data();
    const std::int32_t* w2 = w1 + s;
    const std::int32_t* w3 = w1 + 2 * s;
    const std::int32_t* v = w1 + 3 * s;
    // Marking overwrites w1, so the loop limit needs the original value of p.
    std::vector<std::int32_t> first_w1(w1, w1 + n + 1);
    int marked = 0;
    auto mark = [&](std::int32_t k) {
        if (w1[k] != 0) ++marked;
        w1[k] = 0;
    };
    for (std::int32_t p = 1; p <= n; ++p) {
        for (std::int32_t q = p + 1; q <= n && w1[q] <= first_w1[static_cast<std::size_t>(p)] + 1; ++q) {
            if (std::abs(w2[q] - w2[p]) > 1 || std::abs(w3[q] - w3[p]) > 1) continue;
            const bool same_sign = (v[p] > 0 && v[q] > 0) || (v[p] < 0 && v[q] < 0);
            if (!same_sign) continue;
            // The larger magnitude stays: 500 beside 700 marks the 500. Of two equal values the
            // later one stays. A marked entry is still compared with the ones after it.
            if (std::llabs(v[q]) > std::llabs(v[p]) || v[q] == v[p]) mark(p);
            else mark(q);
        }
    }
    return marked;
}

// Works in place, since kept never exceeds k. Five entries with 2 and 4 marked leave 3, and
// plist[0] becomes 4.
int remove_marked_entries(std::span<std::int32_t> plist, int columns, int stride) {
    if (!plist_fits(plist, columns, stride)) return 0;
    const std::int32_t n = std::min(plist_n(plist), stride - 1);
    const std::size_t s = static_cast<std::size_t>(stride);
    std::int32_t kept = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        if (plist[static_cast<std::size_t>(k)] == 0) continue;
        ++kept;
        for (std::size_t c = 0; c < 4; ++c) plist[c * s + static_cast<std::size_t>(kept)] = plist[c * s + static_cast<std::size_t>(k)];
    }
    plist[0] = kept + 1;
    return kept;
}

namespace {

// The 3 x 3 x 3 values around the 1-based point w (w3 fastest) through the
// cache, tile by tile. false when a tile does not read.
bool read_neighbourhood(CprReader* reader, SubmatrixCache* cache, const SpectrumHeader* h, const int w[3],
                        std::span<std::int32_t, 27> out) {
    const std::int64_t x0 = h->XDIM[0], x1 = h->XDIM[1], x2 = h->XDIM[2];
    const std::int64_t b1 = h->SI[1] / x1, b2 = h->SI[2] / x2;
    std::int64_t current = -1;
    std::span<const std::int32_t> tile;
    std::size_t k = 0;
    for (int d0 = -1; d0 <= 1; ++d0)
        for (int d1 = -1; d1 <= 1; ++d1)
            for (int d2 = -1; d2 <= 1; ++d2, ++k) {
                // Changes to 0-based coordinates. The caller must have checked inside_cube, or a
                // neighbour could fall outside the tiles.
                const std::int64_t p0 = w[0] - 1 + d0, p1 = w[1] - 1 + d1, p2 = w[2] - 1 + d2;
                const std::int64_t t = ((p0 / x0) * b1 + p1 / x1) * b2 + p2 / x2;
                // A tile is fetched only when it differs from that of the previous point. A point
                // in a tile's corner touches eight tiles and returns to some of them, which is
                // where the cache helps.
                if (t != current) {
                    if (cpr_read_block(reader, t, cache) != 0) return false;
                    tile = cpr_reader_block(reader);
                    current = t;
                }
                const std::int64_t at = ((p0 % x0) * x1 + p1 % x1) * x2 + p2 % x2;
                if (at >= static_cast<std::int64_t>(tile.size())) return false;
                out[k] = tile[static_cast<std::size_t>(at)];
            }
    return true;
}

bool inside_cube(const SpectrumHeader* h, const int w[3]) {
    for (int a = 0; a < 3; ++a)
        if (w[a] < 2 || w[a] > h->SI[a] - 1) return false;
    return true;
}

}  // namespace

// Repeats the extremum test for peaks at submatrix faces, now with the values from the adjoining
// tiles. It only marks; the caller compacts. Without memory or a reader it returns 0 and leaves
// the list alone.
int clean_submatrix_faces(SpectrumHeader* header, std::span<std::int32_t> plist, int stride, int fd) {
    if (!header || !plist_fits(plist, 4, stride)) return 0;
    const std::int32_t n = std::min(plist_n(plist), stride - 1);
    if (n <= 0) return 0;
    std::vector<std::int32_t> area;
    try {
        area.assign(static_cast<std::size_t>(kFaceCacheWords), 0);
    } catch (const std::bad_alloc&) {
        error_process_file(16);
        return 0;
    }
    SubmatrixCache cache;
    smx_cache_init(&cache, area, static_cast<std::int64_t>(header->XDIM[0]) * header->XDIM[1] * header->XDIM[2]);
    SpectrumHeader tiled = *header;
    if (tiled.dim_code == kPick3dDimStack) tiled.dim_code = kPick3dDimCube;
    for (int k = 0; k < 3; ++k) tiled.reduced_size[k] = 3;
    PickReader reader;
    if (cpr_reader_open(&tiled, &reader.reader, fd) != 0) return 0;
    reader.open = true;
    const std::size_t s = static_cast<std::size_t>(stride);
    std::int32_t block[27];
    PassProgress progress("Cleaning peak list (pass 2)", n);
    int marked = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::size_t e = static_cast<std::size_t>(k);
        const int w[3] = {plist[e], plist[s + e], plist[2 * s + e]};
        const std::int32_t v = plist[3 * s + e];
        progress.step(k);
        // Positions are 1-based, so a remainder of 1 is the first point of a tile and 0 the last:
        // with size 16, positions 16 and 17 are checked, and 18 is skipped if the other axes are
        // inside as well.
        if (w[0] % header->XDIM[0] > 1 && w[1] % header->XDIM[1] > 1 && w[2] % header->XDIM[2] > 1) continue;
        if (v == 0 || !inside_cube(header, w)) continue;
        ++g_pick_3d_stats.face_reads;
        // An entry whose neighbourhood does not read stays.
        if (!read_neighbourhood(&reader.reader, &cache, &tiled, w, block)) continue;
        bool extremum = true;
        // Index 13 is the centre of the 27 values, and 13 + d and 13 - d for d from 1 to 13 cover
        // its 26 neighbours. A neighbour of equal value also fails the peak.
        for (int d = 1; d <= 13 && extremum; ++d) {
            const std::int32_t a = block[13 + d], b = block[13 - d];
            extremum = v > 0 ? (block[13] > a && block[13] > b) : (block[13] < a && block[13] < b);
        }
        if (!extremum) {
            plist[e] = 0;
            ++marked;
        }
    }
    return marked;
}

int pick_3d_peaks_from_file(SpectrumHeader* header, const CubeRegion* exclusion, int fd, std::span<std::int32_t> plist,
                            int stride, int mode, int g12, int g13, int g23) {
    g_pick_3d_stats = Pick3dStats{};
    if (!header || !plist_fits(plist, 4, stride)) return -1;
    if (check_block_limits(header) != 0) return -1;
    // Mode 0 takes both signs, 1 only maxima, 2 only minima; any other value finds nothing.
    PickRules rules{header, exclusion, diagonal_geometry(header), {g12, g13, g23}, mode == 0 || mode == 1,
                    mode == 0 || mode == 2, header->D8};
    int n = 0;
    // Marks the list empty, so a failure during collection leaves no stale count.
    plist[0] = 1;
    if (collect_candidates(rules, fd, plist, stride, &n) != 0) return -1;
    plist[0] = n + 1;
    morvena_info("Sorting and compressing lists (pass 1)");
    // The scan went tile by tile, so w1 falls back at times; merging needs it ascending.
    if (n > 1) qsort_int_columns(&plist[1], &plist[static_cast<std::size_t>(n)], 3, 0, stride);
    merge_adjacent_candidates(plist, 4, stride);
    remove_marked_entries(plist, 4, stride);
    // Runs after the first compaction, so dropped entries cost no file reads; its own marks are
    // removed next.
    clean_submatrix_faces(header, plist, stride, fd);
    n = remove_marked_entries(plist, 4, stride);
    clear_info_line();
    char text[64];
    std::snprintf(text, sizeof text, "Found peaks : %d", n);
    msg_info(text);
    return 0;
}

int pick_3d_peaks_cb(SpectrumHeader* header, int fd, std::int32_t* buffer, int columns, int stride, int batch,
                     int batch_mode) {
    if (!header || !buffer || columns < 4 || stride < 4) return -1;
    const std::span<std::int32_t> plist(buffer, static_cast<std::size_t>(columns) * static_cast<std::size_t>(stride));
    int mode = 0, g12 = 0, g13 = 0, g23 = 0;
    CubeRegion area{};
    if (batch) {
        // Batch runs ask nothing: the gaps stay 0 and the area stays all zeros, so neither
        // diagonals nor a region are excluded.
        mode = batch_mode;
    } else {
        // A partly read setting could leave some values changed, so all four are reset together.
        if (settings_load("peak_pick_3d", "%d %d %d %d", &mode, &g12, &g13, &g23) != 0) mode = g12 = g13 = g23 = 0;
        char exclude = 'n';
        if (edit_peak_picking_mode(header, &mode, &g12, &g13, &g23, &exclude) != 1) return -1;
        // Saved before the exclusion form, so the choices survive a cancel there.
        settings_save("peak_pick_3d", "%d %d %d %d", mode, g12, g13, g23);
        bit_set(kBitThresholdSet, &header->status_bits);
        if (exclude == 'y' && ask_exclusion_area(header, &area) != 0) return -1;
    }
    if (batch) bit_set(kBitThresholdSet, &header->status_bits);
    // Other data sets return success without picking, after the threshold bit has been set.
    if (header->dim_code != kPick3dDimCube && header->dim_code != kPick3dDimStack) return 0;
    if (pick_3d_peaks_from_file(header, &area, fd, plist, stride, mode, g12, g13, g23) != 0) return -1;
    store_pick_lists(header, buffer, plist, stride);
    return 0;
}
