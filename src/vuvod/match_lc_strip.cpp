// The LC strip match.
#include "vuvod/match_lc_strip.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include <unistd.h>

#include "vuvod/bucket_lib.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/noise.h"
#include "data/region.h"
#include "display/display_types.h"
#include "display/multi_window.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"
#include "vuvod/match_cache.h"
#include "vuvod/match_graphics.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_list.h"
#include "vuvod/match_run.h"

// Polls once for an event. lc_strip_match takes a return of 27, the ESC code, as the request to
// stop. The definition in match_lib.cpp calls the installed poll function, or the GUI poll when
// none is installed.
int match_poll_event();

namespace {

constexpr float kStripMultiplier = 1000000.0f;
// Upper bound on the strip height times the master's points along the second axis. With 4096
// columns a strip of 64 rows just fits (64 * 4096 = 262144), and one of 65 rows ends the run.
constexpr std::int64_t kStripMaxValues = 262144;

// A 1D spectrum of the strip match bucketed from its cache.
struct StripSide {
    SpectrumHeader h{};
    SpectrumCache cache{};
    MatchCacheBuffer buffer;
    // Set only once prepare_bucketing has succeeded, so release() undoes the bucketing only where
    // it was set up.
    bool prepared = false;
    BucketParams b;
    std::vector<std::int32_t> points;

    // The cache over points (sized from the header). 0 or -1.
    int load(int slot) {
        // h must be filled in before this call because the cache is sized from it. The early
        // returns need no cleanup of their own: the destructor runs release().
        if (match_cache_spectra(&h, &cache, &buffer, slot) != 0) return -1;
        if (prepare_bucketing(&h, &b) != 0) return -1;
        prepared = true;
        return 0;
    }
    int fill(std::span<const std::int32_t> values) {
        return match_cache_fill(values.data(), static_cast<std::int64_t>(values.size()), &cache);
    }
    void release() {
        if (prepared) bucket_release_spectrum(&h, &b);
        prepared = false;
        match_cache_free(&buffer, cache.slot);
    }
    ~StripSide() { release(); }
};

int strip_bucket(StripSide& s, float from, float to, float width, int noise) {
    SpectrumHeader result{};
    if (setup_bucket(&s.h, &result, from, to, 0, 0, 0, width, 0, 0, noise, 2, kStripMultiplier, 2, ' ', 0, 0, &s.b,
                     nullptr) != 0)
        return -1;
    // Cleared after setup_bucket, so both sides are bucketed over the full range and
    // run->exclusions plays no part in this method. The values come from the cache, so fill() must
    // have run before.
    s.b.nExclusions = 0;
    return bucket_nd(&s.h, {}, &s.b, &s.cache);
}


// The master region read once: its values, row-major.
struct StripMatrix {
    // In 1-based master points with both ends included. Row r and column c of values are master
    // point (first_row + r, first_col + c).
    Region region{};
    int rows = 0, columns = 0;
    // strip holds the rows under the strip, projection one mean per region column, and row_1d that
    // projection placed on the whole second axis, with zeros outside the region.
    std::vector<std::int32_t> values, strip, projection, row_1d;
    bool read = false;
};

// The passes at one strip position; false when a bucketing failed.
bool strip_position_score(MatchRun* run, StripSide& strip, StripSide& entry, float from, float to, int strip_noise,
                          int entry_noise, const float* weights, float weight_sum, double* intensity,
                          double* lineshape) {
    // The narrowest bucket is 10 / SF[0] wide, or one entry point when SF[0] is 0, which also
    // avoids the division by zero.
    const float base = strip.h.SF[0] != 0.0f ? 10.0f / strip.h.SF[0] : entry.h.step[0];
    double s_sum = 0.0, l_sum = 0.0;
    for (int p = 0; p < kMatchPasses; ++p) {
        // Each pass widens the buckets by two entry points: with base 0.02 and an entry step of
        // 0.001, pass 3 uses 0.02 + 2 * 0.001 * 3 = 0.026. Both sides must get the same range and
        // width, since outputs with different bucket counts score 0.
        const float width = base + 2.0f * entry.h.step[0] * static_cast<float>(p);
        if (strip_bucket(strip, from, to, width, strip_noise) != 0 || strip_bucket(entry, from, to, width, entry_noise) != 0)
            return false;
        // The entry comes first, so only buckets where it has signal count. Extra signals of the
        // strip elsewhere do not lower the score.
        s_sum += weights[p] * match_pass_score_directed(entry.b, strip.b, 0);
        if (run->lineshape_mode)
            l_sum += weights[p] * match_lineshape_score(&entry.h, &strip.h, entry.b, strip.b, &entry.cache,
                                                        &strip.cache, run->projection_mode);
    }
    *intensity = s_sum / weight_sum;
    *lineshape = l_sum / weight_sum;
    return true;
}

// The drawings of a run that is not quiet: the areas of its rectangle.
struct StripDrawing {
    // Stays false for a quiet run or when there is no drawing rectangle; layout is used only while
    // this is true.
    bool on = false;
    MatchDrawLayout layout;
    ContourLevels levels;  // the master's, for its strips too
    GrRect area(const int a[4]) const { return GrRect{a[0], a[1], a[2], a[3]}; }
    // The lower half of the entry's area, under the entry's ruler.
    GrRect strip_area() const {
        // Two text lines are kept free above the strip. A right area 280 high with a char_height
        // of 12 leaves 280 / 2 - 2 * 12 = 116.
        const int line = std::max(g_draw_geometry.char_height, 10);
        return GrRect{layout.right[0], layout.right[1], layout.right[2], layout.right[3] / 2 - 2 * line};
    }
};

// The strip's rows at the master columns first_col .. last_col of the
// region (1-based master points) as contours, and its box on the master.
void strip_draw(const StripDrawing& d, const SpectrumHeader& master, const Region& region,
                std::span<const std::int32_t> strip, int rows, int first_row, int first_col, int last_col) {
    const int columns = region.last_col - region.first_col + 1;
    // The columns may come in either order and reach outside the region; sorting and clamping
    // leave at least one column. For a region of columns 101 .. 200, the range 151 .. 400 becomes
    // from = 50, to = 99 and n = 50.
    const int from = std::clamp(std::min(first_col, last_col) - region.first_col, 0, columns - 1);
    const int to = std::clamp(std::max(first_col, last_col) - region.first_col, 0, columns - 1);
    const int n = to - from + 1;
    // match_draw_contours expects a block without gaps between rows, so the chosen columns are
    // copied out of the wider strip.
    std::vector<std::int32_t> cut(static_cast<std::size_t>(rows) * static_cast<std::size_t>(n));
    for (int r = 0; r < rows; ++r)
        std::copy_n(strip.begin() + static_cast<std::ptrdiff_t>(r) * columns + from, n,
                    cut.begin() + static_cast<std::ptrdiff_t>(r) * n);
    const GrRect area = d.strip_area();
    match_draw_contours(&master, cut, rows, n, &area, nullptr, &d.levels);
    const GrRect left = d.area(d.layout.left);
    match_draw_strip_box(&region, first_row, first_row + rows - 1, region.first_col + from, region.first_col + to,
                         &left);
}

}  // namespace

