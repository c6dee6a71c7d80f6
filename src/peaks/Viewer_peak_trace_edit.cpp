// Drawing of the peak-trace links over the overlaid spectra and their
// editing by hand: single links by clicks with two spectra, whole traces by
// keys with more.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "display/plot_common.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "peaks/Viewer_peak.h"
#include "peaks/Viewer_peak_trace.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"


namespace {

// The hook goes before the record is freed, so no later redraw calls a trace overlay for an object
// without a record.
void drop_record(ViewerObject* o) {
    o->overlay_hook = nullptr;
    set_trace_record(o, nullptr);
}

// The data rectangle of data set i relative to the object (its overlay
// layer's coordinates).
GrRect layer_rect(const ViewerObject* o, int i) {
    // An object at x 100 with its data set at x 140 gives a layer x of 40. Code that draws
    // straight on the window, such as mark(), must not use this rectangle.
    GrRect r = o->data_sets[i].rect;
    r.x -= o->rect.x;
    r.y -= o->rect.y;
    return r;
}

// Where a peak lies in a rectangle showing the region.
void peak_point(const Region* region, const GrRect* rect, const PeakRecord* peak, int* x, int* y) {
    float fx = 1.0f, fy = 1.0f;
    // The region's first column and row are taken off before scaling: with first_col 100, a scale
    // of 2 and a rectangle at x 10, a peak at w2 150 lands at x 110.
    window_scale_factors(region, rect, &fx, &fy);
    *x = rect->x + static_cast<int>((peak->w2 - static_cast<float>(region->first_col)) * fx);
    *y = rect->y + static_cast<int>((peak->w1 - static_cast<float>(region->first_row)) * fy);
}

}  // namespace

// --- the check and the drawing -----------------------------------------------------------

int check_trace_record(ViewerObject* o, int verbose) {
    // A null object or a missing record ends in -1 without a message, even with verbose, so a
    // caller that needs one must show its own.
    if (o == nullptr) return -1;
    PeakTraceRecord* r = trace_record(o);
    if (r == nullptr) return -1;
    // When the number of data sets differs the loop below does not run, and the record is dropped
    // without a message.
    bool fits = r->data_sets == o->data_set_count;
    for (int i = 0; fits && i < o->data_set_count && i < r->data_sets; ++i) {
        char shown[kTraceNameSize];
        // The name is cut to the size of the record's name fields before the comparison, and a
        // null name counts as empty.
        std::snprintf(shown, sizeof shown, "%s", data_set_name(o, i) != nullptr ? data_set_name(o, i) : "");
        char text[1024];
        // Links are plain positions in the peak lists, so a changed count means that the entries
        // may name other peaks or none.
        if (peak_count(o, i) != r->counts[i]) {
            std::snprintf(text, sizeof text,
                          "Error: number of peaks inconsistent\nspectrum              : %s\npeaks on disk         : "
                          "%d\npeaks in result table : %d",
                          shown, peak_count(o, i), r->counts[i]);
            fits = false;
        } else if (std::strcmp(shown, r->names[i]) != 0) {
            std::snprintf(text, sizeof text, "Different spectrum appeared\n%d. on display: %s\n%d. in table:   %s", i,
                          shown, i, r->names[i]);
            fits = false;
        }
        // Both branches that clear fits have filled text, and the loop ends at the first mismatch,
        // so one message at most appears.
        if (!fits && verbose) msg_info(text);
    }
    if (fits) return 0;
    drop_record(o);
    return -1;
}

// Each end is tested against its own region. The line needs both ends inside, while with highlight
// a visible end still gets its mark: a square for peak_a, a circle for peak_b. Any null pointer
// draws nothing.
void draw_trace_link(const Region* region_a, const GrRect* rect_a, const PeakRecord* peak_a, const Region* region_b,
                     const GrRect* rect_b, const PeakRecord* peak_b, int colour, int plot_flag, int highlight,
                     int colour_a, int colour_b) {
    if (region_a == nullptr || rect_a == nullptr || peak_a == nullptr || region_b == nullptr || rect_b == nullptr ||
        peak_b == nullptr)
        return;
    // One set of calls serves plot and screen output; clipping and flushing are done for the
    // screen alone.
    auto set_colour = plot_flag ? plot_set_colour : gr_set_colour;
    auto move_to = plot_flag ? plot_move_to : gr_move_to;
    auto line_to = plot_flag ? plot_line_to : gr_line_to;
    auto fill_rect = plot_flag ? plot_fill_rect : gr_fill_rect;
    auto filled_circles = plot_flag ? plot_filled_circles : gr_filled_circles;
    set_colour(colour);
    if (!plot_flag) gr_set_clip(rect_a->x, rect_a->y, rect_a->x + rect_a->w, rect_a->y + rect_a->h);
    bool start = false;
    if (peak_inside_region_2d(region_a, peak_a)) {
        int x = 0, y = 0;
        peak_point(region_a, rect_a, peak_a, &x, &y);
        if (highlight) {
            set_colour(colour_a);
            fill_rect(x - 5, y - 5, x + 5, y + 5);
            set_colour(colour);
        }
        move_to(x, y);
        // Without a start point the second half must not draw a line, as it would begin wherever
        // the last drawing ended.
        start = true;
    }
    if (peak_inside_region_2d(region_b, peak_b)) {
        int x = 0, y = 0;
        peak_point(region_b, rect_b, peak_b, &x, &y);
        if (start) line_to(x, y);
        if (highlight) {
            set_colour(colour_b);
            const int32_t xs[1] = {x}, ys[1] = {y};
            filled_circles(xs, ys, 1, 5);
            set_colour(colour);
        }
    }
    if (!plot_flag) {
        gr_clip_off(0, 0, g_draw_geometry.width, g_draw_geometry.height);
        gr_flush();
    }
}

