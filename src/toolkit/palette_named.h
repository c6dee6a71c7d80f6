#pragma once
// Further named colours of the palette beside the fifteen at 20..34 (the
// match drawings use them): dark yellow, light green and dark slate grey.
// Like those they are put into the palette after gr_palette_rgb_build,
// whose entries 35..37 stay black.
inline constexpr int kColourDarkYellow = 35;
inline constexpr int kColourLightGreen = 36;
inline constexpr int kColourDarkSlateGrey = 37;
