// The contour plot with its header block, level table and peak marks.
#include "display/contour_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "display/contour_lib.h"
#include "display/contour_trace.h"
#include "display/display_types.h"
#include "display/plane_cache.h"
#include "display/plot_colours.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "display/window_lib.h"
#include "data/user_peaks.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Highest slot that is traced and listed in the level table. Both go by nonzero slots and do not
// read the count in word 0.
constexpr int kPlotSlots = 30;
// Largest number of values for which the shared plane cache holds the marks; bigger blocks get an
// area of their own.
constexpr int kSharedCacheLimit = 262144;
constexpr std::size_t kMarksAlign = 1024;

// A marks area of its own, used from its first 1,024-byte boundary on.
struct OwnMarks {
    // Owns the bytes that area points into. A copy of this struct would have its own storage but
    // still view the bytes of the one it was copied from.
    std::vector<uint8_t> storage;
    std::span<uint8_t> area;
    bool make(std::size_t bytes) {
        try {
            // The extra 1,024 bytes allow the start to move up to the boundary, at most 1,023
            // bytes, and still leave the requested length behind it.
            storage.assign(bytes + kMarksAlign, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        const auto at = reinterpret_cast<std::uintptr_t>(storage.data());
        // Distance to the next boundary: an address 24 bytes past one gives 1000. The outer
        // remainder turns 1024 into 0 when the address is already aligned.
        const std::size_t skip = (kMarksAlign - at % kMarksAlign) % kMarksAlign;
        area = std::span<uint8_t>(storage.data() + skip, bytes);
        std::fill(area.begin(), area.end(), uint8_t{0xFF});
        return true;
    }
};

// The block the plot traces and where its marks go.
struct PlotBlock {
    // Filled only when the region is read again. data then views this vector, otherwise the
    // caller's array, so the block must live as long as data is used.
    std::vector<int32_t> reread;
    std::span<const int32_t> data;
    int rows = 0;
    int columns = 0;
    OwnMarks own;
    // Views either own.area or the shared plane cache.
    std::span<uint8_t> marks;
};

// Re-reads the region at plot resolution; false after a failed read.
bool reread_region(const SpectrumHeader* header, const Region* region, int source, PlotBlock& p, bool& no_memory) {
    // The read size is set in a copy of the header, which leaves the caller's display sizes alone.
    SpectrumHeader copy = *header;
    copy.reduced_size[0] = kPlotContourReadSide;
    copy.reduced_size[1] = kPlotContourReadSide;
    const std::size_t cells = std::size_t{kPlotContourReadSide} * kPlotContourReadSide;
    try {
        p.reread.assign(cells, 0);
    } catch (const std::bad_alloc&) {
        // Tells a lack of memory apart from a failed read; only the former makes prepare_block
        // show its message.
        no_memory = true;
        return false;
    }
    if (get_data_2d(&copy, region, source, p.reread, nullptr) != 0) return false;
    // A region with fewer points than the plot's side length fills only part of the square, so the
    // smaller number counts. Rows 1 to 300 give 300.
    p.rows = std::min(copy.reduced_size[0], region->last_row - region->first_row + 1);
    p.columns = std::min(copy.reduced_size[1], region->last_col - region->first_col + 1);
    p.data = p.reread;
    // Sized for the full square with two bytes per value, whatever part of it the region fills.
    if (!p.own.make(2 * cells)) {
        no_memory = true;
        return false;
    }
    p.marks = p.own.area;
    return true;
}

// The block and marks area of the plot; false when only the frame is drawn.
bool prepare_block(const SpectrumHeader* header, const Region* region, int source, const int32_t* data, int rows,
                   int columns, PlotBlock& p) {
    bool no_memory = false;
    bool ok = false;
    // The region has more points than the display sizes in the header, so the caller's block would
    // be coarser than what the file can give. A negative source rules out reading again.
    const bool larger = source >= 0 && header && region &&
                        (region->last_row - region->first_row > header->reduced_size[0] ||
                         region->last_col - region->first_col > header->reduced_size[1]);
    if (larger) {
        // When this fails there is no fallback to the caller's block; the plot ends with its
        // frame.
        ok = reread_region(header, region, source, p, no_memory);
    } else if (data && rows > 0 && columns > 0) {
        p.data = std::span<const int32_t>(data, static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
        p.rows = rows;
        p.columns = columns;
        const int64_t cells = int64_t{rows} * columns;
        // Large blocks, or a missing cache, need their own marks, again two bytes per value.
        if (cells > kSharedCacheLimit || !g_plane_cache.current) {
            no_memory = !p.own.make(2 * static_cast<std::size_t>(cells));
            ok = !no_memory;
            p.marks = p.own.area;
        } else {
            p.marks = std::span<uint8_t>(g_plane_cache.current, kPlaneCacheBytes);
            ok = true;
        }
    }
    if (no_memory) msg_info(kPlotContourNoMemory);
    return ok;
}

// Traces the slots in their stored order, without the sorting by sign and height that
// contour_draw_levels does. The block must have at least two rows and two columns, since the
// scales divide by one less; plot_contour checks this first.
void trace_levels(const PlotBlock& p, const ContourLevels* levels, const ContourColours* colours,
                  const PlotParams* o) {
    const float xs = static_cast<float>(o->plot_width) / (static_cast<float>(p.columns - 1) * 16.0f);
    const float ys = static_cast<float>(o->plot_height) / (static_cast<float>(p.rows - 1) * 16.0f);
    const ContourDrawOps ops = contour_draw_ops(kContourPlot);
    for (int k = 1; k <= kPlotSlots; ++k) {
        const int32_t level = levels->words[k];
        if (level == 0) continue;
        // Decided anew for each level, because slots of both signs may alternate. A negative level
        // stays solid unless the option asks for dots.
        ops.set_line_style(level < 0 && o->options[kScaleNegativeDotted] == 'y' ? 1 : 0);
        ops.set_colour(colours->words[k]);
        contour_plot_block(p.data, p.columns, 1, p.marks, 0, 0, p.rows - 1, p.columns - 1, level, xs, ys,
                           kContourPlot, o->options[kScaleSmoothing]);
    }
}

// The title: at most 79 characters of the options' text.
std::string title_of(const PlotParams* o) {
    // The length is bounded by the array, so a title without a terminating NUL is not read past
    // its end.
    const std::size_t n = strnlen(o->title, sizeof o->title - 1);
    return std::string(o->title, n);
}

void draw_rulers_and_projections(SpectrumHeader* header, const Region* region, const PlotBlock& p,
                                 const ContourLevels* levels, PlotParams* o, bool& font_changed) {
    // The rulers are left out only when both are switched off; display_draw_scales gets the
    // options to sort out a single one.
    if (!(o->options[kScaleFirstRuler] == 'n' && o->options[kScaleSecondRuler] == 'n')) {
        plot_font_bold();
        plot_set_char_height(o->plot_width >= 4000 ? 0.24f : 0.18f);
        font_changed = true;
        // display_draw_scales takes its target from the options. The field is switched to the plot
        // for this call and then put back, since the record belongs to the caller.
        const int32_t output = o->output;
        o->output = kOutputPlot;
        display_draw_scales(header, region, o);
        o->output = output;
    }
    const bool projections = o->options[kScaleRowProjection] == 'y' || o->options[kScaleColumnProjection] == 'y';
    if (projections) {
        std::vector<int32_t> row_sums(static_cast<std::size_t>(p.rows)), column_sums(static_cast<std::size_t>(p.columns));
        // Uses the block that was traced, so after a new read the projections have the plot's
        // resolution and not the display's.
        compute_projections(p.data, row_sums, column_sums, p.rows, p.columns, levels->words[1]);
        plot_reset_pen();
        draw_projections(row_sums, column_sums, p.rows, p.columns, o, kContourPlot, 0);
    }
    // A seventh of the height is the room the column projection takes: for 560, a strip of 70 plus
    // a gap of 10 equals 80. The title moves up by that much.
    const int raise = projections ? o->plot_height / 7 : 0;
    plot_text(title_of(o).c_str(), 0, o->plot_height + plot_cm_to_dev_y(0.25f) + raise);
}

void draw_header_block(const SpectrumHeader* header, const Region* region, const ContourLevels* levels,
                       const PlotParams* o, bool& font_changed) {
    if (o->options[kScaleHeaderBlock] != 'y' || !header || !region) return;
    // Starts to the right of the frame, 4.5 % of its width plus 2 cm away.
    const int x = static_cast<int>(o->plot_width * 1.045) + plot_cm_to_dev_x(2.0f);
    plot_font_upright();
    plot_set_char_height(0.23f);
    font_changed = true;
    plot_header_params(header, x, o->plot_height);
    // The three parts hang at fixed distances from the frame's top edge, 0, 2.8 and 6 cm, so a
    // line added to one part moves closer to the next.
    plot_header_window(header, region, x, o->plot_height - plot_cm_to_dev_y(2.8f));
    plot_header_levels(x, o->plot_height - plot_cm_to_dev_y(6.0f), levels);
}

}  // namespace

int plot_contour(SpectrumHeader* header, const Region* region, int source, const int32_t* data, int rows,
                 int columns, const ContourLevels* levels, const ContourColours* colours, PlotParams* options) {
    // data may be null here, because prepare_block can read the region itself.
    if (!options || !levels || !colours) return -1;
    PlotParams* o = options;
    plot_colours_init();
    // From here on coordinates are relative to the frame's corner, which is also what
    // draw_projections expects for the plot.
    plot_set_origin(o->x_offset, o->y_offset);
    plot_reset_pen();
    // Drawn before the block is prepared, so a failed read or a lack of memory still leaves the
    // frame on the page although -1 is returned.
    plot_rect_rel(0, 0, o->plot_width, o->plot_height);
    PlotBlock p;
    if (!prepare_block(header, region, source, data, rows, columns, p)) return -1;
    // A block of one row or column has no cells to trace.
    if (p.rows < 2 || p.columns < 2) return -1;
    morvena_info(kPlotContourStarted);
    trace_levels(p, levels, colours, o);
    morvena_info(kPlotContourFinished);
    // The last traced level leaves its colour and line style behind; both are reset before rulers,
    // projections and text are drawn.
    plot_set_colour(0);
    plot_pen_solid();
    plot_reset_pen();
    bool font_changed = false;
    draw_rulers_and_projections(header, region, p, levels, o, font_changed);
    draw_header_block(header, region, levels, o, font_changed);
    // Set by either helper once it has changed the font, so the normal font is restored in one
    // place and only when needed.
    if (font_changed) {
        plot_font_normal();
        plot_set_char_height(0.0f);
    }
    return 0;
}

// --- header block -----------------------------------------------------------------------------------------------

void plot_header_axis_names(int plane_code, const char** first, const char** second) {
    // Remains for a plane code that the switch does not know, so the header lines still have a
    // name to print.
    const char* a = "?";
    const char* b = "?";
    switch (plane_code) {
        // The names are string literals, so the returned pointers stay valid after the call.
        // Either output pointer may be null.
        case 0: case 6: a = "sw1", b = "sw2"; break;
        case 1: case 7: case 3: a = "sw1", b = "sw3"; break;
        case 2: case 8: case 4: case 5: a = "sw2", b = "sw3"; break;
        default: break;
    }
    if (first) *first = a;
    if (second) *second = b;
}

namespace {

// Writes the lines of a header block from y downward, dy apart.
class HeaderLines {
public:
    HeaderLines(int x, int y, int dy) : x_(x), y_(y), dy_(dy) {}
    template <class... Args>
    void put(const char* format, Args... args) {
        // Longer text is cut by snprintf at 255 characters. The arguments must match the format,
        // because they are passed on as C variadic arguments.
        char line[256];
        std::snprintf(line, sizeof line, format, args...);
        plot_text(line, x_, y_);
        // Moves down after drawing, so the first line sits exactly at the starting y.
        y_ -= dy_;
    }

private:
    int x_, y_, dy_;
};

}  // namespace

void plot_header_params(const SpectrumHeader* header, int x, int y) {
    if (!header) return;
    HeaderLines out(x, y, plot_cm_to_dev_y(static_cast<float>(2.5 * plot_char_height())));
    // The local time in the 24-character form of the C library's time text,
    // the whole line cut after 31 characters.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char when[64];
    std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &tm);
    out.put("%.31s", (std::string("date : ") + when).c_str());
    // The length is bounded by the field, so a path that fills it without a NUL is still read
    // correctly.
    const std::string path(header->path, strnlen(header->path, sizeof header->path));
    // Long paths keep their end, where the file is named, and get three dots in front.
    if (path.size() > 30) out.put("...%s", path.c_str() + path_tail_start(path.c_str(), 26));
    else out.put("%s", path.c_str());
    out.put("dimensions     : %6d, %6d", header->SI[0], header->SI[1]);
    const char* first = nullptr;
    const char* second = nullptr;
    plot_header_axis_names(header->aux_int, &first, &second);
    out.put("%3s, top end   : %6.3f, %6.3f", first, static_cast<double>(header->width[0]),
            static_cast<double>(header->low_edge[0]));
    out.put("%3s, right end : %6.3f, %6.3f", second, static_cast<double>(header->width[1]),
            static_cast<double>(header->low_edge[1]));
}

void plot_header_window(const SpectrumHeader* header, const Region* region, int x, int y) {
    if (!header || !region) return;
    HeaderLines out(x, y, plot_cm_to_dev_y(0.5f));
    // The ppm ends of a point range on an axis.
    auto ppm = [&](int axis, int first, int last) {
        const double s = header->step[axis];
        // Point 1 begins at the upper end, width plus low edge, and each point further lowers the
        // value by one step. With width 10, low edge 0 and step 0.01, points 101 to 200 start at
        // 9.00.
        const double hi = static_cast<double>(header->width[axis]) + header->low_edge[axis] - (first - 1) * s;
        // Both end points belong to the range, so it spans last - first + 1 steps: the 100 points
        // of that example end at 8.00.
        out.put(" (ppm)          : %5.2f - %5.2f", hi, hi - (last - first + 1) * s);
    };
    out.put("%s", "current window :");
    out.put("rows           : %5d - %5d", region->first_row, region->last_row);
    ppm(0, region->first_row, region->last_row);
    out.put("columns        : %5d - %5d", region->first_col, region->last_col);
    ppm(1, region->first_col, region->last_col);
}

int plot_header_levels(int x, int y, const ContourLevels* levels) {
    if (!levels) return y;
    std::vector<int> slots;
    // Collects the used slots first, because the split into two columns depends on how many there
    // are.
    for (int k = 1; k <= kPlotSlots; ++k)
        if (levels->words[k] != 0) slots.push_back(k);
    const int dy = plot_cm_to_dev_y(0.5f);
    // Rounded up, so an odd entry goes to the first column: five levels give three on the left and
    // two on the right.
    const int first_half = static_cast<int>((slots.size() + 1) / 2);
    const int x2 = x + 22 * plot_cm_to_dev_x(static_cast<float>(plot_char_width()));
    char line[64];
    int lowest = y;
    for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
        const bool second = i >= first_half;
        const int row = second ? i - first_half : i;
        const int at = y - row * dy;
        // Prints the slot's own number and not the position in the table, so gaps in the level set
        // remain visible.
        std::snprintf(line, sizeof line, "%2d.%9d", slots[static_cast<std::size_t>(i)],
                      levels->words[slots[static_cast<std::size_t>(i)]]);
        plot_text(line, second ? x2 : x, at);
        // One line below the lowest entry, where further text could follow. Without any levels the
        // starting y is returned.
        lowest = std::min(lowest, at - dy);
    }
    return lowest;
}

