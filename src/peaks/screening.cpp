// Screening of spectrum series over a selected spectrum, plane paging of 3D
// spectra and pattern paging.
#include "peaks/screening.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/contour_trace.h"
#include "display/display_lib.h"
#include "display/display_types.h"
#include "display/window_lib.h"
#include "forms/edit_lib_2.h"
#include "forms/edit_lib_4.h"
#include "forms/edit_vexa.h"
#include "forms/form_services.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/list_lib.h"
#include "patterns/pat_gr_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WButtons.h"
#include "toolkit/WShell.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/model_cube.h"
#include "viewer/model/Viewer_input_mode.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "vuvod/vuvod_select.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

namespace {

constexpr char kTimeSliceKey[] = "screening_time_slice";
constexpr char kScreeningTypeKey[] = "screening_type";
constexpr char kScaleKey[] = "viewer_scale_opt";
constexpr char kScaleFormat[] = "%d %d %f %f %f %f %f %f %f %f %d %d";
constexpr char kCloseRequestProp[] = "CloseRequestCallback";
constexpr int kScreeningKinds = kKind1D | kKind2D | kKindLoading;
constexpr int kSelectNmrData = 64;
constexpr int kSelectKinds = 2051;
constexpr int kSourceDataTree = 16385;
constexpr int kSourceSpectraBase = 2;
constexpr int kScaleKindIntegral = 2;
constexpr int kMaxScreenedPatterns = 1024;
constexpr int kMoveBand = 10;
// Words of the contour polylines collected by "move".
constexpr std::size_t kMoveCaptureWords = 1 << 20;

ScreeningSleep g_sleep = nullptr;
// The viewer window of the running screening (its button handlers act on it).
ShellRecord* g_window = nullptr;

void sleep_for(int seconds) {
    if (g_sleep != nullptr) g_sleep(seconds);
    else sleep_seconds(seconds);
}

// The viewer window a handler acts on: the running screening's, else the
// window given.
ShellRecord* window_of(void* window) { return g_window != nullptr ? g_window : static_cast<ShellRecord*>(window); }

void ignore_mouse(ShellRecord*, int, int, int, int, int, int) {}

void note_close_request(ShellRecord*) { screening_state().close_request = 1; }

bool ends_run(const ScreeningState& st) { return st.stop != 0 || st.close_request != 0; }

// --- scoped changes of the viewer ---------------------------------------------------

// The viewer's mouse callback is replaced by one that does nothing for the
// scope; clicks then reach only the screening loop.
class MouseCallbackSwap {
public:
    explicit MouseCallbackSwap(ShellRecord* window) : window_(window), saved_(window->button_callback) {
        window_->button_callback = ignore_mouse;
    }
    ~MouseCallbackSwap() { window_->button_callback = saved_ != nullptr ? saved_ : viewer_mouse_cb; }
    MouseCallbackSwap(const MouseCallbackSwap&) = delete;
    MouseCallbackSwap& operator=(const MouseCallbackSwap&) = delete;

private:
    ShellRecord* window_;
    ShellButtonCallback saved_;
};

// A close request of the viewer window only ends the run for the scope.
class CloseRequestSwap {
public:
    explicit CloseRequestSwap(ShellRecord* window) : window_(window) {
        if (plat::window_valid(window_->window)) saved_ = plat::prop_get(window_->window, kCloseRequestProp);
        ShellCloseRequestSet(window_, note_close_request);
    }
    ~CloseRequestSwap() { ShellCloseRequestSet(window_, reinterpret_cast<ShellRecordCallback>(saved_)); }
    CloseRequestSwap(const CloseRequestSwap&) = delete;
    CloseRequestSwap& operator=(const CloseRequestSwap&) = delete;

private:
    ShellRecord* window_;
    void* saved_ = nullptr;
};

// The two layout options (display commands reach the other data sets and
// the other objects) set to 1 for the scope.
class LayoutOptionsKeep {
public:
    explicit LayoutOptionsKeep(ViewerState* state)
        : state_(state), saved_{state->display.extend_1, state->display.extend_2} {
        state_->display.extend_1 = 1;
        state_->display.extend_2 = 1;
    }
    ~LayoutOptionsKeep() {
        state_->display.extend_1 = saved_[0];
        state_->display.extend_2 = saved_[1];
    }
    LayoutOptionsKeep(const LayoutOptionsKeep&) = delete;
    LayoutOptionsKeep& operator=(const LayoutOptionsKeep&) = delete;

private:
    ViewerState* state_;
    int32_t saved_[2];
};

// The contour colours of data set 0 of a 2D-type object, null for others.
ContourColours* contour_colours_of(ViewerObject* o) {
    if (o == nullptr || o->data_set_count < 1) return nullptr;
    DataSet* d = o->data_sets[0].record.get();
    if (auto* p = dynamic_cast<DataSet2D*>(d)) return &p->colours;
    if (auto* p = dynamic_cast<DataSet3D*>(d)) return &p->colours;
    return nullptr;
}

// The colours of the object (data set 0, its trace or contours, the drawing
// colour) kept for the scope.
class ObjectColoursKeep {
public:
    explicit ObjectColoursKeep(ViewerObject* o) : object_(o) {
        data_colour_ = o->data_set_count > 0 ? o->data_sets[0].colour : 0;
        draw_colour_ = object_draw_color(o);
        if (const TraceView* t = object_1d_data(o, 0)) trace_colour_ = t->colour;
        if (const ContourColours* c = contour_colours_of(o)) {
            contours_ = *c;
            has_contours_ = true;
        }
    }
    ~ObjectColoursKeep() {
        if (object_->data_set_count > 0) object_->data_sets[0].colour = data_colour_;
        if (TraceView* t = object_1d_data(object_, 0)) t->colour = trace_colour_;
        if (ContourColours* c = contour_colours_of(object_); c != nullptr && has_contours_) *c = contours_;
        set_object_draw_color(object_, draw_colour_);
    }
    ObjectColoursKeep(const ObjectColoursKeep&) = delete;
    ObjectColoursKeep& operator=(const ObjectColoursKeep&) = delete;

private:
    ViewerObject* object_;
    int data_colour_ = 0;
    int draw_colour_ = 0;
    int trace_colour_ = 0;
    ContourColours contours_{};
    bool has_contours_ = false;
};

// The button window for the scope.
class ButtonWindow {
public:
    ButtonWindow(ShellRecord* window, ButtonShellCloseFunction close) {
        record_ = ButtonShellOpen(window, "Screening", std::span<const ToolButton>(screening_buttons(), 8), nullptr,
                                  close);
    }
    ~ButtonWindow() {
        if (record_ != nullptr && ButtonShellGet() == record_) ButtonShellClose();
    }
    ButtonWindow(const ButtonWindow&) = delete;
    ButtonWindow& operator=(const ButtonWindow&) = delete;

private:
    ShellRecord* record_ = nullptr;
};

// The running window for the scope (handlers find it there).
class RunWindow {
public:
    explicit RunWindow(ShellRecord* window) : saved_(g_window) { g_window = window; }
    ~RunWindow() { g_window = saved_; }
    RunWindow(const RunWindow&) = delete;
    RunWindow& operator=(const RunWindow&) = delete;

private:
    ShellRecord* saved_;
};

// The short help of overlay browsing for the scope.
class OverlayHelp {
public:
    OverlayHelp() { help_overlay(); }
    ~OverlayHelp() { pop_short_help(); }
    OverlayHelp(const OverlayHelp&) = delete;
    OverlayHelp& operator=(const OverlayHelp&) = delete;
};

// --- the button window -------------------------------------------------------------

void redraw_run(void* window) { redraw_viewer(nullptr, window_of(window), nullptr); }

int wrap(int k, int n) { return n > 0 ? ((k % n) + n) % n : 0; }

void back_cb(plat::Window, void* window, void*) {
    ScreeningState& st = screening_state();
    st.current = wrap(st.current - 1, st.count);
    st.redraw = st.load = 1;
    redraw_run(window);
}

void auto_cb(int direction, void* window) {
    ScreeningState& st = screening_state();
    st.direction = direction;
    st.stop_index = st.current;
    st.wait_mode = 2;
    redraw_run(window);
}
void auto_back_cb(plat::Window, void* window, void*) { auto_cb(-1, window); }
void auto_forward_cb(plat::Window, void* window, void*) { auto_cb(1, window); }

void stop_cb(plat::Window, void* window, void*) {
    ScreeningState& st = screening_state();
    st.direction = 0;
    st.wait_mode = 1;
    st.stop_index = -1;
    st.redraw = st.load = 1;
    redraw_run(window);
}

void forward_cb(plat::Window, void* window, void*) {
    ScreeningState& st = screening_state();
    st.current = wrap(st.current + 1, st.count);
    st.redraw = st.load = 1;
    redraw_run(window);
}

void time_slice_cb(plat::Window, void* window, void*) {
    ScreeningState& st = screening_state();
    int on = st.time_slice_on;
    int32_t seconds = st.time_slice;
    if (edit_time_slice(&on, &seconds)) {
        st.time_slice_on = on != 0 ? 1 : 0;
        st.time_slice = std::clamp<int32_t>(seconds, 0, 60);
    }
    redraw_run(window);
}

void move_cb(plat::Window widget, void* window, void* call_data) {
    screening_move(widget, window_of(window), call_data);
    redraw_run(window);
}

void buttons_closed(ShellRecord*) {
    screening_state().stop = 1;
    if (g_window != nullptr) redraw_viewer(nullptr, g_window, nullptr);
}

const ToolButton kButtons[] = {
    {"cb", 100, 0x401, "reverse (one spectrum back)", back_cb},
    {"cb", 101, 0x401, "auto reverse", auto_back_cb},
    {"cb", 102, 0x401, "stop", stop_cb},
    {"cb", 103, 0x401, "auto forward", auto_forward_cb},
    {"cb", 104, 0x401, "forward (next spectrum)", forward_cb},
    {"cb", 96, 0x401, "time slice", time_slice_cb},
    {"cb", 105, 0x401, "move", move_cb},
    {nullptr, 0, 0, nullptr, nullptr},
};

// --- settings -----------------------------------------------------------------------

// "screening_time_slice": the switch and the seconds; 0 and 1 when it
// cannot be read.
void load_time_slice(ScreeningState& st) {
    int on = INT_MIN, seconds = INT_MIN;
    if (settings_load(kTimeSliceKey, "%d %d", &on, &seconds) == 0 && on != INT_MIN && seconds != INT_MIN) {
        st.time_slice_on = on != 0 ? 1 : 0;
        st.time_slice = std::clamp(seconds, 0, 60);
    } else {
        st.time_slice_on = 0;
        st.time_slice = 1;
    }
}

// "viewer_scale_opt" into the display options; all zero when it cannot be
// read.
void load_scale_options(ViewerDisplayOptions& d) {
    int a[2] = {INT_MIN, INT_MIN}, b[2] = {INT_MIN, INT_MIN};
    float r[8];
    std::fill(r, r + 8, NAN);
    const bool read = settings_load(kScaleKey, kScaleFormat, &a[0], &a[1], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5],
                                    &r[6], &r[7], &b[0], &b[1]) == 0 &&
                      std::none_of(a, a + 2, [](int v) { return v == INT_MIN; }) &&
                      std::none_of(b, b + 2, [](int v) { return v == INT_MIN; }) &&
                      std::none_of(r, r + 8, [](float v) { return std::isnan(v); });
    d.scaling_switch = read ? a[0] : 0;
    d.scaling_mode = read ? a[1] : 0;
    for (int k = 0; k < 4; ++k) {
        d.scaling.region_1d[k] = read ? r[k] : 0.0f;
        d.scaling.region_2d[k] = read ? r[4 + k] : 0.0f;
    }
    d.scaling_ints[0] = read ? b[0] : 0;
    d.scaling_ints[1] = read ? b[1] : 0;
}

