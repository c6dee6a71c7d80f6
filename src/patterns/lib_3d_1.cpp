/*
 * Keeps the regions around the peaks of a 2D spectrum and sets the other points to zero.
 * pick_block_extrema fills a guarded list with local extrema; peak_regions_fill_2d labels the
 * points that fall away from each one down to a sinking level and rewrites the matrix in place
 * from those labels. lineshape_filter_2d does both on a matrix in memory.
 * keep_peak_regions_2d_file does it on a file through BlockFilter, holding up to three
 * neighbouring blocks so that regions can cross block borders, and merges the overlapping results.
 * peak_removal_statistics wraps that run and shows the removal counts.
 */
#include "patterns/lib_3d_1.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/services.h"
#include "display/window_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/help_lib.h"
#include "patterns/list_lib.h"
#include "toolkit/err_lib.h"

namespace {

constexpr int kMaxPickEntries = 65534;  // the count stops growing here
// Result when no peak was picked. As the start value of the minimum it is also a ceiling: if all
// picked peaks are stronger, this value comes back.
constexpr std::int32_t kNoPeakMagnitude = 1073741824;

// Works in 64 bits because the most negative 32-bit value has no positive 32-bit counterpart.
std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// Tests whether a point belongs to a region: it must not rise above the point it was reached from
// and must still reach the threshold. The sign of the threshold selects the direction, so with
// -900 a point of -950 reached from -1000 joins, while -800 does not.
bool joins(std::int64_t value, std::int64_t threshold, std::int64_t previous) {
    if (threshold >= 1) return threshold <= value && value <= previous;
    return previous <= value && value <= threshold;
}

// Saturates instead of casting directly, since casting a NaN or an out-of-range double to an
// integer is undefined; NaN becomes 0.
std::int32_t to_int32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// The pointer array borrows the strings of lines, so lines must outlive the call; the null entry
// marks its end.
void show_text_list(const std::vector<std::string>& lines) {
    std::vector<const char*> texts;
    texts.reserve(lines.size() + 1);
    for (const std::string& line : lines) texts.push_back(line.c_str());
    texts.push_back(nullptr);
    browse_text_list(texts.data(), -1);
}

}  // namespace

// Scans the interior columns of rows first_row to end_row - 1 and returns the smallest magnitude
// among the peaks found. Neighbours are read from the rows on both sides, so row end_row must
// exist in the matrix too. With a null matrix or first_row below 1 nothing is scanned and the list
// holds just its two guards.
std::int32_t pick_block_extrema(ColumnPeakList* list, int* count, const std::int32_t* matrix, int first_row,
                                int end_row, int columns, int threshold) {
    if (!list || !count) return kNoPeakMagnitude;
    std::int32_t* row = list->column(0);
    std::int32_t* col = list->column(1);
    std::int32_t* val = list->column(2);
    row[0] = col[0] = -kPlistGuard;
    val[0] = 0;
    int n = 1;
    std::int64_t weakest_pos = kNoPeakMagnitude, weakest_neg = kNoPeakMagnitude;
    const std::int64_t thr = threshold;
    const std::int64_t C = columns;
    if (matrix && first_row >= 1) {
        for (std::int64_t r = first_row; r < end_row; ++r) {
            for (std::int64_t c = 1; c < C - 1; ++c) {
                const std::int64_t p = r * C + c;
                const std::int32_t v = matrix[p];
                const std::int32_t nb[8] = {matrix[p - 1],     matrix[p + 1],     matrix[p - C],
                                            matrix[p + C],     matrix[p + C - 1], matrix[p + C + 1],
                                            matrix[p - C - 1], matrix[p - C + 1]};
                bool peak = false;
                // The comparison is strict against all eight neighbours, so a flat top of two
                // equal points yields no peak.
                if (v > thr) peak = std::all_of(std::begin(nb), std::end(nb), [&](std::int32_t x) { return v > x; });
                if (!peak && v < -thr)
                    peak = std::all_of(std::begin(nb), std::end(nb), [&](std::int32_t x) { return v < x; });
                if (!peak) continue;
                row[n] = static_cast<std::int32_t>(r);
                col[n] = static_cast<std::int32_t>(c);
                val[n] = v;
                // Once the list is full, n stays put: later peaks overwrite this slot and the
                // closing guard finally replaces it. They still count towards the weakest
                // magnitude.
                if (n < kMaxPickEntries) ++n;
                if (v > 0)
                    weakest_pos = std::min<std::int64_t>(weakest_pos, v);
                else
                    weakest_neg = std::min<std::int64_t>(weakest_neg, magnitude(v));
            }
        }
    }
    // The closing guard goes behind the last peak and is counted with the opening one: three peaks
    // give a count of 5, none gives 2.
    row[n] = col[n] = kPlistGuard;
    val[n] = 0;
    *count = n + 1;
    return static_cast<std::int32_t>(std::min(weakest_pos, weakest_neg));
}

