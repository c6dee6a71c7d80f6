// Contour levels, display sizes of 3D data sets, the screen contour display
// with its level order, and the row and column projections.
#include "display/contour_lib.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "display/contour_trace.h"
#include "display/display_types.h"
#include "display/plane_cache.h"
#include "display/window_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Colour index of the frame that display_contour draws around the rectangle when the options ask
// for one.
constexpr int kFrameColour = 20;
constexpr int kNegativeLineStyle = 2;
constexpr int32_t kDefaultLevel = 100000;
constexpr int kMinDisplaySize = 4;
constexpr int kMaxDisplaySize = 262144;

// Truncates toward zero and saturates, because casting an out-of-range double to int32_t is
// undefined. NaN becomes 0, 3e9 becomes INT32_MAX and -3e9 becomes INT32_MIN. The first test is
// negated so that NaN falls into the same branch as values that are too low.
int32_t trunc_i32(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// One nonzero value among the 16 is enough. A header with all zeros counts as having no levels,
// which makes both contour_levels_init and contour_levels_from_file choose new ones.
bool stored_levels_present(const SpectrumHeader* h) {
    for (int k = 0; k < kContourStoredLevels; ++k)
        if (h->display_ints[k] != 0) return true;
    return false;
}

// L, 2L, 3L in slots 1..3 and their negatives in 9..11.
void three_levels(ContourLevels* levels, int32_t l) {
    *levels = ContourLevels{};
    for (int k = 1; k <= 3; ++k) {
        // The product is formed in double, so a large l saturates in trunc_i32 instead of
        // wrapping. With l = 100000, slots 1 to 3 get 100000, 200000 and 300000, and slots 9 to 11
        // get their negatives.
        levels->words[k] = trunc_i32(static_cast<double>(l) * k);
        levels->words[k + 8] = -levels->words[k];
    }
    levels->words[0] = kContourDefaultCount;
}

// Reads the first 32,768 values of the data file; false when they do not all arrive.
bool read_file_start(const SpectrumHeader* h, std::vector<int32_t>& values) {
    // Opened close-on-exec, so a program started meanwhile does not inherit the descriptor.
    const int fd = ::open(h->path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    values.assign(kContourFileValues, 0);
    auto* bytes = reinterpret_cast<char*>(values.data());
    const std::size_t want = values.size() * sizeof(int32_t);
    std::size_t got = 0;
    // One read may deliver fewer bytes than asked for, so the loop goes on until the buffer is
    // full. An interrupted call is repeated, while end of file or an error ends the loop.
    while (got < want) {
        const ssize_t n = ::read(fd, bytes + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A file shorter than the wanted block is refused as a whole, so the zero padding from assign
    // never enters the noise estimate.
    if (got < want) return false;
    // BYTORDP is first reduced to 0 or 1 to be comparable with the host's order. The words are
    // swapped only when the two differ.
    if (static_cast<int>(h->BYTORDP != 0) != io_host_byte_order()) io_swap_words(values);
    return true;
}

}  // namespace

// --- level sets -------------------------------------------------------------------------------------

void contour_levels_set(SpectrumHeader* header, const ContourLevels* levels) {
    if (!header || !levels) return;
    // Word 0 of a level set is its count and has no place in the header, hence the offset of one:
    // slot 1 goes to display_ints[0] and slot 16 to display_ints[15].
    for (int k = 0; k < kContourStoredLevels; ++k) header->display_ints[k] = levels->words[k + 1];
}

// Stored levels win, and data is then not looked at. On that path only words 0 to 16 are written
// and higher slots keep the caller's values. A count of 17 keeps contour_draw_levels from reaching
// them.
int contour_levels_init(SpectrumHeader* header, const int32_t* data, ContourLevels* levels, int rows, int columns) {
    if (!header || !levels) return -1;
    if (stored_levels_present(header)) {
        for (int k = 0; k < kContourStoredLevels; ++k) levels->words[k + 1] = header->display_ints[k];
        levels->words[0] = kContourDefaultCount;
        return 0;
    }
    // The product is formed in 64 bits and negative sizes count as 0, so the range test two lines
    // below sees the true number of values.
    const int64_t n = int64_t{std::max(rows, 0)} * std::max(columns, 0);
    int32_t l = 0;
    // Without data, or with more values than an int can count, l stays 0 and ends up as the
    // default level below.
    if (data && n > 0 && n <= INT32_MAX) l = trunc_i32(int_array_noise_level(data, static_cast<int>(n), 5.0));
    double step = 1.0;
    decimal_scale_step(static_cast<double>(l), &step);
    // A step outside 1 to 2^31 is replaced by 1, which keeps the division below defined and leaves
    // l as it is.
    const int64_t s = step >= 1.0 && step < 2147483648.0 ? static_cast<int64_t>(step) : 1;
    // Integer division drops the part below one step: for l = 123456 and a step of 10000 the level
    // becomes 120000.
    l = static_cast<int32_t>((int64_t{l} / s) * s);
    // A level of 0 would mark every slot as unused, and the header would still look as if it had
    // no stored levels.
    if (l == 0) l = kDefaultLevel;
    three_levels(levels, l);
    // Storing the choice makes the next call for this header return the same levels through the
    // early exit, whatever data it is given.
    contour_levels_set(header, levels);
    return 0;
}

int contour_levels_from_file(SpectrumHeader* header, ContourLevels* levels) {
    if (!header || !levels) return -1;
    // Copied before the check for stored levels. When there are none, the whole set is cleared
    // again below, including slots above 16.
    for (int k = 0; k < kContourStoredLevels; ++k) levels->words[k + 1] = header->display_ints[k];
    levels->words[0] = kContourDefaultCount;
    if (stored_levels_present(header)) return 0;
    *levels = ContourLevels{};
    levels->words[0] = kContourDefaultCount;
    // A data set that is not 2D gets one fixed level in slot 1, and its file is not opened.
    if (header->dim_code != 2) {
        levels->words[1] = kContourNot2DLevel;
        return 0;
    }
    std::vector<int32_t> values;
    int32_t l = kContourFileFallbackLevel;
    // If the file cannot be opened or is too short, l keeps the fallback, and the series below is
    // built on that.
    if (read_file_start(header, values)) l = trunc_i32(int_array_noise_level(values.data(), kContourFileValues, 5.0));
    levels->words[1] = l;
    levels->words[9] = -l;
    // Each level grows from the truncated one before it: 1000000, 1200000, 1440000 and so on up to
    // slot 7. The negatives land in slots 9 to 15, so slots 8 and 16 stay unused. Growth past the
    // int32_t range saturates in trunc_i32.
    for (int i = 2; i <= 7; ++i) {
        levels->words[i] = trunc_i32(static_cast<double>(levels->words[i - 1]) * 1.2);
        levels->words[i + 8] = -levels->words[i];
    }
    return 0;
}

int contour_levels_scale_up(ContourLevels* levels, double factor, int32_t limit) {
    if (!levels) return -1;
    // Products are collected here first and copied only when all 16 pass, so a refused call leaves
    // the level set untouched.
    std::array<double, kContourStoredLevels> t{};
    for (int k = 0; k < kContourStoredLevels; ++k) {
        t[k] = std::trunc(static_cast<double>(levels->words[k + 1]) * factor);
        // The limit itself is already refused: with limit 1000, a level of 900 and a factor of 1.2
        // give 1080 and the call returns -1. The negated form also refuses NaN.
        if (!(t[k] < limit && t[k] > -static_cast<double>(limit))) return -1;
    }
    for (int k = 0; k < kContourStoredLevels; ++k) levels->words[k + 1] = static_cast<int32_t>(t[k]);
    return 0;
}

int contour_levels_scale_down(ContourLevels* levels, double factor, int32_t limit) {
    if (!levels) return -1;
    std::array<double, kContourStoredLevels> t{};
    for (int k = 0; k < kContourStoredLevels; ++k) {
        const int32_t v = levels->words[k + 1];
        // Unused slots are skipped. Their product of 0 would otherwise fall inside the limit and
        // block every set that has a gap.
        if (v == 0) continue;
        t[k] = std::trunc(static_cast<double>(v) * factor);
        // The mirror image of scaling up: a magnitude at or below the limit is refused. The upper
        // bound covers factors above 1, whose product might not fit the cast below. As before,
        // nothing is written until all slots have passed.
        if (!std::isfinite(t[k]) || std::fabs(t[k]) <= limit || std::fabs(t[k]) >= 2147483648.0) return -1;
    }
    for (int k = 0; k < kContourStoredLevels; ++k)
        if (levels->words[k + 1] != 0) levels->words[k + 1] = static_cast<int32_t>(t[k]);
    return 0;
}

int contour_levels_shift(ContourLevels* levels, double factor) {
    if (!levels) return -1;
    const int32_t m = contour_levels_min_abs(levels);
    // The shift depends on the smallest magnitude. With a minimum of 1000 and a factor of 0.5, 500
    // is added, so 1000 becomes 1500 and -1000 becomes -500. One unused slot makes the minimum 0
    // and selects the fixed 50000.
    const double d = m != 0 ? std::trunc(static_cast<double>(m) * factor) : 50000.0;
    std::array<double, kContourStoredLevels> t{};
    for (int k = 0; k < kContourStoredLevels; ++k) {
        // The sum is signed and covers slots holding 0 as well, so an unused slot takes the value
        // of the shift.
        t[k] = static_cast<double>(levels->words[k + 1]) + d;
        if (!(t[k] < kContourShiftLimit && t[k] > -static_cast<double>(kContourShiftLimit))) return -1;
    }
    for (int k = 0; k < kContourStoredLevels; ++k) levels->words[k + 1] = static_cast<int32_t>(t[k]);
    return 0;
}

int32_t contour_levels_min_abs(const ContourLevels* levels) {
    if (!levels) return 0;
    int64_t m = INT64_MAX;
    // Magnitudes are taken in 64 bits because the absolute value of INT32_MIN does not fit into
    // int32_t. The return line caps that case at INT32_MAX.
    for (int k = 1; k <= kContourStoredLevels; ++k) m = std::min<int64_t>(m, std::llabs(levels->words[k]));
    return static_cast<int32_t>(std::min<int64_t>(m, INT32_MAX));
}

// --- display sizes ----------------------------------------------------------------------------------

int dataset_display_reduce_3d(SpectrumHeader* header, int64_t limit) {
    if (!header || limit < 1) return -1;
    // Works on copies, so SI keeps the full sizes. A negative size counts as 0, which makes the
    // product 0 and ends the loop at once.
    int64_t s[3] = {std::max(header->SI[0], 0), std::max(header->SI[1], 0), std::max(header->SI[2], 0)};
    // For sizes 512, 512, 256 and a limit of 4194304, the halvings hit axes 1, 2, 1 and 2 and end
    // at 128, 128, 256, whose product equals the limit. The strict comparisons below give ties to
    // the lower axis.
    while (s[0] * s[1] * s[2] > limit) {
        int k = 0;
        if (s[1] > s[k]) k = 1;
        if (s[2] > s[k]) k = 2;
        s[k] /= 2;
    }
    for (int k = 0; k < 3; ++k) header->reduced_size[k] = static_cast<int32_t>(s[k]);
    return 0;
}

// --- level order ---------------------------------------------------------------------------------------

int contour_draw_levels(std::span<const int32_t> data, int row_step, int column_step, int first_row,
                        int first_column, int last_row, int last_column, const ContourLevels* levels,
                        const ContourColours* colours, float x_scale, float y_scale, int output, char smoothing) {
    if (!levels || !colours || !g_plane_cache.current) return -1;
    // Two mark bytes per value of the cache's capacity. A negative capacity is treated as 0, since
    // the conversion to size_t would turn it into a huge length.
    const std::span<uint8_t> marks(g_plane_cache.current, 2 * static_cast<std::size_t>(std::max(g_plane_cache.capacity, 0)));
    const ContourDrawOps ops = contour_draw_ops(output == kContourPlot ? kContourPlot : kContourScreen);
    // The count is one more than the highest slot drawn, so 32 reaches slot 31 and 1 draws
    // nothing.
    const int count = std::clamp(levels->words[0], 1, 32);
    struct Slot {
        int32_t level;
        int slot;
    };
    // Sorting separates a level from its position, so the slot number travels with it; the colour
    // is looked up by slot.
    std::vector<Slot> positive, negative;
    for (int k = 1; k < count; ++k) {
        if (levels->words[k] > 0) positive.push_back({levels->words[k], k});
        else if (levels->words[k] < 0) negative.push_back({levels->words[k], k});
    }
    // Stable, so equal levels keep their slot order and the colour of the higher slot is drawn
    // last.
    std::stable_sort(positive.begin(), positive.end(), [](const Slot& a, const Slot& b) { return a.level < b.level; });
    // Negative levels also run outward from zero: -1000 comes before -2000.
    std::stable_sort(negative.begin(), negative.end(), [](const Slot& a, const Slot& b) { return a.level > b.level; });
    // Numbers of steps between grid points, one less than the numbers of rows and columns.
    const int n = last_row - first_row, m = last_column - first_column;
    auto draw = [&](const std::vector<Slot>& slots) {
        for (const Slot& s : slots) {
            ops.set_colour(colours->words[s.slot]);
            contour_display_block(data, row_step, column_step, marks, first_row, first_column, last_row, last_column,
                                  s.level, x_scale, y_scale, output, smoothing);
            // Flushed after each level, before the loop sets the next slot's colour.
            ops.flush();
        }
    };
    if (!positive.empty()) {
        // The tracing buffers are prepared anew for each sign, and only when that sign has levels
        // at all.
        if (contour_init_buffers(n, m) != 0) return -1;
        ops.set_line_style(0);
        draw(positive);
    }
    if (!negative.empty() && contour_init_buffers(n, m) == 0) {
        ops.set_line_style(kNegativeLineStyle);
        draw(negative);
        // Puts the solid style back, so what is drawn next does not inherit the style of the
        // negative levels.
        ops.set_line_style(0);
    }
    return 0;
}

// --- projections -------------------------------------------------------------------------------------------

void compute_projections(std::span<const int32_t> data, std::span<int32_t> row_sums, std::span<int32_t> column_sums,
                         int rows, int columns, int32_t threshold) {
    if (rows <= 0 || columns <= 0) return;
    const auto r = static_cast<std::size_t>(rows), c = static_cast<std::size_t>(columns);
    // All three sizes are checked before anything is written; a span that is too short leaves both
    // outputs as they were.
    if (data.size() < r * c || row_sums.size() < r || column_sums.size() < c) return;
    std::vector<double> rs(r, 0.0), cs(c, 0.0);
    for (std::size_t i = 0; i < r; ++i) {
        for (std::size_t j = 0; j < c; ++j) {
            const int32_t v = data[i * c + j];
            // Only the excess over the threshold is summed. With a threshold of 100, the values
            // 90, 100 and 150 add 0, 0 and 50. Summing in double keeps long rows from overflowing.
            if (v < threshold) continue;
            const double d = static_cast<double>(v) - threshold;
            rs[i] += d;
            cs[j] += d;
        }
    }
    auto store = [](const std::vector<double>& sums, std::span<int32_t> out) {
        double m = 0.0;
        for (double s : sums) m = std::max(m, std::fabs(s));
        // Sums are only ever shrunk, and by one factor per array, which keeps the shape of the
        // projection. A largest sum of 2^31 gives 0.5. Rows and columns are scaled separately, so
        // their sizes cannot be compared with each other.
        const double f = m > kContourShiftLimit ? kContourShiftLimit / m : 1.0;
        for (std::size_t i = 0; i < sums.size(); ++i) out[i] = static_cast<int32_t>(sums[i] * f);
    };
    store(rs, row_sums);
    store(cs, column_sums);
}

void draw_projections(std::span<const int32_t> row_sums, std::span<const int32_t> column_sums, int rows,
                      int columns, const PlotParams* options, int output, int which) {
    if (!options) return;
    const bool screen = output == kContourScreen;
    const ContourDrawOps ops = contour_draw_ops(screen ? kContourScreen : kContourPlot);
    // The screen needs the rectangle's offset in each point, whereas in the plot the origin
    // already sits at the rectangle's corner.
    const int x = screen ? options->x_offset : 0, y = screen ? options->y_offset : 0;
    const int w = options->plot_width, h = options->plot_height;
    // Both projections use a strip of an eighth of the height, set off by a seventh of the strip.
    // A height of 560 gives a strip of 70 and a gap of 10.
    const int strip = h / 8, gap = strip / 7;
    std::vector<int16_t> pts;
    // Points are passed as 16-bit pairs, so coordinates are limited to that range instead of
    // wrapping.
    auto clamp16 = [](double v) { return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0)); };
    if ((which == 0 || which == 2) && columns >= 2 && column_sums.size() >= static_cast<std::size_t>(columns)) {
        const auto [lo, hi] = std::minmax_element(column_sums.begin(), column_sums.begin() + columns);
        // Equal sums have no range to stretch, and the division below would be by zero; nothing is
        // drawn then.
        if (*lo != *hi) {
            const float k = static_cast<float>(strip) / std::fabs(static_cast<float>(*hi) - static_cast<float>(*lo));
            const float dx = static_cast<float>(w) / static_cast<float>(columns - 1);
            // The scaled lowest sum is subtracted from each point, so the curve starts one gap
            // beyond the edge at height h. For h = 560 it runs from about 570 to 640.
            const double t = std::trunc(static_cast<double>(*lo) * k + 0.5);
            pts.assign(2 * static_cast<std::size_t>(columns), 0);
            for (int j = 0; j < columns; ++j) {
                pts[2 * j] = clamp16(x + 0.5 + static_cast<double>(j) * dx);
                pts[2 * j + 1] = clamp16(static_cast<double>(column_sums[j]) * k - t + h + y + gap);
            }
            ops.polyline(columns, pts.data());
        }
    }
    if ((which == 0 || which == 1) && rows >= 2 && row_sums.size() >= static_cast<std::size_t>(rows)) {
        const auto [lo, hi] = std::minmax_element(row_sums.begin(), row_sums.begin() + rows);
        if (*lo != *hi) {
            const float k = static_cast<float>(strip) / std::fabs(static_cast<float>(*hi) - static_cast<float>(*lo));
            const float dy = static_cast<float>(h) / static_cast<float>(rows - 1);
            // Here the gap is part of the offset and the sums count toward smaller x. The curve
            // lies left of the rectangle, from about -10 for the lowest sum to -80 for the highest
            // when h is 560.
            const double t = std::trunc(static_cast<double>(*lo) * k + 0.5) - gap;
            pts.assign(2 * static_cast<std::size_t>(rows), 0);
            for (int i = 0; i < rows; ++i) {
                pts[2 * i] = clamp16(x + t - static_cast<double>(row_sums[i]) * k);
                pts[2 * i + 1] = clamp16(y + static_cast<double>(i) * dy);
            }
            ops.polyline(rows, pts.data());
        }
    }
}

// --- the screen contour display -----------------------------------------------------------------------------

int display_contour(SpectrumHeader* header, const Region* region, const int32_t* data, int rows, int columns,
                    const ContourLevels* levels, const ContourColours* colours, PlotParams* options) {
    if (!options || !levels || !colours || !data) return -1;
    if (options->status_text) morvena_info(kContourDisplayStatus);
    // The lower bound also keeps the divisors rows - 1 and columns - 1 below from being zero.
    if (rows < kMinDisplaySize || rows > kMaxDisplaySize || columns < kMinDisplaySize || columns > kMaxDisplaySize)
        return -1;
    const int64_t cells = int64_t{rows} * columns;
    // The marks go into the shared plane cache, so a block with more values than its capacity is
    // refused.
    if (!g_plane_cache.current || cells > g_plane_cache.capacity) return -1;
    // The count may have to be replaced, so this is done on a copy and the caller's level set
    // stays as it is.
    ContourLevels shown = *levels;
    if (shown.words[0] < 1 || shown.words[0] > 31) shown.words[0] = kContourDefaultCount;
    const GrRect rect{options->x_offset, options->y_offset, options->plot_width, options->plot_height};
    if (options->frame == 'y') {
        gr_set_colour(kFrameColour);
        gr_draw_rect_wh(&rect);
    }
    // Scale for a sixteenth of a grid step. A rectangle 800 wide with 101 columns gives 0.5, which
    // is 8 pixels from one column to the next.
    const float xs = static_cast<float>(rect.w) / (static_cast<float>(columns - 1) * 16.0f);
    const float ys = static_cast<float>(rect.h) / (static_cast<float>(rows - 1) * 16.0f);
    const int32_t old_x = g_gr_origin_x, old_y = g_gr_origin_y;
    // The tracer draws relative to the rectangle's corner. The previous origin is put back before
    // the rulers and projections, because draw_projections adds the offsets itself.
    gr_set_origin_xy(rect.x, rect.y);
    const std::span<const int32_t> block(data, static_cast<std::size_t>(cells));
    // Rows are stored one after another: one row further is columns values, one column further is
    // 1.
    contour_draw_levels(block, columns, 1, 0, 0, rows - 1, columns - 1, &shown, colours, xs, ys, kContourScreen,
                        options->options[kScaleSmoothing]);
    gr_set_origin_xy(old_x, old_y);
    gr_set_colour(gr_highlight_colour());
    display_draw_scales(header, region, options);
    const bool row_projection = options->options[kScaleRowProjection] == 'y';
    const bool column_projection = options->options[kScaleColumnProjection] == 'y';
    if (row_projection || column_projection) {
        std::vector<int32_t> row_sums(static_cast<std::size_t>(rows)), column_sums(static_cast<std::size_t>(columns));
        // The first level serves as threshold, so the projections sum only what rises above the
        // lowest positive contour of a set built by contour_levels_init.
        compute_projections(block, row_sums, column_sums, rows, columns, shown.words[1]);
        gr_set_colour(gr_highlight_colour());
        if (row_projection) draw_projections(row_sums, column_sums, rows, columns, options, kContourScreen, 1);
        if (column_projection) draw_projections(row_sums, column_sums, rows, columns, options, kContourScreen, 2);
    }
    return 0;
}
