/*
 * Checks which palette entry a colour id resolves to and which RGB value it holds, for the
 * windowless modes 4 and 8 and for mode 1. Mode, named colours and plot palette are shared
 * globals, so a test sets the mode first and calls plot_colours_init() before it reads anything.
 */
#include "display/plot_colours.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"

namespace {

struct UiMode {
    explicit UiMode(int mode) : old(ui_mode) { ui_mode = mode; }
    ~UiMode() {
        // The mode goes back before the named colours are rebuilt, so that they are set under the
        // restored mode.
        ui_mode = old;
        gr_named_colours_set();
    }
    int old;
};

// Packs red into bits 16 to 23, the layout gr_palette_rgb() is compared in after masking.
uint32_t rgb_of(int id) {
    const PlotRgb c = plot_colour_get_rgb(id);
    return (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
}

TEST(PlotColours, WindowlessModesUseTheDefaultPalette) {
    for (int mode : {4, 8}) {
        UiMode m(mode);
        plot_colours_init();
        // Ids 1..8 through the named colours, pointed at fixed entries.
        const int entries[] = {134, 130, 146, 181, 138, 182, 177, 154};
        for (int id = 1; id <= 8; ++id) EXPECT_EQ(plot_colour_entry(id), entries[id - 1]) << id;
        EXPECT_EQ(g_named_colours.black, 176);
        EXPECT_EQ(g_named_colours.white, 255);
        EXPECT_EQ(rgb_of(5), 0xD70000u);   // entry 138
        EXPECT_EQ(rgb_of(1), 0x0057FFu);   // entry 134
        EXPECT_EQ(rgb_of(0), 0u);
        EXPECT_EQ(plot_colour_entry(9), 9);
        EXPECT_EQ(plot_colour_entry(256), -1);
        EXPECT_EQ(plot_colour_entry(-1), -1);
        EXPECT_EQ(rgb_of(300), 0u);
    }
}

TEST(PlotColours, WindowModeCopiesTheScreenPalette) {
    UiMode m(1);
    gr_named_colours_set();
    plot_colours_init();
    EXPECT_EQ(plot_colour_entry(5), 20);  // the screen layer's red
    EXPECT_EQ(plot_colour_entry(1), 24);  // its blue
    for (int i : {0, 20, 134, 200, 255}) EXPECT_EQ(rgb_of(i), gr_palette_rgb(i) & 0xFFFFFFu) << i;

    plot_colour_set_rgb(1, 2, 3, 200);
    EXPECT_EQ(rgb_of(200), 0x010203u);
    plot_colour_set_rgb(9, 9, 9, 256);  // ignored
    plot_colour_set_rgb(9, 9, 9, -1);
    // Entry 255 is the last one, so a write to 256 that was clamped instead of ignored would show
    // here.
    EXPECT_EQ(rgb_of(255), gr_palette_rgb(255) & 0xFFFFFFu);
}

}  // namespace
