// The peak cursor loop of an object: crosshair (with the linked windows in
// step), read-out, the information box of the peak under the pointer, the
// atoms of linked molecules named in that peak, the legend highlight, the
// statistics-plot links, the difference tool, the selecting click and the
// hand-over of a drag to the zoom command.
//
// Every change of the screen is undone on the way out: the crosshairs are
// restored from the background copy (slot 0, composed from the objects'
// pixmaps at the start and after each redraw), the boxes from the same copy,
// the status line from its saved background.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "chemistry/Viewer_MS.h"
#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "display/cursor_lib.h"
#include "display/graph_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "patterns/Viewer_multiplet.h"
#include "patterns/pat_gr_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_cursor.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "platform/win_system.h"
#include "toolkit/CommonShell.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

namespace {

MultiIntSampleNames g_multi_int_sample_names = nullptr;

}  // namespace

void install_multi_int_sample_names(MultiIntSampleNames reader) { g_multi_int_sample_names = reader; }

namespace {

// The left press that a drag hands on to the viewer's mouse handler.
constexpr int kLeftPressEvent = kButtonPressBit | 0x1;

bool inside(const GrRect& r, int x, int y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

// The first data set with what a test asks for, shown (both flags) and
// carrying a list; -1 when none.
template <typename Test>
int first_shown_with(const ViewerObject* object, Test test) {
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i)
        if (data_set_shown(object, i) && test(i)) return i;
    return -1;
}

// --- scoped screen state ------------------------------------------------------------------

// The crosshair of the object for the scope, restored from slot 0.
class CursorCrosshair {
public:
    CursorCrosshair(const GrRect& rect, int x, int y) { crosshair_start(&rect, x, y, 0); }
    ~CursorCrosshair() { crosshair_stop(); }
    CursorCrosshair(const CursorCrosshair&) = delete;
    CursorCrosshair& operator=(const CursorCrosshair&) = delete;
};

// The saved background of the status line, put back at the end.
class StatusBackground {
public:
    explicit StatusBackground(const GrRect& status) : rect_(status) {
        slot_ = gr_pixmap_create(&rect_, -1);
        if (slot_ >= 0) gr_copy_area(&rect_, &rect_, 0, slot_, 2);
    }
    ~StatusBackground() {
        if (slot_ >= 0) gr_pixmap_restore_free(slot_);
    }
    StatusBackground(const StatusBackground&) = delete;
    StatusBackground& operator=(const StatusBackground&) = delete;
    // Puts the background back and keeps it.
    void restore() const {
        if (slot_ >= 0) gr_copy_area(nullptr, nullptr, slot_, 0, 4);
    }

private:
    GrRect rect_;
    int slot_ = -1;
};

// The crosshairs of the linked windows.
struct LinkedWindows {
    int count = 0;
    int current = -1;
    std::vector<SpectrumHeader*> headers;
    std::vector<Region*> region_refs;
    std::vector<Region> regions;
    std::vector<GrRect> rects, h_strips, v_strips;
    std::vector<MoMolManager*> molecules;
    std::vector<int32_t> switches;
    std::vector<uint8_t> linked, relations;
    std::vector<float> fx, fy, y_steps, x_steps;
    std::vector<int> x_max, y_max, x_min, y_min, h_slots, v_slots, xs, ys;
    bool started = false;

