/*
 * Runs an interactive session in which a pattern's boxes are integrated on one data set and shown
 * as percentages. The menu command lets the user pick a pattern and a reference box, then
 * pattern_explore integrates the boxes, writes the percentages into the items' labels and enters
 * the event loop. An ExploreSession on the stack of pattern_explore holds the shared state, and
 * popup handlers reach it through running(). An edit of a box's bounds is followed by a new
 * integration and then a redraw, in that order, because the drawing shows the labels. After a
 * normal end the labels are still there, and manage_results writes them to a file or clears them.
 */
#include "patterns/pattern_explore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "data/dump_lib.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "forms/edit_lib_series.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"
#include "patterns/pattern_geometry.h"
#include "patterns/pattern_menu_cmds.h"
#include "peaks/peak_define.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMenu.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_window.h"
#include "viewer/model/model_redraw.h"

namespace {

// One step up multiplies by 1.1 and one step down by 1 / 1.1, so a "+" followed by a "-" restores
// the factor up to rounding.
constexpr float kScaleStep = 1.1f;

// The stored count can disagree with the number of items, so loops and index checks here go
// through this clamp. A count of 5 with 3 items gives 3, and a negative count gives 0.
int box_count(const Pattern& p) { return std::clamp<int>(p.count, 0, static_cast<int>(p.items.size())); }

// The state of the running explorer, for its loop and the popup handlers.
struct ExploreSession {
    // The window, object and pattern pointers are borrowed from the caller of pattern_explore and
    // are not freed by the session.
    ShellRecord* window = nullptr;
    ViewerObject* object = nullptr;
    int i = 0;
    Pattern* pattern = nullptr;
    int reference = 0;
    ExploreIntegration args;
    // One value per box, already divided by its normalisation value but not yet multiplied by
    // factor.
    std::vector<double> integrals;
    // Percent per unit of integral. It changes during the session whenever the reference box is
    // integrated again.
    double factor = 100.0;
    std::span<const double> normalisation;
    // The box the popup was opened on, as set by explore_popup; -1 until then, which makes
    // popup_session refuse.
    int popup_box = -1;
    // What the change test compares.
    int count = 0;
    // The address of the item array at the start. A reallocation shows up here even when the
    // number of boxes is the same as before.
    const PatternItem* storage = nullptr;

    // Compares identity, not contents: new bounds, names or hidden flags do not count as a change,
    // so the session's own edits do not stop it. The null test on the header must come first
    // because the path is read through it.
    bool changed() const {
        const SpectrumHeader* h = object_data_header(object, i);
        return h == nullptr || args.path != h->path || pattern->count != count || pattern->items.data() != storage;
    }
    // Passes the address of the session's factor, so integrating the reference box changes the
    // scale for later calls too.
    int integrate(int k) {
        return explore_integrate_area(pattern, k, reference, args, integrals, &factor, normalisation);
    }
};

// Returns a reference to the pointer so that RunningSession can set it; it is null while no
// explorer runs.
ExploreSession*& running() {
    static ExploreSession* session = nullptr;
    return session;
}

// Makes the session the running one for the scope.
class RunningSession {
public:
    // Remembers the previous session and puts it back in the destructor. The session is a local of
    // pattern_explore, so without this the popup handlers would be left with a pointer to a dead
    // object on some return path.
    explicit RunningSession(ExploreSession* s) : old_(running()) { running() = s; }
    ~RunningSession() { running() = old_; }
    RunningSession(const RunningSession&) = delete;
    RunningSession& operator=(const RunningSession&) = delete;

private:
    ExploreSession* old_;
};

// An index beyond the span also leaves the value alone, so an empty span means no normalisation.
// An integral of 50 with a normalisation value of 2 becomes 25.
double normalised(double value, std::span<const double> normalisation, int k) {
    // A zero value would give an infinite percentage: the integral stays.
    if (k < static_cast<int>(normalisation.size()) && normalisation[static_cast<std::size_t>(k)] != 0.0)
        return value / normalisation[static_cast<std::size_t>(k)];
    return value;
}

// A reference integral of 250 gives 0.4, so a box with integral 50 shows 20%. A zero reference
// falls back to 100, which avoids the division and shows integrals as fractions times 100.
double factor_of(double reference_integral) { return reference_integral != 0.0 ? 100.0 / reference_integral : 100.0; }

// Integrals of the boxes of p (all, or the one-box view) on the data set.
int integrate_boxes(const Pattern& p, const ExploreIntegration& args, std::span<double> out) {
    // The three arrays run in parallel with one entry for the single data set.
    const char* files[] = {args.path.c_str(), nullptr};
    const SpectrumHeader* headers[] = {args.header};
    const std::int32_t* data[] = {args.points};
    return segment_integrate_regions(&p, files, headers, data, 1, &args.pint, out);
}

// --- the pointer ------------------------------------------------------------------------

// The data set geometry under the pointer, as the drag reads it.
struct PointerView {
    // Region and rectangle are copies taken once by load, so all positions of one drag are
    // converted with the same geometry.
    const SpectrumHeader* header = nullptr;
    Region region{};
    GrRect rect{};
    float fx = 1.0f, fy = 1.0f;

