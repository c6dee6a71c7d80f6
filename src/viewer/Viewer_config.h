#pragma once
// The Config menu of the tool windows: input mode, window geometry, scaling
// options, display options, display correlation, the preferred output
// folder, the background colour, mouse sensitivity and the interface reset.
// Each handler opens its form under the command guard, spreads the new
// values to the objects, stores them with the viewer settings and redraws.
// GUI thread only.
#include "platform/win_types.h"

struct ShellRecord;
struct ViewerObject;
struct ViewerState;

// "Input options": the form of the input mode; on confirmation (and unless
// the window is the data viewer's SOAP server) the settings are saved and
// the toolbar, menu bar and palette rebuilt.
void input_options(ShellRecord* window);
// "Geometry": the layout form (geometry mode, rack rows and columns); on
// confirmation the objects are placed again, the settings saved and the
// window redrawn.
void geometry_options(ShellRecord* window);
// The objects to be shown horizontally (geometry mode 5).
void choose_horizontal_objects(ViewerState* state);

// "Scaling": the scaling form for the current 1D or 2D NMR object; its
// current data set becomes the reference of the reference scaling, and the
// object alone takes the mode and the region list.
void scaling_options(ShellRecord* window);
// The scaling form on the class of the object (1D or 2D) with data set i's
// displayed region for mode 4; on confirmation the object takes the mode
// and a copy of the region list. 1 confirmed, 0 cancelled.
int edit_object_scaling(ViewerState* state, ViewerObject* object, int i);

// "Display": the object display options; changed values go to the current
// object, or to all objects when the user says so.
void display_options(ShellRecord* window);
// "Correlation": whether zoom commands act on all windows; the scale
// correlation becomes 0.
void correlation_options(ShellRecord* window);
// "Change default output folder" and the setting "viewer_preferences"
// ("%s %d %d": folder, expand switch, use switch).
void preferred_output_folder(ShellRecord* window);
void load_viewer_preferences(ViewerState* state);
void save_viewer_preferences(ViewerState* state);
// "Change background color": the background form, then every data set
// takes the colour-table entry of its index.
void background_colour(ShellRecord* window);
// "Configure mouse sensitivity": choices 0..2 store sensitivity 1..3.
void mouse_sensitivity(ShellRecord* window);
// "Reset Interface": ends every command that still holds the command state
// (the whole stack of saved masks is cleared) and closes the progress
// window. Claims no command state itself.
void reset_interface(ShellRecord* window);

// Menu handlers of the entries above (widget, window as client data, call
// data).
void scaling_options_cb(plat::Window widget, void* window, void* call_data);
void display_options_cb(plat::Window widget, void* window, void* call_data);
void correlation_options_cb(plat::Window widget, void* window, void* call_data);
void preferred_output_folder_cb(plat::Window widget, void* window, void* call_data);
void background_colour_cb(plat::Window widget, void* window, void* call_data);
void mouse_sensitivity_cb(plat::Window widget, void* window, void* call_data);
void reset_interface_cb(plat::Window widget, void* window, void* call_data);