void strip_projection(std::span<const std::int32_t> matrix, int columns, int first_row, int rows,
                      std::span<std::int32_t> strip, std::span<std::int32_t> projection) {
    // Bad arguments or short buffers leave both outputs untouched and are not reported, so the
    // caller has to size them first.
    if (columns < 1 || rows < 1 || first_row < 0) return;
    const std::size_t c = static_cast<std::size_t>(columns);
    const std::size_t from = static_cast<std::size_t>(first_row) * c, n = static_cast<std::size_t>(rows) * c;
    if (from + n > matrix.size() || strip.size() < n || projection.size() < c) return;
    std::copy_n(matrix.begin() + static_cast<std::ptrdiff_t>(from), n, strip.begin());
    for (std::size_t k = 0; k < c; ++k) {
        // The sum is kept in single precision and the cast truncates toward zero: 3 and 4 give
        // 3.5, stored as 3, while -3 and -4 give -3. Summing in double could change the results
        // for large values.
        float sum = 0.0f;
        for (int r = 0; r < rows; ++r) sum += static_cast<float>(strip[static_cast<std::size_t>(r) * c + k]);
        projection[k] = static_cast<std::int32_t>(sum / static_cast<float>(rows));
    }
}

void header_row_as_1d(const SpectrumHeader* header2d, SpectrumHeader* header1d) {
    if (!header2d || !header1d) return;
    *header1d = *header2d;
    // Only these per-axis fields are moved to index 0; everything else stays as copied from the 2D
    // header.
    header1d->dim_code = 1;
    header1d->SI[0] = header2d->SI[1];
    header1d->width[0] = header2d->width[1];
    header1d->low_edge[0] = header2d->low_edge[1];
    header1d->step[0] = header2d->step[1];
}

// Good matches are followed in small steps and poor ones passed quickly, with H - 1 leaving one
// row of overlap. For strip_height 10 and strip_shift 1, m = 0.8 gives 1, 0.6 gives 2, 0.3 gives 5
// and 0.1 gives 9. The limits are strict, so exactly 0.75 gives 2.
int lc_strip_next_step(double m, int strip_height, int strip_shift) {
    if (m > 0.75) return strip_shift;
    if (m > 0.5) return 2;
    if (m > 0.25) return strip_height / 2;
    return strip_height - 1;
}

