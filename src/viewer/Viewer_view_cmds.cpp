/*
 * Interactive commands that change which part of a spectrum is shown and how it is scaled or
 * shifted, run on the current object of the window's ViewerState. A command checks the object's
 * kind, claims the command state through CommandFrame and then either opens a form or lets
 * follow_pointer turn pointer movements into small steps. New regions go through apply_region,
 * which stores the region, rereads the data and brings the overlaid data sets into line. Depending
 * on the zoom and scale correlation settings, other listed objects follow. The changes are made in
 * place in regions, contour levels, trace settings and header axis values, so a redraw must come
 * after them.
 */
#include "viewer/Viewer_view_cmds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "data/fb_lib.h"
#include "display/contour_lib.h"
#include "display/display_lib.h"
#include "display/mouse_lib.h"
#include "display/multi_window.h"
#include "forms/edit_lib_2.h"
#include "forms/edit_lib_4.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "tools/Viewer_algebra.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_display.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_popup_cmds.h"
#include "viewer/Viewer_setup_2d.h"
#include "viewer/Viewer_window.h"

namespace {

constexpr int kViewAllSpectrumKinds = 0x7f7e;
constexpr int kScalableKinds = 0x3ffe;
constexpr int kExactZoomKinds = 0x7c7e;
constexpr int kCorrelatedKinds = 0x7f2e;
constexpr int kTraceKinds = kKind1D | kKindUv1D | kKindChromatogram | kKindMs1D | kKindLoading;
constexpr int kZoom10Kinds = kKind1D | kKindUv1D | kKindChromatogram | kKindMs1D;
constexpr int kColumnZoomKinds = kKind2D | kKindUv2D | kKindGeneric | kKindMs2D | kKindStatPlot;
constexpr int kContourRegionKinds = kKind2D | kKindUv2D | kKindGeneric;
constexpr int kShift2DKinds = kKind2D | kKind3D | kKindUv2D | kKindGeneric | kKindMs2D;
constexpr int kStatRowsSubKind = 64;
constexpr int kLimitMargin = 20;
constexpr float kScaleStep = 1.1f;
constexpr double kContourUpFactor = 1.1;
// Nearly the inverse of kContourUpFactor (1 / 1.1), so one step up followed by one step down
// brings the contour levels back to almost the same values. Change the two factors together.
constexpr double kContourDownFactor = 0.90909094;
constexpr int32_t kContourDownLimit = 10;
constexpr const char* kNotForObject = "Command is not available for this type of object";
constexpr const char* kCubeMessage = "First display the spectrum as a 3D object\nor select and display a 2D plane.";
constexpr const char* kExactZoomKey = "exact_zoom";

// Strips kKindFlag so that the result can be compared with == as well as tested against masks. A
// null object gives 0, which matches no mask.
int view_plain(const ViewerObject* o) { return o != nullptr ? (o->kind & ~kKindFlag) : 0; }

ShellRecord* shell_of(void* client_data) { return static_cast<ShellRecord*>(client_data); }

// Turns an object pointer into the list index that draw_object expects. An object that is not in
// the list gives -1, and redraw_listed_object then draws nothing.
int index_of(const ViewerState* s, const ViewerObject* o) {
    for (int k = 0; k < s->object_count; ++k)
        if (s->objects[k].get() == o) return k;
    return -1;
}

void redraw_listed_object(ShellRecord* window, const ViewerState* s, const ViewerObject* o) {
    const int k = index_of(s, o);
    if (k >= 0) draw_object(window, k);
}

// Limits the setting to 1..3, so a zero or negative value can neither stop a pointer step nor
// reverse it.
int sensitivity(const ViewerState* s) { return std::clamp(s->mouse_sensitivity, 1, 3); }

// Loops over data_sets use this capped count instead of the raw field, which keeps their index
// below kMaxDataSets.
int data_set_count(const ViewerObject* o) { return std::min(o->data_set_count, kMaxDataSets); }

// Here k is a data set index or kAllObjects, which stands for every data set of the object.
bool takes_part(int k, int j) { return k == kAllObjects || k == j; }

// The plane a 3D data set shows, null while the cube or nothing is shown.
DataSet3D* shown_plane(ViewerObject* o, int i) {
    DataSet3D* cube = object_cube(o, i);
    // current_plane indexes plane_regions and plane_headers in the callers, so a value outside
    // 0..2 is treated like a cube without a plane.
    if (cube == nullptr || !cube_plane_shown(cube) || cube->current_plane < 0 || cube->current_plane > 2)
        return nullptr;
    return cube;
}

// The command state for the length of one command; the message line is
// restored whatever way the command ends.
class CommandFrame {
public:
    // The result of begin_command is kept, because a command that was refused must not end the
    // state of the one already running. Callers have to test claimed() and return when it is
    // false.
    CommandFrame(ShellRecord* window, int mask, int allowed)
        : window_(window), claimed_(begin_command(window, mask, allowed) != 0) {}
    ~CommandFrame() {
        // The message line is restored even when the claim failed; end_command runs only for a
        // successful claim. Copying is deleted so that one claim is ended once.
        restore_message_line();
        if (claimed_) end_command(window_);
    }
    CommandFrame(const CommandFrame&) = delete;
    CommandFrame& operator=(const CommandFrame&) = delete;
    bool claimed() const { return claimed_; }

private:
    ShellRecord* window_;
    bool claimed_;
};

// The rectangle less a fifth of its width and height on each side.
GrRect inner_area(const GrRect& r) { return GrRect{r.x + r.w / 5, r.y + r.h / 5, r.w - 2 * (r.w / 5), r.h - 2 * (r.h / 5)}; }

// The borders count as inside. With x = 120 and w = 360, both 120 and 480 are accepted.
bool inside(const GrRect& r, int x, int y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

// Moves the pointer to the centre of rect, waits for the left click inside
// it with the prompt and calls step(dx, dy) for each pointer movement inside
// limits while the left button stays pressed (y up). A pointer outside the
// limits is put back to the centre and that movement is skipped. ESC ends.
void follow_pointer(const GrRect& rect, const GrRect& limits, const char* prompt,
                    const std::function<void(int, int)>& step) {
    // An empty rectangle has no place to click, so the function returns before it moves the
    // pointer or shows the prompt.
    if (rect.w <= 0 || rect.h <= 0) return;
    const int cx = rect.x + rect.w / 2;
    const int cy = rect.y + rect.h / 2;
    gr_pointer_into_rect(&rect);
    gr_warp_pointer(cx, cy);
    mouse_wait_click_in_window(&rect, prompt);
    // The start position is read after the click, not taken from the centre, because the user may
    // have moved within the rectangle while the prompt was waiting. Otherwise the first step would
    // contain that movement.
    int last_x = gr_pointer_x();
    int last_y = gr_pointer_y();
    while (mouse_poll_button() == 0) {
        if (gr_wait_event(3) == kEventEscape) return;
        const int x = gr_pointer_x();
        const int y = gr_pointer_y();
        // Negative coordinates and an unchanged position produce no step, so step is not called
        // with both differences zero.
        if (x < 0 || y < 0 || (x == last_x && y == last_y)) continue;
        if (!inside(limits, x, y)) {
            // Putting the pointer back lets a long drag go on without end. The last position must
            // become the centre as well, or the jump back would arrive at step as a large movement
            // in the opposite direction.
            gr_warp_pointer(cx, cy);
            last_x = cx;
            last_y = cy;
            continue;
        }
        step(x - last_x, y - last_y);
        last_x = x;
        last_y = y;
    }
}

// The reference of an alignment: data set i of o.
DisplayAlignContext reference_of(ViewerObject* o, int i) {
    // The last member stays null here. Callers copy the context for each follower and point
    // aligned to that data set's own flag, so one reference serves many data sets.
    return DisplayAlignContext{object_data_header(o, i), object_data_region(o, i), object_data_rect(o, i), nullptr};
}

// The trace or the display block of data set j after its region changed.
void refresh_data_set(ViewerObject* o, int j) {
    const int kind = view_plain(o);
    Region* r = object_data_region(o, j);
    if (kind & (kTraceKinds | kKindHistogram)) {
        TraceView* t = object_1d_data(o, j);
        if (t == nullptr || r == nullptr) return;
        // A histogram takes the new region with its scale unchanged, while the other trace kinds
        // use the call without that restriction.
        if (kind == kKindHistogram) trace_set_region_keep_scale(r, t);
        else trace_set_region(r, t);
    } else if (kind & (kContourRegionKinds | kKindMs2D)) {
        // The display block of a 2D set, the map of an LC-MS run.
        reread_2d_region(o, j);
    } else if ((kind & (kKind3D | kKind4D)) && shown_plane(o, j) != nullptr) {
        reread_shown_plane(o, j);
    }
}

// Data set i of o shows region; the other data sets follow it.
void apply_region(ViewerObject* o, int i, const Region& region) {
    // For 3D and 4D data the region belongs to the shown plane, not to the data set as a whole.
    // When no plane is shown, the region is not stored.
    if ((view_plain(o) & (kKind3D | kKind4D)) != 0) {
        if (DataSet3D* cube = shown_plane(o, i)) cube->plane_regions[cube->current_plane] = region;
    } else if (Region* r = object_data_region(o, i)) {
        *r = region;
    }
    // The flag marks data set i as having a valid region before align_overlay_data_sets runs.
    // After the alignment, the other data sets are refreshed only if their own flag is set, so
    // those that could not follow are not reread.
    o->data_sets[i].aligned = 1;
    refresh_data_set(o, i);
    align_overlay_data_sets(o);
    for (int j = 0; j < data_set_count(o); ++j)
        if (j != i && o->data_sets[j].aligned) refresh_data_set(o, j);
}

// Whether another object follows a new region of the current one.
bool follows_zoom(ViewerState* s, const ViewerObject* current, const ViewerObject* other) {
    const int kind = view_plain(other);
    if (other == current || other->attached_marker != 0 || (kind & kCorrelatedKinds) == 0) return false;
    // Statistics plots of different sub_kind are kept apart even when every object is to follow,
    // since their rows and columns need not mean the same.
    if (kind == kKindStatPlot && (view_plain(current) != kKindStatPlot || other->sub_kind != current->sub_kind))
        return false;
    // Mode 1 lets any suitable kind follow, mode 2 only objects of the same kind as the current
    // one. Other values switch following off.
    const int zoom = zoom_correlation(s);
    return zoom == 1 || (zoom == 2 && kind == view_plain(current));
}

}  // namespace

// --- object choice and the new region ------------------------------------------------------------

ViewerObject* choose_object(ShellRecord* window, ViewerState* s) {
    // With a single object no click is asked for. With several, the picked object is also
    // selected, because the callers go on with s->current and use the returned pointer just to see
    // whether there is an object.
    if (s == nullptr || s->object_count == 0) return nullptr;
    if (s->object_count == 1) return s->current != nullptr ? s->current : s->objects[0].get();
    ViewerObject* o = pick_rectangle(window, 0x7fff, "Left click to a suitable object");
    if (o != nullptr) select_object_ptr(s, o);
    return o;
}

void set_display_region(ShellRecord* window, ViewerObject* o, const SpectrumHeader* header, const Region* region,
                        int i) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || o == nullptr || header == nullptr || region == nullptr || i < 0 || i >= data_set_count(o))
        return;
    // The caller's pointer may refer to a region that the calls below overwrite. The copy keeps
    // the values fixed while the other objects are aligned to them.
    const Region shown = *region;
    apply_region(o, i, shown);
    for (int k = 0; k < s->object_count; ++k) {
        ViewerObject* other = s->objects[k].get();
        if (other == nullptr || !follows_zoom(s, o, other)) continue;
        // An object without a current data set is represented by its first one. The range test
        // further down drops objects that have no data sets.
        const int j = std::max(first_current_data_set(other), 0);
        const SpectrumHeader* h = object_data_header(other, j);
        const Region* r = object_data_region(other, j);
        if (h == nullptr || r == nullptr || j >= data_set_count(other)) continue;
        Region aligned = *r;
        // The alignment works on a copy, so an object whose axes cannot be matched keeps its
        // region and is left out.
        if (window_align_region(header, h, &shown, &aligned, nullptr, nullptr, 1) != 1) continue;
        apply_region(other, j, aligned);
    }
    update_hscrollbar(window);
    update_vscrollbar(window);
    draw_object(window, kAllObjects);
}

