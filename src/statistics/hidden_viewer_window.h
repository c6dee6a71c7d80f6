#pragma once
// The hidden window record that batch work (the profiling run,
// classification and the statistics tool's batch PCA) draws into without a
// screen.
#include <memory>

#include "toolkit/WShell.h"
#include "toolkit/w_gr_lib.h"

struct ViewerState;

// A window record that is never shown: zeroed, holding its own
// ViewerState, the current window while it lives. Its end frees the
// statistics workspaces and objects of the state, gives the drawing
// geometry back and makes the window current again that was current
// before.
struct HiddenViewerWindow {
    ShellRecord shell{};
    std::unique_ptr<ViewerState> state;
    ShellRecord* previous = nullptr;
    DrawGeometry geometry{};  // the drawing geometry, given back at the end
    HiddenViewerWindow() = default;
    HiddenViewerWindow(const HiddenViewerWindow&) = delete;
    HiddenViewerWindow& operator=(const HiddenViewerWindow&) = delete;
    ~HiddenViewerWindow();
};

// A new hidden window made the current window; null when memory is short
// (nothing is left allocated and the current window is unchanged).
std::unique_ptr<HiddenViewerWindow> make_hidden_viewer_window();
