/*
 * Draws lines, shapes, text and bitmaps into the attached window or into one of a fixed table of
 * pixmap slots. One global context holds the target, colour, pen and font; dc() picks the window's
 * own device context or the memory one, and painter() binds it to the pixels before drawing. Most
 * calls take y upward, and row() turns it into a target row by the height in force.
 * gr_draw_to_pixmap and gr_draw_to_window switch the target and carry the settings over. The
 * backing store stacks the other slots into slot 0 and copies that to the window.
 */
#include "toolkit/w_gr_lib.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <numbers>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/raster.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMessage.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/checked_number.h"

DrawGeometry g_draw_geometry{};
int32_t g_gr_origin_x = 0;
int32_t g_gr_origin_y = 0;
int gr_redraw_needed = 0;

namespace {

using plat::Box;
using plat::Point;

// What a device context holds between calls.
struct DeviceContext {
    plat::Painter painter;  // pen, brush, raster operation, clip, current point
    GrFont font = nullptr;  // selected font
    uint32_t text_colour = 0;
};

struct PixmapSlot {
    // Null while the slot is free.
    std::unique_ptr<plat::Surface> bitmap;
    // The area that the slot covers, in window coordinates with y up. The bitmap is one pixel
    // wider and higher than w and h.
    GrRect rect{};
};

struct GraphicsContext {
    plat::Window window = nullptr;
    // Stays true while drawing goes into a pixmap, which is why dc() tests into_pixmap first.
    bool attached = false;  // the window's device context is taken
    bool into_pixmap = false;
    int slot = 0;
    DeviceContext memory;  // the memory context while drawing into a pixmap
    int colour_index = 0;
    uint32_t colour = 0;
    GrFont font = nullptr;
    int32_t origin_x = 0;
    int32_t origin_y = 0;
    int pen_width = 0;
    int pen_style = 0;  // 0 solid, 1 dotted
    // The height that row() flips with: the window's, or that of the slot's rect while drawing
    // into a pixmap.
    int16_t height = 0;
    // The window's height. It is kept up to date during pixmap drawing too, and leave_pixmap puts
    // it back in force.
    int16_t saved_height = 0;
};

GraphicsContext g_ctx;
bool g_xor = false;
// Set when the backing store has been copied to the window; gr_wait_event then passes over one
// Paint.
int g_skip_paint = 0;
bool g_font_error_shown = false;

// Every drawing area keeps a device context of its own.
std::map<plat::Window, DeviceContext>& window_dcs() {
    // Contexts are made on first use and stay when the window is detached, so pen and brush are
    // still there when it is attached again.
    static std::map<plat::Window, DeviceContext> dcs;
    return dcs;
}

std::array<PixmapSlot, kPixmapSlots>& slots() {
    static std::array<PixmapSlot, kPixmapSlots> table;
    return table;
}

// The point buffer of gr_polyline_short.
std::vector<Point> g_short_buffer;

// The largest bitmap a slot may get, 67108864 pixels, for instance 8192 x 8192.
constexpr long kMaxBitmapPixels = 64L * 1024 * 1024;

// Bitmaps of freed slots, kept for the next slots: a full redraw frees its
// layers and makes them again, often a little smaller or larger, and memory
// the process has not touched before costs far more to fill than memory it
// reuses. A few of them, together at most a few window sizes, are kept.
constexpr std::size_t kSpareBitmaps = 3;
// Limits one spare bitmap as well as the sum of them: 4194304 pixels, for instance 2048 x 2048.
constexpr std::size_t kSparePixelsMax = 4u * 1024 * 1024;

std::vector<std::unique_ptr<plat::Surface>>& spare_bitmaps() {
    static std::vector<std::unique_ptr<plat::Surface>> spare;
    return spare;
}

void keep_spare_bitmap(std::unique_ptr<plat::Surface> bitmap) {
    // Capacity is counted and not size, because a large bitmap reused for a small slot still holds
    // all its memory.
    if (!bitmap || bitmap->pixels.capacity() > kSparePixelsMax) return;
    auto& spare = spare_bitmaps();
    spare.push_back(std::move(bitmap));
    // The oldest go first.
    std::size_t kept = 0;
    for (const auto& b : spare) kept += b->pixels.capacity();
    // The bitmap just added survives: once it is the only one left, both limits hold, since its
    // own capacity was checked above.
    while (spare.size() > kSpareBitmaps || kept > kSparePixelsMax) {
        kept -= spare.front()->pixels.capacity();
        spare.erase(spare.begin());
    }
}

// A bitmap of w x h pixels, every one 0x000000: in the smallest spare one
// that holds them, when there is one.
std::unique_ptr<plat::Surface> new_bitmap(int w, int h) {
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    auto& spare = spare_bitmaps();
    auto best = spare.end();
    for (auto it = spare.begin(); it != spare.end(); ++it)
        if ((*it)->pixels.capacity() >= n && (best == spare.end() || (*it)->pixels.capacity() < (*best)->pixels.capacity()))
            best = it;
    // No spare one is large enough, so new memory is needed; this may throw std::bad_alloc, which
    // gr_pixmap_create catches.
    if (best == spare.end()) return plat::new_surface(w, h, 0x000000);
    std::unique_ptr<plat::Surface> b = std::move(*best);
    spare.erase(best);
    // Width and height have to follow the new size, because bind_slot takes the drawing area from
    // them and not from the capacity.
    b->width = w;
    b->height = h;
    b->pixels.assign(n, 0x000000u);  // within its capacity
    return b;
}

bool slot_in_range(int n) { return n >= 0 && n < kPixmapSlots; }

DeviceContext* dc() {
    if (g_ctx.into_pixmap) return &g_ctx.memory;
    if (g_ctx.attached) return &window_dcs()[g_ctx.window];
    return nullptr;
}

Box to_box(const plat::WinRect& r) { return Box{r.x, r.y, r.right(), r.bottom()}; }

// Binds painter to the window's pixels; false (and no target) when the
// window has none.
bool bind_window(plat::Painter& painter, plat::Window window, bool limit) {
    const plat::DrawTarget t = plat::window_draw_target(window);
    if (!t.surface) {
        painter.set_target(nullptr, Box{});
        return false;
    }
    const plat::WinRect c = plat::client_rect(window);
    // The window's pixels start at the target's origin within the surface, so the painter's area
    // is shifted by it.
    const Box area{t.origin_x, t.origin_y, t.origin_x + c.width, t.origin_y + c.height};
    // The target's own clip applies when drawing; copy_block leaves it off when the window is the
    // source.
    painter.set_target(t.surface, area, limit ? std::optional<Box>(to_box(t.clip)) : std::nullopt);
    return true;
}

bool bind_slot(plat::Painter& painter, int n) {
    plat::Surface* s = slot_in_range(n) ? slots()[static_cast<size_t>(n)].bitmap.get() : nullptr;
    if (!s) {
        painter.set_target(nullptr, Box{});
        return false;
    }
    painter.set_target(s, Box{0, 0, s->width, s->height});
    return true;
}

// The current device context's painter, bound to the current target (or
// to none when the target has no pixels); null when there is no context.
plat::Painter* painter() {
    DeviceContext* d = dc();
    if (!d) return nullptr;
    // Bound anew on every call, since gr_pixmap_create can replace the slot's bitmap between two
    // calls and a kept target would then be stale.
    if (g_ctx.into_pixmap)
        bind_slot(d->painter, g_ctx.slot);
    else
        bind_window(d->painter, g_ctx.window, true);
    return &d->painter;
}

// At height 400, y 0 is row 400 and y 400 is row 0. A slot's bitmap has one row more than its
// height, so there y 0 is the last row.
int row(int y) { return g_ctx.height - y; }

void make_pen_brush(uint32_t colour) {
    DeviceContext* d = dc();
    // Without a context the settings wait in g_ctx until gr_draw_to_window or gr_draw_to_pixmap
    // applies them.
    if (!d) return;
    d->painter.set_pen(plat::Pen{g_ctx.pen_style ? plat::PenStyle::Dotted : plat::PenStyle::Solid, g_ctx.pen_width, colour});
    d->painter.set_brush(colour);
    d->text_colour = colour;
}

void apply_raster_op(DeviceContext* d) {
    // The xor flag is global but the operation belongs to a context, so it has to be set again
    // after each change of context.
    if (d) d->painter.set_op(g_xor ? plat::RasterOp::Xor : plat::RasterOp::Copy);
}

void set_class_background(plat::Window window) {
    if (!plat::window_valid(window)) return;
    switch (gr_background_mode()) {
        case kBackgroundBlack: plat::class_background_set(window, true, 0x000000); break;
        case kBackgroundGrey: plat::class_background_set(window, false, 0); break;
        case kBackgroundWhite: plat::class_background_set(window, true, 0xFFFFFF); break;
        default: break;
    }
}

// Runs at each successful attach, so contexts of closed windows do not pile up. erase returns the
// next entry, which keeps the loop valid.
void forget_invalid_windows() {
    auto& dcs = window_dcs();
    for (auto it = dcs.begin(); it != dcs.end();)
        it = plat::window_valid(it->first) ? std::next(it) : dcs.erase(it);
}

// Ends drawing into a pixmap without touching pen and brush.
void leave_pixmap() {
    if (!g_ctx.into_pixmap) return;
    g_ctx.into_pixmap = false;
    g_ctx.memory = DeviceContext{};
    // The saved height already includes a resize that was read while drawing went into the pixmap.
    g_ctx.height = g_ctx.saved_height;
}

// Points of an int16 pair array.
std::vector<Point> to_points(const int16_t* pts, int n, bool flip) {
    // n must not be negative, as the cast would make it huge; the callers check it. With flip the
    // y values count upward, without it they are rows already.
    std::vector<Point> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out[static_cast<size_t>(i)] = Point{pts[2 * i], flip ? row(pts[2 * i + 1]) : pts[2 * i + 1]};
    return out;
}

// An open polyline handed over in pieces of at most kMaxDrawPoints points,
// each starting at the last point of the one before. Leaves the current
// point as it was.
void open_polyline(plat::Painter& p, std::span<const Point> pts) {
    if (pts.size() < 2) return;
    const Point pos = p.position();
    // The step is one less than the piece, so neighbours share a point: with a limit of 5, nine
    // points go out as 0 to 4 and 4 to 8. The test on start + 1 prevents a last piece of a single
    // point.
    for (size_t start = 0; start + 1 < pts.size(); start += kMaxDrawPoints - 1) {
        const size_t count = std::min<size_t>(kMaxDrawPoints, pts.size() - start);
        p.polyline(pts.subspan(start, count));
    }
    p.move_to(pos.x, pos.y);
}

// A connected line from the current point through pts, in pieces.
void connected_polyline(plat::Painter& p, std::span<const Point> pts) {
    // The pieces need no shared point here, because polyline_to goes on from the current point.
    // Unlike open_polyline this leaves the current point at the end of the line.
    for (size_t start = 0; start < pts.size(); start += kMaxDrawPoints)
        p.polyline_to(pts.subspan(start, std::min<size_t>(kMaxDrawPoints, pts.size() - start)));
}

Box circle_box(int x, int y, int r) {
    // A negative radius counts as positive. At height 100, centre (50, 40) and radius 10 give
    // columns 40 to 60 and rows 50 to 70.
    r = std::abs(r);
    return Box{x - r, row(y + r), x + r, row(y - r)};
}

// The drawn-text log: off unless a caller started it.
bool g_text_log_on = false;
std::vector<GrTextRecord> g_text_log;

void draw_text_aligned(const char* text, int x, int y, plat::TextAlign align) {
    if (!text || !*text) return;
    DeviceContext* d = dc();
    plat::Painter* p = painter();
    // painter() is null exactly when dc() is, so the test of p covers d as well.
    if (!p || !d->font) return;
    plat::draw_text(*p, *d->font, x, row(y), text, align, d->text_colour);
    // Only text that reached the painter is logged, with the caller's y and not the row. In xor
    // mode colour_index holds a palette entry, so the xor code is recorded in its place.
    if (g_text_log_on)
        g_text_log.push_back(GrTextRecord{text, x, y, g_xor ? kXorColour : g_ctx.colour_index,
                                          g_draw_geometry.font_size_class});
}

}  // namespace