void save_scale_options(const ViewerDisplayOptions& d) {
    const float* r1 = d.scaling.region_1d;
    const float* r2 = d.scaling.region_2d;
    settings_save(kScaleKey, kScaleFormat, d.scaling_switch, d.scaling_mode, r1[0], r1[1], r1[2], r1[3], r2[0], r2[1],
                  r2[2], r2[3], d.scaling_ints[0], d.scaling_ints[1]);
}

int first_visible_data_set(const ViewerObject* o) {
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
        if (o->data_sets[i].visible != 0) return i;
    return 0;
}

// The displayed region of data set i in ppm: 1D its left and right value
// in both pairs; 2D w2 left, right, then w1 bottom, top.
void displayed_region_ppm(ViewerObject* o, int i, bool two_d, float* region) {
    const SpectrumHeader* h = object_data_header(o, i);
    const Region* r = object_data_region(o, i);
    if (h == nullptr || r == nullptr) return;
    float v[4] = {region[0], region[1], region[2], region[3]};
    if (unit_point_to_value(h, 2, static_cast<float>(r->first_col), &v[0]) != 0 ||
        unit_point_to_value(h, 2, static_cast<float>(r->last_col), &v[1]) != 0)
        return;
    if (two_d) {
        if (unit_point_to_value(h, 1, static_cast<float>(r->first_row), &v[2]) != 0 ||
            unit_point_to_value(h, 1, static_cast<float>(r->last_row), &v[3]) != 0)
            return;
    } else {
        v[2] = v[0];
        v[3] = v[1];
    }
    std::copy(v, v + 4, region);
}

