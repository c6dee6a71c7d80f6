#pragma once
// Painting helpers shared by the layer's boxes and menus: a painter over a
// window's client area (clipped to what of it is visible) and texts in the
// layer's 8 x 16 cell font.
#include <cstdint>
#include <string_view>

#include "platform/raster.h"
#include "platform/win_system.h"

namespace plat {

class Font;

inline constexpr int kUiCellWidth = 8;
inline constexpr int kUiCellHeight = 16;
inline constexpr uint32_t kUiText = 0x000000;
inline constexpr uint32_t kUiGreyText = 0x808080;
inline constexpr uint32_t kUiShadow = 0x808080;
inline constexpr uint32_t kUiLight = 0xFFFFFF;
inline constexpr uint32_t kUiHighlight = 0x3465A4;
inline constexpr uint32_t kUiHighlightText = 0xFFFFFF;

// Painter over an area of a surface given by a draw target, in client
// coordinates of that target.
struct UiCanvas {
    Painter painter;
    bool ok = false;
    int width = 0;
    int height = 0;
};
// Over the client area of window as paint_begin / window_draw_target give it.
UiCanvas ui_canvas(const DrawTarget& target, int width, int height);

// The layer's text font; null when the face cannot be loaded (texts are
// then left out).
const Font* ui_font();

void ui_fill(UiCanvas& c, int x, int y, int w, int h, uint32_t rgb);
// One-pixel frame.
void ui_frame(UiCanvas& c, int x, int y, int w, int h, uint32_t rgb);
// Raised (or, pressed, sunken) button edge.
void ui_edge(UiCanvas& c, int x, int y, int w, int h, bool pressed);
// Text with its cell top at y; a label's '&' is skipped and the character
// after it underlined when mnemonic is true.
void ui_text(UiCanvas& c, int x, int y, std::string_view text, uint32_t rgb, bool mnemonic = false);
// Text centred in a box.
void ui_text_centred(UiCanvas& c, int x, int y, int w, int h, std::string_view text, uint32_t rgb,
                     bool mnemonic = false);
// Characters shown of a label (its '&' marks not counted).
int ui_label_length(std::string_view text, bool mnemonic);

}  // namespace plat