    // Collects the views in step with the current object; the number of
    // linked windows besides the current one.
    int collect(ViewerState* state, const ViewerObject* object) {
        const std::size_t n = kMaxObjects;
        headers.assign(n, nullptr);
        region_refs.assign(n, nullptr);
        rects.assign(n, GrRect{});
        molecules.assign(n, nullptr);
        switches.assign(n, 0);
        count = data_set_view_info(state, &current, object->kind, headers, region_refs, rects, molecules, switches,
                                   {});
        count = std::clamp(count, 0, kMaxObjects);
        regions.assign(static_cast<std::size_t>(count), Region{});
        linked.assign(static_cast<std::size_t>(count), 0);
        int others = 0;
        for (int i = 0; i < count; ++i) {
            if (region_refs[static_cast<std::size_t>(i)] != nullptr) regions[i] = *region_refs[i];
            const bool on = switches[i] != 0 && headers[i] != nullptr && i != current;
            linked[i] = on ? 1 : 0;
            others += on ? 1 : 0;
        }
        return others;
    }
    void setup(float x_value, float y_value) {
        const std::size_t n = static_cast<std::size_t>(std::max(count, 1));
        relations.assign(n, 0);
        for (auto* v : {&fx, &fy, &y_steps, &x_steps}) v->assign(n, 0.0f);
        for (auto* v : {&x_max, &y_max, &x_min, &y_min, &xs, &ys}) v->assign(n, 0);
        h_slots.assign(n, -1);
        v_slots.assign(n, -1);
        h_strips.assign(n, GrRect{});
        v_strips.assign(n, GrRect{});
        multi_window_setup(headers.data(), regions.data(), rects.data(), linked.data(), relations.data(), fx.data(),
                           fy.data(), y_steps.data(), x_steps.data(), x_max.data(), y_max.data(), x_min.data(),
                           y_min.data(), current, count);
        positions(x_value, y_value);
        operate(kLinkedStart);
        started = true;
    }
    void positions(float x_value, float y_value) {
        multi_window_positions(headers.data(), regions.data(), rects.data(), fx.data(), fy.data(), y_steps.data(),
                               x_steps.data(), xs.data(), ys.data(), x_max.data(), y_max.data(), linked.data(),
                               relations.data(), x_value, y_value, count);
    }
    void operate(int operation) {
        crosshair_multi_window(rects.data(), h_strips.data(), v_strips.data(), h_slots.data(), v_slots.data(),
                               xs.data(), ys.data(), current, count, linked.data(), operation);
    }
    void follow(float x_value, float y_value) {
        operate(kLinkedErase);
        positions(x_value, y_value);
        operate(kLinkedDraw);
    }
    void remove() {
        if (started) operate(kLinkedRemove);
        started = false;
    }
};

// The atoms of the linked molecules named in a peak.
struct MoleculeMarks {
    std::vector<MoMolManager*> views;
    bool marked = false;

    // Marks every atom whose name equals a part of the peak's name (split
    // at blanks and commas).
    void mark(const char* peak_name) {
        std::string name(peak_name);
        std::vector<std::string> parts;
        for (std::size_t start = 0; start <= name.size();) {
            const std::size_t end = name.find_first_of(" ,", start);
            const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!part.empty()) parts.push_back(part);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        for (MoMolManager* m : views) {
            if (m == nullptr || m->current == nullptr) continue;
            for (const std::string& part : parts) {
                const int atom = mol_atom_index_by_name(m->current, part.c_str());
                if (atom < 0) continue;
                mol_draw_atom_mark(m, m->current, atom);
                marked = true;
            }
        }
    }
    void clear() {
        if (!marked) return;
        for (MoMolManager* m : views) {
            if (m == nullptr || m->current == nullptr) continue;
            mol_clear_atom_marks(m->current, m->marks);
            mol_viewer_redraw(m);
        }
        marked = false;
    }
};

// The geometry of the data set the cursor reads.
struct CursorView : DataSetGeometry {
    bool load(ViewerObject* object, int i) { return object_data_geometry(object, i, this); }
    // The values of axis 2 under x and of axis 1 under y.
    float x_value(int x) const {
        float v = 0.0f;
        pixel_to_value(header, &region, 2, x, rect.x, fx, &v);
        return v;
    }
    float y_value(int y) const {
        float v = 0.0f;
        pixel_to_value(header, &region, 1, y, rect.y, fy, &v);
        return v;
    }
    float column(int x) const { return static_cast<float>(region.first_col) + static_cast<float>(x - rect.x) / fx; }
    float row(int y) const { return static_cast<float>(region.first_row) + static_cast<float>(y - rect.y) / fy; }
};

// What one run of the loop found.
struct LoopResult {
    int result = kPeakCursorNone;
    bool selected = false;     // a selecting click ended it (no redraw)
    bool drag = false;         // a drag starts the zoom afterwards
    bool full_redraw = false;  // an MS spectrum was loaded
};

struct CursorLoop {
    ShellRecord* shell = nullptr;
    ViewerState* state = nullptr;
    ViewerObject* object = nullptr;
    int mode = 0;
    int i = 0;  // the data set the cursor reads
    bool with_links = false;
    bool ms_spectra = false;
    CursorView view;
    GrRect bounds{};  // the pointer must stay inside
    GrRect status{};
    int info_set = -1, peaks_set = -1, multiplet_set = -1;
    LinkedWindows links;
    MoleculeMarks molecules;
    CursorLabels labels;
    bool have_labels = false;
    int diff_x[kDifferencePairs] = {}, diff_y[kDifferencePairs] = {};
    int diff_count = 0;
    bool text_in_status = false;
    bool info_shown = false;
    const Pattern* item_pattern = nullptr;
    int item = -1;
    int stat_point = -1;
    StatusBackground* status_background = nullptr;

