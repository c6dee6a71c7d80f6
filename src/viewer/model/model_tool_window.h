#pragma once
// What a tool below the viewer needs of its window: the generic tool-window
// start, the hook called after every redraw of a window and the panel colour
// of a verdict code. The viewer installs them at start-up
// (viewer_register_services); before that every call fails: the start
// answers kNotAvailableInBuild after logging it, the hook is not set and a
// colour is 0. Tests install recording doubles.
//
// GUI thread only.
struct ShellRecord;
struct ToolButton;

using ToolWindowReady = void (*)(int argc, char** argv, ShellRecord* shell);
using ToolWindowStart = int (*)(int argc, char** argv, const int* menu_ids, const int* toolbar_groups,
                                const ToolButton* tool_buttons, int shown_groups, int available_groups,
                                const char* button_key, const char* const* accepted_files, void* tool_record,
                                ToolWindowReady ready, const char* title, const char* viewer_key,
                                const char* pattern_key);
using ToolWindowHook = void (*)(ShellRecord* window);

// The installed operations; a null slot is not part of this program.
struct ToolWindowServices {
    ToolWindowStart start = nullptr;
    // Sets (null: removes) the hook the viewer calls after it drew window.
    void (*set_redraw_hook)(ShellRecord* window, ToolWindowHook hook) = nullptr;
    // Colour index of a verdict code in the result panels.
    int (*verdict_colour)(int code) = nullptr;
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