// --- the run ------------------------------------------------------------------------

// The names of the series from the data selection (source 0 the data tree,
// 1 a spectra base); empty when none was chosen or the selection is not
// part of this build.
std::vector<std::string> select_series(int source) {
    std::vector<std::string> names;
    std::vector<char*> list(kScreeningMaxSpectra + 1, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(kScreeningMaxSpectra + 1) * 256, '\0');
    const int from = source == 0 ? kSourceDataTree : kSourceSpectraBase;
    const int n = general_data_select(list.data(), buffer.data(), kScreeningMaxSpectra, kSelectNmrData,
                                            kSelectKinds, from, nullptr, nullptr);
    for (int k = 0; k < n && k < kScreeningMaxSpectra && list[static_cast<std::size_t>(k)] != nullptr; ++k)
        names.emplace_back(list[static_cast<std::size_t>(k)]);
    return names;
}

// Loads name as the overlay of o (the input mode decides how); true when
// the overlay now shows it.
bool load_overlay(ShellRecord* window, ViewerObject* o, const std::string& name) {
    std::vector<std::string> names{name};
    model_load_objects(names, nullptr, 0, 0, 0, 0, 0, window, nullptr, nullptr);
    const SpectrumHeader* h = o->attached != nullptr ? object_data_header(o->attached, 0) : nullptr;
    return h != nullptr && path_equal(h->path, names.front().c_str()) != 0;
}

