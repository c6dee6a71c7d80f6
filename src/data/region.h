#pragma once
// A rectangle of data points: 1-based inclusive bounds. A 1D region uses only
// the column pair (rows 1 .. 1).
#include <cstdint>

struct Region {
    int32_t first_row;
    int32_t last_row;
    int32_t first_col;
    int32_t last_col;
};
