/*
 * Draws the objects of a viewer window in stacked pixmap layers, routes its mouse and scrollbar
 * input, and sets up newly loaded data sets for display. A full redraw makes new pixmaps from each
 * object's rectangle, draws the spectrum layer through the object's draw handler, copies it into
 * an overlay layer when peaks, integrals, cursors or markers are present, and puts an attached
 * object on a further copy. As long as the window size and the layout stay the same, a repaint
 * copies the finished layers back without drawing them again. The shown_pixmap of an object names
 * the layer on display and is how these steps tell each other what was drawn. Other code reaches
 * these functions through two tables of function pointers that are filled before main.
 */
#include "viewer/Viewer_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "chemistry/mol_lib_1.h"
#include "chemistry/mol_lib_2.h"
#include "chemistry/ms_overlay.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "display/cursor_lib.h"
#include "display/display_lib.h"
#include "display/display_types.h"
#include "display/h_gr_lib.h"
#include "display/multi_window.h"
#include "display/plot_common.h"
#include "display/window_lib.h"
#include "patterns/pat_gr_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_queries.h"
#include "profiling/profile_lib.h"
#include "platform/win_system.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WShell.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_display.h"
#include "viewer/Viewer_layout.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_misc.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_popup.h"
#include "viewer/Viewer_view_cmds.h"
#include "viewer/Viewer.h"
#include "viewer/model/Viewer_setup_internal.h"
#include "vuvod/Viewer_vuvod.h"
#include "patterns/lib_3d_3.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_batch_plot.h"
#include "viewer/Viewer_hyphenation.h"
#include "viewer/Viewer_match_panel.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_startup.h"
#include "viewer/Viewer_utility.h"
#include "viewer/Viewer_ref_scale.h"
#include "viewer/model/model_window.h"
#include "toolkit/checked_number.h"

namespace {
using namespace viewer_detail;
// Never set: every call restores the message line (the hint shown at start
// is gone after the first one; later calls change nothing visible).
bool g_start_hint_cleared = false;

constexpr int kNamedHighlight = 20;   // region bars

// A slot number can outlive its pixmap, because a released layer keeps its number in the object.
// Hence the test for a pixmap in use as well as for a number that is not negative.
void copy_shown(ViewerObject* o) {
    if (o->shown_pixmap >= 0 && gr_pixmap_used(o->shown_pixmap)) gr_pixmap_restore(o->shown_pixmap);
}

// Pre- and post-draw hooks of the tool windows.
struct DrawHooks {
    // Runs in place of the draw handler and the overlay, and just for the current object; see
    // window_draw_object.
    ViewerDrawHook pre = nullptr;
    // Runs after the layers are on the window, also when an unchanged layout is merely copied
    // back.
    ViewerDrawHook post = nullptr;
};
// A static inside the function exists from the first call on, whatever the order in which static
// objects of the program are initialised. The key is the window's address, and an entry goes away
// when both of its hooks are set to null.
std::unordered_map<const ShellRecord*, DrawHooks>& draw_hooks() {
    static std::unordered_map<const ShellRecord*, DrawHooks> table;
    return table;
}
// Looks up with find so that a window without hooks adds no entry. The pair is returned by value,
// so a hook may change the table while it runs.
DrawHooks hooks_of(const ShellRecord* shell) {
    auto it = draw_hooks().find(shell);
    return it == draw_hooks().end() ? DrawHooks{} : it->second;
}

// The window's own hook comes before the text callback of the viewer state. The state is fetched
// after the hook has returned, so the callback is read as the hook left it.
void post_draw(ShellRecord* shell) {
    if (ViewerDrawHook h = hooks_of(shell).post) h(shell);
    if (ViewerState* s = shell_viewer_state(shell); s && s->text_callback) s->text_callback(nullptr, shell, nullptr);
}

}  // namespace

// --- layout ---------------------------------------------------------------------------------------

void install_window_redraw() {
    ModelRedraw ops;
    ops.redraw_viewer = window_redraw_viewer;
    ops.draw_object = window_draw_object;
    ops.redraw_overlay = window_redraw_overlay;
    ops.redraw_overlay_with = window_redraw_overlay_with;
    ops.draw_attached_object = window_draw_attached_object;
    ops.place_new_object = layout_place_new_object;
    ops.remove_data_set = window_remove_data_set;
    ops.mouse = window_mouse_cb;
    install_model_redraw(ops);

    // The loader, the view commands and the display set-up.
    ModelWindow window;
    // The same name serves two entries with different signatures; the cast to each entry's type
    // selects the matching overload.
    window.load_objects = static_cast<decltype(window.load_objects)>(load_objects);
    window.load_object_names = static_cast<decltype(window.load_object_names)>(load_objects);
    window.set_display_region = set_display_region;
    window.define_region_with_mouse = define_region_with_mouse;
    window.wheel_scale_data_sets = wheel_scale_data_sets;
    window.apply_display_options = apply_display_options;
    window.init_1d_trace = init_1d_trace;
    window.init_2d_display = init_2d_display;
    window.apply_ref_scale = apply_ref_scale;
    window.remove_data_sets = remove_data_sets;
    // The plane buffers are reached through the cube record, so they have to go while object_cube
    // still finds it.
    window.release_3d_data_set = [](ViewerObject* o, int i) {
        // The plane buffers with the shared mark buffer, then the cube state.
        if (DataSet3D* cube = object_cube(o, i)) free_plane_buffers(cube->planes, 1);
        release_3d_data_set(o, i);
    };
    window.clear_start_hint_once = clear_start_hint_once;
    window.mark_panel_items_of_current_object = mark_panel_items_of_current_object;
    // The data panels beside the window.
    window.show_verification_panel = [](const char* const* names, int count, const char* const* infos,
                                        const int* const* colour_lists, ShellRecord* shell, const char* title) {
        const int id = show_result_panel(names, count, nullptr, nullptr, infos, colour_lists, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, shell, 0, 0, kPanelDovResult, 1, title,
                                         nullptr, nullptr, nullptr);
        // The click callback is tied to the panel by its id, so it is set only when a panel was
        // opened. A negative id goes back to the caller unchanged.
        if (id >= 0) set_panel_callback(ms_verification_click, id);
        return id;
    };
    window.show_pattern_panel = show_pattern_panel;
    window.show_result_panel = show_result_panel;
    window.refresh_panels = refresh_panels;
    window.close_panels_of_kind = close_panels_of_kind;
    window.panel_of_kind_open = panel_of_kind_open;
    window.panel_item_index = panel_item_index;
    window.panel_with_path_open = panel_with_path_open;
    window.show_match_result_panel = show_match_result_panel;
    // The runs are moved on, not copied, so the vector is spent after this call. The null stands
    // for a parameter that the table's signature does not have.
    window.show_match_master_panel = [](ShellRecord* shell, const char* const* names, int count,
                                        std::vector<MatchRunPtr> runs, const void* extra) {
        return show_match_master_panel(shell, nullptr, names, count, std::move(runs), extra);
    };
    window.copy_panel_match_result = copy_panel_match_result;
    window.panel_item_value = panel_item_value;
    window.set_panel_item_color = set_panel_item_color;
    window.color_match_panel_items = color_match_panel_items;
    // Popups, commands and settings.
    window.overlay_legend_popup = overlay_legend_popup;
    window.show_object_popup = show_object_popup;
    window.prediction_popup_menu = prediction_popup_menu;
    window.set_ref_scale_reference = set_ref_scale_reference;
    window.scale_any_objects = scale_any_objects;
    // The commands below have the menu callback signature of widget, window and call data; the
    // lambdas fill the two outer arguments with null.
    window.define_integral_reference = [](ShellRecord* shell) { define_integral_reference(nullptr, shell, nullptr); };
    window.print_window = [](ShellRecord* shell) { print_cb(nullptr, shell, nullptr); };
    window.copy_window_to_clipboard = [](ShellRecord* shell) { copy_to_clipboard_cb(nullptr, shell, nullptr); };
    window.save_viewer_settings = save_viewer_settings;
    window.load_viewer_settings = load_viewer_settings;
    // Cube views, hyphenated runs and the batch picture.
    window.read_plane_into_object = read_plane_into_object;
    window.draw_3d_peak_cloud = draw_3d_peak_cloud;
    window.load_ms_scan_into_object = load_ms_scan_into_object;
    window.sync_hyphenation_cursor = sync_hyphenation_cursor;
    window.plot_verification_emf = batch_plot_verification_emf;
    // Chooses the popup by the kind code of the caller; an unknown code opens nothing.
    window.open_object_popup = [](ShellRecord* shell, int which, ViewerObject* o, int index, int x, int y) {
        switch (which) {
            case kPopupForStatPlot: return stat_plot_popup(shell, o, index, x, y);
            case kPopupForScores: return scores_plot_popup(shell, o, index, x, y);
            case kPopupForLoadings: return loadings_plot_popup(shell, o, index, x, y);
            case kPopupForMs: return ms_object_popup(shell, o, index, x, y);
            default: return;
        }
    };
    window.data_viewer_start = [](int argc, char** argv, const char* title) {
        return data_viewer_start(argc, argv, title, nullptr);
    };
    install_model_window(window);
}