    void choose_data_sets() {
        ViewerObject* o = object;
        info_set = first_shown_with(o, [o](int k) { return peak_count(o, k) > 0 && o->data_sets[k].peak_flags[3]; });
        peaks_set = first_shown_with(o, [o](int k) { return peak_count(o, k) > 0 && o->data_sets[k].peak_flags[0]; });
        multiplet_set =
            first_shown_with(o, [o](int k) { return multiplet_count(o, k) > 0 && o->data_sets[k].multiplet_flags[0]; });
    }
    const char* prompt() const {
        switch (mode) {
            case kPeakCursorSelect: return kPeakCursorSelectPrompt;
            case kPeakCursorSelectMolecule: return kPeakCursorMoleculePrompt;
            case kPeakCursorPlain: return peaks_set >= 0 ? kPeakCursorAnnotatePrompt : kPeakCursorPlainPrompt;
            default: return nullptr;
        }
    }
    // The sample names of the multi-integration tool for its index data.
    void load_labels() {
        if (tool_id() != kMultiIntegrateToolId || view.header->DataTypeCode != kDataIndexAxis) return;
        const MultiIntSampleNames read = g_multi_int_sample_names;
        have_labels = read != nullptr && read(&labels) >= 0;
    }
    // After anything redrew objects: a new background copy, the crosshair
    // drawn again.
    void after_redraw() {
        cursor_rebuild_backing_store(state);
        crosshair_redraw();
    }
    void redraw_this_object() {
        const int k = object_index(state, object);
        if (k >= 0) draw_object(shell, k);
        after_redraw();
    }

