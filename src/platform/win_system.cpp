// Window records, classes, message queues and painting of the window-system
// layer.
#include "platform/win_system.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/menu_system.h"
#include "platform/win_backend.h"

namespace plat {

// Right and bottom edges are exclusive, so rectangles that merely touch do not overlap: x = 0 with
// width 10 and x = 10 with width 5 give x0 = x1 = 10 and an empty result. The empty result still
// has a position, so test empty() and not the origin.
WinRect rect_intersect(const WinRect& a, const WinRect& b) {
    const int x0 = std::max(a.x, b.x);
    const int y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.right(), b.right());
    const int y1 = std::min(a.bottom(), b.bottom());
    if (x1 <= x0 || y1 <= y0) return WinRect{x0, y0, 0, 0};
    return WinRect{x0, y0, x1 - x0, y1 - y0};
}

namespace {

// Kept per thread, so a failure on one thread does not replace the code another is about to read.
// A successful call does not reset it.
thread_local int t_last_error = kErrNone;

// Returns 0 so that a function returning bool can end with "return fail(code)" and yield false.
int fail(int code) {
    t_last_error = code;
    return 0;
}

// One message queue per GUI thread.
struct Queue {
    std::mutex m;
    std::deque<Message> q;
    int wake_fd = -1;
    // The descriptor lets message_get sleep in poll while other threads post. It is non-blocking,
    // so a drain with nothing to read returns at once instead of hanging the GUI thread.
    Queue() { wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
    ~Queue() {
        if (wake_fd >= 0) close(wake_fd);
    }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    // The counter behind the descriptor adds up, so several wakes before a drain cause a single
    // wake-up. The reader must therefore look at the queue itself and not count wake-ups.
    void wake() {
        if (wake_fd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t r = write(wake_fd, &one, sizeof one);
        }
    }
    // One read takes the whole counter back to 0, however many wakes went into it.
    void drain_wake() {
        if (wake_fd >= 0) {
            uint64_t v = 0;
            [[maybe_unused]] ssize_t r = read(wake_fd, &v, sizeof v);
        }
    }
};

// Shared by the class table and by each window of the class. live counts those windows, and
// class_unregister refuses while it is above 0.
struct ClassRec {
    WindowClass info;
    int live = 0;
};

struct BarRec {
    ScrollInfo info;
    bool arrows = true;
};

// Windows refer to one another by id and not by pointer, because a message handler may destroy any
// of them; find turns an id into a record or null. parent is 0 for a top-level window, and owner
// is set on top-level windows alone. children runs from the bottommost to the topmost.
struct WindowRec {
    uint64_t id = 0;
    std::shared_ptr<ClassRec> cls;
    uint32_t style = 0;
    uint64_t parent = 0;
    uint64_t owner = 0;
    std::vector<uint64_t> children;
    int ctrl_id = 0;
    WinRect rect;  // outer: screen for top-level windows, parent client for children
    // The window's own flag. Whether it can be seen also depends on its ancestors and on iconic,
    // which visible_rec checks.
    bool shown = false;
    bool enabled = true;
    bool iconic = false;
    bool destroying = false;
    std::string text;
    std::vector<std::pair<std::string, void*>> props;
    std::vector<void*> words;
    uint64_t menu = 0;
    bool accept_files = false;
    // Index 0 is the horizontal bar, index 1 the vertical one.
    BarRec bars[2];
    FontMetrics font;
    bool paint_pending = false;
    bool erase_pending = false;
    // What waits for the paint: the whole client area, or dirty (client
    // coordinates) only.
    bool dirty_all = false;
    WinRect dirty;
    // Pixels of the windows above it, kept while it paints (surface coordinates).
    std::vector<std::pair<WinRect, std::vector<uint32_t>>> covered;
    std::shared_ptr<Queue> queue;
    std::unique_ptr<Surface> surface;  // top-level windows
};

// m guards the tables and the stacking orders. It is not recursive and find takes it, so it must
// be released before find is called or a message is sent: handlers call back into functions that
// lock it. That is why loops over z work on a copy.
struct State {
    std::mutex m;
    std::unordered_map<uint64_t, std::unique_ptr<WindowRec>> windows;
    uint64_t next_id = 1;
    std::map<std::string, std::shared_ptr<ClassRec>, std::less<>> classes;
    std::vector<uint64_t> z;  // top-level windows, topmost first
    std::unordered_map<uint64_t, uint64_t> menus;  // menu -> window it is attached to (0 none)
    uint64_t next_menu = 1;
    uint64_t focus = 0;
    uint64_t foreground = 0;
    std::unique_ptr<detail::Backend> backend;
    std::thread::id backend_thread;
    bool builtins = false;
    int default_pos = 0;
    // double clicks
    int last_button = -1;
    uint64_t last_button_window = 0;
    int last_button_x = 0, last_button_y = 0;
    std::chrono::steady_clock::time_point last_button_time;
    uint32_t buttons = 0;  // state bits of the buttons held
    uint64_t hover = 0;    // the window the pointer was last over
    uint64_t capture = 0;  // the window pressed while buttons are held
    // A press on a layer scroll bar, until the left button is up.
    uint64_t bar_window = 0;
    int bar_index = 0;        // ScrollBar
    bool bar_thumb = false;   // dragging the thumb
    int bar_grab = 0;         // pointer offset into the thumb along the bar
    int bar_position = 0;     // last thumb position sent
    std::vector<uint64_t> painting;  // windows whose covered pixels wait to go back
    // The top-level window whose pixels are held back, and since when
    // (steady clock ticks); any thread may show a window.
    std::atomic<uint64_t> present_hold{0};
    std::atomic<int64_t> present_hold_since{0};
};

State& st() {
    static State s;
    return s;
}

thread_local std::shared_ptr<Queue> t_queue;

// Made when a thread first needs it. Each window also holds a share of its creator's queue, so the
// queue outlives that thread while such a window exists and post can still reach it.
std::shared_ptr<Queue> my_queue() {
    if (!t_queue) t_queue = std::make_shared<Queue>();
    return t_queue;
}

// A Window is the record's id in the shape of a pointer and is not meant to be dereferenced; 0
// becomes null. Ids count up from 1 and are not handed out again, so a stale handle fails in find
// instead of naming a newer window.
Window handle(uint64_t id) { return reinterpret_cast<Window>(static_cast<uintptr_t>(id)); }
uint64_t id_of(Window w) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w)); }

// The lock covers the lookup alone. The returned pointer holds until the window is destroyed,
// which any message handler may do, so after sending a message look the record up again by its id.
WindowRec* find(uint64_t id) {
    if (id == 0) return nullptr;
    State& s = st();
    std::lock_guard lock(s.m);
    auto it = s.windows.find(id);
    return it == s.windows.end() ? nullptr : it->second.get();
}
WindowRec* find(Window w) { return find(id_of(w)); }

WindowRec* find_or_fail(Window w) {
    WindowRec* r = find(w);
    if (!r) fail(kErrInvalidWindow);
    return r;
}

bool is_top(const WindowRec& r) { return r.parent == 0; }

// Non-client insets.
struct Insets {
    int left = 0, top = 0, right = 0, bottom = 0;
};
// The space the layer keeps for itself around the client area. With a border, a menu and a
// vertical bar, the client area of a top-level window starts at (1, 1 + kMenuBarHeight) and ends 1
// + kScrollBarSize before the right edge. Position, hit test and painting all go through this one
// function, so they agree.
Insets insets_of(const WindowRec& r) {
    Insets in;
    const int b = (r.style & kStyleBorder) ? 1 : 0;
    in.left = in.top = in.right = in.bottom = b;
    if (is_top(r) && r.menu) in.top += kMenuBarHeight;
    if (r.style & kStyleVScroll) in.right += kScrollBarSize;
    if (r.style & kStyleHScroll) in.bottom += kScrollBarSize;
    return in;
}

// A window smaller than its insets has an empty client area, not a negative one.
int client_w(const WindowRec& r) {
    const Insets in = insets_of(r);
    return std::max(0, r.rect.width - in.left - in.right);
}
int client_h(const WindowRec& r) {
    const Insets in = insets_of(r);
    return std::max(0, r.rect.height - in.top - in.bottom);
}

// Null for a null window, and also when an ancestor's record is already gone.
WindowRec* top_of(WindowRec* r) {
    while (r && r->parent) r = find(r->parent);
    return r;
}

// Outer origin of a window in its top-level's surface.
void outer_origin(const WindowRec& r, int& x, int& y) {
    if (is_top(r)) {
        x = 0;
        y = 0;
        return;
    }
    const WindowRec* p = find(r.parent);
    if (!p) {
        x = r.rect.x;
        y = r.rect.y;
        return;
    }
    int px = 0, py = 0;
    outer_origin(*p, px, py);
    const Insets in = insets_of(*p);
    // A child's rect counts from its parent's client area, so the parent's insets are added at
    // each level: a child at x = 10 inside a bordered parent whose outer edge is at 20 lands at 20
    // + 1 + 10 = 31.
    x = px + in.left + r.rect.x;
    y = py + in.top + r.rect.y;
}

// Client area of a window in surface coordinates, clipped by its ancestors.
WinRect client_in_surface(const WindowRec& r) {
    int ox = 0, oy = 0;
    outer_origin(r, ox, oy);
    const Insets in = insets_of(r);
    WinRect c{ox + in.left, oy + in.top, client_w(r), client_h(r)};
    if (r.parent) {
        // The parent's area comes back already clipped by its own ancestors, so a single
        // intersection here covers the whole chain.
        if (const WindowRec* p = find(r.parent)) c = rect_intersect(c, client_in_surface(*p));
    } else {
        // A surface not made yet will have the window's size.
        const int sw = r.surface ? r.surface->width : std::max(0, r.rect.width);
        const int sh = r.surface ? r.surface->height : std::max(0, r.rect.height);
        c = rect_intersect(c, WinRect{0, 0, sw, sh});
    }
    return c;
}

// The same walk as outer_origin, but it starts from the top-level window's screen position instead
// of (0, 0).
void screen_outer_origin(const WindowRec& r, int& x, int& y) {
    if (is_top(r)) {
        x = r.rect.x;
        y = r.rect.y;
        return;
    }
    const WindowRec* p = find(r.parent);
    if (!p) {
        x = r.rect.x;
        y = r.rect.y;
        return;
    }
    int px = 0, py = 0;
    screen_outer_origin(*p, px, py);
    const Insets in = insets_of(*p);
    x = px + in.left + r.rect.x;
    y = py + in.top + r.rect.y;
}