namespace {
// Installed when the window code is part of the program, before main.
const bool g_window_redraw_installed = (install_window_redraw(), true);
}  // namespace

// The pair is replaced as a whole: setting a post-draw hook alone drops a pre-draw hook set
// earlier. To change one of them, pass the other again.
void set_viewer_draw_hooks(ShellRecord* window, ViewerDrawHook pre_draw, ViewerDrawHook post_draw) {
    if (window == nullptr) return;
    if (pre_draw == nullptr && post_draw == nullptr) draw_hooks().erase(window);
    else draw_hooks()[window] = DrawHooks{pre_draw, post_draw};
}

void call_viewer_post_draw_hook(ShellRecord* window) { post_draw(window); }

// --- redraw ---------------------------------------------------------------------------------------

int has_visible_attached_object(const ViewerObject* o) {
    // The visible flag alone is not enough: the attached layer needs a pixmap slot too, which
    // window_redraw_viewer makes when it rebuilds the layers. window_redraw_overlay uses the
    // answer to choose between drawing the attached object and showing the parent's own layer.
    return (o != nullptr && o->attached != nullptr && o->attached->visible && o->attached_pixmap >= 0) ? 1 : 0;
}

// Compares addresses over all objects, since the search runs from parent to child. The result is
// the parent's index, or -1 for a null argument or a child that no object holds.
int attached_parent_index(const ViewerState* s, const ViewerObject* child) {
    if (s == nullptr || child == nullptr) return -1;
    for (int k = 0; k < s->object_count; ++k)
        if (s->objects[k] && s->objects[k]->attached == child) return k;
    return -1;
}

// Has two paths. With a valid layout of the same size it copies the shown layers back; otherwise
// it deletes and rebuilds them all. Code that changes object rectangles or needs new layers must
// clear layout_valid, or the next call takes the short path and shows the old picture.
void window_redraw_viewer(plat::Window, ShellRecord* shell, void*) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    // A shown text box goes first; the drawing geometry of now.
    text_box_clear();
    // Must come before the size comparison below, which reads this global through the reference g.
    gr_update_geometry(&g_draw_geometry);
    const DrawGeometry& g = g_draw_geometry;
    // This redraw repairs what an interactive command could not.
    gr_redraw_needed = 0;
    // An unchanged layout shows the drawn layers again.
    if (s->layout_valid && s->layout_width == g.width && s->layout_height == g.height) {
        for (int k = 0; k < s->object_count; ++k) {
            ViewerObject* o = s->objects[k].get();
            if (o != nullptr && o->visible) copy_shown(o);
        }
        // Marks and hook come after the copies, which would paint over anything put on the window
        // before them.
        draw_current_object_marks(s);
        post_draw(shell);
        return;
    }
    // Cleared window, display-mode rectangles and scroll bars.
    gr_set_clip(g.x, g.y, g.x + g.width, g.y + g.height);
    gr_clear_window();
    // With no object the loops below do nothing, so the cleared window is flushed here.
    if (s->object_count == 0) gr_flush();
    set_inner_frame();
    // Visibility and rectangles have to be settled before the layers are made, because each pixmap
    // takes its size from the object's rectangle.
    apply_display_mode_visibility(shell);
    apply_display_mode_rects(shell);
    update_hscrollbar(shell);
    update_vscrollbar(shell);
    // New layers for every object.
    for (int k = 0; k < s->object_count; ++k) {
        ViewerObject* o = s->objects[k].get();
        if (o == nullptr) continue;
        // Both slots are replaced, as pixmaps of the old size no longer fit. The -1 asks for a new
        // slot; the overlay code passes a known number instead to get a released slot back.
        for (int32_t* slot : {&o->bgr_spec, &o->bgr_ppl}) {
            if (*slot >= 0) gr_pixmap_delete(*slot);
            *slot = gr_pixmap_create(&o->rect, -1);
        }
        // Reset to -1 before the test, so an object whose attachment was removed does not keep the
        // number of a deleted pixmap.
        if (o->attached_pixmap >= 0) gr_pixmap_delete(o->attached_pixmap);
        o->attached_pixmap = -1;
        if (o->attached != nullptr) o->attached_pixmap = gr_pixmap_create(&o->rect, -1);
        o->shown_pixmap = o->bgr_spec;
        align_overlay_data_sets(o);
    }
    // The layout is valid for this size; every object is drawn.
    s->layout_width = g.width;
    s->layout_height = g.height;
    s->layout_valid = 1;
    draw_object(shell, kAllObjects);
    // Has to be last: the overlay and attached layers are built as copies of lower layers, and
    // which layer is shown is known only after the drawing.
    release_unused_pixmaps(shell);
}

// Draws object k, or all of them for kAllObjects, which must not be negative to pass the first
// test. An index past the last object matches nothing in the loop, so just the marks and the
// post-draw hook run.
void window_draw_object(ShellRecord* shell, int k) {
    ViewerState* s = shell_viewer_state(shell);
    // An attached object draws through its parent.
    if (s == nullptr || s->drawing_suppressed || s->object_count <= 0 || k < 0) return;
    // The bounds are tested before the index is used. For example, when object 3 is attached to
    // object 1, a request for 3 becomes a request for 1, and the parent's overlay then draws both.
    if (k != kAllObjects && k < s->object_count && s->objects[k] && s->objects[k]->attached_marker != 0) {
        k = attached_parent_index(s, s->objects[k].get());
        if (k < 0) {
            msg_info("developper: parent of overlay not found !");
            return;
        }
    }
    // Spectrum layer, selector boxes and overlay of each object.
    for (int j = 0; j < s->object_count; ++j) {
        ViewerObject* o = s->objects[j].get();
        if (o == nullptr || (k != kAllObjects && j != k)) continue;
        // Attached objects are passed over here also in a full draw, since
        // window_draw_attached_object draws them on the parent's layer.
        if (!o->visible || o->attached_marker != 0 || o->draw_handler == nullptr) continue;
        if (o->bgr_spec < 0) {
            std::printf(" object %d, bgr_spec = %d\n", j, o->bgr_spec);
            std::fflush(stdout);
            continue;
        }
        o->shown_pixmap = o->bgr_spec;
        // The hook takes over this object completely: clearing, the draw handler and the overlay
        // are skipped, so the hook has to do its own drawing. Other objects are drawn in the usual
        // way.
        if (ViewerDrawHook pre = hooks_of(shell).pre; pre != nullptr && o == s->current) {
            pre(shell);
            continue;
        }
        // The layer is made the drawing target before it is cleared and filled, and the window
        // becomes the target again right after. Code that follows counts on drawing to the window.
        gr_draw_to_pixmap(o->bgr_spec);
        gr_pixmap_clear(&o->rect, o->bgr_spec);
        o->draw_handler(shell, o, 1);
        gr_draw_to_window();
        if (o->background && o->data_set_count > 1) draw_selector_boxes(o);
        redraw_overlay(shell, o);
    }
    // The current-object marks.
    draw_current_object_marks(s);
    gr_draw_to_window();
    post_draw(shell);
}

