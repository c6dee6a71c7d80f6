/*
 * Serves colours to the drawing layer from two pieces of file-level state: a palette built once on
 * demand, and the current background mode with the indices that follow from it. Palette readers go
 * through built_palette, which lays the named colours over the base table of gr_palette_rgb_build.
 * A mode change enters through gr_set_background_mode, directly or from the confirmed dialog, and
 * then decides which colour cycle and name list callers get. Until a mode is set, the cycles are
 * those for black, while the background and foreground indices are still 0.
 */
#include "toolkit/l_gr_common.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "toolkit/palette_named.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"

// Holds zeros until gr_named_colours_set runs; index 0 is a black palette entry, so anything drawn
// with these names before then comes out black.
NamedColours g_named_colours{};

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// Indices 20..34.
constexpr Rgb kNamed[15] = {
    {255, 0, 0},      // 20 red
    {255, 210, 210},  // 21 pink
    {0, 255, 0},      // 22 green
    {150, 240, 30},   // 23 yellow-green
    {0, 0, 255},      // 24 blue
    {255, 255, 0},    // 25 yellow
    {255, 255, 255},  // 26 white
    {0, 0, 0},        // 27 black
    {255, 140, 0},    // 28 orange
    {255, 100, 100},  // 29 light red
    {208, 32, 144},   // 30 violet
    {0, 250, 250},    // 31 cyan
    {230, 230, 230},  // 32 light grey
    {198, 195, 198},  // 33 grey
    {100, 100, 100},  // 34 dark grey
};

// Indices 35..37: the further named colours.
constexpr Rgb kNamedFurther[3] = {
    {160, 160, 0},  // 35 dark yellow
    {150, 200, 50},  // 36 light green
    {47, 79, 79},    // 37 dark slate grey
};

// Indices 177..191.
constexpr Rgb kBlock[15] = {
    {255, 140, 0},   {230, 230, 230}, {198, 195, 198}, {100, 100, 100}, {150, 240, 30},
    {255, 210, 210}, {255, 100, 100}, {150, 75, 0},    {150, 25, 0},    {255, 50, 0},
    {255, 176, 100}, {120, 120, 255}, {150, 255, 150}, {20, 220, 200},  {208, 32, 144},
};

// The closing 0 is an end mark for callers that walk the table and is not counted in
// kCycleDarkSize. Each position belongs to the same position in kNamesDark: position 3 holds 190,
// which is kBlock[13] = (20, 220, 200), named "turqois".
constexpr int kCycleDark[] = {146, 138, 177, 190, 183, 185, 154, 189, 174, 178,
                              134, 179, 180, 181, 182, 184, 186, 187, 188, 255, 0};
constexpr int kCycleLight[] = {176, 134, 146, 138, 177, 174, 185, 190, 180, 181, 182, 188, 0};
// Used as the modulus in gr_colour_cycle, so counting the end mark here would hand out index 0 as
// a colour.
constexpr int kCycleDarkSize = 20;
constexpr int kCycleLightSize = 12;

// Must change together with kCycleDark. A surplus name does not compile, but a missing one leaves
// a null pointer at the end of the list.
constexpr const char* kNamesDark[kCycleDarkSize] = {
    "green",     "red",         "orange",     "turqois",   "peach",      "dark brown",  "yellow",
    "grey milk", "violet",      "light grey", "blue",      "medium grey", "dark grey", "light green",
    "light red", "light brown", "oranje",     "yellow milk", "blue purple", "white"};
constexpr const char* kNamesLight[kCycleLightSize] = {
    "black",      "blue",       "green",   "red",       "dark yellow", "violet",
    "dark brown", "turqois",    "dark grey", "light green", "light red", "blue purple"};

// Holds the same colours twice, as the palette record and as a flat array; palette_build fills
// both, and a change to one alone would make the readers disagree.
struct PaletteState {
    bool built = false;
    bool created = false;  // made by gr_palette_create
    LogicalPalette record{};
    std::array<uint32_t, 3 * kPaletteSize> rgb{};  // red, green, blue per entry
};

PaletteState& palette() {
    static PaletteState state;
    return state;
}

