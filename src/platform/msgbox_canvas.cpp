/*
 * Draws the fills, frames, edges and cell-font texts that boxes and menus are made of. ui_canvas
 * binds a painter to the target, and the helpers then work in client coordinates; on a canvas that
 * is not ok they draw nothing. Frames and edges are built from ui_fill, and centred text is
 * measured by ui_label_length before ui_text draws it.
 */
#include "platform/msgbox_canvas.h"

#include <algorithm>
#include <string>

#include "platform/font.h"

namespace plat {

UiCanvas ui_canvas(const DrawTarget& t, int width, int height) {
    UiCanvas c;
    c.width = width;
    c.height = height;
    if (!t.surface || width <= 0 || height <= 0) return c;
    const Box area{t.origin_x, t.origin_y, t.origin_x + width, t.origin_y + height};
    const Box limit{t.clip.x, t.clip.y, t.clip.right(), t.clip.bottom()};
    c.painter.set_target(t.surface, area, limit);
    c.ok = true;
    return c;
}

const Font* ui_font() {
    // Looked up on the first call; a null result is kept too, so a failed load is not tried again.
    static const Font* font = font_get(kUiCellWidth, kUiCellHeight);
    return font;
}

void ui_fill(UiCanvas& c, int x, int y, int w, int h, uint32_t rgb) {
    if (!c.ok || w <= 0 || h <= 0) return;
    c.painter.set_brush(rgb);
    c.painter.fill_box(Box{x, y, x + w, y + h});
}

void ui_frame(UiCanvas& c, int x, int y, int w, int h, uint32_t rgb) {
    if (w <= 0 || h <= 0) return;
    ui_fill(c, x, y, w, 1, rgb);
    ui_fill(c, x, y + h - 1, w, 1, rgb);
    ui_fill(c, x, y, 1, h, rgb);
    ui_fill(c, x + w - 1, y, 1, h, rgb);
}

void ui_edge(UiCanvas& c, int x, int y, int w, int h, bool pressed) {
    if (w <= 2 || h <= 2) return;
    const uint32_t tl = pressed ? kUiShadow : kUiLight;
    const uint32_t br = pressed ? kUiLight : kUiShadow;
    ui_fill(c, x, y, w, 1, tl);
    ui_fill(c, x, y, 1, h, tl);
    ui_fill(c, x, y + h - 1, w, 1, br);
    ui_fill(c, x + w - 1, y, 1, h, br);
    // The dark outline lies one pixel outside the given box, so callers must leave that margin.
    ui_frame(c, x - 1, y - 1, w + 2, h + 2, 0x404040);
}

// Must skip marks just as ui_text does, or centring is off: "&Yes" counts 3, "A&&B" counts 3, and
// a lone '&' at the end counts 0.
int ui_label_length(std::string_view text, bool mnemonic) {
    if (!mnemonic) return static_cast<int>(text.size());
    int n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 >= text.size()) continue;
            ++i;
        }
        ++n;
    }
    return n;
}

void ui_text(UiCanvas& c, int x, int y, std::string_view text, uint32_t rgb, bool mnemonic) {
    const Font* f = ui_font();
    if (!c.ok || !f) return;
    const CellMetrics m = font_metrics(*f);
    std::string shown;
    int underline = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (mnemonic && text[i] == '&') {
            if (i + 1 >= text.size()) continue;
            ++i;
            // An index into the shown text, not the label; the first mnemonic wins.
            if (text[i] != '&' && underline < 0) underline = static_cast<int>(shown.size());
        }
        shown += text[i];
    }
    draw_text(c.painter, *f, x, y + m.ascent, shown, TextAlign::LeftBaseline, rgb);
    if (underline >= 0) ui_fill(c, x + underline * m.cell_width, y + m.ascent + 1, m.cell_width, 1, rgb);
}

void ui_text_centred(UiCanvas& c, int x, int y, int w, int h, std::string_view text, uint32_t rgb,
                     bool mnemonic) {
    // "OK" in an 80 x 24 box starts 32 pixels in and 4 down. Text too large for the box starts at
    // its left or top edge.
    const int tw = ui_label_length(text, mnemonic) * kUiCellWidth;
    ui_text(c, x + std::max(0, (w - tw) / 2), y + std::max(0, (h - kUiCellHeight) / 2), text, rgb, mnemonic);
}

}  // namespace plat
