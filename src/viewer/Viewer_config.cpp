/*
 * Carries out the viewer's option commands: input, layout, scaling, display, correlation, output
 * folder, background colour and mouse. Such a command finds the ViewerState of its window, opens
 * with begin_command, shows a form and must reach end_command on each way out once the command has
 * begun. Confirmed values go into the ViewerState, from where they are saved, copied into the
 * objects or shown by a redraw. Scaling and display options also change the objects themselves, so
 * there the state has to be updated before the objects are.
 */
#include "viewer/Viewer_config.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "display/display_lib.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_2.h"
#include "statistics/StatViewer.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_display.h"
#include "viewer/Viewer_file.h"
#include "viewer/Viewer_layout.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_menu.h"
#include "viewer/Viewer_misc.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_ref_scale.h"
#include "viewer/Viewer_startup.h"
#include "viewer/Viewer_window.h"

namespace {

// Rack size used while the state still holds 0 for rows or columns.
constexpr int kDefaultRackRows = 12;
constexpr int kDefaultRackColumns = 8;
// Layout mode in which the user also picks the objects that are shown horizontally.
constexpr int kGeometryHorizontal = 5;
constexpr const char kPreferencesKey[] = "viewer_preferences";

bool is_soap_server_state(const ViewerState* state) {
    // Matches the name anywhere in the state's name, not just at its start. For such a state
    // input_options changes the mode but saves and rebuilds nothing.
    return std::strstr(state->name, kDataViewerStateName) != nullptr;
}

// A layout template is installed that the user may not replace: every
// template but the hyphenated run's, which marks itself as changeable.
bool layout_fixed_by_template(const ViewerState* state) {
    return special_layout(state) != nullptr && state->hyphenation_layout == 0;
}

// The settings, toolbar, menu bar and palette after a confirmed change.
void rebuild_after_change(ViewerState* state) {
    save_viewer_settings(state);
    build_toolbar_list(state);
    build_menu_bar_list(state->menu_ids);
    gr_palette_create();
}

}  // namespace

// The form works on a copy of the mode, so cancelling leaves the state as it was. The command is
// ended before the answer is looked at, which covers both outcomes.
void input_options(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    if (!state || begin_command(window, 1, 0) != 1) return;
    int mode = state->input_mode;
    const int confirmed = edit_input_options(&mode);
    end_command(window);
    if (!confirmed) return;
    state->input_mode = mode;
    if (!is_soap_server_state(state)) rebuild_after_change(state);
}

void geometry_options(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    if (!state || begin_command(window, 1, 0) != 1) return;
    // Zero counts as not set. The defaults are written into the state itself, so they stay there
    // even when the form is cancelled.
    if (state->geometry_rows == 0) state->geometry_rows = kDefaultRackRows;
    if (state->geometry_columns == 0) state->geometry_columns = kDefaultRackColumns;
    if (layout_fixed_by_template(state)) {
        msg_info("Layout of objects on screen can currently not\nbe changed !");
        end_command(window);
        return;
    }
    int mode = state->geometry_mode;
    // Only the mode goes through a copy; rows and columns are handed over as the state's own
    // fields.
    const int confirmed = edit_layout_options(&mode, &state->geometry_rows, &state->geometry_columns);
    end_command(window);
    if (!confirmed) return;
    state->geometry_mode = mode;
    // The objects are picked after the mode is stored and before the layout is rebuilt, so the new
    // placing can use their split flags.
    if (mode == kGeometryHorizontal) choose_horizontal_objects(state);
    clear_special_layout(state);
    // The old template is cleared first and the layout invalidated afterwards; the redraw at the
    // end then works with the new mode.
    place_new_object(window, -1);
    invalidate_layout(state);
    settings_save("viewer_geo_rack_info", "%d %d", state->geometry_rows, state->geometry_columns);
    rebuild_after_change(state);
    redraw_viewer(nullptr, window, nullptr);
}

void choose_horizontal_objects(ViewerState* state) {
    if (state == nullptr || state->object_count <= 0) return;
    // Entry 0 of the flags belongs to no object: object k is found at k + 1, so the first object
    // reads flags[1]. The loop below stops before this shift would leave the list.
    std::vector<int> flags(kPickFlags, 0);
    // A result of 0 leaves all split flags unchanged.
    if (pick_objects(state, flags, "Select objects to be shown horizontaly", 0) == 0) return;
    for (int k = 0; k < state->object_count && k + 1 < kPickFlags; ++k)
        if (state->objects[k]) state->objects[k]->split = flags[static_cast<std::size_t>(k) + 1] != 0 ? 1 : 0;
}