void fill(Surface& s, const WinRect& area, uint32_t rgb) {
    // Clipped to the surface first, so a caller may pass a rectangle that lies partly or wholly
    // outside it; an empty result leaves the loop without a row.
    const WinRect a = rect_intersect(area, WinRect{0, 0, s.width, s.height});
    for (int y = a.y; y < a.bottom(); ++y) {
        auto row = s.pixels.begin() + static_cast<std::ptrdiff_t>(y) * s.width;
        std::fill(row + a.x, row + a.right(), rgb);
    }
}

void ensure_surface(WindowRec& top);

// The surface a window draws into: its top-level's, made on first use.
Surface* surface_of(const WindowRec& r) {
    // The const_cast is there because the surface is made on demand: asking for the pixels of a
    // const record can still create the surface of its top-level window.
    WindowRec* t = top_of(const_cast<WindowRec*>(&r));
    if (!t) return nullptr;
    ensure_surface(*t);
    return t->surface.get();
}

// Layout of a scroll bar with the window's outer corner at (ox, oy).
struct BarGeometry {
    WinRect area;
    int arrow = 0;
    int track = 0;
    bool has_thumb = false;
    int thumb_pos = 0;  // from the end of the first arrow
    int thumb_len = 0;
};

BarGeometry bar_geometry(const WindowRec& r, bool vertical, int ox, int oy) {
    BarGeometry g;
    const Insets in = insets_of(r);
    const int cw = client_w(r), ch = client_h(r);
    g.area = vertical ? WinRect{ox + in.left + cw, oy + in.top, kScrollBarSize, ch}
                      : WinRect{ox + in.left, oy + in.top + ch, cw, kScrollBarSize};
    const int len = vertical ? g.area.height : g.area.width;
    // Each arrow takes at most half the bar, so on a very short bar the two arrows share the
    // length and a track of 0 or 1 pixel remains.
    g.arrow = std::min(kScrollBarSize, len / 2);
    g.track = len - 2 * g.arrow;
    const ScrollInfo& si = r.bars[vertical ? 1 : 0].info;
    // maximum is itself a valid position, hence the + 1. For 0 to 99 with a page of 20 on a track
    // of 100 pixels: range = 100, thumb = 100 * 20 / 100 = 20 and span = 100 - 20 = 80. Position
    // 40 then puts the thumb at 80 * 40 / 80 = 40, and position 80, the last one that shows a full
    // page, at 80, flush with the end of the track.
    const long range = static_cast<long>(si.maximum) - si.minimum + 1;
    if (g.track > 4 && range > 0) {
        long thumb = si.page > 0 ? static_cast<long>(g.track) * si.page / range : 8;
        thumb = std::clamp<long>(thumb, 6, g.track);
        const long span = std::max<long>(1, range - std::max(si.page, 1));
        long pos = static_cast<long>(g.track - thumb) * (si.position - si.minimum) / span;
        pos = std::clamp<long>(pos, 0, g.track - thumb);
        g.has_thumb = true;
        g.thumb_pos = static_cast<int>(pos);
        g.thumb_len = static_cast<int>(thumb);
    }
    return g;
}

// The position that puts the thumb's start at thumb_pos pixels into the track.
int bar_position_at(const WindowRec& r, bool vertical, const BarGeometry& g, int thumb_pos) {
    // The inverse of the thumb placement in bar_geometry. Both must use the same range and span,
    // or the thumb would slip away from the pointer during a drag.
    const ScrollInfo& si = r.bars[vertical ? 1 : 0].info;
    const long range = static_cast<long>(si.maximum) - si.minimum + 1;
    const long span = std::max<long>(1, range - std::max(si.page, 1));
    const int room = g.track - g.thumb_len;
    // The thumb fills the track and cannot travel, so the division by room below is avoided and
    // the first position is the answer.
    if (room <= 0) return si.minimum;
    const long off = std::clamp(thumb_pos, 0, room);
    // Adding room / 2 rounds to the nearest position. With room = 80, span = 40 and off = 3, (120
    // + 40) / 80 gives 2, where 120 / 80 would be cut down to 1.
    const long pos = si.minimum + (off * span + room / 2) / room;
    // The last position that still shows a full page: 0 to 99 with a page of 20 ends at 99 - 19 =
    // 80.
    const long top = std::max<long>(si.minimum, static_cast<long>(si.maximum) - std::max(si.page - 1, 0));
    return static_cast<int>(std::clamp<long>(pos, si.minimum, top));
}

// Scroll bars and menu band, drawn by the layer.
void paint_nonclient(const WindowRec& r) {
    Surface* s = surface_of(r);
    if (!s) return;
    int ox = 0, oy = 0;
    outer_origin(r, ox, oy);
    WinRect visible{ox, oy, r.rect.width, r.rect.height};
    if (r.parent) {
        // A child's border and bars are cut off at its parent's client area, just like its
        // contents.
        if (const WindowRec* p = find(r.parent)) visible = rect_intersect(visible, client_in_surface(*p));
    }
    auto fill_v = [&](WinRect a, uint32_t rgb) { fill(*s, rect_intersect(a, visible), rgb); };
    const Insets in = insets_of(r);
    if (r.style & kStyleBorder) {
        fill_v({ox, oy, r.rect.width, 1}, 0x808080);
        fill_v({ox, oy + r.rect.height - 1, r.rect.width, 1}, 0x808080);
        fill_v({ox, oy, 1, r.rect.height}, 0x808080);
        fill_v({ox + r.rect.width - 1, oy, 1, r.rect.height}, 0x808080);
    }
    if (is_top(r) && r.menu) {
        const int b = (r.style & kStyleBorder) ? 1 : 0;
        // The band is filled before menu_bar_paint is called, so that what this call draws is not
        // covered. The last row of the band is a separate darker line.
        fill_v({ox + b, oy + b, r.rect.width - 2 * b, kMenuBarHeight - 1}, kColourButtonFace);
        fill_v({ox + b, oy + b + kMenuBarHeight - 1, r.rect.width - 2 * b, 1}, 0xA0A0A0);
        menu_bar_paint(handle(r.id));
    }
    const int cw = client_w(r), ch = client_h(r);
    auto bar = [&](bool vertical) {
        const BarRec& br = r.bars[vertical ? 1 : 0];
        const BarGeometry g = bar_geometry(r, vertical, ox, oy);
        const WinRect area = g.area;
        fill_v(area, 0xE8E8E8);
        const int arrow = g.arrow;
        // Disabled arrows are drawn paler; bar_press sends no request for them.
        const uint32_t arrow_rgb = br.arrows ? 0xC0C0C0 : 0xDCDCDC;
        if (vertical) {
            fill_v({area.x, area.y, area.width, arrow}, arrow_rgb);
            fill_v({area.x, area.bottom() - arrow, area.width, arrow}, arrow_rgb);
        } else {
            fill_v({area.x, area.y, arrow, area.height}, arrow_rgb);
            fill_v({area.right() - arrow, area.y, arrow, area.height}, arrow_rgb);
        }
        if (g.has_thumb) {
            const long thumb = g.thumb_len, pos = g.thumb_pos;
            if (vertical)
                fill_v({area.x + 2, area.y + arrow + static_cast<int>(pos), area.width - 4, static_cast<int>(thumb)},
                       0xA0A0A0);
            else
                fill_v({area.x + arrow + static_cast<int>(pos), area.y + 2, static_cast<int>(thumb), area.height - 4},
                       0xA0A0A0);
        }
    };
    if (r.style & kStyleVScroll) bar(true);
    if (r.style & kStyleHScroll) bar(false);
    // With both bars present, the square where they meet belongs to neither bar's area and is
    // filled on its own.
    if ((r.style & kStyleVScroll) && (r.style & kStyleHScroll))
        fill_v({ox + in.left + cw, oy + in.top + ch, kScrollBarSize, kScrollBarSize}, kColourButtonFace);
}

// Marks the window and all its descendants, hidden ones too; find_paint passes over those until
// they are shown. An erase request sticks: a later call with erase = false does not take it back.
void invalidate_tree(WindowRec& r, bool erase) {
    r.paint_pending = true;
    r.erase_pending = r.erase_pending || erase;
    r.dirty_all = true;
    for (uint64_t c : std::vector<uint64_t>(r.children))
        if (WindowRec* cr = find(c)) invalidate_tree(*cr, erase);
}

// An empty rectangle adds nothing, whatever its position; without these two checks its origin
// would stretch the result.
WinRect rect_union(const WinRect& a, const WinRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return WinRect{x0, y0, std::max(a.right(), b.right()) - x0, std::max(a.bottom(), b.bottom()) - y0};
}

// Marks a part of the window's client area (not its children) for a paint.
void invalidate_area(WindowRec& r, const WinRect& area, bool erase) {
    const WinRect a = rect_intersect(area, WinRect{0, 0, client_w(r), client_h(r)});
    if (a.empty()) return;
    if (!r.paint_pending && !r.dirty_all && r.dirty.empty()) {
        r.dirty = a;
    } else if (!r.dirty_all) {
        // Separate parts grow into one bounding rectangle: (0, 0, 10, 10) and (20, 20, 10, 10)
        // become (0, 0, 30, 30), so the pixels between them are painted as well. When dirty_all is
        // set, a part has nothing to add.
        r.dirty = rect_union(r.dirty, a);
    }
    r.paint_pending = true;
    r.erase_pending = r.erase_pending || erase;
}

// A shown child goes away (hidden or destroyed): what it covered of its
// parent and of its siblings is painted again.
void expose_child_area(const WindowRec& r) {
    if (!r.parent) return;
    WindowRec* p = find(r.parent);
    // A parent on its way out is not painted again, so the removal of its children marks nothing.
    if (!p || p->destroying) return;
    // rect is in the parent's client coordinates, as are the rects of the siblings, so they can be
    // compared without conversion.
    const WinRect area = r.rect;
    invalidate_area(*p, area, true);
    for (uint64_t c : std::vector<uint64_t>(p->children)) {
        if (c == r.id) continue;
        WindowRec* sr = find(c);
        if (sr && sr->shown && !rect_intersect(sr->rect, area).empty()) invalidate_tree(*sr, true);
    }
}

// Parts of clip (surface coordinates) covered by shown windows above this
// one: later siblings of it and of each of its ancestors.
std::vector<WinRect> covering_rects(const WindowRec& r, const WinRect& clip) {
    std::vector<WinRect> out;
    if (clip.empty()) return out;
    // Climbs from the window to its top-level. At each level, the siblings after the branch in
    // children lie above it, and with it above this window. The window's own children are not
    // among the results.
    for (const WindowRec* a = &r; a && a->parent;) {
        const WindowRec* p = find(a->parent);
        if (!p) break;
        auto it = std::find(p->children.begin(), p->children.end(), a->id);
        if (it != p->children.end()) {
            for (++it; it != p->children.end(); ++it) {
                const WindowRec* c = find(*it);
                if (!c || !c->shown) continue;
                int ox = 0, oy = 0;
                outer_origin(*c, ox, oy);
                const WinRect o = rect_intersect(WinRect{ox, oy, c->rect.width, c->rect.height}, clip);
                if (!o.empty()) out.push_back(o);
            }
        }
        a = p;
    }
    return out;
}

