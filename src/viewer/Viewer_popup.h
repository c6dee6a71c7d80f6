#pragma once
// Popup menus of the objects in a tool window: the static entry tables of
// every object kind, the choice of the table for the object under the
// pointer, the popup context the popup commands read, and the wheel scaling
// of the data sets under the pointer.
//
// GUI thread only.
#include <vector>

#include "toolkit/WMenu.h"
#include "viewer/model/Viewer_manager.h"

struct PopupContext;
struct ShellRecord;
struct ViewerObject;
struct ViewerState;

// Most entries of one popup, the end record included.
inline constexpr int kMaxPopupEntries = 32;

// last_pointer_position, selector_box_at: viewer/model/Viewer_manager.h.

// Scales the data sets of the object under (x, y, y up) by |steps| x 1.1:
// only data set j when the object holds more than one and (x, y) lies in
// j's selector box, else all of them; positive steps scale up.
void wheel_scale_data_sets(ViewerObject* object, int x, int y, int steps);


// The overlay popup of the data set whose selector box holds (x, y): 1 when
// one was hit and its popup shown, else 0.
int overlay_legend_popup(ShellRecord* shell, ViewerObject* object, int x, int y);

// Popups of the tool objects: each records the object and its index and
// shows the object table by count followed by its own table.
void stat_plot_popup(ShellRecord* shell, ViewerObject* object, int index, int x, int y);
void loadings_plot_popup(ShellRecord* shell, ViewerObject* object, int index, int x, int y);
void scores_plot_popup(ShellRecord* shell, ViewerObject* object, int index, int x, int y);
void ms_object_popup(ShellRecord* shell, ViewerObject* object, int index, int x, int y);
void point_plot_popup(ShellRecord* shell, ViewerObject* object, int index, int x, int y);
void uv_row_popup(ShellRecord* shell, ViewerObject* object, int index, int x, int y);

// The object table by data-set count (fewer than 5: the small one). Tables
// end with a null-label record.
const MenuEntry* object_popup_table(int data_set_count);
// The prediction table tools append to their objects' popups.
const MenuEntry* prediction_popup_menu(void);
// The one-entry table of an empty window.
const MenuEntry* start_popup_table(void);

// The entries show_object_popup shows: those of table, then of extra (each
// may be null), that have a handler or are separators, at most
// kMaxPopupEntries - 1, each with the shell as client data, then the end
// record.
std::vector<MenuEntry> compose_object_popup(ShellRecord* shell, const MenuEntry* table, const MenuEntry* extra);
// Composes the popup, sets the popup-active flag and opens it at (x, y, y
// up) of the drawing area with context as its callback data.
void show_object_popup(ShellRecord* shell, int x, int y, const MenuEntry* table, void* context,
                       const MenuEntry* extra);

// The right-press popup of an object that holds no hit selector box: the
// table by the object's kind (the general choice included).
void open_object_popup(ShellRecord* shell, ViewerObject* object, int index, int x, int y);

// --- the paths of the drawing area's mouse callback -------------------------------
// Positions are in drawing-area pixels with y up.

// A wheel turn: the object under the pointer (read again from the drawing
// layer) becomes current and its data sets are scaled; nothing happens
// outside every object.
void mouse_wheel_turn(ShellRecord* shell, int steps);
// The right press: the object under (x, y) becomes current and opens its
// popup.
void mouse_right_press(ShellRecord* shell, int x, int y);
// The left press: clears an active popup, else starts the left-click action
// of the object under (x, y) with the drawing area's input blocked.
void mouse_left_press(ShellRecord* shell, int x, int y);