// --- peak marks ------------------------------------------------------------------------------------------------

void plot_peak_marks(const Region* region, const GrRect* rect, std::span<const UserPeak> peaks) {
    // With no records there is not even a header record to read the count from, so nothing is
    // drawn, the frame included.
    if (!region || !rect || peaks.empty()) return;
    plot_font_bold();
    // Rectangles at least 10 cm wide get larger circles and names.
    const bool wide = rect->w >= plot_cm_to_dev_x(10.0f);
    const float radius = wide ? 0.14f : 0.1f;
    plot_set_char_height(wide ? 0.2f : 0.15f);
    plot_set_origin(rect->x, rect->y);
    plot_reset_pen();
    plot_rect_rel(0, 0, rect->w, rect->h);
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(region, rect, &fx, &fy);
    const int s = plot_cm_to_dev_x(radius);
    // The count comes from the header record and is limited to the records present: a count of 500
    // in an array of 101 gives 100. A negative count gives 0.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max<int>(peaks[0].number, 0)),
                                                    peaks.size() - 1);
    // Starts at 1 because record 0 is the header and not a peak.
    for (std::size_t i = 1; i <= count; ++i) {
        const UserPeak& pk = peaks[i];
        if (!user_peak_in_region(*region, pk)) continue;
        // w1 runs along the rows and becomes y, w2 along the columns and becomes x. With first_row
        // 100, w1 = 110.5 and fy = 4, y is 42.
        const double vy = std::trunc((static_cast<double>(pk.w1) - region->first_row) * fy);
        const double vx = std::trunc((static_cast<double>(pk.w2) - region->first_col) * fx);
        // Checked on the doubles before the cast to int. A mark must lie strictly inside the
        // frame, and the negated form also drops NaN.
        if (!(vx >= 1 && vx < rect->w && vy >= 1 && vy < rect->h)) continue;
        const int x = static_cast<int>(vx), y = static_cast<int>(vy);
        plot_circle_rel(x, y, radius);
        const std::string name(pk.name, strnlen(pk.name, sizeof pk.name));
        // The name starts one radius to the right of the circle's edge and one radius above its
        // centre.
        plot_text(name.c_str(), x + 2 * s, y + s);
    }
    plot_set_char_height(0.0f);
}