// --- zoom ------------------------------------------------------------------------------------------

void define_region_with_mouse(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || choose_object(window, s) == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kViewAllSpectrumKinds, kPlaneRuleAny, nullptr);
    const int i = first_current_data_set(o);
    if (o == nullptr || i < 0) return;
    if (view_plain(o) & (kKind3D | kKind4D)) {
        const int plane = current_plane(o, i);
        if (plane == kPlaneNone) {
            msg_info(kCubeMessage);
            return;
        }
        // exact_zoom claims the command state itself, so it is called before a CommandFrame is
        // opened here.
        if (plane == kPlaneCube) {
            exact_zoom(window);
            return;
        }
    }
    CommandFrame frame(window, kCommandInteractive, kCommandBusy | kCommandInteractive2);
    if (!frame.claimed()) return;
    SpectrumHeader* h = object_data_header(o, i);
    Region* r = object_data_region(o, i);
    const GrRect* rect = object_data_rect(o, i);
    if (h == nullptr || r == nullptr || rect == nullptr) return;
    // The mouse routine edits a copy. When the selection is cancelled, the shown region is
    // untouched and nothing is reread or redrawn.
    Region box = *r;
    if (mouse_define_zoom_region(h, &box, rect, 0) == 1) set_display_region(window, o, h, &box, i);
}

