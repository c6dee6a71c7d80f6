#pragma once
// The pattern display options of a tool window: the fifteen values kept
// under the window's pattern-display settings key, in their stored order
// ("%d %d %d %d %d %d %d %d %d %d %d %f %f %d %d"). Records only.
#include <cstdint>

struct PatternDisplayOptions {
    std::int32_t show_name_in_title = 0;  // pattern name in the title area
    std::int32_t show_name_at_areas = 0;  // pattern name beside its areas
    std::int32_t show_area_names = 0;     // individual area names
    std::int32_t staggered = 0;           // staggered display (1D)
    std::int32_t show_as_peak = 0;        // pattern drawn as a peak (1D)
    std::int32_t filled_boxes = 0;        // areas as filled boxes (2D)
    std::int32_t highlight = 0;           // highlight the area under the cursor
    std::int32_t show_panel = 0;          // panel with the patterns
    std::int32_t names_in_panel = 0;      // pattern names in the panel
    std::int32_t horizontal_items = 1;    // panel items across (above 0)
    std::int32_t vertical_items = 1;      // panel items down (above 0)
    float value_11 = 0.0f;                // kept as stored
    float value_12 = 0.0f;                // kept as stored
    std::int32_t auto_resize = 0;         // resize the spectrum to the pattern
    std::int32_t value_14 = 0;            // kept as stored
};