// The order must match the members of DrawPrimitives; the three markers share one signature, so
// swapping them would still compile.
DrawPrimitives gr_screen_primitives() {
    return DrawPrimitives{gr_move_to,     gr_line_to,     gr_set_colour,      gr_set_line_width,
                          gr_set_line_style, gr_text,     gr_fill_rect,       gr_fill_polygon,
                          gr_filled_circles, gr_marker_cross, gr_marker_plus, gr_marker_asterisk};
}

// --- target and geometry -------------------------------------------------------------------

void gr_attach_window(plat::Window window, int forget_pixmaps) {
    // Null matches whatever window is attached, and this also ends drawing into a pixmap.
    gr_detach_window(nullptr);
    gr_named_colours_set();
    gr_set_background_mode(gr_background_mode());
    const plat::Window target = window ? window : DrawAreaGet();
    if (!target) {
        g_ctx.attached = false;
        g_ctx.window = nullptr;
        return;
    }
    set_class_background(target);
    if (!plat::window_valid(target)) {
        g_ctx.attached = false;
        g_ctx.window = nullptr;
        msg_info("Cannot create DC");
        return;
    }
    forget_invalid_windows();
    // Has to be set before gr_update_geometry, which measures g_ctx.window.
    g_ctx.window = target;
    g_ctx.attached = true;
    // Comes after the detach, which clears the font; the window's context gets its copy below.
    g_ctx.font = gr_create_font();
    gr_update_geometry(&g_draw_geometry);
    window_dcs()[target].font = g_ctx.font;
    if (forget_pixmaps) gr_pixmaps_clear();
}