// Fills both entries with the axis units for the form, in the order of its value pairs. They start
// as empty strings, so an unknown data type or a null header still gives valid pointers. For
// example, type 2048 gives "min" and "nm".
void exact_zoom_units(const SpectrumHeader* h, const char* units[2]) {
    units[0] = units[1] = "";
    if (h == nullptr) return;
    auto set = [&](const char* a, const char* b) {
        units[0] = a;
        units[1] = b;
    };
    switch (h->DataTypeCode) {
        case 1:
        case 64: set("ppm", "ppm"); return;
        case 2: set("nm", "nm"); return;
        case 4:
        case 0x80000: set("u", "u"); return;
        case 32: set("ppm", "s"); return;
        case 1024: set("min", "min"); return;
        case 2048: set("min", "nm"); return;
        case 4096:
        case 0x100000: set("u", "min"); return;
        // This type does not determine the units by itself, so control leaves the first switch and
        // the subtype decides. Subtype 4, for example, gives "ppm" and "u".
        case 0x200000: break;
        default: return;
    }
    switch (dataset_subtype(h)) {
        case 2:
        case 8: set("ppm", "N"); return;
        case 4: set("ppm", "u"); return;
        case 16: set("ppm", "min"); return;
        case 32: set("u", "u"); return;
        case 64: set("u", "ppm"); return;
        case 128: set("u", "N"); return;
        case 256: set("u", "min"); return;
        case 512: set("min", "min"); return;
        case 1024: set("min", "ppm"); return;
        case 2048: set("min", "u"); return;
        default: return;
    }
}

