#pragma once
// The profiling tool's services: what it asks of the viewer window (the
// tool window's start, opening a URL), filled by the viewer at start-up;
// tests install recording doubles.
#include "platform/win_types.h"

struct ShellRecord;
struct ToolButton;

struct ProfilingViewerCalls {
    // The generic tool-window start (menu ids, menu pairs, toolbar, shown
    // and available button groups, button key, accepted files, tool record,
    // start call-back, title, configuration key, pattern-display key).
    int (*viewer_start)(int argc, char** argv, const int* menu_ids, const int* file_menu,
                        const ToolButton* tool_buttons, int shown_groups, int available_groups,
                        const char* button_key, const char* const* accepted_files, void* tool_record,
                        void (*start_callback)(int argc, char** argv, ShellRecord* shell), const char* title,
                        const char* viewer_key, const char* pattern_key) = nullptr;
    // Opens a file or URL with the system's handler.
    void (*url_open)(const char* url) = nullptr;
};

// Installs calls and returns those installed before.
ProfilingViewerCalls profiling_viewer_calls_install(const ProfilingViewerCalls& calls);
ProfilingViewerCalls profiling_viewer_calls();
// url_open through the installed call (the system's handler when none).
void profiling_url_open(const char* url);

// The profiling tool's start-up registration: the URL handler.
void profiling_register();
