// Registration, creation, state records, navigation and drawing helpers of
// the controls.
#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "platform/ctl_internal.h"
#include "platform/ctl_listview.h"
#include "platform/script_queue.h"

namespace plat {

namespace ctl {
namespace {

struct ClassEntry {
    const char* name;
    Factory make;
    uint32_t class_style;
};

// The one list of control classes: ctl_register_classes registers from it and ctl_proc finds the
// factory in it by class name.
const ClassEntry kClasses[] = {
    {kCtlLabel, make_label, 0},
    {kCtlEdit, make_edit, kClassDoubleClicks},
    {kCtlButton, make_button, 0},
    {kCtlCombo, make_combo, 0},
    {kCtlComboList, make_combo_list, 0},
    {kCtlReportList, make_report_list, kClassDoubleClicks},
    {kCtlTree, make_tree, kClassDoubleClicks},
    {kCtlProgress, make_progress, 0},
    {kCtlToolbar, make_toolbar, 0},
    {kCtlTip, make_tip, 0},
};

// Holds the owning reference of each control. It is per thread, so find() sees only controls
// created on the calling thread.
std::unordered_map<Window, std::shared_ptr<Ctl>>& registry() {
    thread_local std::unordered_map<Window, std::shared_ptr<Ctl>> map;
    return map;
}

// Atomic because all threads draw from it, while each has its own registry. The first control gets
// 1, which leaves 0 free to mean no control in ctl_tab_move.
std::atomic<uint64_t> g_serial{0};
// Carries the parameters of ctl_create through window_create to the Create message; null when a
// control window is created some other way.
thread_local const CtlParams* t_pending = nullptr;

constexpr const char kScopeProp[] = "CtlTabScope";

// Window procedure of every class in the table. Create makes the object and registers it; later
// messages find it by window and go to its on(). The local shared_ptr keeps the object in memory
// until the call returns, even when a handler destroys the window.
int64_t ctl_proc(Window w, Message& m) {
    if (m.code == Msg::Create) {
        const std::string cls = window_class_name(w);
        Factory make = nullptr;
        for (const ClassEntry& e : kClasses)
            if (cls == e.name) make = e.make;
        if (!make) return -1;
        std::shared_ptr<Ctl> c = make();
        c->w = w;
        const CtlParams* p = t_pending;
        // Cleared before create() runs, so a window made inside it does not take these parameters
        // for its own.
        t_pending = nullptr;
        if (p) c->style = p->style;
        c->serial = ++g_serial;
        // Registered before create(), so find() and alive() already work inside it; a failed
        // create() takes the entry out again.
        registry()[w] = c;
        if (!c->create(p)) {
            registry().erase(w);
            return -1;
        }
        return 0;
    }
    std::shared_ptr<Ctl> c = find(w);
    // Messages that arrive before Create or after Destroy have no object and get the default
    // handling.
    if (!c) return default_proc(w, m);
    if (m.code == Msg::Destroy) {
        // Runs while the control is still registered, so on_destroy() can still find it.
        c->on_destroy();
        registry().erase(w);
        return 0;
    }
    if (m.code == Msg::MouseMove && c->hook) {
        c->hook(w, m.x, m.y, m.keys, c->hook_data);
        // The hook may have destroyed the control, in which case the move is not passed on.
        if (!c->alive()) return 0;
    }
    return c->on(m);
}

}  // namespace

std::shared_ptr<Ctl> find(Window w) {
    if (!w) return nullptr;
    auto& map = registry();
    auto it = map.find(w);
    return it == map.end() ? nullptr : it->second;
}

// Compares the object too: a window value reused for a newer control does not make the old object
// alive.
bool Ctl::alive() const { return window_valid(w) && find(w).get() == this; }

// The parent runs before this returns and may destroy the control, so callers check alive() before
// touching the window again. Without a parent the answer is 0.
int64_t Ctl::command(int code) const {
    Window parent = window_parent(w);
    if (!parent) return 0;
    Message m;
    m.code = Msg::Command;
    m.p1 = id();
    m.p2 = code;
    m.control = w;
    return message_send(parent, m);
}

// Fills in the common part of the record; a derived record must have its own fields set
// beforehand. The parent gets a pointer to the caller's record, so it must not keep it after the
// call. Without a parent the answer is 0, which counts as no veto.
int64_t Ctl::notify(CtlNotify& n, int code) const {
    Window parent = window_parent(w);
    if (!parent) return 0;
    n.control = w;
    n.id = id();
    n.code = code;
    Message m;
    m.code = kMsgNotify;
    m.p1 = n.id;
    m.p2 = code;
    m.control = w;
    m.ptr = &n;
    return message_send(parent, m);
}

// Fallback for messages a control does not handle itself.
int64_t Ctl::on(Message& m) {
    switch (m.code) {
        case Msg::Paint: {
            const WinRect c = client();
            DrawTarget t = paint_begin(w);
            Painter p;
            painter_target(p, t, c.width, c.height);
            paint(p, c.width, c.height);
            paint_end(w);
            return 0;
        }
        case Msg::SetFocus:
            focused = true;
            // The focus handler can lead to a notification that destroys the control, hence the
            // check before redrawing.
            on_focus(true);
            if (alive()) redraw();
            return 0;
        case Msg::KillFocus:
            focused = false;
            on_focus(false);
            if (alive()) redraw();
            return 0;
        case Msg::KeyDown:
            if (m.p1 == kKeyTab) {
                ctl_tab_move(w, (m.keys & kStateShift) != 0);
                return 0;
            }
            // Other keys end here and do not reach default_proc.
            return 0;
        case Msg::Size:
            redraw();
            return 0;
        default:
            return default_proc(w, m);
    }
}

void Ctl::paint(Painter& p, int width, int height) { fill(p, 0, 0, width, height, back_rgb); }

const Font* font_of(Window w) {
    const FontMetrics fm = window_font_metrics(w);
    return font_get(std::max(1, fm.average_width), std::max(1, fm.height),
                    fm.bold ? FontWeight::Bold : FontWeight::Regular);
}

// Gives usable measures even when no font can be had. The fallback puts the baseline at four
// fifths of the height: 15 gives ascent 12 and descent 3, and the two always add up to the cell
// height.
CellMetrics cell_of(Window w) {
    if (const Font* f = font_of(w)) return font_metrics(*f);
    const FontMetrics fm = window_font_metrics(w);
    CellMetrics c;
    c.cell_width = std::max(1, fm.average_width);
    c.cell_height = std::max(1, fm.height);
    c.ascent = c.cell_height * 4 / 5;
    c.descent = c.cell_height - c.ascent;
    return c;
}

// Maps client coordinates to the surface: the first box is the client area at its origin there,
// the second the clip. Without a surface the painter gets a null target and an empty box.
void painter_target(Painter& p, const DrawTarget& t, int width, int height) {
    if (!t.surface) {
        p.set_target(nullptr, Box{});
        return;
    }
    p.set_target(t.surface, Box{t.origin_x, t.origin_y, t.origin_x + width, t.origin_y + height},
                 Box{t.clip.x, t.clip.y, t.clip.right(), t.clip.bottom()});
}

void draw_text_at(Painter& p, const Font* f, int x, int top, std::string_view text, uint32_t rgb) {
    if (!f || text.empty()) return;
    // Callers give the top of the text cell, while draw_text wants the baseline, so the ascent is
    // added.
    draw_text(p, *f, x, top + font_metrics(*f).ascent, text, TextAlign::LeftBaseline, rgb);
}

void fill(Painter& p, int x, int y, int w, int h, uint32_t rgb) {
    // Empty and negative sizes draw nothing, so callers can subtract borders without checking the
    // rest.
    if (w <= 0 || h <= 0) return;
    p.set_brush(rgb);
    p.fill_box(Box{x, y, x + w, y + h});
}

void frame_rect(Painter& p, int x, int y, int w, int h, uint32_t rgb) {
    if (w <= 0 || h <= 0) return;
    fill(p, x, y, w, 1, rgb);
    fill(p, x, y + h - 1, w, 1, rgb);
    fill(p, x, y, 1, h, rgb);
    // The frame lies wholly inside the rectangle: with x 0 and w 10 the right side is column 9.
    fill(p, x + w - 1, y, 1, h, rgb);
}

// One disabled ancestor is enough to disable the window. For null the loop does not run, and the
// last line answers false.
bool enabled_tree(Window w) {
    for (Window a = w; a; a = window_parent(a))
        if (!window_enabled(a)) return false;
    return w != nullptr;
}

}  // namespace ctl

using ctl::Ctl;

bool ctl_register_classes() {
    // A static initialiser, so the locator is set on the first call only, while the loop below
    // runs on every call.
    static const bool locators = (script_line_locator_set(kCtlReportList, list_line_locate), true);
    (void)locators;
    bool ok = true;
    for (const ctl::ClassEntry& e : ctl::kClasses) {
        if (class_registered(e.name)) continue;
        WindowClass wc;
        wc.name = e.name;
        wc.proc = ctl::ctl_proc;
        wc.style = e.class_style;
        wc.has_background = false;
        // A refused registration still counts as success if the class is there by now, for
        // instance registered by another thread.
        if (!class_register(wc) && !class_registered(e.name)) ok = false;
    }
    return ok;
}

bool ctl_is_control(Window window) { return ctl::find(window) != nullptr; }

Window ctl_create(std::string_view class_name, const CtlParams& params) {
    if (!ctl_register_classes()) return nullptr;
    if (!params.parent) {
        last_error_set(kErrInvalidArgument);
        return nullptr;
    }
    CreateParams cp;
    cp.class_name = class_name;
    cp.title = params.text;
    // Always a child and at first hidden, whatever the caller passed; the visible bit is applied
    // after creation.
    cp.style = (params.window_style | kStyleChild) & ~kStyleVisible;
    cp.x = params.x;
    cp.y = params.y;
    cp.width = params.width;
    cp.height = params.height;
    cp.parent = params.parent;
    cp.id = params.id;
    // Saved and put back, so that creating a control while another is being created leaves the
    // outer parameters in place. It also makes sure no pointer to params outlives this call if
    // Create never took it.
    const CtlParams* saved = ctl::t_pending;
    ctl::t_pending = &params;
    Window w = window_create(cp);
    ctl::t_pending = saved;
    // Shown after creation so that the control's own setup is complete.
    if (w && (params.window_style & kStyleVisible)) window_show(w, true);
    return w;
}

uint32_t ctl_style(Window control) {
    auto c = ctl::find(control);
    return c ? c->style : 0;
}

void ctl_style_set(Window control, uint32_t style) {
    if (auto c = ctl::find(control)) {
        c->style = style;
        c->redraw();
    }
}

// Works on the window's metrics rather than the control object, so it needs no registered control.
// Sizes below 1 become 1, and maximum and average width are equal because the font is fixed-pitch.
void ctl_font_set(Window control, CtlFontSize size) {
    FontMetrics fm;
    fm.average_width = std::max(1, size.cell_width);
    fm.maximum_width = fm.average_width;
    fm.height = std::max(1, size.cell_height);
    fm.bold = size.bold;
    window_font_metrics_set(control, fm);
    invalidate(control, false);
}

CtlFontSize ctl_font(Window window) {
    const FontMetrics fm = window_font_metrics(window);
    return CtlFontSize{fm.average_width, fm.height, fm.bold};
}

void ctl_colours_set(Window control, uint32_t text_rgb, uint32_t background_rgb) {
    if (auto c = ctl::find(control)) {
        c->colours_custom = true;
        // Only the low 24 bits are kept: 0xFF112233 becomes 0x112233.
        c->text_rgb = text_rgb & 0xFFFFFF;
        c->back_rgb = background_rgb & 0xFFFFFF;
        c->redraw();
    }
}

void ctl_pointer_hook_set(Window control, CtlPointerHook hook, void* data) {
    if (auto c = ctl::find(control)) {
        // A null hook switches the calls off. The data pointer is stored as it is, so what it
        // points to must last as long as the hook is set.
        c->hook = hook;
        c->hook_data = data;
    }
}

void ctl_tab_scope_set(Window window, bool scope) {
    // Only the presence of the property counts. The value 1 is there because scope_of tests the
    // pointer for null.
    if (scope) prop_set(window, ctl::kScopeProp, reinterpret_cast<void*>(static_cast<intptr_t>(1)));
    else prop_remove(window, ctl::kScopeProp);
}

namespace {

// Starts at the window itself, so a marked window is its own scope. With no mark on the way up,
// the topmost ancestor is the scope.
Window scope_of(Window w) {
    Window last = w;
    for (Window a = w; a; a = window_parent(a)) {
        if (prop_get(a, ctl::kScopeProp)) return a;
        last = a;
    }
    return last;
}

// A window counts as inside itself, which is why ctl_tab_move rules out the scope separately.
bool inside(Window w, Window scope) {
    for (Window a = w; a; a = window_parent(a))
        if (a == scope) return true;
    return false;
}

}  // namespace

// Collects the controls that can take the focus now, sorts them and picks the neighbour of the
// current one. Nothing is cached, so controls shown, hidden or destroyed since the last Tab are
// taken into account. If the current control is the only stop, it gets the focus again and the
// result is still true.
bool ctl_tab_move(Window from, bool backward) {
    if (!window_valid(from)) return false;
    const Window scope = scope_of(from);
    std::vector<std::shared_ptr<Ctl>> stops;
    for (auto& [w, c] : ctl::registry()) {
        if (!(c->style & kCtlTabStop) || !c->can_take_focus()) continue;
        if (!window_valid(w) || !window_visible(w) || !ctl::enabled_tree(w)) continue;
        if (w == scope || !inside(w, scope)) continue;
        stops.push_back(c);
    }
    if (stops.empty()) return false;
    // The registry is unordered; the serial numbers bring back the creation order.
    std::sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a->serial < b->serial; });
    // The control the focus is in (a window inside a control counts as it).
    uint64_t current = 0;
    for (Window a = from; a; a = window_parent(a))
        if (auto c = ctl::find(a)) {
            current = c->serial;
            break;
        }
    std::shared_ptr<Ctl> target;
    // With stops 3, 5 and 8: forward from 5 goes to 8 and from 8 wraps to 3; backward from 5 goes
    // to 3 and from 3 wraps to 8. The current control need not be a stop itself, so 4 leads
    // forward to 5. With no current control (0), forward takes the first stop and backward the
    // last.
    if (!backward) {
        for (auto& c : stops)
            if (c->serial > current) {
                target = c;
                break;
            }
        if (!target) target = stops.front();
    } else {
        for (auto it = stops.rbegin(); it != stops.rend(); ++it)
            if (current == 0 || (*it)->serial < current) {
                target = *it;
                break;
            }
        if (!target) target = stops.back();
    }
    focus_set(target->w);
    // Setting the focus runs handlers that may destroy the target; the shared_ptr keeps the object
    // readable for this check.
    if (target->alive()) target->on_tab_in();
    return true;
}

