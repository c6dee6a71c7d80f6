#pragma once
// Display records carried by the data sets: the 1D trace view and the
// contour level set with its colour twin.
#include <cstdint>
#include <vector>

// One 1D trace laid into a rectangle: at most one vertical stroke per pixel
// column (the column's largest and smallest value).
struct TraceView {
    const void* data_set = nullptr;     // the data set whose trace this is
    int32_t rect[4] = {};               // x, y, w, h of the drawing rectangle
    int32_t trace_rect[4] = {};         // part of rect the shown range covers
    std::vector<float> envelope;        // 2 floats per column: largest, smallest (owned)
    int32_t capacity = 0;               // columns the two work buffers hold
    float scale = 0.0f;                 // data units per pixel; 0: from the data
    float baseline = 0.0f;
    float baseline_default = 0.0f;
    float maximum = 0.0f;
    float minimum = 0.0f;
    float baseline_fraction = 0.0f;     // 0: not set
    int32_t first = 0;                  // shown points, 1-based, inclusive
    int32_t last = 0;
    int32_t columns = 0;                // envelope columns in use
    float first_value = 0.0f;
    float last_value = 0.0f;
    int32_t reserved[2] = {};
    int32_t* data = nullptr;            // the data set's points (not owned)
    int32_t loaded = 0;
    int32_t colour = 0;                 // 0: named colour 22
    int32_t orientation = 0;            // 1 horizontal, 2 vertical
    int32_t mode = 0;                   // drawing mode 1..6
    int32_t zero_line = 0;
    int32_t orientation_fixed = 0;
    std::vector<int16_t> points;        // (x, y) pairs, two points per column (owned)
};

// Frees the envelope and point buffers; the data buffer stays.
void trace_free(TraceView* trace);

// Contour level set: word 0 the count (slots 1 .. count-1 in use), words
// 1..31 the signed levels (0 marks an unused slot).
struct ContourLevels {
    int32_t words[32] = {};
};

// Colour index of each contour slot, same form (word 0 the count).
struct ContourColours {
    int32_t words[32] = {};
};