// --- scaling ---------------------------------------------------------------------------

namespace {

constexpr int kCheckNmr1d2d = 6;

// The region list of the class, seeded once from the stored scaling
// settings when it is still empty.
float* class_region_list(ViewerState* state, bool two_d) {
    // Returns a pointer into the state, so what the form changes is kept in ref_scale directly.
    RefScaleState& rs = state->ref_scale;
    float* list = two_d ? rs.regions_2d : rs.regions_1d;
    const float* stored = two_d ? state->display.scaling.region_2d : state->display.scaling.region_1d;
    // The list counts as empty only when all four values are 0. A single other value is enough to
    // keep it from being filled again.
    if (std::all_of(list, list + 4, [](float v) { return v == 0.0f; })) std::copy(stored, stored + 4, list);
    return list;
}

// The displayed range of data set i in axis units into the first words of
// the list: 1D first and last column; 2D columns (axis 2), then rows
// (axis 1).
void displayed_range_values(ViewerObject* o, int i, bool two_d, float* list) {
    const SpectrumHeader* h = object_data_header(o, i);
    const Region* r = object_data_region(o, i);
    if (h == nullptr || r == nullptr) return;
    // The conversions work on a copy, so when one of them fails the list keeps its old values and
    // is not left half changed.
    float v[4] = {list[0], list[1], list[2], list[3]};
    if (unit_point_to_value(h, 2, static_cast<float>(r->first_col), &v[0]) != 0 ||
        unit_point_to_value(h, 2, static_cast<float>(r->last_col), &v[1]) != 0)
        return;
    if (two_d && (unit_point_to_value(h, 1, static_cast<float>(r->first_row), &v[2]) != 0 ||
                  unit_point_to_value(h, 1, static_cast<float>(r->last_row), &v[3]) != 0))
        return;
    // For 1D only the first two words are replaced; the other two stay as they were.
    std::copy(v, v + (two_d ? 4 : 2), list);
}

}  // namespace

// Returns 1 when the form was confirmed and 0 when not. The values pass from the form's list to
// the stored settings and then to the object, but nothing is rescaled or drawn here;
// scaling_options does that. The object must not be null.
int edit_object_scaling(ViewerState* state, ViewerObject* o, int i) {
    const bool two_d = (o->kind & kRefScale2DKinds) != 0;
    RefScaleState& rs = state->ref_scale;
    float* list = class_region_list(state, two_d);
    if (!edit_scaling_options(&rs.mode_1d, &rs.mode_2d, list, two_d ? 2 : 1)) return 0;
    const int mode = two_d ? rs.mode_2d : rs.mode_1d;
    // In this mode the range on screen replaces the region values of the form. It has to happen
    // before the copies below, which would otherwise pass on the old region.
    if (mode == kScaleDisplayed) displayed_range_values(o, i, two_d, list);
    // The stored settings follow the form.
    state->display.scaling_mode = mode;
    std::copy(list, list + 4, two_d ? state->display.scaling.region_2d : state->display.scaling.region_1d);
    o->scaling_mode = mode;
    std::copy(list, list + kScaleRegionWords, o->scale_regions);
    return 1;
}

void scaling_options(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    if (!state || begin_command(window, 1, 4) != 1) return;
    // Also rejects a missing current object, so the code below can use o without a test.
    ViewerObject* o = check_current_object(state, state->current, kCheckNmr1d2d, kPlaneRuleNo3D, nullptr);
    if (o == nullptr) {
        end_command(window);
        return;
    }
    // A negative index, meaning no current data set, falls back to the first one.
    const int i = std::max(first_current_data_set(o), 0);
    if (edit_object_scaling(state, o, i)) {
        // The reference is set from the edited data set before the scaling is applied, because the
        // other objects are scaled against it.
        set_ref_scale_reference(window, o, i);
        apply_ref_scale(window, o, kAllObjects);
        draw_object(window, object_index(state, o));
    }
    end_command(window);
}

// --- display options -----------------------------------------------------------------------