// The clip of a paint is one rectangle and cannot leave out the windows above, so drawing may run
// over them. Their pixels are copied here before the paint, and restore_covered puts them back
// after it.
void save_covered(WindowRec& r, Surface& s, const WinRect& clip) {
    r.covered.clear();
    for (const WinRect& c : covering_rects(r, clip)) {
        const WinRect a = rect_intersect(c, WinRect{0, 0, s.width, s.height});
        if (a.empty()) continue;
        std::vector<uint32_t> px;
        px.reserve(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
        for (int y = a.y; y < a.bottom(); ++y) {
            auto row = s.pixels.begin() + static_cast<std::ptrdiff_t>(y) * s.width;
            px.insert(px.end(), row + a.x, row + a.right());
        }
        r.covered.emplace_back(a, std::move(px));
    }
    // Entered in painting so that restore_all_covered can finish the job if paint_end is not
    // called.
    if (!r.covered.empty()) st().painting.push_back(r.id);
}

void restore_covered(WindowRec& r) {
    if (r.covered.empty()) return;
    Surface* s = surface_of(r);
    if (s) {
        // Restored last saved first, so that overlapping saves end as they began.
        for (auto it = r.covered.rbegin(); it != r.covered.rend(); ++it) {
            const auto& [a, px] = *it;
            // The surface may have become smaller since the save; a rectangle that no longer fits
            // is dropped, because copying it would write past the end of a row or of the buffer.
            if (a.right() > s->width || a.bottom() > s->height) continue;
            for (int y = a.y; y < a.bottom(); ++y)
                std::copy_n(px.begin() + static_cast<std::ptrdiff_t>(y - a.y) * a.width, a.width,
                            s->pixels.begin() + static_cast<std::ptrdiff_t>(y) * s->width + a.x);
        }
    }
    r.covered.clear();
    std::erase(st().painting, r.id);
}

// Puts back the covered pixels of paints that were not ended.
void restore_all_covered() {
    // Loops over a copy, because restore_covered erases entries from the list.
    for (uint64_t id : std::vector<uint64_t>(st().painting))
        if (WindowRec* r = find(id)) restore_covered(*r);
    st().painting.clear();
}

// Each window up to the top-level must be shown, and the top-level must not be minimized. A chain
// that breaks before a top-level is reached counts as not visible.
bool visible_rec(const WindowRec& r) {
    const WindowRec* p = &r;
    while (p) {
        if (!p->shown) return false;
        if (is_top(*p)) return !p->iconic;
        p = find(p->parent);
    }
    return false;
}

// The first window of this thread that waits for a paint, parents first.
WindowRec* find_paint(WindowRec& r, const Queue* q) {
    // A hidden window hides its whole subtree from the search. A window of another thread is
    // passed over, but its children are still searched, since they may belong to this queue.
    if (!r.shown) return nullptr;
    if (r.paint_pending && r.queue.get() == q) return &r;
    for (uint64_t c : r.children)
        if (WindowRec* cr = find(c))
            if (WindowRec* f = find_paint(*cr, q)) return f;
    return nullptr;
}

WindowRec* next_paint(const Queue* q) {
    State& s = st();
    std::vector<uint64_t> z;
    {
        std::lock_guard lock(s.m);
        z = s.z;
    }
    // z has the topmost window first, so the reverse walk paints from the bottom up.
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        WindowRec* t = find(*it);
        if (!t || t->iconic) continue;
        if (WindowRec* f = find_paint(*t, q)) return f;
    }
    return nullptr;
}

void ensure_builtins();

// Falls back to the headless display when no backend was chosen. The thread that causes this
// becomes the backend's owner, and presenting and pumping are left to the owner.
detail::Backend& backend_ref() {
    State& s = st();
    if (!s.backend) {
        s.backend = detail::make_headless_backend();
        s.backend_thread = std::this_thread::get_id();
    }
    return *s.backend;
}

bool owns_backend() { return st().backend_thread == std::this_thread::get_id(); }

// True while the window's pixels are held back; a hold past its limit ends.
bool holding_present(uint64_t id) {
    State& s = st();
    if (id == 0 || s.present_hold.load() != id) return false;
    const std::chrono::steady_clock::duration held(std::chrono::steady_clock::now().time_since_epoch().count() -
                                                   s.present_hold_since.load());
    if (held < std::chrono::milliseconds(kPresentHoldLimitMs)) return true;
    // No timer ends a hold; the first check after the limit clears it.
    s.present_hold = 0;
    return false;
}

void present_all() {
    State& s = st();
    // On a thread that does not own the backend this does nothing; the owner presents when its own
    // loop runs out of messages.
    if (!s.backend || !owns_backend()) return;
    std::vector<uint64_t> z;
    {
        std::lock_guard lock(s.m);
        z = s.z;
    }
    for (uint64_t id : z) {
        WindowRec* r = find(id);
        if (r && r->shown && !r->iconic && !holding_present(id)) s.backend->present(handle(id));
    }
}

void pump_backend() {
    State& s = st();
    if (s.backend && owns_backend()) s.backend->pump();
}

// Calls the window procedure directly on the calling thread, without the queue. m is a copy, so
// what the handler changes in it does not reach the sender.
int64_t send_to(WindowRec* r, Message m) {
    if (!r || !r->cls || !r->cls->info.proc) return 0;
    m.window = handle(r->id);
    return r->cls->info.proc(m.window, m);
}

// A top-level's pixels are made when something first draws into or reads
// them, not when the window is made: a new window reaches the screen
// without waiting for megabytes of memory to be filled.
void ensure_surface(WindowRec& top) {
    if (top.surface || !is_top(top)) return;
    top.surface = new_surface(std::max(0, top.rect.width), std::max(0, top.rect.height), 0xFFFFFF);
}

// Follows a new size of a top-level's surface, keeping what fits.
void resize_surface(WindowRec& r) {
    // A surface not made yet needs no update: ensure_surface uses the size the window has at that
    // time.
    if (!is_top(r) || !r.surface) return;
    const int w = std::max(0, r.rect.width), h = std::max(0, r.rect.height);
    if (r.surface && r.surface->width == w && r.surface->height == h) return;
    auto ns = new_surface(w, h, 0xFFFFFF);
    if (r.surface) {
        const int cw = std::min(w, r.surface->width), chh = std::min(h, r.surface->height);
        // Copied row by row, because a row starts at y * width and the two widths can differ. What
        // the old surface did not cover stays white.
        for (int y = 0; y < chh; ++y)
            std::copy_n(r.surface->pixels.begin() + static_cast<std::ptrdiff_t>(y) * r.surface->width, cw,
                        ns->pixels.begin() + static_cast<std::ptrdiff_t>(y) * w);
    }
    r.surface = std::move(ns);
}

void destroy_rec(uint64_t id);

}  // namespace

int last_error() { return t_last_error; }
void last_error_set(int code) { t_last_error = code; }

// --- classes --------------------------------------------------------------------

namespace {
int64_t control_proc(Window w, Message& m) { return default_proc(w, m); }

// class_register calls this first, so the built-in names are already taken and a program's class
// with one of them is refused with kErrClassExists.
void ensure_builtins() {
    State& s = st();
    if (s.builtins) return;
    s.builtins = true;
    auto add = [&](const char* name, uint32_t bg) {
        auto c = std::make_shared<ClassRec>();
        c->info.name = name;
        c->info.proc = control_proc;
        c->info.has_background = true;
        c->info.background = bg;
        std::lock_guard lock(s.m);
        s.classes.emplace(name, std::move(c));
    };
    add(kClassStatic, kColourButtonFace);
    add(kClassStatusBar, kColourButtonFace);
    add(kClassEdit, 0xFFFFFF);
}
}  // namespace

bool class_register(const WindowClass& wc) {
    ensure_builtins();
    // A name has 1 to 255 bytes and a class 0 to 8 extra words. The checks on the argument come
    // before the lock, since they need no shared state.
    if (wc.name.empty() || wc.name.size() > 255) return fail(kErrInvalidClassName);
    if (!wc.proc || wc.extra_words < 0 || wc.extra_words > 8) return fail(kErrInvalidArgument);
    State& s = st();
    std::lock_guard lock(s.m);
    if (s.classes.count(wc.name)) return fail(kErrClassExists);
    auto c = std::make_shared<ClassRec>();
    c->info = wc;
    s.classes.emplace(wc.name, std::move(c));
    return true;
}

bool class_registered(std::string_view name) {
    ensure_builtins();
    State& s = st();
    std::lock_guard lock(s.m);
    return s.classes.find(name) != s.classes.end();
}

bool class_unregister(std::string_view name) {
    State& s = st();
    std::lock_guard lock(s.m);
    auto it = s.classes.find(name);
    if (it == s.classes.end()) return fail(kErrClassNotFound);
    // Windows keep their class alive through a shared pointer, yet a class with live windows stays
    // registered, so its name cannot be taken by another meanwhile.
    if (it->second->live > 0) return fail(kErrInvalidArgument);
    s.classes.erase(it);
    return true;
}

// The background belongs to the class, so this changes it for all windows of w's class. Nothing is
// repainted here; the next erase in paint_begin uses the new colour. The mask drops the top byte:
// 0xFF112233 becomes 0x112233.
void class_background_set(Window w, bool has_background, uint32_t rgb) {
    if (WindowRec* r = find_or_fail(w)) {
        r->cls->info.has_background = has_background;
        r->cls->info.background = rgb & 0xFFFFFF;
    }
}

std::string window_class_name(Window w) {
    WindowRec* r = find(w);
    return r ? r->cls->info.name : std::string();
}

// --- windows --------------------------------------------------------------------