    // Must succeed before column or row is used: it refuses a zero scale factor because both
    // divide by them.
    bool load(ViewerObject* o, int i) {
        header = object_data_header(o, i);
        const Region* r = object_data_region(o, i);
        const GrRect* g = object_data_rect(o, i);
        if (header == nullptr || r == nullptr || g == nullptr) return false;
        region = *r;
        rect = *g;
        window_scale_factors(&region, &rect, &fx, &fy);
        return fx != 0.0f && fy != 0.0f;
    }
    // With first_col 50, rect.x 100 and fx 2 pixels per point, pointer x 140 gives 50 + 40 / 2 =
    // 70.
    float column(int x) const { return static_cast<float>(region.first_col) + static_cast<float>(x - rect.x) / fx; }
    float row(int y) const { return static_cast<float>(region.first_row) + static_cast<float>(y - rect.y) / fy; }
    // The ppm change of a change of points on the axis.
    float ppm_change(int axis, float points) const {
        // Subtracting the ppm value of point 0 cancels the axis offset, so a distance in points
        // becomes a shift in ppm with its sign.
        return static_cast<float>(pattern_ppm_of_point(header, axis, points) - pattern_ppm_of_point(header, axis, 0.0));
    }
};

int box_under_pointer(ExploreSession& s, int x, int y) {
    const SpectrumHeader* h = object_data_header(s.object, s.i);
    const Region* r = object_data_region(s.object, s.i);
    const GrRect* g = object_data_rect(s.object, s.i);
    return pattern_item_at_pointer(h, r, g, x, y, s.pattern);
}

void redraw(ExploreSession& s) { redraw_overlay(s.window, s.object); }

void scale_box(ExploreSession& s, int k, float factor) {
    // Callers pass the result of the hit test directly; a miss is negative and ends here without
    // effect.
    if (k < 0 || k >= box_count(*s.pattern)) return;
    pattern_item_scale(s.pattern, k, factor);
    // Integrates before the redraw, so the overlay shows the percentage that belongs to the new
    // size.
    s.integrate(k);
    redraw(s);
}

// Box k follows the pointer while the left button is held.
void drag_box(ExploreSession& s, int k, int x, int y) {
    PointerView view;
    if (!view.load(s.object, s.i)) return;
    // A column axis of 2 marks a 2D data set, where columns move the w2 bounds and rows the w1
    // bounds. Otherwise vertical movement is ignored and only the w2 bounds shift.
    const bool two_d = pattern_column_axis(view.header) == 2;
    const int col_axis = pattern_column_axis(view.header);
    // The drag works with differences from the last handled position, so the box keeps its offset
    // to the pointer instead of jumping to it.
    float last_col = view.column(x), last_row = view.row(y);
    for (;;) {
        const int code = gr_wait_event(1);
        const int px = gr_pointer_x(), py = gr_pointer_y();
        // Negative pointer coordinates are skipped without updating the last position, so the box
        // catches up when valid ones return. The box count is tested again because events are
        // processed between two moves.
        if (px >= 0 && py >= 0 && k < box_count(*s.pattern)) {
            const float col = view.column(px), row = view.row(py);
            const float dc = col - last_col, dr = two_d ? row - last_row : 0.0f;
            if (dc != 0.0f || dr != 0.0f) {
                PatternItem& it = s.pattern->items[static_cast<std::size_t>(k)];
                // The same shift goes to the high and the low bound, which keeps the width of the
                // box.
                const float w2 = view.ppm_change(col_axis, dc);
                it.w2_high += w2;
                it.w2_low += w2;
                if (two_d) {
                    const float w1 = view.ppm_change(1, dr);
                    it.w1_high += w1;
                    it.w1_low += w1;
                }
                last_col = col;
                last_row = row;
                s.integrate(k);
                redraw(s);
            }
        }
        // Tested after the move, so the movement that came with the button release is still
        // applied. ESC here ends the drag only; the explorer's loop goes on.
        if (!gr_button1_down() || code == kEventEscape) return;
    }
}

// The loop of the explorer: 0 when the user ends it, -1 on a change from
// outside.
int explore_loop(ExploreSession& s) {
    for (;;) {
        // Catches changes made by the work of the previous round, such as a popup handler, before
        // waiting again.
        if (s.changed()) {
            msg_info(kExploreChanged);
            return -1;
        }
        const int code = gr_wait_event(1);
        // The wait may let other commands run, so the state is tested again before the event is
        // applied to the pattern or the data set.
        if (s.changed()) {
            msg_info(kExploreChanged);
            return -1;
        }
        if (code == kEventEscape || code == 'e') return 0;
        const int x = gr_pointer_x(), y = gr_pointer_y();
        // The wheel rescales the data sets themselves, so the whole object is drawn again and not
        // just the overlay.
        if (const int steps = gr_wheel_delta(); steps != 0) {
            model_wheel_scale_data_sets(s.object, x, y, steps);
            draw_object(s.window, object_index(shell_viewer_state(s.window), s.object));
        } else if (gr_button3_down()) {
            // The pointer is read again after the release, so the popup belongs to the box where
            // the button was let go, not where it was pressed.
            gr_wait_button3_up();
            const int px = gr_pointer_x(), py = gr_pointer_y();
            const int k = box_under_pointer(s, px, py);
            if (k >= 0) explore_popup(s.window, s.object, s.pattern, px, py, k);
        } else if (code == '+' || code == '-') {
            // The keys act on the box under the pointer; there is no selected box to keep track
            // of.
            scale_box(s, box_under_pointer(s, x, y), code == '+' ? kScaleStep : 1.0f / kScaleStep);
        } else if (code == kEventNone && gr_button1_down()) {
            const int k = box_under_pointer(s, x, y);
            // A press outside the boxes is waited out. Otherwise the next round would still see
            // the button down and start a drag as soon as the pointer crossed a box.
            if (k >= 0)
                drag_box(s, k, x, y);
            else
                gr_wait_button1_up();
        }
    }
}

// --- the popup ----------------------------------------------------------------------------

// The running explorer's session with a box for the popup handlers.
ExploreSession* popup_session() {
    // The stored box is checked against the present count, since a handler runs later than the hit
    // test that chose the box. Null tells the handler to do nothing.
    ExploreSession* s = running();
    if (s == nullptr || s->popup_box < 0 || s->popup_box >= box_count(*s->pattern)) return nullptr;
    return s;
}

void toggle_staggered_cb(plat::Window, void*, void*) {
    if (ExploreSession* s = popup_session()) {
        // This option belongs to the object, not to a box, and needs a redraw but no integration.
        s->object->pattern_options.staggered = s->object->pattern_options.staggered ? 0 : 1;
        redraw(*s);
    }
}
void larger_cb(plat::Window, void*, void*) {
    if (ExploreSession* s = popup_session()) scale_box(*s, s->popup_box, kScaleStep);
}
void smaller_cb(plat::Window, void*, void*) {
    if (ExploreSession* s = popup_session()) scale_box(*s, s->popup_box, 1.0f / kScaleStep);
}
void rename_cb(plat::Window, void*, void*) {
    ExploreSession* s = popup_session();
    if (s == nullptr) return;
    char* name = s->pattern->items[static_cast<std::size_t>(s->popup_box)].name;
    // The answer goes into its own buffer, so a cancelled dialog leaves the item's name untouched.
    char answer[kPatternTextSize + 1] = "";
    if (!ask_text("enter name", "Pattern item name", name, answer, kPatternTextSize, sizeof answer)) return;
    str_copy_n(name, answer, kPatternTextSize);
    redraw(*s);
}
void hide_cb(plat::Window, void*, void*) {
    if (ExploreSession* s = popup_session()) {
        // Only a flag is set: the box keeps its index, integral and label, and a hidden reference
        // box still defines the percentages.
        s->pattern->items[static_cast<std::size_t>(s->popup_box)].hidden = 1;
        redraw(*s);
    }
}
void show_all_cb(plat::Window, void*, void*) {
    if (ExploreSession* s = popup_session()) {
        for (int k = 0; k < box_count(*s->pattern); ++k) s->pattern->items[static_cast<std::size_t>(k)].hidden = 0;
        redraw(*s);
    }
}
void print_window_cb(plat::Window, void* window, void*) { model_print_window(static_cast<ShellRecord*>(window)); }
void copy_window_cb(plat::Window, void* window, void*) {
    model_copy_window_to_clipboard(static_cast<ShellRecord*>(window));
}

const MenuEntry* explore_popup_table() {
    // Static because the function returns its address; the empty entry closes the table.
    static const MenuEntry table[] = {
        menu_command("staggered display toggle (1D) ", 0, toggle_staggered_cb),
        menu_command("make this area larger    ", 0, larger_cb),
        menu_command("make this area smaller   ", 0, smaller_cb),
        menu_command("change name of this area ", 0, rename_cb),
        menu_command("make this area invisible ", 0, hide_cb),
        menu_command("make all areas visible   ", 0, show_all_cb),
        menu_command("save modified pattern    ", 0, save_explored_pattern_cb),
        menu_command("print                    ", 0, print_window_cb),
        menu_command("copy to clipboard        ", 0, copy_window_cb),
        MenuEntry{},
    };
    return table;
}

// --- the menu command -------------------------------------------------------------------

// The reference box from the list "select a region to normalize": the first
// chosen line, the first box when none is chosen; -1 when cancelled.
int choose_reference_box(const Pattern& p, int dimension) {
    const int n = box_count(p);
    // Sized in full before the loop, because items keeps c_str() pointers into these strings and
    // growing the vector could move them.
    std::vector<std::string> lines(static_cast<std::size_t>(n));
    std::vector<const char*> items;
    for (int k = 0; k < n; ++k) {
        const PatternItem& it = p.items[static_cast<std::size_t>(k)];
        char line[192];
        if (dimension == 2)
            std::snprintf(line, sizeof line, "region: %3.2f %3.2f %3.2f %3.2f  name: %s",
                          static_cast<double>(it.w2_high), static_cast<double>(it.w2_low),
                          static_cast<double>(it.w1_high), static_cast<double>(it.w1_low), it.name);
        else
            std::snprintf(line, sizeof line, "region: %3.2f %3.2f   name: %s", static_cast<double>(it.w2_high),
                          static_cast<double>(it.w2_low), it.name);
        lines[static_cast<std::size_t>(k)] = line;
        items.push_back(lines[static_cast<std::size_t>(k)].c_str());
    }
    // The closing null is not part of the span given to the list, which covers n entries.
    items.push_back(nullptr);
    std::vector<int> flags(static_cast<std::size_t>(n), 0);
    int count = 1;
    // An empty pattern skips the dialog and yields 0, not -1, so it is not taken for a cancelled
    // choice.
    if (n < 1) return 0;
    if (SelectList(ToplevelGet(), "select a region to normalize", nullptr,
                   std::span<const char* const>(items.data(), static_cast<std::size_t>(n)), flags, &count, {}) != 0)
        return -1;
    const auto at = std::find_if(flags.begin(), flags.end(), [](int f) { return f != 0; });
    return at == flags.end() ? 0 : static_cast<int>(at - flags.begin());
}

// The final percentages into the result file.
void write_explore_results(const Pattern& p, int dimension, const char* file, int overwrite) {
    // A private, writable copy that the file dialogue works on; the history entry and the text
    // window afterwards use this same buffer.
    char name[kFileNameSize];
    str_copy_n(name, file, sizeof name);
    // The results replace the file whole or are appended whole.
    const int rc = io_ask_write_file("", name, 0, overwrite ? "w" : "a", nullptr, [&](std::FILE* f) {
        write_text_header(f, "Pattern explore results", name);
        // The longest name sets the column width for "%-*s", so the percentages line up. Names of
        // 1 and 5 characters are both padded to 5.
        int width = 0;
        for (int k = 0; k < box_count(p); ++k)
            width = std::max(width, static_cast<int>(std::strlen(p.items[static_cast<std::size_t>(k)].name)));
        for (int k = 0; k < box_count(p); ++k) {
            const PatternItem& it = p.items[static_cast<std::size_t>(k)];
            // The 2D columns start with w1, whereas the selection list shows w2 first.
            if (dimension == 2)
                std::fprintf(f, "%8.2f %8.2f %8.2f %8.2f %-*s   %s\n", static_cast<double>(it.w1_high),
                             static_cast<double>(it.w1_low), static_cast<double>(it.w2_high),
                             static_cast<double>(it.w2_low), width, it.name, it.label.c_str());
            else
                std::fprintf(f, "%8.2f %8.2f %-*s   %s\n", static_cast<double>(it.w2_high),
                             static_cast<double>(it.w2_low), width, it.name, it.label.c_str());
        }
        return true;
    });
    // Any result other than 1 means there is no finished file to list in the history or to show.
    if (rc != 1) return;
    file_history_add(name, "Pattern Explorer result file");
    show_text_window(name, 0, -1);
}

// The form "Manage pattern explore results" and what it asks for.
void manage_results(Pattern* p, int dimension) {
    char file[kFileNameSize] = "pat_explore_results.txt";
    char text[kSettingsTextSize] = "";
    // A return of 0 means the setting was found; otherwise the default name above stays.
    if (settings_load("pattern_explore_result_file", "%s", text) == 0) str_copy_n(file, text, sizeof file);
    int display = 0, save = 0, overwrite = 0;
    // All three flags are reset together on failure, so a partly read setting cannot leave a
    // mixture.
    if (settings_load("pattern_explore_result", "%d %d %d", &display, &save, &overwrite) != 0)
        display = save = overwrite = 0;
    // A cancelled form stores no settings, writes no file and leaves the labels as they are.
    if (edit_result_output(&display, &save, file, &overwrite)) {
        settings_save("pattern_explore_result_file", "%s", file);
        settings_save("pattern_explore_result", "%d %d %d", display, save, overwrite);
        // Must come before the labels are cleared below, since the writer takes the percentages
        // from them.
        if (save) write_explore_results(*p, dimension, file, overwrite);
        if (!display)
            for (int k = 0; k < box_count(*p); ++k) p->items[static_cast<std::size_t>(k)].label.clear();
    }
    // Set whether or not the form was accepted, because the boxes may have been edited during the
    // session.
    p->modified = 1;
}

}  // namespace

