// Counted list blocks of a data set and the recorder of drawn coordinate
// runs.
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "display/contour_trace.h"
#include "patterns/list_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// The content of the largest block: the count and three full columns.
constexpr std::int64_t kMaxBlockBytes = 4 + 12LL * kPlistLength;

std::string block_file_name(const SpectrumHeader* header, const char* ext) {
    // The path may fill its array without a terminating zero, so the length search stops at the
    // array's size.
    const std::string_view path(header->path, strnlen(header->path, sizeof header->path));
    return make_companion_name(path, ext);
}

// Keeps the low 16 bits of the sum, so a coordinate past the range wraps: 32767 + 1 becomes
// -32768.
std::int16_t wrap16(int v) { return static_cast<std::int16_t>(v); }

}  // namespace

// Returns 0, or -1 with an error reported for a missing or malformed file. The list and *n are
// written only after the count has passed its checks, so a failed read leaves both as they were.
int read_plist_block(const SpectrumHeader* header, const char* ext, ColumnPeakList* list, int* n) {
    if (!header || !ext || !list || !n) return -1;
    const std::string name = block_file_name(header, ext);
    const std::int64_t size = file_size(name.c_str());
    if (size < 0) {
        error_io(2, name.c_str(), 0);
        return -1;
    }
    // Padding past the largest block is never read.
    const std::int64_t want = std::min(size, kMaxBlockBytes) / 4 * 4;
    if (want < 4) {
        error_io(4, name.c_str(), 0);
        return -1;
    }
    std::vector<std::int32_t> words(static_cast<std::size_t>(want / 4));
    if (io_read_data_file(header, name.c_str(), std::span<std::int32_t>(words), want, 0) != want) return -1;
    const std::int64_t count = words[0];
    // The count includes both guards, hence at least 2. A count of 5 needs 4 + 60 = 64 bytes; the
    // 64-bit product cannot overflow on a garbage count.
    if (count < 2 || count > kPlistLength || 4 + 12 * count > want) {
        error_io(4, name.c_str(), 0);
        return -1;
    }
    const int m = static_cast<int>(count);
    // The file packs the columns without gaps: with m = 5 they start at words 1, 6 and 11.
    for (int c = 0; c < 3; ++c)
        std::copy_n(words.begin() + 1 + static_cast<std::ptrdiff_t>(c) * m, m, list->column(c));
    *n = m;
    return 0;
}

// Returns -1 when the first block fails and -2 when the second does; in the latter case the list
// and *count_a already hold the first block. On success *count_a is the joined length, while
// *count_b stays the second block's own count.
int read_and_join_plist_blocks(const SpectrumHeader* header, ColumnPeakList* list, int* count_a, int* count_b,
                               const char* ext_a, const char* ext_b) {
    if (!list || !count_a || !count_b) return -1;
    if (read_plist_block(header, ext_a, list, count_a) != 0) return -1;
    auto second = std::make_unique<ColumnPeakList>();
    if (read_plist_block(header, ext_b, second.get(), count_b) != 0) return -2;
    const int a = *count_a;
    const int b = *count_b;
    // b's entries 1 .. b - 1 (its end guard included) from a's end guard on;
    // a join past the column length ends with the end guard at 65,533.
    int taken = b - 1;
    const bool cut = a + b > kPlistLength;
    if (cut) taken -= a + b - (kPlistLength - 1);
    if (taken <= 0) return 0;  // a already fills the columns
    // The copy overwrites a's end guard and skips b's start guard: a = 5 and b = 4 put b's entries
    // 1 to 3 at 4 to 6, giving 7 entries.
    for (int c = 0; c < 3; ++c) std::copy_n(second->column(c) + 1, taken, list->column(c) + a - 1);
    int end = a - 1 + taken;
    // The cut dropped b's end guard, so a new one closes the list.
    if (cut) {
        list->at(0, end) = kPlistGuard;
        list->at(1, end) = kPlistGuard;
        list->at(2, end) = 0;
        ++end;
    }
    *count_a = end;
    return 0;
}

void coord_pairs_reset() {
    ContourPolylineCapture& capture = contour_polyline_capture();
    capture.on = 0;
    capture.buffer = {};
    capture.start = capture.write = capture.end = 0;
}

// Walks runs stored as a count k followed by k coordinate pairs; `from` must be the index of a
// count word. A count of 3 at word 10 owns words 11 to 16, and the next count is at 17.
void coord_pairs_shift(std::size_t from, int dx, int dy) {
    const ContourPolylineCapture& capture = contour_polyline_capture();
    const std::span<std::int16_t> words = capture.buffer;
    const std::size_t write = std::min(capture.write, words.size());
    std::size_t at = from;
    while (at < write) {
        const int k = words[at];
        // The sign is tested before the cast, which would turn a negative count into a huge one. A
        // run reaching past the written words ends the walk unshifted.
        if (k < 0 || write - at - 1 < 2 * static_cast<std::size_t>(k)) return;
        coord_pairs_add(words.data() + at + 1, dx, dy, k);
        at += 1 + 2 * static_cast<std::size_t>(k);
    }
}

void coord_pairs_add(std::int16_t* pairs, int dx, int dy, int k) {
    if (!pairs) return;
    for (int i = 0; i < k; ++i) {
        pairs[2 * i] = wrap16(pairs[2 * i] + dx);
        pairs[2 * i + 1] = wrap16(pairs[2 * i + 1] + dy);
    }
}
