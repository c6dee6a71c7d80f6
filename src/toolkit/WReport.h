#pragma once
// Progress of long operations.
//
// GUI thread only.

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
