#pragma once
// Window layout: where every object of a tool window goes in the drawing
// area, by geometry mode or by a layout template, the data-set rectangles
// derived from the object rectangles, and the relative rectangles that let
// a resize scale the layout.
//
// Viewer_window's place_new_object forwards to layout_place_new_object.
//
// GUI thread only.
#include <cstdint>
#include <span>

#include "toolkit/w_gr_lib.h"
#include "viewer/model/model_tool_window.h"

struct ShellRecord;
struct ViewerState;
struct ViewerObject;

// LayoutPair and kLayoutRowBreak: viewer/model/model_tool_window.h.

// Row placement of a template row: bottom and height as fractions of the
// drawing-area height.
struct RowPlacement {
    float bottom;
    float height;
};

// Template and row placements of a hyphenated LC-UV-MS run.
extern const LayoutPair kHyphenationLayout[];
extern const RowPlacement kHyphenationRows[];

// Templates and placements are static tables: the state keeps the pointer.
void set_special_layout(ViewerState* state, const LayoutPair* layout_template);
void set_layout_rows(ViewerState* state, const RowPlacement* placements);
void clear_special_layout(ViewerState* state);
void mark_hyphenation_layout(ViewerState* state);
const LayoutPair* special_layout(const ViewerState* state);
const RowPlacement* layout_rows(const ViewerState* state);

// The drawing area's rectangle (the inner frame of the drawing geometry).
GrRect drawing_area_rect();

// Lays out the listed objects by template or geometry mode 0..4 (the list
// may be reordered by a template). 1 when placed, 0 for modes 5 and 6.
int layout_objects_in(ViewerState* state, std::span<ViewerObject*> list);
// The same over all objects of the state (the state's list keeps its order).
int layout_objects(ViewerState* state);

// Places n objects in a grid of rows x columns inside area (null: the
// drawing area).
void layout_grid(ViewerObject* const* objects, int n, const GrRect* area, int rows, int columns);

// Derives the current data set's rectangle from the object rectangle.
void fit_data_set_rect(ViewerObject* object);

// Split layout (geometry mode 5): asks the direction of a new object, then
// splits the visible objects of the list into rows and stacks.
void ask_split_direction(ViewerState* state, int new_count);
void split_objects_by_direction(ViewerState* state, std::span<ViewerObject*> list, ViewerObject** rows,
                                ViewerObject** stacks, int* stack_count, int* row_count);

// Lays the objects of the window out after new_count objects were added
// (-1 or 0: only again). 0, or -1 without a state.
int layout_place_new_object(ShellRecord* shell, int new_count);

// Before a full redraw: visibility and rectangles by object display mode.
void apply_display_mode_visibility(ShellRecord* shell);
void apply_display_mode_rects(ShellRecord* shell);
