#pragma once
// Config-menu commands that change how objects are put on screen: the input
// mode and the window geometry. GUI thread only.
struct ShellRecord;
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