void contour_levels_above_noise(std::span<const int32_t> shown, ContourLevels* levels, ContourColours* colours) {
    if (!levels || !colours) return;
    *levels = ContourLevels{};
    *colours = ContourColours{};
    // Count 17 stands for slots 1 to 16. The colour slots themselves stay zero and are left to the
    // caller.
    levels->words[0] = 17;
    colours->words[0] = 17;
    // Leaves all levels at 0, which trace_levels and plot_header_levels skip as unused.
    if (shown.empty() || shown.size() > static_cast<std::size_t>(INT32_MAX)) return;
    auto to_level = [](double v) {
        // Infinity and NaN become 0, an unused slot; finite values are limited to the int32_t
        // range before the cast.
        return std::isfinite(v) ? static_cast<int32_t>(std::fmax(std::fmin(v, 2147483647.0), -2147483648.0)) : 0;
    };
    levels->words[1] = to_level(int_array_noise_level(shown.data(), static_cast<int>(shown.size()), 3.0));
    // Each level is a tenth above the truncated one before it: 1000, 1100, 1210, 1331. A first
    // level of 0 therefore leaves all slots unused.
    for (int k = 2; k <= 16; ++k) levels->words[k] = to_level(static_cast<double>(levels->words[k - 1]) * 1.1);
}