namespace {

// The plane ranges of each cube data set; the object is redrawn.
void exact_zoom_cube(ShellRecord* window, ViewerState* s, ViewerObject* o) {
    for (int i = 0; i < data_set_count(o); ++i) {
        DataSet3D* cube = object_cube(o, i);
        if (cube == nullptr) continue;
        // The form works on a copy, so cancelling it for one cube leaves that cube as it was and
        // the loop goes on with the next. Entries 0..2 hold the first points of the three axes and
        // entries 6..8 the last points.
        int32_t ranges[18];
        std::copy(std::begin(cube->cube_region), std::end(cube->cube_region), ranges);
        if (ask_plane_ranges(&cube->cube_header, ranges, "Select ROI from a 3D cube : ") != 1) continue;
        std::copy(std::begin(ranges), std::end(ranges), cube->cube_region);
        // The size follows from the inclusive limits: 11 to 74 gives 74 - 11 + 1 = 64 points.
        // Reversed limits would give zero or less, so the size is held at 1 or more. setup_3d_view
        // comes afterwards because it has to see the new region and sizes.
        for (int a = 0; a < 3; ++a) cube->cube_header.SI[a] = std::max(1, ranges[6 + a] - ranges[a] + 1);
        setup_3d_view(o, i);
    }
    redraw_listed_object(window, s, o);
}

// The last exact-zoom limits {first x, last x, first y, last y}: the setting,
// else the corners of the shown region. False when neither is there.
bool exact_zoom_limits(const SpectrumHeader* h, const Region* r, float v[4]) {
    // The NAN start values reveal a setting that was read only in part: unless all four numbers
    // are finite, the corners of the shown region are used instead.
    float read[4] = {NAN, NAN, NAN, NAN};
    if (settings_load(kExactZoomKey, "%f %f %f %f", &read[0], &read[1], &read[2], &read[3]) == 0 &&
        std::all_of(std::begin(read), std::end(read), [](float f) { return std::isfinite(f); })) {
        std::copy(std::begin(read), std::end(read), v);
        return true;
    }
    float c1[2] = {0.0f, 0.0f}, c2[2] = {0.0f, 0.0f};
    if (region_to_value_pair(h, r, c1, c2) != 0) return false;
    v[0] = c1[0];
    v[1] = c2[0];
    v[2] = c1[1];
    v[3] = c2[1];
    return true;
}

}  // namespace

void exact_zoom(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kExactZoomKinds, kPlaneRuleAny, nullptr);
    const int i = first_current_data_set(o);
    if (o == nullptr || i < 0) return;
    CommandFrame frame(window, kCommandBusy, kCommandInteractive2);
    if (!frame.claimed()) return;
    // The rest of the function needs a two-dimensional header and region. A cube is therefore
    // handled by its own form and a missing plane by a message, and both cases end here.
    if (view_plain(o) & (kKind3D | kKind4D)) {
        const int plane = current_plane(o, i);
        if (plane == kPlaneNone) msg_info(kCubeMessage);
        else if (plane == kPlaneCube) exact_zoom_cube(window, s, o);
        if (plane == kPlaneNone || plane == kPlaneCube) return;
    }
    SpectrumHeader* h = object_data_header(o, i);
    Region* r = object_data_region(o, i);
    float v[4] = {};
    if (h == nullptr || r == nullptr || !exact_zoom_limits(h, r, v)) return;
    const char* units[2];
    exact_zoom_units(h, units);
    // The limits are stored per axis as first and last, but the form and the conversion want one
    // array of firsts and one of lasts. For v = {10, 2, 8, 1}, firsts is {10, 8} and lasts is {2,
    // 1}.
    float firsts[2] = {v[0], v[2]};
    float lasts[2] = {v[1], v[3]};
    if (ask_exact_zoom(h->dim_code, firsts, lasts, units) != 1) return;
    // Written in the order in which exact_zoom_limits reads it, first and last of one axis and
    // then of the other. Changing one side alone would mix up the axes on the next call.
    settings_save(kExactZoomKey, "%f %f %f %f", firsts[0], lasts[0], firsts[1], lasts[1]);
    Region box = *r;
    const float c1[2] = {firsts[0], firsts[1]};
    const float c2[2] = {lasts[0], lasts[1]};
    // Success is 0 here, whereas the form above reports it with 1. Values typed by the user may
    // lie outside the data, so the region is clamped before it is applied.
    if (region_from_value_pair(h, &box, c1, c2) != 0) return;
    region_clamp(h, &box);
    set_display_region(window, o, h, &box, i);
}