bool ctl_dialog_navigate(Window scope, const Message& message) {
    if (message.code != Msg::KeyDown || message.p1 != kKeyTab) return false;
    if (!window_valid(message.window) || !inside(message.window, scope)) return false;
    // The result is ignored: a Tab inside the scope counts as handled even when no stop can take
    // the focus.
    ctl_tab_move(message.window, (message.keys & kStateShift) != 0);
    return true;
}

void ctl_draw_frame(Painter& p, const Box& b, CtlFrame frame) {
    const int x = b.left, y = b.top, w = b.width(), h = b.height();
    if (w <= 0 || h <= 0) return;
    // Draws one ring, inset pixels in from the box. The bottom and right lines come last and so
    // own the corners they share with the top and left ones. A ring with no room left is skipped,
    // so small boxes lose the inner ring first.
    auto edge = [&](int inset, uint32_t tl, uint32_t br) {
        const int x0 = x + inset, y0 = y + inset, ww = w - 2 * inset, hh = h - 2 * inset;
        if (ww <= 0 || hh <= 0) return;
        ctl::fill(p, x0, y0, ww, 1, tl);
        ctl::fill(p, x0, y0, 1, hh, tl);
        ctl::fill(p, x0, y0 + hh - 1, ww, 1, br);
        ctl::fill(p, x0 + ww - 1, y0, 1, hh, br);
    };
    switch (frame) {
        case CtlFrame::Raised:
            edge(0, kCtlColourLight, kCtlColourDarkShadow);
            edge(1, kCtlColourFace, kCtlColourShadow);
            break;
        case CtlFrame::Pressed:
            edge(0, kCtlColourDarkShadow, kCtlColourLight);
            edge(1, kCtlColourShadow, kCtlColourFace);
            break;
        case CtlFrame::Sunken:
            edge(0, kCtlColourShadow, kCtlColourLight);
            edge(1, kCtlColourDarkShadow, kCtlColourFace);
            break;
        case CtlFrame::Etched:
            // Two frames one pixel apart, the shadow drawn last. At width 10 the light one has its
            // sides in columns 1 and 9, the shadow one in 0 and 8.
            ctl::frame_rect(p, x + 1, y + 1, w - 1, h - 1, kCtlColourLight);
            ctl::frame_rect(p, x, y, w - 1, h - 1, kCtlColourShadow);
            break;
        case CtlFrame::RaisedThin:
            edge(0, kCtlColourLight, kCtlColourShadow);
            break;
        case CtlFrame::SunkenThin:
            edge(0, kCtlColourShadow, kCtlColourLight);
            break;
    }
}

