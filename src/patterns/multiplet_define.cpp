// " Interactive multiplet define (1D NMR)": the definition mode, its
// "Multiplet 1D" button window and the six tools that build and delete the
// multiplets of one 1D data set by hand.
#include "patterns/multiplet_define.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

#include "data/region.h"
#include "display/mouse_lib.h"
#include "display/multi_window.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "patterns/Viewer_multiplet.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/multiplet_search.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_cursor.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lineshape_fit.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_select_clicks.h"
#include "toolkit/WButtons.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// The tools run as interactive commands nested in the definition mode.
constexpr int kToolAllowed = kCommandBusy | kCommandInteractive2;

// Line-shape integral window of a hand-made multiplet's line: the rounded
// position +/- 50 points.
constexpr int kLineWindow = 50;

// Shared by the definition loop and the button handlers. A null object marks that no mode runs,
// and the pointers and counts in it are only copies that multiplet_definition_refresh has to renew
// after the list changes.
MultipletDefinition g_definition;

// Both edges count as inside: with x = 10 and w = 5 the accepted columns are 10 to 15.
bool inside(const GrRect& r, int x, int y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

// True when a position in points lies between the region's first and last
// column (bounds included).
bool in_columns(float position, const Region& region) {
    // The column numbers are widened to float rather than the position cut to an integer, so with
    // a last column of 200 a position of 200.4 is outside.
    return position >= static_cast<float>(region.first_col) && position <= static_cast<float>(region.last_col);
}

// Kind of a hand-made multiplet by its number of lines.
const MultipletKind* kind_for_lines(int n) {
    // Zero lines or more than five give null, and ask_multiplet_name then offers no kind. For a
    // multiplet of multiplets the number is that of its components, so two triplets combined are
    // offered as a doublet.
    switch (n) {
        case 1: return multiplet_kind(MultipletKindId::singulet);
        case 2: return multiplet_kind(MultipletKindId::doublet);
        case 3: return multiplet_kind(MultipletKindId::triplet);
        case 4: return multiplet_kind(MultipletKindId::quartet);
        case 5: return multiplet_kind(MultipletKindId::quintett);
        default: return nullptr;
    }
}

// The centre of the data set's screen rectangle.
void pointer_to_centre(const GrRect& r) { gr_warp_pointer(r.x + r.w / 2, r.y + r.h / 2); }

// Waits until the left and the right button are up.
void wait_buttons_released() {
    while (gr_button1_down() || gr_button3_down()) gr_wait_event(1);
}

// True when the event ends a tool's loop: ESC, the interrupt flag (left set
// so that the definition mode ends too), the right button, or the pointer
// outside the object.
bool ends_tool_loop(int code, const ViewerObject* o, ShellRecord* viewer) {
    if (code == kEventEscape) return true;
    // The flag is only read here. interactive_multiplet_define resets it when it leaves its loop,
    // so clearing it here would end the tool but keep the mode running.
    const ViewerState* state = shell_viewer_state(viewer);
    if (state != nullptr && state->interrupt != 0) return true;
    // The button is polled only when the wait brought no event. Waiting for its release keeps the
    // same press from also ending whatever loop runs next.
    if (code == kEventNone && gr_button3_down()) {
        gr_wait_button3_up();
        return true;
    }
    // The test uses the whole object's rectangle, not that of the data set, so the pointer may
    // leave the data set's area without ending the tool.
    return !inside(o->rect, gr_pointer_x(), gr_pointer_y());
}

// The overlay redrawn with the preview multiplets on top, in the highlight
// colour, in the object's second pixmap.
void draw_preview(ShellRecord* viewer, ViewerObject* o, int i, const Multiplet* list, int n) {
    // An empty preview still needs a redraw, because the previous preview has to disappear when
    // the last item is deselected.
    if (n <= 0) {
        redraw_overlay(viewer, o);
        return;
    }
    redraw_overlay_with(viewer, o, [&] {
        // The pixmap's origin is the object's corner, so the screen rectangle is shifted by it: an
        // object at x = 200 with a data set at x = 230 gives a drawing rectangle at x = 30. The
        // copy leaves the stored rectangle unchanged.
        GrRect r = o->data_sets[i].rect;
        r.x -= o->rect.x;
        r.y -= o->rect.y;
        draw_multiplet(object_data_region(o, i), &r, object_1d_data(o, i), list, n, gr_highlight_colour(),
                       o->data_sets[i].multiplet_flags, 0, 0);
    });
}

// A dragged region over data set i, starting from the displayed one.
bool drag_region(ViewerObject* o, int i, Region* out) {
    SpectrumHeader* header = object_data_header(o, i);
    const Region* shown = object_data_region(o, i);
    const GrRect* rect = object_data_rect(o, i);
    if (header == nullptr || shown == nullptr || rect == nullptr) return false;
    *out = *shown;
    // Only a result of 1 counts as a finished drag. On false the caller must not use the region,
    // which may already hold the displayed one.
    return mouse_define_zoom_region(header, out, rect, 0) == 1;
}

// --- scoped changes of the definition mode ------------------------------------------------

void ignore_mouse(ShellRecord*, int, int, int, int, int, int) {}

// The viewer's mouse handler does nothing for the scope; the tools read the
// pointer themselves.
class MouseHandlerSwap {
public:
    // The old handler is saved in the initialiser list, before the body replaces it. The viewer
    // has to outlive this object, since the destructor writes to it.
    explicit MouseHandlerSwap(ShellRecord* viewer) : viewer_(viewer), saved_(viewer->button_callback) {
        viewer_->button_callback = ignore_mouse;
    }
    ~MouseHandlerSwap() { viewer_->button_callback = saved_; }
    MouseHandlerSwap(const MouseHandlerSwap&) = delete;
    MouseHandlerSwap& operator=(const MouseHandlerSwap&) = delete;

private:
    ShellRecord* viewer_;
    ShellButtonCallback saved_;
};

// Only raises the flag; the definition loop sees it at its next test and leaves in the normal way.
// The state's viewer is null outside the mode, hence the check before the redraw.
void buttons_closed(ShellRecord*) {
    g_definition.done = 1;
    if (g_definition.viewer != nullptr) redraw_viewer(nullptr, g_definition.viewer, nullptr);
}

// "Multiplet 1D" for the scope.
class ButtonWindow {
public:
    explicit ButtonWindow(ShellRecord* viewer) {
        // The record is kept to recognise this very window later: open() compares it with the
        // current button shell instead of only asking whether some shell exists.
        record_ = ButtonShellOpen(viewer, kMultipletDefineTitle, multiplet_define_buttons(), nullptr, buttons_closed);
    }
    ~ButtonWindow() {
        // Without the test a window the user has already closed would be closed a second time, or
        // another button shell in its place.
        if (open()) ButtonShellClose();
    }
    // False once the window is gone (closed, or the exit button).
    bool open() const { return record_ != nullptr && ButtonShellGet() == record_; }
    ButtonWindow(const ButtonWindow&) = delete;
    ButtonWindow& operator=(const ButtonWindow&) = delete;

private:
    ShellRecord* record_ = nullptr;
};

// The crosshair over the rectangle for the scope, starting at its centre.
class ToolCrosshair {
public:
    explicit ToolCrosshair(const GrRect& r) { crosshair_start(&r, r.x + r.w / 2, r.y + r.h / 2, -1); }
    ~ToolCrosshair() { crosshair_stop(); }
    ToolCrosshair(const ToolCrosshair&) = delete;
    ToolCrosshair& operator=(const ToolCrosshair&) = delete;
};

// Empties the definition state on every way out of the command once the state has been filled, so
// that later button calls find a null object and do nothing.
class DefinitionClear {
public:
    DefinitionClear() = default;
    ~DefinitionClear() { multiplet_definition_clear(); }
    DefinitionClear(const DefinitionClear&) = delete;
    DefinitionClear& operator=(const DefinitionClear&) = delete;
};

// --- the work of the definition loop ----------------------------------------------------

// Builds the multiplet of the selected peaks, names it and appends it. 0,
// or -1 when memory ran out (nothing added).
int create_from_selection(MultipletDefinition& d) {
    ViewerObject* o = d.object;
    const int i = d.data_set;
    // The selection was sized when the mode began while the peak list may have changed since; the
    // smaller number keeps the index valid for both.
    const int n = std::min(static_cast<int>(d.selection.size()), peak_count(o, i));
    std::vector<int32_t> chosen;
    for (int k = 0; k < n; ++k)
        if (d.selection[static_cast<std::size_t>(k)] != 0) chosen.push_back(k);
    // A request without any selected peak is normal, since the click tool raises one however its
    // loop ended. Nothing is added and no name is asked for.
    if (chosen.empty()) return 0;
    Multiplet m = multiplet_from_peaks(o, i, chosen);
    // The result is ignored on purpose of the flow here: a cancelled form or a failed save of the
    // name still leads to the multiplet being added.
    ask_multiplet_name(&m);
    multiplet_build_j_info(&m);
    std::vector<Multiplet>* list = multiplet_list_ref(o, i);
    int count = 0;
    if (add_multiplet(list, &count, m, 0) != 0) return out_of_memory();
    // The state's list pointer and count are taken again from the data set; the local count is not
    // used any further.
    multiplet_definition_refresh();
    // The bytes are zeroed but the size is kept, so the next tool starts with one clear byte per
    // peak. After a failed add this is not reached and the selection stays.
    std::fill(d.selection.begin(), d.selection.end(), 0);
    redraw_overlay(d.viewer, o);
    return 0;
}

void delete_pending(MultipletDefinition& d) {
    const int k = d.delete_index;
    // The request is consumed before the checks, so an index that no longer fits the list is
    // dropped instead of being tried again after each event.
    d.delete_index = -1;
    std::vector<Multiplet>* list = multiplet_list_ref(d.object, d.data_set);
    if (list == nullptr || k >= static_cast<int>(list->size())) return;
    // The multiplets behind the erased one move down by one place, so an index taken before this
    // point is no longer valid: after erasing 2, the former 3 is 2.
    list->erase(list->begin() + k);
    multiplet_definition_refresh();
    redraw_overlay(d.viewer, d.object);
}

// Ends the definition mode after a failure.
void end_definition() { g_definition.done = 1; }

// The preview of the selected peaks: their positions and mean centre.
Multiplet peaks_preview(const MultipletDefinition& d) {
    Multiplet m;
    const PeakRecord* peaks = peak_list(d.object, d.data_set);
    const int n = std::min(static_cast<int>(d.selection.size()), peak_count(d.object, d.data_set));
    auto s = std::make_shared<std::vector<float>>();
    for (int k = 0; k < n; ++k)
        if (d.selection[static_cast<std::size_t>(k)] != 0) s->push_back(peaks[k].w2);
    std::sort(s->begin(), s->end());
    double sum = 0.0;
    for (float p : *s) sum += p;
    // The count and the centre are read from the vector before the pointer to it is moved into the
    // multiplet; afterwards s is null.
    m.n_peaks = static_cast<int32_t>(s->size());
    // An empty selection gets the centre 0 instead of a division by zero.
    m.center = s->empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(s->size()));
    m.s = std::move(s);
    return m;
}