Window window_create(const CreateParams& p) {
    // The order matters: check the arguments, build the record, enter it in the tables, tell the
    // backend, then send Create and Size and show the window. The handler of Create may call any
    // function with the new handle, which works because the record can already be found.
    ensure_builtins();
    State& s = st();
    backend_ref();
    std::shared_ptr<ClassRec> cls;
    {
        std::lock_guard lock(s.m);
        auto it = s.classes.find(p.class_name);
        if (it != s.classes.end()) cls = it->second;
    }
    if (!cls) {
        fail(kErrClassNotFound);
        return nullptr;
    }
    const bool child = (p.style & kStyleChild) != 0;
    WindowRec* parent = nullptr;
    if (p.parent) {
        parent = find(p.parent);
        // A parent being destroyed takes no new children, since the list of those to destroy with
        // it may already have been copied.
        if (!parent || parent->destroying) {
            fail(kErrInvalidWindow);
            return nullptr;
        }
    }
    if (child && !parent) {
        fail(kErrInvalidArgument);
        return nullptr;
    }
    auto rec = std::make_unique<WindowRec>();
    rec->cls = cls;
    rec->style = p.style;
    rec->ctrl_id = child ? p.id : 0;
    rec->text = std::string(p.title);
    rec->words.assign(static_cast<size_t>(cls->info.extra_words), nullptr);
    // Messages for the window go to the queue of the thread that creates it, whichever thread
    // posts them.
    rec->queue = my_queue();
    rec->enabled = (p.style & kStyleDisabled) == 0;
    int x = p.x, y = p.y;
    if (!child) {
        // The owner is the top-level window around the given parent, even when that parent is a
        // child. destroy_rec takes owned windows down with their owner.
        if (parent) rec->owner = top_of(parent)->id;
        if (x == kDefaultPosition || y == kDefaultPosition) {
            // Cascade from the top-left corner like a window manager would.
            const int step = 24 * (s.default_pos++ % 10);
            x = 40 + step;
            y = 40 + step;
        }
    } else {
        if (x == kDefaultPosition) x = 0;
        if (y == kDefaultPosition) y = 0;
        rec->parent = parent->id;
    }
    rec->rect = WinRect{x, y, std::max(0, p.width), std::max(0, p.height)};
    // Stays valid after rec moves into the map, because the map takes over the pointer and the
    // record itself does not move.
    WindowRec* r = rec.get();
    uint64_t id = 0;
    {
        std::lock_guard lock(s.m);
        id = s.next_id++;
        rec->id = id;
        s.windows.emplace(id, std::move(rec));
        cls->live++;
        // The two orders run in opposite directions: a new child goes to the end of children and a
        // new top-level to the front of z, and both places mean topmost.
        if (child)
            parent->children.push_back(id);
        else
            s.z.insert(s.z.begin(), id);
    }
    if (!child) {
        backend_ref().toplevel_created(handle(id));
        // A window made visible goes to the display at once: its create
        // work (children, menus, toolbars) and its first picture follow on
        // the shown window. The layer's own shown state follows below.
        if (p.style & kStyleVisible) backend_ref().toplevel_shown(handle(id), true);
    }
    Message m;
    m.code = Msg::Create;
    m.ptr = p.param;
    // A handler that answers -1 refuses the window. It is already in the tables, so it goes
    // through window_destroy and also receives Destroy. The error is set after that, because the
    // destruction can set another code on this thread.
    if (send_to(r, m) == -1) {
        window_destroy(handle(id));
        fail(kErrCreateRefused);
        return nullptr;
    }
    // The handler may have destroyed the window without refusing it, so the record is looked up
    // again before its size is read.
    r = find(id);
    if (!r) {
        fail(kErrCreateRefused);
        return nullptr;
    }
    Message sz;
    sz.code = Msg::Size;
    sz.p1 = client_w(*r);
    sz.p2 = client_h(*r);
    send_to(r, sz);
    // The Size handler can destroy the window too, hence another lookup.
    if ((p.style & kStyleVisible) && find(id)) window_show(handle(id), true);
    return handle(id);
}

namespace {
// Goes from the outside in: owned windows, then the window's own Destroy message, then its
// children, then the record. The handler of Destroy therefore still finds the children alive.
// Handlers run at several points, so the record is looked up again after each of them. destroying
// is set first, so a handler that destroys the same window again does not start a second round.
void destroy_rec(uint64_t id) {
    State& s = st();
    WindowRec* r = find(id);
    if (!r || r->destroying) return;
    r->destroying = true;
    // Owned top-level windows go first.
    if (is_top(*r)) {
        std::vector<uint64_t> owned;
        {
            // The ids are collected under the lock and destroyed after its release, since the
            // recursion takes the same lock.
            std::lock_guard lock(s.m);
            for (auto& [oid, orec] : s.windows)
                if (orec->owner == id && !orec->destroying) owned.push_back(oid);
        }
        for (uint64_t o : owned) destroy_rec(o);
    }
    r = find(id);
    if (!r) return;
    // Hidden before the messages go out, so the teardown takes place out of sight.
    if (is_top(*r)) backend_ref().toplevel_shown(handle(id), false);
    Message m;
    m.code = Msg::Destroy;
    send_to(r, m);
    r = find(id);
    if (!r) return;
    for (uint64_t c : std::vector<uint64_t>(r->children)) destroy_rec(c);
    r = find(id);
    if (!r) return;
    const bool top = is_top(*r);
    // Copied out, because the choice of a new foreground window below needs it after the record
    // has left the table.
    const std::shared_ptr<Queue> queue = r->queue;
    if (top) backend_ref().toplevel_destroyed(handle(id));
    else if (r->shown) expose_child_area(*r);
    // Must come before the record leaves the table: it reaches the surface through the ancestors
    // and also removes this id from painting.
    restore_covered(*r);
    // Declared outside the locked block, so the record and its pixels are freed after the lock is
    // released, when the function returns.
    std::unique_ptr<WindowRec> dead;
    {
        std::lock_guard lock(s.m);
        if (r->parent) {
            auto pit = s.windows.find(r->parent);
            if (pit != s.windows.end()) std::erase(pit->second->children, id);
        }
        std::erase(s.z, id);
        // The menu stays valid and is merely attached to no window any more.
        for (auto& [mid, win] : s.menus)
            if (win == id) win = 0;
        if (s.focus == id) s.focus = 0;
        if (s.foreground == id) s.foreground = 0;
        if (s.last_button_window == id) s.last_button_window = 0;
        if (s.hover == id) s.hover = 0;
        if (s.capture == id) s.capture = 0;
        if (s.bar_window == id) s.bar_window = 0;
        auto it = s.windows.find(id);
        if (it != s.windows.end()) {
            dead = std::move(it->second);
            s.windows.erase(it);
        }
        if (dead) dead->cls->live--;
    }
    // Focus inside a destroyed window is gone: any focus id no longer valid.
    if (s.focus && !find(s.focus)) s.focus = 0;
    // The foreground passes to the topmost shown, not minimized window of the same thread. Windows
    // of other threads are left out, and with no candidate the foreground stays empty. The focus
    // is not moved here.
    if (top && !s.foreground) {
        std::vector<uint64_t> z;
        {
            std::lock_guard lock(s.m);
            z = s.z;
        }
        for (uint64_t t : z) {
            WindowRec* tr = find(t);
            if (tr && tr->shown && !tr->iconic && tr->queue == queue) {
                s.foreground = t;
                break;
            }
        }
    }
}
}  // namespace

bool window_destroy(Window w) {
    WindowRec* r = find_or_fail(w);
    if (!r) return false;
    // A second call while the first is still at work, for example from the Destroy handler, counts
    // as a success.
    if (r->destroying) return true;
    destroy_rec(r->id);
    // Focus may have been inside the destroyed tree.
    State& s = st();
    if (s.focus && !find(s.focus)) s.focus = 0;
    return true;
}

// A window being destroyed is no longer valid here, although find still returns its record until
// the end.
bool window_valid(Window w) {
    WindowRec* r = find(w);
    return r != nullptr && !r->destroying;
}

Window window_parent(Window w) {
    WindowRec* r = find(w);
    return r ? handle(r->parent) : nullptr;
}
Window window_owner(Window w) {
    WindowRec* r = find(w);
    return r ? handle(r->owner) : nullptr;
}
Window window_toplevel(Window w) {
    WindowRec* t = top_of(find(w));
    return t ? handle(t->id) : nullptr;
}
std::vector<Window> window_children(Window w) {
    std::vector<Window> out;
    if (WindowRec* r = find(w))
        for (uint64_t c : r->children) out.push_back(handle(c));
    return out;
}
// Looks at direct children only, from the bottommost up; of several with the same id, the first
// one is returned.
Window window_child_by_id(Window parent, int id) {
    if (WindowRec* r = find(parent))
        for (uint64_t c : r->children)
            if (WindowRec* cr = find(c); cr && cr->ctrl_id == id) return handle(c);
    return nullptr;
}
int window_control_id(Window w) {
    WindowRec* r = find(w);
    return r ? r->ctrl_id : 0;
}
uint32_t window_style(Window w) {
    WindowRec* r = find(w);
    if (!r) return 0;
    // The visible and disabled bits in style are those given at creation, so they are dropped and
    // answered from the current flags.
    uint32_t s = r->style & ~(kStyleVisible | kStyleDisabled);
    if (r->shown) s |= kStyleVisible;
    if (!r->enabled) s |= kStyleDisabled;
    return s;
}
void window_style_set(Window w, uint32_t style) {
    WindowRec* r = find_or_fail(w);
    if (!r) return;
    const bool show = (style & kStyleVisible) != 0;
    const bool enable = (style & kStyleDisabled) == 0;
    const int cw = client_w(*r), ch = client_h(*r);
    // A child keeps its child bit whatever the new style says. The visible and disabled bits are
    // held out and applied below through window_show and window_enable, which do the work that
    // goes with such a change.
    r->style = (style & ~(kStyleVisible | kStyleDisabled)) | (r->style & kStyleChild);
    // Adding or removing the border or a scroll bar changes the insets, and so the client area,
    // without touching the outer size. The window hears of it by a Size message, whose handler may
    // destroy it; therefore the new lookup below.
    if (client_w(*r) != cw || client_h(*r) != ch) {
        Message m;
        m.code = Msg::Size;
        m.p1 = client_w(*r);
        m.p2 = client_h(*r);
        send_to(r, m);
    }
    if (WindowRec* rr = find(w)) {
        if (rr->shown != show) window_show(w, show);
        if (rr->enabled != enable) window_enable(w, enable);
        invalidate(w, true);
    }
}

void window_show(Window w, bool show) {
    WindowRec* r = find_or_fail(w);
    if (!r || r->destroying) return;
    if (r->shown == show) return;
    r->shown = show;
    State& s = st();
    if (show) {
        invalidate_tree(*r, true);
        if (is_top(*r)) {
            // Another window shown (a message, a dialog) ends a hold: the
            // window behind it shows its pixels again.
            if (s.present_hold != 0 && s.present_hold != r->id) window_present_hold(nullptr);
            backend_ref().toplevel_shown(w, true);
            window_to_top(w);
            s.foreground = r->id;
            WindowRec* f = find(s.focus);
            // Focus that is already inside the window stays there, for example on a control that
            // took it while the window was being created.
            if (!f || top_of(f) != r) focus_set(w);
        }
    } else {
        if (is_top(*r)) {
            backend_ref().toplevel_shown(w, false);
            if (s.foreground == r->id) s.foreground = 0;
        } else {
            expose_child_area(*r);
        }
        WindowRec* f = find(s.focus);
        // Looks for the hidden window among the focus window and its ancestors. If it is there,
        // the focus goes to the hidden window's parent, or to nothing for a top-level window, so
        // keys do not stay with a control that cannot be seen.
        for (WindowRec* a = f; a; a = find(a->parent))
            if (a == r) {
                focus_set(r->parent ? handle(r->parent) : nullptr);
                break;
            }
    }
}

