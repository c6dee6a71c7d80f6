/*
 * Keeps one table of RGB triples in a function-local static and resolves plot colour ids to its
 * entries. plot_colours_init has to run first, as until then every entry is black. It copies the
 * named colours into the id map, so a later change to g_named_colours does not reach ids 1 to 8
 * until it runs again. Reads resolve the id through plot_colour_entry, while plot_colour_set_rgb
 * writes an entry directly.
 */
#include "display/plot_colours.h"

#include <array>
#include <span>

#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"

namespace {

struct PlotColourTable {
    std::array<uint8_t, 3 * kPlotColourCount> rgb{};
    std::array<int, kPlotColourIds + 1> id_map{};  // index 1..8
};

PlotColourTable& table() {
    static PlotColourTable t;
    return t;
}

// Named colours pointed at fixed entries of the default palette. Olive is
// the named slot that the drawing layer calls orange, purple its light red.
void point_named_colours_at_default_palette() {
    NamedColours& n = g_named_colours;
    n.white = 255;
    n.black = 176;
    n.light_red = 174;
    n.red = 138;
    n.green = 146;
    n.blue = 134;
    n.cyan = 130;
    n.orange = 177;
    n.yellow = 154;
    n.yellow_green = 181;
    n.pink = 182;
    n.light_grey = 178;
    n.grey = 179;
    n.dark_grey = 180;
}

}  // namespace

void plot_colours_init() {
    PlotColourTable& t = table();
    if (ui_mode == 4 || ui_mode == 8) {
        gr_palette_rgb_build(std::span<uint8_t, 3 * kPaletteSize>(t.rgb));
        point_named_colours_at_default_palette();
    } else {
        gr_palette_rgb_copy(std::span<uint8_t, 3 * kPaletteSize>(t.rgb));
    }
    // Read after the branch above, which may have repointed the names: in mode 4, id 1 maps to
    // blue, entry 134, bytes 402 to 404.
    const NamedColours& n = g_named_colours;
    const int ids[kPlotColourIds] = {n.blue, n.cyan, n.green, n.yellow_green, n.red, n.pink, n.orange, n.yellow};
    for (int i = 0; i < kPlotColourIds; ++i) t.id_map[static_cast<size_t>(i + 1)] = ids[i];
}

int plot_colour_entry(int id) {
    if (id < 0 || id >= kPlotColourCount) return -1;
    if (id >= 1 && id <= kPlotColourIds) {
        const int e = table().id_map[static_cast<size_t>(id)];
        return (e >= 0 && e < kPlotColourCount) ? e : -1;
    }
    return id;
}

PlotRgb plot_colour_get_rgb(int id) {
    const int e = plot_colour_entry(id);
    if (e < 0) return PlotRgb{0, 0, 0};
    const auto& rgb = table().rgb;
    const size_t i = static_cast<size_t>(3 * e);
    return PlotRgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Takes a table entry, not a colour id: index 1 changes entry 1, which is not necessarily what id
// 1 shows.
void plot_colour_set_rgb(uint8_t red, uint8_t green, uint8_t blue, int index) {
    if (index < 0 || index >= kPlotColourCount) return;
    auto& rgb = table().rgb;
    const size_t i = static_cast<size_t>(3 * index);
    rgb[i] = red;
    rgb[i + 1] = green;
    rgb[i + 2] = blue;
}
