#pragma once
// The interactive choice of spectra or buckets in the statistics plots:
// spectra in scores, influence and Hotelling T2 plots, buckets in loadings
// plots. A small toolbar offers a list of all items and boxes that select or
// unselect the points inside; a left click flips the point nearest the
// pointer; the right button ends the choice.
//
// GUI thread only; one choice runs at a time.
#include <cstdint>

#include "platform/win_types.h"

struct BucketTable;
struct ShellRecord;
struct ViewerObject;
struct ViewerState;

// Runs the choice over the window's plots until the user ends it: flags
// holds one int per spectrum in use (spectra mode) or bucket in use (bucket
// mode), 1 selected, its values on entry being the starting selection;
// labels names the items for the list. Nothing happens when the command
// state cannot be claimed.
void stat_select_points(ShellRecord* window, const BucketTable* table, int32_t* flags, const char* const* labels,
                        int spectra_mode);
// 1 when some object's first visible data set is a statistics plot whose
// points are spectra.
int stat_has_spectra_plot(ViewerState* state);

// The toolbar's buttons (they act on the current window) and its close
// callback.
void stat_select_from_list(plat::Window widget, void* client_data, void* call_data);
void stat_select_in_area(plat::Window widget, void* client_data, void* call_data);
void stat_unselect_in_area(plat::Window widget, void* client_data, void* call_data);
void stat_selection_done(ShellRecord* record);

// Lets the user drag a box in a taking-part plot and gives every point
// inside it the flag value (1 selects, 0 unselects).
void stat_mark_points_in_area(ShellRecord* window, int value);
// The index of the point of the object's first visible data set nearest to
// the pixel (x, y up), or -1 when none lies within the pick distance.
int stat_nearest_plot_point(ShellRecord* window, ViewerObject* object, int x, int y);
// Draws the objects with the given indices.
void stat_redraw_objects(ShellRecord* window, const int* indices, int count);
// The right button of the interactive modes: down now, or pressed since the
// last look (a quick click that one event wait took whole; the press is
// taken). stat_forget_right_presses drops presses from before a mode.
bool stat_right_button();
void stat_forget_right_presses();
// A mouse callback that does nothing: the viewer's own mouse handling is off
// while a statistics mode reads the pointer itself.
void stat_ignore_mouse(ShellRecord* record, int double_click, int x, int y, int state, int buttons, int wheel_steps);