namespace {

// The overlay layer of an object: each layer that is present starts from a
// copy of the spectrum layer, made once, and draws into it.
class OverlayLayer {
public:
    // Borrows the object, which must outlive this helper. Use one instance for each overlay
    // redraw: a new instance starts again from a clean copy of the spectrum layer.
    explicit OverlayLayer(ViewerObject* o) : o_(o) {}
    // Call before each group of strokes. The first call copies the spectrum layer; later calls
    // merely select the target again, so with peaks and a cursor the cursor is added to the peaks
    // instead of wiping them. Setting shown_pixmap here is also the sign by which
    // window_redraw_overlay knows that something was drawn.
    void begin() {
        if (!copied_) {
            // The slot may have been released since the last redraw; passing its number makes the
            // pixmap again under that number.
            if (!gr_pixmap_used(o_->bgr_ppl)) gr_pixmap_create(&o_->rect, o_->bgr_ppl);
            gr_pixmap_copy(o_->bgr_spec, o_->bgr_ppl);
            o_->shown_pixmap = o_->bgr_ppl;
            copied_ = true;
        }
        gr_draw_to_pixmap(o_->bgr_ppl);
    }
    // Drawing goes back to the window when a layer was drawn.
    void end() {
        // Without a begin the target was never changed, so there is nothing to put back.
        if (copied_) gr_draw_to_window();
    }

private:
    ViewerObject* o_;
    bool copied_ = false;
};

// The object's data rectangle of data set i, relative to the object.
GrRect data_rect_in_object(const ViewerObject* o, int i) {
    // The layers start at the object's own corner. With the object at x = 100 and its data
    // rectangle at x = 130, the result starts at x = 30.
    GrRect r = o->data_sets[i].rect;
    r.x -= o->rect.x;
    r.y -= o->rect.y;
    return r;
}

// Starts the overlay of a visible object on its spectrum layer; false when
// the object has no overlay layer. The clean-up at the end of a full redraw
// keeps only the shown layer of each object: a released spectrum layer is
// made again (and drawn anew) before it is used.
bool prepare_overlay(ShellRecord* shell, ViewerObject* o) {
    // Forgets the overlay of the previous redraw. If no layer calls begin afterwards, the spectrum
    // layer remains the one shown.
    o->shown_pixmap = o->bgr_spec;
    o->overlay_drawn = 0;
    if (o->bgr_ppl < 0) {
        std::printf("bgr_ppl  = %d\n", o->bgr_ppl);
        std::fflush(stdout);
        return false;
    }
    // The order of the tests matters: a pixmap is created only for a slot that has a number but is
    // no longer in use. Drawing goes ahead only when the same number comes back, as bgr_spec still
    // refers to it.
    if (o->bgr_spec >= 0 && !gr_pixmap_used(o->bgr_spec) && o->draw_handler != nullptr &&
        gr_pixmap_create(&o->rect, o->bgr_spec) == o->bgr_spec) {
        gr_draw_to_pixmap(o->bgr_spec);
        gr_pixmap_clear(&o->rect, o->bgr_spec);
        o->draw_handler(shell, o, 1);
        gr_draw_to_window();
    }
    return true;
}

// Peaks with their names and multiplet trees (a fit record's curves are
// drawn with the integrals).
void draw_peak_overlays(ViewerObject* o, OverlayLayer& layer) {
    // Each test stands before begin, so an object with neither peaks nor multiplets causes no
    // layer copy.
    if (object_has_peaks(o)) {
        layer.begin();
        draw_object_peaks(o);
    }
    if (object_has_multiplets(o)) {
        layer.begin();
        draw_multiplets(o);
    }
}

// Integral curves of a 1D object whose data sets show them.
void draw_integral_overlay(ViewerObject* o, OverlayLayer& layer) {
    if (plain_kind(o) != kKind1D) return;
    bool any = false;
    // A first pass that stops at the first data set with something to show. It avoids copying the
    // layer when no curve would be drawn.
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets && !any; ++i) {
        const FitRecord* f = data_set_fit_record(o, i);
        any = integral_display_flags(o, i).show && f != nullptr && !f->entries.empty();
    }
    if (!any) return;
    layer.begin();
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
        const DataSetSlot& sl = o->data_sets[i];
        if (!sl.visible || !sl.aligned) continue;
        GrRect r = data_rect_in_object(o, i);
        // A single data set takes the object's drawing colour; several use their slot colours so
        // that their curves can be told apart.
        draw_integral_curves(o, i, &r, o->data_set_count == 1 ? object_draw_color(o) : sl.colour, 0);
    }
}

// Horizontal cursor line dotted; vertical dotted, a chromatogram's solid
// and 3 wide.
void draw_cursor_overlays(ViewerObject* o, OverlayLayer& layer) {
    const int w = o->rect.w, h = o->rect.h;
    if (o->cursor_h_on) {
        layer.begin();
        gr_set_colour(object_draw_color(o));
        gr_set_line_style(2);
        // Cursor positions are fractions of the object's size, so they keep their place when the
        // window is resized. A cursor_h of 0.25 in an object 400 high gives y = 100.
        const int y = static_cast<int>(o->cursor_h * static_cast<float>(h));
        gr_move_to(0, y);
        gr_line_to(w, y);
        gr_set_line_style(0);
    }
    if (o->cursor_v_on) {
        layer.begin();
        gr_set_colour(object_draw_color(o));
        const bool chrom = plain_kind(o) == kKindChromatogram;
        if (chrom) gr_set_line_width(3);
        else gr_set_line_style(2);
        const int x = static_cast<int>(o->cursor_v * static_cast<float>(w));
        gr_move_to(x, 0);
        gr_line_to(x, h);
        // Style and width stay in force until changed, so both go back to 0 whichever branch was
        // taken; otherwise later strokes would be dotted or thick.
        gr_set_line_style(0);
        gr_set_line_width(0);
    }
}

// Histogram markers: lines across the data rectangle of the current data
// set.
void draw_histogram_markers(ViewerObject* o, OverlayLayer& layer) {
    if (plain_kind(o) != kKindHistogram || o->histogram_marker_count <= 0) return;
    const int cur = current_of(o);
    const TraceView* t = object_1d_data(o, cur);
    // The scale is a divisor below, so a zero or negative one gives no markers.
    if (t == nullptr || t->scale <= 0.0f) return;
    layer.begin();
    const GrRect r = data_rect_in_object(o, cur);
    gr_set_colour(object_draw_color(o));
    // Draws two markers at most, whatever the count says.
    for (int k = 0; k < std::min(o->histogram_marker_count, 2); ++k) {
        // Converts a data value to a pixel row. With baseline 20, scale 0.5 and marker value 30,
        // the line lies 20 + 60 = 80 above r.y.
        const int y = r.y + static_cast<int>(t->baseline + o->histogram_markers[k] / t->scale);
        gr_move_to(r.x, y);
        gr_line_to(r.x + r.w, y);
    }
}