// True when every selected multiplet has the depth of the first selected
// one (in list order).
bool depths_match(const std::vector<Multiplet>& list, const std::vector<unsigned char>& chosen) {
    // A depth of -1 means that no selected multiplet has been met yet. Selected depths 0, 0, 1
    // give false at the third, while an empty or single selection gives true.
    int depth = -1;
    for (std::size_t k = 0; k < chosen.size() && k < list.size(); ++k) {
        if (chosen[k] == 0) continue;
        if (depth < 0) depth = list[k].depth;
        else if (list[k].depth != depth) return false;
    }
    return true;
}

// Returns copies in list order, whatever the order of the clicks, so the result does not point
// into the list and stays usable when the list grows.
std::vector<Multiplet> selected_multiplets(const std::vector<Multiplet>& list,
                                           const std::vector<unsigned char>& chosen) {
    std::vector<Multiplet> out;
    for (std::size_t k = 0; k < chosen.size() && k < list.size(); ++k)
        if (chosen[k] != 0) out.push_back(list[k]);
    return out;
}

// Result of click_multiplet when the tool's loop ends.
constexpr int kClickLoopEnded = -2;

// Moves the crosshair with the pointer until a left click or the end of the
// tool's loop. The index of the data set's multiplet nearest to the click,
// -1 for a click that hits none of them, kClickLoopEnded when the loop ends.
// After a click the crosshair is erased and the caller redraws it.
int click_multiplet(MultipletDefinition& d, const GrRect& rect) {
    ViewerObject* o = d.object;
    for (;;) {
        const int code = gr_wait_event(1);
        if (ends_tool_loop(code, o, d.viewer)) return kClickLoopEnded;
        // The position is taken at the press. Moving the pointer before the release therefore does
        // not change which multiplet is hit.
        const int x = gr_pointer_x(), y = gr_pointer_y();
        crosshair_move(&rect, x, y);
        if (code != kEventNone || !gr_button1_down()) continue;
        // Waiting for the release makes one press one click; otherwise the loop would see the held
        // button again and toggle the same multiplet back.
        gr_wait_button1_up();
        crosshair_erase();
        int set = -1, k = -1;
        // The search covers the object and reports which data set it hit, so a hit in another data
        // set counts as a miss here.
        return find_nearest_multiplet(o, x, &set, &k) == 0 && set == d.data_set && k >= 0 ? k : -1;
    }
}