// Row k points back to data set k - 1, so each trace is followed from a peak of the last data set
// towards the first. With three data sets, at(2, 7) = 4 and at(1, 4) = 2 give the chain 2, 4, 7.
void draw_trace_links(ViewerObject* o, int highlight) {
    PeakTraceRecord* r = trace_record(o);
    if (r == nullptr || r->data_sets < 2) return;
    const int n = r->data_sets;
    gr_set_line_width(2);
    std::vector<int> chain(static_cast<std::size_t>(n), -1);
    const int last = n - 1;
    // The stride limits m as well, because m is used as a column of the links table.
    for (int m = 0; m < std::min(peak_count(o, last), r->stride); ++m) {
        std::fill(chain.begin(), chain.end(), -1);
        chain[static_cast<std::size_t>(last)] = m;
        for (int k = last; k >= 1; --k) {
            const int p = chain[static_cast<std::size_t>(k)];
            const int q = trace_index(r->at(k, p));
            // q becomes the column in the next row and an index into a peak list, so it must lie
            // below both limits. A break leaves the earlier chain entries at -1.
            if (q < 0 || q >= peak_count(o, k - 1) || q >= r->stride) break;
            chain[static_cast<std::size_t>(k - 1)] = q;
        }
        // Drawing starts at data set 0 and stops at the first gap. A chain broken on the way back,
        // such as -1, 4, 7, therefore draws nothing, not even its intact link from 4 to 7.
        for (int k = 0; k + 1 < n && chain[static_cast<std::size_t>(k)] >= 0 && chain[static_cast<std::size_t>(k + 1)] >= 0;
             ++k) {
            const GrRect a = layer_rect(o, k), b = layer_rect(o, k + 1);
            draw_trace_link(object_data_region(o, k), &a, &peak_list(o, k)[chain[static_cast<std::size_t>(k)]],
                            object_data_region(o, k + 1), &b, &peak_list(o, k + 1)[chain[static_cast<std::size_t>(k + 1)]],
                            gr_foreground_colour(), 0, highlight, data_set_color(o, k), data_set_color(o, k + 1));
        }
    }
    gr_set_line_width(0);
}

void trace_overlay_plain(ShellRecord*, ViewerObject* o) {
    if (check_trace_record(o, 0) == 0) draw_trace_links(o, 0);
}

void trace_overlay_marked(ShellRecord*, ViewerObject* o) {
    if (check_trace_record(o, 1) == 0) draw_trace_links(o, 1);
}

// --- editing ---------------------------------------------------------------------------------

namespace {

constexpr const char kKeysPrompt[] = "type a to add or d to delete a peak trace, to exit click right button";
constexpr const char kClicksPrompt[] = "Add or Delete links: Click left button at a peak. to exit click right";
constexpr const char kNewLinkPrompt[] = "Click to peak in other spectrum to get new link, to exit click right";
constexpr const char kOtherEndPrompt[] = "Click at other end of this link, to exit click right";
constexpr const char kAgainPrompt[] = "Add/Delete links: Click left button at a peak rectangle";

// A data_set of -1 means that no end has been chosen.
struct PeakEnd {
    int data_set = -1;
    int peak = -1;
};

// Holds the state of one editing session. The record is looked up again through record() instead
// of being kept as a pointer, because a failed check during a redraw can free it.
struct LinkEditor {
    ShellRecord* shell = nullptr;
    ViewerObject* object = nullptr;
    // Set by any edit and not cleared when a second edit undoes the first, so the question about
    // accepting still comes up.
    bool changed = false;

    PeakTraceRecord* record() const { return trace_record(object); }

