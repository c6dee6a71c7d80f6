#pragma once
// The window operations that code below the viewer asks for after changing
// objects: redraws, the overlay layer, placing new objects, removing a data
// set and passing a click on to the viewer's mouse handling. The viewer
// window installs them once at start-up; before that (headless code without
// a window) every call does nothing and those with a result return -1.
//
// GUI thread only.
#include <functional>

#include "platform/win_types.h"

struct ShellRecord;
struct ViewerObject;
struct ViewerState;

// The installed operations; a null slot is not called.
struct ModelRedraw {
    void (*redraw_viewer)(plat::Window widget, ShellRecord* window, void* call_data) = nullptr;
    void (*draw_object)(ShellRecord* window, int k) = nullptr;
    void (*redraw_overlay)(ShellRecord* window, ViewerObject* object) = nullptr;
    void (*redraw_overlay_with)(ShellRecord* window, ViewerObject* object,
                                const std::function<void()>& draw) = nullptr;
    void (*draw_attached_object)(ShellRecord* window, ViewerObject* parent) = nullptr;
    int (*place_new_object)(ShellRecord* window, int new_flag) = nullptr;
    int (*remove_data_set)(ViewerState* state, ViewerObject* object, int i) = nullptr;
    void (*mouse)(ShellRecord* window, int double_click, int x, int y, int state, int buttons,
                  int wheel_steps) = nullptr;
};

// Installs ops in place of the installed ones and returns those.
ModelRedraw install_model_redraw(const ModelRedraw& ops);

// Expose callback of the drawing area, also called by every command after
// its work: with the laid-out size unchanged it only copies the shown
// layers to the window; otherwise it lays out, makes both layers of every
// object anew and draws everything.
void redraw_viewer(plat::Window widget, ShellRecord* window, void* call_data);
// Draws object k (kAllObjects: every object) into its layers and shows it;
// an attached object's index draws its parent.
void draw_object(ShellRecord* window, int k);
// Builds the overlay layer of one object from its spectrum layer and shows
// it.
void redraw_overlay(ShellRecord* window, ViewerObject* object);
// redraw_overlay, then draw (line width of the object, coordinates relative
// to the object's rectangle) on top in the object's second pixmap, which
// becomes the shown one when the spectrum layer was shown, and that pixmap
// shown. Drawing goes back to the window afterwards; without a usable
// pixmap draw is not called.
void redraw_overlay_with(ShellRecord* window, ViewerObject* object, const std::function<void()>& draw);
// Draws the object attached to parent over it.
void draw_attached_object(ShellRecord* window, ViewerObject* parent);
// Places the objects after one was added (new_flag 1) or the list changed
// (-1). 0, or -1 when not done.
int place_new_object(ShellRecord* window, int new_flag);
// Removes data set i from the object (written back and freed; the later
// data sets move down with all their per-data-set fields). 0, or -1.
int remove_data_set(ViewerState* state, ViewerObject* object, int i);
// Button callback of the drawing area (y counted from the top): records the
// pointer position (y up) in the popup context, then acts on a wheel turn,
// the left press (0x401) and the right press (0x402) while no interactive
// command reads the mouse; an empty window of a tool other than the general
// viewer opens the start popup on the right press.
void viewer_mouse_cb(ShellRecord* window, int double_click, int x, int y, int state, int buttons,
                     int wheel_steps);