void explore_write_labels(Pattern* p, std::span<const double> integrals, double factor) {
    if (p == nullptr) return;
    // Stops at the shorter of the two sequences. An integral of 0.125 with factor 400 becomes
    // "50.000%".
    for (int k = 0; k < box_count(*p) && k < static_cast<int>(integrals.size()); ++k) {
        char text[64];
        std::snprintf(text, sizeof text, "%5.3f%%", integrals[static_cast<std::size_t>(k)] * factor);
        p->items[static_cast<std::size_t>(k)].label = text;
    }
}

int explore_integrate_area(Pattern* p, int k, int reference, const ExploreIntegration& args,
                           std::span<double> integrals, double* factor, std::span<const double> normalisation) {
    // integrals must already have an entry for box k; it is written in place and not extended.
    if (p == nullptr || factor == nullptr || k < 0 || k >= box_count(*p) || k >= static_cast<int>(integrals.size()))
        return -1;
    // A one-box view of the pattern with its dimension.
    Pattern one{};
    str_copy_n(one.name, p->name, sizeof one.name);
    one.dim = p->dim;
    one.count = 1;
    one.capacity = 1;
    // The box is copied, so the integration works on a pattern of its own and the other boxes take
    // no part.
    one.items = {p->items[static_cast<std::size_t>(k)], PatternItem{}};
    double value = 0.0;
    // Returning here leaves the old integral, factor and label in place.
    if (integrate_boxes(one, args, std::span<double>(&value, 1)) < 1) return -1;
    integrals[static_cast<std::size_t>(k)] = normalised(value, normalisation, k);
    // All percentages depend on the reference integral. If it grows from 200 to 250, the factor
    // drops from 0.5 to 0.4 and an unchanged box with integral 100 goes from 50% to 40%.
    if (k == reference) {
        *factor = factor_of(integrals[static_cast<std::size_t>(k)]);
        explore_write_labels(p, integrals, *factor);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%5.3f%%", integrals[static_cast<std::size_t>(k)] * *factor);
        p->items[static_cast<std::size_t>(k)].label = text;
    }
    return 0;
}

