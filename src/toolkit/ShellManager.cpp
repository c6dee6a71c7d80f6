/*
 * Starts the program, holds the process-wide window values and runs the message loop. AppMain
 * stores the instance, allows a display and calls the entry set earlier with AppEntrySet.
 * EventWaitDispatch is one blocking step of the loop; the other two event functions only work off
 * what is already queued. The values sit in file-level variables with plain setters and getters,
 * and no window or record is freed here.
 */
#include "toolkit/ShellManager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win_system.h"
#include "toolkit/err_lib.h"

namespace {
// Only its address is used, as a unique non-null instance value.
int g_instance_tag = 0;
void* g_instance = nullptr;
std::atomic<plat::Window> g_toplevel{nullptr};  // read by worker threads
plat::Window g_draw_area = nullptr;
void* g_draw_widget = nullptr;
ShellRecord* g_current = nullptr;
PendingEventsHook g_pending_hook = nullptr;
bool g_display_allowed = false;
AppEntry g_entry = nullptr;

void dispatch(plat::Message& m) {
    plat::message_translate(m);
    plat::message_dispatch(m);
}

// Dispatches until the queue is empty. A quit message ends the process,
// except where the caller lets it be dropped.
void drain(bool quit_is_lost) {
    plat::Message m;
    while (plat::message_peek(m, true)) {
        if (m.code == plat::Msg::Quit) {
            if (!quit_is_lost) std::exit(0);
            continue;  // no window: dispatching it does nothing
        }
        dispatch(m);
    }
}
}  // namespace

void AppEntrySet(AppEntry entry) { g_entry = entry; }

int AppMain(int argc, char** argv) {
    InstanceSet(&g_instance_tag);
    // Set before the entry runs; without it ToolkitDisplayOpen reports success and leaves the
    // backend as it is.
    g_display_allowed = true;
    if (!g_entry) {
        std::fputs("no program entry registered\n", stderr);
        return 1;
    }
    return g_entry(argc, argv);
}

bool ToolkitHeadlessRequested(void) {
    const char* v = std::getenv(kHeadlessVariable);
    // Only the exact text "0" counts as off; "00" or "no" also asks for headless.
    return v && *v && std::strcmp(v, "0") != 0;
}

int ToolkitDisplayOpen(void) {
    if (!g_display_allowed || ToolkitHeadlessRequested()) return 0;
    // The backend test comes first, so a second call does not open the display again.
    if (plat::backend_is_x11() || plat::backend_use_x11(nullptr)) return 0;
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "cannot open the X display (DISPLAY=%s)\n", display ? display : "");
    return -1;
}

void InstanceSet(void* instance) { g_instance = instance; }
void* InstanceGet(void) { return g_instance; }
void ToplevelSet(plat::Window window) { g_toplevel = window; }
plat::Window ToplevelGet(void) { return g_toplevel; }
void DrawAreaSet(plat::Window window) { g_draw_area = window; }
plat::Window DrawAreaGet(void) { return g_draw_area; }
void DrawWidgetSet(void* widget) { g_draw_widget = widget; }
void* DrawWidgetGet(void) { return g_draw_widget; }
void CurrentWindowSet(ShellRecord* record) { g_current = record; }
ShellRecord* CurrentWindowGet(void) { return g_current; }

void EventWaitDispatch(void) {
    plat::Message m;
    // A false result of message_get is taken as the quit message.
    if (!plat::message_get(m)) std::exit(0);
    dispatch(m);
    drain(false);
}

void EventsDrain(void) { drain(false); }

// A set hook takes the place of the drain. Without one a queued quit message is dropped and the
// process goes on, whereas EventsDrain ends it with code 0.
void EventsProcessPending(void) {
    if (g_pending_hook)
        g_pending_hook();
    else
        drain(true);
}

void PendingEventsHookSet(PendingEventsHook hook) { g_pending_hook = hook; }

void WindowRaise(plat::Window window) {
    if (!plat::window_valid(window)) return;
    if (plat::window_iconic(window))
        plat::window_restore(window);
    else
        plat::window_show(window, true);
    plat::foreground_set(window);
}

// Works from the centre: on a 1920 by 1080 screen without an owner, an 800 by 600 window lands at
// 560, 240.
void WindowPlace(plat::Window window, plat::Window owner, int width, int height) {
    if (!plat::window_valid(window)) return;
    if (!owner) owner = plat::window_owner(window);
    int sw = 0, sh = 0;
    plat::screen_size(sw, sh);
    int cx = sw / 2, cy = sh / 2;
    if (plat::window_valid(owner)) {
        const plat::WinRect r = plat::window_rect(owner);
        cx = (r.x + r.right()) / 2;
        cy = (r.y + r.bottom()) / 2;
    }
    int x = cx - width / 2;
    int y = cy - height / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    while (width > sw) width -= 20;
    while (height >= sh - 50) height -= 20;
    // The size may have shrunk since x and y were computed, so the far edges are tested with the
    // final size. A height of 1040 on a 1080 screen has become 1020, the first step below 1030.
    if (x + width > sw) x = sw - width;
    if (y + height > sh) y = sh - height;
    plat::window_move(window, x, y, width, height, false);
    if (!plat::window_shown(window)) plat::window_show(window, true);
}

void WidgetEnable(plat::Window window) {
    if (window) plat::window_enable(window, true);
}
void WidgetDisable(plat::Window window) {
    if (window) plat::window_enable(window, false);
}
void WidgetRedraw(plat::Window window) {
    if (window) plat::invalidate(window, false);
}
void CallbackDataSet(plat::Window window, void* data) { plat::prop_set(window, "CallbackData", data); }

int ControlCallbackInvoke(plat::Window control) {
    void* cb = plat::prop_get(control, "Callback");
    if (!cb) return 0;
    // The property holds a function pointer stored as a data pointer, so whatever was stored must
    // have the ControlCallback signature.
    auto fn = reinterpret_cast<ControlCallback>(cb);
    fn(control, plat::prop_get(control, "CallbackData"), nullptr);
    return 1;
}