    // A full redraw of the object; false when the record went away.
    bool redraw() {
        // Callers must stop editing on false, since apply_trace, has_link and toggle use the
        // record without a null test.
        draw_object(shell, object_index(shell_viewer_state(shell), object));
        return record() != nullptr;
    }
    // The highlight mark of a chosen peak, on the window.
    void mark(const PeakEnd& end) {
        // Draws on the window, hence object_data_rect and not layer_rect. An end outside the peak
        // list is ignored.
        const int i = end.data_set;
        const PeakRecord* p = peak_list(object, i);
        if (p == nullptr || end.peak < 0 || end.peak >= peak_count(object, i)) return;
        int x = 0, y = 0;
        peak_point(object_data_region(object, i), object_data_rect(object, i), &p[end.peak], &x, &y);
        gr_set_colour(gr_highlight_colour());
        const int32_t xs[1] = {x}, ys[1] = {y};
        gr_filled_circles(xs, ys, 1, 4);
        gr_flush();
    }
    static bool ends(int code) { return code == kEventEscape || gr_button3_down() != 0; }
    static bool left_click(int code) { return code == kEventNone && gr_button1_down() != 0; }
    // The peak nearest to the pointer after a left click.
    PeakEnd clicked() {
        PeakEnd end;
        const int x = gr_pointer_x(), y = gr_pointer_y();
        // The pointer is read before the wait, so moving the mouse with the button held does not
        // change the pick. Waiting for the release keeps one press from counting as two clicks,
        // and a failed search resets both fields.
        if (find_nearest_peak(object, x, y, &end.data_set, &end.peak, 1) != 0) end = PeakEnd{};
        gr_wait_button1_up();
        return end;
    }

    // One complete selection of a peak per data set; false when abandoned.
    bool select_trace(std::vector<int>& chosen) {
        const int n = object->data_set_count;
        chosen.assign(static_cast<std::size_t>(n), -1);
        int missing = n;
        while (missing > 0) {
            char prompt[96];
            std::snprintf(prompt, sizeof prompt, "click left button at %d peaks (in different spectra)", missing);
            show_attention(prompt);
            const int code = gr_wait_event(1);
            // The right button must be up before returning: edit_by_keys goes on after an
            // abandoned selection and would take the same press as the end of all editing.
            if (ends(code)) {
                char text[64];
                std::snprintf(text, sizeof text, "selection of %d peaks incomplete", n);
                msg_info(text);
                while (gr_button3_down()) gr_wait_event(1);
                return false;
            }
            if (!left_click(code)) continue;
            const PeakEnd end = clicked();
            if (end.data_set < 0 || end.data_set >= n) continue;
            mark(end);
            // A second click in the same data set replaces the peak without lowering the count.
            // With three data sets, clicks in 0, 0 and 2 leave one missing.
            if (chosen[static_cast<std::size_t>(end.data_set)] < 0) --missing;
            chosen[static_cast<std::size_t>(end.data_set)] = end.peak;
            std::printf("spectrum %d, peak %d\n", end.data_set, end.peak);
        }
        return true;
    }
    // Needs a complete selection, as select_trace delivers when it returns true: a -1 in chosen
    // would index outside the table.
    void apply_trace(int key, const std::vector<int>& chosen) {
        PeakTraceRecord* r = record();
        const int n = object->data_set_count;
        // All columns are tested before the first write, so a trace is changed as a whole or not
        // at all.
        for (int k = 0; k < n; ++k)
            if (chosen[static_cast<std::size_t>(k)] >= r->stride) return;
        if (key == 'd') {
            // Deleting clears the backward entry of each chosen peak, whether or not the chosen
            // peaks were linked to each other, and ends the trace in row 0.
            for (int k = 0; k < n; ++k) r->at(k, chosen[static_cast<std::size_t>(k)]) = -1;
        } else {
            // Choosing 2, 4, 7 stores 4 in at(2, 7), 2 in at(1, 4) and 2 in at(0, 2), each with
            // the manual bit. The 4 becomes 0x40000004, which trace_index turns back into 4.
            for (int k = n - 1; k >= 1; --k)
                r->at(k, chosen[static_cast<std::size_t>(k)]) = chosen[static_cast<std::size_t>(k - 1)] | kTraceManualBit;
            r->at(0, chosen[0]) = chosen[0] | kTraceManualBit;
        }
        changed = true;
    }
    void edit_by_keys() {
        for (;;) {
            show_attention(kKeysPrompt);
            const int code = gr_wait_event(1);
            if (ends(code)) return;
            if (code != 'a' && code != 'd') continue;
            std::vector<int> chosen;
            if (!select_trace(chosen)) continue;
            apply_trace(code, chosen);
            if (!redraw()) return;
        }
    }