bool window_shown(Window w) {
    WindowRec* r = find(w);
    return r && r->shown;
}
bool window_visible(Window w) {
    WindowRec* r = find(w);
    return r && visible_rec(*r);
}
void window_enable(Window w, bool enable) {
    WindowRec* r = find_or_fail(w);
    if (!r || r->enabled == enable) return;
    r->enabled = enable;
    // A control looks different now: every backend paints it again. (A
    // top-level window, disabled under a modal dialog, looks the same.)
    if (!is_top(*r)) invalidate(w, true);
}
bool window_enabled(Window w) {
    WindowRec* r = find(w);
    return r && r->enabled;
}
// shown stays true while the window is minimized, so window_restore can tell whether to bring it
// back to the display.
void window_minimize(Window w) {
    WindowRec* r = find_or_fail(w);
    if (!r || !is_top(*r)) return;
    r->iconic = true;
    backend_ref().toplevel_shown(w, false);
}
void window_restore(Window w) {
    WindowRec* r = find_or_fail(w);
    if (!r || !is_top(*r)) return;
    if (r->iconic) {
        r->iconic = false;
        invalidate_tree(*r, true);
        if (r->shown) backend_ref().toplevel_shown(w, true);
    }
}
bool window_iconic(Window w) {
    WindowRec* r = find(w);
    return r && r->iconic;
}

// Answers in screen coordinates for a child too, unlike the stored rect, which is relative to the
// parent's client area.
WinRect window_rect(Window w) {
    WindowRec* r = find(w);
    if (!r) return {};
    WinRect out{0, 0, r->rect.width, r->rect.height};
    screen_outer_origin(*r, out.x, out.y);
    return out;
}

WinRect client_rect(Window w) {
    WindowRec* r = find(w);
    if (!r) return {};
    return WinRect{0, 0, client_w(*r), client_h(*r)};
}

// x and y are screen coordinates for a top-level window and parent client coordinates for a child.
// A child that moved or changed size is painted again whatever repaint says, because it shares its
// top-level's pixels. A top-level that merely moved is not, since its surface is unaffected by its
// position.
void window_move(Window w, int x, int y, int width, int height, bool repaint) {
    WindowRec* r = find_or_fail(w);
    if (!r) return;
    width = std::max(0, width);
    height = std::max(0, height);
    const int cw = client_w(*r), ch = client_h(*r);
    const bool moved = r->rect.x != x || r->rect.y != y;
    const bool sized = r->rect.width != width || r->rect.height != height;
    r->rect = WinRect{x, y, width, height};
    if (is_top(*r)) {
        // The surface takes the new size before the backend is told, so a backend that reads the
        // pixels in that call finds them in the size of the window.
        resize_surface(*r);
        if (moved || sized) backend_ref().toplevel_geometry(w);
        if (sized) invalidate_tree(*r, true);
    }
    const bool client_sized = client_w(*r) != cw || client_h(*r) != ch;
    if (repaint || (client_sized && (r->cls->info.style & kClassRedrawOnResize)) || (!is_top(*r) && (moved || sized)))
        invalidate_tree(*r, true);
    // Sent last, because the handler may destroy the window and r must not be used after it.
    if (client_sized) {
        Message m;
        m.code = Msg::Size;
        m.p1 = client_w(*r);
        m.p2 = client_h(*r);
        send_to(r, m);
    }
}

// Changes x and y in place; for an unknown window they stay as they are. screen_to_client
// subtracts the same offsets and so undoes this exactly.
void client_to_screen(Window w, int& x, int& y) {
    WindowRec* r = find(w);
    if (!r) return;
    int ox = 0, oy = 0;
    screen_outer_origin(*r, ox, oy);
    const Insets in = insets_of(*r);
    x += ox + in.left;
    y += oy + in.top;
}

void screen_to_client(Window w, int& x, int& y) {
    WindowRec* r = find(w);
    if (!r) return;
    int ox = 0, oy = 0;
    screen_outer_origin(*r, ox, oy);
    const Insets in = insets_of(*r);
    x -= ox + in.left;
    y -= oy + in.top;
}

namespace {
WindowRec* deepest(WindowRec* r, int sx, int sy) {
    int ox = 0, oy = 0;
    screen_outer_origin(*r, ox, oy);
    const Insets in = insets_of(*r);
    const WinRect client{ox + in.left, oy + in.top, client_w(*r), client_h(*r)};
    // The point is on the border, menu band or a scroll bar of r itself, where no child can be, so
    // r is the answer.
    if (!client.contains(sx, sy)) return r;
    // Back to front through children means topmost first. A child is hit by its outer rectangle,
    // so its own border and bars count as part of it. Disabled windows are found as well; the
    // input functions sort those out later.
    for (auto it = r->children.rbegin(); it != r->children.rend(); ++it) {
        WindowRec* c = find(*it);
        if (!c || !c->shown) continue;
        int cx = 0, cy = 0;
        screen_outer_origin(*c, cx, cy);
        if (WinRect{cx, cy, c->rect.width, c->rect.height}.contains(sx, sy)) return deepest(c, sx, sy);
    }
    return r;
}
}  // namespace

Window window_from_point(int sx, int sy) {
    State& s = st();
    std::vector<uint64_t> z;
    {
        std::lock_guard lock(s.m);
        z = s.z;
    }
    for (uint64_t id : z) {
        WindowRec* t = find(id);
        // Hidden and minimized windows let the point through to the windows below them.
        if (!t || !t->shown || t->iconic) continue;
        if (t->rect.contains(sx, sy)) return handle(deepest(t, sx, sy)->id);
    }
    return nullptr;
}

void work_area_size(int& width, int& height) { screen_size(width, height); }

// Also takes a child and then raises the top-level window around it.
void window_to_top(Window w) {
    WindowRec* r = top_of(find(w));
    if (!r) return;
    State& s = st();
    {
        std::lock_guard lock(s.m);
        std::erase(s.z, r->id);
        s.z.insert(s.z.begin(), r->id);
    }
    backend_ref().toplevel_raise(handle(r->id));
}

void window_raise(Window w) {
    WindowRec* r = find_or_fail(w);
    if (!r) return;
    if (is_top(*r)) {
        window_to_top(w);
        return;
    }
    WindowRec* p = find(r->parent);
    // The last entry of children is the topmost, so a window already there needs neither a move
    // nor a repaint.
    if (!p || (!p->children.empty() && p->children.back() == r->id)) return;
    {
        std::lock_guard lock(st().m);
        std::erase(p->children, r->id);
        p->children.push_back(r->id);
    }
    if (r->shown) invalidate_tree(*r, true);
}

Window window_above(Window w) {
    WindowRec* r = find(w);
    if (!r || !is_top(*r)) return nullptr;
    State& s = st();
    std::lock_guard lock(s.m);
    auto it = std::find(s.z.begin(), s.z.end(), r->id);
    // The first entry of z is the topmost window and has nothing above it.
    if (it == s.z.end() || it == s.z.begin()) return nullptr;
    return handle(*(it - 1));
}

std::vector<Window> toplevel_windows() {
    State& s = st();
    std::lock_guard lock(s.m);
    std::vector<Window> out;
    for (uint64_t id : s.z) out.push_back(handle(id));
    return out;
}

void focus_set(Window w) {
    State& s = st();
    WindowRec* r = nullptr;
    if (w) {
        r = find_or_fail(w);
        if (!r || r->destroying) return;
    }
    const uint64_t old = s.focus;
    const uint64_t nid = r ? r->id : 0;
    if (old == nid) return;
    // Set before either message goes out, so focus_get already answers the new window in both
    // handlers.
    s.focus = nid;
    if (WindowRec* o = find(old)) {
        Message m;
        m.code = Msg::KillFocus;
        send_to(o, m);
    }
    // The KillFocus handler may have moved the focus elsewhere or destroyed the new window. In
    // that case no SetFocus is sent from here; a nested focus_set has sent its own.
    if (WindowRec* n = find(nid); n && s.focus == nid) {
        Message m;
        m.code = Msg::SetFocus;
        send_to(n, m);
    }
}

// An id whose window is gone answers null, so callers do not receive a stale handle.
Window focus_get() { return handle(find(st().focus) ? st().focus : 0); }

void foreground_set(Window w) {
    WindowRec* t = top_of(find(w));
    if (!t) return;
    st().foreground = t->id;
    window_to_top(handle(t->id));
    WindowRec* f = find(st().focus);
    // Bringing a window forward keeps the focus on the control inside it that already has it.
    if (!f || top_of(f) != t) focus_set(handle(t->id));
}

Window foreground_get() { return handle(find(st().foreground) ? st().foreground : 0); }

void window_text_set(Window w, std::string_view text) {
    WindowRec* r = find_or_fail(w);
    if (!r) return;
    r->text = std::string(text);
    // The title of a top-level window is the display's affair. A child draws its text in its own
    // pixels and therefore needs a paint.
    if (is_top(*r)) backend_ref().toplevel_title(w);
    else invalidate_tree(*r, true);
}

std::string window_text(Window w) {
    WindowRec* r = find(w);
    return r ? r->text : std::string();
}

bool prop_set(Window w, std::string_view name, void* value) {
    WindowRec* r = find_or_fail(w);
    if (!r || name.empty()) return false;
    // An existing name gets the new value in place, so a name occurs once in the list.
    for (auto& [n, v] : r->props)
        if (n == name) {
            v = value;
            return true;
        }
    r->props.emplace_back(std::string(name), value);
    return true;
}

// Null can mean that the name is missing or that null was stored under it.
void* prop_get(Window w, std::string_view name) {
    WindowRec* r = find(w);
    if (!r) return nullptr;
    for (auto& [n, v] : r->props)
        if (n == name) return v;
    return nullptr;
}

void* prop_remove(Window w, std::string_view name) {
    WindowRec* r = find(w);
    if (!r) return nullptr;
    for (auto it = r->props.begin(); it != r->props.end(); ++it)
        if (it->first == name) {
            void* v = it->second;
            r->props.erase(it);
            return v;
        }
    return nullptr;
}