// The base table has to come first because it blackens 0..127, which would wipe out the named
// colours at 20..37. Running it again gives the same result.
void palette_build(PaletteState& st) {
    uint8_t rgb[3 * kPaletteSize];
    gr_palette_rgb_build(rgb);
    for (int i = 20; i <= 34; ++i) {
        rgb[3 * i] = kNamed[i - 20].r;
        rgb[3 * i + 1] = kNamed[i - 20].g;
        rgb[3 * i + 2] = kNamed[i - 20].b;
    }
    // kNamedFurther is indexed from kColourDarkYellow, so this range may span no more than its
    // three entries.
    for (int i = kColourDarkYellow; i <= kColourDarkSlateGrey; ++i) {
        const Rgb& c = kNamedFurther[i - kColourDarkYellow];
        rgb[3 * i] = c.r;
        rgb[3 * i + 1] = c.g;
        rgb[3 * i + 2] = c.b;
    }
    st.record.version = 0x300;
    st.record.count = kPaletteSize;
    for (int i = 0; i < kPaletteSize; ++i) {
        st.record.entries[i] = PaletteEntry{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 0};
        for (int c = 0; c < 3; ++c) st.rgb[static_cast<size_t>(3 * i + c)] = rgb[3 * i + c];
    }
    // A true-colour display has no hardware colour table, so entries 0..19
    // keep their own (black) colours.
    st.built = true;
}

const PaletteState& built_palette() {
    PaletteState& st = palette();
    if (!st.built) palette_build(st);
    return st;
}

// All colours here are palette indices. The zero start value of mode equals kBackgroundBlack.
struct ModeColours {
    int mode = 0;
    int background = 0;
    int foreground = 0;
    int highlight = 0;
    int highlight2 = 0;
};
ModeColours g_mode;

BackgroundDialog g_background_dialog = nullptr;

// Any mode other than black counts as light, including values without a name.
bool dark_background() { return g_mode.mode == kBackgroundBlack; }

}  // namespace

void gr_named_colours_set() {
    // The values are assigned by position, so this list must follow the field order of
    // NamedColours, which is not ascending.
    g_named_colours = NamedColours{26, 27, 29, 20, 22, 24, 31, 28, 25, 23, 21, 32, 33, 34};
}

// --- palette ------------------------------------------------------------------------

void gr_palette_rgb_build(std::span<uint8_t, 3 * kPaletteSize> rgb) {
    // Narrows to a byte without a check; the ramps below stay in range, the lowest falling value
    // being 255 - 28 * 7 = 59.
    auto set = [&](int i, int r, int g, int b) {
        rgb[static_cast<size_t>(3 * i)] = static_cast<uint8_t>(r);
        rgb[static_cast<size_t>(3 * i + 1)] = static_cast<uint8_t>(g);
        rgb[static_cast<size_t>(3 * i + 2)] = static_cast<uint8_t>(b);
    };
    // Together with the steps below this writes every entry, so the caller's buffer need not be
    // initialised.
    for (int i = 0; i < 128; ++i) set(i, 0, 0, 0);
    // Six ramps of eight shades, each getting darker as k grows: k = 2 puts (215, 0, 0) at index
    // 138.
    for (int k = 0; k < 8; ++k) {
        set(128 + k, 0, 255 - 28 * k, 255);
        set(136 + k, 255 - 20 * k, 0, 0);
        set(144 + k, 0, 255 - 25 * k, 0);
        set(152 + k, 255 - 15 * k, 255 - 15 * k, 0);
        set(160 + k, 230 - 18 * k, 230 - 18 * k, 230 - 18 * k);
        set(168 + k, 250 - 20 * k, 0, 250 - 20 * k);
    }
    set(176, 0, 0, 0);
    for (int i = 0; i < 15; ++i) set(177 + i, kBlock[i].r, kBlock[i].g, kBlock[i].b);
    for (int i = 192; i < 256; ++i) set(i, 255, 255, 255);
}

// Rebuilds even when a lookup has already built the palette. The state is static, so pointers from
// gr_palette_table stay valid.
void gr_palette_create() {
    PaletteState& st = palette();
    palette_build(st);
    st.created = true;
}

