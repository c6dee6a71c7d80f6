#pragma once
// Patterns: named sets of rectangular areas in ppm (boxes on 2D spectra,
// ranges on 1D spectra).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Fixed text fields hold at most 47 characters and a terminating zero.
inline constexpr int kPatternTextSize = 48;

struct PatternItem {
    char name[kPatternTextSize];  // area name, often an assignment
    std::int16_t hidden;          // non-zero: not drawn
    std::int32_t colour;          // colour index, 0: the pattern's colour
    float w1_high, w1_low;        // w1 pair (bottom and top edge of a 2D box)
    float w2_high, w2_low;        // w2 pair (left and right edge; 1D range)
    float w3_high, w3_low;        // w3 pair of 3D patterns
    float value;                  // integral of the area
    std::string label;            // extra text drawn beside the box ("" none)
};

struct Pattern {
    char name[kPatternTextSize];
    char group[kPatternTextSize];
    char coor_file[kPatternTextSize];
    char description[kPatternTextSize];
    char author[kPatternTextSize];
    std::int32_t origin;    // 1 defined by hand, 0 where a creator leaves it
    std::int32_t dim;       // coordinate pairs per item: 1, 2 or 3
    std::int32_t count;     // number of items
    std::vector<PatternItem> items;  // capacity + 1 slots, the first count used
    std::int32_t capacity;
    std::int32_t modified;
};

// For every item in order, (first + second bound) / 2 of each coordinate
// pair below DIM (below 2 when DIM is 0 or less), item after item. Writes
// nothing past out: the number of values written (count * pairs when out
// holds them all).
int pattern_item_centres(const Pattern& p, std::span<float> out);
