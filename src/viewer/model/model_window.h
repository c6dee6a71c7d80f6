#pragma once
// The window operations that code below the viewer asks for besides the
// redraws of model_redraw.h: loading data sets into the window, setting the
// displayed region, the zoom by a region dragged with the mouse, the wheel
// scaling of data sets, the display set-up of new data sets, the release of
// their display state, the start hint and the panel marks. The viewer
// window installs them once at start-up; before that (headless code without
// a window) every call does nothing and those with a result return -1.
//
// GUI thread only.
#include <string>
#include <vector>

struct Region;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;
struct ViewerState;

// One scan of an LC-MS run to load as a mass spectrum.
struct MsScanRef {
    const SpectrumHeader* run;
    int scan;
};
// Colours (one per name) and display region for new data sets; each may be
// null.
struct LoadOptions {
    const int* colours;
    const float* region;
};

// The installed operations; a null slot is not called.
struct ModelWindow {
    void (*load_objects)(char** names, int count, char** origin_texts, int select_flags, int data_kind,
                         int dim_mask, int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                         const LoadOptions* options) = nullptr;
    void (*load_object_names)(std::vector<std::string>& names, char** origin_texts, int select_flags,
                              int data_kind, int dim_mask, int origin, int relayout, ShellRecord* window,
                              const MsScanRef* scan_ref, const LoadOptions* options) = nullptr;
    void (*set_display_region)(ShellRecord* window, ViewerObject* object, const SpectrumHeader* header,
                               const Region* region, int i) = nullptr;
    void (*define_region_with_mouse)(ShellRecord* window) = nullptr;
    void (*wheel_scale_data_sets)(ViewerObject* object, int x, int y, int steps) = nullptr;
    void (*apply_display_options)(ViewerState* state, ViewerObject* object) = nullptr;
    int (*init_1d_trace)(ViewerState* state, ViewerObject* object, const int* colour, const float* range) = nullptr;
    int (*init_2d_display)(ViewerState* state, ViewerObject* object, const int* colour,
                           const float* range) = nullptr;
    int (*apply_ref_scale)(ShellRecord* window, ViewerObject* object, int index) = nullptr;
    int (*remove_data_sets)(ViewerObject* object, int which) = nullptr;
    void (*release_3d_data_set)(ViewerObject* object, int i) = nullptr;
    void (*clear_start_hint_once)(void) = nullptr;
    void (*mark_panel_items_of_current_object)(ViewerState* state) = nullptr;
};

// Installs ops in place of the installed ones and returns those.
ModelWindow install_model_window(const ModelWindow& ops);
// The viewer's loader (load_objects of viewer/Viewer.h and
// viewer/Viewer_loader.h): loads the names (null: asks through the data
// selection) into the window by its input mode and sets the new data sets
// up for display; it never redraws.
void model_load_objects(char** names, int count, char** origin_texts, int select_flags, int data_kind,
                        int dim_mask, int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                        const LoadOptions* options);
// The same on caller-owned names (rewrites of a name are made in the
// vector's strings).
void model_load_objects(std::vector<std::string>& names, char** origin_texts, int select_flags, int data_kind,
                        int dim_mask, int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                        const LoadOptions* options);
// The viewer's set_display_region (viewer/Viewer_view_cmds.h): makes region
// the displayed region of data set i of object, aligns its other data sets,
// spreads it to the other objects by the zoom correlation, updates both
// scrollbars and redraws every object.
void model_set_display_region(ShellRecord* window, ViewerObject* object, const SpectrumHeader* header,
                              const Region* region, int i);
// The viewer's toolbar zoom " zoom ": the region dragged with the mouse.
void model_define_region_with_mouse(ShellRecord* window);
// The viewer's wheel_scale_data_sets (viewer/Viewer_popup.h): scales the
// data sets of the object under (x, y, y up) by |steps| x 1.1 (only the one
// whose selector box holds the point, when there is one).
void model_wheel_scale_data_sets(ViewerObject* object, int x, int y, int steps);

// The display set-up of the viewer window (viewer/Viewer_window.h) for a new
// data set: its display options, its 1D trace, its 2D display, and the
// reference scale (viewer/Viewer_ref_scale.h) of data set index. The int
// calls answer -1 when nothing is installed.
void model_apply_display_options(ViewerState* state, ViewerObject* object);
int model_init_1d_trace(ViewerState* state, ViewerObject* object, const int* colour, const float* range);
int model_init_2d_display(ViewerState* state, ViewerObject* object, const int* colour, const float* range);
int model_apply_ref_scale(ShellRecord* window, ViewerObject* object, int index);
// The window's remove_data_sets (viewer/Viewer_window.h): writes back and
// removes the data sets of the object by which.
int model_remove_data_sets(ViewerObject* object, int which);
// Frees the plane buffers of 3D data set i and its cube state (open data
// file, cube picture, submatrix cache).
void model_release_3d_data_set(ViewerObject* object, int i);
// The start hint of the window goes at the first command.
void model_clear_start_hint_once(void);
// Marks the items of the open panels that belong to the current object.
void model_mark_panel_items_of_current_object(ViewerState* state);