bool window_word_set(Window w, int index, void* value) {
    WindowRec* r = find_or_fail(w);
    if (!r) return false;
    // The number of words is fixed when the window is created, from extra_words of its class.
    if (index < 0 || index >= static_cast<int>(r->words.size())) return fail(kErrInvalidArgument);
    r->words[static_cast<size_t>(index)] = value;
    return true;
}

void* window_word(Window w, int index) {
    WindowRec* r = find(w);
    if (!r || index < 0 || index >= static_cast<int>(r->words.size())) return nullptr;
    return r->words[static_cast<size_t>(index)];
}

// Menus count in a sequence of their own, so a menu and a window can have the same number; each is
// looked up in its own table.
Menu menu_create() {
    State& s = st();
    std::lock_guard lock(s.m);
    const uint64_t id = s.next_menu++;
    s.menus.emplace(id, 0);
    return reinterpret_cast<Menu>(static_cast<uintptr_t>(id));
}

bool menu_destroy(Menu menu) {
    State& s = st();
    const uint64_t id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(menu));
    uint64_t win = 0;
    {
        std::lock_guard lock(s.m);
        auto it = s.menus.find(id);
        if (it == s.menus.end()) return false;
        win = it->second;
        s.menus.erase(it);
    }
    // Done after the locked block, since window_menu_set takes the lock itself. The menu's entry
    // is already erased by then, and that function copes with an old menu it cannot find.
    if (WindowRec* r = find(win); r && r->menu == id) window_menu_set(handle(win), nullptr);
    return true;
}

bool menu_valid(Menu menu) {
    State& s = st();
    std::lock_guard lock(s.m);
    return s.menus.count(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(menu))) != 0;
}

void window_menu_set(Window w, Menu menu) {
    WindowRec* r = find_or_fail(w);
    if (!r || !is_top(*r)) return;
    State& s = st();
    const uint64_t mid = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(menu));
    {
        std::lock_guard lock(s.m);
        // An unknown menu leaves the current one in place; null is accepted and removes it.
        if (mid && !s.menus.count(mid)) return;
        if (r->menu) {
            auto it = s.menus.find(r->menu);
            if (it != s.menus.end()) it->second = 0;
        }
        if (mid) s.menus[mid] = r->id;
    }
    const int ch = client_h(*r);
    r->menu = mid;
    // The menu band takes kMenuBarHeight from the client area, so setting the first menu or
    // removing it sends Size. Exchanging one menu for another leaves the height alone and sends
    // none.
    if (client_h(*r) != ch) {
        Message m;
        m.code = Msg::Size;
        m.p1 = client_w(*r);
        m.p2 = client_h(*r);
        send_to(r, m);
    }
    if (WindowRec* rr = find(w)) invalidate_tree(*rr, true);
}

Menu window_menu(Window w) {
    WindowRec* r = find(w);
    return r ? reinterpret_cast<Menu>(static_cast<uintptr_t>(r->menu)) : nullptr;
}

void window_menu_redraw(Window w) {
    if (WindowRec* r = find(w)) paint_nonclient(*r);
}

void window_accept_files(Window w, bool accept) {
    if (WindowRec* r = find_or_fail(w)) r->accept_files = accept;
}
bool window_accepts_files(Window w) {
    WindowRec* r = find(w);
    return r && r->accept_files;
}

void scroll_info_set(Window w, ScrollBar bar, const ScrollInfo& info, uint32_t what, bool redraw) {
    WindowRec* r = find_or_fail(w);
    if (!r || (bar != kBarHorizontal && bar != kBarVertical)) return;
    ScrollInfo& si = r->bars[bar].info;
    // what selects the fields to take from info; the others keep their values.
    if (what & kScrollSetRange) {
        si.minimum = info.minimum;
        si.maximum = info.maximum;
    }
    if (what & kScrollSetPage) si.page = std::max(0, info.page);
    if (what & kScrollSetPosition) si.position = info.position;
    // Keep the position where the bar can show it.
    const int top = std::max(si.minimum, si.maximum - std::max(si.page - 1, 0));
    si.position = std::clamp(si.position, si.minimum, std::max(si.minimum, top));
    if (redraw) paint_nonclient(*r);
}

ScrollInfo scroll_info(Window w, ScrollBar bar) {
    WindowRec* r = find(w);
    if (!r || (bar != kBarHorizontal && bar != kBarVertical)) return {};
    return r->bars[bar].info;
}

void scroll_arrows_enable(Window w, ScrollBar bar, bool enable) {
    WindowRec* r = find_or_fail(w);
    if (!r || (bar != kBarHorizontal && bar != kBarVertical)) return;
    r->bars[bar].arrows = enable;
    paint_nonclient(*r);
}

bool scroll_arrows_enabled(Window w, ScrollBar bar) {
    WindowRec* r = find(w);
    if (!r || (bar != kBarHorizontal && bar != kBarVertical)) return false;
    return r->bars[bar].arrows;
}

void window_font_metrics_set(Window w, const FontMetrics& metrics) {
    if (WindowRec* r = find_or_fail(w)) r->font = metrics;
}

FontMetrics window_font_metrics(Window w) {
    WindowRec* r = find(w);
    return r ? r->font : FontMetrics{};
}

// --- painting ---------------------------------------------------------------------

DrawTarget window_draw_target(Window w) {
    DrawTarget t;
    WindowRec* r = find(w);
    if (!r) return t;
    t.surface = surface_of(*r);
    if (!t.surface) return t;
    int ox = 0, oy = 0;
    outer_origin(*r, ox, oy);
    const Insets in = insets_of(*r);
    // The origin is the client corner even where an ancestor cuts it off, so it can lie outside
    // clip. Drawing adds the origin to client coordinates and leaves the cutting to clip.
    t.origin_x = ox + in.left;
    t.origin_y = oy + in.top;
    t.clip = client_in_surface(*r);
    return t;
}

void invalidate(Window w, bool erase) {
    if (WindowRec* r = find(w)) invalidate_tree(*r, erase);
}

void invalidate_rect(Window w, const WinRect& area, bool erase) {
    WindowRec* r = find(w);
    if (!r) return;
    // area decides whether anything is marked, not how much: a rectangle that touches the client
    // area marks the whole window and its descendants, and one outside it marks nothing.
    if (rect_intersect(area, WinRect{0, 0, client_w(*r), client_h(*r)}).empty()) return;
    invalidate_tree(*r, erase);
}

// Forgets what was waiting without drawing it. Children keep their own pending paints.
void validate(Window w) {
    if (WindowRec* r = find(w)) {
        r->paint_pending = false;
        r->erase_pending = false;
        r->dirty_all = false;
        r->dirty = WinRect{};
    }
}

bool paint_pending(Window w) {
    WindowRec* r = find(w);
    return r && r->paint_pending;
}

void window_update(Window w) {
    WindowRec* r = find(w);
    if (!r || !r->paint_pending || !visible_rec(*r)) return;
    // Cleared before the handler runs, so an invalidate made during the paint asks for another
    // one. The dirty area and the erase request are left for paint_begin, which uses and clears
    // them.
    r->paint_pending = false;
    paint_nonclient(*r);
    Message m;
    m.code = Msg::Paint;
    const uint64_t id = r->id;
    send_to(r, m);
    // Covers a handler that returned without paint_end; after a proper paint_end nothing is left
    // to restore.
    if (WindowRec* rr = find(id)) restore_covered(*rr);
}

DrawTarget paint_begin(Window w) {
    // An earlier paint that was not ended may have drawn over the windows above it. Their pixels
    // must be back before save_covered copies them, or the overdrawn ones would be kept as theirs.
    restore_all_covered();
    DrawTarget t = window_draw_target(w);
    WindowRec* r = find(w);
    if (!r) return t;
    // Only what waits for the paint is drawn.
    if (!r->dirty_all && !r->dirty.empty())
        t.clip = rect_intersect(t.clip, WinRect{t.origin_x + r->dirty.x, t.origin_y + r->dirty.y, r->dirty.width,
                                                r->dirty.height});
    // Windows above it keep their pixels.
    if (t.surface) save_covered(*r, *t.surface, t.clip);
    // The erase comes after the save, because the fill would otherwise destroy the very pixels to
    // be kept. It stays within the clip, so a small dirty area is erased as a small area.
    if (r->erase_pending && r->cls->info.has_background && t.surface) fill(*t.surface, t.clip, r->cls->info.background);
    r->erase_pending = false;
    r->paint_pending = false;
    r->dirty_all = false;
    r->dirty = WinRect{};
    return t;
}

void paint_end(Window w) {
    if (WindowRec* r = find(w)) restore_covered(*r);
}

void window_present(Window w) {
    WindowRec* t = top_of(find(w));
    // Does nothing on a thread that does not own the backend or while the window is held back.
    if (t && owns_backend() && !holding_present(t->id)) backend_ref().present(handle(t->id));
}

// A window released shows its pixels with the next presentation (when its
// waiting paints are done), not at once.
void window_present_hold(Window w) {
    State& s = st();
    WindowRec* t = w ? top_of(find(w)) : nullptr;
    // The time is stored before the id, so a thread that sees the new hold does not measure it
    // against the start of an older one. Calling this again for the same window starts its time
    // anew; null ends the hold.
    s.present_hold_since = std::chrono::steady_clock::now().time_since_epoch().count();
    s.present_hold = t ? t->id : 0;
}

namespace detail {
bool present_held(Window w) {
    WindowRec* t = top_of(find(w));
    return t && holding_present(t->id);
}
}  // namespace detail

Surface window_snapshot(Window w) {
    DrawTarget t = window_draw_target(w);
    WindowRec* r = find(w);
    if (!t.surface || !r) return Surface();
    Surface out(client_w(*r), client_h(*r), 0xFFFFFF);
    // Copies the pixels as they stand, without running pending paints first. The surface is
    // shared, so children and siblings lying above appear in the picture. Positions outside the
    // surface read as 0 and come out black.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.set(x, y, t.surface->get(t.origin_x + x, t.origin_y + y));
    return out;
}

// --- queue --------------------------------------------------------------------------

bool post(Window w, Message m) {
    // A null window addresses the calling thread's own queue. Otherwise the queue is picked under
    // the state lock, which is released before the queue's own lock is taken, so the two are not
    // nested. The shared pointer keeps the queue alive if the window is destroyed in between.
    std::shared_ptr<Queue> q;
    if (w) {
        State& s = st();
        std::lock_guard lock(s.m);
        auto it = s.windows.find(id_of(w));
        if (it == s.windows.end()) {
            t_last_error = kErrInvalidWindow;
            return false;
        }
        q = it->second->queue;
    } else {
        q = my_queue();
    }
    m.window = w;
    {
        std::lock_guard lock(q->m);
        q->q.push_back(std::move(m));
    }
    q->wake();
    return true;
}