namespace {

// One zoom step of data set i by factor (in: narrower).
void zoom_data_set(ViewerObject* o, int i, int factor, bool in) {
    const int kind = view_plain(o);
    Region* r = object_data_region(o, i);
    const SpectrumHeader* h = object_data_header(o, i);
    if (kind & (kKind3D | kKind4D)) {
        DataSet3D* cube = shown_plane(o, i);
        if (cube == nullptr) return;
        // Both the region and the header must be those of the shown plane, because the limits
        // below are checked against that header's column count.
        r = &cube->plane_regions[cube->current_plane];
        h = &cube->plane_headers[cube->current_plane];
    }
    if (r == nullptr) return;
    if (kind & (kZoom10Kinds | kKindHistogram)) {
        TraceView* t = object_1d_data(o, i);
        if (t == nullptr) return;
        if (kind & kZoom10Kinds) in ? trace_zoom_in_10(r, t, factor) : trace_zoom_out_10(r, t, factor);
        else in ? trace_zoom_in(r, t, factor) : trace_zoom_out(r, t, factor);
        return;
    }
    if ((kind & (kColumnZoomKinds | kKind3D | kKind4D)) == 0 || h == nullptr) return;
    // Each side moves by the same number of columns, so the centre stays in place. With columns
    // 101 to 1100 and factor 10, n is 999 / 10 = 99 and zooming in gives 200 to 1001. A step that
    // would cross the two ends or leave 1..SI[1] is dropped as a whole.
    const int n = (r->last_col - r->first_col) / factor;
    if (in && r->first_col + n < r->last_col - n) {
        r->first_col += n;
        r->last_col -= n;
    } else if (!in && r->first_col - n >= 1 && r->last_col + n <= h->SI[1]) {
        r->first_col -= n;
        r->last_col += n;
    } else {
        return;
    }
    refresh_data_set(o, i);
}

// The other data sets of o (all of other objects with the zoom correlation)
// follow data set i of o.
void zoom_followers(ShellRecord* window, ViewerState* s, ViewerObject* o, int i) {
    const DisplayAlignContext base = reference_of(o, i);
    for (int j = 0; j < data_set_count(o); ++j) {
        if (j == i) continue;
        DisplayAlignContext c = base;
        c.aligned = &o->data_sets[j].aligned;
        // The distance is zero: the call is made for the alignment to the reference in c, not for
        // a movement.
        shift_data_set(&c, o, j, object_data_rect(o, j), 0, 0);
    }
    // Any correlation mode other than 0 counts here, and the kinds are not compared as in
    // follows_zoom. Attached objects and molecules are passed over. The object o itself is left
    // for the caller to redraw.
    if (zoom_correlation(s) == 0) return;
    for (int k = 0; k < s->object_count; ++k) {
        ViewerObject* other = s->objects[k].get();
        if (other == nullptr || other == o || other->attached_marker != 0 || view_plain(other) == kKindMolecule) continue;
        for (int j = 0; j < data_set_count(other); ++j) {
            DisplayAlignContext c = base;
            c.aligned = &other->data_sets[j].aligned;
            shift_data_set(&c, other, j, object_data_rect(other, j), 0, 0);
        }
        draw_object(window, k);
    }
}

}  // namespace

void interactive_horizontal_zoom(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kViewAllSpectrumKinds, kPlaneRuleAny, nullptr);
    const int i = first_current_data_set(o);
    if (o == nullptr || i < 0) return;
    CommandFrame frame(window, kCommandInteractive, kCommandBusy | kCommandInteractive2);
    if (!frame.claimed()) return;
    const GrRect rect = o->rect;
    // The margin at the left and right makes follow_pointer put the pointer back before it leaves
    // the object, so the zoom can go on. An object from x = 100 with width 400 allows 120 to 480.
    const GrRect limits{rect.x + kLimitMargin, rect.y, rect.w - 2 * kLimitMargin, rect.h};
    follow_pointer(rect, limits, "Move cursor left/right", [&](int dx, int) {
        const int d = std::abs(dx) * sensitivity(s);
        if (d == 0) return;
        // A faster movement gives a smaller divisor and so a bigger step: 5 pixels at sensitivity
        // 2 give d = 10 and factor 10, a tenth of the width on each side. Above d = 100 the
        // division gives 0, and the lower bound of 1 prevents a division by zero in zoom_data_set.
        zoom_data_set(o, i, std::max(1, 100 / d), dx > 0);
        zoom_followers(window, s, o, i);
        redraw_listed_object(window, s, o);
        update_hscrollbar(window);
    });
}

void reset_horizontal_window(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kViewAllSpectrumKinds, kPlaneRuleAny, nullptr);
    const int i = first_current_data_set(o);
    if (o == nullptr || i < 0) return;
    CommandFrame frame(window, kCommandBusy, kCommandBusy | kCommandInteractive2);
    if (!frame.claimed()) return;
    // Data set i gets its full view first and without a reference. The others are then set
    // relative to it, so this order must be kept.
    show_overview(o, nullptr, i, 0);
    const DisplayAlignContext base = reference_of(o, i);
    for (int j = 0; j < data_set_count(o); ++j) {
        if (j == i) continue;
        DisplayAlignContext c = base;
        c.aligned = &o->data_sets[j].aligned;
        show_overview(o, &c, j, 0);
    }
    redraw_listed_object(window, s, o);
    if (zoom_correlation(s) != 0) {
        for (int k = 0; k < s->object_count; ++k) {
            ViewerObject* other = s->objects[k].get();
            if (other == nullptr || other == o || other->attached_marker != 0) continue;
            for (int j = 0; j < data_set_count(other); ++j) {
                DisplayAlignContext c = base;
                c.aligned = &other->data_sets[j].aligned;
                show_overview(other, &c, j, 1);
            }
            draw_object(window, k);
        }
    }
    update_hscrollbar(window);
}

// --- scaling ---------------------------------------------------------------------------------------

namespace {

// One scaling step of the current data sets of o (up: the pointer moved up).
void scale_object_step(ViewerObject* o, bool up) {
    if (o == nullptr) return;
    const int kind = view_plain(o);
    for (int j = 0; j < data_set_count(o); ++j) {
        // Only data sets marked as current are scaled, in contrast to interactive_vertical_scale,
        // where the argument k decides.
        if (!o->data_sets[j].current) continue;
        if (kind & (kTraceKinds | kKindHistogram)) {
            if (TraceView* t = object_1d_data(o, j)) up ? trace_scale_divide(t, kScaleStep) : trace_scale_multiply(t, kScaleStep);
        } else if (kind == kKindStatPlot) {
            up ? scale_up(kind, o->sub_kind, o, j, 10.0) : scale_down(kind, o->sub_kind, o, j, 10.0);
        } else if (ContourLevels* levels = object_contour_levels(o, j)) {
            // The contour levels move against the pointer: moving up lowers them, which brings out
            // weaker signals, just as dividing the trace scale enlarges a trace.
            if (up) contour_levels_scale_down(levels, kContourDownFactor, kContourDownLimit);
            else contour_levels_scale_up(levels, kContourUpFactor, kContourShiftLimit);
        }
    }
    // An attached object is scaled by the same step, and so is anything attached to that one. The
    // chain must therefore end with a null pointer.
    if (o->attached != nullptr) scale_object_step(o->attached, up);
}

}  // namespace