    void show_peak_at(int x, int y);
    void show_read_out(int x, int y);
    void highlight_pattern_item(int x, int y);
    void link_stat_points(int x, int y);
    void store_position(int x, int y);
    bool key(int code, int x, int y);
    LoopResult run();
};

// The information box and the atom marks of the peak under the pointer;
// without a peak near, the atom marks go and the read-out is shown.
void CursorLoop::show_peak_at(int x, int y) {
    int set = -1, index = -1;
    const bool near = (info_set >= 0 || !molecules.views.empty()) &&
                      find_nearest_peak(object, x, y, &set, &index, 0) == 0;
    if (!near) {
        molecules.clear();
        show_read_out(x, y);
        return;
    }
    const PeakRecord& peak = peak_list(object, set)[index];
    if (info_set >= 0) {
        std::vector<std::string> lines;
        peak_info_text(object, object_data_header(object, set), &peak, &lines);
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        const GrRect at{x + 5, y - g_draw_geometry.char_height - 5, 0, 0};
        text_box_lines(&at, lines, gr_foreground_colour(), gr_background_colour());
        info_shown = true;
    }
    char name[sizeof peak.name + 1] = {};
    std::memcpy(name, peak.name, sizeof peak.name);
    if (!molecules.views.empty() && name[0] != '\0') molecules.mark(name);
}

// The cursor values in the status line or in a box near the pointer.
void CursorLoop::show_read_out(int x, int y) {
    char text[256];
    cursor_text_short(view.header, text, sizeof text, view.x_value(x), view.y_value(y), have_labels ? &labels : nullptr);
    if (diff_count > 0) return;
    if (info_shown) {
        text_box_clear();
        info_shown = false;
    }
    if (object->cursor_text != 0) {
        const GrRect at{x + 5, y + 5, 0, 0};
        window_text_box(&at, text, gr_foreground_colour());
        text_in_status = false;
        return;
    }
    if (!text_in_status && status_background != nullptr) status_background->restore();
    window_text_box(&status, text, gr_foreground_colour());
    text_in_status = true;
}

// Stores the pattern item under the pointer when it changed and redraws
// the overlay.
void CursorLoop::highlight_pattern_item(int x, int y) {
    const Pattern* found = nullptr;
    int found_item = -1;
    for (const Pattern* p : object->patterns) {
        if (p == nullptr) continue;
        const int k = pattern_item_at_pointer(view.header, &view.region, &view.rect, x, y, p);
        if (k >= 0) {
            found = p;
            found_item = k;
            break;
        }
    }
    if (found == item_pattern && found_item == item) return;
    item_pattern = found;
    item = found_item;
    object->pattern_highlight.pattern = found;
    object->pattern_highlight.item = found_item;
    redraw_overlay(shell, object);
    after_redraw();
}

// The point under the pointer in a statistics plot and its linked points
// in the other plots.
void CursorLoop::link_stat_points(int x, int y) {
    // The point displays work in their object's own layer.
    PointDisplay* display = stat_plot_record(object, i);
    PointPick pick;
    const bool on_point =
        display != nullptr && point_display_pick(display, x - object->rect.x, y - object->rect.y, &pick) != 0;
    auto restore_plots = [this] {
        for (int k = 0; k < state->object_count && k < kMaxObjects; ++k) {
            const ViewerObject* o = state->objects[k].get();
            if (o != nullptr && (o->kind & ~kKindFlag) == kKindStatPlot && o->shown_pixmap >= 0 &&
                gr_pixmap_used(o->shown_pixmap))
                gr_pixmap_restore(o->shown_pixmap);
        }
    };
    if (on_point) {
        if (pick.index != stat_point) {
            restore_plots();
            gr_set_colour(gr_highlight_colour());
            for (int k = 0; k < state->object_count && k < kMaxObjects; ++k) {
                ViewerObject* o = state->objects[k].get();
                if (o == nullptr || o == object) continue;
                const PointDisplay* other = stat_plot_record(o, 0);
                int px = 0, py = 0;
                if (other == nullptr || point_display_match_link(display, pick.index, other, &px, &py) == 0)
                    continue;
                px += o->rect.x;
                py += o->rect.y;
                // 7 pixels around the point: the fill covers x1 .. x2 - 1
                // and y1 + 1 .. y2.
                gr_fill_rect(px - 7, py - 8, px + 8, py + 7);
            }
            stat_point = pick.index;
        }
        const GrRect at{x, y, 0, 0};
        window_text_box(&at, pick.text.c_str(), gr_foreground_colour());
    } else if (stat_point >= 0) {
        text_box_clear();
        restore_plots();
        stat_point = -1;
    }
    crosshair_redraw();
}

void CursorLoop::store_position(int x, int y) {
    PeakCursorPosition& p = object->last_cursor;
    p.x = x;
    p.y = y;
    p.value_1 = view.y_value(y);
    p.value_2 = view.x_value(x);
    p.point_1 = view.row(y);
    p.point_2 = view.column(x);
}

// The keys "g" and "m"; true when one was handled.
bool CursorLoop::key(int code, int x, int y) {
    if (code == kKeyNamePeak) {
        crosshair_erase();
        PeakRecord named{};
        if (name_nearest_peak(object, x, y, &named) >= 0) {
            transfer_plane_peaks_to_3d(shell);
            transfer_3d_peaks_to_plane(shell);
            redraw_overlay(shell, object);
        }
        after_redraw();
        return true;
    }
    if (code == kKeyNameMultiplet && multiplet_set >= 0) {
        if (name_multiplet_at_cursor(object, x, nullptr) >= 0) {
            redraw_overlay(shell, object);
            after_redraw();
        }
        return true;
    }
    return false;
}

// One event after another until a way out.
LoopResult CursorLoop::run() {
    LoopResult out;
    for (;;) {
        const int code = gr_wait_event(1);
        const int wheel = gr_wheel_delta();
        int x = gr_pointer_x(), y = gr_pointer_y();
        if (code == kKeyDifference) {
            peak_difference_marks(view.header, &view.region, &view.rect, diff_x, diff_y, &diff_count);
            if (diff_count > 0) {
                gr_warp_pointer(diff_x[0], diff_y[0]);
                x = gr_pointer_x();
                y = gr_pointer_y();
            }
        }
        peak_cursor_select_data_set(shell, object, x, y);
        if (!inside(bounds, x, y)) return out;
        crosshair_move(&view.rect, x, y);
        show_peak_at(x, y);
        if (with_links) {
            if (diff_count > 0) {
                draw_difference_marks(&view.rect, object->shown_pixmap, x, y, diff_x, diff_y, diff_count);
                char text[256];
                cursor_text_short(view.header, text, sizeof text, view.x_value(x), view.y_value(y), nullptr);
                window_text_box(&status, text, gr_foreground_colour());
            } else {
                links.follow(view.x_value(x), view.y_value(y));
            }
        }
        const bool left = code == kEventNone && gr_button1_down() != 0;
        if (left && peak_cursor_drag_start(mode, x, y)) {
            out.drag = true;
            return out;
        }
        if (!object->patterns.empty()) highlight_pattern_item(x, y);
        if (left && ms_spectra) {
            // The drag check took the click's release already; the look-up
            // waits for one, which must not be the user's next input.
            if (!gr_button1_down()) gr_repost_pointer();
            if (ms_spectrum_at_cursor(shell, object, x, y, 0) == 0) {
                out.full_redraw = true;
                return out;
            }
        }
        if (left && mode >= kPeakCursorSelect && peaks_set >= 0) {
            gr_wait_button1_up();
            out.result = nearest_peak_in_data_set(object, peaks_set, x, y, nullptr);
            out.selected = true;
            return out;
        }
        if (code == kEventNone && gr_button3_down()) {
            gr_wait_button3_up();
            store_position(x, y);
            out.result = kPeakCursorCancelled;
            return out;
        }
        if (wheel != 0) {
            model_wheel_scale_data_sets(object, x, y, wheel);
            redraw_this_object();
        }
        if (code == kEventEscape) {
            out.result = kPeakCursorCancelled;
            return out;
        }
        if (key(code, x, y)) continue;
        if ((object->kind & ~kKindFlag) == kKindStatPlot) link_stat_points(x, y);
    }
}

// Runs the loop with every screen change held by a guard.
LoopResult run_guarded(CursorLoop& loop, int x, int y) {
    ShellInputBlock input(loop.shell);
    std::optional<MessageLinePrompt> prompt;
    if (const char* text = loop.prompt()) prompt.emplace(text);
    std::optional<StatusBackground> background;
    if (loop.object->cursor_text == 0) {
        background.emplace(loop.status);
        loop.status_background = &*background;
    }
    CursorCrosshair cross(loop.view.rect, x, y);
    struct Ending {
        CursorLoop& loop;
        ~Ending() {
            text_box_clear();
            loop.molecules.clear();
            loop.links.remove();
            peak_cursor_end_highlight(loop.shell, loop.object);
        }
    } ending{loop};
    if (loop.with_links) loop.links.setup(loop.view.x_value(x), loop.view.y_value(y));
    LoopResult result = loop.run();
    loop.status_background = nullptr;
    return result;
}

}  // namespace

