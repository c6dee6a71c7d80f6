// The status line of the display windows and the framed text boxes.
#include <algorithm>
#include <string>

#include "display/cursor_lib.h"
#include "toolkit/l_gr_common.h"

namespace {

// The framed box shown (w 0: none).
GrRect g_text_box{};

// Pixmap slot of the whole-window backing store.
constexpr int kBackingSlot = 0;
// Extra pixels between the lines of a framed box.
constexpr int kLineGap = 4;
// Distance by which a box that does not fit is moved past its point.
constexpr int kBoxMove = 10;

void restore_from_backing(const GrRect& r) { gr_copy_area(&r, &r, kBackingSlot, 0, 4); }

void remove_shown_box() {
    if (g_text_box.w != 0) restore_from_backing(g_text_box);
    g_text_box = GrRect{};
}

int line_pitch() { return g_draw_geometry.char_height + kLineGap; }

// Fills the box and draws the lines, the last at the bottom, one pitch
// apart; remembers the box as the one shown.
void draw_framed_box(const GrRect& box, std::span<const std::string_view> lines, int fill, int ink) {
    g_text_box = box;
    gr_set_colour(fill);
    gr_fill_rect(box.x + 2, box.y + 2, box.x + box.w - 2, box.y + box.h - 2);
    gr_set_colour(ink);
    const int x = box.x + g_draw_geometry.text_x_inset;
    int y = box.y + g_draw_geometry.text_baseline_inset;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it, y += line_pitch()) gr_text(std::string(*it).c_str(), x, y);
}

int one_line_text(const GrRect& rect, const char* text, int colour) {
    GrRect r = rect;
    const std::string_view full(text);
    const int cw = g_draw_geometry.char_width;
    const long long width = static_cast<long long>(full.size() + 1) * cw;
    // The previous text goes first. A text cut to the width starts at the
    // inset and so reaches that far past the rectangle's right edge.
    if (r.w != 0) restore_from_backing(GrRect{r.x, r.y, r.w + g_draw_geometry.text_x_inset, r.h});
    std::string shown(full);
    if (width >= r.w) {
        if (cw > 0) shown.resize(std::min(shown.size(), static_cast<std::size_t>(std::max(r.w, 0) / cw)));
    } else {
        r.w = static_cast<int>(width);
    }
    gr_clear_rect(&r);
    gr_set_colour(colour);
    gr_text(shown.c_str(), r.x + g_draw_geometry.text_x_inset, r.y + g_draw_geometry.text_baseline_inset);
    return r.w;
}

int framed_text(const GrRect& rect, const char* text, int colour) {
    std::vector<std::string_view> lines;
    int longest = 0;
    text_split_newlines(text, &lines, &longest);
    GrRect box{rect.x, rect.y, longest * g_draw_geometry.char_width, static_cast<int>(lines.size()) * line_pitch()};
    remove_shown_box();
    if (*text == '\0') return 0;
    if (box.x + box.w >= g_draw_geometry.width) box.x -= box.w + kBoxMove;
    if (box.y < 2) box.y += box.h + kBoxMove;
    draw_framed_box(box, lines, gr_foreground_colour(), gr_background_colour());
    gr_set_colour(colour);
    return box.w;
}

}  // namespace

void window_status_line_rect(const GrRect* window, GrRect* out, int max_width) {
    if (window == nullptr || out == nullptr) return;
    const int h = g_draw_geometry.text_box_height;
    GrRect r{};
    r.x = window->x + 1;
    if (r.x % 2 != 0) ++r.x;
    r.y = window->y + window->h - h - 1;
    r.w = window->w > max_width ? max_width : window->w - 1;
    r.h = h;
    *out = r;
}

int window_text_box(const GrRect* rect, const char* text, int colour) {
    if (rect == nullptr || text == nullptr) return 0;
    return rect->h != 0 ? one_line_text(*rect, text, colour) : framed_text(*rect, text, colour);
}

int text_box_lines(const GrRect* rect, std::span<const std::string> lines, int frame_colour, int text_colour) {
    if (rect == nullptr) return 0;
    remove_shown_box();
    if (lines.empty()) return 0;
    std::vector<std::string_view> views(lines.begin(), lines.end());
    std::size_t longest = 0;
    for (std::string_view v : views) longest = std::max(longest, v.size());
    GrRect box{rect->x, rect->y, static_cast<int>(longest + 1) * g_draw_geometry.char_width,
               static_cast<int>(views.size()) * line_pitch()};
    if (box.x + box.w >= g_draw_geometry.width) box.x -= box.w + kBoxMove;
    if (box.y + box.h >= g_draw_geometry.height) box.y -= box.h + kBoxMove;
    else if (box.y < 2) box.y += box.h + kBoxMove;  // at the bottom edge: above its point
    draw_framed_box(box, views, frame_colour, text_colour);
    return box.w;
}

int text_split_newlines(std::string_view text, std::vector<std::string_view>* lines, int* longest) {
    std::vector<std::string_view> found;
    std::size_t widest = 0;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        found.push_back(line);
        widest = std::max(widest, line.size());
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (widest == 0) widest = text.size();
    if (longest != nullptr) *longest = static_cast<int>(widest + 1);
    const int count = static_cast<int>(found.size());
    if (lines != nullptr) *lines = std::move(found);
    return count;
}

void text_box_clear() { remove_shown_box(); }

void text_box_clear2() { text_box_clear(); }

GrRect text_box_shown() { return g_text_box; }