int lc_strip_match(MatchRun* run) {
    if (!run || run->method != kMatchLcStrip || !run->master || !run->names || !run->intensity || !run->lineshape)
        return 0;
    if (run->master->dim_code != 2) {
        msg_info("Sorry, this method works only with 2D spectra");
        return 0;
    }
    SpectrumHeader master = *run->master;
    const int H = std::max(run->strip_height, 1);
    const int last_row_limit = std::min(run->strip_last_row, master.SI[0]);
    int fd = -1;
    if (match_open_2d_master(&master, &fd) != 0) return 0;
    // Closes the data file on each of the returns below; a compressed master has fd -1 and nothing
    // to close.
    struct FdClose {
        int fd;
        ~FdClose() {
            if (fd >= 0) ::close(fd);
        }
    } fd_close{fd};
    auto strip = std::make_unique<StripSide>();
    header_row_as_1d(&master, &strip->h);
    // The strip side is set up once in slot 0 and refilled at each position, while each entry
    // loads its own side into slot 1.
    if (strip->load(0) != 0) return 0;
    // A quiet run or one for a single selected entry takes the list as it stands; otherwise the
    // user is asked for files first.
    const int n = (run->flags & (kMatchSelectedOnly | kMatchQuiet)) ? match_list_length(*run)
                                                                     : select_files_to_match(run, 0);
    if (n < 1) return 0;
    const bool interactive = (run->flags & kMatchInteractive) != 0;
    if (interactive) show_attention("running..., enter ESC to abort");
    StripDrawing drawing;
    drawing.on = !(run->flags & kMatchQuiet) && match_layout_framed(*run, &drawing.layout);
    const auto start = std::chrono::steady_clock::now();
    float weights[kMatchPasses];
    float weight_sum = 0.0f;
    match_pass_weights(weights, kMatchPasses, &weight_sum);
    auto mx = std::make_unique<StripMatrix>();
    if (run->master_region)
        mx->region = *run->master_region;
    else
        region_full(&master, &mx->region);
    mx->rows = mx->region.last_row - mx->region.first_row + 1;
    mx->columns = mx->region.last_col - mx->region.first_col + 1;
    bool stop_run = false;
    for (int i = 0; i < n && !stop_run; ++i) {
        if ((run->flags & kMatchSelectedOnly) && i != run->selected) continue;
        const std::size_t k = static_cast<std::size_t>(i);
        // Reset before anything can fail, so an entry that is skipped below ends with scores of 0.
        run->intensity[k] = 0.0f;
        run->lineshape[k] = 0.0f;
        if (interactive && match_poll_event() == 27) break;
        auto e = std::make_unique<StripSide>();
        if (match_read_entry(&e->h, run, i) != 0) {
            file_error("error reading fb parameters", run->names[k]);
            continue;
        }
        if (e->h.dim_code != 1 || e->h.SI[0] < 1) continue;
        e->points.assign(static_cast<std::size_t>(e->h.SI[0]), 0);
        Region er{};
        // The order matters: the points must be read before they fill the cache, and load() must
        // size the cache before fill(). The last call sets er to the entry's points without its
        // zero ends.
        if (io_read_1d(&e->h, e->points) != 0 || e->load(1) != 0 || e->fill(e->points) != 0 ||
            match_trace_entry(&e->h, e->points, &er, 1) != 0)
            continue;
        if (drawing.on) {
            const GrRect area = drawing.area(drawing.layout.right), title = drawing.area(drawing.layout.title);
            match_draw_entry(&e->h, e->points, &er, &area, &title);
        }
        // The common range of master region and entry (ppm).
        const float top_m = master.width[1] + master.low_edge[1], top_e = e->h.width[0] + e->h.low_edge[0];
        // ppm falls with rising column, so the common range runs from the lower of the two upper
        // ends down to the higher of the two lower ends. A region of 9.0 .. 1.0 and an entry of
        // 10.0 .. 0.5 give from = 9.0 and to = 1.0.
        const float from = std::min(top_m - static_cast<float>(mx->region.first_col) * master.step[1],
                                    top_e - static_cast<float>(er.first_col) * e->h.step[0]);
        const float to = std::max(top_m - static_cast<float>(mx->region.last_col) * master.step[1],
                                  top_e - static_cast<float>(er.last_col) * e->h.step[0]);
        const int entry_noise = run->ref_noise_mode == 1 ? spectrum_edge_noise_level(&e->h, e->points, 2.0) : 0;
        // These limits depend only on the master and the run, so no later entry could pass them
        // and the whole run ends.
        if (static_cast<std::int64_t>(H) * master.SI[1] > kStripMaxValues || mx->rows < 1 || mx->columns < 1) {
            stop_run = true;
            break;
        }
        // The master is read only when the first usable entry needs it and then kept for the rest
        // of the list.
        if (!mx->read) {
            mx->values.assign(static_cast<std::size_t>(mx->rows) * static_cast<std::size_t>(mx->columns), 0);
            if (get_data_2d(&master, &mx->region, fd, mx->values, nullptr) != 0) {
                stop_run = true;
                break;
            }
            mx->strip.assign(static_cast<std::size_t>(H) * static_cast<std::size_t>(mx->columns), 0);
            mx->projection.assign(static_cast<std::size_t>(mx->columns), 0);
            mx->row_1d.assign(static_cast<std::size_t>(std::max(master.SI[1], 1)), 0);
            mx->read = true;
            if (drawing.on) {
                // Without given levels they are chosen here and stored in drawing.levels, so the
                // strips and later redraws use the same contours.
                const GrRect left = drawing.area(drawing.layout.left);
                match_draw_contours(&master, mx->values, mx->rows, mx->columns, &left, master.path, nullptr,
                                    &drawing.levels);
            }
        }
        // The master columns of the common range.
        const float step_m = master.step[1] != 0.0f ? master.step[1] : 1.0f;
        // Converts the common range back to master columns; these are used only for drawing the
        // strip and its box.
        const int common_first = static_cast<int>((top_m - from) / step_m);
        const int common_last = static_cast<int>((top_m - to) / step_m);
        // A step of 0 leaves the first round at strip_first_row.
        int first = run->strip_first_row, step = 0;
        for (;;) {
            // The strip's rows within the master region read.
            const int row = first - (mx->region.first_row - 1);
            // The strip must lie wholly inside the rows that were read, or strip_projection would
            // copy nothing.
            if (row < 0 || row + H > mx->rows) break;
            strip_projection(mx->values, mx->columns, row, H, mx->strip, mx->projection);
            if (drawing.on)
                strip_draw(drawing, master, mx->region, mx->strip, H, first, common_first, common_last);
            first += step;
            if (first + H - 1 >= last_row_limit) break;
            // The projection at its columns of the whole second axis.
            std::fill(mx->row_1d.begin(), mx->row_1d.end(), 0);
            const std::size_t offset = static_cast<std::size_t>(std::max(mx->region.first_col - 1, 0));
            for (std::size_t c = 0; c < mx->projection.size() && offset + c < mx->row_1d.size(); ++c)
                mx->row_1d[offset + c] = mx->projection[c];
            strip->fill(mx->row_1d);
            int strip_noise = 0;
            if (run->noise_mode == 1)
                strip_noise = spectrum_edge_noise_level(&strip->h, mx->row_1d, 2.0);
            else if (run->noise_mode == 2)
                strip_noise = run->noise_level;
            double intensity = 0.0, lineshape = 0.0;
            if (!strip_position_score(run, *strip, *e, from, to, strip_noise, entry_noise, weights, weight_sum,
                                      &intensity, &lineshape)) {
                run->intensity[k] = 0.0f;
                run->lineshape[k] = 0.0f;
                std::printf("%-65s    -----  -----", run->names[k]);
            } else {
                // The entry keeps its best value of each score; the two maxima may come from
                // different positions.
                run->intensity[k] = std::max(run->intensity[k], static_cast<float>(intensity));
                run->lineshape[k] = std::max(run->lineshape[k], static_cast<float>(lineshape));
                std::printf("%-65s   %5.3f  %5.3f (%3d - %3d)", run->names[k], intensity, lineshape, first,
                            first + H - 1);
            }
            // Without lineshape_mode the lineshape stays 0, so m is half the intensity: 0.9 gives
            // 0.45 and a step of H / 2. After a failed bucketing both are still 0 and the step is
            // H - 1.
            const double m = (intensity + lineshape) / 2.0;
            step = lc_strip_next_step(m, H, run->strip_shift);
            std::printf("%s", m > 0.75 ? " ***\n" : m > 0.25 ? " **\n" : "\n");
        }
        std::printf("\n");
        std::fflush(stdout);
        // The master without the boxes of this entry's strips.
        if (drawing.on && mx->read) {
            // Redrawing with the stored levels removes the boxes before the next entry draws its
            // own.
            const GrRect left = drawing.area(drawing.layout.left);
            match_draw_contours(&master, mx->values, mx->rows, mx->columns, &left, master.path, &drawing.levels);
        }
    }
    if (interactive) restore_message_line();
    if (!(run->flags & kMatchCompleteTurn)) return 0;
    const double seconds = match_seconds_since(start);
    std::printf("complete turn : %d spectra, time = %6.2g s\n", n, seconds);
    std::fflush(stdout);
    return n;
}
