#pragma once
// Toolkit start-up, process-wide toolkit values and the event loop.
//
// Everything here belongs to the GUI thread.
#include "platform/win_types.h"

struct ShellRecord;

// The program's own entry, registered by the program before AppMain runs.
using AppEntry = int (*)(int argc, char** argv);
void AppEntrySet(AppEntry entry);
// Process entry of the toolkit: stores the instance, allows a real display
// and returns what the registered entry returns (1 without one).
int AppMain(int argc, char** argv);

// Environment variable that keeps a process started through AppMain on the
// headless window system (scripted runs without a display): any value but
// empty or "0".
inline constexpr const char kHeadlessVariable[] = "VEXA_HEADLESS";
bool ToolkitHeadlessRequested(void);
// Before an interactive start opens its first window. In a process started
// through AppMain, windows go to the X display named by $DISPLAY unless the
// headless variable is set; when the display cannot be opened, writes
// "cannot open the X display (DISPLAY=...)" on standard error and returns
// -1. Processes not started through AppMain (tests) stay headless. 0 when
// the windows have their backend.
int ToolkitDisplayOpen(void);

// Process-wide values, zero at start.
void InstanceSet(void* instance);
void* InstanceGet(void);
void ToplevelSet(plat::Window window);
plat::Window ToplevelGet(void);
void DrawAreaSet(plat::Window window);
plat::Window DrawAreaGet(void);
void DrawWidgetSet(void* widget);
void* DrawWidgetGet(void);
void CurrentWindowSet(ShellRecord* record);
ShellRecord* CurrentWindowGet(void);

// One main-loop step: waits for a message, dispatches it and drains the
// queue. A quit message met by the wait ends the process with exit code 0.
void EventWaitDispatch(void);
// Dispatches every queued message without waiting. A quit message met here
// is dispatched like any other (and so lost).
void EventsDrain(void);
// Calls the pending-events hook when one is set, else EventsDrain.
void EventsProcessPending(void);
using PendingEventsHook = void (*)(void);
void PendingEventsHookSet(PendingEventsHook hook);

// Restores an iconified window, else shows it; then makes it the foreground
// window.
void WindowRaise(plat::Window window);
// Centres the window on its owner (or the screen), shrinks it to fit and
// keeps it on the screen; shows it when hidden.
void WindowPlace(plat::Window window, plat::Window owner, int width, int height);

// Null windows are ignored.
void WidgetEnable(plat::Window window);
void WidgetDisable(plat::Window window);
// Marks the whole window for repainting without erasing.
void WidgetRedraw(plat::Window window);
// Attaches "CallbackData" to a window.
void CallbackDataSet(plat::Window window, void* data);

// Control callback convention: callback(control, "CallbackData", 0).
using ControlCallback = void (*)(plat::Window control, void* client_data, void* call_data);
// Calls the control's "Callback" property; a control without one does
// nothing. Returns 1 when a callback ran.
int ControlCallbackInvoke(plat::Window control);