namespace {

// The two trace modes that the dots switch exchanges; a trace in another mode keeps it.
constexpr int kTraceLine = 1;
constexpr int kTraceCircles = 6;

// The values of the display-options form.
struct DisplayChoice {
    // One set of form values, held apart from the state so that the choice before and after the
    // form can be compared. That comparison decides whether objects are touched at all.
    int file_names = 0, title = 0, info = 0, axes = 0, frame = 0, zero_line = 0, dots = 0, cursor_text = 0;
    int molecules = 0;  // 0 none, 1 upper left, 2 upper right
    int font_size = 0, line_width = 0;
    char molecule[kMoleculeNameSize] = {};
    // The molecule names are compared as text, so bytes behind the terminator make no difference.
    bool operator==(const DisplayChoice& o) const {
        return file_names == o.file_names && title == o.title && info == o.info && axes == o.axes &&
               frame == o.frame && zero_line == o.zero_line && dots == o.dots && cursor_text == o.cursor_text &&
               molecules == o.molecules && font_size == o.font_size && line_width == o.line_width &&
               std::strncmp(molecule, o.molecule, sizeof molecule) == 0;
    }
};

DisplayChoice current_display_choice(ViewerState* s) {
    ViewerDisplayOptions& d = s->display;
    // Besides reading, this brings the info switch in the state to 0 or 1. A stored 3 would
    // otherwise differ from the form's 1 and look like a change.
    if (d.info != 0) d.info = 1;
    DisplayChoice c;
    c.file_names = d.file_names;
    c.title = d.title;
    c.info = d.info;
    c.axes = d.axes_mode;
    c.frame = d.frame;
    c.zero_line = d.zero_line;
    c.dots = d.dots;
    c.cursor_text = d.cursor_text;
    // Folds two switches into one value: hidden gives 0, shown with corner 0 gives 1, shown with
    // another corner gives 2. store_display_choice splits it again.
    c.molecules = s->show_molecule == 0 ? 0 : (s->molecule_corner != 0 ? 2 : 1);
    // The font size comes from the shared drawing geometry and not from the state, so
    // store_display_choice does not write it; display_options sets it separately.
    c.font_size = g_draw_geometry.font_size_class;
    c.line_width = d.line_width;
    str_copy_n(c.molecule, s->default_molecule, sizeof c.molecule - 1);
    return c;
}

void store_display_choice(ViewerState* s, const DisplayChoice& c) {
    ViewerDisplayOptions& d = s->display;
    d.file_names = c.file_names;
    d.title = c.title;
    d.info = c.info;
    d.axes_mode = c.axes;
    d.frame = c.frame;
    d.zero_line = c.zero_line;
    d.dots = c.dots;
    d.cursor_text = c.cursor_text;
    d.line_width = c.line_width;
    // The reverse of current_display_choice: 0 becomes hidden, 1 shown with corner 0, and 2 shown
    // with corner 1.
    s->show_molecule = c.molecules != 0 ? 1 : 0;
    s->molecule_corner = c.molecules == 2 ? 1 : 0;
    str_copy_n(s->default_molecule, c.molecule, sizeof s->default_molecule - 1);
    // The molecule file looked for beside the spectra is the default name.
    str_copy_n(s->display.molecule_file, s->default_molecule, sizeof s->display.molecule_file);
}

// The attached molecule of o after a change of the molecule switches or of
// the default molecule name.
void update_attached_molecule(ShellRecord* window, ViewerState* s, ViewerObject* o, bool corner_changed) {
    // Switched off, the molecule is detached. Switched on, a changed corner detaches it first so
    // that it is attached anew at the other side; one that is still attached is kept, and an empty
    // name attaches nothing.
    if (s->show_molecule == 0) {
        detach_attached_object(s, o);
        return;
    }
    if (corner_changed) detach_attached_object(s, o);
    if (has_attached_molecule(o)) return;
    const int i = std::max(first_current_data_set(o), 0);
    const char* molecule = attached_molecule_name(o, i);
    if (molecule != nullptr && molecule[0] != '\0') attach_molecule(window, o, molecule);
}

// The traces of o after the zero-line and dots switches.
void update_traces(ViewerObject* o, const ViewerDisplayOptions& d) {
    for (int i = 0; i < o->data_set_count; ++i) {
        TraceView* t = object_1d_data(o, i);
        if (t == nullptr) continue;
        t->zero_line = d.zero_line;
        // Switching dots on turns mode 1 into 6, and switching them off turns 6 back into 1.
        if (d.dots != 0 && t->mode == kTraceLine) t->mode = kTraceCircles;
        else if (d.dots == 0 && t->mode == kTraceCircles) t->mode = kTraceLine;
        if (t->scale == 0.0f) trace_invalidate(t);
    }
}

// The display settings into one target object.
void apply_display_choice(ShellRecord* window, ViewerState* s, ViewerObject* o, const DisplayChoice& before) {
    // Expects store_display_choice to have run already: new values are read from the state, and
    // before holds the old ones for comparison.
    const ViewerDisplayOptions& d = s->display;
    const bool stat_plot = (o->kind & kKindStatPlot) != 0;
    for (int i = 0; i < o->data_set_count; ++i) {
        o->data_sets[i].legend_mode = d.file_names;
        if (stat_plot)
            if (int32_t* state = stat_plot_state(o, i)) state[4] = d.line_width;
    }
    o->title = d.title;
    o->info = d.info;
    o->cursor_text = d.cursor_text;
    o->line_width = d.line_width;
    // An object that carries an attached marker keeps its own frame setting.
    if (o->attached_marker == 0) o->frame = d.frame;
    if (!stat_plot) o->axes_mode = d.axes_mode;
    // Has to be worked out before the corner is copied into the object two lines below, after
    // which both would be equal.
    const bool corner_changed = o->molecule_corner != s->molecule_corner;
    o->show_molecule = s->show_molecule;
    o->molecule_corner = s->molecule_corner;
    const bool name_changed = std::strncmp(before.molecule, s->default_molecule, kMoleculeNameSize) != 0;
    if (name_changed) {
        // Each data set looks for its molecule file again, since the search depends on the default
        // name that has just changed.
        for (int i = 0; i < o->data_set_count; ++i) {
            char* molecule = attached_molecule_name(o, i);
            const SpectrumHeader* h = object_data_header(o, i);
            if (molecule != nullptr && h != nullptr)
                find_spectrum_molecule_file(&s->display, h, molecule, static_cast<int>(kMoleculeNameSize));
        }
    }
    // The state is read back as a form value here, so a change of either molecule switch is
    // noticed with one comparison.
    if (name_changed || before.molecules != current_display_choice(s).molecules) {
        update_attached_molecule(window, s, o, corner_changed);
        invalidate_layout(s);
    }
    update_traces(o, d);
    fit_data_set_rect(o);
    align_overlay_data_sets(o);
}

}  // namespace