// Composes the whole-window background copy (slot 0) from the shown
// pixmaps of the visible objects.
void cursor_rebuild_backing_store(ViewerState* state) {
    std::vector<int32_t> keep;
    if (state != nullptr)
        for (int k = 0; k < state->object_count && k < kMaxObjects; ++k) {
            const ViewerObject* o = state->objects[k].get();
            if (o != nullptr && o->visible && o->shown_pixmap > 0 && gr_pixmap_used(o->shown_pixmap))
                keep.push_back(o->shown_pixmap);
        }
    keep.push_back(-1);
    gr_backing_store_compose(keep.data());
}

namespace {

std::atomic<PeakCursorRun> g_peak_cursor_run{nullptr};

}  // namespace

PeakCursorRun peak_cursor_set_run(PeakCursorRun run) { return g_peak_cursor_run.exchange(run); }

int peak_cursor(ShellRecord* shell, ViewerObject* object, int mode, void* selected, int flag) {
    if (const PeakCursorRun run = g_peak_cursor_run.load()) return run(shell, object, mode, selected, flag);
    int* selected_flag = static_cast<int*>(selected);
    if (selected_flag != nullptr) *selected_flag = 0;
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr || object == nullptr) return kPeakCursorNone;
    CursorLoop loop;
    loop.shell = shell;
    loop.state = state;
    loop.object = object;
    loop.mode = mode;
    loop.i = std::max(first_current_data_set(object), 0);
    if ((object->kind & ~kKindFlag) == kKind3D) {
        const int plane = current_plane(object, loop.i);
        if (plane == kPlaneCube || plane == kPlaneNone) return kPeakCursorNone;
    }
    if (mode == kPeakCursorPlain) loop.ms_spectra = object_has_ms_spectra(object);
    while (gr_button1_down()) gr_wait_event(1);
    // The loop's rectangle: in mode 0 5 pixels off the left, right and
    // bottom edges.
    GrRect& b = loop.bounds;
    b = object->rect;
    if (mode == kPeakCursorPlain) b = GrRect{b.x + 5, b.y + 5, b.w - 10, b.h - 5};
    if (b.w <= 0 || b.h <= 0 || !loop.view.load(object, loop.i)) return kPeakCursorNone;
    const int x = gr_pointer_x(), y = gr_pointer_y();
    if (x < 0 || y < 0) return kPeakCursorNone;
    loop.with_links = flag != 0;
    const int others = loop.links.collect(state, object);
    if (loop.with_links && others == 0) return kPeakCursorNone;
    for (int k = 0; k < loop.links.count; ++k)
        if (loop.links.molecules[static_cast<std::size_t>(k)] != nullptr)
            loop.molecules.views.push_back(loop.links.molecules[static_cast<std::size_t>(k)]);
    cursor_rebuild_backing_store(state);
    loop.choose_data_sets();
    window_status_line_rect(&loop.view.rect, &loop.status, kStatusLineChars * g_draw_geometry.char_width);
    loop.load_labels();
    const LoopResult r = run_guarded(loop, x, y);
    if (r.selected) {
        if (selected_flag != nullptr) *selected_flag = 1;
        return r.result;
    }
    if (r.full_redraw) {
        invalidate_layout(state);
        redraw_viewer(nullptr, shell, nullptr);
    } else if (const int k = object_index(state, object); k >= 0) {
        draw_object(shell, k);
    }
    if (r.drag) {
        model_define_region_with_mouse(shell);
        const int px = gr_pointer_x(), py = gr_pointer_y();
        const int height = plat::client_rect(shell->drawing_child).height;
        viewer_mouse_cb(shell, 0, px, height - py, kLeftPressEvent, kLeftPressEvent & 0x13, 0);
    }
    return r.result;
}
