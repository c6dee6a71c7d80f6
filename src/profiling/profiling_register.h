#pragma once
// The profiling tool's services: opening a URL with the system's handler;
// tests install recording doubles. (The tool window itself is started
// through viewer/model/model_tool_window.h.)
#include "platform/win_types.h"

struct ProfilingViewerCalls {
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