void scale_interactively(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    if (s->object_count > 1) choose_object(window, s);
    ViewerObject* o = check_current_object(s, s->current, kScalableKinds, kPlaneRuleAny, nullptr);
    if (o == nullptr) return;
    CommandFrame frame(window, kCommandInteractive, kCommandBusy | kCommandInteractive2);
    if (!frame.claimed()) return;
    const GrRect rect = o->rect;
    const GrRect limits{rect.x, rect.y + kLimitMargin, rect.w, rect.h - 2 * kLimitMargin};
    follow_pointer(rect, limits, "Move cursor up/down", [&](int, int dy) {
        if (dy == 0) return;
        scale_object_step(o, dy > 0);
        redraw_listed_object(window, s, o);
        // The correlation is read at each step. Mode 2 restricts the followers to objects of the
        // same kind, while other nonzero values include all that are not attached.
        const int correlation = scale_correlation(s);
        if (correlation == 0) return;
        for (int k = 0; k < s->object_count; ++k) {
            ViewerObject* other = s->objects[k].get();
            if (other == nullptr || other == o || other->attached_marker != 0) continue;
            if (correlation == 2 && view_plain(other) != view_plain(o)) continue;
            scale_object_step(other, dy > 0);
            draw_object(window, k);
        }
    });
}

void interactive_vertical_scale(ShellRecord* window, int k) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kScalableKinds, kPlaneRuleAny, nullptr);
    if (o == nullptr) return;
    CommandFrame frame(window, kCommandInteractive, kCommandBusy | kCommandInteractive2);
    if (!frame.claimed()) return;
    // The sensitivity changes the factor for one movement: 1 gives 1.21, 2 gives 1.32 and 3 gives
    // 1.43. The distance moved has no influence, only its direction.
    const double factor = (sensitivity(s) / 10.0 + 1.0) * 1.1;
    follow_pointer(o->rect, inner_area(o->rect), "Move cursor up/down", [&](int, int dy) {
        if (dy == 0) return;
        for (int j = 0; j < data_set_count(o); ++j) {
            if (!takes_part(k, j)) continue;
            if (dy > 0) scale_up(o->kind, o->sub_kind, o, j, factor);
            else scale_down(o->kind, o->sub_kind, o, j, factor);
        }
        redraw_listed_object(window, s, o);
    });
}

// --- shifts ----------------------------------------------------------------------------------------

void interactive_axis_shift(ShellRecord* window, int k) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || choose_object(window, s) == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kScalableKinds, kPlaneRuleAny, nullptr);
    if (o == nullptr) return;
    const int n = data_set_count(o);
    // The first columns before the drag are remembered, so that the total shift can be carried
    // over to the axis values afterwards, whatever single steps led to it.
    std::vector<int32_t> first_columns(static_cast<std::size_t>(n), 0);
    for (int j = 0; j < n; ++j)
        if (const Region* r = object_data_region(o, j)) first_columns[static_cast<std::size_t>(j)] = r->first_col;
    {
        CommandFrame frame(window, kCommandInteractive, kCommandBusy | kCommandInteractive2);
        // This leaves the whole function, not just the block, so without a claim the axis values
        // stay unchanged.
        if (!frame.claimed()) return;
        follow_pointer(o->rect, inner_area(o->rect), "Move cursor left/right", [&](int dx, int) {
            if (dx == 0) return;
            const int d = std::max(1, std::abs(dx) * sensitivity(s));
            for (int j = 0; j < n; ++j) {
                if (!takes_part(k, j)) continue;
                // Derived data sets are moved on the screen but are not marked as shifted.
                if (data_set_origin(o, j) != kOriginDerived) {
                    o->data_sets[j].shift_1 = 1.0f;
                    o->shifted = 1;
                }
                shift_data_set(nullptr, o, j, object_data_rect(o, j), d, dx < 0);
                if (j == 0) update_hscrollbar(window);
            }
            redraw_listed_object(window, s, o);
        });
    }
    // The axis values move with the spectra: they keep the place where
    // they were dropped.
    const int kind = view_plain(o);
    for (int j = 0; j < n; ++j) {
        SpectrumHeader* h = object_data_header(o, j);
        const Region* r = object_data_region(o, j);
        if (h == nullptr || r == nullptr) continue;
        // The net movement in columns: from first column 100 to 90 it is 10, and low_edge changes
        // by 10 steps. A data set that did not move gives 0 and keeps its axis.
        const float moved = static_cast<float>(first_columns[static_cast<std::size_t>(j)] - r->first_col);
        if (kind & kTraceKinds) {
            h->low_edge[0] -= moved * h->step[0];
            // Both entries are kept equal for one-dimensional data, so a change to one has to be
            // copied to the other.
            h->low_edge[1] = h->low_edge[0];
        } else if (kind & kShift2DKinds) {
            h->low_edge[1] -= moved * h->step[1];
        }
    }
}

