#pragma once
// The plot colour table of the plot device: 256 RGB entries, and the map of
// the colour ids 1..8 onto entries through the screen layer's named colours.
//
// GUI thread (and the batch command mode, which has no other thread using
// it).
#include <cstdint>

inline constexpr int kPlotColourCount = 256;
inline constexpr int kPlotColourIds = 8;  // ids 1..8 go through the map

struct PlotRgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// Fills the table and the id map. In the user-interface modes without a
// window (4, 8) the table is the screen layer's default palette built afresh
// and the named colours point at fixed entries of it (white 255, black 176,
// red 138, green 146, blue 134, cyan 130, yellow 154, yellow-green 181, pink
// 182, light grey 178, ...); otherwise it is a copy of the screen palette.
// The map of ids 1..8 is then read from the named colours blue, cyan, green,
// yellow-green, red, pink, olive and yellow.
void plot_colours_init();

// Table entry of a colour id: the map for 1..8, the id itself for the other
// ids 0..255, -1 outside 0..255 (black).
int plot_colour_entry(int id);
// RGB of a colour id (black for ids outside 0..255).
PlotRgb plot_colour_get_rgb(int id);
// Sets table entry index; indices outside 0..255 are ignored.
void plot_colour_set_rgb(uint8_t red, uint8_t green, uint8_t blue, int index);
