#include "toolkit/WReport.h"

#include <atomic>

#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"

namespace {

std::atomic<ProgressObserver> g_observer{nullptr};

// A run is open / a second start came while it was open.
bool g_open = false;
bool g_nested = false;

}  // namespace

void show_progress_observer_set(ProgressObserver observer) { g_observer.store(observer); }

void show_progress(const char* text, int i, int n) {
    if (const ProgressObserver observer = g_observer.load()) observer(text, i, n);
    if ((ui_mode & (4 | 8)) != 0 || !ToplevelGet()) return;

    if (i == 0) {
        if (g_open) {
            g_nested = true;
            return;
        }
        g_open = true;
        EventsProcessPending();
        return;
    }
    if (i != n) {
        if (g_nested) return;
        EventsProcessPending();
        return;
    }
    if (g_nested) {
        g_nested = false;
    } else if (g_open) {
        g_open = false;
        EventsProcessPending();
    }
}
