// Parts of the peak cursor that other cursors share: the information text
// of a peak, the legend highlight, the drag start, the MS test and the
// pairwise difference marks.
#include "peaks/peak_cursor.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "data/fb_lib.h"
#include "display/mouse_lib.h"
#include "display/window_lib.h"
#include "peaks/peak_define.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "patterns/lib_3d_3.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_redraw.h"

namespace {

// The one writer of the difference tool's console lines.
void console_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// --- the information text ---------------------------------------------------------------

// One line of the box, cut at kPeakInfoLineChars.
void add_line(std::vector<std::string>* lines, const char* format, ...) {
    // Stops at seven lines so that peak_info_text can still add its empty end entry as the eighth;
    // further lines are dropped without notice.
    if (static_cast<int>(lines->size()) >= kPeakInfoLines - 1) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line(text);
    if (line.size() > static_cast<std::size_t>(kPeakInfoLineChars)) line.resize(kPeakInfoLineChars);
    lines->push_back(std::move(line));
}

double axis_value(const SpectrumHeader* header, int axis, float point) {
    float value = 0.0f;
    if (header == nullptr || unit_point_to_value(header, axis, point, &value) != 0) return 0.0;
    return value;
}

// The position line(s) by the object's kind.
void position_lines(ViewerObject* object, SpectrumHeader* header, const PeakRecord& peak,
                    std::vector<std::string>* lines) {
    const ObjectKind kind = object->kind & ~kKindFlag;
    // A 1D peak keeps its position in w2 whatever the header says. Only the axis used to convert
    // it differs: axis 1 for a header with dim_code 1, axis 2 for others, a missing header
    // included.
    const int column_axis = header != nullptr && header->dim_code == 1 ? 1 : 2;
    if (kind == kKind1D) {
        add_line(lines, "ppm:  %-6.3f ppm", axis_value(header, column_axis, peak.w2));
    } else if (kind == kKind2D || kind == kKindGeneric) {
        const double w1 = axis_value(header, 1, peak.w1), w2 = axis_value(header, 2, peak.w2);
        // For this subtype the first value is multiplied by SF[0] and labelled Hz: with SF[0] =
        // 500, a converted value of 0.02 is shown as 10.000 Hz. The second value stays in ppm.
        if (header != nullptr && dataset_subtype(header) == 0x100000)
            add_line(lines, "%-6.3f Hz %-6.3f ppm", w1 * header->SF[0], w2);
        else
            add_line(lines, "ppm:  %-6.3f %-6.3f", w1, w2);
    } else if (kind == kKind3D) {
        const int plane = current_plane(object, 0);
        const double w1 = axis_value(header, 1, peak.w1), w2 = axis_value(header, 2, peak.w2);
        if (plane >= 0 && plane <= 2) {
            add_line(lines, "ppm: %-6.3f %-6.3f", w1, w2);
            char title[256] = {};
            plane_title_text(object_cube(object, 0), title, sizeof title);
            add_line(lines, "%s", title);
        } else {
            add_line(lines, "ppm:  %-6.3f %-6.3f %-6.3f", w1, w2, axis_value(header, 3, peak.w3));
        }
    }
}

// --- the legend highlight ------------------------------------------------------------------

// The highlighted data set, the data-set count it was found for and the
// colours it had before.
struct LegendHighlight {
    int index = -1;
    int count = -1;
    int colour = 0;
    int trace_colour = 0;
};
// The one highlight, shared by the select, forget and end functions. It stores an index and a
// data-set count but no object, so it has meaning only while the cursor stays with the object it
// was taken from.
LegendHighlight g_highlight;

void set_data_set_colours(ViewerObject* object, int i, int colour, int trace_colour) {
    object->data_sets[i].colour = colour;
    // The slot and the 1D trace each hold a colour, so both are set together; a data set without a
    // 1D view gets only the slot's colour.
    if (TraceView* t = object_1d_data(object, i)) t->colour = trace_colour;
}

// Gives the highlighted data set its colours back; false when none was
// highlighted.
bool give_back(ViewerObject* object) {
    const int i = g_highlight.index;
    // The index is cleared before the range test, so the highlight is forgotten even when it no
    // longer fits the object; a second call then returns false and changes nothing.
    g_highlight.index = -1;
    if (i < 0 || i >= object->data_set_count) return false;
    set_data_set_colours(object, i, g_highlight.colour, g_highlight.trace_colour);
    return true;
}

void redraw_object(ShellRecord* shell, ViewerObject* object) {
    const int k = object_index(shell_viewer_state(shell), object);
    if (k >= 0) draw_object(shell, k);
}

bool cursor_inside(const GrRect& r, int x, int y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

}  // namespace

void peak_info_text(ViewerObject* object, SpectrumHeader* header, const PeakRecord* peak,
                    std::vector<std::string>* lines) {
    if (lines == nullptr) return;
    lines->clear();
    if (object != nullptr && peak != nullptr) {
        // One byte longer than the field and zero-filled, so that a name filling the whole field
        // still ends in a null character for %s.
        char name[sizeof peak->name + 1] = {};
        std::copy(peak->name, peak->name + sizeof peak->name, name);
        add_line(lines, "peak: %s", name);
        position_lines(object, header, *peak, lines);
        const double scale = header != nullptr ? fb_intensity_scale(header) : 1.0;
        add_line(lines, "intensity: %-8.0f", static_cast<double>(peak->intensity) * scale);
        add_line(lines, "volume:  : %-8.0f", static_cast<double>(peak->volume));
    }
    lines->emplace_back();
}

int data_set_at_legend_point(const ViewerObject* object, int x, int y) { return selector_box_at(object, x, y); }

void peak_cursor_select_data_set(ShellRecord* shell, ViewerObject* object, int x, int y) {
    if (object == nullptr || ((object->kind & ~kKindFlag) & kKinds1D) == 0) return;
    // With another count the stored index may point to a different data set, so the saved colours
    // are dropped here and not given back.
    if (object->data_set_count != g_highlight.count) {
        g_highlight = LegendHighlight{};
        g_highlight.count = object->data_set_count;
    }
    const int j = data_set_at_legend_point(object, x, y);
    // Nothing happens while the pointer stays on one entry, or stays off the legend (-1 equals
    // -1); without this test each call would redraw the object.
    if (j == g_highlight.index) return;
    give_back(object);
    if (j >= 0) {
        g_highlight.index = j;
        g_highlight.colour = object->data_sets[j].colour;
        const TraceView* t = object_1d_data(object, j);
        g_highlight.trace_colour = t != nullptr ? t->colour : 0;
        const int fg = gr_foreground_colour();
        // A data set already drawn in the foreground colour would not stand out in it, so it gets
        // the highlight colour instead. Its own colours were saved above, before the next line
        // overwrites them.
        const int shown = data_set_color(object, j) == fg ? gr_highlight_colour() : fg;
        set_data_set_colours(object, j, shown, shown);
    }
    redraw_object(shell, object);
}

void peak_cursor_forget_highlight() { g_highlight = LegendHighlight{}; }

// The engine's way out: the highlight of its object goes back.
void peak_cursor_end_highlight(ShellRecord* shell, ViewerObject* object) {
    if (object == nullptr || g_highlight.index < 0) return;
    if (object->data_set_count == g_highlight.count && give_back(object)) redraw_object(shell, object);
    g_highlight = LegendHighlight{};
}

int peak_cursor_drag_start(int mode, int x, int y) {
    if (mode != kPeakCursorPlain || !gr_button1_down()) return 0;
    int last_x = x, last_y = y, moves = 0;
    while (gr_button1_down()) {
        gr_wait_event(1);
        const int px = gr_pointer_x(), py = gr_pointer_y();
        // The button is tested again after the wait, because its release may be what ended the
        // wait; the position at the release is then not counted.
        if (!gr_button1_down()) break;
        if (px == last_x && py == last_y) continue;
        last_x = px;
        last_y = py;
        // A position counts when it differs from the one just before, so moving back and forth
        // counts too. The preset start is the press point (x, y), not the sixth position, so the
        // first part of the drag is kept.
        if (++moves == 6) {
            mouse_preset_start(x, y);
            mouse_region_prompt_on();
            return 1;
        }
    }
    return 0;
}

bool object_has_ms_spectra(const ViewerObject* object) {
    if (object == nullptr || (object->kind & ~kKindFlag) != kKindMs1D) return false;
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        const auto* d = dynamic_cast<const DataSetMS*>(object->data_sets[i].record.get());
        if (d == nullptr) continue;
        const MsScanTable& t = d->scans;
        // current_scan counts from 0: with 5 spectra, 4 passes while 5 and -1 do not. One data set
        // that passes is enough.
        if (t.scan_count > 0 && t.current_scan >= 0 && t.current_scan < t.scan_count) return true;
    }
    return false;
}

