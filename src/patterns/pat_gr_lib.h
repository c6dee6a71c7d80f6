#pragma once
// Drawing of patterns over a spectrum, on the screen and through the plot
// device, and of the patterns shown on an object.
#include <cstdint>
#include <span>

#include "toolkit/w_gr_lib.h"

struct ViewerObject;
struct SpectrumHeader;
struct Region;
struct Pattern;

// The patterns of the object into its overlay layer. Not part of this build
// yet: logs "not available in this build" once and draws nothing.
void draw_object_patterns(ViewerObject* object);

// --- block of the pattern drawing ------------------------------------------------------

// What the drawing shows (callers fill it from their stored display
// values); 0 = off.
struct PatternDrawOptions {
    std::int32_t show_legend = 0;        // pattern names in a legend line near the top
    std::int32_t show_pattern_name = 0;  // pattern name beside boxes and in 1D labels
    std::int32_t show_item_names = 0;    // item names beside boxes and in 1D labels
    std::int32_t stagger_bars = 0;       // 1D bars of consecutive items rise in four steps
    std::int32_t show_1d_labels = 0;     // a labelled tick for every 1D item
    std::int32_t show_bar_frames = 0;    // a frame 10 units high below each 1D bar
    std::int32_t show_diagonals = 0;     // both diagonals across 2D boxes
    std::int32_t fill_boxes = 0;         // filled 2D boxes
    std::int32_t has_selection = 0;      // one item is selected
    std::int32_t selected_item = 0;      // its index
    std::int32_t item_colours = 0;       // every item in its own colour
    std::span<const std::int32_t> pattern_colours;  // per pattern; 0 or missing: the colour cycle
};

// One pattern's areas inside rect (y upward, rect.y the bottom edge), which
// shows region of the data set of header; index gives the row of 1D bars.
// options null: plain boxes and bars. plot: through the plot device.
void draw_pattern(const SpectrumHeader* header, const Region* region, const GrRect* rect, const Pattern* p,
                  int index, int colour, const PatternDrawOptions* options, int plot);
// A list of patterns (n = 0: the list ends with a null entry) with their
// legend and 1D labels; visible: one flag per pattern (null: all visible);
// label_band: the height kept free above the labels (0: five text rows).
void draw_patterns(const SpectrumHeader* header, const Region* region, const GrRect* rect, Pattern* const* list,
                   int n, const PatternDrawOptions* options, const std::int32_t* visible, int label_band, int plot);
// The same through the given operations (the screen or plot set, or a
// recording set in tests).
void draw_patterns_through(const DrawPrimitives& ops, const SpectrumHeader* header, const Region* region,
                           const GrRect* rect, Pattern* const* list, int n, const PatternDrawOptions* options,
                           const std::int32_t* visible, int label_band, int plot);