void display_options(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    // Taken before the form opens; it is both the form's starting point and the measure for what
    // has changed.
    const DisplayChoice before = current_display_choice(s);
    if (begin_command(window, 1, 4) != 1) return;
    DisplayChoice c = before;
    if (!edit_display_options(&c.file_names, &c.title, &c.info, &c.axes, &c.frame, &c.zero_line, &c.dots,
                              &c.cursor_text, &c.molecules, c.molecule, &c.font_size, &c.line_width)) {
        end_command(window);
        return;
    }
    c.molecule[sizeof c.molecule - 1] = '\0';
    // The font size applies to the whole display and takes effect even when no object needs
    // changing.
    gr_set_font_size(c.font_size);
    store_display_choice(s, c);
    if (s->object_count > 0 && !(c == before)) {
        // The question comes up only when there is more than one object and something has changed.
        // Otherwise, or when the answer is no, just the current object is updated.
        const bool all = s->object_count > 1 && ask_yes_no("apply to all objects ?") != 0;
        for (int k = 0; k < s->object_count; ++k) {
            ViewerObject* o = s->objects[k].get();
            if (o != nullptr && (all || o == s->current)) apply_display_choice(window, s, o, before);
        }
    }
    invalidate_layout(s);
    redraw_viewer(nullptr, window, nullptr);
    end_command(window);
}

// --- correlation, preferences, background, mouse, reset ----------------------------------

void correlation_options(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || begin_command(window, 1, 0) != 1) return;
    scale_correlation(s) = 0;
    // The stored value is limited to 0 or 1 before it reaches the form, and the answer is limited
    // again. A cancelled form leaves the stored zoom switch alone.
    int zoom = std::clamp(zoom_correlation(s), 0, 1);
    int scale = 0;
    if (ask_zoom_commands(&zoom, &scale)) zoom_correlation(s) = std::clamp(zoom, 0, 1);
    scale_correlation(s) = 0;
    end_command(window);
    save_viewer_settings(s);
}