// --- difference marks -------------------------------------------------------------------

int peak_difference_marks(SpectrumHeader* header, const Region* region, const GrRect* rect, int* xs, int* ys,
                          int* count) {
    if (count != nullptr) *count = 0;
    if (header == nullptr || region == nullptr || rect == nullptr || xs == nullptr || ys == nullptr ||
        header->dim_code != 2 || rect->w <= 0 || rect->h <= 0)
        return 0;
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(region, rect, &fx, &fy);
    if (fx == 0.0f || fy == 0.0f) return 0;
    int click_x[kDifferenceClicks] = {}, clicks = 0;
    float value[kDifferenceClicks] = {};
    {
        MessageLinePrompt prompt(kDifferencePrompt);
        gr_set_colour(gr_highlight_colour());
        while (clicks < kDifferenceClicks) {
            const int code = gr_wait_event(1);
            const int x = gr_pointer_x(), y = gr_pointer_y();
            if (code == kEventEscape || !cursor_inside(*rect, x, y)) break;
            if (gr_button3_down()) {
                gr_wait_button3_up();
                break;
            }
            if (code != kEventNone || !gr_button1_down()) continue;
            gr_filled_circle(x, y, 6);
            click_x[clicks] = x;
            pixel_to_value(header, region, 2, x, rect->x, fx, &value[clicks]);
            ++clicks;
            gr_wait_button1_up();
        }
    }
    int n = 0;
    // Three clicks give the pairs (0,1), (0,2) and (1,2) in this order; eight give 28, the room xs
    // and ys need. For axis-2 values 7.0 and 4.5 the difference is 2.5, and the mark's y is the
    // pixel where 2.5 lies on axis 1.
    for (int i = 0; i < clicks; ++i)
        for (int j = i + 1; j < clicks; ++j) {
            const float difference = value[i] - value[j];
            int32_t pixel = 0;
            value_to_pixel(header, region, 1, rect->y, fy, difference, &pixel);
            xs[n] = click_x[i];
            ys[n] = pixel;
            console_line("unit1 = %f, unit2 = %f\n", static_cast<double>(value[i]), static_cast<double>(value[j]));
            console_line("pixel from %f = %d, (x,y) = %d %d\n", static_cast<double>(difference), pixel, xs[n], ys[n]);
            ++n;
        }
    if (count != nullptr) *count = n;
    return n;
}

