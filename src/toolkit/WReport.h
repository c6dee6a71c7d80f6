#pragma once
// Progress of long operations: a report panel inside the application's
// top-level window with a text line and a bar from 0 to 100 %.
//
// GUI thread only.
#include "platform/win_types.h"

// Progress of step i of n: i = 0 starts a run, 0 < i < n is a step (text,
// when not empty, replaces the line; the bar moves to i * 100 / n per cent
// when n is not 0), i = n ends the run. One start inside a running run is
// tolerated: the inner run neither shows nor moves anything, and its end
// keeps the outer run open. Nothing happens in the quiet and windowless
// user-interface modes (ui_mode bit 4 or 8) or without a top-level window.
void show_progress(const char* text, int i, int n);

// Test observer: when set, it sees every show_progress call (before any
// mode test), on the thread that makes the call. Null removes it.
using ProgressObserver = void (*)(const char* text, int i, int n);
void show_progress_observer_set(ProgressObserver observer);

// Clears the open and nested flags (reset_short_help calls it), so that the
// next start opens a new panel.
void ReportStateReset(void);

// The panel: a visible child of parent at (W / 8, H / 2), 6 * (W / 8) wide
// and 72 high (W x H: parent's client size), with a progress bar and a text
// line; null when it cannot be made.
plat::Window ReportWindowOpen(plat::Window parent);
// The text line; nothing for a null window.
void ReportWindowText(plat::Window window, const char* text);
// The bar (range 0..100) at percent truncated to an integer; nothing for a
// null window or one without children.
void ReportWindowPercent(plat::Window window, double percent);
// Both accept null; Close hides and destroys it, then processes pending
// events.
void ReportWindowShow(plat::Window window);
void ReportWindowClose(plat::Window window);