// Region bars of the current data set, signal markers of data set 0 and
// the histogram markers.
void draw_marker_overlays(ViewerObject* o, OverlayLayer& layer) {
    // Each bar takes four floats. Fewer than four make no bar, and the division below drops an
    // incomplete last one: ten floats give two bars.
    if (o->region_bar_switch && o->region_bars.size() >= 4) {
        layer.begin();
        const int cur = current_of(o);
        GrRect r = data_rect_in_object(o, cur);
        draw_region_bars(object_data_header(o, cur), object_data_region(o, cur), &r, o->region_bars.data(),
                         static_cast<int>(o->region_bars.size() / 4), kNamedHighlight, 0);
    }
    // The markers refer to data set 0, so the object must hold at least one; the current data set
    // plays no part here.
    if (o->signal_marker_switch && !o->signal_markers.empty() && o->data_set_count > 0) {
        layer.begin();
        draw_signal_markers(object_data_header(o, 0), object_data_region(o, 0), nullptr,
                            static_cast<int>(o->signal_markers.size()), o->signal_markers.data(), 0);
    }
    draw_histogram_markers(o, layer);
}

}  // namespace

// Builds the overlay in a fixed order, in which later layers cover earlier ones, and ends by
// showing the result. The spectrum layer itself is left unmarked by the layers drawn through
// OverlayLayer, so the overlay can be rebuilt without running the draw handler while that layer
// exists.
void window_redraw_overlay(ShellRecord* shell, ViewerObject* o) {
    if (o == nullptr || !o->visible || !prepare_overlay(shell, o)) return;
    // MS overlays draw where the drawing stands.
    if (plain_kind(o) == kKindMs1D) draw_ms_overlays(o);
    OverlayLayer layer(o);
    draw_peak_overlays(o, layer);
    draw_integral_overlay(o, layer);
    // The profiling tool's compound regions and patterns, then the patterns.
    if (o->profiling_overlay) {
        layer.begin();
        mv_draw_compound_overlay(o);
    }
    if (!o->patterns.empty()) {
        layer.begin();
        draw_object_patterns(o);
    }
    draw_cursor_overlays(o, layer);
    draw_marker_overlays(o, layer);
    // The tool's own annotations.
    if (o->overlay_hook) {
        layer.begin();
        o->overlay_hook(shell, o);
    }
    layer.end();
    // The overlay layer is shown when one was drawn; an attached object goes
    // on top of it.
    o->overlay_drawn = o->shown_pixmap == o->bgr_ppl ? 1 : 0;
    // Needs overlay_drawn from the line above: window_draw_attached_object reads it to decide
    // which layer to start from.
    if (has_visible_attached_object(o)) draw_attached_object(shell, o);
    else copy_shown(o);
}

// Rebuilds the overlay and lets the caller draw once on top of it. The next overlay redraw removes
// these strokes again. The object must not be null and draw must hold a callable, as neither is
// tested here.
void window_redraw_overlay_with(ShellRecord* shell, ViewerObject* o, const std::function<void()>& draw) {
    redraw_overlay(shell, o);
    // When no overlay was needed, the spectrum layer is still the one shown. It is copied first,
    // so the caller's strokes do not end up in the layer from which later overlays start.
    if (o->shown_pixmap == o->bgr_spec && o->bgr_ppl >= 0) {
        if (!gr_pixmap_used(o->bgr_ppl)) gr_pixmap_create(&o->rect, o->bgr_ppl);
        gr_pixmap_copy(o->bgr_spec, o->bgr_ppl);
        o->shown_pixmap = o->bgr_ppl;
    }
    // This can also be the attached layer, when the redraw above put an attached object on top.
    const int slot = o->shown_pixmap;
    if (slot < 0 || !gr_pixmap_used(slot)) return;
    gr_draw_to_pixmap(slot);
    gr_set_line_width(o->line_width);
    draw();
    gr_set_line_width(0);
    gr_draw_to_window();
    gr_pixmap_show(slot);
}

// Combines parent and attached object in a third layer. The attached object borrows the parent's
// rectangles and shown slot, so its own draw handler works unchanged and lands on the parent's
// picture.
void window_draw_attached_object(ShellRecord* shell, ViewerObject* parent) {
    if (parent == nullptr || parent->attached == nullptr || parent->attached_pixmap < 0) return;
    ViewerObject* a = parent->attached;
    // The parent's shown layer is the attached layer's start.
    const int shown = parent->overlay_drawn ? parent->bgr_ppl : parent->bgr_spec;
    // The fresh copy also removes what the attached object drew here the last time.
    gr_pixmap_copy(shown, parent->attached_pixmap);
    // From here on the combined layer is the parent's shown one, which copy_shown at the end puts
    // on the window.
    parent->shown_pixmap = parent->attached_pixmap;
    // The attached object takes the parent's place.
    a->rect = parent->rect;
    a->data_sets[0].rect = parent->data_sets[0].rect;
    a->shown_pixmap = parent->shown_pixmap;
    copy_legend_line(parent, a);
    // Colour and alignment on the parent.
    const ObjectKind kind = plain_kind(a);
    int colour = 0;
    if (kind == kKindMolecule) {
        place_attached_molecule(parent, a);
    } else {
        TraceView* t = object_1d_data(a, 0);
        // Read before colour_attached_object runs, because that call can give the trace another
        // colour and the old one is needed for the comparison below.
        const int kept = t != nullptr ? t->colour : 0;
        colour = colour_attached_object(shell_viewer_state(shell), parent);
        // A trace in the foreground colour keeps it.
        if ((kind == kKind1D || kind == kKindLoading) && t != nullptr && kept == object_draw_color(a)) t->colour = kept;
        if (kind == kKind1D || kind == kKindLoading || kind == kKind2D) {
            DataSetSlot& slot = a->data_sets[0];
            const int r = window_align_region(object_data_header(parent, 0), object_data_header(a, 0),
                                              object_data_region(parent, 0), object_data_region(a, 0),
                                              &parent->data_sets[0].rect, &slot.rect, 0);
            // Results 0 and 1 clear and set the flag; with any other result it stays as it was.
            if (r == 0) slot.aligned = 0;
            else if (r == 1) slot.aligned = 1;
            if (kind != kKind2D) {
                // A trace follows the parent's axis sideways only. Its vertical place is taken
                // from the parent again, and the trace gets its region after the alignment.
                slot.rect.y = parent->data_sets[0].rect.y;
                slot.rect.h = parent->data_sets[0].rect.h;
                if (t != nullptr && object_data_region(a, 0) != nullptr) trace_set_region(object_data_region(a, 0), t);
            }
        }
        // With axes mode 0 the attached object draws no rulers of its own over those of the
        // parent.
        a->axes_mode = 0;
        a->data_sets[0].colour = colour;
    }
    // The attached object and its peaks drawn on the attached layer.
    gr_draw_to_pixmap(parent->attached_pixmap);
    if (a->draw_handler) a->draw_handler(shell, a, 1);
    // The object loop passes over attached objects and so draws no overlay for them; their peaks
    // have to be added here.
    if (kind != kKindMolecule && object_has_peaks(a)) draw_object_peaks(a);
    gr_draw_to_window();
    copy_shown(parent);
}

