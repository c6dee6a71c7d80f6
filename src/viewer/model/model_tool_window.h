#pragma once
// What a tool below the viewer needs of its window: the generic tool-window
// start, the hook called after every redraw of a window, the panel colour of
// a verdict code, the loader, removing data sets by name, removing one
// object, the derived-data check and the hint form. The viewer installs them at start-up
// (viewer_register_services); before that every call fails: the start
// answers kNotAvailableInBuild after logging it, the others do nothing and
// answer -1 (a colour 0). Tests install recording doubles.
//
// GUI thread only.
#include <cstdint>

struct RackContainer;
struct RackPosition;
struct SampleRack;
struct ShellRecord;
struct StatPlotRequest;
struct ToolButton;
struct TransferData;
struct ViewerObject;
struct ViewerState;

using ToolWindowReady = void (*)(int argc, char** argv, ShellRecord* shell);
using ToolWindowStart = int (*)(int argc, char** argv, const int* menu_ids, const int* toolbar_groups,
                                const ToolButton* tool_buttons, int shown_groups, int available_groups,
                                const char* button_key, const char* const* accepted_files, void* tool_record,
                                ToolWindowReady ready, const char* title, const char* viewer_key,
                                const char* pattern_key);
using ToolWindowHook = void (*)(ShellRecord* window);

// One pair of a layout template; a pair of kind kLayoutRowBreak ends a row,
// a pair of kind 0 ends the template.
struct LayoutPair {
    int32_t kind;
    int32_t sub_kind;
};
inline constexpr int32_t kLayoutRowBreak = 0x40000000;

// A panel of the viewer's panel table: its kind, title, owner window,
// callbacks (null: the viewer's defaults) and cells; lists are indexed by
// cell and may be null.
struct ToolPanelRequest {
    int kind = 0;
    const char* title = nullptr;
    ShellRecord* window = nullptr;
    void (*click)(SampleRack* rack, RackPosition* position) = nullptr;
    void (*close)(RackContainer* container) = nullptr;
    int selection_limit = 0;
    int columns = 0;
    int rows = 0;
    const char* const* row_labels = nullptr;
    const char* const* column_labels = nullptr;
    int count = 0;
    const char* const* names = nullptr;
    const char* const* item_labels = nullptr;  // short labels
    const char* const* infos = nullptr;        // the texts of the cells
    const int* single_colours = nullptr;
    const int32_t* flags = nullptr;  // own drawing modes
    int colour_count = 0;                       // colours per cell of colour_lists
    const int* const* colour_lists = nullptr;   // colour_lists[cell][k]
    const char* source_path = nullptr;          // the file the panel shows
};

// The installed operations; a null slot is not part of this program.
struct ToolWindowServices {
    ToolWindowStart start = nullptr;
    // Sets (null: removes) the hook the viewer calls after it drew window.
    void (*set_redraw_hook)(ShellRecord* window, ToolWindowHook hook) = nullptr;
    // Colour index of a verdict code in the result panels.
    int (*verdict_colour)(int code) = nullptr;
    // Loads the named data sets into the window with the loader origin code
    // (relayout and redraw included).
    void (*load_data_sets)(char** names, int count, int origin, ShellRecord* window) = nullptr;
    // Removes the data sets of that name from the viewer.
    void (*remove_data_sets_by_name)(ViewerState* state, const char* name) = nullptr;
    // Removes the object with its data sets (and its attached object); the
    // others close ranks and a new current object is chosen when it was the
    // current one. 0, or -1.
    int (*remove_object)(ViewerState* state, ViewerObject* object) = nullptr;
    // 1 after its message when a data set of the object was made in memory.
    int (*has_derived_data_sets)(ViewerObject* object) = nullptr;
    // The hint form with *show as its check box (1 at once when *show is 0).
    int (*show_hint_text)(const char* text, int* show) = nullptr;
    // Panels: build one (its id, or -1), free one (the default close
    // callback: texts, window and slot), the open panel of an id (null
    // when none).
    int (*build_panel)(const ToolPanelRequest& request) = nullptr;
    void (*free_panel)(RackContainer* container) = nullptr;
    RackContainer* (*panel_by_id)(int id) = nullptr;
    // Back from the layout a hyphenated run set (ViewerState::
    // hyphenation_layout) to the window's own layout.
    void (*reset_hyphenation_layout)(ShellRecord* window) = nullptr;
    // The interactive scaling loops of the window: data set k of the
    // current object (257 all), and component k of components with its
    // weight kept in step and the weighted sum recomputed into result
    // (the legend of its last data set renewed, sum redrawn).
    void (*vertical_scale)(ShellRecord* window, int k) = nullptr;
    void (*scale_component)(ShellRecord* window, ViewerObject* components, int k, ViewerObject* result,
                            ViewerObject* sum, float* weights, int mode) = nullptr;
    // Reopens the window's spectra-base browser when it is open (after the
    // list of registered bases changed).
    void (*reopen_vuvod_browser)(ShellRecord* window) = nullptr;
    // Makes the statistics or loading plot object a request asks for (the
    // caller keeps and frees the request): the object, or null.
    ViewerObject* (*create_tool_object)(StatPlotRequest* request) = nullptr;
    // Gives the state a layout template (a static table; the state keeps
    // the pointer).
    void (*set_special_layout)(ViewerState* state, const LayoutPair* layout_template) = nullptr;
    // A statistics-plot object read from a plot folder: the object, or null.
    ViewerObject* (*create_external_object)(const char* directory, ShellRecord* window) = nullptr;
    // The data viewer's SOAP client: 1 when a data viewer answers, else 0;
    // one transfer sent (0, or -1 with the record's error text).
    int (*data_viewer_answers)(void) = nullptr;
    int (*data_viewer_send)(TransferData* transfer) = nullptr;
};

// Installs services in place of the installed ones and returns those.
ToolWindowServices install_tool_window_services(const ToolWindowServices& services);
ToolWindowServices tool_window_services(void);

// The calls through the installed table.
int tool_window_start(int argc, char** argv, const int* menu_ids, const int* toolbar_groups,
                      const ToolButton* tool_buttons, int shown_groups, int available_groups, const char* button_key,
                      const char* const* accepted_files, void* tool_record, ToolWindowReady ready,
                      const char* title, const char* viewer_key, const char* pattern_key);
void tool_window_set_redraw_hook(ShellRecord* window, ToolWindowHook hook);
int tool_window_verdict_colour(int code);
// Nothing when no browser service is installed.
void tool_window_reopen_vuvod_browser(ShellRecord* window);
// Null / nothing when the slot is not installed.
ViewerObject* tool_window_create_object(StatPlotRequest* request);
ViewerObject* tool_window_create_external_object(const char* directory, ShellRecord* window);
void tool_window_set_layout(ViewerState* state, const LayoutPair* layout_template);
