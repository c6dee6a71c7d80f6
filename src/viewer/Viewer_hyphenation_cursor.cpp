// The time cursor of a hyphenated run: dragged on the chromatogram it moves
// the cursor lines of the 2D displays, the shown UV row and the shown MS
// scan; the popup entries that take one UV row or one MS scan at the
// pointer.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chemistry/Viewer_MS.h"
#include "data/io_base.h"
#include "data/io_ms.h"
#include "data/io_read.h"
#include "display/cursor_lib.h"
#include "display/display_lib.h"
#include "display/window_lib.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "tools/HyphenationRun.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_hyphenation.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_popup_cmds.h"
#include "viewer/Viewer_window.h"

namespace {

// A null object gives 0. Callers here dereference the object right after a kind comparison without
// a null test of their own, so 0 must never equal a kind they compare with.
ObjectKind plain_kind_of(const ViewerObject* o) { return o != nullptr ? (o->kind & ~kKindFlag) : 0; }

// Finds the position of an object in the viewer's list by pointer identity. The result is -1 for a
// null argument or for an object that the list does not hold.
int index_in(const ViewerState* s, const ViewerObject* o) {
    if (s == nullptr || o == nullptr) return -1;
    for (int k = 0; k < s->object_count; ++k)
        if (s->objects[k].get() == o) return k;
    return -1;
}

// Drawing goes by list index, so the object is looked up first. One that is not in the viewer's
// list is skipped silently.
void redraw_one(ShellRecord* shell, const ViewerObject* o) {
    const int k = index_in(shell_viewer_state(shell), o);
    if (k >= 0) draw_object(shell, k);
}

// Casting a double outside the int range is undefined behaviour in C++, so NaN, infinities and
// out-of-range values become 0 before the cast. Other values are cut towards zero, so 6.4 gives 6
// and -0.5 gives 0.
int trunc_int(double v) {
    if (!std::isfinite(v) || v >= 2147483647.0 || v <= -2147483648.0) return 0;
    return static_cast<int>(v);
}

// True when the run's file name occurs anywhere in the path. The empty name has to be refused here
// because strstr finds an empty string in every path.
bool cursor_holds_run_file(const char* path, const char* file) {
    return path != nullptr && file != nullptr && file[0] != '\0' && std::strstr(path, file) != nullptr;
}

// A data file opened here, closed when the read is done.
struct OpenedFile {
    int fd = -1;
    ~OpenedFile() {
        // Only positive descriptors are closed, in line with read_uv_row, which takes a descriptor
        // of 0 or less as not open.
        if (fd > 0) ::close(fd);
    }
};

// The values of one UV row (all wavelengths) read from the data file.
int read_uv_row(const SpectrumHeader& uv1d, int source_fd, int row, std::span<int32_t> out) {
    SpectrumHeader reading = uv_reading_header(uv1d);
    const int wavelengths = reading.SI[0];
    reading.reduced_size[0] = wavelengths;
    reading.reduced_size[1] = 1;
    OpenedFile own;
    int fd = source_fd;
    // A positive descriptor from the caller is used as it is and stays open. Otherwise the file is
    // opened for this one read, and `own` closes it on every way out.
    if (fd <= 0) {
        own.fd = io_open_2d_data(&reading);
        // A failed open ends the read unless bit 0x1000 of file_flags is set. With that bit the
        // read goes on with the negative descriptor.
        if (own.fd < 0 && (reading.file_flags & 0x1000) == 0) return -1;
        fd = own.fd;
    }
    // Region bounds count from 1 and include both ends, while row counts from 0. Row 41 of a file
    // with 200 wavelengths is therefore read as columns 1 to 200 of row 42.
    const Region column{1, wavelengths, row + 1, row + 1};
    return io_read_2d_submatrices(&reading, &column, fd, out, nullptr) < 0 ? -1 : 0;
}

// The objects the time cursor moves, found by kind and run file.
struct RunObjects {
    // Any of these may be null when the viewer has no such object. The cursor code tests each one
    // before use, so a run can be followed with only some of its displays open.
    ViewerObject* uv1d = nullptr;
    ViewerObject* uv2d = nullptr;
    ViewerObject* chromatogram = nullptr;
    ViewerObject* ms1d = nullptr;
    ViewerObject* lcms = nullptr;
};

// The time under pixel x of the chromatogram and the cursor steps at it.
struct CursorLoop {
    ShellRecord* shell = nullptr;
    RunObjects objects;
    GrRect rect{};
    GrRect status{};
    // The time at the left edge of rect, in the units of the time axis. per_pixel is subtracted
    // for each pixel to the right, so it is negative where time grows to the right.
    float origin = 0.0f;
    float per_pixel = 0.0f;
    // Both this and stack are borrowed pointers. The viewer object owns the data set and
    // run_time_cursor owns the stack, so neither may go away while the loop runs.
    DataSetMS* ms = nullptr;
    UvColumnStack* stack = nullptr;
};

// Does all the work for one pointer position: status text, cursor lines, MS scan and then UV row.
// The UV part comes last because it returns early when there is no 1D UV object, no stack or no
// readable row.
void cursor_step(CursorLoop& c, int x) {
    // With origin 2.0, per_pixel -0.01 and a pointer 100 pixels right of the left edge, this gives
    // 2.0 + 1.0 = 3.0 min.
    const double time = c.origin - static_cast<double>(x - c.rect.x) * c.per_pixel;
    char text[64];
    std::snprintf(text, sizeof text, "time=%6.3f min", time);
    window_text_box(&c.status, text, gr_foreground_colour());
    const float t = static_cast<float>(time);
    set_cursor_fraction(c.shell, c.objects.chromatogram, t, 1);
    set_cursor_fraction(c.shell, c.objects.uv2d, t, 1);
    // The LC-MS display has its time axis running vertically, so its cursor is the horizontal
    // line.
    set_cursor_fraction(c.shell, c.objects.lcms, t, 0);
    if (c.objects.ms1d != nullptr && c.ms != nullptr)
        load_ms_scan_into_object(c.shell, c.objects.ms1d, 0, scan_for_time(time, c.ms));
    if (c.objects.uv1d == nullptr || c.stack == nullptr) return;
    const SpectrumHeader* h = object_data_header(c.objects.uv1d, 0);
    if (h == nullptr) return;
    // Axis 2 of the 1D UV header describes the time axis of the 2D data file, and its SI is the
    // number of rows.
    const int row = uv_row_for_time(time, h->width[2], h->low_edge[2], h->step[2], h->SI[2]);
    // This reads from disk only when the row lies outside the block held in memory. On failure the
    // error is printed and the trace keeps the row it showed before.
    const int r = column_stack_fill(c.stack, row);
    if (r < 0) {
        std::printf("read_column_stack --> %d\n", r);
        std::fflush(stdout);
        return;
    }
    load_uv_row_into_trace(c.shell, c.objects.uv1d, nullptr, c.stack, row);
}

// The edges count as inside on all four sides, so x may equal r.x + r.w.
bool inside(const GrRect& r, int x, int y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

// Follows the pointer until ESC, the release of the left button or the
// pointer leaving the chromatogram.
void follow_time_cursor(CursorLoop& c) {
    int last_x = -1;
    for (;;) {
        if (gr_wait_event(1) == kEventEscape) return;
        // The loop runs only while the left button is held down, so it has to be entered during a
        // drag.
        if (!gr_button1_down()) return;
        const int x = gr_pointer_x();
        const int y = gr_pointer_y();
        if (!inside(c.rect, x, y)) return;
        // The time depends on x alone. A purely vertical move would repeat the same redraws, so it
        // is skipped.
        if (x == last_x) continue;
        last_x = x;
        cursor_step(c, x);
    }
}

}  // namespace

// --- UV rows ------------------------------------------------------------------------

UvColumnStack::~UvColumnStack() {
    if (fd > 0) ::close(fd);
}

// The number of rows one block holds: as many as fit in kColumnStackValues values, but at least 4,
// and never more than the file has. With more wavelengths than kColumnStackValues the quotient is
// 0 and the block has 4 rows, or 3 if the file has only 3.
int column_stack_height(int wavelengths, int rows) {
    if (wavelengths < 1 || rows < 1) return 0;
    return std::min(rows, std::max(4, kColumnStackValues / wavelengths));
}

// Makes the header for reading the 2D file out of the 1D UV header. Axes 1 and 2 of the 1D header
// hold the wavelength and time axes of the file, and they move down to axes 0 and 1.
SpectrumHeader uv_reading_header(const SpectrumHeader& uv1d) {
    SpectrumHeader r = uv1d;
    r.dim_code = 2;
    r.DataTypeCode = kDataLcUv;
    for (int a = 0; a < 2; ++a) {
        r.SI[a] = uv1d.SI[a + 1];
        r.width[a] = uv1d.width[a + 1];
        r.low_edge[a] = uv1d.low_edge[a + 1];
        r.step[a] = uv1d.step[a + 1];
    }
    return r;
}

int column_stack_open(UvColumnStack* stack, const SpectrumHeader& reading) {
    if (stack == nullptr) return -1;
    stack->reading = reading;
    stack->height = column_stack_height(reading.SI[0], reading.SI[1]);
    // A first of -1 marks the stack as empty, so the next column_stack_fill has to read.
    stack->first = stack->last = -1;
    if (stack->height < 1) return -1;
    try {
        stack->values.assign(static_cast<std::size_t>(stack->height) * static_cast<std::size_t>(reading.SI[0]), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // A stack may be opened again, so the descriptor it held before is closed first. This comes
    // after the size and memory checks, and a failure there leaves that descriptor with the stack,
    // whose destructor closes it.
    if (stack->fd > 0) ::close(stack->fd);
    stack->fd = io_open_2d_data(&stack->reading);
    return 0;
}

// Makes sure that the given row, counted from 0, is in memory. The return value is 0 when it is,
// or negative for a row outside the file or a failed read.
int column_stack_fill(UvColumnStack* stack, int row) {
    if (stack == nullptr || stack->height < 1) return -1;
    const int rows = stack->reading.SI[1];
    if (row < 0 || row >= rows) return -1;
    if (stack->first >= 0 && row >= stack->first && row <= stack->last) return 0;
    // The block is centred on the row so that dragging either way finds neighbouring rows in
    // memory. With height 10 and 100 rows, row 50 loads 45 to 54 and row 2 loads 0 to 9. Row 97
    // would give 92 to 101, which is shifted back to 90 to 99.
    int first = std::max(row - stack->height / 2, 0);
    int last = first + stack->height - 1;
    if (last >= rows) {
        last = rows - 1;
        // This cannot go below 0, because the height is never larger than the number of rows.
        first = last - stack->height + 1;
    }
    ++stack->reads;
    // The block is marked empty before the read overwrites its values. If the read fails, no
    // partly filled block can pass for valid rows.
    stack->first = stack->last = -1;
    const int r = read_column_stack(&stack->reading, first + 1, last + 1, stack->fd, stack->values);
    if (r < 0) return r;
    stack->first = first;
    stack->last = last;
    return 0;
}

// Inverts the time formula of the trace label, time = row * step + edge - width. With edge 10,
// width 10 and step 0.5, a time of 3.2 gives 6.4 and so row 6. Times outside the run give the
// first or last row, and a step of 0 gives row 0.
int uv_row_for_time(double time, double width, double edge, double step, int rows) {
    if (rows < 1) return 0;
    const int row = step != 0.0 ? trunc_int((time - edge + width) / step) : 0;
    return std::clamp(row, 0, rows - 1);
}

// Puts one UV row into the 1D trace, taking it from the stack when the stack holds it and from the
// data file otherwise. The object is changed only after the values have been obtained, so a
// failure leaves the old trace in place.
int load_uv_row_into_trace(ShellRecord* shell, ViewerObject* object, Region* region, UvColumnStack* stack, int row) {
    if (plain_kind_of(object) != kKindUv1D || object->data_set_count < 1) return -1;
    auto* d = dynamic_cast<DataSet1D*>(object->data_sets[0].record.get());
    if (d == nullptr) return -1;
    SpectrumHeader& h = d->header;
    const int wavelengths = h.SI[0];
    const int rows = h.SI[2];
    if (wavelengths < 1 || rows < 1) return -1;
    row = std::clamp(row, 0, rows - 1);
    std::vector<int32_t> values(static_cast<std::size_t>(wavelengths), 0);
    // The wavelength count must match as well as the row, since the index below assumes that both
    // sides have the same number of wavelengths.
    const bool stacked = stack != nullptr && stack->first >= 0 && row >= stack->first && row <= stack->last &&
                         stack->reading.SI[0] == wavelengths;
    if (stacked) {
        const std::size_t stride = static_cast<std::size_t>(stack->height);
        const std::size_t at = static_cast<std::size_t>(row - stack->first);
        // The block stores all its rows for one wavelength, then all rows for the next. With
        // height 10 and first 40, row 45 at wavelength index 3 is value 3 * 10 + 5 = 35.
        for (std::size_t w = 0; w < values.size(); ++w) values[w] = stack->values[w * stride + at];
    } else if (read_uv_row(h, d->source_index, row, values) != 0) {
        return -1;
    }
    // Taking over a vector of another size changes the buffer, so the trace must be pointed at the
    // new one. With equal sizes the values are copied in place and the trace's pointer stays
    // valid.
    if (d->points.size() != values.size()) {
        d->points = std::move(values);
        d->trace.data = d->points.data();
    } else {
        std::copy(values.begin(), values.end(), d->points.begin());
    }
    // The shown range is reset to all wavelengths. A caller that passes a region gets it there,
    // and the data set's own region is then left alone.
    Region* r = region != nullptr ? region : &d->region;
    *r = Region{1, wavelengths, 1, wavelengths};
    std::snprintf(d->label, sizeof d->label, "%6.3f min",
                  static_cast<double>(row) * h.step[2] + h.low_edge[2] - h.width[2]);
    trace_autoscale(&d->trace);
    redraw_one(shell, object);
    return 0;
}

// --- MS scans -------------------------------------------------------------------------

int scan_for_time(double time, const DataSetMS* ms) {
    if (ms == nullptr) return 0;
    const std::vector<double>& times = ms->scans.scan_time;
    // The search is bounded by both the table and scan_count, and a negative count is taken as 0.
    const std::size_t n = std::min(times.size(), static_cast<std::size_t>(std::max(ms->scans.scan_count, 0)));
    std::size_t scan = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Takes the first scan later than the given time. With scans at 1.0, 2.0 and 3.0, a time
        // of 1.5 gives index 1.
        if (times[k] > time) {
            scan = k;
            break;
        }
    }
    // With the map on, the index found is a position in the map, and the entry there is the scan
    // number to load.
    if (ms->scan_map_on && scan < ms->scan_map.size()) return ms->scan_map[scan];
    return static_cast<int>(scan);
}

// Loads a scan into data set j, or into all of them for kAllObjects. Hidden or unaligned data sets
// are passed over, and so are those that lack the scan or already show it, so cursor steps within
// one scan cost no read.
void load_ms_scan_into_object(ShellRecord* shell, ViewerObject* object, int j, int scan) {
    if (plain_kind_of(object) != kKindMs1D || scan < 0) return;
    const int count = std::min(object->data_set_count, kMaxDataSets);
    for (int i = 0; i < count; ++i) {
        if (j != kAllObjects && i != j) continue;
        const DataSetSlot& slot = object->data_sets[i];
        auto* d = dynamic_cast<DataSetMS*>(slot.record.get());
        if (d == nullptr || !slot.visible || !slot.aligned) continue;
        if (d->scans.current_scan == scan || d->scans.scan_count <= scan) continue;
        // The peaks belong to the scan being replaced, so the list is emptied and marked as
        // changed before the new scan is read and picked.
        if (peak_count(object, i) > 0) {
            set_peak_list(object, i, {});
            object->data_sets[i].peaks_changed = 1;
        }
        // The scan number has to be set before the view is made, because the reader gets nothing
        // but the view and the output buffer.
        d->scans.current_scan = scan;
        DataSetMSView view = data_set_ms_view(d);
        ms_read_scan_row(&view, d->points);
        trace_autoscale(&d->trace);
        ms_auto_peak_pick(object, i, -1.0, 0, 0);
        // A label containing "Fraction" is kept, while any other is replaced by the label of the
        // new scan.
        if (std::strstr(d->label, "Fraction") == nullptr) ms_scan_label(&view, d->label, sizeof d->label);
    }
    redraw_one(shell, object);
}

// --- the time cursor ---------------------------------------------------------------------

void set_cursor_fraction(ShellRecord* shell, ViewerObject* object, float value, int vertical) {
    if (object == nullptr || object->data_set_count < 1) return;
    SpectrumHeader* h = object_data_header(object, 0);
    const Region* region = object_data_region(object, 0);
    const GrRect* rect = object_data_rect(object, 0);
    if (h == nullptr || region == nullptr || rect == nullptr) return;
    float y_origin = 0.0f, x_origin = 0.0f, y_step = 0.0f, x_step = 0.0f;
    display_axis_transform(h, region, rect, &y_origin, &x_origin, &y_step, &x_step);
    if (vertical) {
        // The cursor is stored as a fraction of the rectangle's width, not in pixels. With origin
        // 2.0, step -0.01, value 3.0 and width 400, the line is 100 pixels in, which gives 0.25. A
        // zero step or an empty rectangle leaves the old position.
        if (x_step != 0.0f && rect->w > 0) object->cursor_v = (x_origin - value) / x_step / static_cast<float>(rect->w);
    } else if (y_step != 0.0f && rect->h > 0) {
        object->cursor_h = (y_origin - value) / y_step / static_cast<float>(rect->h);
    }
    redraw_overlay(shell, object);
}

// Starts the drag only if the loaded objects belong to the window's run. It returns -1 when there
// is no run, a file does not match or nothing can follow the cursor, and otherwise 0 once
// run_time_cursor returns.
int run_cursor_on_chromatogram(ShellRecord* shell, ViewerObject* chromatogram) {
    ViewerState* s = shell_viewer_state(shell);
    const HyphenationRun* run = s != nullptr ? s->hyphenation : nullptr;
    if (run == nullptr || chromatogram == nullptr) return -1;
    if (!cursor_holds_run_file(data_set_name(chromatogram, 0), run->chromatogram_file)) return -1;
    // A missing 2D UV object is no obstacle, but one from another run stops the cursor.
    if (ViewerObject* uv2d = first_object_of_kind(s, kKindUv2D))
        if (!cursor_holds_run_file(data_set_name(uv2d, 0), run->diode_array_file)) return -1;
    RunObjects o;
    o.ms1d = run_ms1d_object(s);
    o.lcms = run_lcms_object(s);
    o.uv1d = run_uv1d_object(s);
    o.uv2d = run_uv2d_object(s);
    o.chromatogram = run_chromatogram_object(s);
    if (o.ms1d == nullptr && o.lcms == nullptr && o.uv1d == nullptr && o.uv2d == nullptr) return -1;
    // The chromatogram registered for the run gets the cursor line, with the one passed in as a
    // fallback. The time axis is taken from the current object instead.
    run_time_cursor(shell, o.uv1d, o.uv2d, o.chromatogram != nullptr ? o.chromatogram : chromatogram, o.ms1d,
                    o.lcms, s->current);
    return 0;
}

void run_time_cursor(ShellRecord* shell, ViewerObject* uv1d, ViewerObject* uv2d, ViewerObject* chromatogram,
                     ViewerObject* ms1d, ViewerObject* lcms, ViewerObject* current) {
    // `current` supplies the time axis and the rectangle the pointer must stay in, while
    // `chromatogram` carries the cursor line. They may be two different objects.
    if (plain_kind_of(current) != kKindChromatogram || chromatogram == nullptr) return;
    CursorLoop c;
    c.shell = shell;
    c.objects = RunObjects{uv1d, uv2d, chromatogram, ms1d, lcms};
    // The time axis of the chromatogram's current data set.
    const int cur = std::max(first_current_data_set(current), 0);
    SpectrumHeader* h = object_data_header(current, cur);
    const Region* region = object_data_region(current, cur);
    const GrRect* rect = object_data_rect(current, cur);
    if (h == nullptr || region == nullptr || rect == nullptr) return;
    c.rect = *rect;
    window_status_line_rect(&c.rect, &c.status, kStatusLineChars * g_draw_geometry.char_width);
    display_axis_transform(h, region, &c.rect, nullptr, &c.origin, nullptr, &c.per_pixel);
    // The UV rows come in blocks from the 2D UV data file.
    std::unique_ptr<UvColumnStack> stack;
    if (uv1d != nullptr) {
        if (const SpectrumHeader* u = object_data_header(uv1d, 0)) {
            stack = std::make_unique<UvColumnStack>();
            // Without a usable stack the drag still works, and cursor_step then leaves the UV row
            // as it is.
            if (column_stack_open(stack.get(), uv_reading_header(*u)) != 0) stack.reset();
        }
    }
    c.stack = stack.get();
    int ms_set = 0;
    if (ms1d != nullptr) {
        ms_set = std::max(first_current_data_set(ms1d), 0);
        c.ms = dynamic_cast<DataSetMS*>(ms1d->data_sets[ms_set].record.get());
        ms1d->info = 1;
    }
    // The lines are switched on before the loop and are not switched off here, so they stay
    // visible after the drag.
    chromatogram->cursor_v_on = 1;
    if (uv2d != nullptr) uv2d->cursor_v_on = 1;
    if (lcms != nullptr) lcms->cursor_h_on = 1;
    // When the command cannot begin, the loop is skipped and end_command is not called either.
    if (begin_command(shell, kCommandInteractive, 0) != 0) {
        follow_time_cursor(c);
        end_command(shell);
    }
    if (ms1d != nullptr) {
        ms1d->info = 1;
        if (char* label = data_set_label(ms1d, ms_set)) label[0] = '\0';
    }
}

// --- popup commands -----------------------------------------------------------------------

int lcms_row_at_pixel(ViewerObject* lcms, int y) {
    // Returns the matrix row under a pixel, counted from 1. A result of 0 means no row, which
    // covers a missing object, one-dimensional data and a pixel outside the matrix.
    if (lcms == nullptr || lcms->data_set_count < 1) return 0;
    const SpectrumHeader* h = object_data_header(lcms, 0);
    const Region* region = object_data_region(lcms, 0);
    const GrRect* rect = object_data_rect(lcms, 0);
    if (h == nullptr || region == nullptr || rect == nullptr || h->dim_code == 1) return 0;
    int32_t row = 0;
    pixel_to_point(region, rect, kAlongY, y, &row);
    return row >= 1 && row <= h->SI[0] ? row : 0;
}

void show_uv_row_cmd(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    // The popup flag is cleared before any check, so an early return does not leave the popup
    // marked as active.
    s->popup.active = 0;
    ViewerObject* uv2d = s->popup.object;
    if (plain_kind_of(uv2d) != kKindUv2D) return;
    ViewerObject* uv1d = first_object_of_kind(s, kKindUv1D);
    if (uv1d == nullptr) {
        std::vector<std::string> names{"dad column"};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, shell, nullptr, nullptr);
        // Whether the load worked is judged by its effect: the current object must now be a 1D UV
        // object.
        if (plain_kind_of(s->current) != kKindUv1D) return;
        uv1d = s->current;
    }
    SpectrumHeader* h = object_data_header(uv2d, 0);
    const Region* region = object_data_region(uv2d, 0);
    const GrRect* rect = object_data_rect(uv2d, 0);
    if (h == nullptr || region == nullptr || rect == nullptr) return;
    float fx = 0.0f, fy = 0.0f;
    window_scale_factors(region, rect, &fx, &fy);
    float value = 0.0f;
    // The pixel is first turned into a time on axis 2, which places the cursor line, and that time
    // is then turned into a point.
    if (pixel_to_value(h, region, 2, s->popup.x, rect->x, fx, &value) != 0) return;
    uv2d->cursor_v_on = 1;
    set_cursor_fraction(shell, uv2d, value, 1);
    int32_t point = 0;
    if (unit_value_to_point_int(h, 2, value, &point) != 0) return;
    // Points count from 1 and rows from 0, hence the minus 1. A single row needs no block, so no
    // stack is passed and the row is read straight from the file.
    load_uv_row_into_trace(shell, uv1d, nullptr, nullptr, point - 1);
    redraw_viewer(nullptr, shell, nullptr);
}

void show_ms_spectrum_cmd(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    s->popup.active = 0;
    ViewerObject* o = s->popup.object;
    const int row = lcms_row_at_pixel(o, s->popup.y);
    // A nonzero row also proves that the object and its header exist, which the dereference below
    // depends on.
    if (row == 0) return;
    // The loader takes the run by its instrument file: an LC-MS data set's
    // header names the converted matrix beside it ("<run>.2rr").
    auto run = std::make_unique<SpectrumHeader>(*object_data_header(o, 0));
    strip_companion_suffix(run->path, "2rr");
    // The reference only points at the header copy, so `run` has to live until load_objects
    // returns. The scan number counts from 0.
    const MsScanRef scan{run.get(), row - 1};
    std::vector<std::string> names;
    load_objects(names, nullptr, 0, 0, 0, 32, 1, shell, &scan, nullptr);
    redraw_viewer(nullptr, shell, nullptr);
}

// Turns the 0 or -1 of run_cursor_on_chromatogram into 1 for handled and 0 for not handled.
int hyphenation_run_cursor(ShellRecord* shell, ViewerObject* object) {
    return run_cursor_on_chromatogram(shell, object) == 0 ? 1 : 0;
}