// Grows a region around each listed peak and rewrites rows first_row to end_row - 1 in place.
// Points without a label become 0, so a list holding only guards clears the whole range. labels
// and visited are work buffers indexed like the matrix; removed may be null and is added to, not
// reset.
void peak_regions_fill_2d(std::int32_t* matrix, std::int32_t* labels, std::int32_t* visited, int first_row,
                          int end_row, int columns, ColumnPeakList* list, int count, int scale_value,
                          int spike_limit, int broad_limit, float cutoff, PeakRemovalCounters* removed) {
    if (!matrix || !labels || !visited || !list || columns < 1 || end_row <= first_row || first_row < 0) return;
    const int n = std::clamp(count, 0, kPlistLength);
    const int last_peak = n - 2;  // peaks 1 .. n - 2
    std::int32_t* prow = list->column(0);
    std::int32_t* pcol = list->column(1);
    std::int32_t* pval = list->column(2);
    // A label is a position in this list, so the sort has to come before any labelling. It also
    // reorders the caller's list.
    if (last_peak >= 2) clist_sort_members(&pval[1], &pval[last_peak]);

    const std::int64_t C = columns;
    const std::int64_t begin = first_row * C;
    const std::int64_t end = static_cast<std::int64_t>(end_row) * C;
    std::fill(labels + begin, labels + end, 0);

    std::vector<std::pair<std::int64_t, std::int32_t>> stack;
    const double cut = cutoff;
    // Splits the way from 0.9 down to the cutoff into 20 steps; a cutoff of 0.1 gives 0.04 and the
    // levels 0.9, 0.86, 0.82 and so on.
    const double step = (0.9 - cut) / 20;
    double level = 0.9;
    // All peaks grow at one level before the level sinks, so neighbours share the ground between
    // them instead of the first peak taking it all. A cutoff above 0.9 or one that is not finite
    // allows no pass, which leaves every point unlabelled and clears the range.
    for (int pass = 0; std::isfinite(cut) && cut <= level && pass < 64; ++pass, level -= step) {
        // Labels last from pass to pass but visited starts afresh, so each region is walked again
        // from its peak and can go on from its old edge.
        std::fill(visited + begin, visited + end, 0);
        for (int k = 1; k <= last_peak; ++k) {
            const std::int64_t r0 = prow[k], c0 = pcol[k];
            if (r0 < first_row || r0 >= end_row || c0 < 0 || c0 >= C) continue;
            const std::int64_t p0 = r0 * C + c0;
            const std::int64_t top = pval[k];
            // The limit carries the peak's sign: at level 0.9 a top of 1000 gives 900 and a top of
            // -1000 gives -900.
            const std::int64_t limit = static_cast<std::int64_t>(static_cast<double>(top) * level);
            labels[p0] = k;
            stack.clear();
            stack.push_back({p0, pval[k]});
            while (!stack.empty()) {
                // Each entry pairs a point with the value of the point it was pushed from. An
                // explicit stack keeps large regions from exhausting the call stack.
                const auto [p, previous] = stack.back();
                stack.pop_back();
                if (visited[p]) continue;
                // Points this peak already owns are passed through without a test; a point
                // labelled by another peak is never taken over.
                if (labels[p] != k) {
                    if (labels[p] != 0 || !joins(matrix[p], limit, previous)) continue;
                    labels[p] = k;
                }
                visited[p] = 1;
                const std::int64_t r = p / C, c = p % C;
                static constexpr int kDr[8] = {1, -1, 0, 0, 1, 1, -1, -1};
                static constexpr int kDc[8] = {0, 0, 1, -1, -1, 1, -1, 1};
                for (int d = 0; d < 8; ++d) {
                    const std::int64_t rr = r + kDr[d], cc = c + kDc[d];
                    // Row first_row and column 0 are not entered from a neighbour, so they are
                    // cleared at the end except where a peak itself lies there.
                    if (rr > first_row && rr < end_row && cc > 0 && cc < C) stack.push_back({rr * C + cc, matrix[p]});
                }
            }
        }
        // A cutoff of exactly 0.9 makes the step 0; without this exit the same level would be
        // repeated up to the pass bound.
        if (!(step > 0)) break;
    }

    // Finishing: scale factors, spike and broad-peak removal, clearing.
    std::vector<double> factor(static_cast<std::size_t>(std::max(n, 1)), 1.0);
    std::vector<std::int32_t> half(factor.size(), 0);
    for (int k = 1; k <= last_peak; ++k) {
        if (scale_value == 0) continue;
        const std::int64_t mag = magnitude(pval[k]);
        // With scale_value 500, a peak of 1000 gets factor 2 and half 500, so its top stays at
        // 1000 and a point of 900 becomes 800. A peak of 200 gets factor 4 and half 100, so its
        // top becomes 400: weak peaks are not raised to full height.
        factor[k] = mag > scale_value ? 2000.0 / static_cast<double>(mag) : 2000.0 / scale_value;
        half[k] = pval[k] / 2;
    }
    if (spike_limit > 0 || broad_limit > 0) {
        std::vector<std::int64_t> size(factor.size(), 0);
        for (std::int64_t p = begin; p < end; ++p)
            if (labels[p] > 0 && labels[p] <= last_peak) ++size[labels[p]];
        for (int k = 1; k <= last_peak; ++k) {
            // Size is the number of labelled points. The spike limit is exclusive and the broad
            // limit inclusive: with limits 4 and 50, regions of 3 and of 50 points are removed,
            // while 4 and 49 stay.
            if (spike_limit > 0 && size[k] < spike_limit) {
                factor[k] = 0.0;
                if (removed) ++removed->removed_spikes;
            }
            if (broad_limit > 0 && size[k] >= broad_limit) {
                factor[k] = 0.0;
                if (removed) ++removed->removed_broad;
            }
        }
    }
    for (std::int64_t p = begin; p < end; ++p) {
        const std::int32_t k = labels[p];
        if (k <= 0 || k > last_peak) {
            matrix[p] = 0;
        } else if (scale_value != 0) {
            // Subtracting half the peak height turns points below half height to the opposite
            // sign. A factor of 0 wipes a removed region here as well.
            matrix[p] = to_int32((static_cast<double>(matrix[p]) - half[k]) * factor[k]);
        } else if (factor[k] == 0.0) {
            matrix[p] = 0;
        }
    }
}

