#pragma once
// The interactive box editor of patterns: boxes are drawn, scaled, moved,
// split, combined, copied, pasted, renamed and deleted with the mouse and
// single keys on a 1D or 2D data set of an object. In its data-movement
// mode (the special preparation tool) a box dragged sideways carries the
// data points inside it along.
//
// GUI thread only.
#include <cstdint>
#include <span>

struct Pattern;
struct Region;
struct GrRect;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;

inline constexpr const char kPatternWidthTooSmall[] =
    "pattern width smaller than one data point\ncould not add pattern item";
inline constexpr const char kPatternHeightTooSmall[] =
    "pattern height smaller than one data point\ncould not add pattern item";
inline constexpr const char kPatternSplitTooSmall[] =
    "Splitting would give too small boxes.\nEach box must containat least two data points\nin each dimension.";

// Keys of the editor (gr_wait_event codes).
inline constexpr int kEditorCopy = 3;    // Ctrl-C
inline constexpr int kEditorCut = 24;    // Ctrl-X
inline constexpr int kEditorPaste = 22;  // Ctrl-V

// Runs the editor on data set i of the object until the right button or
// ESC. The pattern must be in the object's displayed list; the caller keeps
// owning it. move_buffer, in data-movement mode: 2 x SI words of the 1D data
// set (the saved points, then the moved-point marks); empty otherwise.
// The pattern marked modified, or null when the command state is refused
// (nothing changed).
Pattern* pattern_box_editor(ShellRecord* window, ViewerObject* object, int i, Pattern* pattern,
                            std::span<std::int32_t> move_buffer = {});

// The rubber band of a new box (mode 3 of mouse_define_region) appended
// without a name. The rubber-band result; below 1 nothing was added (a box
// of no width or, on 2D, no height shows its message and gives -1).
int editor_add_box_by_drag(SpectrumHeader* header, Region* region, const GrRect* rect, Pattern* pattern,
                           ShellRecord* window);
// A box typed in the form "single pattern box" (on 1D the row pair stays
// 0). 0, or -1 when cancelled.
int editor_add_box_by_text(Pattern* pattern, int dimension);
// Splits the box under the point {w1, w2} (find mode 1 on 1D, 2 on 2D) by
// number or by size ("Split Pattern Box", key "pattern_devide"). Boxes
// below two data points per axis are refused with a message and the box
// stays. The number of boxes that replaced it, 0 when nothing changed.
int pattern_split_box(const SpectrumHeader* header, Pattern* pattern, const float point[2], int mode);
// The grid of pattern_split_box without forms: by_size 0 splits into
// rows x columns, 1 into boxes of the sizes (end treatment 0 drop, 1
// extend, 2 keep a rest above two points). Same result.
int pattern_split_item(const SpectrumHeader* header, Pattern* pattern, int item, int by_size, int rows, int columns,
                       float size_w1, float size_w2, int end_treatment);
// Replaces every box touching a dragged rectangle (mode 1 of
// mouse_define_region) by their bounding box. The number of boxes joined.
int pattern_combine_boxes(SpectrumHeader* header, Region* region, const GrRect* rect, Pattern* pattern,
                          ShellRecord* window);
// The same for a ppm rectangle (rows ignored on 1D, dimension 1).
int pattern_combine_in_box(Pattern* pattern, float w1_high, float w1_low, float w2_high, float w2_low, int dimension);
