// The cursor loops that define, remove and name peaks on the screen.
#include <cstdio>
#include <cstring>

#include "display/cursor_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_propagation.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

namespace {

// The geometry of the data set a loop works on, as it was when last read.
struct LoopView : DataSetGeometry {
    // Set object and i before load(), which fills the other members. The object is borrowed and
    // must outlive the loop.
    ViewerObject* object = nullptr;
    int i = 0;
    GrRect status{};
    // Axis values at the top left corner of rect and their change per pixel. x_value and y_value
    // subtract the steps, so with positive steps the values fall to the right and downwards.
    float y_origin = 0.0f, x_origin = 0.0f, y_step = 0.0f, x_step = 0.0f;

    // False when the geometry of the data set cannot be had, on which the loops end. The status
    // rectangle and the axis transform are derived from the region and rectangle just read, so all
    // of them must be renewed together, or pixels would be converted with an old scale.
    bool load() {
        if (!object_data_geometry(object, i, this)) return false;
        window_status_line_rect(&rect, &status, kStatusLineChars * g_draw_geometry.char_width);
        display_axis_transform(header, &region, &rect, &y_origin, &x_origin, &y_step, &x_step);
        return true;
    }
    // The data set was zoomed, moved or resized since load.
    bool changed() const {
        const Region* r = object_data_region(object, i);
        const GrRect* g = object_data_rect(object, i);
        // Geometry that cannot be read counts as unchanged, and the loop goes on with what it last
        // loaded.
        if (r == nullptr || g == nullptr) return false;
        return std::memcmp(r, &region, sizeof region) != 0 || std::memcmp(g, &rect, sizeof rect) != 0;
    }
    // Both edges belong to the inside: with rect.x 100 and rect.w 200, x is accepted from 100 up
    // to and including 300.
    bool inside(int x, int y) const {
        return x >= rect.x && x <= rect.x + rect.w && y >= rect.y && y <= rect.y + rect.h;
    }
    // Data column under a pixel, with fx in pixels per column and the fraction kept. With
    // first_col 50, rect.x 100 and fx 4, pixel 110 gives 50 + 10 / 4 = 52.5. row() does the same
    // downwards.
    float column(int x) const { return static_cast<float>(region.first_col) + static_cast<float>(x - rect.x) / fx; }
    float row(int y) const { return static_cast<float>(region.first_row) + static_cast<float>(y - rect.y) / fy; }
    // With x_origin 10.0 and x_step 0.01, a pixel 150 to the right of rect.x gives 10.0 - 1.5 =
    // 8.5.
    float x_value(int x) const { return x_origin - static_cast<float>(x - rect.x) * x_step; }
    float y_value(int y) const { return y_origin - static_cast<float>(y - rect.y) * y_step; }
};

// The crosshair of a loop for the scope.
class LoopCrosshair {
public:
    LoopCrosshair(const GrRect& rect, int x, int y) { crosshair_start(&rect, x, y, -1); }
    ~LoopCrosshair() { crosshair_stop(); }
    LoopCrosshair(const LoopCrosshair&) = delete;
    LoopCrosshair& operator=(const LoopCrosshair&) = delete;
    // For a rectangle that has changed: the crosshair is started anew at its centre. Being static,
    // it leaves the scope object alone, whose destructor still does the final stop.
    static void restart(const GrRect& rect) {
        crosshair_stop();
        crosshair_start(&rect, rect.x + rect.w / 2, rect.y + rect.h / 2, -1);
    }
};

// The short help of the definition loop for the scope.
class DefineHelp {
public:
    DefineHelp() { help_peak_define(); }
    ~DefineHelp() { pop_short_help(); }
    DefineHelp(const DefineHelp&) = delete;
    DefineHelp& operator=(const DefineHelp&) = delete;
};

// Redraws the object's overlay without leaving the crosshair's old
// background behind.
void redraw_under_crosshair(ShellRecord* shell, ViewerObject* object) {
    crosshair_erase();
    redraw_overlay(shell, object);
    crosshair_redraw();
}

// An edit of the loops: redraw, planes and cube in line, the edit sent on.
void after_edit(ShellRecord* shell, ViewerObject* object, int i, const PeakRecord& record, int op, int flags) {
    redraw_under_crosshair(shell, object);
    transfer_plane_peaks_to_3d(shell);
    transfer_3d_peaks_to_plane(shell);
    if (flags != 0) propagate_peak_edit(shell_viewer_state(shell), object, i, &record, op, 1, flags);
}

// True when the event ends a loop: the right button or ESC.
bool ends_loop(int code) { return code == kEventEscape || gr_button3_down() != 0; }

// The work of define_peaks_interactively. All members must be set and the view loaded before
// run(). Each edit changes the list first and calls after_edit only if that succeeded.
struct DefineLoop {
    ShellRecord* shell = nullptr;
    LoopView view;
    int update = 0;
    int same_name = 0;