void gr_detach_window(plat::Window window) {
    if (!g_ctx.attached && !g_ctx.into_pixmap) return;
    // A call that names another window than the attached one changes nothing.
    if (window && window != g_ctx.window) return;
    leave_pixmap();
    if (g_ctx.attached) {
        auto it = window_dcs().find(g_ctx.window);
        // The context stays in the map, but its clip goes, so a later attach starts with the whole
        // window.
        if (it != window_dcs().end()) it->second.painter.set_clip(std::nullopt);
    }
    g_ctx.font = nullptr;
    g_ctx.attached = false;
    g_ctx.window = nullptr;
}

void gr_reattach_window() {
    const plat::Window area = DrawAreaGet();
    if (!area) return;
    set_class_background(area);
    if (!plat::window_valid(area)) {
        SystemErrorShow("Cannot create DC");
        return;
    }
    g_ctx.window = area;
    g_ctx.attached = true;
    // Indexing makes a context when the window has none; an existing one keeps its font, pen and
    // clip.
    window_dcs()[area];
    gr_update_geometry(&g_draw_geometry);
}

void gr_update_geometry(DrawGeometry* geometry) { gr_read_geometry(g_ctx.window, geometry); }

// Besides filling geometry this sets the heights in g_ctx, also when window is not the attached
// one. font_size_class must be set beforehand, because the font metrics are chosen by it.
void gr_read_geometry(plat::Window window, DrawGeometry* geometry) {
    if (!geometry) return;
    // A null or closed window measures 0 x 0.
    const plat::WinRect c = plat::window_valid(window) ? plat::client_rect(window) : plat::WinRect{};
    geometry->x = 0;
    geometry->y = 0;
    geometry->width = c.width;
    geometry->height = c.height;
    // While drawing goes into a pixmap its height stays in force; the
    // window's height waits beside it.
    g_ctx.saved_height = static_cast<int16_t>(c.height);
    if (!g_ctx.into_pixmap) g_ctx.height = static_cast<int16_t>(c.height);
    gr_font_metrics(geometry);
    gr_inner_rect(geometry);
}

void gr_font_metrics(DrawGeometry* geometry) {
    if (!geometry) return;
    struct Metrics {
        int w, h, row, box, inset, base;
    };
    static constexpr Metrics kByClass[3] = {{8, 13, 20, 18, 4, 4}, {9, 15, 26, 22, 5, 4}, {10, 20, 28, 26, 5, 5}};
    const int c = geometry->font_size_class;
    // Any class other than 1 and 2 takes the first entry: characters of 8 x 13 and a row height of
    // 20.
    const Metrics& m = kByClass[(c == 1 || c == 2) ? c : 0];
    geometry->char_width = m.w;
    geometry->char_height = m.h;
    geometry->row_height = m.row;
    geometry->text_box_height = m.box;
    geometry->text_x_inset = m.inset;
    geometry->text_baseline_inset = m.base;
}

void gr_inner_rect(DrawGeometry* geometry) {
    if (!geometry) return;
    // Leaves a border of one pixel: 400 x 300 at (0, 0) gives 398 x 298 at (1, 1).
    geometry->inner_x = geometry->x + 1;
    geometry->inner_y = geometry->y + 1;
    geometry->inner_width = geometry->width - 2;
    geometry->inner_height = geometry->height - 2;
}