namespace {

// Named colour of the outer rulers' lines; their margin takes the drawing
// area's background.
constexpr int kScaleLineColour = 19;

// The display record of a 2D or MS data set; null for the other kinds.
const PlotParams* data_set_scale_options(ViewerObject* o, int i) {
    // record_at serves as the type test: it gives null when the data set is not of the type asked
    // for.
    if (auto* d = record_at<DataSet2D>(o, i)) return &d->axis_record;
    if (auto* m = record_at<DataSetMS>(o, i)) return &m->axis_record;
    return nullptr;
}

// The rulers of the current data set by the object's axes mode (1 inner, 2
// outer), in the first data set's rectangle taken relative to the object.
// Traces label only their second axis.
void draw_object_scales(ViewerObject* o) {
    // Called from finish_object_drawing while the layer is the target. All early returns come
    // before the origin is moved, so each path leaves the origin as it found it.
    if (o->axes_mode != 1 && o->axes_mode != 2) return;
    const int c = current_of(o);
    SpectrumHeader* header = object_data_header(o, c);
    const Region* region = object_data_region(o, c);
    if (header == nullptr || region == nullptr) return;
    const GrRect& r = o->data_sets[0].rect;
    const GrRect rel{r.x - o->rect.x, r.y - o->rect.y, r.w, r.h};
    const ObjectKind kind = plain_kind(o);
    const bool second_only = (kind & (kKinds2D | kKindMs2D)) == 0;
    // The origin is global drawing state. It is saved here because the legend is drawn after the
    // rulers and expects the old one.
    const int origin_x = g_gr_origin_x, origin_y = g_gr_origin_y;
    gr_set_origin_xy(rel.x, rel.y);
    if (o->axes_mode == 1) {
        display_draw_scales_screen(header, region, &rel, object_frame_color(o), second_only ? 2 : 0);
    } else {
        const PlotParams* record = data_set_scale_options(o, c);
        // Works on a copy, so the screen offsets and sizes set below do not get into the data
        // set's own record.
        ScaleOptions options = record != nullptr ? *record : ScaleOptions{};
        options.x_offset = rel.x;
        options.y_offset = rel.y;
        options.plot_width = rel.w;
        options.plot_height = rel.h;
        options.output = kOutputScreen;
        const bool flagged = (o->kind & kKindFlag) != 0;
        scale_options_outer(&options, second_only || flagged ? 2 : 0);
        if (flagged) {
            gr_set_colour(object_frame_color(o));
        } else {
            gr_set_colour(gr_background_colour());
            gr_fill_rect(0, 0, o->rect.w, rel.y);  // below the rectangle
            if (!second_only) gr_fill_rect(rel.x + rel.w, 0, o->rect.w, o->rect.h);  // to its right
            gr_set_colour(kScaleLineColour);
        }
        display_draw_scales(header, region, &options);
    }
    gr_set_origin_xy(origin_x, origin_y);
}

}  // namespace

// The common last step of a draw handler. Coordinates are relative to the object because a layer
// is the target. The line width goes back to 0 before the legend, so a wide trace setting does not
// reach its strokes.
void finish_object_drawing(ViewerObject* o) {
    if (o->frame) {
        gr_set_colour(object_frame_color(o));
        gr_draw_rect(0, 0, o->rect.w, o->rect.h);
    }
    draw_object_scales(o);
    gr_set_line_width(0);
    draw_object_legend(o);
}

// Draws the visible, aligned traces in the order of their data sets, so later ones lie on top.
// Frame, rulers and legend follow even when there is no trace to draw.
void draw_traces(ShellRecord*, ViewerObject* o, int output) {
    if (o == nullptr) return;
    const int target = output == 2 ? kTracePlot : kTraceScreen;
    gr_set_line_width(o->line_width);
    int last_drawn = -1;
    // Finds the last trace that can be drawn, since that one alone may show its zero line. With
    // data sets 0, 1 and 2 and the last one hidden, it is trace 1; with none it stays -1 and the
    // drawing loop does not run.
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
        if (o->data_sets[i].visible && o->data_sets[i].aligned && object_1d_data(o, i)) last_drawn = i;
    for (int i = 0; i <= last_drawn; ++i) {
        const DataSetSlot& slot = o->data_sets[i];
        TraceView* t = object_1d_data(o, i);
        if (!slot.visible || !slot.aligned || t == nullptr) continue;
        GrRect r = slot.rect;
        // Nothing fits a rectangle the axis margins used up.
        if (r.w <= 2 || r.h <= 2) continue;
        r.x -= o->rect.x;
        r.y -= o->rect.y;
        // The setting is switched off for one call and put back, because the trace belongs to the
        // data set and outlives this drawing.
        const int zero = t->zero_line;
        if (i != last_drawn) t->zero_line = 0;
        trace_draw(&r, t, target);
        t->zero_line = zero;
        // Drawing used a rectangle relative to the object; the trace keeps the absolute corner, so
        // it is written back afterwards.
        t->rect[0] = slot.rect.x;
        t->rect[1] = slot.rect.y;
    }
    finish_object_drawing(o);
}


void draw_molecules(ShellRecord*, ViewerObject* o, int) {
    if (o == nullptr) return;
    if (o->frame) {
        gr_set_colour(object_frame_color(o));
        gr_draw_rect(0, 0, o->rect.w, o->rect.h);
    }
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
        MoMolManager* m = object_molecule(o, i);
        if (m == nullptr) continue;
        // An attached molecule draws at its place in the parent.
        const GrRect r = o->attached_marker != 0 ? o->data_sets[i].rect : o->rect;
        // The placement is set anew before each drawing, as the rectangle may have changed since
        // the last one.
        mol_manager_set_placement(m, &r, o->attached_marker);
        draw_molecule_window(m);
    }
}

// Draws the running sums of the fit entries as curves above the trace, on the screen or on the
// plot. All entries share one scale, so their heights can be compared. Missing data gives no
// drawing.
void draw_integral_curves(ViewerObject* o, int i, const GrRect* rect, int colour, int plot_switch) {
    FitRecord* fits = data_set_fit_record(o, i);
    TraceView* t = object_1d_data(o, i);
    if (fits == nullptr || t == nullptr || rect == nullptr || fits->entries.empty()) return;
    const int first = t->first, last = t->last;
    const bool plot = plot_switch != 0;
    // On the plot the baseline keeps its share of the screen rectangle's height.
    const float b = plot && t->rect[3] > 0 ? t->baseline * static_cast<float>(rect->h) / static_cast<float>(t->rect[3])
                                           : t->baseline;
    const int h = rect->h;
    // The space above the baseline is cut into three equal bands, and the curves use the middle
    // one. With h = 400 and b = 100, m is 100: curves start 200 above the rectangle's lower edge
    // and, with factor 1, the largest reaches 300.
    const int m = static_cast<int>((static_cast<float>(h) - b) / 3.0f);
    // A scale factor of zero counts as not set and is read as 1; otherwise all curves would be
    // flat.
    const float factor = fits->scale_factor == 0.0f ? 1.0f : fits->scale_factor;
    double largest = 0.0;
    // Both ends count: an entry from 90 to 110 overlaps a display from 100 to 200.
    auto overlaps = [&](const FitEntry& e) { return e.last >= first && e.first <= last; };
    for (const FitEntry& e : fits->entries)
        if (overlaps(e))
            for (double v : e.running) largest = std::max(largest, v);
    // Stored before the early return below, so the record also gets a zero when no entry in view
    // has a positive value. The value depends on the displayed range, because entries out of view
    // are left out.
    fits->largest_value = largest;
    // A zero largest value or a zero column span has no curve to scale.
    if (largest == 0.0 || last == first) return;
    const double vscale = ((static_cast<double>(h) - b - 2.0 * m) / largest) * factor;
    const int base = rect->y + static_cast<int>(b) + m;
    // Dividing by the span puts the last displayed point on the right edge. With 500 pixels and
    // points 100 to 200 this is 5 pixels per point, so point 115 lies 75 pixels from the left.
    const float ppp = static_cast<float>(rect->w) / static_cast<float>(last - first);
    // The same strokes on the screen (clipped to the rectangle) or the plot.
    void (*move_to)(int, int) = plot ? plot_move_to : gr_move_to;
    void (*line_to)(int, int) = plot ? plot_line_to : gr_line_to;
    void (*text_at)(const char*, int, int) = plot ? plot_text : gr_text;
    if (plot) {
        plot_set_origin(0, 0);
        plot_set_colour(colour);
    } else {
        gr_set_clip(rect->x, rect->y, rect->x + rect->w, rect->y + rect->h);
        gr_set_colour(colour);
    }
    for (const FitEntry& e : fits->entries) {
        // Entries without volume or running values are passed over; the label below needs the end
        // of a curve for its position.
        if (!overlaps(e) || e.volume == 0.0 || e.running.empty()) continue;
        int x = 0, y = 0;
        for (std::size_t k = 0; k < e.running.size(); ++k) {
            x = rect->x + static_cast<int>((static_cast<float>(e.first - first) + static_cast<float>(k)) * ppp);
            y = base + static_cast<int>(vscale * e.running[k]);
            if (k == 0) move_to(x, y);
            else line_to(x, y);
        }
        // x and y still hold the last point of the curve, so the number stands at its end.
        if (integral_display_flags(o, i).values) {
            char text[32];
            std::snprintf(text, sizeof text, "%-15.3f", e.volume);
            text_at(text, x, y);
        }
    }
    if (!plot) gr_clip_off(rect->x, rect->y, rect->x + rect->w, rect->y + rect->h);
}