    void add_at(int x, int y) {
        PeakRecord record{};
        // Row comes from y and column from x, in this order. Null means that the list is as it
        // was, so there is nothing to mark, redraw or send on.
        if (add_peak_at(view.object, view.i, view.row(y), view.column(x), &record, kPeakTypeDefined) == nullptr) return;
        view.object->data_sets[view.i].peaks_changed = 1;
        after_edit(shell, view.object, view.i, record, kPeakEditAdd, peak_edit_targets(update, same_name, 0));
    }
    void remove_at(int x, int y) {
        // The record has left the list by the time the edit is sent on, so this copy is what tells
        // the other spectra which peak to remove.
        PeakRecord removed{};
        if (!remove_nearest_peak(view.object, view.i, x, y, &removed)) return;
        view.object->data_sets[view.i].peaks_changed = 1;
        // Unlike adding, removing asks for the path target too when update is 1, not only when a
        // data set of the same name is loaded elsewhere.
        after_edit(shell, view.object, view.i, removed, kPeakEditRemove, peak_edit_targets(update, same_name, 1));
    }
    void name_at(int x, int y) {
        PeakRecord named{};
        // The named peak may belong to another shown data set than view.i, so the edit is sent on
        // for the index returned here.
        const int j = name_nearest_peak(view.object, x, y, &named);
        if (j < 0) return;
        after_edit(shell, view.object, j, named, kPeakEditRename, peak_edit_targets(update, same_name, 0));
    }
    void show_position(int x, int y) {
        char text[64];
        std::snprintf(text, sizeof text, "w1=%6.3f,w2=%6.3f", static_cast<double>(view.y_value(y)),
                      static_cast<double>(view.x_value(x)));
        window_text_box(&view.status, text, gr_foreground_colour());
    }
    // One event inside the rectangle.
    void step(int code, int x, int y) {
        crosshair_move(&view.rect, x, y);
        // The wheel is looked at before keys and buttons and ends the step, so scaling never edits
        // a peak. The data themselves look different afterwards, hence the full draw_object in
        // place of an overlay redraw.
        if (const int steps = gr_wheel_delta(); steps != 0) {
            model_wheel_scale_data_sets(view.object, x, y, steps);
            crosshair_erase();
            draw_object(shell, object_index(shell_viewer_state(shell), view.object));
            crosshair_redraw();
            return;
        }
        show_position(x, y);
        if (code == kKeyNamePeak) {
            name_at(x, y);
        } else if (code == kKeyRemovePeak) {
            // Buttons count only with kEventNone, so a key pressed while a button is held does not
            // act as a click as well.
            remove_at(x, y);
        } else if (code == kEventNone && gr_button1_down()) {
            add_at(x, y);
            // Without this wait the next pass could find the button still down and add a second
            // peak for the same click.
            gr_wait_button1_up();
        } else if (code == kEventNone && gr_button2_down()) {
            remove_at(x, y);
            gr_wait_button2_up();
        }
    }
    void run() {
        for (;;) {
            const int code = gr_wait_event(1);
            // Tested before geometry and pointer, so the loop can be left with the pointer outside
            // the rectangle too.
            if (ends_loop(code)) return;
            // After a zoom or resize the event is dropped: only the geometry is renewed and the
            // crosshair put back in the centre. The next event is the first to be converted with
            // the new scale.
            if (view.changed()) {
                if (!view.load()) return;
                LoopCrosshair::restart(view.rect);
                continue;
            }
            const int x = gr_pointer_x(), y = gr_pointer_y();
            if (view.inside(x, y)) step(code, x, y);
        }
    }
};

}  // namespace

