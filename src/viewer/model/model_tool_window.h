#pragma once
// The viewer-window operations that the tool folders' commands and tool
// starts ask for: the start of a tool window, the loader, removing data sets
// by name, the derived-data check and the hint form. The viewer installs
// them at start-up (viewer_register_services); before that every call fails
// (-1, or nothing done).
//
// GUI thread only.
struct ShellRecord;
struct ToolButton;
struct ViewerObject;
struct ViewerState;

struct ToolWindowOps {
    // viewer_start of the viewer (Viewer_startup.h).
    int (*viewer_start)(int argc, char** argv, const int* menu_ids, const int* file_menu,
                        const ToolButton* tool_buttons, int shown_groups, int available_groups,
                        const char* button_key, const char* const* accepted_files, void* tool_record,
                        void (*start_callback)(int argc, char** argv, ShellRecord* shell), const char* title,
                        const char* viewer_key, const char* pattern_key) = nullptr;
    // Loads the named data sets into the window with the loader origin code
    // (relayout and redraw included).
    void (*load_data_sets)(char** names, int count, int origin, ShellRecord* window) = nullptr;
    // Removes the data sets of that name from the viewer.
    void (*remove_data_sets_by_name)(ViewerState* state, const char* name) = nullptr;
    // 1 after its message when a data set of the object was made in memory.
    int (*has_derived_data_sets)(ViewerObject* object) = nullptr;
    // The hint form with *show as its check box (1 at once when *show is 0).
    int (*show_hint_text)(const char* text, int* show) = nullptr;
};

// Installs ops in place of the installed ones and returns those.
ToolWindowOps install_tool_window_ops(const ToolWindowOps& ops);
ToolWindowOps tool_window_ops();
