#pragma once
// The object manager's window side: layout of the objects, redraw, the
// drawing area's mouse, scroll and drop callbacks, removal of data sets with
// write-back, and the display set-up of new data sets.
//
// Until these commands are part of the build each call logs "not available
// in this build" once and answers its failure value (or does nothing);
// invalidate_layout and clear_start_hint_once are complete.
//
// GUI thread only.
#include "platform/win_types.h"

struct ShellRecord;
struct ViewerState;
struct ViewerObject;

// --- layout ---------------------------------------------------------------------

// Forgets the remembered layout, so that the next redraw lays the objects
// out again. A null state is ignored.
void invalidate_layout(ViewerState* state);
// Places the objects after one was added (new_flag 1) or the list changed
// (-1). 0, or -1 when not done.
int place_new_object(ShellRecord* window, int new_flag);

// --- redraw ---------------------------------------------------------------------

// Expose callback of the drawing area, also called by every command after
// its work: lays out when needed and draws all objects.
void redraw_viewer(plat::Window widget, ShellRecord* window, void* call_data);
// Gives an object the viewer's display options.
void apply_display_options(ViewerState* state, ViewerObject* object);

// --- mouse ---------------------------------------------------------------------

// Button callback of the drawing area.
void viewer_mouse_cb(ShellRecord* window, int double_click, int x, int y, int state, int buttons,
                     int wheel_steps);
// Restores the message line, which takes away the hint shown at start; the
// first mouse event and the first command call it.
void clear_start_hint_once(void);

// --- scroll bars ---------------------------------------------------------------

void hscroll_cb(ShellRecord* window, int position);
void vscroll_cb(ShellRecord* window, int position);

// --- drops and focus -------------------------------------------------------------

void drop_files(ShellRecord* window, char** names);
void focus_lost(plat::Window shell, ShellRecord* window, void* call_data);

// --- removal ---------------------------------------------------------------------

// Removes data set index (257: all) of the object after writing back its
// edited results. 0, or -1 when not done.
int remove_data_sets(ViewerObject* object, int index);

// --- display set-up of a new data set ----------------------------------------------

// colour and range may be null (the defaults). 0, or -1 when not done.
int init_1d_trace(ViewerState* state, ViewerObject* object, const int* colour, const float* range);
int init_2d_display(ViewerState* state, ViewerObject* object, const int* colour, const float* range);