int gr_shutdown(int font_class) {
    // Puts the drawing state back to its defaults and drops the pixmaps, but the window stays
    // attached.
    gr_set_background_mode(kBackgroundBlack);
    gr_draw_to_window();
    gr_set_font_size(font_class);
    gr_pixmaps_clear();
    gr_update_geometry(&g_draw_geometry);
    gr_set_origin_xy(0, 0);
    return 0;
}

plat::Window gr_window() { return g_ctx.attached ? g_ctx.window : nullptr; }

// --- pen, colour, clipping ------------------------------------------------------------------

void gr_set_colour(int index) {
    if (index == kXorColour) {
        // Xor is a mode and not a colour: the index becomes palette entry 26, so gr_colour()
        // reports 26 and gr_xor_on() tells the mode. Any other index ends the mode.
        g_xor = true;
        index = 26;
    } else {
        g_xor = false;
    }
    apply_raster_op(dc());
    g_ctx.colour_index = index;
    g_ctx.colour = gr_palette_rgb(index);
    make_pen_brush(g_ctx.colour);
}

void gr_set_xor_mode() { gr_set_colour(kXorColour); }

void gr_set_line_width(int width) {
    g_ctx.pen_width = std::clamp(width, 0, plat::kMaxPenWidth);
    make_pen_brush(g_ctx.colour);
}

void gr_set_line_thickness(int n) {
    // 0 stays 0 and other values become one wider: 1 gives 2 and 3 gives 4. Negative values end at
    // 0.
    g_ctx.pen_width = n == 0 ? 0 : std::clamp(n + 1, 0, plat::kMaxPenWidth);
    make_pen_brush(g_ctx.colour);
}

void gr_set_line_style(int style) {
    // Styles 1 and 2 both draw dotted, and gr_line_style() reports 1 for either.
    g_ctx.pen_style = (style == 1 || style == 2) ? 1 : 0;
    make_pen_brush(g_ctx.colour);
}

int gr_colour() { return g_ctx.colour_index; }
int gr_line_width() { return g_ctx.pen_width; }
int gr_line_style() { return g_ctx.pen_style; }
int gr_xor_on() { return g_xor ? 1 : 0; }

void gr_set_clip(int x1, int y1, int x2, int y2) {
    DeviceContext* d = dc();
    if (!d) return;
    // The flip reverses the order of the rows, so the corners are sorted only after it and may
    // come in any order. The clip lasts until gr_clip_off or a detach; a pixmap's context starts
    // without one.
    const int r1 = row(y1), r2 = row(y2);
    d->painter.set_clip(plat::Region::from_box(Box{std::min(x1, x2), std::min(r1, r2), std::max(x1, x2), std::max(r1, r2)}));
}

void gr_clip_off(int, int, int, int) {
    if (DeviceContext* d = dc()) d->painter.set_clip(std::nullopt);
}

// --- drawing ---------------------------------------------------------------------------------

void gr_move_to(int x, int y) {
    // Only the current point changes, so no pixels have to be bound.
    if (DeviceContext* d = dc()) d->painter.move_to(x, row(y));
}

void gr_line_to(int x, int y) {
    if (plat::Painter* p = painter()) p->line_to(x, row(y));
}

void gr_move_to_offset(int x, int y) { gr_move_to(x + g_ctx.origin_x, y + g_ctx.origin_y); }
void gr_line_to_offset(int x, int y) { gr_line_to(x + g_ctx.origin_x, y + g_ctx.origin_y); }

void gr_set_origin(GrPoint origin) { gr_set_origin_xy(origin.x, origin.y); }

void gr_set_origin_xy(int x, int y) {
    // The offset functions use the values in g_ctx, and the globals are copies for reading:
    // assigning to g_gr_origin_x does not move any drawing.
    g_ctx.origin_x = x;
    g_ctx.origin_y = y;
    g_gr_origin_x = x;
    g_gr_origin_y = y;
}

void gr_fill_rect(int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // The larger y is the upper edge, so its row comes first: at height 100, y 10 to 30 fills rows
    // 70 to 90.
    if (plat::Painter* p = painter()) p->fill_box(Box{x1, row(y2), x2, row(y1)});
}

void gr_fill_rect_wh(const GrRect* rect) {
    if (rect) gr_fill_rect(rect->x, rect->y, rect->x + rect->w, rect->y + rect->h);
}

void gr_draw_rect(int x1, int y1, int x2, int y2) {
    gr_move_to(x1, y1);
    gr_line_to(x2, y1);
    gr_line_to(x2, y2);
    gr_line_to(x1, y2);
    gr_line_to(x1, y1);
}

void gr_draw_rect_wh(const GrRect* rect) {
    if (rect) gr_draw_rect(rect->x, rect->y, rect->x + rect->w, rect->y + rect->h);
}

void gr_clear_rect(const GrRect* rect) {
    if (!rect) return;
    // The background colour stays set afterwards, so a caller that goes on drawing has to choose
    // its colour again.
    gr_set_colour(gr_background_colour());
    // The outermost pixel is left alone: a rectangle of 100 x 50 at (0, 0) is filled from (1, 1)
    // to (99, 49).
    const GrRect inner{rect->x + 1, rect->y + 1, rect->w - 2, rect->h - 2};
    gr_fill_rect_wh(&inner);
}

void gr_clear_window() {
    const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
    gr_clear_rect(&all);
}

void gr_points(const int16_t* points, int n) {
    if (!points || n <= 0) return;
    plat::Painter* p = painter();
    if (!p) return;
    // The pairs hold target rows already and are not flipped.
    for (int i = 0; i < n; ++i) p->set_pixel(points[2 * i], points[2 * i + 1], g_ctx.colour);
}

