#pragma once
// Colour palette, colour names and background modes of the screen drawing
// layer. Colours are indices 0..255 into one 256-entry palette.
#include <cstdint>
#include <span>

// The fourteen named colour indices, set by every gr_attach_window.
struct NamedColours {
    int32_t white;         // 26
    int32_t black;         // 27
    int32_t light_red;     // 29
    int32_t red;           // 20
    int32_t green;         // 22
    int32_t blue;          // 24
    int32_t cyan;          // 31
    int32_t orange;        // 28
    int32_t yellow;        // 25
    int32_t yellow_green;  // 23
    int32_t pink;          // 21
    int32_t light_grey;    // 32
    int32_t grey;          // 33
    int32_t dark_grey;     // 34
};
extern NamedColours g_named_colours;

// Gives the named colour variables their fixed indices.
void gr_named_colours_set();

// Background modes.
inline constexpr int kBackgroundBlack = 0;
inline constexpr int kBackgroundGrey = 2;
inline constexpr int kBackgroundWhite = 3;

// Session files of the drawing layer.
inline constexpr const char kBackgroundFile[] = "morvena_X11.bg";
inline constexpr const char kFontClassFile[] = "morvena_X11.fonts";

// --- palette --------------------------------------------------------------------

inline constexpr int kPaletteSize = 256;

struct PaletteEntry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};

struct LogicalPalette {
    uint16_t version;  // 0x300
    uint16_t count;    // 256
    PaletteEntry entries[kPaletteSize];
};

// Builds the palette and makes it the drawing context's palette.
void gr_palette_create();
// The 256 colours (red, green, blue) before the named colours 20..34 are
// put in (those entries are black here).
void gr_palette_rgb_build(std::span<uint8_t, 3 * kPaletteSize> rgb);
// The logical palette record (built on first use).
const LogicalPalette* gr_palette_table();
// The 256 colours of the palette as red, green, blue bytes.
void gr_palette_rgb_copy(std::span<uint8_t, 3 * kPaletteSize> rgb);
// 0x00RRGGBB of a palette index (taken modulo 256).
uint32_t gr_palette_rgb(int index);
// 0x4000, 0x8000, 0x100000, 0x10000, 0x20000 for 134, 138, 146, 154, 174;
// 0 for every other index.
int gr_palette_ramp_flag(int index);

// --- background modes -------------------------------------------------------------

// Background colour by mode (0 black, 2 grey, 3 white; other modes keep the
// background colour), stores the mode, sets the mode colours and re-attaches
// the drawing area.
void gr_set_background_mode(int mode);
// Foreground and highlight colours of the stored mode.
void gr_mode_colours_set();
int gr_background_mode();
int gr_background_colour();
int gr_foreground_colour();
int gr_highlight_colour();
int gr_highlight2_colour();

// --- colour cycles and names ---------------------------------------------------------

// The colour cycle of the current background (black for mode 0, light
// otherwise), ended by 0.
const int* gr_colour_table();
// Number of entries of the current cycle (20 or 12).
int gr_colour_table_size();
// The colour names parallel to the current cycle, followed by a null entry;
// at most names_out.size() - 1 names are written. Returns the number written.
int gr_colour_names(std::span<const char*> names_out);
// Fills the indices by repeating the current cycle.
void gr_colour_cycle(std::span<int> indices);
void gr_colour_cycle(int* indices, int n);

// --- the background dialog -----------------------------------------------------------

// The form that edits the font class (may be null) and the background mode;
// 1 when confirmed. Installed by the parameter forms.
using BackgroundDialog = int (*)(int* font_class, int* background_mode);
void gr_background_dialog_set(BackgroundDialog dialog);
// Lets the user choose the background: on confirmation the mode is written
// into the session file "morvena_X11.bg" and applied. 0 when cancelled (or
// when no dialog is installed), else 1.
int gr_background_edit();