void ctl_draw_focus_rect(Painter& p, const Box& b) {
    for (int x = b.left; x < b.right; ++x) {
        // Counted from the box's own corner, so the pattern does not depend on its position: a
        // width of 5 gets dots at offsets 0, 2 and 4.
        if ((x - b.left) % 2 == 0) {
            p.plot(x, b.top, 0x000000);
            p.plot(x, b.bottom - 1, 0x000000);
        }
    }
    // Leaves out the top and bottom rows, which the first loop has drawn.
    for (int y = b.top + 1; y < b.bottom - 1; ++y) {
        if ((y - b.top) % 2 == 0) {
            p.plot(b.left, y, 0x000000);
            p.plot(b.right - 1, y, 0x000000);
        }
    }
}

Painter ctl_painter(Window window) {
    Painter p;
    const WinRect c = client_rect(window);
    ctl::painter_target(p, window_draw_target(window), c.width, c.height);
    return p;
}

void ctl_paint_decorated(Window w) {
    DrawTarget t = paint_begin(w);
    if (t.surface) {
        const WinRect c = client_rect(w);
        // Writes straight to the surface, so it has to add the origin and test the clip itself, in
        // surface coordinates.
        auto px = [&](int x, int y, uint32_t rgb) {
            if (t.clip.contains(t.origin_x + x, t.origin_y + y)) t.surface->set(t.origin_x + x, t.origin_y + y, rgb);
        };
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) px(x, y, kColourButtonFace);
        for (int x = 1; x < c.width - 1; ++x) {
            px(x, 1, kCtlColourShadow);
            px(x, c.height - 2, kCtlColourLight);
        }
        // Drawn after the rows, so the columns decide the corners: bottom left ends in shadow, top
        // right in light.
        for (int y = 1; y < c.height - 1; ++y) {
            px(1, y, kCtlColourShadow);
            px(c.width - 2, y, kCtlColourLight);
        }
    }
    // Called even without a surface, so that each paint_begin has its paint_end.
    paint_end(w);
    // Children come last, since the face colour was filled over the whole client area.
    for (Window child : window_children(w)) window_update(child);
}

}  // namespace plat
