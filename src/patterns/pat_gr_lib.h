#pragma once
// Drawing of patterns over a spectrum, on the screen and through the plot
// device, and of the patterns shown on an object.
#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/w_gr_lib.h"

struct ViewerObject;
struct SpectrumHeader;
struct Region;
struct Pattern;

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

// --- pattern geometry ------------------------------------------------------------------
// Items are ppm boxes: the w1 pair on the row axis (axis 1), the w2 pair on
// the column axis (axis 2), the larger value first. A 1D data set has one
// axis, which both pairs address. A pattern of dim 1 keeps its one pair in
// the w2 pair.
struct PatternItem;
struct PeakRecord;

// Four fractional points per item k (hidden ones too): out[4k] axis 1 at
// w1 high + margin_w1, out[4k+1] at w1 low - margin_w1, out[4k+2] axis 2
// at w2 high + margin_w2, out[4k+3] at w2 low - margin_w2. out holds 4 x
// count floats.
void pattern_to_points(const SpectrumHeader* header, float* out, const Pattern* pattern, float margin_w1,
                       float margin_w2);
// Nearest points {w1 high, w1 low, w2 high, w2 low} of item k when it
// exists and is not hidden (dim 1: out[0], out[1] untouched); else out is
// left as it is.
void pattern_item_to_points(const SpectrumHeader* header, int32_t out[4], const Pattern* pattern, int k);
// Rectangles of 4 ints for every item (rects holds 4 x count): on 2D the
// four nearest points, on 1D {0, 0, point of w2 high, point of w2 low}; on
// 1D with both ppm arrays, high[k] and low[k] get the w2 pair instead.
// *count = number of items.
void pattern_items_to_points(const Pattern* pattern, const SpectrumHeader* header, int32_t* rects, int* count,
                             float* high, float* low);
// A new pattern (dim 2, author the user name, modified) of n items from
// point rectangles {first row, last row, first column, last column}; on 1D
// or without header the column range comes from the ppm arrays when both
// are given (required without header) and the rows are 1.0 to 0.5. None
// for n outside 0..2046 or when it cannot be made.
Pattern* pattern_from_boxes(const SpectrumHeader* header, const int32_t* rects, int n, const float* high,
                            const float* low, const char* name, const char* description);
// 1 when (w1, w2) lies strictly inside the item's box.
int point_in_pattern_item(float w1, float w2, const PatternItem& item);
// Peaks into items: counts (and sums of signed volumes) per item start at
// 0; a peak inside several items counts for each. lists, when given, holds
// one index list per item and gets the peak indices.
void pattern_item_peak_sums(const SpectrumHeader* header, const Pattern* pattern, const PeakRecord* peaks, int n,
                            int32_t* counts, double* sums, std::vector<int32_t>* lists);
// -1 without pattern or items; 1 when some item has both w1 values 0; else 2.
int pattern_guess_dimension(const Pattern* pattern);
// Index of the item under the pointer (rectangle {x, y, w, h}, y upward):
// of the candidates the smallest score wins, the first of equal ones;
// hidden items take part. -1 when none.
int pattern_item_at_pointer(const SpectrumHeader* header, const Region* region, const GrRect* rect, int x, int y,
                            const Pattern* pattern);

// --- patterns displayed on objects -----------------------------------------------------
struct ShellRecord;
struct ViewerState;
struct ObjectPatternOptions;

// The object's copy of the viewer's pattern display options, field by
// field, with the viewer's zoom margins; the colours and the flags the
// pattern commands set stay.
void pattern_options_from_viewer(ObjectPatternOptions* out, const ViewerState* state);
// Shows the null-terminated list on the object (the first 255 patterns),
// colour k = pattern_colour of pattern k; with auto_resize the data sets
// are zoomed to the patterns.
void set_displayed_patterns(ViewerObject* object, Pattern* const* list, int auto_resize, float margin_w2,
                            float margin_w1);
// The list on the window's current object with the viewer's auto-resize
// option and margins, then scroll bars and a redraw of all objects.
void show_selected_patterns(ShellRecord* window, Pattern* const* list);
// Removes from every 1D and 2D object the displayed patterns no longer in
// the pattern pool; the rest keep their order (the colours stay).
void drop_stale_displayed_patterns(ViewerState* state);
// Empties every object's displayed list and the pattern pool.
void clear_patterns(ShellRecord* window);
// Zooms the data sets of a 1D or 2D object to the box around all items of
// its displayed patterns widened by the margins (ppm).
void zoom_to_patterns(ViewerObject* object, float margin_w2, float margin_w1);
// The displayed patterns of the object into its overlay pixmap (the hook of
// the overlay redraw); the item under the pointer highlighted when the
// object's options ask for it.
void draw_object_patterns(ViewerObject* object);
// The same patterns through the plot device into rect, the plot rectangle
// of the object's first visible data set.
void plot_object_patterns_in(ViewerObject* object, const GrRect& rect);
// The viewer's service forms: the patterns on the state's current object
// (through show_selected_patterns when the state is the running window's),
// and the pool patterns of that name on the object with its own options.
void show_patterns_on_current_object(ViewerState* state, std::span<Pattern* const> patterns);
void show_pool_patterns_named(ViewerObject* object, const char* name);
