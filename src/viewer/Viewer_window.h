#pragma once
// The object manager's window side: layout of the objects, redraw, the
// drawing area's mouse, scroll and drop callbacks, removal of data sets with
// write-back, and the display set-up of new data sets.
//
// GUI thread only.
#include <functional>

#include "platform/win_types.h"

struct GrRect;
struct Region;
struct ShellRecord;
struct SpectrumHeader;
struct TraceView;
struct ViewerState;
struct ViewerObject;

// --- layout ---------------------------------------------------------------------

// Forgets the remembered layout, so that the next redraw lays the objects
// out again. A null state is ignored.
void invalidate_layout(ViewerState* state);
// Places the objects after one was added (new_flag 1) or the list changed
// (-1): layout_place_new_object (Viewer_layout.h). 0, or -1 when not done.
int place_new_object(ShellRecord* window, int new_flag);

// Optional hooks of a tool window: pre_draw is called instead of drawing
// the current object, post_draw after every redraw. Nulls remove them.
using ViewerDrawHook = void (*)(ShellRecord* window);
void set_viewer_draw_hooks(ShellRecord* window, ViewerDrawHook pre_draw, ViewerDrawHook post_draw);
// Calls the window's post_draw hook, when it has one (the plot commands call
// it after plotting as the redraw does after drawing).
void call_viewer_post_draw_hook(ShellRecord* window);

// --- redraw ---------------------------------------------------------------------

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
int has_visible_attached_object(const ViewerObject* object);
// Index of the object whose attached object is child, -1 if none.
int attached_parent_index(const ViewerState* state, const ViewerObject* child);
// Gives a newly created object (its last data set) the viewer's display
// options.
void apply_display_options(ViewerState* state, ViewerObject* object);
// Draw handler of the 1D kinds: every visible and aligned trace, the frame
// and the legend (output 1 screen, 2 plot).
void draw_traces(ShellRecord* window, ViewerObject* object, int output);
// Draw handler of molecule objects: the frame and each molecule with its
// title.
void draw_molecules(ShellRecord* window, ViewerObject* object, int output);
// Draw handler of the 2D kinds.
void draw_contours(ShellRecord* window, ViewerObject* object, int output);
// The two integral display flags of a data set (DataSetSlot::integral_flags).
struct IntegralDisplayFlags;
IntegralDisplayFlags integral_display_flags(const ViewerObject* object, int i);
void set_integral_display_flags(ViewerObject* object, int i, IntegralDisplayFlags flags);
// Integral curves of data set i into rect (plot_switch 0 screen, else the
// plot device).
void draw_integral_curves(ViewerObject* object, int i, const GrRect* rect, int colour, int plot_switch);
// n marked regions (four axis values each) of a data set.
void draw_region_bars(const SpectrumHeader* header, const Region* region, const GrRect* rect,
                      const float* regions, int n, int colour, int plot_switch);

// --- mouse ---------------------------------------------------------------------

// Button callback of the drawing area (y counted from the top): records the
// pointer position (y up) in the popup context, then acts on a wheel turn,
// the left press (0x401) and the right press (0x402) while no interactive
// command reads the mouse; an empty window of a tool other than the general
// viewer opens the start popup on the right press.
void viewer_mouse_cb(ShellRecord* window, int double_click, int x, int y, int state, int buttons,
                     int wheel_steps);
// Restores the message line, which takes away the hint shown at start; the
// first mouse event and the first command call it.
void clear_start_hint_once(void);

// --- scroll bars ---------------------------------------------------------------

// Scrollbar callbacks: the bar's new position becomes a display shift of
// the current object (codes 6 and 7 of display_command). Nothing happens
// without an object, with a header size of 0 or a zero-sized drawing area.
void hscroll_cb(ShellRecord* window, int position);
void vscroll_cb(ShellRecord* window, int position);
// The shift hscroll_cb (bar 0) or vscroll_cb (bar 1) would run for
// position: 1 with *shift, 0 when nothing would happen.
int scrollbar_shift(ViewerState* state, int bar, int position, int* shift);

// --- drops and focus -------------------------------------------------------------

// Drop handler (Viewer_drop.cpp): under the command guard, each dropped
// path (null-ended list; trailing blanks cut, empty ones skipped) that is a
// folder, or cannot be examined, is searched for data files and what it
// holds is loaded at once; the other paths (at most 256) are loaded
// together afterwards. Origin 64, relayout on; then the window is redrawn.
void drop_files(ShellRecord* window, char** names);
// Focus-lost handler: stops the crosshair.
void focus_lost(plat::Window shell, ShellRecord* window, void* call_data);

// --- removal ---------------------------------------------------------------------

// Asks about shifted spectra, then writes back the results of the last data
// set (which 2) or of all data sets, last first (which 257). The data sets
// stay allocated. 0, or -1 when the object is null.
int remove_data_sets(ViewerObject* object, int which);
// The question about shifted spectra of a 1D or 2D NMR object; on yes the
// new offsets go into the processing parameter files. 1 when asked and
// answered yes, else 0.
int ask_update_shifted(ViewerObject* object);
// Removes data set i from the object (written back and freed; the later
// data sets move down with all their per-data-set fields). 0, or -1.
int remove_data_set(ViewerState* state, ViewerObject* object, int i);
// Removes the object (first the object attached to it) from the viewer; a
// new current object is chosen when it was the current one. 0, or -1.
int remove_object(ViewerState* state, ViewerObject* object);
// 1 when the object has an attached object showing a molecule.
int has_attached_molecule(const ViewerObject* object);
// Removes the attached molecule object, if any, and clears the link.
void detach_attached_object(ViewerState* state, ViewerObject* object);
// Bulk removal over all objects: the data sets named name, those of the
// SQL store with sql, or all with all. Emptied objects are freed with
// their attached objects.
void remove_data_sets_matching(ViewerState* state, const char* name, int sql, int all);
// The data sets named name; all data sets when name is null.
void remove_data_sets_by_name(ViewerState* state, const char* name);
// The object's index in the list; -1 (after a console line) when absent.
int object_index(ViewerState* state, const ViewerObject* object);

// Popup commands (widget, window as client data, call data) on the popup
// context of the state: "close", "select + close" and the data-set "close".
void close_object_cmd(plat::Window widget, void* window, void* call_data);
void select_and_close_cmd(plat::Window widget, void* window, void* call_data);
void close_data_set_cmd(plat::Window widget, void* window, void* call_data);

// --- display set-up of a new data set ----------------------------------------------

// The new data set is the object's last one. colour and range (first and
// last column value, first and last row value) may be null. 0, or -1 when
// not done.
int init_1d_trace(ViewerState* state, ViewerObject* object, const int* colour, const float* range);
int init_2d_display(ViewerState* state, ViewerObject* object, const int* colour, const float* range);
// The displayed region of a request (null: the whole data); an accepted
// request is widened by 3 points each side and kept inside the data.
void region_from_request(const SpectrumHeader* header, Region* region, const float* range);
// Baseline default of the trace: character height x 3 with axes inside,
// else x 1.
void set_trace_offset(const ViewerObject* object, TraceView* trace);
// Ratio of the intensity scale factors of a and b.
double intensity_ratio(SpectrumHeader* a, SpectrumHeader* b);
