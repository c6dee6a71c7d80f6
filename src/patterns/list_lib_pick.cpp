// Raw peak picking: strict local extrema of the stored data of a 1D trace or
// a 2D matrix as a peak-form column list.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_ms.h"
#include "data/io_read.h"
#include "data/ms_records.h"
#include "data/region.h"
#include "forms/edit_lib_1.h"
#include "patterns/list_lib.h"
#include "toolkit/err_lib.h"

namespace {

constexpr int kPickListFull = kPlistLength - 1;  // entries at which picking stops
constexpr int kManyPeaks = 1000;
constexpr char kManyPeaksQuestion[] = "many peaks found, is the noise area correctly defined ?";

void put_entry(ColumnPeakList* list, int i, std::int32_t w1, std::int32_t w2, std::int32_t value) {
    list->at(0, i) = w1;
    list->at(1, i) = w2;
    list->at(2, i) = value;
}

void start_list(ColumnPeakList* list, int* n) {
    put_entry(list, 0, -kPlistGuard, -kPlistGuard, 0);
    *n = 1;
}

void end_list(ColumnPeakList* list, int* n) {
    put_entry(list, *n, kPlistGuard, kPlistGuard, 0);
    ++*n;
}

// Offsets of the 8 neighbours of a point in a row-major matrix.
struct Neighbours {
    long offset[8];
};

Neighbours neighbours_of(long row_length) {
    return {{-1, 1, -row_length, row_length, -row_length - 1, row_length - 1, 1 - row_length, row_length + 1}};
}

bool above_all(const std::int32_t* p, const Neighbours& nb) {
    for (long o : nb.offset)
        if (!(*p > p[o])) return false;
    return true;
}

bool below_all(const std::int32_t* p, const Neighbours& nb) {
    for (long o : nb.offset)
        if (!(*p < p[o])) return false;
    return true;
}

// Reads rows first..last (from 1) of the matrix at full resolution into
// out (the reduced display sizes are switched off for the read and
// restored after it).
int read_matrix_rows(SpectrumHeader* header, int fd, int first, int last, std::span<std::int32_t> out) {
    const std::int32_t saved_rows = header->reduced_size[0];
    const std::int32_t saved_cols = header->reduced_size[1];
    header->reduced_size[0] = header->SI[0];
    header->reduced_size[1] = header->SI[1];
    const Region rows{first, last, 1, header->SI[1]};
    const int result = io_read_2d_submatrices(header, &rows, fd, out, nullptr);
    header->reduced_size[0] = saved_rows;
    header->reduced_size[1] = saved_cols;
    return result;
}

// The first test of a point: it can be a positive extremum only above
// `above` and a negative one only below `below` (bounds that no value passes
// for a sign that is not picked). Most points of a matrix fail both, so rows
// are screened a block at a time before any point is tested in full.
struct PickScreen {
    std::int32_t above = std::numeric_limits<std::int32_t>::max();
    std::int32_t below = std::numeric_limits<std::int32_t>::min();
    bool all = false;  // every point is tested (a bound beyond 32 bits)
};

PickScreen pick_screen(int threshold, int sign_mode) {
    PickScreen s;
    if (sign_mode != kPickNegative) s.above = threshold;
    if (sign_mode != kPickPositive) {
        const std::int64_t below = -static_cast<std::int64_t>(threshold);
        if (below > std::numeric_limits<std::int32_t>::max())
            s.all = true;
        else
            s.below = static_cast<std::int32_t>(below);
    }
    return s;
}

// Some of the n values passes the first test.
inline bool block_has_candidate(const std::int32_t* v, int n, const PickScreen& s) {
    int any = 0;
    for (int k = 0; k < n; ++k) any |= static_cast<int>(v[k] > s.above) | static_cast<int>(v[k] < s.below);
    return any != 0;
}

constexpr int kPickBlock = 32;  // points screened at once

// One entry of the list being picked.
struct PickedPoint {
    std::int32_t w1, w2, value;
};

// A picking of a rows x cols matrix held a band of rows at a time: band
// row 0 is matrix row `base`.
struct MatrixPick {
    const std::int32_t* band;
    int base, rows, cols, threshold, diagonal_gap, sign_mode;
};

// Tests point (r, c) in full and keeps it when it is a strict extremum;
// false once the list is full.
bool pick_point(const MatrixPick& a, const Neighbours& nb, float ratio, int r, int c,
                std::vector<PickedPoint>& picked) {
    if (a.diagonal_gap != 0) {
        const float centre = static_cast<float>(c) * ratio;
        if (centre - a.diagonal_gap < r && r < centre + a.diagonal_gap) return true;
    }
    const std::int32_t* p = a.band + static_cast<std::size_t>(r - a.base) * a.cols + c;
    if (a.sign_mode != kPickNegative && *p > a.threshold && above_all(p, nb)) {
        picked.push_back({r + 1, c + 1, *p});
        if (static_cast<int>(picked.size()) + 1 >= kPickListFull) return false;
    }
    if (a.sign_mode != kPickPositive && *p < -static_cast<std::int64_t>(a.threshold) && below_all(p, nb)) {
        picked.push_back({r + 1, c + 1, *p});
        if (static_cast<int>(picked.size()) + 1 >= kPickListFull) return false;
    }
    return true;
}

// The strict extrema of matrix rows r0..r1 - 1 (inner points only; the
// band holds the rows next to them as well), row by row: blocks of a row
// without a candidate are passed over. false once the list is full. The
// screening is compiled twice, with wide vectors where the processor has
// them.
__attribute__((target_clones("avx2", "default"))) bool pick_rows(const MatrixPick& a, int r0, int r1, std::vector<PickedPoint>& picked) {
    const Neighbours nb = neighbours_of(a.cols);
    const float ratio = static_cast<float>(a.rows) / static_cast<float>(a.cols);
    const PickScreen screen = pick_screen(a.threshold, a.sign_mode);
    for (int r = std::max(r0, 1); r < std::min(r1, a.rows - 1); ++r) {
        const std::int32_t* row = a.band + static_cast<std::size_t>(r - a.base) * a.cols;
        for (int c0 = 1; c0 < a.cols - 1; c0 += kPickBlock) {
            const int c1 = std::min(c0 + kPickBlock, a.cols - 1);
            const bool screened_out = !screen.all && (c1 - c0 == kPickBlock
                                                          ? !block_has_candidate(row + c0, kPickBlock, screen)
                                                          : !block_has_candidate(row + c0, c1 - c0, screen));
            if (screened_out) continue;
            for (int c = c0; c < c1; ++c)
                if ((screen.all || row[c] > screen.above || row[c] < screen.below) &&
                    !pick_point(a, nb, ratio, r, c, picked))
                    return false;
        }
    }
    return true;
}

// Bytes of matrix rows read and picked at once: the band stays in the cache
// between its read and its picking.
constexpr long long kPickBandBytes = 256 * 1024;

// The last row (from 1) of the band read after row `done`: about
// kPickBandBytes of rows, ending on a tile boundary where tiles are
// narrower than the matrix (a region of whole tiles reads without waste).
// Compressed tiles are decoded once each: their matrix is one band.
int band_end(const SpectrumHeader& h, int done) {
    if (h.file_flags & kFbFileCompressedOnly) return h.SI[0];
    const long long row_bytes = 4LL * h.SI[1];
    long long n = std::max(1LL, kPickBandBytes / row_bytes);
    long long end = done + n;
    if (h.XDIM[1] != h.SI[1] && h.XDIM[0] > 0) end = (end + h.XDIM[0] - 1) / h.XDIM[0] * h.XDIM[0];
    return static_cast<int>(std::min<long long>(end, h.SI[0]));
}

// Reads the matrix band by band and picks each row once the row after it
// is in: the band buffer holds the last two rows of the band before, then
// the band. Every band is read, also once the list is full; -1 when a read
// fails.
int pick_matrix_bands(SpectrumHeader* header, int fd, const MatrixPick& pick, std::vector<PickedPoint>& picked) {
    const std::size_t cols = static_cast<std::size_t>(pick.cols);
    // Kept with the thread between calls, as fresh pages cost more than
    // the picking; every row is read before it is used.
    thread_local std::vector<std::int32_t> band;
    int held = 0;       // rows in the band buffer
    int done = 0;       // rows read
    int next_pick = 1;  // first row not yet picked
    bool open = true;   // the list has room
    const auto failed = [&]() {
        std::printf("Reading %s failed (fd=%d, size=%lld, r =%d\n", header->path, fd,
                    4LL * std::max(pick.rows, 0) * std::max(pick.cols, 0), header->reduced_size[0]);
        return -1;
    };
    // A matrix without points is refused by the reader.
    if (pick.rows < 1 || pick.cols < 1) return read_matrix_rows(header, fd, 1, header->SI[0], {}) != 0 ? failed() : 0;
    while (done < pick.rows) {
        const int end = band_end(*header, done);
        const int kept = std::min(held, 2);
        if (held > kept)
            std::copy_n(band.begin() + static_cast<std::ptrdiff_t>((held - kept) * cols), kept * cols, band.begin());
        const std::size_t words = (static_cast<std::size_t>(kept) + static_cast<std::size_t>(end - done)) * cols;
        try {
            // A buffer far larger than this band (of a compressed matrix
            // picked before) is given back.
            if (band.size() < words || band.size() > 2 * words + 1048576) {
                std::vector<std::int32_t> fresh(words);
                std::copy_n(band.begin(), std::min(band.size(), kept * cols), fresh.begin());
                band.swap(fresh);
            }
        } catch (const std::bad_alloc&) {
            std::printf("malloc of %lld bytes failed\n", static_cast<long long>(words) * 4);
            return -1;
        }
        const std::span<std::int32_t> out(band.data() + kept * cols, static_cast<std::size_t>(end - done) * cols);
        if (read_matrix_rows(header, fd, done + 1, end, out) != 0) return failed();
        MatrixPick a = pick;
        a.band = band.data();
        a.base = done - kept;
        held = kept + end - done;
        done = end;
        const int last = done == pick.rows ? pick.rows : done - 1;
        open = open && pick_rows(a, next_pick, last, picked);
        next_pick = last;
    }
    return 0;
}

// The trace of a 1D picking and its dominance window; false when it cannot
// be read.
bool obtain_trace(DataSetMSView* ms, SpectrumHeader* header, const std::int32_t* data, int window,
                  std::vector<std::int32_t>& trace, int& w) {
    const std::size_t points = static_cast<std::size_t>(header->SI[0]);
    if (header->DataTypeCode == kDataMs) {
        w = 0;
        if (ms == nullptr || ms->header == nullptr) return false;
        // The scan row has the run matrix's row length.
        const std::size_t row = static_cast<std::size_t>(ms->header->SI[1] > 0 ? ms->header->SI[1] : 0);
        if (trace.size() < row) trace.resize(row, 0);
        return ms_read_scan_row(ms, std::span<std::int32_t>(trace.data(), trace.size())) == 0;
    }
    w = window != 0 ? window : 1;
    if (data != nullptr) {
        std::copy(data, data + points, trace.begin());
        return true;
    }
    return io_read_1d(header, std::span<std::int32_t>(trace.data(), points)) == 0;
}

// No point of i - w + 1 .. i + w is greater (positive) or smaller
// (negative) than v.
bool dominates(const std::int32_t* d, long i, int w, std::int32_t v, bool positive) {
    for (long j = i - w + 1; j <= i + w; ++j)
        if (positive ? d[j] > v : d[j] < v) return false;
    return true;
}

bool positive_peak(const std::int32_t* d, long i, int threshold, int level2) {
    const std::int32_t v = d[i];
    if (v <= threshold) return false;
    if (level2 > 0 && v <= level2) return is_max_within(&d[i], 3) == 1;
    return v > d[i - 1] && v > d[i + 1];
}

}  // namespace

