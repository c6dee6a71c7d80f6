// The intensity read-out under the cursor.
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "display/cursor_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "patterns/trace_lib.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "toolkit/checked_number.h"

// Shows the intensity at the crosshair while the pointer moves over a spectrum.
// show_intensities_at_cursor turns its arrays into CursorDataSet objects, which hold 1D points or
// an open 2D file for the run, then waits for events. At a new pointer position inside the first
// rect, append_value maps the pixel through intensity_point_at and adds the value to the status
// text. The key e, button 3 or a failed 2D read ends the loop, and destructors then close the
// files and remove the crosshair. A function set in g_intensity_readout_run replaces the whole
// loop.
void intensity_point_at(const Region& region, const GrRect& rect, int x, int y, int* row, int* column) {
    const int columns = region.last_col - region.first_col + 1;
    const int rows = region.last_row - region.first_row + 1;
    const double per_column = columns > 0 ? static_cast<double>(rect.w) / columns : 1.0;
    const double per_row = rows > 0 ? static_cast<double>(rect.h) / rows : 1.0;
    // Columns round to the nearest one, while rows are cut down. With 100 columns from 1 over 200
    // pixels, an offset of 3 gives trunc(1.5 + 0.5) = 2, so column 3. An offset of 199 gives
    // column 101, one past last_col, so the result needs a range check before it is used as an
    // index.
    if (column != nullptr)
        *column = truncate_held<int>(region.first_col + std::trunc((x - rect.x) / per_column + 0.5));
    if (row != nullptr) *row = truncate_held<int>(region.first_row + std::trunc((y - rect.y) / per_row));
}

namespace {

// One data set of the read-out with what the run holds for it.
struct CursorDataSet {
    SpectrumHeader* header = nullptr;
    Region region{};
    GrRect rect{};
    const std::int32_t* points = nullptr;  // 1D points (given or read), null when none
    std::vector<std::int32_t> own;         // 1D points read for the run
    int fd = -1;                           // 2D data file open for the run

    CursorDataSet() = default;
    CursorDataSet(const CursorDataSet&) = delete;
    CursorDataSet& operator=(const CursorDataSet&) = delete;
    // points may lead into own, so it is taken again from the moved vector; given points are kept
    // as they are. The source gives up its fd, or its destructor would close the file this object
    // still reads.
    CursorDataSet(CursorDataSet&& o) noexcept
        : header(o.header), region(o.region), rect(o.rect), points(o.points), own(std::move(o.own)), fd(o.fd) {
        if (!own.empty()) points = own.data();
        o.fd = -1;
    }
    ~CursorDataSet() {
        if (fd >= 0) ::close(fd);
    }

    bool is_1d() const { return header->dim_code == 1; }

    // The 1D points for the run: as given, else read whole (none when the
    // buffer cannot be had or the read fails).
    void prepare(const std::int32_t* given) {
        if (!is_1d()) {
            fd = io_open_2d_data(header);
            return;
        }
        // Given points are borrowed: they must outlive the run and hold SI[0] values, since
        // append_value indexes that far.
        if (given != nullptr) {
            points = given;
            return;
        }
        if (header->SI[0] <= 0) return;
        try {
            own.assign(static_cast<std::size_t>(header->SI[0]), 0);
        } catch (const std::bad_alloc&) {
            return;
        }
        // own must be empty after a failed read, because the move constructor takes a non-empty
        // own as the sign that points leads into it.
        if (io_read_1d_display(header, own) == 0) points = own.data();
        else own.clear();
    }