const LogicalPalette* gr_palette_table() { return &built_palette().record; }

void gr_palette_rgb_copy(std::span<uint8_t, 3 * kPaletteSize> rgb) {
    const PaletteState& st = built_palette();
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(st.rgb[i]);
}

// The mask keeps any index inside the table: 256 reads entry 0 and -1 reads entry 255. Index 20,
// red, gives 0xFF0000.
uint32_t gr_palette_rgb(int index) {
    const PaletteEntry& e = built_palette().record.entries[index & 0xFF];
    return (static_cast<uint32_t>(e.red) << 16) | (static_cast<uint32_t>(e.green) << 8) | e.blue;
}

int gr_palette_ramp_flag(int index) {
    switch (index) {
        case 134: return 0x4000;
        case 138: return 0x8000;
        case 146: return 0x100000;
        case 154: return 0x10000;
        case 174: return 0x20000;
        default: return 0;
    }
}

// --- background modes ------------------------------------------------------------------

void gr_set_background_mode(int mode) {
    // An unknown mode falls through all three tests: the old background index stays, but the mode
    // is stored and treated as light.
    if (mode == kBackgroundBlack)
        g_mode.background = 27;
    else if (mode == kBackgroundGrey)
        g_mode.background = 33;
    else if (mode == kBackgroundWhite)
        g_mode.background = 26;
    // The mode must be stored before gr_mode_colours_set, which reads it, and the re-attach comes
    // last so that it happens with all colours settled.
    g_mode.mode = mode;
    gr_mode_colours_set();
    gr_reattach_window();
}

void gr_mode_colours_set() {
    if (g_mode.mode == kBackgroundBlack) {
        g_mode.foreground = 26;
        g_mode.highlight = 25;
        g_mode.highlight2 = 33;
    } else {
        g_mode.foreground = 27;
        g_mode.highlight = 20;
        g_mode.highlight2 = 24;
    }
}

int gr_background_mode() { return g_mode.mode; }
int gr_background_colour() { return g_mode.background; }
int gr_foreground_colour() { return g_mode.foreground; }
int gr_highlight_colour() { return g_mode.highlight; }
int gr_highlight2_colour() { return g_mode.highlight2; }

// --- colour cycles and names ---------------------------------------------------------------

const int* gr_colour_table() { return dark_background() ? kCycleDark : kCycleLight; }

int gr_colour_table_size() { return dark_background() ? kCycleDarkSize : kCycleLightSize; }

int gr_colour_names(std::span<const char*> names_out) {
    if (names_out.empty()) return 0;
    const char* const* names = dark_background() ? kNamesDark : kNamesLight;
    // One slot is kept for the null entry: five slots receive four names and the null.
    const int n = std::min<int>(gr_colour_table_size(), static_cast<int>(names_out.size()) - 1);
    for (int i = 0; i < n; ++i) names_out[static_cast<size_t>(i)] = names[i];
    names_out[static_cast<size_t>(n)] = nullptr;
    return n;
}

// Wraps around at the end of the cycle: on black, positions 20 to 24 of a 25-entry request repeat
// the first five colours.
void gr_colour_cycle(std::span<int> indices) {
    const int* cycle = gr_colour_table();
    const size_t n = static_cast<size_t>(gr_colour_table_size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = cycle[i % n];
}

void gr_colour_cycle(int* indices, int n) {
    if (!indices || n <= 0) return;
    gr_colour_cycle(std::span<int>(indices, static_cast<size_t>(n)));
}

// --- the background dialog -------------------------------------------------------------------

void gr_background_dialog_set(BackgroundDialog dialog) { g_background_dialog = dialog; }

// The dialog edits a copy of the mode, so cancelling leaves the stored mode and the session file
// as they were. The font class is passed as null because only the background is edited here.
int gr_background_edit() {
    if (!g_background_dialog) return 0;
    int mode = g_mode.mode;
    if (!g_background_dialog(nullptr, &mode)) return 0;
    // Large enough for any 32-bit int: a sign, ten digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", mode);
    session_file_write_text(kBackgroundFile, text);
    gr_set_background_mode(mode);
    return 1;
}