    // Whether the end already has a link.
    bool has_link(const PeakEnd& end) const {
        const PeakTraceRecord* r = record();
        // Links are stored on the side of data set 1, so an end there reads its own column, while
        // an end in data set 0 has to be searched for along row 1. The answer selects the next
        // prompt and does not limit the edit.
        if (end.data_set == 1) return end.peak < r->stride && trace_index(r->at(1, end.peak)) >= 0;
        for (int m = 0; m < r->stride; ++m)
            if (trace_index(r->at(1, m)) == end.peak) return true;
        return false;
    }
    void toggle(const PeakEnd& first, const PeakEnd& second) {
        PeakTraceRecord* r = record();
        // The ends may be clicked in either order; sorting them here lets the rest work on row 1
        // alone.
        const PeakEnd& b = first.data_set == 1 ? first : second;  // the end in the second data set
        const PeakEnd& a = first.data_set == 1 ? second : first;
        if (b.peak >= r->stride) return;
        int32_t& entry = r->at(1, b.peak);
        const int32_t before = entry;
        // The masked comparison matches traced and manual links alike. For b 7 and a 4, an entry
        // of 4 is removed, while -1 or a link to 2 is overwritten with 4, so relinking needs no
        // delete first.
        entry = trace_index(before) == a.peak ? -1 : (a.peak | kTraceManualBit);
        std::printf(first.data_set == 1 ? "index1 (%d) = %d, link to %d (%d), table = %d\n"
                                        : "index2 (%d) = %d, link to %d (%d), table = %d\n",
                    b.peak, b.data_set, a.peak, a.data_set, before);
        changed = true;
    }
    void edit_by_clicks() {
        show_attention(kClicksPrompt);
        PeakEnd first;
        for (;;) {
            const int code = gr_wait_event(1);
            if (ends(code)) return;
            if (!left_click(code)) continue;
            const PeakEnd end = clicked();
            if (end.data_set < 0) continue;
            if (first.data_set < 0) {
                first = end;
                mark(first);
                show_attention(has_link(first) ? kOtherEndPrompt : kNewLinkPrompt);
                continue;
            }
            // The first end stays chosen, so the next click can still complete the link.
            if (end.data_set == first.data_set) {
                msg_info(kTraceSameSpectrum);
                continue;
            }
            mark(end);
            toggle(first, end);
            // The redraw shows the changed links; the pending end is then reset so that the next
            // click starts a new pair.
            if (!redraw()) return;
            show_attention(kAgainPrompt);
            first = PeakEnd{};
        }
    }
    void run(int two) {
        // The first redraw shows the highlighted links. The left button must then be released, or
        // a press still held from starting the command would count as a pick.
        if (!redraw()) return;
        while (gr_button1_down()) gr_wait_event(1);
        // Click editing handles row 1 alone and so fits exactly two data sets; with more, whole
        // traces are edited by key.
        if (two) edit_by_clicks();
        else edit_by_keys();
        restore_message_line();
    }
};

}  // namespace

void edit_trace_links_cb(plat::Window, void* window, void*) {
    ShellRecord* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    ViewerObject* o = check_current_object(state, state->current, kKind2D, kPlaneRuleNo3D, kTraceEditObject);
    if (o == nullptr) return;
    if (o->data_set_count < 2) {
        msg_info(kTraceEditObject);
        return;
    }
    if (o->data_set_count > kTraceMaxDataSets) {
        msg_info(kTraceTooMany);
        return;
    }
    if (check_trace_record(o, 1) != 0) {
        msg_info(kTraceEditFirst);
        return;
    }
    // The copy is taken before the hook or any link changes, so running out of memory leaves the
    // object as it was.
    PeakTraceRecord backup;
    try {
        backup = *trace_record(o);
    } catch (const std::bad_alloc&) {
        msg_info("Not enough memory to edit links");
        return;
    }
    // Set before editing so that redraws during the session show the marks and report a record
    // that no longer fits.
    o->overlay_hook = trace_overlay_marked;
    LinkEditor editor;
    editor.shell = shell;
    editor.object = o;
    {
        ShellInputBlock input(shell);
        // If the command cannot be claimed, editing is skipped and control falls through to the
        // plain hook and the redraw. Claim and input block both end with this scope, before that
        // redraw.
        CommandClaim claim(shell, kCommandInteractive, 0, true);
        if (claim.claimed()) {
            editor.run(o->data_set_count == 2 ? 1 : 0);
            // The record can have been dropped during editing; then there is nothing to write and
            // nothing to restore.
            if (editor.changed && trace_record(o) != nullptr) {
                if (ask_yes_no(kTraceAccept))
                    write_trace_results(o, 1);
                else
                    *trace_record(o) = backup;
            }
        }
    }
    // This is safe to set even when the record is gone, as the plain overlay's check then fails
    // and nothing is drawn. The redraw removes the highlight marks.
    o->overlay_hook = trace_overlay_plain;
    draw_object(shell, object_index(state, o));
}
