/*
 * Drives one progress panel in the top-level window. show_progress maps its step number to a
 * start, a step or an end and keeps the run in g_window, g_open and g_nested; the ReportWindow
 * functions do the window work and accept a null window, so a panel that could not be made needs
 * no special handling. The panel's controls are found by creation order, the bar first and the
 * text second.
 */
#include "toolkit/WReport.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "platform/ctl_base.h"
#include "platform/ctl_label.h"
#include "platform/ctl_progress.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"

namespace {

using plat::Window;

constexpr char kClassReport[] = "ReportWindow";
constexpr int kPanelHeight = 72;
constexpr uint32_t kLightGrey = 0xC0C0C0;

std::atomic<ProgressObserver> g_observer{nullptr};

// The panel of the open run; a run is open / a second start came while it
// was open.
Window g_window = nullptr;
bool g_open = false;
bool g_nested = false;

int64_t report_proc(Window w, plat::Message& m) {
    if (m.code == plat::Msg::Paint) {
        plat::ctl_paint_decorated(w);
        return 0;
    }
    return plat::default_proc(w, m);
}

bool class_ready() {
    static bool done = false;
    if (done) return true;
    if (!plat::ctl_register_classes()) return false;
    plat::WindowClass wc;
    wc.name = kClassReport;
    wc.proc = report_proc;
    wc.has_background = true;
    wc.background = kLightGrey;
    // A class that exists already counts as registered. After a failure done stays false, so the
    // next call tries again.
    done = plat::class_register(wc) || plat::last_error() == plat::kErrClassExists;
    return done;
}

Window child(Window window, std::size_t index) {
    if (!window || !plat::window_valid(window)) return nullptr;
    const std::vector<Window> kids = plat::window_children(window);
    return index < kids.size() ? kids[index] : nullptr;
}

}  // namespace

void show_progress_observer_set(ProgressObserver observer) { g_observer.store(observer); }

void ReportStateReset(void) {
    // g_window keeps its value, so the next start can find the old panel and destroy it.
    g_open = false;
    g_nested = false;
}

Window ReportWindowOpen(Window parent) {
    if (!parent || !plat::window_valid(parent) || !class_ready()) return nullptr;
    const plat::WinRect pr = plat::client_rect(parent);
    // Dividing first rounds down: a parent width of 805 gives 100 for the left edge and 600 for
    // the panel.
    const int w = 6 * (pr.width / 8);
    const int h = kPanelHeight;
    plat::CreateParams p;
    p.class_name = kClassReport;
    p.style = plat::kStyleChild | plat::kStyleVisible;
    p.x = pr.width / 8;
    p.y = pr.height / 2;
    p.width = w;
    p.height = h;
    p.parent = parent;
    Window win = plat::window_create(p);
    if (!win) return nullptr;

    // The bar first, then the text line.
    const int m = h / 10;
    // With h = 72, m is 7 and r is 29: the text fills 7 to 36 and the bar 36 to 65.
    const int r = (h - 2 * m) / 2;
    plat::CtlParams bar;
    bar.parent = win;
    bar.x = m;
    bar.y = h - m - r;
    bar.width = w - 2 * m;
    bar.height = r;
    plat::progress_create(bar);
    plat::CtlParams text = bar;
    text.y = m;
    if (Window line = plat::label_create(text)) {
        plat::ctl_font_set(line, DialogFontGet());
        plat::ctl_colours_set(line, plat::kCtlColourText, plat::kCtlColourFace);
    }
    EventsDrain();
    plat::window_present(parent);
    return win;
}

void ReportWindowText(Window window, const char* text) {
    if (Window line = child(window, 1)) plat::window_text_set(line, text ? text : "");
}

void ReportWindowPercent(Window window, double percent) {
    Window bar = child(window, 0);
    if (!bar) return;
    plat::progress_range_set(bar, 0, 100);
    const double t = std::trunc(percent);
    // The limits keep the cast inside int, as converting a larger double would be undefined
    // behaviour; 99.9 has already become 99 here.
    plat::progress_pos_set(bar, t > 1e9 ? 1000000000 : (t < -1e9 ? -1000000000 : static_cast<int>(t)));
}

void ReportWindowShow(Window window) {
    if (window && plat::window_valid(window)) plat::window_show(window, true);
}

void ReportWindowClose(Window window) {
    if (window && plat::window_valid(window)) {
        plat::window_show(window, false);
        plat::window_destroy(window);
    }
    EventsProcessPending();
}

void show_progress(const char* text, int i, int n) {
    // Only the GUI thread drives the progress window; workers stay quiet.
    if (AppOnWorkerThread()) return;
    // Runs after the thread test and before the mode test, so calls on worker threads do not reach
    // the observer.
    if (const ProgressObserver observer = g_observer.load()) observer(text, i, n);
    if ((ui_mode & (4 | 8)) != 0) return;
    Window top = ToplevelGet();
    if (!top || !plat::window_valid(top)) return;

    // Tested before i == n, so a call with 0 of 0 starts a run.
    if (i == 0) {
        if (g_open) {
            g_nested = true;
            return;
        }
        // A panel forgotten by a reset is not left standing.
        if (g_window && plat::window_valid(g_window)) plat::window_destroy(g_window);
        g_window = ReportWindowOpen(top);
        g_open = true;
        ReportWindowText(g_window, text);
        ReportWindowShow(g_window);
        EventsProcessPending();
        return;
    }
    if (i == n) {
        if (g_nested) {
            g_nested = false;
        } else if (g_open) {
            g_open = false;
            // g_window is cleared before the close, which processes events: a show_progress call
            // made from one of them does not find the panel being closed.
            Window w = g_window;
            g_window = nullptr;
            ReportWindowClose(w);
        }
        return;
    }
    if (i < 0) return;
    if (g_nested) return;
    if (text && *text) ReportWindowText(g_window, text);
    // Step 3 of 8 gives 37.5, shown as 37.
    if (n != 0) ReportWindowPercent(g_window, static_cast<double>(i) * 100.0 / static_cast<double>(n));
    EventsProcessPending();
}