// Goes to the calling thread's queue, behind the messages already there but ahead of pending
// paints, which are handed out when no message is left.
void post_quit(int exit_code) {
    auto q = my_queue();
    Message m;
    m.code = Msg::Quit;
    m.p1 = exit_code;
    {
        std::lock_guard lock(q->m);
        q->q.push_back(std::move(m));
    }
    q->wake();
}

namespace {
bool take_posted(Queue& q, Message& out, bool remove) {
    std::lock_guard lock(q.m);
    if (q.q.empty()) return false;
    // Copied and not moved, so a peek without removal leaves the message whole for the next call.
    out = q.q.front();
    if (remove) q.q.pop_front();
    return true;
}

// Taking a mouse message first tells the window under the pointer, so that
// it (or one of its parents) can react to the pointer being over it.
void announce_pointer(const Message& m) {
    switch (m.code) {
        case Msg::MouseMove:
        case Msg::ButtonDown:
        case Msg::ButtonUp:
        case Msg::ButtonDouble:
            break;
        default:
            return;
    }
    if (WindowRec* r = find(m.window)) {
        Message c;
        c.code = Msg::SetCursor;
        // Tells the handler which mouse message is about to follow. A handler that passes it to
        // default_proc sends it on to the parent.
        c.p1 = static_cast<int64_t>(m.code);
        send_to(r, c);
    }
}

// Paint messages are not queued but made from the pending flags, so any number of invalidations
// before the next paint yields a single message.
bool take_paint(Queue& q, Message& out, bool remove) {
    WindowRec* r = next_paint(&q);
    if (!r) return false;
    out = Message();
    out.window = handle(r->id);
    out.code = Msg::Paint;
    // A peek that does not remove leaves the flag set and will find the same window again. On
    // removal the frame, bars and menu band are drawn here, so the Paint handler has just the
    // client area to deal with.
    if (remove) {
        r->paint_pending = false;
        paint_nonclient(*r);
    }
    return true;
}
}  // namespace

bool message_peek(Message& out, bool remove) {
    auto q = my_queue();
    // Whatever paint the last message started is over by now, so the pixels it covered go back
    // before another window paints or the display is updated.
    restore_all_covered();
    pump_backend();
    if (take_posted(*q, out, remove)) {
        if (remove) announce_pointer(out);
        return true;
    }
    if (take_paint(*q, out, remove)) return true;
    // Presented when nothing is left to do, so a run of messages and paints reaches the display as
    // one picture.
    present_all();
    return false;
}

