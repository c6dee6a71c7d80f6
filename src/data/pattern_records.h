#pragma once
// The pattern records: a named set of rectangular areas in ppm and its
// items. Records only; the operations are in patterns/pattern.h.
#include <cstdint>
#include <string>
#include <vector>

// Fixed text fields hold at most 47 characters and a terminating zero.
inline constexpr int kPatternTextSize = 48;
// Item storage grows in blocks of this many bytes.
inline constexpr int kPatternBlockBytes = 4096;
// Where the system bounds a pattern (the merge, the description form).
inline constexpr int kPatternMaxWorkingItems = 2048;
// The version line of pattern files.
inline constexpr const char kPatternFileVersion[] = "$##980301";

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
