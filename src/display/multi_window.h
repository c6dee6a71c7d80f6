#pragma once
// Regions of data sets and their alignment between displayed data sets.
//
// A Region holds 1-based point bounds {first w1, last w1, first w2, last w2}
// (w1: axis 1, rows along y; w2: axis 2, columns along x; a 1D region is
// {1, 1, first, last}). Alignment goes by axis values, never by point
// numbers, and never changes the source region. "1D" and "2D" are the
// header's dimension codes 1 and 2; 3D data sets have code 4.
#include <cstdint>

#include "toolkit/w_gr_lib.h"

struct SpectrumHeader;
struct Region;

// Region of 3D and 4D data sets: six first bounds, six last bounds and six
// words that are copied but not interpreted. Axis k uses first[k - 1] and
// last[k - 1].
inline constexpr int kMultiRegionWords = 18;
struct MultiRegion {
    int32_t first[6];
    int32_t last[6];
    int32_t extra[6];
};
static_assert(sizeof(MultiRegion) == kMultiRegionWords * sizeof(int32_t));

inline constexpr const char kAlignKeepW2[] = "No alignment in w1, just keep full size ?";
inline constexpr const char kAlignKeepW1[] = "No alignment in w2, just keep full size ?";

// --- region operations ----------------------------------------------------------

// 1D: {1, 1, 1, SI1}; 2D: {1, SI1, 1, SI2}; other dimensions: unchanged.
void region_full(const SpectrumHeader* header, Region* region);
// Orders each pair, raises firsts below 1 to 1, lowers last w1 to SI1 and
// last w2 to SI2.
void region_normalize(const SpectrumHeader* header, Region* region);
// 1D: orders the w2 pair and clamps it to 1..SI1; 2D: orders both pairs and
// clamps w1 to 1..SI1, w2 to 1..SI2; other dimensions unchanged.
void region_clamp(const SpectrumHeader* header, Region* region);
// Rows and columns of the region, each at most the header's reduced display
// size of that axis (a size of 0 or less sets no limit).
void region_display_size(const SpectrumHeader* header, const Region* region, int* rows, int* columns);
// Zoom in (1) or out (2) by n = trunc(5 * SI2 / SI1) columns and 5 rows on
// each side when the region allows it (else it stays), then the display
// size.
void region_zoom_step(const SpectrumHeader* header, Region* region, int direction, int* rows, int* columns);

// Axis values of the bounds with the stored steps (falling form W + E - b * S):
// 1D fills values[2], values[3] from the w2 bounds (first axis entries);
// 2D values[0..1] from the w1 bounds, values[2..3] from the w2 bounds.
// 0, or -1 for other dimensions.
int region_to_values(const SpectrumHeader* header, const Region* region, float values[4]);
// The inverse, bounds truncated; a 1D region gets rows {1, 1}. 0, or -1 for
// other dimensions or a zero step.
int region_from_values(const SpectrumHeader* header, Region* region, const float values[4]);
// corner = {x, y}: x from the w2 bounds (axis 2), for 2D also y from the w1
// bounds (axis 1). 0 or -1 at the first failing conversion.
int region_to_value_pair(const SpectrumHeader* header, const Region* region, float corner1[2], float corner2[2]);
// The inverse by nearest whole points (a 1D region gets rows {1, 1}); the
// region changes only when every conversion succeeds. 0 or -1.
int region_from_value_pair(const SpectrumHeader* header, Region* region, const float corner1[2],
                           const float corner2[2]);
// Values of the first and last bound of each axis up to the dimension
// (1, 2, 3 or 4 axes). 0 or -1.
int region_corner_values(const SpectrumHeader* header, const MultiRegion* region, float lower[4], float upper[4]);
// Carries a region of source into target by its corner values; the same
// header leaves it unchanged. The region changes only on success. 0 or -1.
int region_transfer_by_values(MultiRegion* region, const SpectrumHeader* source, const SpectrumHeader* target);
// Maps the bounds of axes 1..3 by falling values. The result stands only
// when every first is at least 1 and every last at most the target's size;
// otherwise all 18 words of target are restored and -1 returned.
int region_map_between_datasets(const SpectrumHeader* source, const SpectrumHeader* target,
                                const MultiRegion* source_region, MultiRegion* target_region);