    // Appends " I= %d" for the point under (x, y); false when a 2D read
    // failed.
    bool append_value(int x, int y, std::string* text) const {
        int r = 0, c = 0;
        intensity_point_at(region, rect, x, y, &r, &c);
        char value[32];
        if (is_1d()) {
            if (points != nullptr && c >= 1 && c <= header->SI[0]) {
                std::snprintf(value, sizeof value, " I= %d", points[c - 1]);
                *text += value;
            }
            return true;
        }
        // The read takes a 3 x 3 block, so border points get no value: with SI[0] = 1024, rows 2
        // to 1023 pass. This is no failure, and the read-out goes on.
        if (r - 1 < 1 || r + 1 > header->SI[0] || c - 1 < 1 || c + 1 > header->SI[1]) return true;
        if (fd < 0) return false;
        // reduced_size is set in a copy, so the caller's header keeps its own.
        SpectrumHeader full = *header;
        full.reduced_size[0] = full.SI[0];
        full.reduced_size[1] = full.SI[1];
        const Region block{r - 1, r + 1, c - 1, c + 1};
        std::int32_t values[9] = {};
        if (get_data_2d(&full, &block, fd, values, nullptr) != 0) return false;
        // Index 4 is the centre of the 3 x 3 block, the point (r, c), whichever dimension runs
        // first.
        std::snprintf(value, sizeof value, " I= %d", values[4]);
        *text += value;
        return true;
    }
};

// The help and the crosshair of the read-out for the scope.
class CursorTools {
public:
    explicit CursorTools(const GrRect& rect) {
        help_exit_only();
        crosshair_start(&rect, rect.x + rect.w / 2, rect.y + rect.h / 2, -1);
    }
    ~CursorTools() {
        crosshair_stop();
        pop_short_help();
        gr_flush();
    }
    CursorTools(const CursorTools&) = delete;
    CursorTools& operator=(const CursorTools&) = delete;
};

}  // namespace

namespace {

std::atomic<IntensityReadoutRun> g_intensity_readout_run{nullptr};

}  // namespace

// Null brings back the built-in loop; the previous function is returned so that the caller can
// restore it.
IntensityReadoutRun show_intensities_at_cursor_set_run(IntensityReadoutRun run) {
    return g_intensity_readout_run.exchange(run);
}

void show_intensities_at_cursor(SpectrumHeader* const* headers, const Region* const* regions,
                                const GrRect* const* rects, const std::int32_t* const* points, int count,
                                int cursor) {
    // The replacement gets the arguments as they came, ahead of the null and count checks below.
    if (const IntensityReadoutRun run = g_intensity_readout_run.load())
        return run(headers, regions, rects, points, count, cursor);
    (void)cursor;  // the crosshair has one look
    if (headers == nullptr || regions == nullptr || rects == nullptr || count < 1) return;
    std::vector<CursorDataSet> sets;
    for (int i = 0; i < count && i < kMagnifyMaxDataSets; ++i) {
        if (headers[i] == nullptr || regions[i] == nullptr || rects[i] == nullptr) return;
        CursorDataSet s;
        s.header = headers[i];
        s.region = *regions[i];
        s.rect = *rects[i];
        sets.push_back(std::move(s));
        sets.back().prepare(points != nullptr ? points[i] : nullptr);
    }
    // The reference is taken after the last push_back, since growth of the vector would leave it
    // dangling.
    const CursorDataSet& first = sets[0];
    float y_origin = 0, x_origin = 0, y_step = 0, x_step = 0;
    display_axis_transform(first.header, &first.region, &first.rect, &y_origin, &x_origin, &y_step, &x_step);
    GrRect status{};
    window_status_line_rect(&first.rect, &status, kIntensityStatusChars * g_draw_geometry.char_width);
    CursorTools tools(first.rect);
    // A button still held from before the call would otherwise end the loop at its first check.
    if (gr_button3_down()) gr_wait_button3_up();
    int last_x = -1, last_y = -1;
    for (;;) {
        const int code = gr_wait_event(1);
        if (code == 'e' || code == 'E') return;
        const int x = gr_pointer_x(), y = gr_pointer_y();
        if (!rect_contains_point(&first.rect, x, y)) continue;
        crosshair_move(&first.rect, x, y);
        // At an unchanged position nothing is read or drawn again, yet button 3 must still be able
        // to end the run.
        if (x == last_x && y == last_y) {
            if (gr_button3_down()) {
                gr_wait_button3_up();
                return;
            }
            continue;
        }
        last_x = x;
        last_y = y;
        char readout[160];
        cursor_text_full(first.header, readout, sizeof readout, x_origin - static_cast<float>(x - first.rect.x) * x_step,
                         y_origin - static_cast<float>(y - first.rect.y) * y_step, nullptr);
        std::string text = readout;
        for (const CursorDataSet& s : sets)
            if (!s.append_value(x, y, &text)) return;
        crosshair_erase();
        window_text_box(&status, text.c_str(), gr_foreground_colour());
        crosshair_redraw();
        if (gr_button3_down()) {
            gr_wait_button3_up();
            return;
        }
    }
}