// On the screen only: the plot draws marked ranges with plot_object_ranges,
// so the plot switch is not read.
void draw_region_bars(const SpectrumHeader* header, const Region* region, const GrRect* rect, const float* regions,
                      int n, int colour, int /*plot_switch*/) {
    // Takes n groups of four values. In a 2D spectrum they are a column range and a row range and
    // give a box; otherwise the first two give a bar filled line by line.
    if (header == nullptr || region == nullptr || rect == nullptr || regions == nullptr || n <= 0) return;
    gr_set_colour(colour);
    // In xor mode a stroke drawn a second time at the same place cancels the first.
    gr_set_xor_mode();
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(region, rect, &fx, &fy);
    const int line = g_draw_geometry.row_height > 0 ? g_draw_geometry.row_height : g_draw_geometry.char_height;
    for (int k = 0; k < n; ++k) {
        const float* v = regions + 4 * k;
        if (header->dim_code == 2) {
            int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            if (value_to_pixel(header, region, 2, rect->x, fx, v[0], &x1) != 0 ||
                value_to_pixel(header, region, 2, rect->x, fx, v[1], &x2) != 0 ||
                value_to_pixel(header, region, 1, rect->y, fy, v[2], &y1) != 0 ||
                value_to_pixel(header, region, 1, rect->y, fy, v[3], &y2) != 0)
                continue;
            // The ends may come in either order, or be turned round by the axis direction, so they
            // are sorted before the edge tests.
            if (x1 > x2) std::swap(x1, x2);
            if (y1 > y2) std::swap(y1, y2);
            // A box that touches or crosses the edge is left out whole, while the bars of a 1D
            // spectrum below are cut to the rectangle.
            if (x1 <= rect->x || x2 >= rect->x + rect->w || y1 <= rect->y || y2 >= rect->y + rect->h) continue;
            gr_draw_rect(x1, y1, x2, y2);
            continue;
        }
        int32_t x1 = 0, x2 = 0;
        if (value_to_pixel(header, region, 2, rect->x, fx, v[0], &x1) != 0 ||
            value_to_pixel(header, region, 2, rect->x, fx, v[1], &x2) != 0)
            continue;
        if (x1 > x2) std::swap(x1, x2);
        if (x2 < rect->x || x1 > rect->x + rect->w) continue;
        x1 = std::max(x1, rect->x);
        x2 = std::min(x2, rect->x + rect->w);
        const int bottom = rect->y + 30;
        // Six text rows stay free at the top, and the height varies in steps of 3 so that
        // neighbouring bars can be told apart. With rect->y = 0, h = 400 and 15 pixel rows, the
        // tops are 310, 313, 316 and 319, then 310 again.
        int top = rect->y + rect->h - 6 * line + 3 * (k % 4);
        // Keeps a short bar in a low rectangle. With rect->y = 0, h = 80 and 15 pixel rows, the
        // first top would be -10; it becomes 40, ten above the bottom line.
        if (top < 10 && rect->h >= 40) top = bottom + 10;
        for (int y = bottom; y <= top; ++y) {
            gr_move_to(x1, y);
            gr_line_to(x2, y);
        }
    }
    gr_set_colour(colour);
}

// Copies the viewer's current display settings into an object and its newest data set. The data
// set must already be counted in data_set_count, as the last slot is the one filled; earlier slots
// keep their settings.
void apply_display_options(ViewerState* s, ViewerObject* o) {
    if (s == nullptr || o == nullptr || o->data_set_count <= 0) return;
    const ViewerDisplayOptions& d = s->display;
    DataSetSlot& slot = o->data_sets[o->data_set_count - 1];
    o->visible = 1;
    o->background = 1;
    o->frame = d.frame;
    slot.legend_mode = d.file_names;
    o->info = d.info;
    o->title = d.title;
    o->axes_mode = d.axes_mode;
    o->cursor_text = d.cursor_text;
    o->line_width = d.line_width;
    // This is a pointer into the viewer state, not a copy: later colour changes show in the
    // object, and the state has to live as long as the link is used.
    o->colour_link = &s->colours;
    const ObjectKind kind = plain_kind(o);
    // Cleared for every kind first; the 1D case below is the one that sets them from the viewer.
    set_integral_display_flags(o, o->data_set_count - 1, IntegralDisplayFlags{});
    auto peaks = [&]() { std::copy(std::begin(s->peak_flags), std::end(s->peak_flags), slot.peak_flags); };
    auto settings = [&]() { pattern_options_from_viewer(&o->pattern_options, s); };
    auto molecule = [&]() {
        o->show_molecule = s->show_molecule;
        o->molecule_corner = s->molecule_corner;
    };
    switch (kind) {
        case kKind1D:
            peaks();
            settings();
            molecule();
            set_integral_display_flags(o, o->data_set_count - 1,
                                       IntegralDisplayFlags{s->integral_flags[0], s->integral_flags[1]});
            std::copy(std::begin(s->multiplet_flags), std::end(s->multiplet_flags), slot.multiplet_flags);
            // The scaling region differs by kind: a 1D object takes two limits, a 2D object the
            // whole 2D array. Kinds that set the mode to 0 copy no region.
            o->scaling_mode = d.scaling_mode;
            o->scaling.region_1d[0] = d.scaling.region_1d[0];
            o->scaling.region_1d[1] = d.scaling.region_1d[1];
            break;
        case kKind2D:
            peaks();
            settings();
            molecule();
            o->scaling_mode = d.scaling_mode;
            std::copy(std::begin(d.scaling.region_2d), std::end(d.scaling.region_2d), o->scaling.region_2d);
            break;
        case kKind3D:
        case kKind4D:
            peaks();
            settings();
            molecule();
            break;
        case kKindGeneric:
        case kKindMs2D:
            peaks();
            settings();
            molecule();
            o->scaling_mode = 0;
            break;
        case kKindUv1D:
        case kKindChromatogram:
        case kKindMs1D:
            peaks();
            molecule();
            o->scaling_mode = 0;
            break;
        case kKindUv2D:
        case kKindHistogram:
            o->scaling_mode = 0;
            break;
        // Other kinds keep the common options set above and nothing more.
        default:
            break;
    }
}

