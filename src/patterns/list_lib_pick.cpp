// Raw peak picking: strict local extrema of the stored data of a 1D trace or
// a 2D matrix as a peak-form column list.
#include <cstdint>
#include <cstdio>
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

// Reads the whole matrix at full resolution (the reduced display sizes are
// switched off for the read and restored after it).
int read_whole_matrix(SpectrumHeader* header, int fd, std::span<std::int32_t> matrix) {
    const std::int32_t saved_rows = header->reduced_size[0];
    const std::int32_t saved_cols = header->reduced_size[1];
    header->reduced_size[0] = header->SI[0];
    header->reduced_size[1] = header->SI[1];
    const Region whole{1, header->SI[0], 1, header->SI[1]};
    const int result = io_read_2d_submatrices(header, &whole, fd, matrix, nullptr);
    header->reduced_size[0] = saved_rows;
    header->reduced_size[1] = saved_cols;
    if (result != 0)
        std::printf("Reading %s failed (fd=%d, size=%lld, r =%d\n", header->path, fd,
                    static_cast<long long>(matrix.size_bytes()), saved_rows);
    return result;
}

// The strict extrema of the inner points of a rows x cols matrix.
void pick_matrix(std::span<const std::int32_t> m, int rows, int cols, int threshold, int diagonal_gap,
                 int sign_mode, ColumnPeakList* list, int* n) {
    const Neighbours nb = neighbours_of(cols);
    const float ratio = static_cast<float>(rows) / static_cast<float>(cols);
    for (int r = 1; r < rows - 1; ++r) {
        for (int c = 1; c < cols - 1; ++c) {
            if (diagonal_gap != 0) {
                const float centre = static_cast<float>(c) * ratio;
                if (centre - diagonal_gap < r && r < centre + diagonal_gap) continue;
            }
            const std::int32_t* p = &m[static_cast<std::size_t>(r) * cols + c];
            if (sign_mode != kPickNegative && *p > threshold && above_all(p, nb)) {
                put_entry(list, (*n)++, r + 1, c + 1, *p);
                if (*n >= kPickListFull) return;
            }
            if (sign_mode != kPickPositive && *p < -threshold && below_all(p, nb)) {
                put_entry(list, (*n)++, r + 1, c + 1, *p);
                if (*n >= kPickListFull) return;
            }
        }
    }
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
    const long long bytes = 4LL * (rows > 0 ? rows : 0) * (cols > 0 ? cols : 0);
    // The matrix buffer stays with the thread between calls: fresh pages
    // for every call cost more than the picking. It is cleared before each
    // read, as a new buffer would be.
    thread_local std::vector<std::int32_t> buffer;
    const std::size_t words = static_cast<std::size_t>(bytes / 4);
    try {
        if (buffer.size() < words || buffer.size() > 2 * words + 1048576) {
            buffer.clear();
            buffer.shrink_to_fit();
            buffer.resize(words);
        } else {
            std::fill_n(buffer.begin(), words, 0);
        }
    } catch (const std::bad_alloc&) {
        std::printf("malloc of %lld bytes failed\n", bytes);
        return -1;
    }
    const std::span<std::int32_t> matrix(buffer.data(), words);
    if (read_whole_matrix(header, fd, matrix) != 0) return -1;
    start_list(list, n);
    pick_matrix(matrix, rows, cols, threshold, diagonal_gap, sign_mode, list, n);
    end_list(list, n);
    if (ask != 0 && *n > kManyPeaks && ui_mode == 1) return ask_yes_no(kManyPeaksQuestion) == 1 ? 0 : -1;
    return 0;
}