// Maps a 1D or 2D region by falling values, asking whether to keep the full
// size of an axis that does not fit (WINDOW ERROR 7 when nothing fits). The
// target region is restored on every failure. 0 or -1.
int region_align_2d(const SpectrumHeader* source, const SpectrumHeader* target, const Region* source_region,
                    Region* target_region);

// --- predicates ---------------------------------------------------------------------

// 2D with W1 / W2 strictly between 0.95 and 1.05 and edges less than 5.0
// apart.
int dataset_is_symmetric_2d(const SpectrumHeader* header);
// 2D of type 64 with W1 below 1.0 and the widths more than 0.1 apart.
int dataset_narrow_2d(const SpectrumHeader* header);
// 2D whose two acquisition nuclei differ: 1; 0 when equal, "off" or
// unreadable; -1 when one name is empty.
int dataset_is_heteronuclear_2d(const SpectrumHeader* header);
// 2D of type 64 whose first nucleus is "13C" or "13c".
int dataset_is_13c_2d(const SpectrumHeader* header);
// Bit 0x1000 of the status word.
int dataset_flag_4096(const SpectrumHeader* header);
// An MS-family type, or the generic pair with an m/z axis (sub-type 4, 32,
// 64, 128 or 256).
int dataset_has_value_axis(const SpectrumHeader* header);
// Data types sharing a bit or a family (NMR {1, 32, 64}, UV {2, 2048}, MS
// {4, 4096, 0x80000, 0x100000}, time axes {32, 2048, 4096, 0x100000}).
int datatypes_compatible(int32_t type_a, int32_t type_b);

// --- alignment ---------------------------------------------------------------------------

// 1 when the value ranges (point 1 to point SI) of A's axis and B's axis
// overlap, touching ends included.
int axis_ranges_overlap(const SpectrumHeader* a, const SpectrumHeader* b, int axis_a, int axis_b);
// The relation of A's axes to B's: 0 same, 1 swapped, 2 1D onto both axes
// of a symmetric 2D, 3 (4) A's axis 1 (2) onto both axes of a symmetric B.
int dataset_axis_relation(const SpectrumHeader* a, const SpectrumHeader* b);

// Source axis axis_a of A onto target axis axis_b of B (in Hz when hz is
// set): target bounds of that axis and, with both rectangles, the target
// position and extent. 1, 0 no common range, -1 a conversion failed.
int window_align_axis(const SpectrumHeader* a, const SpectrumHeader* b, const Region* source_region,
                      Region* target_region, int axis_a, int axis_b, int hz, const GrRect* source_rect,
                      GrRect* target_rect);
// Value axes (rising): the intersection of the source bounds' values on A's
// axis with B's whole axis, as nearest target points of B's axis. The
// source values s1, s2 and the new values r1, r2 go to the outputs (each
// may be null). 1, 0 no overlap, -1 a conversion failed.
int window_align_axis_range(const SpectrumHeader* a, const SpectrumHeader* b, const Region* source_region,
                            Region* target_region, int axis_a, int axis_b, float* s1, float* s2, float* r1,
                            float* r2);
// Carries the source region of A into the target region of B and, with both
// rectangles, moves the target rectangle so that an overlay lands on the
// same pixels. 1 aligned (also A == B), 2 incompatible (nothing changed),
// 0 no common range, -1 a conversion failed.
int window_align_region(const SpectrumHeader* a, const SpectrumHeader* b, const Region* source_region,
                        Region* target_region, const GrRect* source_rect, GrRect* target_rect, int use_relation);

// --- crosshair and linked windows (GUI thread only) ------------------------------------------

// The crosshair of the current window: one horizontal and one vertical line
// through the pointer, erased by copying the covered one-pixel strips back
// from a background copy (the common slot, or a pixmap per strip).
struct CrosshairState {
    int32_t x_min;  // ends of the horizontal line: window x + 2, x + w - 4
    int32_t x_max;
    int32_t y_min;  // ends of the vertical line: window y + 3, y + h - 4
    int32_t y_max;
    int32_t x;  // current position
    int32_t y;
    GrRect h_strip;  // {window x + 1, y - 1, w - 2, 1}
    GrRect v_strip;  // {x, window y + 1, 1, h - 2}
    int32_t common_slot;  // slot of the undisturbed window picture, or -1
    int32_t h_slot;       // strip pixmaps without a common slot; -1 when freed
    int32_t v_slot;
    int32_t active;  // 1 between crosshair_start and crosshair_stop
    GrRect window;
};
// The process-wide crosshair (read-only view).
const CrosshairState& crosshair_state();