// Plane k (1-based) of the 3D object as its overlay; true when read.
bool read_plane(ShellRecord* window, ViewerObject* o, int k) {
    return model_read_plane_into_object(window, o, k) != nullptr;
}

// The number of planes of o's 3D data set in its current orientation, 0
// for other data.
int plane_count(ViewerObject* o) {
    if (o == nullptr || (o->kind & ~kKindFlag) != kKind3D || o->data_set_count < 1) return 0;
    const int last = o->data_set_count - 1;
    return std::max(planes_per_orientation(o, last, current_plane(o, last)), 0);
}

// One automatic step with wrap-around; automatic paging stops on the stop
// index. The pause of the time slice follows.
void automatic_step(ScreeningState& st) {
    st.current = wrap(st.current + st.direction, st.count);
    if (st.current == st.stop_index) {
        st.stop_index = -1;
        st.direction = 0;
        st.wait_mode = 1;
    }
    if (st.time_slice_on) sleep_for(st.time_slice);
    st.load = st.redraw = 1;
}

// The event loop of the run, until the button window closes, the viewer
// is asked to close, "e" or the right button (its release awaited).
void run_loop(ShellRecord* window, ViewerObject* o, int source, const std::vector<std::string>& names) {
    ScreeningState& st = screening_state();
    while (!ends_run(st)) {
        const int code = gr_wait_event(st.wait_mode);
        if (ends_run(st) || code == 'e') break;
        if (code == kEventNone && gr_button3_down()) {
            gr_wait_button3_up();
            break;
        }
        if (st.direction != 0 && st.wait_mode == 2) automatic_step(st);
        if (st.load) {
            st.load = 0;
            // A spectrum that does not load leaves the previous one shown.
            if (source == 2) {
                read_plane(window, o, st.current + 1);
            } else if (st.current >= 0 && st.current < static_cast<int>(names.size()) &&
                       load_overlay(window, o, names[static_cast<std::size_t>(st.current)])) {
                model_apply_ref_scale(window, o, kAllObjects);
            }
        }
        if (st.redraw) {
            draw_attached_object(window, o);
            st.redraw = 0;
        }
    }
}

// The first picture of the series over o; false when the series is empty
// (nothing is replaced then).
bool start_series(ShellRecord* window, ViewerObject* o, int source, std::vector<std::string>& names) {
    ScreeningState& st = screening_state();
    if (source == 2) {
        st.count = plane_count(o);
        if (st.count < 1) return false;
        read_plane(window, o, 1);
        invalidate_layout(shell_viewer_state(window));
        return true;
    }
    st.count = static_cast<int>(names.size());
    if (st.count < 1) return false;
    load_overlay(window, o, names.front());
    return true;
}

