#pragma once
// Overlaid data sets of an object: their colours, the row of data-set
// selector boxes, the legend lines, the mark of the current object, and the
// choice of an object by a click.
//
// GUI thread only.
#include <cstdint>

struct ShellRecord;
struct ViewerState;
struct ViewerObject;

// table[i mod n] (0 for an empty table).
int color_cycle_entry(int i, const int32_t* table, int n);

// After a data set was added: colour of the new data set (the given one or
// the colour-table entry of count - 1) and the contour colours of 2D-like
// objects.
void suitable_contour_colors(ViewerState* state, ViewerObject* object, const int* colour);
// Contour levels 1..31 of the first data set take colour-table entry 0 when
// the object holds fewer than two data sets (LC-MS and 2D objects).
void assign_overlay_colors(ViewerState* state, ViewerObject* object);
// Colours the attached object by the object's data-set count; returns that
// colour.
int colour_attached_object(ViewerState* state, ViewerObject* object);

// Selector boxes of every object of the state.
void layout_selector_boxes(ViewerState* state);
void layout_object_selector_boxes(ViewerObject* object);
// Draws them into the object's pixmap (objects with more than one data set).
void draw_selector_boxes(ViewerObject* object);
// The current-object squares of all visible objects that are not attached.
void draw_current_object_marks(ViewerState* state);
// Called by the overlay redraw for each object; does nothing.
void overlay_draw_hook(ViewerState* state, ViewerObject* object);

// Legend lines of an object.
void reset_legend_lines(ViewerObject* object);
int next_legend_line(ViewerObject* object);
void copy_legend_line(const ViewerObject* from, ViewerObject* to);
int legend_x(ViewerObject* object);
int legend_y(ViewerObject* object);
void legend_text_line(ViewerObject* object, const char* text, int boxed);
void draw_object_legend(ViewerObject* object);
// Current legend values of an object: line counter, x, line height, y.
struct LegendLines {
    int32_t line = 0;
    int32_t x = 0;
    int32_t line_height = 0;
    int32_t y = 0;
};
LegendLines legend_lines(const ViewerObject* object);
void forget_legend_lines(const ViewerObject* object);

// The text a legend line of an object of that width shows for a label.
void legend_label_text(const char* label, int object_width, int char_width, char* out, int size);

// Waits for a click on an object whose kind has a bit of kind_mask; null
// when none is hit, the kind does not fit or the command state is refused.
ViewerObject* pick_rectangle(ShellRecord* window, int kind_mask, const char* prompt);