void define_peaks_interactively(ShellRecord* shell, ViewerObject* object) {
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr || object == nullptr || object->data_set_count < 1) return;
    DefineLoop loop;
    loop.shell = shell;
    // Asked before input is blocked and the crosshair started, because it may open a form. A
    // cancelled form ends the command with nothing changed.
    loop.update = ask_peaklist_update(state);
    if (loop.update < 0) return;
    loop.same_name = other_object_same_name(state);
    const int i = first_shown_data_set(object);
    // With the peak display off, new peaks would not be seen.
    if (object->data_sets[i].peak_flags[0] == 0) {
        object->data_sets[i].peak_flags[0] = 1;
        redraw_overlay(shell, object);
    }
    loop.view.object = object;
    loop.view.i = i;
    if (!loop.view.load()) return;
    {
        const GrRect& r = loop.view.rect;
        // Leaving the block undoes these in reverse order: crosshair stopped, help removed, window
        // input enabled again.
        ShellInputBlock input(shell);
        DefineHelp help;
        LoopCrosshair cross(r, r.x + r.w / 2, r.y + r.h / 2);
        loop.run();
    }
    // Done once after all edits, with the crosshair already gone.
    ms_relative_intensities(object, i);
}

// --- "Annotate peaks" -------------------------------------------------------------------

namespace {

// The naming counterpart of DefineLoop. Its only edit is a rename, so the target bits are worked
// out once beforehand and kept in flags.
struct AnnotateLoop {
    ShellRecord* shell = nullptr;
    LoopView view;
    int flags = 0;

    void run() {
        for (;;) {
            const int code = gr_wait_event(1);
            if (ends_loop(code)) return;
            // Unlike in the definition loop, the event is not dropped after a reload but handled
            // with the new geometry.
            if (view.changed() && !view.load()) return;
            const int x = gr_pointer_x(), y = gr_pointer_y();
            if (!view.inside(x, y)) continue;
            crosshair_move(&view.rect, x, y);
            char text[256];
            cursor_text_full(view.header, text, sizeof text, view.x_value(x), view.y_value(y), nullptr);
            window_text_box(&view.status, text, gr_foreground_colour());
            const bool click = code == kEventNone && gr_button1_down() != 0;
            if (!click && code != kKeyNamePeak) continue;
            PeakRecord named{};
            const int j = name_nearest_peak(view.object, x, y, &named);
            if (j >= 0) {
                view.object->data_sets[j].peaks_changed = 1;
                redraw_under_crosshair(shell, view.object);
                if (flags != 0) propagate_peak_edit(shell_viewer_state(shell), view.object, j, &named, kPeakEditRename, 1, flags);
            }
            // Only a click has a button to wait for. It is awaited even when no peak was named, or
            // one click could ask twice.
            if (click) gr_wait_button1_up();
        }
    }
};

}  // namespace

void annotate_peaks(ShellRecord* shell) {
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* object = current_spectrum_object(state, 0, nullptr);
    if (object == nullptr) return;
    const int update = ask_peaklist_update(state);
    if (update < 0) return;
    const int same_name = other_object_same_name(state);
    const int i = first_shown_data_set(object);
    // Names go to existing peaks only, so an empty first shown data set ends the command before
    // the display is touched.
    if (peak_count(object, i) <= 0) {
        msg_info(kNoPeaksPickFirst);
        return;
    }
    int32_t* words = object->data_sets[i].peak_flags;
    // Both words are needed: a name just given would not show with either the peaks or their names
    // switched off.
    if (words[0] == 0 || words[1] == 0) {
        words[0] = words[1] = 1;
        redraw_overlay(shell, object);
    }
    AnnotateLoop loop;
    loop.shell = shell;
    // With path_too set, a rename here also goes by path when update is 1, which the "g" key of
    // the definition loop does not ask for.
    loop.flags = peak_edit_targets(update, same_name, 1);
    loop.view.object = object;
    loop.view.i = i;
    if (!loop.view.load()) return;
    const GrRect& r = loop.view.rect;
    ShellInputBlock input(shell);
    LoopCrosshair cross(r, r.x + 10, r.y + 10);
    // The claim comes first: claiming from an idle state puts the saved
    // message line back, which would take the prompt away again.
    CommandClaim claim(shell, kCommandInteractive2, 0, true);
    // The crosshair and the input block are already active here; their destructors undo them on
    // this return.
    if (!claim.claimed()) return;
    MessageLinePrompt prompt(kAnnotatePrompt);
    loop.run();
}

void annotate_peaks_cb(plat::Window, void* shell, void*) { annotate_peaks(static_cast<ShellRecord*>(shell)); }