// --- screening_move ------------------------------------------------------------------

// The background layer of o for the drag (the one with peaks when shown).
int background_layer(const ViewerObject* o) { return o->overlay_drawn ? o->bgr_ppl : o->bgr_spec; }

// One drag step: the trace moved by d pixels, or the collected polylines
// by (dx, dy), drawn over the background into the attached layer.
void draw_moved(ViewerObject* o, TraceView* t, std::vector<int16_t>& runs, std::size_t used, int dx, int dy) {
    const int layer = o->attached_pixmap >= 0 ? o->attached_pixmap : background_layer(o);
    gr_pixmap_copy(background_layer(o), layer);
    gr_draw_to_pixmap(layer);
    if (t != nullptr) {
        const bool vertical = t->orientation == 2;
        const int d = vertical ? dx : dy;
        t->baseline += static_cast<float>(d);
        if (t->rect[vertical ? 2 : 3] > 0)
            t->baseline_fraction = t->baseline / static_cast<float>(t->rect[vertical ? 2 : 3]);
        for (std::size_t k = vertical ? 0 : 1; k < t->points.size(); k += 2)
            t->points[k] = static_cast<int16_t>(t->points[k] + d);
        gr_set_colour(t->colour);
        if (t->points.size() >= 2) draw_polyline_cb(static_cast<int>(t->points.size() / 2), t->points.data());
    } else {
        coord_pairs_add(runs.data(), dx, dy, static_cast<int>(used / 2));
        for (std::size_t k = 0; k < used;) {
            const int n = runs[k];
            if (n < 1 || k + 1 + 2 * static_cast<std::size_t>(n) > used) break;
            gr_polyline_window(n, &runs[k + 1]);
            k += 1 + 2 * static_cast<std::size_t>(n);
        }
    }
    gr_draw_to_window();
    gr_pixmap_show(layer);
}

// The contour polylines of the attached object, drawn once into a buffer;
// their word count.
std::size_t collect_polylines(ShellRecord* window, ViewerObject* o, std::vector<int16_t>& runs) {
    runs.assign(kMoveCaptureWords, 0);
    ContourPolylineCapture& capture = contour_polyline_capture();
    capture.buffer = runs;
    capture.start = capture.write = 0;
    capture.end = runs.size();
    capture.on = 1;
    draw_attached_object(window, o);
    capture.on = 0;
    const std::size_t used = std::min(capture.write, runs.size());
    capture.buffer = {};
    capture.start = capture.write = capture.end = 0;
    return used;
}

// --- pattern paging -------------------------------------------------------------------

void show_pattern(ShellRecord* window, ViewerState* s, Pattern* p) {
    ViewerObject* o = s->current;
    if (o == nullptr) return;
    Pattern* list[2] = {p, nullptr};
    const int auto_resize = s->peak_display.pattern_ints_2[0];
    set_displayed_patterns(o, list, auto_resize, s->pattern_margin_w2, s->pattern_margin_w1);
    if (auto_resize) draw_object(window, object_index(s, o));
    else redraw_overlay(window, o);
}

// The patterns to page: one pool pattern without asking, else the user's
// choice. Empty after the message when there is none.
std::vector<Pattern*> patterns_to_page() {
    std::vector<Pattern*> chosen;
    const int n = pattern_pool_count();
    if (n < 1) {
        msg_info("no patterns defined");
        return chosen;
    }
    if (n == 1) {
        chosen.push_back(pattern_pool_list()[0]);
        return chosen;
    }
    std::vector<Pattern*> out(kMaxScreenedPatterns + 1, nullptr);
    const int got = select_patterns(nullptr, n, out.data(), kMaxScreenedPatterns);
    for (int k = 0; k < got && k < kMaxScreenedPatterns && out[static_cast<std::size_t>(k)] != nullptr; ++k)
        chosen.push_back(out[static_cast<std::size_t>(k)]);
    if (chosen.empty()) msg_info("no patterns selected");
    return chosen;
}