int pattern_explore(ShellRecord* window, Pattern* pattern, ViewerObject* object, int i, int reference, double factor,
                    std::span<const double> normalisation) {
    const SpectrumHeader* header = object_data_header(object, i);
    if (window == nullptr || pattern == nullptr || header == nullptr) return -1;
    ExploreSession s;
    s.window = window;
    s.object = object;
    s.i = i;
    s.pattern = pattern;
    s.reference = reference;
    s.normalisation = normalisation;
    // Count and item address are recorded as the baseline for changed(), so the item array must
    // not be resized after this point.
    s.count = pattern->count;
    s.storage = pattern->items.data();
    // The path is copied as text, so changed() still has the starting value to compare with when
    // the object later shows other data.
    s.args.path = header->path;
    s.args.header = header;
    s.args.points = object_data_points(object, i);
    session_file_path(s.args.pint.protocol_name, sizeof s.args.pint.protocol_name, kExploreProtocolFile);
    str_copy_n(s.args.pint.protocol_mode, "w", sizeof s.args.pint.protocol_mode);
    s.args.pint.multiplicator = 1.0f;
    const int n = box_count(*pattern);
    try {
        // One entry for each box up front, as explore_integrate_area refuses an index beyond the
        // end.
        s.integrals.assign(static_cast<std::size_t>(n), 0.0);
    } catch (const std::bad_alloc&) {
        out_of_memory();
        reset_command(window);
        return -1;
    }

    for (int k = 0; k < n; ++k) pattern->items[static_cast<std::size_t>(k)].label.clear();
    // A null-terminated list with this one pattern, so that it is the one displayed on the object.
    Pattern* shown[2] = {pattern, nullptr};
    set_displayed_patterns(object, shown, 0, object->pattern_options.margin_w2, object->pattern_options.margin_w1);
    while (gr_button1_down() || gr_button3_down()) gr_wait_event(1);

    std::vector<int> colours(static_cast<std::size_t>(n), 0);
    gr_colour_cycle(colours);
    for (int k = 0; k < n; ++k) pattern->items[static_cast<std::size_t>(k)].colour = colours[static_cast<std::size_t>(k)];
    ObjectPatternOptions& options = object->pattern_options;
    options.result_display = 1;
    options.show_as_peak = 1;
    options.show_area_names = 1;

    // An empty pattern skips the integration and still enters the loop; otherwise fewer than one
    // integrated box ends the command.
    if (n > 0 && integrate_boxes(*pattern, s.args, s.integrals) < 1) {
        msg_info("unable to integrate");
        options.result_display = 0;
        return -1;
    }
    for (int k = 0; k < n; ++k)
        s.integrals[static_cast<std::size_t>(k)] = normalised(s.integrals[static_cast<std::size_t>(k)], normalisation, k);
    // A caller's factor of 50 gives 2% per unit of integral. It holds until the reference box is
    // moved or scaled, which replaces it with one from that integral.
    if (factor != 0.0)
        s.factor = 100.0 / factor;
    else
        s.factor = factor_of(reference >= 0 && reference < n ? s.integrals[static_cast<std::size_t>(reference)] : 0.0);
    explore_write_labels(pattern, s.integrals, s.factor);
    draw_object(window, object_index(shell_viewer_state(window), object));

    // Set up only once integrals and labels exist. The three guards are undone in reverse order on
    // return, while the session they depend on is still alive.
    RunningSession current(&s);
    ShellInputBlock input(window);
    MessageLinePrompt prompt(kExplorePrompt);
    const int result = explore_loop(s);
    // Only the display option goes off; the label texts stay for manage_results.
    if (result == 0) options.result_display = 0;
    return result;
}