namespace {

// One vertical step of data set j of o: up or down by d (pixels times the
// sensitivity) with weight w.
void shift_data_set_vertically(ShellRecord* window, ViewerObject* o, int j, int dy, int d, double w, bool calibrate) {
    const int kind = view_plain(o);
    // The baseline is stored as a fraction of the object height, which keeps it in place when the
    // window is resized. At height 300 one unit of d is 1.5 / 300 = 0.005, so 2 pixels at
    // sensitivity 3 move it by 0.03. The lower bound avoids a division by zero.
    const double pixel = 1.5 / std::max(o->rect.h, 1);
    if (kind & (kTraceKinds | kKindHistogram)) {
        TraceView* t = object_1d_data(o, j);
        if (t == nullptr) return;
        t->baseline_fraction += static_cast<float>((dy > 0 ? 1.0 : -1.0) * pixel * w * d);
        trace_invalidate(t);
        return;
    }
    Region* r = object_data_region(o, j);
    const SpectrumHeader* h = object_data_header(o, j);
    if (kind == kKindStatPlot) {
        if ((o->sub_kind & kStatRowsSubKind) == 0 || r == nullptr || h == nullptr) return;
        // Rows follow the signed pointer distance and the weight; the sensitivity in d is not used
        // here. A step that would leave 1..SI[0] is dropped as a whole, so the number of visible
        // rows stays the same.
        const int step = static_cast<int>(std::lround(dy * w));
        if (r->first_row + step >= 1 && r->last_row + step <= h->SI[0]) {
            r->first_row += step;
            r->last_row += step;
        }
        return;
    }
    // With calibrate set, 2D data really move by rows, and interactive_vertical_shift later
    // carries the result over to the axis. Without it, the rows stay and the contour levels are
    // shifted instead.
    if (calibrate) {
        o->data_sets[j].shift_2 = 1.0f;
        o->shifted = 1;
        const int step = dy > 0 ? std::max(1, d) : -std::max(1, d);
        if (r != nullptr && h != nullptr && r->first_row + step >= 1 && r->last_row + step <= h->SI[0]) {
            r->first_row += step;
            r->last_row += step;
            refresh_data_set(o, j);
        }
        if (j == 0) update_vscrollbar(window);
        return;
    }
    // Moving up lowers the levels: 5 pixels at sensitivity 2 give d = 10 and a shift of -1.0.
    if (ContourLevels* levels = object_contour_levels(o, j)) contour_levels_shift(levels, d * (dy > 0 ? -0.1 : 0.1));
}

}  // namespace

void interactive_vertical_shift(ShellRecord* window, int k, int proportional, int calibrate) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || choose_object(window, s) == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kViewAllSpectrumKinds, kPlaneRuleAny, nullptr);
    if (o == nullptr) return;
    CommandFrame frame(window, kCommandInteractive, kCommandBusy | kCommandInteractive2);
    if (!frame.claimed()) return;
    show_attention("Move cursor up/down,  click right button to stop");
    const int n = data_set_count(o);
    const bool weighted = proportional && k == kAllObjects && n > 1;
    std::vector<double> weights(static_cast<std::size_t>(n), 1.0);
    std::vector<int32_t> first_rows(static_cast<std::size_t>(n), 0);
    const float height = static_cast<float>(std::max(o->rect.h, 1));
    for (int j = 0; j < n; ++j) {
        // The weights fall evenly towards the last data set, which stays where it is. Four data
        // sets get 0.75, 0.5, 0.25 and 0, so the traces fan out from the last one.
        if (weighted) weights[static_cast<std::size_t>(j)] = 1.0 - static_cast<double>(j + 1) / n;
        // The fraction is first set from the baseline in pixels, so that the drag starts where the
        // trace is drawn now and does not jump at the first movement.
        if (TraceView* t = object_1d_data(o, j); t != nullptr && takes_part(k, j)) t->baseline_fraction = t->baseline / height;
        if (const Region* r = object_data_region(o, j)) first_rows[static_cast<std::size_t>(j)] = r->first_row;
    }
    follow_pointer(o->rect, inner_area(o->rect), "Move cursor up/down", [&](int, int dy) {
        if (dy == 0) return;
        const int d = std::abs(dy) * sensitivity(s);
        for (int j = 0; j < n; ++j)
            if (takes_part(k, j))
                shift_data_set_vertically(window, o, j, dy, d, weights[static_cast<std::size_t>(j)], calibrate != 0);
        update_vscrollbar(window);
        redraw_listed_object(window, s, o);
    });
    // The header is changed once, after the drag, from the difference between old and new first
    // rows. A plain shift ends here and leaves the axis values alone.
    if (!calibrate) return;
    for (int j = 0; j < n; ++j) {
        SpectrumHeader* h = object_data_header(o, j);
        const Region* r = object_data_region(o, j);
        if (h != nullptr && r != nullptr)
            h->low_edge[0] -= static_cast<float>(first_rows[static_cast<std::size_t>(j)] - r->first_row) * h->step[0];
    }
}