// One event of pattern paging; false when it ends the paging.
bool pattern_event(ScreeningState& st, int code, ViewerState* s) {
    if (code == 'e') return false;
    if (code == 'r') {
        s->peak_display.pattern_ints_2[0] = s->peak_display.pattern_ints_2[0] != 0 ? 0 : 1;
        st.redraw = 1;
    } else if (code == 'a') {
        const bool on = st.wait_mode != 2;
        st.direction = on ? 1 : 0;
        st.stop_index = on ? st.current : -1;
        st.wait_mode = on ? 2 : 1;
    } else if (code == kEventNone && gr_button1_down()) {
        gr_wait_button1_up();
        st.current = wrap(st.current + 1, st.count);
        st.redraw = 1;
    } else if (code == kEventNone && gr_button2_down()) {
        gr_wait_button2_up();
        st.current = wrap(st.current - 1, st.count);
        st.redraw = 1;
    }
    if (st.direction != 0 && st.wait_mode == 2) {
        st.current = wrap(st.current + 1, st.count);
        if (st.current == st.stop_index) {
            st.stop_index = -1;
            st.direction = 0;
            st.wait_mode = 1;
        }
        st.redraw = 1;
    }
    return true;
}

}  // namespace

ScreeningState& screening_state() {
    static ScreeningState state;
    return state;
}

ScreeningSleep screening_sleep_set(ScreeningSleep sleep) {
    const ScreeningSleep previous = g_sleep;
    g_sleep = sleep;
    return previous;
}

const ToolButton* screening_buttons() { return kButtons; }

int screening_scale_options(ShellRecord* window, ViewerObject* o) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || o == nullptr || o->data_set_count < 1) return 0;
    ViewerDisplayOptions& d = s->display;
    load_scale_options(d);
    const int i = first_visible_data_set(o);
    const SpectrumHeader* h = object_data_header(o, i);
    const bool two_d = h != nullptr && h->dim_code == 2;
    float* region = two_d ? d.scaling.region_2d : d.scaling.region_1d;
    int mode = std::clamp<int>(d.scaling_mode, 0, 2);
    if (!edit_spectra_scaling(&mode, region, two_d ? 2 : 1)) {
        d.scaling_mode = -1;
        return 0;
    }
    RefScaleState& rs = s->ref_scale;
    if (mode == 0) {
        d.scaling_mode = 0;
        d.scaling = ScalingParams{};
        std::fill(rs.regions_1d, rs.regions_1d + 4, 0.0f);
        std::fill(rs.regions_2d, rs.regions_2d + 4, 0.0f);
        reset_ref_scale(s);
        rs.class_1d.value = rs.class_2d.value = 0.0;
        save_scale_options(d);
        return 1;
    }
    if (mode == 2) displayed_region_ppm(o, i, two_d, region);
    d.scaling_mode = 1;
    d.scaling_switch = 1;
    d.scaling_ints[two_d ? 1 : 0] = kScaleKindIntegral;
    (two_d ? rs.mode_2d : rs.mode_1d) = kScaleIntegral;
    std::copy(region, region + 4, two_d ? rs.regions_2d : rs.regions_1d);
    save_scale_options(d);
    model_set_ref_scale_reference(window, o, i);
    return 1;
}

namespace {

// The run over o with every change of the viewer scoped: the input mode,
// the layout options, the colours, the mouse callback, the close request
// and the button window are back when it returns. False when nothing was
// shown (a cancelled form, an empty series).
bool run_series(ShellRecord* window, ViewerObject* o, int source, char** list, int count) {
    ViewerState* s = shell_viewer_state(window);
    ScreeningState& st = screening_state();
    ObjectColoursKeep colours(o);
    if (source != 2 && !screening_scale_options(window, o)) {
        s->display.scaling_mode = 0;
        return false;
    }
    InputModeScope input_mode(s, kInputAttach);
    LayoutOptionsKeep layout(s);
    std::vector<std::string> names;
    if (source == 0 || source == 1) names = select_series(source);
    for (int k = 0; source == 3 && list != nullptr && k < count && list[k] != nullptr; ++k) names.emplace_back(list[k]);
    // A series of no spectra ends before anything is replaced.
    if (!start_series(window, o, source, names)) return false;
    RunWindow run(window);
    {
        model_apply_ref_scale(window, o, kAllObjects);
        MouseCallbackSwap mouse(window);
        CloseRequestSwap close_request(window);
        colour_attached_object(s, o);
        redraw_viewer(nullptr, window, nullptr);
        s->input_mode = kInputReplaceAttached;
        ButtonWindow buttons(window, buttons_closed);
        run_loop(window, o, source, names);
    }
    settings_save(kTimeSliceKey, "%d %d", st.time_slice_on, st.time_slice);
    free_attached_object(o);
    return true;
}

}  // namespace

