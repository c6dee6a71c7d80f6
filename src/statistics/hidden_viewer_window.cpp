/*
 * Sets up and tears down a drawing context without a screen: the maker saves the current window
 * and drawing geometry before making its own record current, and the destructor restores them.
 */
#include "statistics/hidden_viewer_window.h"

#include <memory>
#include <new>

#include "statistics/StatViewer.h"
#include "toolkit/ShellManager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_window.h"

HiddenViewerWindow::~HiddenViewerWindow() {
    if (state) stat_free_all_workspaces(state.get());
    free_viewer_state(&state);
    g_draw_geometry = geometry;
    // If another window has become current meanwhile, it stays so.
    if (CurrentWindowGet() == &shell) CurrentWindowSet(previous);
}

std::unique_ptr<HiddenViewerWindow> make_hidden_viewer_window() {
    std::unique_ptr<HiddenViewerWindow> w;
    try {
        w = std::make_unique<HiddenViewerWindow>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    w->state = new_viewer_state();
    if (!w->state) return nullptr;
    w->shell.client_data = w->state.get();
    w->previous = CurrentWindowGet();
    w->geometry = g_draw_geometry;
    CurrentWindowSet(&w->shell);
    return w;
}