// The y values in points are replaced by rows, even when there is nothing to draw on. Passing the
// same array again would flip them back: at height 100, y 30 becomes 70 and then 30.
void gr_polygon(int n, int16_t* points, int fill) {
    if (!points || n < 2) return;
    gr_move_to(points[0], points[1]);
    std::vector<Point> conv = to_points(points, n, true);
    // The caller's array keeps the target rows.
    for (int i = 0; i < n; ++i) points[2 * i + 1] = static_cast<int16_t>(conv[static_cast<size_t>(i)].y);
    plat::Painter* p = painter();
    if (!p) return;
    if (fill) p->fill_region(plat::Region::from_polygon(conv));
    // The outline is drawn in both cases, over the fill if there is one. It starts at the current
    // point, which gr_move_to set to the first corner, and the line after it closes the shape.
    connected_polyline(*p, conv);
    p->line_to(conv[0].x, conv[0].y);
}

void gr_fill_polygon(int n, int16_t* points) { gr_polygon(n, points, 1); }
void gr_outline_polygon(int n, int16_t* points) { gr_polygon(n, points, 0); }

void gr_polyline(int n, int16_t* points) {
    if (!points || n < 2) return;
    gr_move_to(points[0], points[1]);
    const std::vector<Point> conv = to_points(points, n, true);
    // The caller's y values become rows here too; gr_polyline_short leaves its array as it was.
    for (int i = 0; i < n; ++i) points[2 * i + 1] = static_cast<int16_t>(conv[static_cast<size_t>(i)].y);
    if (plat::Painter* p = painter()) open_polyline(*p, conv);
}