void vertical_shift(ShellRecord* window, int proportional) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kViewAllSpectrumKinds, kPlaneRuleAny, nullptr);
    if (o == nullptr) return;
    // Without this bit shift_data_set_vertically ignores a statistics plot, so the user gets a
    // message instead of a drag without effect.
    if (view_plain(o) == kKindStatPlot && (o->sub_kind & kStatRowsSubKind) == 0) {
        msg_info(kNotForObject);
        return;
    }
    const bool traces = (view_plain(o) & (kTraceKinds | kKindHistogram)) != 0;
    // Weights need at least two traces to make a difference, so the proportional request is
    // dropped for a single trace and for other kinds of data.
    interactive_vertical_shift(window, kAllObjects, proportional && traces && o->data_set_count >= 2 ? 1 : 0, 0);
}

void reset_vertical_shift(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kViewAllSpectrumKinds, kPlaneRuleAny, nullptr);
    if (o == nullptr) return;
    const int kind = view_plain(o);
    if (kind == kKindStatPlot && (o->sub_kind & kStatRowsSubKind) == 0) {
        msg_info(kNotForObject);
        return;
    }
    // Undoes whatever the plain vertical shift changed for the kind: the baseline of traces, the
    // row range of statistics plots and the contour levels of the rest. Axis values changed by a
    // calibrating shift are not restored.
    for (int j = 0; j < data_set_count(o); ++j) {
        if (kind & (kTraceKinds | kKindHistogram)) {
            if (TraceView* t = object_1d_data(o, j)) {
                t->baseline_fraction = 0.0f;
                trace_invalidate(t);
            }
        } else if (kind == kKindStatPlot) {
            Region* r = object_data_region(o, j);
            const SpectrumHeader* h = object_data_header(o, j);
            if (r != nullptr && h != nullptr) {
                r->first_row = 1;
                r->last_row = std::max(1, h->SI[0]);
            }
        } else {
            ContourLevels* levels = object_contour_levels(o, j);
            const ContourLevels* initial = initial_contour_levels(o, j);
            // The whole level set is copied back, so changes made by scaling the contours are
            // undone together with the shift.
            if (levels != nullptr && initial != nullptr) *levels = *initial;
        }
    }
    update_vscrollbar(window);
    redraw_listed_object(window, s, o);
}

// Scales component k with the pointer and keeps weights[k] in step with the displayed size, so the
// linear combination shown in result matches what the user sees. weights needs one value for each
// data set of components. Both result and sum may be null, and their last data set is the one that
// is updated.
void interactive_scale_component(ShellRecord* window, ViewerObject* components, int k, ViewerObject* result,
                                 ViewerObject* sum, float* weights, int) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || components == nullptr || weights == nullptr || k < 0 || k >= data_set_count(components))
        return;
    // Work space of the sum: one value per point of the result's last data set.
    std::vector<float> work;
    if (result != nullptr && result->data_set_count > 0)
        if (const SpectrumHeader* h = object_data_header(result, result->data_set_count - 1))
            work.assign(static_cast<std::size_t>(std::max(h->SI[0], 1)), 0.0f);
    follow_pointer(components->rect, inner_area(components->rect), "Move cursor up/down", [&](int, int dy) {
        if (dy == 0) return;
        if (dy > 0) {
            scale_up(components->kind, components->sub_kind, components, k, kScaleStep);
            // Display and weight use the same factor: a weight of 2.0 becomes 2.2 on a step up and
            // returns to about 2.0 on a step down.
            weights[k] *= kScaleStep;
        } else {
            scale_down(components->kind, components->sub_kind, components, k, kScaleStep);
            weights[k] /= kScaleStep;
        }
        if (result != nullptr) {
            // The combination is recalculated from the new weights before sum is invalidated and
            // redrawn below, so the drawing sees the current values.
            algebra_linear_combination(components, result, weights, work.data());
            if (result->data_set_count > 0)
                if (std::string* text = data_set_origin_text_ref(result, result->data_set_count - 1))
                    algebra_format_values(text, weights, data_set_count(components));
        }
        redraw_listed_object(window, s, components);
        if (sum != nullptr) {
            if (sum->data_set_count > 0)
                if (TraceView* t = object_1d_data(sum, sum->data_set_count - 1)) trace_invalidate(t);
            redraw_listed_object(window, s, sum);
        }
    });
}

// --- toolbar handlers -------------------------------------------------------------------------------

void define_region_with_mouse_cmd(plat::Window, void* window, void*) { define_region_with_mouse(shell_of(window)); }
void exact_zoom_cmd(plat::Window, void* window, void*) { exact_zoom(shell_of(window)); }
void interactive_horizontal_zoom_cmd(plat::Window, void* window, void*) {
    interactive_horizontal_zoom(shell_of(window));
}
void reset_horizontal_window_cmd(plat::Window, void* window, void*) { reset_horizontal_window(shell_of(window)); }
void scale_interactively_cmd(plat::Window, void* window, void*) { scale_interactively(shell_of(window)); }
void vertical_shift_cmd(plat::Window, void* window, void*) { vertical_shift(shell_of(window), 0); }
// Shares vertical_shift with vertical_shift_cmd; the 1 asks for weighted steps, which are used for
// objects with at least two traces.
void proportional_shift_cmd(plat::Window, void* window, void*) { vertical_shift(shell_of(window), 1); }
void reset_vertical_shift_cmd(plat::Window, void* window, void*) { reset_vertical_shift(shell_of(window)); }