void load_viewer_preferences(ViewerState* s) {
    if (s == nullptr) return;
    // Defaults go in first, so the state is usable when no settings are stored. The load fills
    // local variables and copies them only on success.
    s->preference_folder[0] = '\0';
    s->preference_use = 0;
    s->preference_expand = 1;
    char folder[kSettingsTextSize] = {};
    int expand = 1, use = 0;
    if (settings_load(kPreferencesKey, "%s %d %d", folder, &expand, &use) != 0) return;
    str_copy_n(s->preference_folder, folder, sizeof s->preference_folder - 1);
    s->preference_expand = expand;
    s->preference_use = use;
    // A stored folder switches its use on: a saved folder with use 0 comes back with use 1.
    if (s->preference_folder[0] != '\0') s->preference_use = 1;
}

void save_viewer_preferences(ViewerState* s) {
    if (s == nullptr) return;
    // The length is bounded by the array, so a folder name without a terminator is not read past
    // its end.
    const std::string folder(s->preference_folder, strnlen(s->preference_folder, sizeof s->preference_folder));
    settings_save(kPreferencesKey, "%s %d %d", folder, s->preference_expand, s->preference_use);
}

void preferred_output_folder(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || begin_command(window, 1, 0) != 1) return;
    if (edit_preference_folder(&s->preference_use, std::span<char>(s->preference_folder), &s->preference_expand,
                               "Define preferred output folder")) {
        // The form writes straight into the state's array, so the end is secured before the name
        // is saved.
        s->preference_folder[sizeof s->preference_folder - 1] = '\0';
        save_viewer_preferences(s);
    }
    end_command(window);
}

namespace {

// Data set i of every object takes colour-table entry i (modulo 256) for
// itself and its trace.
void recolour_all_data_sets(ViewerState* s) {
    for (int k = 0; k < s->object_count; ++k) {
        ViewerObject* o = s->objects[k].get();
        if (o == nullptr) continue;
        for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
            const int colour = s->colour_table[i % 256];
            o->data_sets[i].colour = colour;
            // The trace has a colour of its own and has to be changed along with the data set; a
            // data set without a trace is passed over.
            if (TraceView* t = object_1d_data(o, i)) t->colour = colour;
        }
    }
}

}  // namespace

void background_colour(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || begin_command(window, 1, 4) != 1) return;
    if (!gr_background_edit()) {
        end_command(window);
        return;
    }
    // The colour table is refilled first because recolouring the data sets reads from it.
    gr_colour_cycle(std::span<int>(s->colour_table));
    init_colour_record(s);
    recolour_all_data_sets(s);
    // The call covers the whole window, so the first statistics plot found is enough to trigger it
    // and the loop ends there.
    for (int k = 0; k < s->object_count; ++k)
            if (s->objects[k] && (s->objects[k]->kind & kKindStatPlot)) {
                stat_apply_group_colours(window, 0);
                break;
            }
    refresh_panels(s, -1);
    invalidate_layout(s);
    end_command(window);
    redraw_viewer(nullptr, window, nullptr);
}

void mouse_sensitivity(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || begin_command(window, 1, 4) != 1) return;
    // The state counts from 1 to 3 and the form from 0 to 2. A stored 3 is shown as 2, and a
    // stored 0 gives -1, which is raised to 0 and saved as 1 on confirmation.
    int choice = std::clamp(s->mouse_sensitivity - 1, 0, 2);
    const int confirmed = ask_mouse_sensitivity(&choice);
    end_command(window);
    if (!confirmed) return;
    s->mouse_sensitivity = std::clamp(choice, 0, 2) + 1;
    save_viewer_settings(s);
}

// Does not go through begin_command as the other commands here do, so a refused command start
// cannot hold up the reset.
void reset_interface(ShellRecord* window) {
    reset_command(window);
    show_progress("", 1, 1);
}

// --- menu handlers ---------------------------------------------------------------------------

#define VEXA_CONFIG_CB(fn) \
    void fn##_cb(plat::Window, void* window, void*) { fn(static_cast<ShellRecord*>(window)); }
// Each line defines a menu handler such as scaling_options_cb, which passes its second argument on
// as the window. That argument must really be a ShellRecord, since the cast checks nothing.
VEXA_CONFIG_CB(scaling_options)
VEXA_CONFIG_CB(display_options)
VEXA_CONFIG_CB(correlation_options)
VEXA_CONFIG_CB(preferred_output_folder)
VEXA_CONFIG_CB(background_colour)
VEXA_CONFIG_CB(mouse_sensitivity)
VEXA_CONFIG_CB(reset_interface)
#undef VEXA_CONFIG_CB