// --- mouse ----------------------------------------------------------------------------------------

void window_mouse_cb(ShellRecord* shell, int, int x, int y, int state, int, int wheel_steps) {
    // The state is compared as a whole with these values, so a press that comes with any further
    // bit counts as neither.
    constexpr int kLeftPress = kButtonPressBit | 0x1;
    constexpr int kRightPress = kButtonPressBit | 0x2;
    clear_start_hint_once();
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    // The pointer position with y counted upwards.
    const int height = plat::client_rect(shell->drawing_child).height;
    // In a drawing area 600 high, y = 50 becomes 550. The position is stored before the test for
    // an interactive command, so it is up to date in that case too.
    s->popup.x = x;
    s->popup.y = height - y;
    // An interactive command reads the mouse itself.
    if (s->command_state & (kCommandInteractive | kCommandInteractive2)) return;
    if (s->object_count == 0) {
        // An empty window answers only a right press, and only when a tool is running; all other
        // events end here.
        if (tool_id() != 0 && state == kRightPress)
            show_object_popup(shell, s->popup.x, s->popup.y, start_popup_table(), &s->popup, nullptr);
        return;
    }
    // The wheel is tested first. An event with the wheel bit but no steps goes on to the button
    // tests.
    if ((state & kWheelBit) && wheel_steps != 0) mouse_wheel_turn(shell, wheel_steps);
    else if (state == kRightPress) mouse_right_press(shell, s->popup.x, s->popup.y);
    else if (state == kLeftPress) mouse_left_press(shell, s->popup.x, s->popup.y);
}

void clear_start_hint_once(void) {
    if (!g_start_hint_cleared) restore_message_line();
}

namespace {

// What the scrollbar callbacks read of the current object: the number of
// points along the bar and the displayed range [first, last] on it.
struct ScrollReference {
    int n = 0;
    int first = 0;
    int last = 0;
};

// Finds the axis that a scrollbar moves along; bar 0 is the horizontal one, any other the
// vertical. The output may be used only when the result is true, since it can be partly written
// before a zero point count is refused.
bool scroll_reference(ViewerState* s, int bar, ScrollReference* out) {
    if (s == nullptr || s->object_count < 1 || s->current == nullptr) return false;
    ViewerObject* o = s->current;
    // An attached object is shown on its parent's axes, so the parent's region counts. If no
    // parent is found, the object itself is used.
    if (o->attached_marker != 0)
        if (ViewerObject* parent = parent_of_attached(s, o)) o = parent;
    const int i = first_current_data_set(o);
    if (i < 0) return false;
    const int k = o->kind & ~kKindFlag;
    const SpectrumHeader* h = nullptr;
    const Region* r = nullptr;
    bool two_d = (k & 0x5244) != 0;
    // A cube scrolls in the plane now shown. The index is checked before it selects one of the
    // three plane headers, and a plane has two axes whatever the kind mask said.
    if (k & (kKind3D | kKind4D)) {
        DataSet3D* cube = object_cube(o, i);
        if (cube == nullptr || !cube_plane_shown(cube) || cube->current_plane < 0 || cube->current_plane > 2)
            return false;
        h = &cube->plane_headers[cube->current_plane];
        r = &cube->plane_regions[cube->current_plane];
        two_d = true;
    } else {
        // A kind in neither mask has no range to scroll.
        if (!two_d && (k & 0x2d22) == 0) return false;
        h = object_data_header(o, i);
        r = object_data_region(o, i);
    }
    if (h == nullptr || r == nullptr) return false;
    // Columns are the second size of a 2D header but the first of a 1D one. With SI = {512, 2048}
    // in 2D, the horizontal bar covers 2048 points and the vertical one 512.
    if (bar == 0) {
        out->n = two_d ? h->SI[1] : h->SI[0];
        out->first = r->first_col;
        out->last = r->last_col;
    } else {
        // A spectrum with one axis has no vertical scroll range.
        if (!two_d) return false;
        out->n = h->SI[0];
        out->first = r->first_row;
        out->last = r->last_row;
    }
    return out->n > 0;
}

// Falls back to the state of the root viewer for a window without its own. The result can still be
// null, which scroll_reference turns into false.
ViewerState* scroll_state(ShellRecord* window) {
    if (ViewerState* s = shell_viewer_state(window)) return s;
    return get_viewer_root()->state.get();
}

}  // namespace

// Converts a scrollbar position in pixels to a shift in points. The result is 1 when a shift was
// found, else 0 with the output left untouched; the output pointer may be null when just the
// answer is wanted.
int scrollbar_shift(ViewerState* state, int bar, int position, int* shift) {
    ScrollReference ref;
    if (!scroll_reference(state, bar, &ref)) return 0;
    const double size = bar == 0 ? g_draw_geometry.inner_width : g_draw_geometry.inner_height;
    if (size <= 0.0) return 0;
    const double per_point = size / ref.n;  // pixels per point, never an integer quotient
    // With 500 pixels for 1000 points, position 100 stands for point 200; a display that starts at
    // 150 then shifts by 50. The vertical bar counts from the other end: the same position gives
    // 1000 - 200 = 800, and with a last row of 900 the shift is 100.
    int value = 0;
    if (bar == 0) value = truncate_held<int>(std::trunc(position / per_point) - ref.first);
    else value = truncate_held<int>(ref.last - std::trunc(ref.n - position / per_point));
    if (shift) *shift = value;
    return 1;
}

// A position that cannot be converted sends no command, so the display stays as it is. The
// vertical callback works in the same way.
void hscroll_cb(ShellRecord* window, int position) {
    int shift = 0;
    if (scrollbar_shift(scroll_state(window), 0, position, &shift))
        display_command(window, kDisplayHScroll, shift);
}

void vscroll_cb(ShellRecord* window, int position) {
    int shift = 0;
    if (scrollbar_shift(scroll_state(window), 1, position, &shift))
        display_command(window, kDisplayVScroll, shift);
}

// --- display set-up of a new data set ----------------------------------------------------------------

void region_from_request(const SpectrumHeader* h, Region* region, const float* range) {
    // Turns a requested range in axis units into points, with the column limits first and the row
    // limits after them. The whole spectrum is stored at the start, so each early return below
    // leaves a usable region.
    if (h == nullptr || region == nullptr) return;
    const bool two_d = h->dim_code == 2;
    const int32_t rows = two_d ? h->SI[0] : 1;
    const int32_t columns = two_d ? h->SI[1] : h->SI[0];
    const Region whole{1, rows, 1, columns};
    *region = whole;
    if (range == nullptr) return;
    // Infinity or NaN cannot be converted to a point, so one such limit gives up the whole
    // request.
    for (int k = 0; k < (two_d ? 4 : 2); ++k)
        if (!std::isfinite(range[k])) return;
    int32_t c1 = 0, c2 = 0, r1 = 0, r2 = 0;
    if (unit_value_to_point_int(h, 2, range[0], &c1) != 0 || unit_value_to_point_int(h, 2, range[1], &c2) != 0)
        return;
    // The limits may come in either order, and an axis may run from high to low values; the region
    // needs first before last.
    if (c1 > c2) std::swap(c1, c2);
    if (two_d) {
        if (unit_value_to_point_int(h, 1, range[2], &r1) != 0 || unit_value_to_point_int(h, 1, range[3], &r2) != 0)
            return;
        if (r1 > r2) std::swap(r1, r2);
    } else {
        // In a 1D spectrum the rows of a requested region repeat its columns; this is why row_size
        // below is the column count there.
        r1 = c1;
        r2 = c2;
    }
    if (c1 < 1 || (two_d && r1 < 1) || c2 - c1 >= columns) return;
    Region r{r1, r2, c1, c2};
    const int32_t row_size = two_d ? rows : columns;
    // Adds three points on each side where there is room. In 1024 columns, 500 to 600 becomes 497
    // to 603, while 3 to 1022 stays as it is because neither end has three points to spare.
    if (r.first_row > 3) r.first_row -= 3;
    if (r.first_col > 3) r.first_col -= 3;
    if (r.last_row <= row_size - 3) r.last_row += 3;
    if (r.last_col <= columns - 3) r.last_col += 3;
    // A request past the last point stays inside the data.
    r.last_col = std::min(r.last_col, columns);
    r.last_row = std::min(r.last_row, row_size);
    // A request wholly past the data ends here: 1100 to 1200 in 1024 columns becomes 1097 to 1024
    // after the cut, so the whole spectrum stays.
    if (r.first_col > r.last_col || r.first_row > r.last_row) return;
    *region = r;
}

