// Interactive stacked view of up to four 2D windows with a contour overview.
#include "display/stack_view.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "data/cpr_reader.h"
#include "data/io_read.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "data/fb_lib.h"
#include "display/contour_lib.h"
#include "display/cursor_lib.h"
#include "display/display_types.h"
#include "display/multi_window.h"
#include "display/stack_lib.h"
#include "display/window_lib.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"

namespace {

int read_with_layer(SpectrumHeader* header, const Region* region, int fd, std::span<int32_t> out,
                    SubmatrixCache* cache) {
    return get_data_2d(header, region, fd, out, cache);
}

// Events, pointer state and data reads go through this table. The reader, level editor and step
// prompt may be null and are tested before use; the event, pointer and button functions are called
// directly and must be set.
StackViewOps g_ops = stack_view_default_ops();
// Written when a view finishes. A call that returns early leaves the result of the view before it.
StackViewResult g_result;

// Per window: the caller's record, its read buffer and cache, the stacked
// plot's scale and the working copy of its plot parameters.
struct ViewWindow {
    // Points into the caller's span, which must outlive the view. Moves and zooms change its
    // region, rows and columns in place, and those changes remain after the view ends.
    StackViewWindow* in = nullptr;
    int kind = kStackViewStacked;
    // The block as read, never shifted or cleared by drawing, so a change of sign mode or factor
    // needs no new read.
    std::vector<int32_t> data;
    // Backing memory for the cache, which is set up on a span inside it; resizing this vector
    // would leave the cache pointing at old memory.
    std::vector<int32_t> cache_words;
    SubmatrixCache cache;
    bool cached = false;
    // 0 makes the first stacked plot compute a scale and store it here. Later redraws reuse it, so
    // heights stay comparable after moves and zooms.
    double scale = 0.0;
    double factor = 1.0;
    // The caller's parameters as they were at the start, written back at the end. Drawing uses the
    // other copy, which carries the view's own rulers and rectangle.
    PlotParams saved{};
    PlotParams work{};
};

struct ViewState {
    std::vector<ViewWindow> windows;
    int step = kStackViewDefaultStep;
    int sign_mode = kStackBothSigns;
    int perspective = 0;
    int align = 0;
    int one_buffer = 0;
    int crosshair_on = 0;
    // Counts read attempts, including failed ones and the one for the small contour picture.
    int reads = 0;
    GrRect box{};
    GrRect status{};
    // Pixmap holding the contour picture without the region box; a negative value means there is
    // none to copy or free.
    int overview_slot = -1;
    int buffer_slot_used = 0;  // the whole-window buffer existed before the view
};

bool covers_whole(const SpectrumHeader* h, const Region* r) {
    // Regions are 1-based with both ends included, so a full one runs from 1 to SI in each
    // direction.
    return r->first_row == 1 && r->first_col == 1 && r->last_row == h->SI[0] && r->last_col == h->SI[1];
}

// The cache of one window: SI1 x SI2 points plus 1024 bytes, on a 1024-byte
// boundary. false when memory runs out.
bool allocate_cache(ViewWindow& w) {
    const SpectrumHeader* h = w.in->header;
    // The product is formed in 64 bits, and a dimension below 1 counts as 1 so that the size stays
    // positive.
    const int64_t points = static_cast<int64_t>(std::max(h->SI[0], 1)) * std::max(h->SI[1], 1);
    const int64_t slot = static_cast<int64_t>(std::max(h->XDIM[0], 1)) * std::max(h->XDIM[1], 1);
    try {
        // The 512 spare words cover the alignment skip, which is at most 255 words.
        w.cache_words.resize(static_cast<std::size_t>(points + 512));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const auto base = reinterpret_cast<uintptr_t>(w.cache_words.data());
    // Words to skip to the next 1024-byte boundary. An address 16 bytes past one needs 1008 bytes,
    // which is 252 words; an aligned address gives 0 through the outer remainder.
    const std::size_t skip = ((1024 - base % 1024) % 1024) / sizeof(int32_t);
    std::span<int32_t> words(w.cache_words.data() + skip, w.cache_words.size() - skip);
    return smx_cache_init(&w.cache, words, slot) > 0;
}

// Refreshes the caller's rows and columns from the region first, because the buffer size follows
// from them. The buffer starts as zeros and is zeroed again if the read fails, so drawing never
// sees a partly filled block.
void read_window(ViewState& s, ViewWindow& w) {
    region_display_size(w.in->header, w.in->region, &w.in->rows, &w.in->columns);
    const std::size_t n = static_cast<std::size_t>(std::max(w.in->rows, 0)) * std::max(w.in->columns, 0);
    w.data.assign(n, 0);
    if (n == 0 || g_ops.read == nullptr) return;
    ++s.reads;
    if (g_ops.read(w.in->header, w.in->region, w.in->fd, w.data, w.cached ? &w.cache : nullptr) != 0)
        std::fill(w.data.begin(), w.data.end(), 0);
}

void read_all(ViewState& s) {
    for (ViewWindow& w : s.windows) read_window(s, w);
}

// Both kinds draw from the block already read, so read_window must have run since the region last
// changed size. A contour window without levels or colours stays empty.
void draw_window(ViewState& s, ViewWindow& w) {
    StackViewWindow& in = *w.in;
    if (in.rows < 1 || in.columns < 1) return;
    if (w.kind == kStackViewStacked) {
        // The stacked plot shifts its block in place: draw from a copy.
        std::vector<int32_t> copy = w.data;
        // The pointer to the window's scale lets the first call fill it in; pixmap 0 means direct
        // drawing clipped to the rectangle.
        stack_plot(&in.rect, copy, in.rows, in.columns, &w.scale, w.factor, s.perspective, kStackScreen, 0,
                   s.sign_mode);
    } else if (in.levels != nullptr && in.colours != nullptr) {
        display_contour(in.header, in.region, w.data.data(), in.rows, in.columns, in.levels, in.colours, &w.work);
    }
}

// The region of the first window as a filled box in the overview.
void draw_overview_region(const ViewState& s) {
    const ViewWindow& w = s.windows[0];
    const SpectrumHeader* h = w.in->header;
    const Region* r = w.in->region;
    if (h->SI[0] < 1 || h->SI[1] < 1) return;
    // Columns run along x and rows along y. With 1000 columns in a box 200 wide kx is 0.2, so
    // columns 101 to 200 fill x offsets 20 to 40; subtracting 1 from the first column includes its
    // left edge.
    const double kx = static_cast<double>(s.box.w) / h->SI[1];
    const double ky = static_cast<double>(s.box.h) / h->SI[0];
    gr_set_colour(gr_foreground_colour());
    gr_fill_rect(s.box.x + static_cast<int>((r->first_col - 1) * kx), s.box.y + static_cast<int>((r->first_row - 1) * ky),
                 s.box.x + static_cast<int>(r->last_col * kx), s.box.y + static_cast<int>(r->last_row * ky));
}

void restore_overview(const ViewState& s) {
    // The copy wipes the previous region box, so it must come before the new one is drawn.
    if (s.overview_slot >= 0) gr_copy_area(&s.box, &s.box, s.overview_slot, 0, 4);
    draw_overview_region(s);
}

// The whole first data set as 17 contour levels in the cleared box, the
// diagonal of a nearly square data set and the outline, kept in a pixmap.
void make_overview(ViewState& s) {
    ViewWindow& w = s.windows[0];
    // Works on a copy, so the reduced sizes set below do not reach the caller's header. They limit
    // the read to about one point per pixel of the box.
    SpectrumHeader h = *w.in->header;
    h.reduced_size[0] = std::min(h.SI[0], s.box.h);
    h.reduced_size[1] = std::min(h.SI[1], s.box.w);
    Region all{};
    region_full(&h, &all);
    int rows = 0, columns = 0;
    region_display_size(&h, &all, &rows, &columns);
    gr_clear_rect(&s.box);
    if (rows > 0 && columns > 0 && g_ops.read != nullptr) {
        std::vector<int32_t> data(static_cast<std::size_t>(rows) * columns, 0);
        ++s.reads;
        if (g_ops.read(&h, &all, w.in->fd, data, w.cached ? &w.cache : nullptr) == 0) {
            ContourLevels levels{};
            ContourColours colours{};
            // Word 0 holds the count and the levels start at word 1, so the loop below runs from 1
            // to count - 1.
            levels.words[0] = colours.words[0] = kContourDefaultCount;
            for (int k = 1; k < kContourDefaultCount; ++k) {
                // The first window's own levels are used; without them the entries are 0.
                levels.words[k] = w.in->levels ? w.in->levels->words[k] : 0;
                colours.words[k] = k <= 7 ? gr_highlight_colour() : gr_highlight2_colour();
            }
            // Starts from the window's working parameters and replaces only the rectangle and the
            // rulers, which are switched off in the small box.
            PlotParams opt = w.work;
            opt.x_offset = s.box.x;
            opt.y_offset = s.box.y;
            opt.plot_width = s.box.w;
            opt.plot_height = s.box.h;
            opt.options[kScaleFirstRuler] = opt.options[kScaleSecondRuler] = 'n';
            display_contour(&h, &all, data.data(), rows, columns, &levels, &colours, &opt);
        }
    }
    gr_set_colour(gr_foreground_colour());
    const float w1 = h.width[0], w2 = h.width[1];
    // Nearly square means the widths differ by less than a tenth of the first: 5000 and 4600
    // differ by 400, below 500, and get the diagonal, while 5000 and 4400 do not.
    if (std::abs(w1 - w2) < w1 / 10.0f) gr_move_to(s.box.x, s.box.y), gr_line_to(s.box.x + s.box.w, s.box.y + s.box.h);
    gr_draw_rect(s.box.x + 1, s.box.y + 1, s.box.x + s.box.w - 1, s.box.y + s.box.h - 1);
    // Saved before the region box is drawn over it, so that each later copy brings back a picture
    // without an old box.
    s.overview_slot = gr_save_area(&s.box);
}

// Paints from the data in memory and reads nothing; callers that changed a region must call
// read_all first. The crosshair is removed before painting and put back last, on top of the
// finished picture.
void redraw(ViewState& s) {
    if (s.crosshair_on) crosshair_erase();
    if (s.one_buffer) {
        GrRect all = s.windows[0].in->rect;
        for (const ViewWindow& w : s.windows) {
            // The right and bottom edges are taken before all.x and all.y change, since they
            // depend on the old origin. Rectangles {0, 0, 100, 100} and {100, 0, 100, 100} join to
            // a width of 200.
            const int x2 = std::max(all.x + all.w, w.in->rect.x + w.in->rect.w);
            const int y2 = std::max(all.y + all.h, w.in->rect.y + w.in->rect.h);
            all.x = std::min(all.x, w.in->rect.x);
            all.y = std::min(all.y, w.in->rect.y);
            all.w = x2 - all.x;
            all.h = y2 - all.y;
        }
        gr_buffer_begin(&all);
        for (ViewWindow& w : s.windows) draw_window(s, w);
        gr_buffer_end(0, &all);
    } else {
        // Without the shared buffer every window is drawn and shown on its own, one after the
        // other.
        for (ViewWindow& w : s.windows) {
            gr_buffer_begin(&w.in->rect);
            draw_window(s, w);
            gr_buffer_end(0, &w.in->rect);
        }
    }
    // The small picture lies over the first window, whose redraw has just covered it.
    restore_overview(s);
    if (s.crosshair_on) crosshair_redraw();
}

// Makes the first window's region the reference for the others; it runs after a move and after an
// aligned zoom. A window whose alignment does not return 0 keeps its previous rows and columns.
void align_others(ViewState& s) {
    const StackViewWindow& first = *s.windows[0].in;
    region_display_size(first.header, first.region, &s.windows[0].in->rows, &s.windows[0].in->columns);
    for (std::size_t i = 1; i < s.windows.size(); ++i) {
        StackViewWindow& w = *s.windows[i].in;
        if (region_align_2d(first.header, w.header, first.region, w.region) == 0)
            region_display_size(w.header, w.region, &w.rows, &w.columns);
    }
}

// Arrow keys move the first window's region by the step while it stays
// inside the data set. true when it moved.
bool arrow_move(ViewState& s, int code) {
    const SpectrumHeader* h = s.windows[0].in->header;
    Region* r = s.windows[0].in->region;
    const int step = s.step;
    switch (code) {
        case kEventLeft:
            // A step that does not fit is refused, not shortened, so the region keeps its size.
            // With step 16 a first column of 17 moves to 1, while 16 stays where it is.
            if (r->first_col <= step) return false;
            r->first_col -= step, r->last_col -= step;
            return true;
        case kEventRight:
            if (r->last_col >= h->SI[1] - step) return false;
            r->first_col += step, r->last_col += step;
            return true;
        case kEventDown:
            if (r->first_row <= step) return false;
            r->first_row -= step, r->last_row -= step;
            return true;
        case kEventUp:
            if (r->last_row >= h->SI[0] - step) return false;
            r->first_row += step, r->last_row += step;
            return true;
        default: return false;
    }
}

void zoom(ViewState& s, int direction) {
    StackViewWindow& first = *s.windows[0].in;
    // When aligned, only the first region is zoomed and the others are derived from it. Otherwise
    // each window zooms its own region and they may drift apart.
    if (s.align) {
        region_zoom_step(first.header, first.region, direction, &first.rows, &first.columns);
        align_others(s);
    } else {
        for (ViewWindow& w : s.windows) region_zoom_step(w.in->header, w.in->region, direction, &w.in->rows, &w.in->columns);
    }
}

// Tells view_step how much work a key needs: Redraw paints the data at hand, FullRedraw reads it
// again first, and Moved also aligns the other windows before reading.
enum class KeyResult { None, Redraw, FullRedraw, Moved, Exit };

KeyResult handle_key(ViewState& s, int code) {
    switch (code) {
        case 'l': {
            int confirmed = 0;
            if (g_ops.edit_levels == nullptr) return KeyResult::None;
            // The editor is offered for each window that has both levels and colours, and one
            // confirmation is enough for a redraw. The data need not be read again, as levels only
            // affect drawing.
            for (ViewWindow& w : s.windows)
                if (w.in->levels && w.in->colours && g_ops.edit_levels(w.in->levels, w.in->colours) == 1) confirmed = 1;
            return confirmed ? KeyResult::Redraw : KeyResult::None;
        }
        case kEventExpose:
        case 11: return KeyResult::FullRedraw;
        // A redraw is enough for the sign keys: the plot clears signs in a copy, so going back to
        // both signs recovers the other half.
        case '+': s.sign_mode = kStackPositive; return KeyResult::Redraw;
        case '-': s.sign_mode = kStackNegative; return KeyResult::Redraw;
        case 'b': s.sign_mode = kStackBothSigns; return KeyResult::Redraw;
        // Changes nothing on the screen by itself; the flag takes effect at the next zoom.
        case 'c': s.align = !s.align; return KeyResult::None;
        case 'd':
            // The factor multiplies the stored scale, so key presses add up: two presses of 'u'
            // give 1.21, and 'd' takes one step back.
            for (ViewWindow& w : s.windows) w.factor /= 1.1;
            return KeyResult::Redraw;
        case 'u':
            for (ViewWindow& w : s.windows) w.factor *= 1.1;
            return KeyResult::Redraw;
        case 'p': s.perspective = !s.perspective; return KeyResult::Redraw;
        case 's': {
            // A step below 1 would move the region past the data: refused.
            int32_t step = s.step;
            if (g_ops.ask_step != nullptr && g_ops.ask_step(kStackViewStepPrompt, &step) == 1 && step >= 1)
                s.step = step;
            return KeyResult::FullRedraw;
        }
        case 'e': return KeyResult::Exit;
        case kEventLeft:
        case kEventRight:
        case kEventDown:
        // A refused step gives None, which saves reading and painting an unchanged region.
        case kEventUp: return arrow_move(s, code) ? KeyResult::Moved : KeyResult::None;
        default: return KeyResult::None;
    }
}

// Both edges count as inside: x 5 with w 10 accepts 5 to 15.
bool inside(const GrRect& r, int x, int y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

void show_read_out(const ViewState& s, int x, int y) {
    const StackViewWindow& w = *s.windows[0].in;
    float y0 = 0, x0 = 0, ys = 0, xs = 0;
    // Supplies the axis values at the rectangle's corner and the change per pixel, so the position
    // below is linear: corner 1000 and step -2 give 980 ten pixels along. If it fails, the old
    // read-out stays.
    if (display_axis_transform(w.header, w.region, &w.rect, &y0, &x0, &ys, &xs) != 0) return;
    char text[256] = {};
    cursor_text_full(w.header, text, sizeof text, x0 + (x - w.rect.x) * xs, y0 + (y - w.rect.y) * ys, nullptr);
    if (text[0] != '\0') window_text_box(&s.status, text, gr_foreground_colour());
}

// One pass of the event loop: false when the view ends.
bool view_step(ViewState& s) {
    // Waits for one event, then looks at the pointer and buttons as they are at that moment. A
    // pressed button takes precedence over the event code.
    const int event = g_ops.wait_event();
    const int x = g_ops.pointer_x(), y = g_ops.pointer_y();
    if (s.crosshair_on) crosshair_move(&s.windows[0].in->rect, x, y);
    show_read_out(s, x, y);
    KeyResult action = KeyResult::None;
    if (g_ops.button1()) {
        zoom(s, 1);
        action = KeyResult::FullRedraw;
    } else if (g_ops.button2()) {
        zoom(s, 2);
        action = KeyResult::FullRedraw;
    } else if (g_ops.button3()) {
        // Waits for the release before ending, so the button is no longer down when the caller
        // goes on.
        g_ops.wait_button3_up();
        return false;
    } else if (inside(s.box, x, y)) {
        // region_center_on_click runs its own event loop without moving the crosshair, so the
        // crosshair is stopped for that time and restarted at the pointer's new position.
        crosshair_stop();
        s.crosshair_on = 0;
        const int code = region_center_on_click(s.windows[0].in->header, s.windows[0].in->region, &s.box);
        crosshair_start(&s.windows[0].in->rect, g_ops.pointer_x(), g_ops.pointer_y(), -1);
        s.crosshair_on = 1;
        // 1 means a click that centred the region. Other codes are treated like keys pressed in
        // the main view, and 0, returned when the pointer leaves the box, leads to no action.
        action = code == 1 ? KeyResult::Moved : handle_key(s, code);
    } else {
        action = handle_key(s, event);
    }
    switch (action) {
        case KeyResult::Exit: return false;
        case KeyResult::None: return true;
        // The order matters: the other regions are aligned first, then the data is read for the
        // new regions, then everything is drawn.
        case KeyResult::Moved: align_others(s); [[fallthrough]];
        case KeyResult::FullRedraw: read_all(s); break;
        case KeyResult::Redraw: break;
    }
    redraw(s);
    return true;
}

// Working copies of the plot parameters: inner rulers, none on the first of
// several windows; the rectangle is the window's.
void prepare_windows(ViewState& s, std::span<StackViewWindow> in) {
    // Windows beyond the maximum are ignored. The vector gets its final size before the caches are
    // set up, so its elements stay in place afterwards.
    const std::size_t n = std::min<std::size_t>(in.size(), kStackViewMaxWindows);
    s.windows.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        ViewWindow& w = s.windows[i];
        w.in = &in[i];
        // The align and buffer bits are masked off first, since they share the mode word with the
        // window kind; a kind other than stacked is drawn as contours.
        w.kind = (in[i].mode & ~(kStackViewAlignBit | kStackViewOneBufferBit)) == kStackViewStacked
                     ? kStackViewStacked
                     : 0;
        if (in[i].params) w.saved = w.work = *in[i].params;
        const char ruler = (i == 0 && n > 1) ? 'n' : 'i';
        w.work.options[kScaleFirstRuler] = w.work.options[kScaleSecondRuler] = ruler;
        w.work.x_offset = in[i].rect.x;
        w.work.y_offset = in[i].rect.y;
        w.work.plot_width = in[i].rect.w;
        w.work.plot_height = in[i].rect.h;
        w.work.output = kOutputScreen;
        // A missing cache is not fatal: the message is shown and the reads pass a null cache.
        w.cached = allocate_cache(w);
        if (!w.cached) {
            w.cache_words = {};
            msg_info(kStackViewNoCache);
        }
    }
}

// Releases what the view set up and fills in the result. It must run once after the event loop,
// while the caller's records are still valid.
void finish(ViewState& s) {
    crosshair_stop();
    s.crosshair_on = 0;
    pop_short_help();
    if (s.overview_slot >= 0) gr_pixmap_free(s.overview_slot);
    // Slot 0 is freed only if it was not in use before the view, so a buffer owned by someone else
    // survives.
    if (!s.buffer_slot_used) gr_pixmap_free(0);
    s.overview_slot = -1;
    g_result = StackViewResult{};
    g_result.step = s.step;
    g_result.sign_mode = s.sign_mode;
    g_result.perspective = s.perspective;
    g_result.align = s.align;
    g_result.reads = s.reads;
    for (std::size_t i = 0; i < s.windows.size(); ++i) {
        g_result.factors[i] = s.windows[i].factor;
        // Puts back the parameters saved at the start; the region and its sizes are left as the
        // user last set them.
        if (s.windows[i].in->params) *s.windows[i].in->params = s.windows[i].saved;
    }
}

}  // namespace

// The last two entries are null, so by default the level key does nothing and the step key keeps
// the current step.
StackViewOps stack_view_default_ops() {
    return StackViewOps{gr_next_event,  gr_pointer_x,         gr_pointer_y,    gr_button1_down, gr_button2_down,
                        gr_button3_down, gr_wait_button3_up, read_with_layer, nullptr,         nullptr};
}

// Hands back the previous table so that a caller can restore it.
StackViewOps stack_view_set_ops(const StackViewOps& ops) {
    const StackViewOps old = g_ops;
    g_ops = ops;
    return old;
}

// The reference is to the shared result, so its contents change when the next view finishes; copy
// it to keep it.
const StackViewResult& stack_view_last_result() { return g_result; }

// dx and dy are pixels from the box's corner, scaled up to data points. With 1000 columns in a box
// 200 wide, dx 100 is position 500.
void region_center_at(const SpectrumHeader* h, Region* r, const GrRect* box, int dx, int dy) {
    if (h == nullptr || r == nullptr || box == nullptr || box->w < 1 || box->h < 1) return;
    const double ky = static_cast<double>(h->SI[0]) / box->h;
    const double kx = static_cast<double>(h->SI[1]) / box->w;
    // Keeps the region's size. For 1 to 100 and position 500, 500 - 49.5 truncates to 450, giving
    // 450 to 549. Near the end, position 990 gives 940 to 1039, which is pushed back by 39 to 901
    // to 1000. A region no larger than the data therefore stays inside it.
    auto centre = [](int32_t& first, int32_t& last, double pos, int size) {
        const int span = last - first;
        first = std::max(static_cast<int>(pos - (span / 2 + 0.5)), 1);
        last = first + span;
        if (last > size) {
            first -= last - size;
            last = size;
        }
    };
    centre(r->first_row, r->last_row, dy * ky, h->SI[0]);
    centre(r->first_col, r->last_col, dx * kx, h->SI[1]);
}

int region_center_on_click(const SpectrumHeader* header, Region* region, const GrRect* box) {
    if (header == nullptr || region == nullptr || box == nullptr) return 0;
    for (;;) {
        const int event = g_ops.wait_event();
        const int x = g_ops.pointer_x(), y = g_ops.pointer_y();
        // The position is tested before the button, so a click outside the box is not taken as a
        // centring click.
        if (!inside(*box, x, y)) return 0;
        if (g_ops.button1()) {
            region_center_at(header, region, box, x - box->x, y - box->y);
            return 1;
        }
        // Positive codes go back to the caller to act on; zero and negative ones only continue the
        // wait.
        if (event > 0) return event;
    }
}

// Returns 0 after a completed view, 1 when the first region already covers the whole data set, and
// -1 for an empty list or a window in use without header or region. The last two cases end before
// anything is drawn or allocated.
int stack_plot_interactive(std::span<StackViewWindow> windows) {
    if (windows.empty()) return -1;
    for (std::size_t i = 0; i < windows.size() && i < kStackViewMaxWindows; ++i)
        if (windows[i].header == nullptr || windows[i].region == nullptr) return -1;
    if (covers_whole(windows[0].header, windows[0].region)) {
        msg_info(kStackViewWholeRegion);
        return 1;
    }
    ViewState s;
    const int mode = windows[0].mode;
    s.align = (mode & kStackViewAlignBit) != 0;
    s.one_buffer = (mode & kStackViewOneBufferBit) != 0;
    // Must be asked before the first redraw opens a buffer, because finish frees slot 0 according
    // to this answer.
    s.buffer_slot_used = gr_pixmap_used(0);
    gr_set_origin_xy(0, 0);
    prepare_windows(s, windows);
    help_area_scale(mode & ~(kStackViewAlignBit | kStackViewOneBufferBit));
    const GrRect& r0 = windows[0].rect;
    // Room for 40 characters; a character width of 0 counts as 1 so that the line keeps some
    // width.
    window_status_line_rect(&r0, &s.status, 40 * std::max(g_draw_geometry.char_width, 1));
    s.box = GrRect{r0.x + 1, r0.y + r0.h - kStackViewOverviewSize - g_draw_geometry.text_box_height,
                   kStackViewOverviewSize, kStackViewOverviewSize};
    // Comes first because it clears and paints its box and saves the result, which
    // restore_overview needs once the windows have been drawn over it.
    make_overview(s);
    read_all(s);
    for (ViewWindow& w : s.windows) draw_window(s, w);
    restore_overview(s);
    crosshair_start(&r0, r0.x + r0.w / 2, r0.y + r0.h / 2, -1);
    s.crosshair_on = 1;
    while (g_ops.button1() || g_ops.button2() || g_ops.button3()) g_ops.wait_event();
    // A button still held from starting the view would count as a zoom or an exit in the first
    // pass, hence the wait for its release above.
    while (view_step(s)) {
    }
    finish(s);
    return 0;
}