int is_max_within(const std::int32_t* point, int r) {
    for (int k = -r; k <= r; ++k)
        if (point[k] > *point) return 0;
    return 1;
}

int pick_peaks_1d(DataSetMSView* ms, SpectrumHeader* header, const std::int32_t* data, ColumnPeakList* list,
                  int* n, int sign_mode, int window, int threshold, int level2) {
    if (header == nullptr || list == nullptr || n == nullptr || header->SI[0] < 0) return -1;
    std::vector<std::int32_t> trace;
    try {
        trace.assign(2 * static_cast<std::size_t>(header->SI[0]), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    int w = 1;
    if (!obtain_trace(ms, header, data, window, trace, w)) return -1;
    threshold = threshold < 0 ? -threshold : threshold;
    if (level2 < threshold) level2 = 0;
    start_list(list, n);
    const std::int32_t* d = trace.data();
    const long size = header->SI[0];
    for (long i = w + 3; i < size - w - 4 && *n < kPickListFull; ++i) {
        const std::int32_t v = d[i];
        if (sign_mode != kPickNegative && positive_peak(d, i, threshold, level2) && dominates(d, i, w, v, true)) {
            put_entry(list, (*n)++, static_cast<std::int32_t>(i + 1), 1, v);
            if (*n >= kPickListFull) break;
        }
        if (sign_mode != kPickPositive && v < -threshold && v < d[i - 1] && v < d[i + 1] &&
            dominates(d, i, w, v, false))
            put_entry(list, (*n)++, static_cast<std::int32_t>(i + 1), 1, v);
    }
    end_list(list, n);
    return 0;
}

int pick_peaks_from_data(DataSetMSView* ms, SpectrumHeader* header, ColumnPeakList* list, int* n, int threshold,
                         int diagonal_gap, int fd, int sign_mode, int level2, int ask) {
    if (header == nullptr || list == nullptr || n == nullptr) return -1;
    if (header->dim_code == 1) return pick_peaks_1d(ms, header, nullptr, list, n, sign_mode, 0, threshold, level2);
    const int rows = header->SI[0], cols = header->SI[1];
    thread_local std::vector<PickedPoint> picked;
    picked.clear();
    const MatrixPick pick{nullptr, 0, rows, cols, threshold, diagonal_gap, sign_mode};
    if (pick_matrix_bands(header, fd, pick, picked) != 0) return -1;
    start_list(list, n);
    for (const PickedPoint& p : picked) put_entry(list, (*n)++, p.w1, p.w2, p.value);
    end_list(list, n);
    if (ask != 0 && *n > kManyPeaks && ui_mode == 1) return ask_yes_no(kManyPeaksQuestion) == 1 ? 0 : -1;
    return 0;
}