// Inner rulers are drawn inside the data rectangle, so the trace starts higher with them: a
// character height of 12 gives 36 instead of 12.
void set_trace_offset(const ViewerObject* o, TraceView* t) {
    if (o == nullptr || t == nullptr) return;
    const float ch = static_cast<float>(g_draw_geometry.char_height);
    t->baseline_default = o->axes_mode == 1 ? ch * 3.0f : ch;
}

// Gives the factor that carries a display scale from a to b; scales of 8 and 2 give 4. Where no
// ratio can be formed the result is 1, which leaves the scale unchanged.
double intensity_ratio(SpectrumHeader* a, SpectrumHeader* b) {
    if (a == nullptr || b == nullptr) return 1.0;
    const double sb = fb_intensity_scale(b);
    return sb == 0.0 ? 1.0 : fb_intensity_scale(a) / sb;
}

// Fits the newest trace to the data sets already in the object; a first data set has nothing to
// follow. The alignment comes before the trace takes its region and height, as it works on the
// object's data sets.
void overlay_trace_setup(ViewerObject* o, TraceView* t, const Region& region, SpectrumHeader* header,
                         int32_t source_index) {
    if (o == nullptr || t == nullptr || o->data_set_count <= 1) return;
    const int last = o->data_set_count - 1;
    align_overlay_data_sets(o);
    trace_set_region(&region, t);
    t->rect[3] = o->data_sets[last].rect.h;
    const int cur = current_of(o);
    // The current data set is the new one itself, so there is no other scale to take over.
    if (cur == last) return;
    const TraceView* ct = object_1d_data(o, cur);
    // A spectrum from a base laid over one that is not from a base gets its own scale instead of
    // the current trace's. The range is set first, because the autoscale works on the trace as it
    // stands.
    if (!data_set_in_spectra_base(o, cur) && data_set_in_spectra_base(o, last)) {
        t->first = region.first_col;
        t->last = region.last_col;
        trace_autoscale(t);
    } else if (ct != nullptr) {
        float scale = ct->scale;
        // A negative source index takes the current scale as it is; otherwise it is corrected by
        // the intensity ratio of the two spectra.
        if (source_index >= 0) scale *= static_cast<float>(intensity_ratio(object_data_header(o, cur), header));
        t->scale = scale;
    }
}

// Gives the trace the vector's storage, so the vector must reach its final size before
// trace_create. It is only ever enlarged, with zeros at the end, and a negative size counts as 0.
// Both a lack of memory and a failed creation give -1.
int create_trace_on_points(TraceView* trace, std::vector<int32_t>& points, int32_t size) {
    const std::size_t n = static_cast<std::size_t>(std::max(size, 0));
    try {
        if (points.size() < n) points.resize(n, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return trace_create(trace, points.data()) != 0 ? -1 : 0;
}

// Prepares the last data set of the object, which must already be in place as a 1D record;
// otherwise the result is -1. The steps build on each other: the trace is created first, then gets
// its scale and geometry, then the requested range, and last the overlay corrections, which may
// replace the scale.
int init_1d_trace(ViewerState* s, ViewerObject* o, const int* colour, const float* range) {
    auto* d = last_record<DataSet1D>(o);
    if (s == nullptr || d == nullptr) return -1;
    const int last = o->data_set_count - 1;
    DataSetSlot& slot = o->data_sets[last];
    // The trace on the point array.
    o->display_switch = 1;
    // Taken before the trace is created, so that a foreground colour set earlier can still be
    // recognised below.
    const int keep_colour = d->trace.colour;
    if (create_trace_on_points(&d->trace, d->points, d->header.SI[0]) != 0) return -1;
    TraceView& t = d->trace;
    // Loaded state, drawing mode and zero line.
    t.loaded = io_data_in_sql(&d->header) ? 0 : (d->source_index != 0 ? 1 : 0);
    t.mode = o->display_switch != 0 && s->display.dots ? 6 : 1;
    t.baseline_fraction = 0.0f;
    t.zero_line = s->display.zero_line;
    // Colour: the given one, a kept foreground colour or the next of the table.
    if (colour != nullptr) {
        t.colour = *colour;
        slot.colour = *colour;
    } else if (keep_colour != 0 && keep_colour == s->colours.draw) {
        t.colour = keep_colour;
    } else {
        // The position in the object picks the table entry, so the data sets of an overlay step
        // through the colours.
        t.colour = color_cycle_entry(o->data_set_count - 1, s->colour_table, 256);
        slot.colour = t.colour;
    }
    set_trace_offset(o, &t);
    // The scale of the last object of the same kind, by intensity ratio.
    for (int k = s->object_count - 1; k >= 0; --k) {
        ViewerObject* other = s->objects[k].get();
        if (other == nullptr || other == o || plain_kind(other) != plain_kind(o)) continue;
        const int c = current_of(other);
        TraceView* ot = object_1d_data(other, c);
        // A trace gets its data_set link further down in this function, so one whose set-up has
        // not come that far is passed over and the search goes on to older objects.
        if (ot == nullptr || ot->data_set == nullptr) continue;
        // Equal signals should look equally high in both objects. A scale of 2 there and an
        // intensity ratio of 4 give a scale of 8 here. The first match, which is the newest
        // object, ends the search.
        t.scale = ot->scale * static_cast<float>(intensity_ratio(object_data_header(other, c), &d->header));
        break;
    }
    // Trace geometry over the requested region.
    trace_on_2d(nullptr, &d->header, nullptr, &slot.rect, &t, kTraceComputeOnly);
    t.data_set = &d->header;
    region_from_request(&d->header, &d->region, range);
    t.first = d->region.first_col;
    t.last = d->region.last_col;
    // The range has changed since the geometry was computed above, so what the trace worked out
    // for the old range must not be used again.
    trace_invalidate(&t);
    // Overrides the mode chosen from the dots setting above, so it has to come after it.
    if (d->header.DataTypeCode == 0x80000) t.mode = 4;
    overlay_trace_setup(o, &t, d->region, &d->header, d->source_index);
    // Label and handlers.
    make_data_set_label(o, last);
    o->draw_handler = draw_traces;
    o->plot_handler = plot_object_1d;
    if (d->header.DataTypeCode == 0x80000) {
        o->summary_handler = lcms_info;
    } else if (d->header.DataTypeCode == 0x200000) {
        const int32_t sub = dataset_subtype(&d->header);
        // Accepts a single set bit from 2 to 2048: for 64, 64 & 63 is 0 and it passes, while 96 &
        // 95 is 64 and fails. Any other value leaves the summary handler as it was.
        if (sub >= 2 && sub <= 2048 && (sub & (sub - 1)) == 0) o->summary_handler = mixed_axis_info;
    } else {
        o->summary_handler = nmr_info;
    }
    return 0;
}

