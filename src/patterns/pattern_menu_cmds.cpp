// The commands of the "Patterns" menu.
#include "patterns/pattern_menu_cmds.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_lib_4.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "data/pattern_display_records.h"
#include "peaks/peak_define.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_window.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// Shown by the open, save and select commands when the pool is empty; delete_pattern_cb has its
// own wording below.
constexpr const char kNoPatterns[] = "No patterns defined or loaded";
constexpr const char kNoPatternsToDelete[] = "No patterns are defined or loaded";
constexpr const char kNoObjectForPatterns[] = "Patterns can only be displayed on 1D or 2D NMR spectra";
constexpr const char kUpdateFailed[] = "error updating pattern file";
// A nonzero value stored under this key makes open_pattern_file_cb clear the objects' pattern
// lists after a file was read.
constexpr const char kAddReplaceKey[] = "overwrite_or_add_metabol";
constexpr int kPatternPanelKind = 4;

// The cast is unchecked, so a handler must be registered with a ShellRecord as its client data.
ShellRecord* shell_of(void* client) { return static_cast<ShellRecord*>(client); }

// The user's choice of up to max pool patterns (a null-ended list).
std::vector<Pattern*> choose_pool_patterns(int max) {
    // One element more than max, so the list still ends in null when the user picks the full
    // number. With max 3 and two picks, the four nulls become two pointers after the resize, and
    // the push adds the closing null.
    std::vector<Pattern*> chosen(static_cast<std::size_t>(max) + 1, nullptr);
    const int k = select_patterns(nullptr, pattern_pool_count(), chosen.data(), max);
    // A negative result counts as no choice, which leaves a list holding just the closing null.
    chosen.resize(static_cast<std::size_t>(std::max(k, 0)));
    chosen.push_back(nullptr);
    return chosen;
}

// Empties the lists but keeps the objects. The lists hold pointers into the pool, so this has to
// run before anything draws from them once the pool's patterns were replaced.
void empty_displayed_lists(ViewerState* state) {
    for (int k = 0; k < std::clamp(state->object_count, 0, kMaxObjects); ++k)
        if (ViewerObject* o = state->objects[k].get()) o->patterns.clear();
}

// Viewer options <-> the form's record (same field order).
PatternDisplayOptions form_options(const PeakDisplaySettings& v) {
    PatternDisplayOptions o;
    // Position in this table is the index in pattern_ints, so show_as_peak is entry 4.
    // store_form_options repeats the same order; a new option has to go into both tables, at the
    // same place, and into both loop bounds.
    std::int32_t* ints[] = {&o.show_name_in_title, &o.show_name_at_areas, &o.show_area_names, &o.staggered,
                            &o.show_as_peak,       &o.filled_boxes,       &o.highlight,       &o.show_panel,
                            &o.names_in_panel,     &o.horizontal_items,   &o.vertical_items};
    for (int k = 0; k < 11; ++k) *ints[k] = v.pattern_ints[k];
    o.value_11 = v.pattern_floats[0];
    o.value_12 = v.pattern_floats[1];
    o.auto_resize = v.pattern_ints_2[0];
    o.value_14 = v.pattern_ints_2[1];
    return o;
}

// The inverse of form_options: reading the options and storing them unchanged leaves these viewer
// fields as they were.
void store_form_options(const PatternDisplayOptions& o, PeakDisplaySettings* v) {
    const std::int32_t ints[] = {o.show_name_in_title, o.show_name_at_areas, o.show_area_names, o.staggered,
                                 o.show_as_peak,       o.filled_boxes,       o.highlight,       o.show_panel,
                                 o.names_in_panel,     o.horizontal_items,   o.vertical_items};
    for (int k = 0; k < 11; ++k) v->pattern_ints[k] = ints[k];
    v->pattern_floats[0] = o.value_11;
    v->pattern_floats[1] = o.value_12;
    v->pattern_ints_2[0] = o.auto_resize;
    v->pattern_ints_2[1] = o.value_14;
}

}  // namespace

// --- opening and saving ------------------------------------------------------------------

void open_pattern_file_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    // The claim is taken before the pool is touched, and a refused claim ends the command with
    // nothing read.
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    // A negative result ends the command here, before the displayed lists or the panel change.
    if (pattern_pool_read_file(nullptr, 1, 0) < 0) return;
    // A replaced pool leaves nothing the objects could still show.
    if (pattern_pool_count() > 0 && settings_load_int(kAddReplaceKey, 0) != 0) empty_displayed_lists(state);
    // Without a current object there is nothing to choose for, so the command goes straight to the
    // panel. With one, an empty pool ends in the message and no panel.
    if (state->object_count > 0 && state->current != nullptr) {
        if (pattern_pool_count() < 1) {
            msg_info(kNoPatterns);
            return;
        }
        const std::vector<Pattern*> chosen = choose_pool_patterns(kMaxDisplayedPatterns);
        show_selected_patterns(shell, chosen.data());
    }
    model_show_pattern_panel(shell, kPatternPanelKind, nullptr);
}