void gr_polyline_short(int n, const int16_t* points) {
    if (!points || n < 2) return;
    if (static_cast<size_t>(n) > g_short_buffer.size()) {
        try {
            // Built aside and then swapped in, so the old buffer stays whole when memory runs out
            // and the call just draws nothing. The buffer never shrinks, so only its first n
            // points belong to the current line.
            std::vector<Point> grown(static_cast<size_t>(n));
            g_short_buffer.swap(grown);
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    for (int i = 0; i < n; ++i) g_short_buffer[static_cast<size_t>(i)] = Point{points[2 * i], row(points[2 * i + 1])};
    gr_move_to(points[0], points[1]);
    if (plat::Painter* p = painter()) open_polyline(*p, std::span<const Point>(g_short_buffer.data(), static_cast<size_t>(n)));
}

void gr_polyline_window(int n, const int16_t* points) {
    if (!points || n < 2) return;
    if (plat::Painter* p = painter()) open_polyline(*p, to_points(points, n, false));
}

void gr_polyline_to_window(int n, const int16_t* points) {
    if (!points || n < 1) return;
    plat::Painter* p = painter();
    if (!p) return;
    // connected_polyline starts at the current point, so that has to be the first point of the
    // line. Unlike gr_polyline_window this leaves the current point at the end.
    p->move_to(points[0], points[1]);
    connected_polyline(*p, to_points(points, n, false));
}

void gr_segments(const int32_t* segments, int n) {
    if (!segments || n <= 0) return;
    plat::Painter* p = painter();
    if (!p) return;
    const Point pos = p->position();
    for (int i = 0; i < n; ++i) {
        // Each segment is four values, x and row of its start and then of its end. The cast keeps
        // the product from overflowing int.
        const int32_t* s = segments + 4 * static_cast<std::ptrdiff_t>(i);
        p->move_to(s[0], s[1]);
        p->line_to(s[2], s[3]);
    }
    p->move_to(pos.x, pos.y);
}

void gr_filled_circle(int x, int y, int r) {
    if (plat::Painter* p = painter()) p->ellipse(circle_box(x, y, r));
}

void gr_filled_circles(const int32_t* xs, const int32_t* ys, int n, int r) {
    if (!xs || !ys) return;
    plat::Painter* p = painter();
    if (!p) return;
    for (int i = 0; i < n; ++i) p->ellipse(circle_box(xs[i], ys[i], r));
}

void gr_circle_outline(int x, int y, int r) {
    plat::Painter* p = painter();
    if (!p) return;
    const Box b = circle_box(x, y, r);
    // The arc starts and ends at the leftmost point, which asks for the full circle.
    p->arc(b, Point{b.left, row(y)}, Point{b.left, row(y)});
}

void gr_circles(const int32_t* xs, const int32_t* ys, int n, int r) {
    if (!xs || !ys) return;
    for (int i = 0; i < n; ++i) gr_circle_outline(xs[i], ys[i], r);
}

void gr_pie(int x, int y, int r, double angle1, double angle2, const char* label) {
    // Angles from the upward vertical, clockwise.
    auto at = [&](double degrees) {
        // With radius 10, 0 degrees gives (x, y + 10) and 90 degrees gives (x + 10, y).
        const double a = degrees * std::numbers::pi / 180.0;
        return Point{x + truncate_held<int>(r * std::sin(a)), y + truncate_held<int>(r * std::cos(a))};
    };
    const Point p1 = at(angle1), p2 = at(angle2);
    // The point of angle2 goes first; in the other order the rest of the circle would be drawn.
    if (plat::Painter* p = painter()) p->pie(circle_box(x, y, r), Point{p2.x, row(p2.y)}, Point{p1.x, row(p1.y)});
    if (label && *label) {
        // The label colour stays set after the call.
        gr_set_colour(g_named_colours.blue);
        // The label stands on the rim, halfway between the angles: 0 and 90 put it at 45 degrees.
        const Point m = at((angle1 + angle2) / 2.0);
        gr_text(label, m.x - 2, m.y);
    }
}

void gr_marker_cross(int x, int y, int s) {
    gr_move_to(x - s, y - s);
    gr_line_to(x + s + 1, y + s + 1);
    gr_move_to(x + s, y - s);
    gr_line_to(x - s - 1, y + s + 1);
}

void gr_marker_plus(int x, int y, int s) {
    gr_move_to(x, y - s);
    gr_line_to(x, y + s + 1);
    gr_move_to(x - s, y);
    gr_line_to(x + s + 1, y);
}

// Only the horizontal line crosses the centre; the other three strokes run to it from above, from
// the lower left and from the lower right.
void gr_marker_asterisk(int x, int y, int s) {
    gr_move_to(x - s, y);
    gr_line_to(x + s + 1, y);
    gr_move_to(x, y + s);
    gr_line_to(x, y);
    gr_move_to(x - s, y - s);
    gr_line_to(x, y);
    gr_move_to(x + s, y - s);
    gr_line_to(x, y);
}

void gr_marker_triangle_up(int x, int y, int s) {
    gr_move_to(x - s, y - s);
    gr_line_to(x + s, y - s);
    gr_line_to(x, y + s);
    gr_line_to(x - s, y - s);
}

void gr_marker_triangle_down(int x, int y, int s) {
    gr_move_to(x - s, y + s);
    gr_line_to(x + s, y + s);
    gr_line_to(x, y - s);
    gr_line_to(x - s, y + s);
}

void gr_marker_diamond(int x, int y, int s) {
    gr_move_to(x, y - s);
    gr_line_to(x + s, y);
    gr_line_to(x, y + s);
    gr_line_to(x - s, y);
    gr_line_to(x, y - s);
}

void gr_marker_square(int x, int y, int s) { gr_draw_rect(x - s, y - s, x + s, y + s); }

// --- text ---------------------------------------------------------------------------------------

void gr_text(const char* text, int x, int y) { draw_text_aligned(text, x, y, plat::TextAlign::LeftBaseline); }

void gr_text_centred(const char* text, int x, int y) {
    draw_text_aligned(text, x, y, plat::TextAlign::CentreBaseline);
}

void gr_text_vertical(const char* text, int x, int y) {
    if (!text) return;
    for (const char* c = text; *c; ++c) {
        const char one[2] = {*c, 0};
        gr_text(one, x, y);
        // The next character goes down by one less than the character height, 12 for the smallest
        // font.
        y -= g_draw_geometry.char_height - 1;
    }
}

void gr_text_offset(const char* text, int x, int y) { gr_text(text, x + g_ctx.origin_x, y + g_ctx.origin_y); }

void gr_text_log_start() {
    g_text_log.clear();
    g_text_log_on = true;
}

std::vector<GrTextRecord> gr_text_log_take() {
    g_text_log_on = false;
    // Hands the records over and leaves the log empty.
    return std::exchange(g_text_log, {});
}

void gr_set_font_size(int font_class) {
    g_draw_geometry.font_size_class = font_class;
    // Text is drawn with the font of the device context, which takes this one over in
    // gr_draw_to_window or gr_draw_to_pixmap.
    g_ctx.font = gr_create_font();
}

GrFont gr_create_font() {
    // The character size asked for below comes from font_size_class, so the metrics are refreshed
    // first.
    gr_font_metrics(&g_draw_geometry);
    std::string error;
    GrFont font = plat::font_get(g_draw_geometry.char_width, g_draw_geometry.char_height, &error);
    // The message appears once per process. Later failures only return null, and a context without
    // a font draws no text.
    if (!font && !g_font_error_shown) {
        g_font_error_shown = true;
        msg_info(error.c_str());
    }
    return font;
}

void gr_font_set(GrFont font) { g_ctx.font = font; }

int gr_window_height() { return g_ctx.height; }

void gr_flush() {
    if (g_ctx.attached && plat::window_valid(g_ctx.window)) plat::window_present(g_ctx.window);
}

void gr_sync() {}
void gr_noop() {}

int is_print_output() { return g_draw_geometry.device_mode == kDevicePrint ? 1 : 0; }

// --- pixmaps ----------------------------------------------------------------------------------------

int gr_pixmap_create(const GrRect* rect, int n) {
    if (!rect) return -1;
    // The search runs from the highest slot down, so slot 0, which holds the backing store, is the
    // last to be taken.
    if (n < 0) {
        n = -1;
        for (int i = kPixmapSlots - 1; i >= 0; --i)
            if (!slots()[static_cast<size_t>(i)].bitmap) {
                n = i;
                break;
            }
        if (n < 0) return -1;
    }
    if (n >= kPixmapSlots) return -1;
    PixmapSlot& s = slots()[static_cast<size_t>(n)];
    // Both edges belong to the area: a rect of 100 x 50 needs 101 x 51 pixels.
    const long w = static_cast<long>(rect->w) + 1, h = static_cast<long>(rect->h) + 1;
    // A slot of the same size keeps its bitmap with the old pixels; only a new bitmap starts
    // black.
    if (!(s.bitmap && s.rect.w == rect->w && s.rect.h == rect->h)) {
        // Goes to the spares first, so that new_bitmap can reuse this very memory. If the size is
        // refused or memory runs out, the slot stays empty.
        keep_spare_bitmap(std::move(s.bitmap));
        s.rect = GrRect{};
        if (w < 1 || h < 1 || w * h > kMaxBitmapPixels) return -1;
        try {
            s.bitmap = new_bitmap(static_cast<int>(w), static_cast<int>(h));
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    s.rect = *rect;
    return n;
}

int gr_pixmap_free_slot(const GrRect* rect) { return gr_pixmap_create(rect, -1); }

int gr_pixmap_free(int n) {
    if (!slot_in_range(n)) return -1;
    // Drawing must leave the slot before its bitmap goes.
    if (g_ctx.into_pixmap && g_ctx.slot == n) gr_draw_to_window();
    PixmapSlot& s = slots()[static_cast<size_t>(n)];
    keep_spare_bitmap(std::move(s.bitmap));
    s.rect = GrRect{};
    return 0;
}

int gr_pixmap_delete(int n) { return gr_pixmap_free(n); }

void gr_pixmap_rect(int n, GrRect* rect_out) {
    if (slot_in_range(n) && rect_out) *rect_out = slots()[static_cast<size_t>(n)].rect;
}

void gr_pixmaps_clear() {
    if (g_ctx.into_pixmap) gr_draw_to_window();
    for (PixmapSlot& s : slots()) {
        s.bitmap.reset();
        s.rect = GrRect{};
    }
    // Here the memory is really given back, while gr_pixmap_free keeps some of it for reuse.
    spare_bitmaps().clear();
}

int gr_pixmap_used(int n) { return slot_in_range(n) && slots()[static_cast<size_t>(n)].bitmap ? 1 : 0; }

const plat::Surface* gr_pixmap_surface(int n) {
    return slot_in_range(n) ? slots()[static_cast<size_t>(n)].bitmap.get() : nullptr;
}

namespace {

constexpr int kWindowPlace = -1;

// The first column and row of rect's area in a place (the window or a slot).
bool area_origin(int place, const GrRect& rect, int& col, int& top) {
    if (place == kWindowPlace) {
        col = rect.x;
        // Uses the saved height, since the height in force may be a slot's. At height 400, a rect
        // with y 100 and h 50 starts at row 249 and covers 51 rows.
        top = g_ctx.saved_height - rect.y - rect.h - 1;
        return true;
    }
    const PixmapSlot& s = slots()[static_cast<size_t>(place)];
    if (!s.bitmap) return false;
    col = rect.x - s.rect.x;
    // Both rects are in window coordinates. In a slot with y 80 and h 100, an area with y 100 and
    // h 50 starts at row 30.
    top = (s.rect.h + 1) - (rect.y - s.rect.y) - rect.h - 1;
    return true;
}

// 0 on success or when a slot involved is free; -1 when the window is
// needed and has no pixels.
int copy_block(int src, const GrRect& src_rect, int dst, const GrRect& dst_rect) {
    if ((src == kWindowPlace || dst == kWindowPlace) &&
        (!g_ctx.attached || !plat::window_valid(g_ctx.window)))
        return -1;
    int sc = 0, sr = 0, dcol = 0, drow = 0;
    if (!area_origin(src, src_rect, sc, sr) || !area_origin(dst, dst_rect, dcol, drow)) return 0;
    plat::Painter from;
    if (src == kWindowPlace ? !bind_window(from, g_ctx.window, false) : !bind_slot(from, src)) return -1;
    if (dst == kWindowPlace) {
        // Into the window through its device context, so its clip applies.
        plat::Painter& to = window_dcs()[g_ctx.window].painter;
        if (!bind_window(to, g_ctx.window, true)) return -1;
        plat::blit(to, dcol, drow, src_rect.w + 1, src_rect.h + 1, from, sc, sr);
        return 0;
    }
    // A painter of its own, so a clip set while drawing into this slot does not cut the copy.
    plat::Painter to;
    if (!bind_slot(to, dst)) return -1;
    plat::blit(to, dcol, drow, src_rect.w + 1, src_rect.h + 1, from, sc, sr);
    return 0;
}

}  // namespace

int gr_copy_area(const GrRect* src_rect, const GrRect* dst_rect, int src_slot, int dst_slot, int mode) {
    // Mode 2 copies from the window to a slot, 4 from a slot to the window and 8 between slots;
    // any other mode leaves both ends at the window.
    int src = kWindowPlace, dst = kWindowPlace;
    if (mode == 2) {
        if (!slot_in_range(dst_slot)) return -1;
        dst = dst_slot;
    } else if (mode == 4) {
        if (!slot_in_range(src_slot)) return -1;
        src = src_slot;
    } else if (mode == 8) {
        if (!slot_in_range(src_slot) || !slot_in_range(dst_slot)) return -1;
        src = src_slot;
        dst = dst_slot;
    }
    GrRect sr{};
    // A slot can stand in with its own rect, but the window has no default area and is refused.
    if (src_rect)
        sr = *src_rect;
    else if (src != kWindowPlace)
        sr = slots()[static_cast<size_t>(src)].rect;
    else
        return -1;
    // Only the position of the destination counts, as the size copied is that of the source.
    const GrRect dr = dst_rect ? *dst_rect : sr;
    return copy_block(src, sr, dst, dr);
}

int gr_pixmap_copy(int a, int b) {
    if (!slot_in_range(a) || !slot_in_range(b)) return -1;
    const PixmapSlot& sa = slots()[static_cast<size_t>(a)];
    const PixmapSlot& sb = slots()[static_cast<size_t>(b)];
    if (!sa.bitmap || !sb.bitmap) return 0;
    plat::Painter from, to;
    bind_slot(from, a);
    bind_slot(to, b);
    // Lines the two slots up by their window coordinates: y 100 and h 50 copied into y 0 and h 400
    // starts at row 250.
    plat::blit(to, sa.rect.x - sb.rect.x, (sb.rect.h + sb.rect.y) - (sa.rect.y + sa.rect.h), sa.rect.w + 1,
               sa.rect.h + 1, from, 0, 0);
    return 0;
}

int gr_store_area(const GrRect* rect, int n) {
    const int slot = gr_pixmap_create(rect, n);
    if (slot < 0) return -1;
    if (gr_copy_area(rect, rect, 0, slot, 2) != 0) {
        // Nothing was saved: the slot is given back.
        gr_pixmap_free(slot);
        return -1;
    }
    return slot;
}

int gr_save_area(const GrRect* rect) {
    if (gr_area_obscured(g_ctx.window, rect, ToplevelGet())) return -1;
    return gr_store_area(rect, -1);
}

int gr_area_obscured(plat::Window window, const GrRect* rect, plat::Window toplevel) {
    if (!plat::window_valid(window)) return 0;
    const plat::WinRect wr = plat::window_rect(window);
    plat::WinRect area = wr;
    // From y up to screen rows: in a window at screen row 50 with height 400, a rect with y 100
    // and h 50 starts at row 300.
    if (rect) area = plat::WinRect{wr.x + rect->x, wr.y + wr.height - (rect->y + rect->h), rect->w, rect->h};
    if (!plat::window_valid(toplevel)) return 0;
    // Only windows stacked above the top-level one are tested, so its own children never count as
    // covering.
    for (plat::Window w = plat::window_above(toplevel); w; w = plat::window_above(w)) {
        if (!plat::window_visible(w)) continue;
        if (!plat::rect_intersect(plat::window_rect(w), area).empty()) return 1;
    }
    return 0;
}

int gr_pixmap_restore(int n) {
    if (!slot_in_range(n)) return -1;
    return gr_copy_area(nullptr, nullptr, n, 0, 4);
}

int gr_pixmap_restore_free(int n) {
    if (!slot_in_range(n)) return -1;
    // The result is not passed on: the slot is freed even when nothing could be copied to the
    // window.
    gr_pixmap_restore(n);
    gr_pixmap_free(n);
    return 0;
}

void gr_draw_to_pixmap(int n) {
    if (!slot_in_range(n) || !slots()[static_cast<size_t>(n)].bitmap) return;
    // Only when coming from the window; on a change from slot to slot the height in force is a
    // slot's and would overwrite the window's.
    if (!g_ctx.into_pixmap) g_ctx.saved_height = g_ctx.height;
    g_ctx.memory = DeviceContext{};  // a fresh memory context: no clip
    g_ctx.memory.font = g_ctx.font;
    g_ctx.into_pixmap = true;
    g_ctx.slot = n;
    g_ctx.height = static_cast<int16_t>(slots()[static_cast<size_t>(n)].rect.h);
    // The fresh context knows neither the raster operation nor the pen, so both are set again.
    apply_raster_op(&g_ctx.memory);
    make_pen_brush(g_ctx.colour);
}

void gr_draw_to_window() {
    leave_pixmap();
    if (!g_ctx.attached) return;
    DeviceContext& d = window_dcs()[g_ctx.window];
    // The window's context is current again here, so a colour or pen chosen while drawing into a
    // pixmap carries over to it.
    make_pen_brush(g_ctx.colour);
    apply_raster_op(&d);
    d.font = g_ctx.font;
}

int gr_drawing_slot() { return g_ctx.into_pixmap ? g_ctx.slot : -1; }

void gr_pixmap_clear(const GrRect* rect, int n) {
    // gr_clear_rect paints into the current target, so the slot has to be that target already.
    if (!slot_in_range(n) || !g_ctx.into_pixmap || g_ctx.slot != n) return;
    const PixmapSlot& s = slots()[static_cast<size_t>(n)];
    if (!s.bitmap) return;
    // Moves rect from window to slot coordinates. The added 1 makes up for part of the border that
    // gr_clear_rect leaves: a slot of 100 x 50 is filled from (1, 1) to (100, 50).
    const GrRect area = rect ? GrRect{rect->x - s.rect.x, rect->y - s.rect.y, rect->w + 1, rect->h + 1}
                             : GrRect{0, 0, s.rect.w + 1, s.rect.h + 1};
    gr_clear_rect(&area);
}

void gr_pixmap_show(int n) {
    if (g_ctx.into_pixmap) gr_draw_to_window();
    gr_pixmap_restore(n);
}

// --- backing store ----------------------------------------------------------------------------------

int gr_backing_store_compose(const int32_t* filter) {
    if (slots()[0].bitmap) gr_pixmap_free(0);
    const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
    if (gr_pixmap_create(&all, 0) < 0) return -1;
    // gr_pixmap_clear does nothing unless slot 0 is the drawing target, hence the switch there and
    // back.
    gr_draw_to_pixmap(0);
    gr_pixmap_clear(nullptr, 0);
    gr_draw_to_window();
    // The slots are copied in rising order, so where they overlap a higher one comes later. A null
    // filter takes every slot in use.
    for (int i = 1; i < kPixmapSlots; ++i)
        if (slots()[static_cast<size_t>(i)].bitmap && (!filter || int_list_contains(filter, i))) gr_pixmap_copy(i, 0);
    return 0;
}

int gr_backing_store_restore() {
    const PixmapSlot& s = slots()[0];
    // The stored picture counts only while it has the window's present size; after a resize it is
    // freed and -1 returned.
    if (s.bitmap && s.rect.w == g_draw_geometry.width && s.rect.h == g_draw_geometry.height) {
        const int r = gr_copy_area(nullptr, nullptr, 0, 0, 4);
        // The picture is on the window already, so the next Paint need not be reported; a failed
        // copy leaves it to be.
        g_skip_paint = r == 0 ? 1 : 0;
        return r;
    }
    gr_pixmap_free(0);
    g_skip_paint = 0;
    return -1;
}

void gr_backing_store_free() { gr_pixmap_free(0); }

int gr_buffer_begin(const GrRect* rect) {
    const GrRect all{0, 0, g_draw_geometry.width, g_draw_geometry.height};
    // When there is no bitmap the window is cleared, and the target stays as it was.
    if (gr_pixmap_create(&all, 0) < 0) {
        gr_clear_window();
        return -1;
    }
    gr_draw_to_pixmap(0);
    // Without a rect, a slot 0 of unchanged size still shows its earlier picture.
    if (rect) gr_pixmap_clear(rect, 0);
    return 0;
}

int gr_buffer_end(int flag, const GrRect* rect) {
    // Any other flag returns before the switch, so drawing stays in slot 0.
    if (flag != 0) return -1;
    gr_draw_to_window();
    return gr_copy_area(rect, rect, 0, 0, 4);
}

int gr_skip_next_paint() { return g_skip_paint; }
void gr_skip_next_paint_set(int on) { g_skip_paint = on ? 1 : 0; }