// The click loop of the multiplet-of-multiplets tool: toggles the
// multiplets of the data set under left clicks.
void choose_multiplets(MultipletDefinition& d, const GrRect& rect, std::vector<unsigned char>* chosen) {
    ViewerObject* o = d.object;
    const int i = d.data_set;
    for (;;) {
        const int k = click_multiplet(d, rect);
        if (k == kClickLoopEnded) return;
        const std::vector<Multiplet>* list = multiplet_list_ref(o, i);
        // A miss arrives as -1. The upper bound guards the byte vector, which was sized before the
        // loop began.
        if (k >= 0 && list != nullptr && k < static_cast<int>(chosen->size())) {
            unsigned char& flag = (*chosen)[static_cast<std::size_t>(k)];
            // The flag is flipped before the depths are compared, so that the new multiplet takes
            // part in the test. With depth 0 already chosen, a click on one of depth 1 is reported
            // and taken back. Deselecting needs no test, as it cannot create a mismatch.
            flag ^= 1;
            if (flag != 0 && !depths_match(*list, *chosen)) {
                msg_info(kMultipletDepthMismatch);
                flag = 0;
            }
            const std::vector<Multiplet> preview = selected_multiplets(*list, *chosen);
            draw_preview(d.viewer, o, i, preview.data(), static_cast<int>(preview.size()));
        }
        // Needed after a miss too, because click_multiplet erases the crosshair for every click it
        // returns.
        crosshair_redraw();
    }
}