void explore_popup(ShellRecord* window, ViewerObject* object, Pattern* pattern, int x, int y, int k) {
    ExploreSession* s = running();
    // Ignores a call for another object or pattern than the running session's, whose integrals
    // would not match.
    if (s == nullptr || s->object != object || s->pattern != pattern || k < 0 || k >= box_count(*pattern)) return;
    // Must be set before the menu appears, since the handlers read the box from the session.
    s->popup_box = k;
    model_show_object_popup(window, x, y, explore_popup_table(), s, nullptr);
}

void save_explored_pattern_cb(plat::Window, void*, void*) {
    // Needs the session but no box, so it does not go through popup_session. The boxes are written
    // with their current bounds.
    ExploreSession* s = running();
    if (s == nullptr) return;
    char file[kFormPathSize] = "";
    int append = 0;
    if (ask_pattern_output(file, nullptr, &append) < 0) return;
    Pattern* list[] = {s->pattern};
    if (pattern_file_write(list, 1, file, append) != 1) {
        file_error("error updating pattern file", file);
        return;
    }
    file_history_add(file, "Pattern file (pattern explore)");
}

void explore_pattern_cb(plat::Window widget, void* client, void*) {
    auto* window = static_cast<ShellRecord*>(client);
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr) return;
    // Checked before any dialog opens, so the user is not asked for a pattern when the current
    // object does not qualify.
    if (check_current_object(state, state->current, kKind1D | kKind2D, kPlaneRuleNo3D, nullptr) == nullptr) return;
    if (pattern_pool_count() < 1) {
        int choice = 0;
        if (!ask_available_options(&choice)) return;
        if (choice == 0)
            open_pattern_file_cb(widget, client, nullptr);
        else if (choice == 1)
            define_new_pattern_cb(widget, client, nullptr);
        else
            return;
    }
    // Looked up again because the dialogs above may have changed the current object.
    ViewerObject* object = check_current_object(state, state->current, kKind1D | kKind2D, kPlaneRuleNo3D, nullptr);
    if (object == nullptr) return;
    Pattern* chosen[2] = {nullptr, nullptr};
    if (select_patterns(nullptr, 0, chosen, 1) < 1 || chosen[0] == nullptr) return;
    Pattern* p = chosen[0];
    CommandClaim claim(window, kCommandInteractive2, kCommandBusy | kCommandInteractive, true);
    if (!claim.claimed()) return;
    // kKindFlag is masked out before the comparison, so a 1D object is recognised with or without
    // it.
    const int dimension = (object->kind & ~kKindFlag) == kKind1D ? 1 : 2;
    const int reference = choose_reference_box(*p, dimension);
    if (reference < 0) return;
    // Factor 0 makes the chosen box 100%, and the empty span means no normalisation. The results
    // form follows only a session the user ended, not one stopped by a failure or an outside
    // change.
    if (pattern_explore(window, p, object, 0, reference, 0.0, {}) == 0) manage_results(p, dimension);
    claim.release();
    draw_object(window, object_index(state, object));
}
