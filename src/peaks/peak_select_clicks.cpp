// Choosing peaks of a data set by clicking them: the peak cursor picks each
// peak, a second click on it drops it again.
#include "peaks/peak_select_clicks.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "peaks/Viewer_peak.h"
#include "peaks/peak_cursor.h"
#include "peaks/peak_define.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// State of one selection session. run() waits for events and flips entries of chosen; redraw()
// paints them and notes the region used, which region_changed() compares with the current one.
struct ClickSelection {
    ShellRecord* shell = nullptr;
    ViewerObject* object = nullptr;
    int i = 0;
    std::vector<unsigned char> chosen;  // one byte per peak
    Region shown{};                     // the region the marks were drawn for

    // The overlay with the chosen peaks in the selection colour on top, in
    // the object's second pixmap.
    void redraw() {
        redraw_overlay_with(shell, object, [this] { draw_marks(); });
        // Remembered after drawing, so that region_changed() measures against what is on screen.
        if (const Region* r = object_data_region(object, i)) shown = *r;
    }
    void draw_marks() {
        GrRect r = object->data_sets[i].rect;
        // The pixmap has its origin at the object's corner: a data set at x 130 in an object at x
        // 100 is drawn at 30.
        r.x -= object->rect.x;
        r.y -= object->rect.y;
        // The peak list may have changed length since chosen was sized; the smaller count keeps
        // both arrays in bounds.
        const int count = std::min(peak_count(object, i), static_cast<int>(chosen.size()));
        const int colour = gr_highlight_colour();
        const int32_t* words = object->data_sets[i].peak_flags;
        switch (object->kind & ~kKindFlag) {
            case kKind2D:
                draw_peak_marks_2d(object_data_region(object, i), &r, peak_list(object, i), count, chosen.data(),
                                   colour, words, 0);
                break;
            case kKind1D:
            case kKindUv1D:
            case kKindChromatogram:
            case kKindMs1D: {
                const FitRecord* fit = data_set_fit_record(object, i);
                draw_peak_marks_1d(object_data_region(object, i), &r, object_1d_data(object, i), peak_list(object, i),
                                   count, chosen.data(), colour, words, fit != nullptr ? fit->count : 0, 0);
                break;
            }
            default:
                break;
        }
    }
    // Compares the whole record, which is how a zoom is noticed without an event of its own. A
    // missing region counts as unchanged.
    bool region_changed() const {
        const Region* r = object_data_region(object, i);
        return r != nullptr && std::memcmp(r, &shown, sizeof shown) != 0;
    }
    void run() {
        // True at the start, so the marks are drawn before the first wait.
        bool redraw_due = true;
        for (;;) {
            if (redraw_due) redraw();
            redraw_due = false;
            const int code = gr_wait_event(1);
            ViewerState* state = shell_viewer_state(shell);
            if (code == kEventEscape) return;
            if (state != nullptr && state->interrupt != 0) {
                // Cleared here, or the same request would also stop the next command that looks at
                // it.
                state->interrupt = 0;
                return;
            }
            if (gr_button3_down()) return;
            // The marks are brought up to date first; this event is not passed on to the peak
            // cursor.
            if (code == kEventExpose || region_changed()) {
                redraw_due = true;
                continue;
            }
            const int k = peak_cursor(shell, object, kPeakCursorSelect, nullptr, 0);
            if (k == kPeakCursorCancelled) return;
            // Other negative results mean no peak was hit and change nothing.
            if (k >= 0 && k < static_cast<int>(chosen.size())) {
                // Flips between 0 and 1, so a second click on a peak drops it.
                chosen[static_cast<std::size_t>(k)] ^= 1;
                redraw_due = true;
            }
        }
    }
};

}  // namespace

int define_multiplet_by_clicks(ShellRecord* shell, ViewerObject* object, int i, std::vector<PeakRecord>* chosen) {
    // Emptied before the checks, so that a caller who ignores -1 finds no old peaks.
    if (chosen != nullptr) chosen->clear();
    if (object == nullptr || i < 0 || i >= object->data_set_count) return -1;
    CommandClaim claim(shell, kCommandInteractive2, 0, true);
    if (!claim.claimed()) return -1;
    ClickSelection selection;
    selection.shell = shell;
    selection.object = object;
    selection.i = i;
    const int count = std::max(peak_count(object, i), 0);
    try {
        selection.chosen.assign(static_cast<std::size_t>(count), 0);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    object->data_sets[i].peak_flags[0] = 1;
    {
        // Buttons still held from starting the command are waited out below; a held right button
        // would otherwise end run() at once.
        MessageLinePrompt prompt(kSelectPeaksPrompt);
        while (gr_button1_down() || gr_button3_down()) gr_wait_event(1);
        selection.run();
    }
    std::vector<PeakRecord> copies;
    const PeakRecord* peaks = peak_list(object, i);
    // The list is read again after the session, and peaks beyond the count at the start have no
    // entry in chosen.
    const int now = std::min(peak_count(object, i), count);
    try {
        for (int k = 0; k < now; ++k)
            if (selection.chosen[static_cast<std::size_t>(k)] != 0) copies.push_back(peaks[k]);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    // Taken before the move, after which copies can no longer be relied on for its size.
    const int n = static_cast<int>(copies.size());
    if (chosen != nullptr) *chosen = std::move(copies);
    return n;
}