void draw_difference_marks(const GrRect* rect, int pixmap, int x, int y, const int* xs, const int* ys, int count) {
    if (rect == nullptr || xs == nullptr || ys == nullptr || count <= 0) return;
    // Restoring the pixmap wipes the lines drawn for the previous position; without a usable
    // pixmap they stay and the new ones are drawn over them.
    if (pixmap >= 0 && gr_pixmap_used(pixmap)) gr_pixmap_restore(pixmap);
    gr_set_colour(gr_foreground_colour());
    // All marks move by the same offset, which keeps their spacing: xs = {100, 140} with x = 120
    // gives 120 and 160. The test for count above is what makes reading entry 0 possible.
    const int dx = x - xs[0], dy = y - ys[0];
    for (int k = 0; k < count; ++k) {
        const int mx = xs[k] + dx, my = ys[k] + dy;
        // The two lines of a mark are tested separately, so a mark outside the rectangle in one
        // direction still shows its other line. A mark exactly on an edge draws no line there.
        if (mx > rect->x && mx < rect->x + rect->w) {
            gr_move_to(mx, rect->y + 2);
            gr_line_to(mx, rect->y + rect->h - 4);
        }
        if (my > rect->y && my < rect->y + rect->h) {
            gr_move_to(rect->x + 2, my);
            gr_line_to(rect->x + rect->w - 4, my);
        }
        console_line("x = %d, y = %d\n", mx, my);
    }
}
