#pragma once
// Screening of spectrum series: a series of spectra (from the data tree, a
// spectra base or a list of names), the planes of a 3D spectrum or the
// patterns of the pattern pool are shown one after another over the
// current object, paged by hand or automatically from the small "Screening"
// button window. screening_display and screening_command are declared in
// peaks/Viewer_peak.h.
//
// GUI thread only.
#include "platform/win_types.h"

struct ShellRecord;
struct ToolButton;
struct ViewerObject;

// The one record of a run (reset at the start of every run).
struct ScreeningState {
    int direction = 0;        // 0 by hand, +1 automatic forward, -1 automatic backward
    int wait_mode = 1;        // 1 wait for an event, 2 do not wait (automatic paging)
    int current = 0;          // index of the spectrum shown (0-based)
    int stop_index = -1;      // automatic paging stops on reaching it (-1 none)
    int stop = 0;             // set when the button window closes
    int redraw = 1;           // the overlay must be drawn again
    int load = 0;             // the spectrum at current must be loaded
    int count = 0;            // spectra in the series
    int time_slice_on = 0;    // pause after each automatic step
    int time_slice = 1;       // seconds
    int close_request = 0;    // the viewer window was asked to close
};
ScreeningState& screening_state();

// Most spectra a run takes from a selection.
inline constexpr int kScreeningMaxSpectra = 6142;

// The pause of the time slice: replaceable, so that tests can record the
// seconds instead of waiting. Null puts back the default (sleep_seconds).
// Returns the previous function.
using ScreeningSleep = void (*)(int seconds);
ScreeningSleep screening_sleep_set(ScreeningSleep sleep);

// The buttons of the "Screening" window (ended by a null label).
const ToolButton* screening_buttons();

// Asks "Select details for scaling spectra" (from "viewer_scale_opt") for
// the object's first visible data set and sets the viewer's reference
// scaling. 1 confirmed, 0 cancelled (the normalisation mode is then -1).
int screening_scale_options(ShellRecord* window, ViewerObject* object);

// Pages the patterns of the pattern pool on the current object.
void screening_patterns(ShellRecord* window);

// The "move" button: drags the overlaid object over the current object
// until the right button.
void screening_move(plat::Window widget, void* window, void* call_data);
