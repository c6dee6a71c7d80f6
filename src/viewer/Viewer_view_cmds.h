#pragma once
// Interactive view commands of the tool windows: zoom with a rubber band,
// zoom, scale and shift by dragging, exact borders typed into a form, the
// resets, and the common end of every command that sets a new region.
//
// Every dragging command claims the command state in interactive mode,
// moves the pointer into the object, waits for the left button and follows
// the pointer until the button is released (or ESC); whatever way it ends,
// the message line is restored and the command state released.
//
// GUI thread only.
#include "platform/win_types.h"

struct GrRect;
struct Region;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;
struct ViewerState;

// The object a command acts on: null for an empty window, the current
// object when there is one object, else the one the user clicks ("Left
// click to a suitable object"), which becomes the current object.
ViewerObject* choose_object(ShellRecord* window, ViewerState* state);

// Makes region the displayed region of data set i of object, aligns its
// other data sets, spreads it to the other objects by the zoom correlation,
// updates both scrollbars and redraws every object.
void set_display_region(ShellRecord* window, ViewerObject* object, const SpectrumHeader* header,
                        const Region* region, int i);

// The unit names the exact-zoom form shows for the horizontal and the
// vertical axis of a data set ("" for types without one).
void exact_zoom_units(const SpectrumHeader* header, const char* units[2]);

// Toolbar view commands (window as the ShellRecord).
void define_region_with_mouse(ShellRecord* window);    // " zoom "
void exact_zoom(ShellRecord* window);                  // "ex.zoom"
void interactive_horizontal_zoom(ShellRecord* window); // " <> "
void reset_horizontal_window(ShellRecord* window);     // " >< "
void scale_interactively(ShellRecord* window);         // "scale"
void vertical_shift(ShellRecord* window, int proportional);  // "vert.sh" 0, "prop.sh" 1
void reset_vertical_shift(ShellRecord* window);        // "reset v"

// Drag the spectra of the chosen object left or right (data set k, or all
// with 257) and move their axis calibration with them.
void interactive_axis_shift(ShellRecord* window, int k);
// Drag spectra up and down (proportional: later data sets move less); with
// calibrate the rows and the axis calibration of 2D data move instead.
void interactive_vertical_shift(ShellRecord* window, int k, int proportional, int calibrate);
// Scale data set k (or all, 257) of the current object while the pointer
// moves up or down.
void interactive_vertical_scale(ShellRecord* window, int k);
// The interactive quantification step: scale component k of components by
// dragging, keep weights[k] in step and recompute the weighted sum into
// result. The caller holds the command state.
void interactive_scale_component(ShellRecord* window, ViewerObject* components, int k, ViewerObject* result,
                                 ViewerObject* sum, float* weights, int mode);

// The toolbar handlers (widget, window as client data, call data).
void define_region_with_mouse_cmd(plat::Window widget, void* window, void* call_data);
void exact_zoom_cmd(plat::Window widget, void* window, void* call_data);
void interactive_horizontal_zoom_cmd(plat::Window widget, void* window, void* call_data);
void reset_horizontal_window_cmd(plat::Window widget, void* window, void* call_data);
void scale_interactively_cmd(plat::Window widget, void* window, void* call_data);
void vertical_shift_cmd(plat::Window widget, void* window, void* call_data);
void proportional_shift_cmd(plat::Window widget, void* window, void* call_data);
void reset_vertical_shift_cmd(plat::Window widget, void* window, void* call_data);