namespace {

// One file run: the window of three blocks with its label and visited
// buffers and the two saved blocks, plus the file-order staging block.
class BlockFilter {
public:
    // Only borrows the headers and descriptors, which must outlive the object.
    BlockFilter(const SpectrumHeader* in, const SpectrumHeader* out, int in_fd, int out_fd, const TileGeometry& g)
        : in_(in), out_(out), in_fd_(in_fd), out_fd_(out_fd), g_(g), block_(g.tile_rows * g.cols) {}

    bool allocate() {
        try {
            const auto b = static_cast<std::size_t>(block_);
            // Eleven blocks in one buffer: three each for the window, the labels and the visited
            // marks, then two for saved results. The accessors below rely on this order.
            area_.assign(11 * b, 0);
            stage_.assign(b, 0);
            list_ = std::make_unique<ColumnPeakList>();
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    std::int32_t* window(int w) { return area_.data() + w * block_; }
    std::int32_t* labels() { return area_.data() + 3 * block_; }
    std::int32_t* visited() { return area_.data() + 6 * block_; }
    std::int32_t* saved(int s) { return area_.data() + (9 + s) * block_; }

    // Loads one file block into window slot w, turning its tiles into plain matrix rows by way of
    // the staging block. A short read counts as a failure.
    bool read(std::int64_t file_block, int w) {
        const std::int64_t bytes = block_ * 4;
        const std::int64_t got = io_read_at(in_, in_->path, in_fd_, std::span<std::int32_t>(stage_), bytes,
                                            static_cast<off_t>(file_block * bytes), static_cast<int>(in_->BYTORDP));
        if (got != bytes) {
            file_error("Error while reading data", in_->path);
            return false;
        }
        for (std::int64_t t = 0; t < g_.tiles_per_band; ++t) {
            std::span<const std::int32_t> tile(stage_.data() + t * g_.tile_words, static_cast<std::size_t>(g_.tile_words));
            // Tile t begins t x tile_cols columns into the first row, and its span is shortened by
            // as much so that it ends with the block.
            std::span<std::int32_t> dest(window(w) + t * g_.tile_cols, static_cast<std::size_t>(block_ - t * g_.tile_cols));
            if (smx_insert(*in_, tile, dest) != 0) {
                file_error("Error while reading data", in_->path);
                return false;
            }
        }
        return true;
    }

    bool write(int w, std::int64_t file_block) {
        const std::int64_t bytes = block_ * 4;
        for (std::int64_t t = 0; t < g_.tiles_per_band; ++t) {
            std::span<const std::int32_t> src(window(w) + t * g_.tile_cols, static_cast<std::size_t>(block_ - t * g_.tile_cols));
            std::span<std::int32_t> tile(stage_.data() + t * g_.tile_words, static_cast<std::size_t>(g_.tile_words));
            // Tiles are cut by the input's layout, so the output file shares it; the output header
            // supplies the path and byte order.
            if (smx_extract(*in_, src, tile) != 0) {
                file_error("Error while writing data", out_->path);
                return false;
            }
        }
        // Every block goes to its own place, block 0 included.
        const off_t offset = static_cast<off_t>(file_block * bytes);
        // Stays -1 when the seek fails, so that case ends in the same error as a short write.
        std::int64_t put = -1;
        if (::lseek(out_fd_, offset, SEEK_SET) == offset)
            put = io_write_at(out_, out_->path, out_fd_, std::span<const std::int32_t>(stage_), bytes, offset,
                              static_cast<int>(out_->BYTORDP));
        if (put != bytes) {
            file_error("Error while writing data", out_->path);
            return false;
        }
        return true;
    }

    // Picks the rows first..end-1 of the window and grows regions over its
    // first `blocks` blocks.
    void filter(int first, int end, int blocks, int threshold, int scale, int spike, int broad, float cutoff) {
        int count = 0;
        const std::int32_t w = pick_block_extrema(list_.get(), &count, window(0), first, end,
                                                  static_cast<int>(g_.cols), threshold);
        // Keeps the minimum over all windows of the run.
        weakest_ = first_pick_ ? w : std::min(weakest_, w);
        first_pick_ = false;
        // Growth covers all the loaded blocks although the peaks may come from just one of them,
        // which lets a region continue into the neighbouring blocks.
        peak_regions_fill_2d(window(0), labels(), visited(), 0, blocks * static_cast<int>(g_.tile_rows),
                             static_cast<int>(g_.cols), list_.get(), count, scale, spike, broad, cutoff, &removed_);
    }

    void save(int w, int s) { std::copy_n(window(w), block_, saved(s)); }

    // Each window zeroes what its own peaks did not claim, so overlapping results are joined point
    // by point by the larger magnitude: 0 and a saved 350 give 350, -400 and 350 give -400. On a
    // tie the window's value stays.
    void merge(int w, int s) {
        std::int32_t* a = window(w);
        const std::int32_t* b = saved(s);
        for (std::int64_t i = 0; i < block_; ++i)
            if (magnitude(b[i]) > magnitude(a[i])) a[i] = b[i];
    }

    std::int32_t weakest() const { return weakest_; }
    const PeakRemovalCounters& removed() const { return removed_; }

private:
    const SpectrumHeader* in_;
    const SpectrumHeader* out_;
    int in_fd_, out_fd_;
    TileGeometry g_;
    std::int64_t block_;  // points of one block
    std::vector<std::int32_t> area_;
    std::vector<std::int32_t> stage_;
    std::unique_ptr<ColumnPeakList> list_;
    std::int32_t weakest_ = kNoPeakMagnitude;
    bool first_pick_ = true;
    PeakRemovalCounters removed_;
};

// Marks the rows first .. end - 1 (0-based) of the display, columns 1 to
// columns, with a filled box in the foreground colour.
void mark_window_rows(const PeakRegionDisplay* display, std::int64_t first, std::int64_t end, int columns) {
    if (!display) return;
    const Region& r = display->region;
    const GrRect& rect = display->rect;
    std::int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    point_to_pixel(&r, &rect, kAlongX, 1, &x1);
    point_to_pixel(&r, &rect, kAlongX, columns, &x2);
    // Display points count from 1, so the 0-based rows 0 to 63 become points 1 to 64; the
    // exclusive end already equals the last 1-based row.
    point_to_pixel(&r, &rect, kAlongY, static_cast<int>(first + 1), &y1);
    point_to_pixel(&r, &rect, kAlongY, static_cast<int>(end), &y2);
    const auto clamp = [](std::int32_t v, std::int32_t low, std::int32_t size) {
        return std::clamp(v, low, low + std::max(size - 1, 0));
    };
    x1 = clamp(x1, rect.x, rect.w);
    x2 = clamp(x2, rect.x, rect.w);
    y1 = clamp(y1, rect.y, rect.h);
    y2 = clamp(y2, rect.y, rect.h);
    gr_set_colour(gr_foreground_colour());
    // The corners are put in order because a pixel axis may run against the point axis.
    gr_fill_rect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    gr_flush();
}

// Closes the descriptor on every way out of the scope, early error returns included.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Filters input into output, picking each row's peaks in exactly one window so that none is
// counted twice. The two must be different files, because blocks are read from the input again
// after their filtered form was written. On failure it returns -1, leaves result untouched and may
// leave the output partly written.
int keep_peak_regions_2d_file(const SpectrumHeader* input, const SpectrumHeader* output, void* window,
                              int noise_threshold, int scale_value, int spike_limit, int broad_limit, float cutoff,
                              PeakRemovalResult* result) {
    if (!input || !output) return -1;
    if (io_check_2d_header(input) != 0) return -1;  // reported with the data file's name
    const TileGeometry g = smx_geometry(*input);
    // Window rows and their points are indexed with int in the peak list.
    if (3 * g.tile_rows * g.cols > std::numeric_limits<std::int32_t>::max()) {
        msg_info("Can't get enough memory");
        return -1;
    }
    Fd in, out;
    do {
        in.fd = ::open(input->path, O_RDONLY | O_CLOEXEC);
    } while (in.fd < 0 && errno == EINTR);
    if (in.fd < 0) return -1;
    out.fd = io_open_create(output->path, O_RDWR);
    if (out.fd < 0) return -1;

    BlockFilter f(input, output, in.fd, out.fd, g);
    if (!f.allocate()) {
        msg_info("Can't get enough memory");
        return -1;
    }
    const int B = static_cast<int>(g.tile_rows);
    const std::int64_t nb = g.bands;
    const auto* display = static_cast<const PeakRegionDisplay*>(window);
    // The window of blocks from first_block on: its rows marked, then filtered.
    auto run = [&](int first, int end, int blocks, std::int64_t first_block) {
        mark_window_rows(display, first_block * B, (first_block + blocks) * B, static_cast<int>(g.cols));
        f.filter(first, end, blocks, noise_threshold, scale_value, spike_limit, broad_limit, cutoff);
    };

    // The first and last row of the spectrum are not picked, as they lack a neighbour on one side.
    if (nb == 1) {
        if (!f.read(0, 0)) return -1;
        run(1, B - 1, 1, 0);
        if (!f.write(0, 0)) return -1;
    } else if (nb == 2) {
        if (!f.read(0, 0) || !f.read(1, 1)) return -1;
        run(1, 2 * B - 1, 2, 0);
        if (!f.write(0, 0) || !f.write(1, 1)) return -1;
    } else {
        if (!f.read(0, 0) || !f.read(1, 1)) return -1;
        // Only block 0 is picked; block 1 gives its last row a lower neighbour and its regions
        // room to continue.
        run(1, B, 2, 0);
        f.save(0, 0);
        f.save(1, 1);
        if (!f.write(0, 0) || !f.write(1, 1)) return -1;
        for (std::int64_t b = 1; b <= nb - 2; ++b) {
            // Filtering changed the window in place, so all three blocks come unfiltered from the
            // input again.
            if (!f.read(b - 1, 0) || !f.read(b, 1) || !f.read(b + 1, 2)) return -1;
            run(B, 2 * B, 3, b - 1);
            // The saved pair holds what earlier windows made of blocks b - 1 and b. For b = 2 the
            // window has blocks 1, 2 and 3: blocks 1 and 2 are merged, then 2 and 3 are saved for
            // the next round. Saving before merging would lose the earlier peaks' regions.
            f.merge(0, 0);
            f.merge(1, 1);
            f.save(1, 0);
            f.save(2, 1);
            if (!f.write(0, b - 1) || !f.write(1, b) || !f.write(2, b + 1)) return -1;
        }
        if (!f.read(nb - 2, 0) || !f.read(nb - 1, 1)) return -1;
        // Picks the last block up to its second last row, with the block before it as the upper
        // neighbour.
        run(B, 2 * B - 1, 2, nb - 2);
        f.merge(0, 0);
        f.merge(1, 1);
        if (!f.write(0, nb - 2) || !f.write(1, nb - 1)) return -1;
    }
    if (result) {
        result->weakest = f.weakest();
        result->removed = f.removed();
    }
    return 0;
}

int peak_removal_statistics(const SpectrumHeader* input, const SpectrumHeader* output, void* window,
                            int noise_threshold, int scale_value, int spike_limit, int broad_limit, float cutoff,
                            int* weakest) {
    PeakRemovalResult result{kNoPeakMagnitude, {}};
    const int rc = keep_peak_regions_2d_file(input, output, window, noise_threshold, scale_value, spike_limit,
                                             broad_limit, cutoff, &result);
    if (rc != 0) return rc;
    // The counters can only change when a limit is set, so without one no statistics are shown.
    if (spike_limit != 0 || broad_limit != 0) {
        char spikes[64], broad[64];
        std::snprintf(spikes, sizeof spikes, "Removed spikes        : %d", result.removed.removed_spikes);
        std::snprintf(broad, sizeof broad, "Removed broad peaks   : %d", result.removed.removed_broad);
        show_text_list({"statistics of peak removals\n", spikes, broad});
    }
    if (weakest) *weakest = result.weakest;
    return 0;
}

// Filters a matrix in memory without scaling or removal, so kept points retain their values. With
// count 0 it picks the peaks itself and sets weakest; otherwise it uses the given list, whose
// count includes both guards, and leaves weakest alone.
int lineshape_filter_2d(const SpectrumHeader* header, std::int32_t* matrix, int noise_threshold, float cutoff,
                        std::int32_t* weakest, ColumnPeakList* list, int count) {
    if (!header || !matrix) return -1;
    const std::int64_t rows = header->SI[0];
    const std::int64_t cols = header->SI[1];
    // The product is bounded because positions and row or column numbers are passed on as int.
    if (rows < 1 || cols < 1 || rows * cols > std::numeric_limits<std::int32_t>::max()) return -1;
    if (count != 0 && (!list || count < 2 || count > kPlistLength)) return -1;
    std::vector<std::int32_t> labels;
    std::vector<std::int32_t> visited;
    std::unique_ptr<ColumnPeakList> own;
    try {
        labels.assign(static_cast<std::size_t>(rows * cols), 0);
        visited.assign(static_cast<std::size_t>(rows * cols), 0);
        if (!list) own = std::make_unique<ColumnPeakList>();
    } catch (const std::bad_alloc&) {
        msg_info("Can't get enough memory");
        return -1;
    }
    ColumnPeakList* peaks = list ? list : own.get();
    int n = count;
    if (count == 0) {
        const std::int32_t w = pick_block_extrema(peaks, &n, matrix, 1, static_cast<int>(rows - 1),
                                                  static_cast<int>(cols), noise_threshold);
        if (weakest) *weakest = w;
    }
    peak_regions_fill_2d(matrix, labels.data(), visited.data(), 0, static_cast<int>(rows), static_cast<int>(cols),
                         peaks, n, 0, 0, 0, cutoff);
    return 0;
}