bool message_get(Message& out) {
    auto q = my_queue();
    restore_all_covered();
    for (;;) {
        pump_backend();
        if (take_posted(*q, out, true)) {
            announce_pointer(out);
            return out.code != Msg::Quit;
        }
        if (take_paint(*q, out, true)) return true;
        present_all();
        pollfd fds[2];
        int n = 0;
        fds[n++] = pollfd{q->wake_fd, POLLIN, 0};
        // A thread that does not own the backend waits for its queue alone and leaves display
        // events to the owner.
        const int efd = (st().backend && owns_backend()) ? st().backend->event_fd() : -1;
        if (efd >= 0) fds[n++] = pollfd{efd, POLLIN, 0};
        pump_backend();  // presenting may have read display events
        {
            std::lock_guard lock(q->m);
            // Checked again after the last pump, which may have queued input without this thread
            // reaching the poll. A post from another thread after this check is not lost: its wake
            // stays readable in the descriptor and poll returns at once.
            if (!q->q.empty()) continue;
        }
        if (next_paint(q.get())) continue;
        // Without any descriptor nothing could end the poll, so the loop looks again every 10
        // milliseconds instead.
        if (efd < 0 && q->wake_fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        poll(fds, static_cast<nfds_t>(n), -1);
        q->drain_wake();
    }
}

// Makes a Char from a KeyDown that types something; p2 = 0 means that it types nothing. The Char
// goes to the front of the queue, so it is handled before keys already waiting: KeyDown a, KeyUp a
// yields KeyDown, Char, KeyUp.
bool message_translate(const Message& m) {
    if (m.code != Msg::KeyDown || m.p2 == 0) return false;
    auto q = my_queue();
    Message c;
    c.window = m.window;
    c.code = Msg::Char;
    c.p1 = m.p2;
    c.keys = m.keys;
    {
        std::lock_guard lock(q->m);
        q->q.push_front(std::move(c));
    }
    q->wake();
    return true;
}

// The handler works on the caller's own message, so its changes are visible afterwards, unlike
// with message_send, which hands over a copy.
int64_t message_dispatch(Message& m) {
    WindowRec* r = find(m.window);
    if (!r || !r->cls || !r->cls->info.proc) return 0;
    return r->cls->info.proc(m.window, m);
}

int64_t message_send(Window w, Message m) {
    WindowRec* r = find(w);
    if (!r) {
        t_last_error = kErrInvalidWindow;
        return 0;
    }
    return send_to(r, std::move(m));
}

int64_t default_proc(Window w, Message& m) {
    switch (m.code) {
        case Msg::Paint:
            // An empty paint still has an effect: it erases the background if that was asked for
            // and clears the dirty area.
            paint_begin(w);
            paint_end(w);
            return 0;
        case Msg::Close:
            window_destroy(w);
            return 0;
        case Msg::Wheel:
        case Msg::SetCursor:
            // Travels up parent by parent until a handler keeps it, and ends at the top-level
            // window, whose parent is null. An owner is not asked.
            if (Window p = window_parent(w)) return message_send(p, m);
            return 0;
        case Msg::ButtonDown:
            // A click on the menu band of a top-level window opens its item.
            if (m.p1 == kButtonLeft && m.y < 0) {
                WindowRec* r = find(w);
                if (r && is_top(*r) && r->menu) {
                    const Insets in = insets_of(*r);
                    // The menu band lies above the client area, which is why y is negative there.
                    // Adding the insets gives coordinates from the window's outer corner: with
                    // in.top = 21, a press at y = -15 is at 6.
                    const int item = menu_bar_item_at(w, m.x + in.left, m.y + in.top);
                    if (item >= 0) menu_bar_track(w, item);
                }
            }
            return 0;
        default:
            return 0;
    }
}

// --- screen and pointer ---------------------------------------------------------------

void screen_size(int& width, int& height) { backend_ref().screen_size(width, height); }
void pointer_get(int& x, int& y) { backend_ref().pointer_get(x, y); }
void pointer_warp(int x, int y) { backend_ref().pointer_warp(x, y); }
int mouse_button_count() { return backend_ref().mouse_buttons(); }

// --- backends -------------------------------------------------------------------------

namespace {
bool no_windows() {
    State& s = st();
    std::lock_guard lock(s.m);
    return s.windows.empty();
}
}  // namespace

bool backend_use_x11(const char* display_name) {
    // Existing windows were announced to the current backend and not to a new one, so a change is
    // refused while there are any.
    if (!no_windows()) return false;
    auto b = detail::make_x11_backend(display_name);
    // A display that cannot be opened leaves the current backend in place. On success the calling
    // thread becomes the owner and must run the message loop that pumps it.
    if (!b) return false;
    State& s = st();
    s.backend = std::move(b);
    s.backend_thread = std::this_thread::get_id();
    return true;
}

bool backend_use_headless() {
    if (!no_windows()) return false;
    State& s = st();
    s.backend = detail::make_headless_backend();
    s.backend_thread = std::this_thread::get_id();
    return true;
}

// Compared as a string_view, since comparing the two char pointers would compare addresses.
bool backend_is_x11() { return std::string_view(backend_ref().name()) == "x11"; }
const char* backend_name() { return backend_ref().name(); }

// --- input ----------------------------------------------------------------------------

namespace detail {

Backend& backend() { return backend_ref(); }

namespace {
// One disabled window in the chain is enough to refuse. The answer for null is true, so callers
// check for a missing window themselves.
bool accepts_input(WindowRec* r) {
    for (WindowRec* a = r; a; a = find(a->parent)) {
        if (!a->enabled) return false;
        if (!a->parent) break;
    }
    return true;
}

void post_mouse(WindowRec* r, Msg code, int sx, int sy, uint32_t keys, int64_t p1) {
    Message m;
    m.code = code;
    m.p1 = p1;
    m.keys = keys;
    int x = sx, y = sy;
    // The result can be negative or beyond the client size, when the point is on the frame or when
    // a captured pointer is outside the window.
    screen_to_client(handle(r->id), x, y);
    m.x = x;
    m.y = y;
    post(handle(r->id), std::move(m));
}

uint32_t button_bit(MouseButton b) {
    switch (b) {
        case kButtonLeft: return kStateLeft;
        case kButtonRight: return kStateRight;
        default: return kStateMiddle;
    }
}

// A focus window that is hidden or minimized does not receive keys; the foreground window stands
// in, provided it is visible itself.
WindowRec* key_target() {
    State& s = st();
    WindowRec* f = find(s.focus);
    if (f && visible_rec(*f)) return f;
    WindowRec* t = find(s.foreground);
    return t && visible_rec(*t) ? t : nullptr;
}

// The pointer is over another window now (0: none): the one it was over
// hears that it left.
void hover_set(uint64_t next) {
    State& s = st();
    if (s.hover == next) return;
    const uint64_t old = s.hover;
    s.hover = next;
    if (find(old)) {
        Message m;
        m.code = Msg::MouseLeave;
        // Posted and not sent, so it waits in the old window's queue behind the mouse messages
        // already there.
        post(handle(old), std::move(m));
    }
}

WindowRec* input_window_at(int sx, int sy) {
    // A disabled window swallows the input: the window beneath it is not tried.
    WindowRec* r = find(window_from_point(sx, sy));
    return r && accepts_input(r) ? r : nullptr;
}

void post_scroll(WindowRec* r, int bar, int request, int position) {
    Message m;
    m.code = bar == kBarVertical ? Msg::VScroll : Msg::HScroll;
    m.p1 = request;
    m.p2 = position;
    post(handle(r->id), std::move(m));
}

// A left press at a screen point: true when it is on a scroll bar drawn by
// the layer (the press is then taken as a scroll request).
bool bar_press(WindowRec* r, int sx, int sy) {
    State& s = st();
    int ox = 0, oy = 0;
    screen_outer_origin(*r, ox, oy);
    for (int bar : {kBarVertical, kBarHorizontal}) {
        const bool vertical = bar == kBarVertical;
        if (!(r->style & (vertical ? kStyleVScroll : kStyleHScroll))) continue;
        const BarGeometry g = bar_geometry(*r, vertical, ox, oy);
        if (!g.area.contains(sx, sy)) continue;
        const int along = vertical ? sy - g.area.y : sx - g.area.x;
        const int len = vertical ? g.area.height : g.area.width;
        const BarRec& br = r->bars[bar];
        // Recorded even when no request follows, as for a disabled arrow or a bar without a thumb.
        // The press then still belongs to the bar, and moves and the release do not reach the
        // window as mouse messages.
        s.bar_window = r->id;
        s.bar_index = bar;
        s.bar_thumb = false;
        if (along < g.arrow) {
            if (br.arrows) post_scroll(r, bar, kScrollLineUp, br.info.position);
        } else if (along >= len - g.arrow) {
            if (br.arrows) post_scroll(r, bar, kScrollLineDown, br.info.position);
        } else if (g.has_thumb) {
            // With an arrow of 16, thumb_pos = 40 and thumb_len = 20, a press at along = 60 gives
            // in_track = 44: on the thumb, with bar_grab = 4. A press at 80 gives 64, which is
            // past 40 + 20, so it pages down.
            const int in_track = along - g.arrow;
            if (in_track < g.thumb_pos) {
                post_scroll(r, bar, kScrollPageUp, br.info.position);
            } else if (in_track >= g.thumb_pos + g.thumb_len) {
                post_scroll(r, bar, kScrollPageDown, br.info.position);
            } else {
                s.bar_thumb = true;
                s.bar_grab = in_track - g.thumb_pos;
                s.bar_position = br.info.position;
            }
        }
        return true;
    }
    return false;
}

void bar_drag(int sx, int sy) {
    State& s = st();
    WindowRec* r = find(s.bar_window);
    if (!r || !s.bar_thumb) return;
    const bool vertical = s.bar_index == kBarVertical;
    int ox = 0, oy = 0;
    screen_outer_origin(*r, ox, oy);
    const BarGeometry g = bar_geometry(*r, vertical, ox, oy);
    const int along = vertical ? sy - g.area.y : sx - g.area.x;
    // Subtracting bar_grab keeps the grabbed point of the thumb under the pointer; without it the
    // thumb would jump so that its start meets the pointer.
    const int pos = bar_position_at(*r, vertical, g, along - g.arrow - s.bar_grab);
    // Several pixels can stand for one position, so a move that does not change it posts nothing.
    // The layer does not move the thumb by itself: that happens when the window sets the new
    // position with scroll_info_set.
    if (pos == s.bar_position) return;
    s.bar_position = pos;
    post_scroll(r, s.bar_index, kScrollThumbTrack, pos);
}

void bar_release() {
    State& s = st();
    WindowRec* r = find(s.bar_window);
    // Cleared before the check on r, so that a window destroyed during the drag does not keep the
    // pointer.
    s.bar_window = 0;
    if (!r) return;
    // A drag ends with its final position followed by the end request; a press on an arrow or on
    // the track gets the end request alone.
    if (s.bar_thumb) post_scroll(r, s.bar_index, kScrollThumbPosition, s.bar_position);
    post_scroll(r, s.bar_index, kScrollEnd, r->bars[s.bar_index].info.position);
    s.bar_thumb = false;
}
}  // namespace

void input_pointer_left() {
    State& s = st();
    // While a button or a bar holds the pointer, the holding window goes on following it outside,
    // so leaving counts after the release.
    if (!s.capture && !s.bar_window) hover_set(0);
}

void input_mouse_move(int sx, int sy, uint32_t modifiers) {
    backend_ref().pointer_moved(sx, sy);
    State& s = st();
    // A pressed scroll bar comes first, then the window holding the capture, then the window under
    // the pointer. The hover window changes in the last case only.
    if (s.bar_window) {
        bar_drag(sx, sy);
        return;
    }
    WindowRec* r = find(s.capture);
    if (!r) {
        r = input_window_at(sx, sy);
        hover_set(r ? r->id : 0);
    }
    if (!r) return;
    // The button bits come from the layer's own record of presses; from modifiers, shift and
    // control alone are let through.
    post_mouse(r, Msg::MouseMove, sx, sy, s.buttons | (modifiers & (kStateShift | kStateControl)), 0);
}

void input_button(int sx, int sy, MouseButton button, bool down, uint32_t modifiers) {
    State& s = st();
    backend_ref().pointer_moved(sx, sy);
    // Updated before the message is built, so a ButtonDown carries its own button's bit and the
    // matching ButtonUp no longer does.
    if (down) s.buttons |= button_bit(button);
    else s.buttons &= ~button_bit(button);
    if (s.bar_window) {
        // The bar press holds the pointer until its button is up.
        if (!down && button == kButtonLeft) bar_release();
        // The pointer was held by the bar and may be over another window by now, so the hover
        // window is worked out afresh once no button is down.
        if (!s.bar_window && !s.buttons) {
            WindowRec* under = input_window_at(sx, sy);
            hover_set(under ? under->id : 0);
        }
        return;
    }
    WindowRec* r = find(s.capture);
    if (!r) r = input_window_at(sx, sy);
    if (!r) return;
    Msg code = down ? Msg::ButtonDown : Msg::ButtonUp;
    if (down) {
        const auto now = std::chrono::steady_clock::now();
        // A double click needs a class that asks for it, and the same button on the same window,
        // at most 4 pixels away in each direction and less than 500 milliseconds after the first
        // press.
        const bool dbl = (r->cls->info.style & kClassDoubleClicks) && s.last_button == button &&
                         s.last_button_window == r->id && std::abs(s.last_button_x - sx) <= 4 &&
                         std::abs(s.last_button_y - sy) <= 4 && now - s.last_button_time < std::chrono::milliseconds(500);
        if (dbl) {
            code = Msg::ButtonDouble;
            // Forgets the pair, so a third quick press starts a new one: three presses give
            // ButtonDown, ButtonDouble, ButtonDown.
            s.last_button = -1;
        } else {
            s.last_button = button;
            s.last_button_window = r->id;
            s.last_button_x = sx;
            s.last_button_y = sy;
            s.last_button_time = now;
        }
        const uint64_t pressed = r->id;
        if (WindowRec* t = top_of(r); t && s.foreground != t->id) foreground_set(handle(t->id));
        // foreground_set sends focus messages, and their handlers may destroy the pressed window,
        // so it is looked up again by id.
        r = find(s.capture ? s.capture : pressed);
        if (!r) return;
        // A second button pressed while the first is held stays with the capturing window and
        // cannot start a scroll bar press.
        if (!s.capture) {
            if (button == kButtonLeft && bar_press(r, sx, sy)) {
                hover_set(r->id);
                return;
            }
            s.capture = r->id;
            hover_set(r->id);
        }
    }
    post_mouse(r, code, sx, sy, s.buttons | (modifiers & (kStateShift | kStateControl)), button);
    // The capture ends with the last button: after left down, right down and left up, the window
    // still receives everything until right goes up. The message is posted first, so the capturing
    // window gets this release too.
    if (!down && !s.buttons) {
        s.capture = 0;
        WindowRec* under = input_window_at(sx, sy);
        hover_set(under ? under->id : 0);
    }
}

void input_wheel(int sx, int sy, int delta, uint32_t modifiers) {
    backend_ref().pointer_moved(sx, sy);
    // The window under the pointer is the fallback, used when there is no visible focus or
    // foreground window.
    WindowRec* r = key_target();
    if (!r) r = find(window_from_point(sx, sy));
    if (!r || !accepts_input(r)) return;
    Message m;
    m.code = Msg::Wheel;
    m.p1 = delta;
    // Screen coordinates, unlike the client coordinates in the other mouse messages. They hold
    // unchanged while default_proc passes the message from parent to parent.
    m.x = sx;
    m.y = sy;
    m.keys = st().buttons | (modifiers & (kStateShift | kStateControl));
    post(handle(r->id), std::move(m));
}

void input_key(Key key, int character, bool down, uint32_t modifiers) {
    WindowRec* r = key_target();
    if (!r || !accepts_input(r)) return;
    if (character == 0) {
        switch (key) {
            case kKeyReturn: character = 13; break;
            case kKeyEscape: character = 27; break;
            case kKeyBackspace: character = 8; break;
            case kKeyTab: character = 9; break;
            default: break;
        }
    }
    Message m;
    m.code = down ? Msg::KeyDown : Msg::KeyUp;
    m.p1 = key;
    m.p2 = character;
    // Keys let the alt bit through as well, which mouse messages do not carry. No button bits are
    // added here.
    m.keys = modifiers & (kStateShift | kStateControl | kStateAlt);
    post(handle(r->id), std::move(m));
}

void input_char(int character) {
    WindowRec* r = key_target();
    if (!r || !accepts_input(r)) return;
    Message m;
    m.code = Msg::Char;
    m.p1 = character;
    post(handle(r->id), std::move(m));
}

bool input_drop(Window w, std::vector<std::string> names) {
    WindowRec* r = find(w);
    while (r && !r->accept_files) r = find(r->parent);
    if (!r) return false;
    Message m;
    m.code = Msg::DropFiles;
    // Held by a shared pointer to a const list, so copies of the message share the names instead
    // of duplicating them.
    m.files = std::make_shared<const std::vector<std::string>>(std::move(names));
    return post(handle(r->id), std::move(m));
}

// Closing is a request: the message is posted and the handler decides. default_proc answers it by
// destroying the window.
bool input_close(Window w) {
    WindowRec* r = find(w);
    if (!r || !is_top(*r)) return false;
    Message m;
    m.code = Msg::Close;
    return post(w, std::move(m));
}

bool input_resize(Window w, int width, int height) {
    WindowRec* r = find(w);
    if (!r || !is_top(*r)) return false;
    // Takes effect during this call, unlike the other input here: Size is sent directly and not
    // queued. The position is kept.
    window_move(w, r->rect.x, r->rect.y, width, height, true);
    return true;
}

void input_moved(Window w, int x, int y) {
    WindowRec* r = find(w);
    // The record alone follows, because the window is already there on the display; window_move
    // would report the position back to the backend.
    if (r && is_top(*r)) r->rect.x = x, r->rect.y = y;
}

void input_focus(Window w) {
    WindowRec* t = top_of(find(w));
    if (!t) return;
    State& s = st();
    // Does the same as foreground_set but without raising the window in the stacking order or
    // asking the backend to.
    s.foreground = t->id;
    WindowRec* f = find(s.focus);
    if (!f || top_of(f) != t) focus_set(handle(t->id));
}

}  // namespace detail
}  // namespace plat

#include "platform/png_write.h"

namespace plat {
bool window_write_png(Window window, const char* path) {
    // Refuses a window that is being destroyed as well. The picture holds the client area without
    // border, menu band and bars, and 0 from png_write means success.
    if (!path || !window_valid(window)) return false;
    return png_write(window_snapshot(window), path) == 0;
}
}  // namespace plat