// Loads the stored answers as the form's starting values and stores them again after OK. A null
// select means the form doesn't ask for it and its key stays untouched.
int ask_pattern_output(std::span<char> file, int* select, int* append) {
    if (file.empty() || append == nullptr) return -1;
    int chosen = select != nullptr ? settings_load_int("write_selected", 0) : 0;
    *append = settings_load_int("patternfileappend", 0);
    if (settings_load("viewer_pat_write", "%s", file) != 0) str_copy_n(file.data(), "pattern.txt", file.size());
    // On cancel nothing is stored and *select keeps its value, but file and *append may already
    // hold loaded or edited values, so a caller must not use them after -1.
    if (ask_save_patterns_file(file, select != nullptr ? &chosen : nullptr, append) <= 0) return -1;
    settings_save("viewer_pat_write", "%s", static_cast<const char*>(file.data()));
    settings_save_int("patternfileappend", *append);
    if (select != nullptr) {
        *select = chosen;
        settings_save_int("write_selected", chosen);
    }
    return 0;
}

int pattern_file_write(Pattern* const* list, int n, const char* path, int append) {
    // An empty list is accepted, even as a null pointer, provided n is 0.
    if (path == nullptr || path[0] == '\0' || n < 0 || (n > 0 && list == nullptr)) return 0;
    if (append) return pattern_file_update(list, n, path) == 1 ? 1 : 0;
    // What an update of an absent file would hold, put in place only once
    // it is written completely.
    std::string text;
    // The whole text is built in memory first, so a failure here happens before the file is
    // touched.
    if (pattern_write_all_text(list, n, &text) != 1) return 0;
    // replace_file_atomically reports success as 0, which is turned into this function's 1.
    return replace_file_atomically(path, text) == 0 ? 1 : 0;
}

void save_pattern_file_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    const int n = pattern_pool_count();
    if (n < 1) {
        msg_info(kNoPatterns);
        return;
    }
    char file[kFormPathSize] = "";
    int select = 0, append = 0;
    if (ask_pattern_output(file, &select, &append) < 0) return;
    std::vector<Pattern*> chosen;
    if (select) {
        // The limit is the pool size, so the user may pick the whole pool.
        chosen = choose_pool_patterns(n);
        // pattern_file_write goes by a count, so the closing null must go or it would be written
        // as a pattern. Two picks give three entries, and two remain.
        chosen.pop_back();
        if (chosen.empty()) return;
    } else {
        // Copies the pointers, not the patterns; the pool keeps owning them.
        Pattern** pool = pattern_pool_list();
        chosen.assign(pool, pool + n);
    }
    if (pattern_file_write(chosen.data(), static_cast<int>(chosen.size()), file, append) != 1) {
        file_error(kUpdateFailed, file);
        return;
    }
    // Reached only after a successful write, so a failed save doesn't enter the history.
    file_history_add(file, "Pattern file");
    model_show_pattern_panel(shell, kPatternPanelKind, nullptr);
}

// --- display, choice and deletion ---------------------------------------------------------

void pattern_display_options_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    // The form works on a copy, so cancelling leaves the viewer's options unchanged.
    PatternDisplayOptions options = form_options(state->peak_display);
    if (ask_pattern_display_options(&options) <= 0) return;
    store_form_options(options, &state->peak_display);
    for (int k = 0; k < std::clamp(state->object_count, 0, kMaxObjects); ++k) {
        ViewerObject* o = state->objects[k].get();
        if (o == nullptr) continue;
        // The flag bit is masked off first, otherwise a flagged 1D or 2D object would fail the
        // comparison and miss the new options.
        const ObjectKind kind = o->kind & ~kKindFlag;
        if (kind != kKind1D && kind != kKind2D) continue;
        // The object keeps its result-display flag and its colours.
        pattern_options_from_viewer(&o->pattern_options, state);
    }
    model_show_pattern_panel(shell, kPatternPanelKind, nullptr);
    model_save_viewer_settings(state);
    // Redrawing comes last, when the objects have their new options, and covers objects of other
    // kinds too.
    for (int k = 0; k < std::clamp(state->object_count, 0, kMaxObjects); ++k)
        if (ViewerObject* o = state->objects[k].get()) redraw_overlay(shell, o);
}

void select_patterns_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr || state->object_count < 1 || state->current == nullptr) {
        msg_info(kNoObjectForPatterns);
        return;
    }
    if (pattern_pool_count() < 1) {
        msg_info(kNoPatterns);
        return;
    }
    const std::vector<Pattern*> chosen = choose_pool_patterns(kMaxDisplayedPatterns);
    show_selected_patterns(shell, chosen.data());
    // Marks the panel items after the object's list has changed, so that they follow the new
    // choice.
    model_mark_panel_items_of_current_object(state);
}

void unselect_patterns_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr || state->object_count < 1 || state->current == nullptr) return;
    // A list with just the closing null means no patterns, the same as an empty choice in
    // select_patterns_cb.
    Pattern* none[1] = {nullptr};
    show_selected_patterns(shell, none);
    model_mark_panel_items_of_current_object(state);
}

void delete_pattern_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    if (pattern_pool_count() < 1) {
        msg_info(kNoPatternsToDelete);
        return;
    }
    int count = pattern_pool_count();
    pattern_pool_delete_selected(nullptr, &count);
    // Must follow the deletion and precede the drawing: the objects' lists may still point to
    // patterns that have just left the pool.
    drop_stale_displayed_patterns(shell_viewer_state(shell));
    model_show_pattern_panel(shell, kPatternPanelKind, nullptr);
    // More than the current object may have shown a deleted pattern, so the redraw covers all
    // objects.
    draw_object(shell, kAllObjects);
}