// The click loop of the by-click tool: the peak cursor picks a peak, a
// click on it toggles its selection.
void choose_peaks(MultipletDefinition& d) {
    ViewerObject* o = d.object;
    for (;;) {
        const int code = gr_wait_event(1);
        if (ends_tool_loop(code, o, d.viewer)) return;
        int selected = 0;
        const int k = peak_cursor(d.viewer, o, kPeakCursorSelect, &selected, 0);
        // Cancelling the cursor ends the picking but leaves the selection as it is;
        // select_by_click then goes on to request the multiplet.
        if (k == kPeakCursorCancelled) return;
        // The cursor returned without a selecting click, so there is nothing to toggle.
        if (selected == 0) continue;
        if (k < 0 || k >= static_cast<int>(d.selection.size())) {
            msg_info(kMoveCloserToPeak);
            continue;
        }
        // A second click on the same peak takes it out again.
        d.selection[static_cast<std::size_t>(k)] ^= 1;
        const Multiplet preview = peaks_preview(d);
        // When the last peak has been deselected the count passed is 0, which makes draw_preview
        // restore the plain overlay.
        draw_preview(d.viewer, o, d.data_set, &preview, preview.n_peaks > 0 ? 1 : 0);
    }
}

// The record with null pointers ends the table and has to stay last. It is also part of the span
// that multiplet_define_buttons returns.
const ToolButton kButtons[] = {
    {"cb", 0x81, 0x401, "automatic definition of multiplets in region", define_multiplets_in_region},
    {"cb", 0x80, 0x401, "define multiplet by click", define_multiplet_by_click},
    {"cb", 0x7e, 0x401, "define multiplet by region", define_multiplet_by_region},
    {"cb", 0x83, 0x401, "define multiplet of multiplets", define_multiplet_of_multiplets},
    {"cb", 0x7f, 0x401, "delete multiplet", delete_multiplet},
    {"cb", 0x82, 0x401, "delete multiplets in region", delete_multiplets_in_region},
    {nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

// --- the definition state ------------------------------------------------------------------

MultipletDefinition& multiplet_definition() { return g_definition; }

// Clears first, so that each failure leaves an empty state. A null object or a data set index out
// of range also gives -1, without a message.
int multiplet_definition_fill(ShellRecord* viewer, ViewerObject* object, int i) {
    MultipletDefinition& d = g_definition;
    multiplet_definition_clear();
    if (object == nullptr || i < 0 || i >= object->data_set_count) return -1;
    try {
        // The only step that can throw comes before the object is set; a failure therefore leaves
        // the object null and no tool can run on a half-filled state.
        d.selection.assign(static_cast<std::size_t>(std::max(peak_count(object, i), 0)), 0);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    d.viewer = viewer;
    d.object = object;
    d.data_set = i;
    multiplet_definition_refresh();
    return 0;
}

// Has to run after each change of the multiplet list, since the pointers and counts here are not
// updated by themselves. The selection is neither resized nor cleared.
void multiplet_definition_refresh() {
    MultipletDefinition& d = g_definition;
    if (d.object == nullptr) return;
    d.peaks = peak_list(d.object, d.data_set);
    d.peak_count = peak_count(d.object, d.data_set);
    d.multiplets = multiplet_list_ref(d.object, d.data_set);
    d.multiplet_count = multiplet_count(d.object, d.data_set);
}

// Assigning a fresh record restores all defaults at once, including the delete index of -1, for
// which a plain zero would mean the first multiplet.
void multiplet_definition_clear() { g_definition = MultipletDefinition{}; }

int multiplet_definition_apply() {
    MultipletDefinition& d = g_definition;
    if (d.object == nullptr) return 0;
    try {
        if (d.create_request != 0) {
            // Reset before the work starts, so a failed or nested attempt does not find the same
            // request still pending.
            d.create_request = 0;
            if (create_from_selection(d) != 0) return -1;
        }
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    // Index 0 is a valid request; only a negative value means none.
    if (d.delete_index >= 0) delete_pending(d);
    return 0;
}

// --- the command ---------------------------------------------------------------------------

std::span<const ToolButton> multiplet_define_buttons() { return kButtons; }

void interactive_multiplet_define(plat::Window, void* client_data, void*) {
    auto* viewer = static_cast<ShellRecord*>(client_data);
    ViewerState* state = shell_viewer_state(viewer);
    if (state == nullptr) return;
    ViewerObject* o = check_current_object(state, state->current, kKind1D, kPlaneRuleNo3D, nullptr);
    if (o == nullptr) return;
    const int i = first_data_set_with_peaks(o);
    if (i < 0) {
        msg_info(kMultipletNoPeaks);
        return;
    }
    // Claimed before anything changes: a second definition mode is refused
    // and leaves the running one alone.
    CommandClaim claim(viewer, kCommandInteractive2, 0, true);
    if (!claim.claimed()) return;
    init_multiplet_kinds(nullptr, nullptr);
    show_multiplets(state, o, i);
    o->data_sets[i].peak_flags[0] = 1;
    mark_multiplets_changed(o, i);
    redraw_overlay(viewer, o);

    if (multiplet_definition_fill(viewer, o, i) != 0) return;
    // The order of these three objects matters. They are destroyed in reverse: the window closes
    // first, then the mouse handler returns, and the state is emptied last, so a close callback
    // still finds the state filled and its done flag is wiped afterwards.
    DefinitionClear clear;
    MouseHandlerSwap mouse(viewer);
    ButtonWindow buttons(viewer);
    if (!buttons.open()) return;
    // The click that started the command may still be held; it must not be taken as the first
    // click of the mode.
    wait_buttons_released();
    MultipletDefinition& d = g_definition;
    while (d.done == 0 && buttons.open()) {
        // The interrupt is consumed here, so that it ends this mode, including one raised inside a
        // tool, and is not still set for the next command.
        if (state->interrupt != 0) {
            state->interrupt = 0;
            break;
        }
        if (gr_wait_event(1) == kEventEscape) break;
        // The tools only leave requests in the state. The multiplet is built or deleted here,
        // after the tool has returned and released its own command claim.
        if (multiplet_definition_apply() != 0) break;
    }
    redraw_viewer(nullptr, viewer, nullptr);
}

void interactive_multiplet_define_cb(plat::Window widget, void* client_data, void* call_data) {
    interactive_multiplet_define(widget, client_data, call_data);
}

// --- the tools -----------------------------------------------------------------------------

namespace {

// The checks go from cheap to costly: drag, presence of peaks, consent to overwrite, settings,
// then the search. Each one that fails or is cancelled returns before the search starts.
void search_in_region(MultipletDefinition& d) {
    ViewerObject* o = d.object;
    const int i = d.data_set;
    CommandClaim claim(d.viewer, kCommandInteractive, kToolAllowed);
    if (!claim.claimed()) return;
    std::vector<const MultipletKind*> kinds;
    int kind_count = 0;
    init_multiplet_kinds(&kinds, &kind_count);
    Region box{};
    if (!drag_region(o, i, &box)) return;
    const PeakRecord* peaks = peak_list(o, i);
    bool any = false;
    // Stops at the first peak found, since only the existence of one matters.
    for (int k = 0; k < peak_count(o, i) && !any; ++k) any = peak_inside_range(&box, &peaks[k]) != 0;
    if (!any) {
        msg_info(kNoPeaksInRegion);
        return;
    }
    if (confirm_overwrite_in_region(d.viewer, o, i, box) != 0) return;
    double intensity_tolerance = 0.0, coupling_tolerance = 0.0, max_coupling = 0.0;
    if (multiplet_search_settings(&intensity_tolerance, &coupling_tolerance, &max_coupling) != 0) return;
    std::vector<Multiplet> found;
    int found_count = 0;
    if (multiplet_search_data_set(o, i, &box, nullptr, max_coupling, intensity_tolerance, coupling_tolerance, kinds,
                                  &found, &found_count) != 0)
        return;
    std::vector<Multiplet>* list = multiplet_list_ref(o, i);
    int count = 0;
    // A failed add ends the mode but keeps the multiplets added before it, which is why the
    // refresh and the redraw below run in both cases.
    for (const Multiplet& m : found) {
        if (add_multiplet(list, &count, m, 0) != 0) {
            out_of_memory();
            end_definition();
            break;
        }
    }
    multiplet_definition_refresh();
    redraw_overlay(d.viewer, o);
}

// Collects the selection and leaves the building to multiplet_definition_apply. If the claim is
// refused, no request is raised.
void select_by_click(MultipletDefinition& d) {
    ViewerObject* o = d.object;
    CommandClaim claim(d.viewer, kCommandInteractive, kToolAllowed);
    if (!claim.claimed()) return;
    if (const GrRect* r = object_data_rect(o, d.data_set)) pointer_to_centre(*r);
    {
        // The inner block removes the prompt as soon as the picking ends, before the request leads
        // to the name form.
        MessageLinePrompt prompt(kSelectPeaksPrompt);
        wait_buttons_released();
        choose_peaks(d);
    }
    d.create_request = 1;
}

// Removes the old multiplets of the region only after the user agrees, then marks its peaks. A
// region without peaks raises a request that create_from_selection drops.
void select_by_region(MultipletDefinition& d) {
    ViewerObject* o = d.object;
    const int i = d.data_set;
    CommandClaim claim(d.viewer, kCommandInteractive, kToolAllowed);
    if (!claim.claimed()) return;
    Region box{};
    if (!drag_region(o, i, &box)) return;
    if (confirm_overwrite_in_region(d.viewer, o, i, box) != 0) return;
    multiplet_definition_refresh();
    const PeakRecord* peaks = peak_list(o, i);
    const int n = std::min(static_cast<int>(d.selection.size()), peak_count(o, i));
    // Peaks in the region are added to the selection and none is cleared, so this relies on the
    // selection having been emptied after the previous multiplet.
    for (int k = 0; k < n; ++k)
        if (in_columns(peaks[k].w2, box)) d.selection[static_cast<std::size_t>(k)] = 1;
    d.create_request = 1;
}

void combine_by_click(MultipletDefinition& d) {
    ViewerObject* o = d.object;
    const int i = d.data_set;
    if (multiplet_count(o, i) < 2) {
        msg_info(kTwoMultipletsNeeded);
        return;
    }
    CommandClaim claim(d.viewer, kCommandInteractive, kToolAllowed);
    if (!claim.claimed()) return;
    const GrRect* rect = object_data_rect(o, i);
    if (rect == nullptr) return;
    // One byte per multiplet, indexed like the list. The list must not change while the click loop
    // runs.
    std::vector<unsigned char> chosen(static_cast<std::size_t>(multiplet_count(o, i)), 0);
    MessageLinePrompt prompt(kSelectPeaksPrompt);
    {
        pointer_to_centre(*rect);
        // The crosshair lives only in this block, so it is gone before the name form opens and
        // before the overlay is redrawn.
        ToolCrosshair crosshair(*rect);
        choose_multiplets(d, *rect, &chosen);
    }
    std::vector<Multiplet>* list = multiplet_list_ref(o, i);
    const std::vector<Multiplet> components = selected_multiplets(*list, chosen);
    // Fewer than two chosen multiplets create nothing; the redraw at the end still removes the
    // preview. The click loop has already ensured equal depths, which multiplet_of_components
    // relies on when it takes the depth of the first.
    if (components.size() > 1) {
        Multiplet m = multiplet_of_components(o, i, components);
        ask_multiplet_name(&m);
        multiplet_build_j_info(&m);
        int count = 0;
        if (add_multiplet(list, &count, m, 1) != 0) {
            out_of_memory();
            end_definition();
        }
        multiplet_definition_refresh();
    }
    redraw_overlay(d.viewer, o);
}

void delete_by_click(MultipletDefinition& d) {
    ViewerObject* o = d.object;
    const int i = d.data_set;
    CommandClaim claim(d.viewer, kCommandInteractive, kToolAllowed);
    if (!claim.claimed()) return;
    const GrRect* rect = object_data_rect(o, i);
    if (rect == nullptr) return;
    MessageLinePrompt prompt(kDeleteMultipletPrompt);
    pointer_to_centre(*rect);
    ToolCrosshair crosshair(*rect);
    for (;;) {
        const int k = click_multiplet(d, *rect);
        if (k == kClickLoopEnded) break;
        // Puts back the crosshair that the click erased, also before the loop is left with a hit.
        crosshair_redraw();
        if (k >= 0) {
            // Only the index is stored; delete_pending erases the multiplet once the definition
            // loop gets control back. Leaving the loop without a hit keeps the index at -1.
            d.delete_index = k;
            break;
        }
    }
}

void delete_in_region(MultipletDefinition& d) {
    ViewerObject* o = d.object;
    const int i = d.data_set;
    // The count tested next is a copy in the state and is renewed first.
    multiplet_definition_refresh();
    if (d.multiplet_count <= 0) {
        msg_info(kNoMultipletsDefined);
        return;
    }
    CommandClaim claim(d.viewer, kCommandInteractive, kToolAllowed);
    if (!claim.claimed()) return;
    Region box{};
    if (!drag_region(o, i, &box)) return;
    int count = 0;
    // Fails only without a list, in which case the mode cannot go on. Unlike the overwrite case,
    // the user is not asked again after the drag.
    if (remove_multiplets_in_region(multiplet_list_ref(o, i), &count, box) != 0) end_definition();
    multiplet_definition_refresh();
    redraw_overlay(d.viewer, o);
}


// Runs a tool of the running definition mode; memory running out ends the
// mode.
void run_tool(void (*tool)(MultipletDefinition&)) {
    MultipletDefinition& d = g_definition;
    if (d.object == nullptr) return;
    try {
        // The catch keeps an allocation failure from passing through the toolkit code that called
        // the button handler.
        tool(d);
    } catch (const std::bad_alloc&) {
        out_of_memory();
        end_definition();
    }
}

}  // namespace

// The handlers ignore all their arguments: the viewer, object and data set come from the
// definition state, and without a running mode run_tool returns at once.
void define_multiplets_in_region(plat::Window, void*, void*) { run_tool(search_in_region); }
void define_multiplet_by_click(plat::Window, void*, void*) { run_tool(select_by_click); }
void define_multiplet_by_region(plat::Window, void*, void*) { run_tool(select_by_region); }
void define_multiplet_of_multiplets(plat::Window, void*, void*) { run_tool(combine_by_click); }
void delete_multiplet(plat::Window, void*, void*) { run_tool(delete_by_click); }
void delete_multiplets_in_region(plat::Window, void*, void*) { run_tool(delete_in_region); }

// --- helpers of the tools ----------------------------------------------------------------

int ask_multiplet_name(Multiplet* multiplet) {
    if (multiplet == nullptr) return -1;
    const MultipletKind* kind = kind_for_lines(multiplet->n_peaks);
    char name[sizeof multiplet->name] = {};
    // The last confirmed name is the proposal; if none can be loaded, the default text takes its
    // place.
    if (settings_load(kMultipletNameKey, kMultipletNameFormat, name) != 0)
        str_copy_n(name, kMultipletDefaultName, sizeof name);
    int use_kind = 0;
    if (edit_multiplet_properties(std::span<char>(name), &use_kind, kind != nullptr ? kind->name : nullptr) != 1) {
        // Cancelling drops only the name. The result is still 0 and the caller goes on to add the
        // multiplet.
        multiplet->name[0] = '\0';
        return 0;
    }
    // A ticked toggle replaces whatever was typed. As the same buffer is saved below, the kind's
    // short name also becomes the proposal for the next multiplet.
    if (kind != nullptr && use_kind != 0) {
        str_copy_n(name, kind->short_name, sizeof name);
        multiplet->description = kind;
    }
    str_copy_n(multiplet->name, name, sizeof multiplet->name);
    return settings_save(kMultipletNameKey, kMultipletNameFormat, name);
}

int confirm_overwrite_in_region(ShellRecord* viewer, ViewerObject* object, int i, const Region& region) {
    std::vector<Multiplet>* list = multiplet_list_ref(object, i);
    if (list == nullptr) return 0;
    // With nothing to overwrite the user is not asked at all. Only the centre counts: lines at 90
    // and 130 have the centre 110, so a region from 80 to 100 does not touch that multiplet.
    if (std::none_of(list->begin(), list->end(), [&](const Multiplet& m) { return in_columns(m.center, region); }))
        return 0;
    if (ask_yes_no(kOverwriteInRegion) != 1) return -1;
    int count = 0;
    if (remove_multiplets_in_region(list, &count, region) != 0) {
        // The definition state is touched only if the object belongs to the running mode; for
        // another object the mode goes on undisturbed.
        if (g_definition.object == object) end_definition();
        return -1;
    }
    if (g_definition.object == object) multiplet_definition_refresh();
    redraw_overlay(viewer, object);
    return 0;
}

int remove_multiplets_in_region(std::vector<Multiplet>* list, int* count, const Region& region) {
    if (list == nullptr) return -1;
    std::erase_if(*list, [&](const Multiplet& m) { return in_columns(m.center, region); });
    // The caller may pass null when it does not need the new size.
    if (count != nullptr) *count = static_cast<int>(list->size());
    return 0;
}

Multiplet multiplet_from_peaks(ViewerObject* object, int i, std::span<const int32_t> indices) {
    Multiplet m;
    const PeakRecord* peaks = peak_list(object, i);
    const int total = peak_count(object, i);
    std::vector<int32_t> order;
    // Indices outside the peak list are dropped silently, so the result may have fewer lines than
    // indices given.
    for (int32_t k : indices)
        if (k >= 0 && k < total) order.push_back(k);
    // Ascending order makes consecutive differences non-negative, so the couplings below need no
    // absolute value. Peaks at equal positions keep their given order.
    std::stable_sort(order.begin(), order.end(), [peaks](int32_t a, int32_t b) { return peaks[a].w2 < peaks[b].w2; });
    const int n = static_cast<int>(order.size());
    const SpectrumHeader* header = object_data_header(object, i);
    const int32_t* data = object_data_points(object, i);
    const int points = object_data_point_count(object, i);
    m.depth = 0;
    m.n_peaks = n;
    m.peak_index = order;
    m.s = std::make_shared<std::vector<float>>();
    // Starts with a zero for each line, so that a line skipped below keeps its place and the
    // intensities stay parallel to the positions.
    m.intensity.assign(static_cast<std::size_t>(n), 0.0);
    double position_sum = 0.0;
    for (int k = 0; k < n; ++k) {
        const PeakRecord& p = peaks[order[static_cast<std::size_t>(k)]];
        m.s->push_back(p.w2);
        position_sum += p.w2;
        // Rounds halves upwards: 1023.5 becomes point 1024, and the fit window then runs from 974
        // to 1074. The window itself is not limited to the data here.
        const int at = static_cast<int>(std::floor(static_cast<double>(p.w2) + 0.5));
        // Without data, or for a line outside the points, only the fit is skipped. The line keeps
        // its position, its share in the centre and its couplings, with intensity 0.
        if (data == nullptr || at < 0 || at >= points) continue;
        // Limited to the range of int first, because converting a larger double to int is
        // undefined.
        const double start = std::clamp(std::round(p.intensity), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX));
        m.intensity[static_cast<std::size_t>(k)] = peak_lineshape_fit_single(
            header, at, static_cast<int>(start), data, nullptr, at - kLineWindow, at + kLineWindow, kLineshapeModeFit);
        m.intensity_sum += m.intensity[static_cast<std::size_t>(k)];
    }
    m.center = n > 0 ? static_cast<float>(position_sum / n) : 0.0f;
    m.n_coupling = std::max(n - 1, 0);
    // Peaks at 210, 190 and 200 are sorted to 190, 200, 210: the centre is 200 and the two
    // couplings come from 10 points each. One line or none gives no coupling.
    for (int k = 0; k + 1 < n; ++k)
        m.coupling.push_back(points_to_hz(header, (*m.s)[static_cast<std::size_t>(k + 1)] - (*m.s)[static_cast<std::size_t>(k)]));
    return m;
}

Multiplet multiplet_of_components(ViewerObject* object, int i, std::span<const Multiplet> components) {
    Multiplet m;
    const int n = static_cast<int>(components.size());
    // The early return protects the access to the first component and the division by n.
    if (n == 0) return m;
    const SpectrumHeader* header = object_data_header(object, i);
    m.depth = components[0].depth + 1;
    m.n_peaks = m.n_multiplet = n;
    m.sub.assign(components.begin(), components.end());
    m.s = std::make_shared<std::vector<float>>();
    double centre_sum = 0.0;
    for (const Multiplet& c : components) {
        m.s->push_back(c.center);
        centre_sum += c.center;
        m.intensity.push_back(c.intensity_sum);
        m.intensity_sum += c.intensity_sum;
    }
    // The plain mean of the component centres, not weighted by their intensities or line counts.
    m.center = static_cast<float>(centre_sum / n);
    m.n_coupling = n - 1;
    // The components keep the caller's order, which need not be ascending, so the absolute value
    // is needed: centres 120 and 100 give the coupling of 20 points, not of -20.
    for (int k = 0; k + 1 < n; ++k)
        m.coupling.push_back(points_to_hz(
            header, std::fabs((*m.s)[static_cast<std::size_t>(k + 1)] - (*m.s)[static_cast<std::size_t>(k)])));
    return m;
}
