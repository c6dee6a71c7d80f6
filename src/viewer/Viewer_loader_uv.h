#pragma once
// Display settings of histogram objects of the viewer state: the threshold
// lines (count 0, 1 or 2 and two values) that every newly loaded histogram
// object takes over.
//
// GUI thread only.
#include <cstdint>

struct ViewerState;

struct HistogramDisplaySettings {
    int32_t count = 0;        // 0, 1 or 2 lines
    double values[2] = {};
};

// The state's settings (all 0 until set). A null state gives all 0.
HistogramDisplaySettings histogram_display_settings(const ViewerState* state);
// Sets them (count kept within 0..2); a null state is ignored.
void set_histogram_display_settings(ViewerState* state, const HistogramDisplaySettings& settings);