// Moves the pointer to (x, y) in the window, saves the background of the two
// lines (in the common slot when it is not -1, else in strip pixmaps) and
// draws them.
void crosshair_start(const GrRect* rect, int x, int y, int slot);
// Nothing when (x, y) is the current position; else erases, moves and draws.
void crosshair_move(const GrRect* rect, int x, int y);
// Puts the background back over the strips of the current position.
void crosshair_erase();
// Saves the screen under the current strips and draws the lines.
void crosshair_redraw();
// Stores the position without drawing.
void crosshair_set_position(int x, int y);
// When active: erases, frees the strip pixmaps, common slot -1, inactive.
void crosshair_stop();

// Building blocks, also used for the crosshairs of linked windows. They
// take the common slot of the process-wide crosshair: with one, strips are
// restored from it and no strip pixmaps are made.
void crosshair_strips(const GrRect* rect, GrRect* h_strip, GrRect* v_strip, int x, int y);
// Computes the strips; without a common slot makes one pixmap per strip in
// the highest free slots (-1 when none is free).
void crosshair_save_background(const GrRect* rect, GrRect* h_strip, GrRect* v_strip, int x, int y, int* h_slot,
                               int* v_slot);
// Without a common slot copies the screen under the strips of (x, y) into
// the strip pixmaps (each only when its slot is above 0).
void crosshair_copy_background(const GrRect* rect, GrRect* h_strip, GrRect* v_strip, int x, int y, int h_slot,
                               int v_slot);
// Copies the background back over the strips of (x, y): from the common
// slot, else from each strip pixmap whose slot is above 0.
void crosshair_restore_background(const GrRect* rect, GrRect* h_strip, GrRect* v_strip, int x, int y, int h_slot,
                                  int v_slot);
// Without a common slot frees both strip pixmaps and sets the slots to -1.
void crosshair_free_background(int* h_slot, int* v_slot);
// The horizontal line from x + 2 to x + w - 4 of the window when y lies
// strictly inside its height, the vertical one from y + 2 to y + h - 4 when
// x lies strictly inside its width; in the current colour.
void crosshair_draw_lines(const GrRect* rect, int x, int y);

// Operations of crosshair_multi_window and mark_box_multi_window.
inline constexpr int kLinkedStart = 0;
inline constexpr int kLinkedErase = 1;
inline constexpr int kLinkedDraw = 2;
inline constexpr int kLinkedRemove = 3;

// The crosshairs of the linked windows (linked[i] set), the current index
// skipped: operation 0 saves, copies and draws in the foreground colour, 1
// erases, 2 copies and draws, 3 erases and frees the strip pixmaps.
void crosshair_multi_window(const GrRect* rects, GrRect* h_strips, GrRect* v_strips, int* h_slots, int* v_slots,
                            const int* xs, const int* ys, int current, int count, const uint8_t* linked,
                            int operation);
// Per linked window: scale factors, value steps per pixel, the limits
// x + w, y + h, x + 5, y + 5 and, for a current index of 0 or more, the axis
// relation of the window to the current one (unlinked windows: 0).
void multi_window_setup(SpectrumHeader* const* headers, const Region* regions, const GrRect* rects,
                        const uint8_t* linked, uint8_t* relations, float* fx, float* fy, float* y_steps,
                        float* x_steps, int* x_max, int* y_max, int* x_min, int* y_min, int current, int count);
// Per linked window the pixel position of the current window's x value
// (axis 2) and y value (axis 1), by its relation, clamped into the window.
void multi_window_positions(SpectrumHeader* const* headers, const Region* regions, const GrRect* rects,
                            const float* fx, const float* fy, const float* y_steps, const float* x_steps, int* xs,
                            int* ys, const int* x_max, const int* y_max, const uint8_t* linked,
                            const uint8_t* relations, float x_value, float y_value, int count);
// A box of width x height centred at (x, y), clipped to the window:
// operation 1 erases it from the slot, 2 outlines it in the foreground
// colour.
void window_mark_box(const GrRect* rect, int x, int y, int width, int height, int slot, int operation);
// window_mark_box in every linked window.
void mark_box_multi_window(const GrRect* rects, const int* xs, const int* ys, const int* widths, const int* heights,
                           const int* slots, int count, const uint8_t* linked, int operation);
