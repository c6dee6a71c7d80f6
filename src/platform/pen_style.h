#pragma once
// The line style of a pen, shared by the screen rasteriser and the plot and
// print devices.

namespace plat {

enum class PenStyle : int { Solid = 0, Dotted = 1, Dashed = 2 };

}  // namespace plat