void screening_display(void*, ShellRecord* window, void*, int source, char** list, int count) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || s->current == nullptr || source < 0 || source > 3) return;
    ViewerObject* o = s->current;
    ScreeningState& st = screening_state();
    st = ScreeningState{};
    load_time_slice(st);
    const bool shown = run_series(window, o, source, list, count);
    const int k = object_index(s, o);
    if (shown && k >= 0) draw_object(window, k);
}

void screening_command(plat::Window, void* window, void*) {
    ShellRecord* shell = static_cast<ShellRecord*>(window);
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kScreeningKinds, kPlaneRuleNo3D, nullptr);
    if (o == nullptr) return;
    CommandClaim claim(shell, kCommandInteractive, 0, true);
    if (!claim.claimed()) return;
    {
        InputModeScope input_mode(s);
        int type = 0;
        if (select_screening_objects(&type)) {
            settings_save_int(kScreeningTypeKey, type);
            if (type == 0 || type == 1) screening_display(nullptr, shell, nullptr, type, nullptr, 0);
            else if (type == 2) screening_patterns(shell);
        }
        // Afterwards in every case: no reference scaling, normalisation off.
        if (ViewerObject* current = s->current) current->scale_reference = 0.0;
        reset_ref_scale(s);
        s->display.scaling_mode = 0;
    }
    claim.release();
    invalidate_layout(s);
    redraw_viewer(nullptr, shell, nullptr);
}

void screening_patterns(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || s->current == nullptr) return;
    std::vector<Pattern*> chosen = patterns_to_page();
    if (chosen.empty()) return;
    ScreeningState& st = screening_state();
    st = ScreeningState{};
    st.count = static_cast<int>(chosen.size());
    const int saved_state = s->command_state;
    s->command_state = kCommandInteractive2;
    show_pattern(window, s, chosen.front());
    {
        MouseCallbackSwap mouse(window);
        CloseRequestSwap close_request(window);
        OverlayHelp help;
        while (st.close_request == 0) {
            const int code = gr_wait_event(st.wait_mode);
            if (st.close_request != 0 || !pattern_event(st, code, s)) break;
            if (st.redraw) {
                st.redraw = 0;
                show_pattern(window, s, chosen[static_cast<std::size_t>(st.current)]);
            }
        }
        st.close_request = 0;
    }
    s->command_state = saved_state;
}

void screening_move(plat::Window, void* window, void*) {
    ShellRecord* shell = static_cast<ShellRecord*>(window);
    ViewerState* s = shell_viewer_state(shell);
    ViewerObject* o = s != nullptr ? s->current : nullptr;
    if (o == nullptr || o->attached == nullptr || o->attached->data_set_count < 1) return;
    ViewerObject* a = o->attached;
    TraceView* t = (a->kind & ~kKindFlag) == kKind1D ? object_1d_data(a, 0) : nullptr;
    std::vector<int16_t> runs;
    const std::size_t used = t == nullptr ? collect_polylines(shell, o, runs) : 0;
    const GrRect r = o->rect;
    const int middle = r.y + r.h / 2;
    gr_warp_pointer(r.x + r.w / 2, middle);
    {
        MessageLinePrompt prompt("Move cursor, click right button to stop");
        int last_x = gr_pointer_x(), last_y = gr_pointer_y();
        for (;;) {
            const int code = gr_wait_event(1);
            if (code == kEventNone && gr_button3_down()) {
                gr_wait_button3_up();
                break;
            }
            if (code == 'e' || code == kEventEscape) break;
            const int x = gr_pointer_x(), y = gr_pointer_y();
            if (x < r.x || x > r.x + r.w || y < 0) continue;
            if (y < r.y + kMoveBand || y > r.y + r.h - kMoveBand) {
                // Back to the middle of the band.
                gr_warp_pointer(x, middle);
                last_x = x;
                last_y = middle;
                continue;
            }
            draw_moved(o, t, runs, used, x - last_x, y - last_y);
            last_x = x;
            last_y = y;
        }
    }
    coord_pairs_reset();
    redraw_viewer(nullptr, shell, nullptr);
}
