// The result panel of the verification tool, the current entry with its
// navigation and verdict buttons, the option forms of panel and buttons,
// and what a click in one of the tool's entry lists shows.
#include "verification/dov_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "forms/edit_lib_1.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/SampleRack.h"
#include "verification/dov_common.h"
#include "verification/dov_menus.h"
#include "verification/dov_util.h"
#include "viewer/model/Viewer_input_mode.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/model_window.h"

namespace {

// A single id serves the whole program rather than one per window. -1 means no panel;
// dov_result_panel_id checks the number before it is used, since the panel may have been closed in
// the meantime.
int g_result_panel = -1;
bool g_colour_failure = false;

ShellRecord* dp_shell(void* client) { return static_cast<ShellRecord*>(client); }

// Entry numbers are tested against this clamped count and not against entry_count itself, so a
// negative or oversized count cannot lead past the entry array. A null state counts as empty.
int dp_count(const DovState* s) { return s ? std::clamp(s->entry_count, 0, kDovMaxEntries) : 0; }

// The index is zero-based and unchecked, while current_number counts from 1. Callers therefore
// pass current_number - 1 after testing it against dp_count.
const DovResultEntry& dp_entry(const DovState* s, int i) { return s->entries[static_cast<std::size_t>(i)]; }

// The state of the window when it may take a command: not busy, entries.
DovState* dp_ready_state(ShellRecord* shell) {
    DovState* s = dov_state_of(shell);
    return s && !s->busy && dp_count(s) > 0 ? s : nullptr;
}

const char* dp_last_data_set(ViewerObject* o) {
    return o && o->data_set_count > 0 ? data_set_name(o, o->data_set_count - 1) : nullptr;
}

// The separators are a set of characters, and a run of them counts as one, so no empty words come
// out: "A1,  B2 " split at ", " gives "A1" and "B2".
std::vector<std::string> dp_words(const std::string& text, const char* separators) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t b = text.find_first_not_of(separators, i);
        // Only separators are left, as after a trailing blank.
        if (b == std::string::npos) break;
        std::size_t e = text.find_first_of(separators, b);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(b, e - b));
        i = e;
    }
    return out;
}

// 1 when every kept fragment is a whole word of the code.
bool dp_holds_kept(const DovState* s, const std::string& code) {
    // Whole words are compared, so a kept "A1" is not found in a code that holds only "A12". With
    // nothing kept, any code passes.
    const std::vector<std::string> words = dp_words(code, " \t");
    for (const std::string& k : s->kept_fragments)
        if (std::find(words.begin(), words.end(), k) == words.end()) return false;
    return true;
}

// The marked items of a panel's racks, and the clicked item's name.
std::vector<std::string> dp_marked_names(const SampleRack* rack) {
    std::vector<std::string> out;
    // A panel can spread its items over several racks of one container, so the marks are gathered
    // from all of them. A rack without a container is read alone.
    const RackContainer* c = rack ? rack->container : nullptr;
    const int racks = c ? std::clamp(c->rack_count, 1, kMaxRacks) : 1;
    for (int r = 0; r < racks; ++r) {
        const SampleRack& k = c ? c->racks[static_cast<std::size_t>(r)] : *rack;
        // The grid size may exceed the fixed position array, hence the second bound.
        for (int i = 0; i < k.across * k.down && i < kRackPositions; ++i) {
            const RackPosition& p = k.positions[static_cast<std::size_t>(i)];
            if (p.mark > 0 && p.name[0]) out.emplace_back(p.name);
        }
    }
    return out;
}

// Every object whose first shown data set is the spectrum gets the state's
// exclusion regions as its region bars, shown with display bit 16.
void dp_hand_exclusions(const DovState* s, ViewerState* vs, const std::string& spectrum) {
    // Without exclusion regions the objects keep the region bars they already have; they are not
    // cleared.
    if (s->exclusion_count < 1) return;
    const int n = std::min(s->exclusion_count, kDovMaxExclusions);
    for (int k = 0; k < vs->object_count && k < kMaxObjects; ++k) {
        ViewerObject* o = vs->objects[k].get();
        if (!o) continue;
        // Hidden data sets are passed over. If none is visible, first ends at data_set_count, the
        // name stays null and the object is skipped.
        int first = 0;
        while (first < o->data_set_count && !o->data_sets[first].visible) ++first;
        const char* name = first < o->data_set_count ? data_set_name(o, first) : nullptr;
        if (!name || spectrum != name) continue;
        o->region_bars.clear();
        for (int r = 0; r < n; ++r)
            o->region_bars.insert(o->region_bars.end(), s->exclusions[static_cast<std::size_t>(r)].begin(),
                                  s->exclusions[static_cast<std::size_t>(r)].end());
        // The bars are handed over even when the display bit is off; the bit only decides whether
        // the switch is turned on here. It does not turn the switch off.
        if (s->display_flags & kDisplayExclusions) o->region_bar_switch = 1;
    }
}

}  // namespace

// --- colours, entries ------------------------------------------------------------------

std::vector<std::array<int, 2>> dov_panel_colours(const DovState* s) {
    // The list runs parallel to the entries, so an entry's index is also the index of its colour
    // pair. With external results the external verdict comes first and the tool's own second;
    // otherwise the own verdict stands alone and the second value is a filler 0.
    std::vector<std::array<int, 2>> out;
    if (!s) return out;
    const bool external = (s->calculation_modes & kCalcExternal) != 0;
    const bool dov = (s->calculation_modes & kCalcDov) != 0;
    for (int i = 0; i < dp_count(s); ++i) {
        const DovResultEntry& e = dp_entry(s, i);
        const int own = dov ? e.overall_verdict : e.verdict;
        if (external)
            out.push_back({tool_window_verdict_colour(e.external_verdict), tool_window_verdict_colour(own)});
        else
            out.push_back({tool_window_verdict_colour(own), 0});
    }
    return out;
}

// Gives the zero-based index, with a negative value for an unknown name; add 1 before storing it
// in current_number.
int dov_entry_index(const char* name, const DovState* s) { return dov_find_entry(s, name); }

std::string dov_entry_result_text(const DovState* s, int n) {
    // Here n counts from 1 like current_number. A number outside the list gives an empty text.
    if (!s || n < 1 || n > dp_count(s)) return {};
    const DovResultEntry& e = dp_entry(s, n - 1);
    // The overall verdict is shown only when the kCalcDov bit is set. Verdicts 3 and 4 add no
    // words of their own, and any value other than 1 to 4 reads as not verified. With a shown
    // verdict of 2 and an external verdict of 1 the text is "unclear   extern results: (+) ".
    const int shown = (s->calculation_modes & kCalcDov) ? e.overall_verdict : e.verdict;
    std::string text;
    if (shown == 1)
        text = "verified   ";
    else if (shown == 2)
        text = "unclear   ";
    else if (shown != 3 && shown != 4)
        text = "not verified    ";
    if (s->calculation_modes & kCalcExternal) {
        text += "extern results: ";
        switch (e.external_verdict) {
            case 0: text += "(-) "; break;
            case 1: text += "(+) "; break;
            case 2: text += "(?) "; break;
            default: text += "(error) "; break;
        }
    }
    return text;
}

void dov_split_dir_file(const std::string& value, std::string* directory, std::string* file) {
    // The separator stays with the file part: "data/run/list.txt" gives "data/run" and
    // "/list.txt", so joining both restores the value. If there is no separator, or the last one
    // is the first character, the whole value counts as directory. The value must not be the same
    // string as *directory, which is written before the file part is cut.
    const std::size_t cut = value.find_last_of("\\/");
    if (cut == std::string::npos || cut == 0) {
        if (directory) *directory = value;
        if (file) file->clear();
        return;
    }
    if (directory) *directory = value.substr(0, cut);
    if (file) *file = value.substr(cut);
}

// --- panel -----------------------------------------------------------------------------------

int dov_result_panel_id(void) {
    const auto by_id = tool_window_services().panel_by_id;
    // A remembered id is dropped as soon as the lookup service no longer knows it, so a caller
    // sees either an open panel or -1.
    if (g_result_panel >= 0 && (!by_id || !by_id(g_result_panel))) g_result_panel = -1;
    return g_result_panel;
}

// Turns the strings and colour pairs of p into the pointer arrays the build service takes. It
// returns -1 without a state, a build service or names, so an empty panel is not opened.
int dov_build_entry_panel(ShellRecord* window, const DovState* s, const DovEntryPanel& p) {
    const auto build = tool_window_services().build_panel;
    if (!s || !build || p.names.empty()) return -1;
    // These arrays end with this function and point into p, so p must not change before build
    // returns.
    std::vector<const char*> names, labels;
    std::vector<const int*> colours;
    for (std::size_t i = 0; i < p.names.size(); ++i) {
        names.push_back(p.names[i].c_str());
        // The labels and colours may be shorter than the names; the gaps are filled with an empty
        // label and a null colour list so that the three arrays keep the same length.
        labels.push_back(i < p.labels.size() ? p.labels[i].c_str() : "");
        colours.push_back(i < p.colours.size() ? p.colours[i].data() : nullptr);
    }
    ToolPanelRequest r;
    r.kind = p.kind;
    r.title = p.title;
    r.window = window;
    r.click = p.click;
    r.columns = s->panel_horizontal;
    r.rows = s->panel_vertical;
    r.count = static_cast<int>(names.size());
    r.names = names.data();
    (p.labels_as_info ? r.infos : r.item_labels) = labels.data();
    r.colour_count = p.colour_count;
    r.colour_lists = colours.data();
    r.source_path = p.source_path;
    return build(r);
}

int dov_build_result_panel(ShellRecord* window) {
    DovState* s = dov_state_of(window);
    if (!s || !tool_window_services().build_panel) return -1;
    // The old panels go first and the id is reset with them, so a failed build leaves -1 and not
    // the id of a closed panel. The pattern panel is closed too and is opened again below if there
    // is a current object.
    model_close_panels_of_kind(kPanelDovResult | kPanelPattern);
    g_result_panel = -1;
    ViewerState* vs = shell_viewer_state(window);
    if (vs) vs->peak_display.pattern_ints[0] = 1;
    DovEntryPanel p;
    p.kind = kPanelDovResult;
    // The kCalcDov bit wins over kCalcVerify when both are set.
    p.title = (s->calculation_modes & kCalcDov)      ? "Verification panel"
              : (s->calculation_modes & kCalcVerify) ? "Zanthe result panel"
                                                     : "Zanthe panel";
    for (int i = 0; i < dp_count(s); ++i) {
        p.names.push_back(dp_entry(s, i).spectrum);
        p.labels.push_back(dp_entry(s, i).structure_code);
    }
    p.colours = dov_panel_colours(s);
    // Must agree with dov_panel_colours, which fills the second colour only for external results.
    p.colour_count = (s->calculation_modes & kCalcExternal) ? 2 : 1;
    p.labels_as_info = true;
    p.click = dov_entry_list_select_cb;
    // Points into the state's own string, so result_file must stay unchanged until the panel is
    // built.
    if (s->calculation_modes & (kCalcDov | kCalcVerify)) p.source_path = s->result_file.c_str();
    g_result_panel = dov_build_entry_panel(window, s, p);
    if (vs && vs->current) model_show_pattern_panel(window, kPanelPattern, nullptr);
    // The build request carries colours but no marks, so the mark of the current entry is set in
    // this separate step.
    dov_update_result_panel(window);
    draw_object(window, kAllObjects);
    return g_result_panel;
}

void dov_update_result_panel(ShellRecord* window) {
    DovState* s = dov_state_of(window);
    const auto by_id = tool_window_services().panel_by_id;
    // dov_result_panel_id is called for its side effect as well: it resets a stale g_result_panel
    // before that id is looked up.
    RackContainer* c = by_id && dov_result_panel_id() >= 0 ? by_id(g_result_panel) : nullptr;
    if (!s || !c) return;
    std::string mark = "NO_SPECTRUM";
    // Only numbers from 2 up to the count name the marked entry directly. With 1, or a number out
    // of range, the last data set of the current object decides, and without one the placeholder
    // text remains.
    if (s->current_number >= 2 && s->current_number <= dp_count(s)) {
        mark = dp_entry(s, s->current_number - 1).spectrum;
    } else if (ViewerState* vs = shell_viewer_state(window)) {
        if (const char* last = dp_last_data_set(vs->current); last && last[0]) mark = last;
    }
    const std::vector<std::array<int, 2>> colours = dov_panel_colours(s);
    SampleRack& rack = c->racks[0];
    for (int i = 0; i < kRackPositions; ++i) {
        RackPosition& p = rack.positions[static_cast<std::size_t>(i)];
        // Empty positions, and names that belong to no entry, are left as they are, including
        // their old colours and marks.
        if (!p.name[0]) continue;
        const int e = dov_find_entry(s, p.name);
        if (e < 0) continue;
        const auto& pair = colours[static_cast<std::size_t>(e)];
        p.colours[0] = pair[0];
        if (rack.colour_count > 1) p.colours[1] = pair[1];
        p.mark = mark == p.name ? 1 : 0;
        // If no position matches, rack.current keeps its former value.
        if (p.mark) rack.current = i;
    }
    data_panel_redraw(c);
}

// --- showing entries ---------------------------------------------------------------------

void dov_select_entry_patterns(ViewerObject* object, const char* names) {
    if (!object) return;
    // The old selection is dropped even when names is null or empty, so such a call leaves the
    // object without patterns.
    object->patterns.clear();
    std::vector<std::string> words = dp_words(names ? names : "", " ");
    // At most 128 names are used, and each is cut to 19 characters before the comparison. The
    // patterns end up in the order of the names, not of the pool, and a name that occurs several
    // times in the pool adds every pattern that bears it.
    if (words.size() > 128) words.resize(128);
    Pattern** pool = pattern_pool_list();
    for (std::string& w : words) {
        if (w.size() > 19) w.resize(19);
        for (int k = 0; k < pattern_pool_count(); ++k)
            if (w == pool[k]->name) object->patterns.push_back(pool[k]);
    }
}

void dov_show_entries(ShellRecord* window, const std::vector<std::string>& names) {
    DovState* s = dov_state_of(window);
    ViewerState* vs = shell_viewer_state(window);
    if (!s || !vs || dp_count(s) < 1 || s->current_number > dp_count(s)) return;
    // current_number is moved through the entries below and put back at the end.
    const int remembered = s->current_number;
    for (const std::string& name : names) {
        const int i = dov_find_entry(s, name.c_str());
        if (i < 0) continue;
        // dov_state_entry_pattern_names gets only the state and no entry number, so the entry in
        // hand has to be the current one while it is called.
        s->current_number = i + 1;
        const DovResultEntry& e = dp_entry(s, i);
        std::string text = dov_entry_result_text(s, i + 1);
        std::vector<std::string> load{e.spectrum};
        // The loader takes a null-terminated array of writable strings; text must outlive the call
        // because the array points into it.
        char* texts[] = {text.data(), nullptr};
        ViewerObject* before = vs->current;
        const int count_before = vs->object_count;
        model_load_objects(load, texts, 0, 0, 0, 4, 1, window, nullptr, nullptr);
        dp_hand_exclusions(s, vs, e.spectrum);
        place_new_object(window, 1);
        // Counted before the molecule and the second data set are loaded, so that it covers the
        // spectrum only.
        int loaded = vs->object_count - count_before;
        // Names of a single character count as no molecule, the same test as in
        // dov_show_selected_entries. A file that does not exist is skipped silently.
        if ((s->display_flags & kDisplayMolecules) && e.molecule.size() > 1 && std::filesystem::exists(e.molecule)) {
            // The scope object lives to the end of this block, so it covers just this one load and
            // not the spectra of later entries.
            InputModeScope mode(vs, 0);
            std::vector<std::string> m{e.molecule};
            model_load_objects(m, nullptr, 0, 0, 0, 4, 1, window, nullptr, nullptr);
        }
        if (!e.second_data_set.empty()) {
            InputModeScope mode(vs, 0);
            std::vector<std::string> m{e.second_data_set};
            model_load_objects(m, nullptr, 0, 0, 0, 4, 1, window, nullptr, nullptr);
        }
        // The earlier object is looked up by address before it is selected again, so its pointer
        // is not used if loading has taken it off the list. Without an earlier object the
        // selection stays as loading left it.
        for (int k = 0; k < vs->object_count; ++k)
            if (before && vs->objects[k].get() == before) select_object_ptr(vs, before);
        if (pattern_pool_count() > 0) {
            std::string patterns;
            if (dov_state_entry_pattern_names(s, &patterns) == 0) {
                // A loaded spectrum either made new objects or went into the
                // input mode's object; both end the object list.
                if (loaded < 1) loaded = 1;
                for (int k = std::max(0, vs->object_count - loaded); k < vs->object_count; ++k) {
                    ViewerObject* o = vs->objects[k].get();
                    if (o && o->visible && o->kind != kKindMolecule) dov_select_entry_patterns(o, patterns.c_str());
                }
            }
        }
    }
    // Restored before the panel update, which marks by this number. If it was 0 or less, the last
    // entry shown stays the current one.
    if (remembered > 0) s->current_number = remembered;
    dov_update_result_panel(window);
    place_new_object(window, -1);
    invalidate_layout(vs);
    redraw_viewer(nullptr, window, nullptr);
}

void dov_show_current_entry(ShellRecord* window) {
    DovState* s = dov_state_of(window);
    ViewerState* vs = shell_viewer_state(window);
    if (!s || !vs || s->current_number < 1 || s->current_number > dp_count(s)) return;
    // Input mode 1 is replaced by 8 while this one entry is shown; other modes are kept. For
    // several entries dov_show_selected_entries puts 0 in its place.
    const int mode = vs->input_mode == 1 ? 8 : vs->input_mode;
    InputModeScope scope(vs, mode);
    dov_show_entries(window, {dp_entry(s, s->current_number - 1).spectrum});
}

// --- navigation and verdicts -------------------------------------------------------------------

int dov_step_entry(ShellRecord* window, int direction) {
    DovState* s = dp_ready_state(window);
    if (!s) return -1;
    // Done before current_number moves on, while the state still describes the entry that is being
    // left.
    if (ViewerState* vs = shell_viewer_state(window)) dov_state_remove_entry_molecules(s, vs);
    const int n = dp_count(s);
    int wanted = -1;  // the overall verdict searched for, -1 any
    // The navigation modes follow the order of the choices in the button form: 1 looks for
    // positive, 2 for negative and 3 for unclear. In any other mode the verdict does not matter.
    if (s->navigation_mode == 1) wanted = 1;
    if (s->navigation_mode == 2) wanted = 0;
    if (s->navigation_mode == 3) wanted = 2;
    bool found = false;
    // Tries n entries at most and wraps at both ends. With 5 entries, current number 4 and
    // direction 1 the order is 5, 1, 2, 3, 4, so the starting entry is tried last and the search
    // ends even if nothing fits.
    for (int step = 0; step < n; ++step) {
        int c = s->current_number + direction;
        if (c > n) c = 1;
        if (c < 1) c = n;
        s->current_number = c;
        // Called after each change of the number so that the fragment indices follow the entry;
        // dov_show_selected_entries does the same.
        dov_state_fragment_indices(s);
        const DovResultEntry& e = dp_entry(s, c - 1);
        // An entry must have the wanted verdict and hold every kept fragment. The overall verdict
        // is tested whatever the calculation modes are.
        if ((wanted < 0 || e.overall_verdict == wanted) && dp_holds_kept(s, e.structure_code)) {
            found = true;
            break;
        }
    }
    // After a full round a valid start number is current again. If a verdict was asked for, that
    // entry is simply shown once more and the result is 0; if only the kept fragments ruled out
    // the others, the result is -1 and nothing is shown.
    if (!found && wanted < 0) return -1;
    dov_show_current_entry(window);
    return 0;
}

void dov_set_current_verdict(ShellRecord* window, int verdict) {
    DovState* s = dp_ready_state(window);
    if (!s || s->current_number < 1 || s->current_number > dp_count(s)) return;
    const std::size_t i = static_cast<std::size_t>(s->current_number - 1);
    DovResultEntry& e = s->entries[i];
    // Both verdicts are set because readers differ: the panel picks one by calculation mode, while
    // stepping tests the overall one. result_verdicts holds a further copy under the same index
    // and has to follow. Nothing is written to a file here.
    e.overall_verdict = verdict;
    e.verdict = verdict;
    s->result_verdicts[i] = verdict;
    dov_update_result_panel(window);
}

void dov_show_result_panel(plat::Window, void* client, void*) {
    // The busy test has to stand here, as dov_build_result_panel does not make it.
    if (dp_ready_state(dp_shell(client))) dov_build_result_panel(dp_shell(client));
}
void dov_next_cb(plat::Window, void* client, void*) { dov_step_entry(dp_shell(client), 1); }
void dov_previous_cb(plat::Window, void* client, void*) { dov_step_entry(dp_shell(client), -1); }
void dov_set_unclear_cb(plat::Window, void* client, void*) { dov_set_current_verdict(dp_shell(client), 2); }
void dov_set_negative_cb(plat::Window, void* client, void*) { dov_set_current_verdict(dp_shell(client), 0); }
void dov_set_positive_cb(plat::Window, void* client, void*) { dov_set_current_verdict(dp_shell(client), 1); }

// --- option forms ------------------------------------------------------------------------------

int dov_edit_button_configuration(int* navigation_mode, char* kept_text, std::size_t kept_size) {
    // The order matters: dov_step_entry reads the positions 0 to 3 as navigation modes. The null
    // ends the list.
    static const char* const kModes[] = {"go to next spectrum", "go to next (+) spectrum     ",
                                         "go to next (-) spectrum     ", "go to next (?) spectrum     ", nullptr};
    DialogField table[] = {
        {"set prev, next, + - ? button options", nullptr, kDialogRadio, 24, navigation_mode, kModes},
        {"do not change the following fragments", nullptr, kDialogString, 15, DialogValue(kept_text, kept_size)},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), "Button configuration", nullptr, table);
}

int dov_edit_result_display(int* display_flags, int* horizontal, int* vertical) {
    // The check box works on a whole int, so the molecule bit is taken out first and merged back
    // after the dialog.
    int molecules = (*display_flags & kDisplayMolecules) ? 1 : 0;
    DialogField table[] = {
        {"molfiles                  ", nullptr, kDialogCheck, 1, &molecules},
        {nullptr, nullptr, kDialogSeparator},
        {"result panel geometry", nullptr, kDialogText},
        {"horizontal items", nullptr, kDialogInt, 5, horizontal, "2"},
        {"vertical items  ", nullptr, kDialogInt, 5, vertical, "2"},
        DialogField{},
    };
    const int ok = AppDialogOpen(ToplevelGet(), "Options", nullptr, table);
    // Only the bits 2, 4, 8 and 16 are carried over beside the molecule bit; a new display flag
    // must be added to this mask or it is lost when the form is accepted.
    if (ok) *display_flags = (*display_flags & (2 | 4 | 8 | 16)) | (molecules ? kDisplayMolecules : 0);
    return ok;
}

void dov_result_display_options_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = dp_shell(client);
    DovState* s = dov_state_of(shell);
    if (!s || s->busy) return;
    // The form edits copies, so the state changes only when it is accepted.
    int flags = s->display_flags, h = s->panel_horizontal, v = s->panel_vertical;
    if (dov_edit_result_display(&flags, &h, &v)) {
        s->display_flags = flags;
        s->panel_horizontal = h;
        s->panel_vertical = v;
    }
    settings_save("datapanel_geometry", "%d %d", s->panel_horizontal, s->panel_vertical);
    // This key is shared with dov_button_configuration_cb. Both must write the same two numbers in
    // the same order, or one form would spoil the other's setting.
    settings_save("dov_display", "%d %d", s->navigation_mode, s->display_flags);
    // The geometry is read only while a panel is being built, so an open panel has to be built
    // anew to show it.
    if (model_panel_of_kind_open(kPanelDovResult | kPanelFragment)) dov_build_result_panel(shell);
    place_new_object(shell, -1);
    draw_object(shell, kAllObjects);
}

void dov_button_configuration_cb(plat::Window, void* client, void*) {
    DovState* s = dov_state_of(dp_shell(client));
    if (!s || s->busy) return;
    char text[kDialogValueTextSize] = "";
    std::string kept;
    if (s->position_count > 0)
        for (const std::string& k : s->kept_fragments) kept += k + " ";
    // A list longer than the field is cut at the buffer size, possibly within a name.
    std::snprintf(text, sizeof text, "%s", kept.c_str());
    // The list is emptied before the form opens and filled again from the text buffer afterwards,
    // so that buffer alone decides what is kept.
    s->kept_fragments.clear();
    int mode = s->navigation_mode;
    if (dov_edit_button_configuration(&mode, text, sizeof text)) s->navigation_mode = mode;
    if (!text[0]) return;
    // Blanks and commas both separate, so "A1, B2" and "A1 B2" give the same two names. Names past
    // kDovMaxKeptFragments are dropped and long ones are cut to kDovNameChars.
    for (std::string w : dp_words(text, ", ")) {
        if (static_cast<int>(s->kept_fragments.size()) >= kDovMaxKeptFragments) break;
        if (w.size() > kDovNameChars) w.resize(kDovNameChars);
        s->kept_fragments.push_back(w);
    }
    settings_save("dov_display", "%d %d", s->navigation_mode, s->display_flags);
}

// --- entry lists ---------------------------------------------------------------------------

void dov_show_selected_entries(ShellRecord* window, const std::vector<std::string>& marked, const char* clicked) {
    DovState* s = dov_state_of(window);
    ViewerState* vs = shell_viewer_state(window);
    if (!s || !vs) return;
    // The molecules and second data sets that go with the marked entries.
    std::vector<std::string> molecules(marked.size()), seconds(marked.size());
    // Both lists run parallel to marked. A name without an entry leaves empty strings, which match
    // no object further down.
    for (std::size_t m = 0; m < marked.size(); ++m) {
        const int i = dov_find_entry(s, marked[m].c_str());
        if (i < 0) continue;
        const DovResultEntry& e = dp_entry(s, i);
        if ((s->display_flags & kDisplayMolecules) && e.molecule.size() > 1) molecules[m] = e.molecule;
        seconds[m] = e.second_data_set;
    }
    // The first marked name decides for the whole selection, and "1r" may stand anywhere in it,
    // directories included.
    const bool one_d = !marked.empty() &&
                       (marked[0].find("1r") != std::string::npos || marked[0].find("1R") != std::string::npos);
    const ObjectKind kind = one_d ? kKind1D : kKind2D;
    std::vector<bool> loaded(marked.size(), false);
    // Spectrum data sets: those of the kind worked on stay only when marked.
    for (int k = vs->object_count - 1; k >= 0; --k) {
        ViewerObject* o = vs->objects[k].get();
        if (!o || o->kind == kKindMolecule || (o->kind & kKindsMs)) continue;
        // Counting down keeps the remaining indices valid when a data set is removed.
        for (int d = o->data_set_count - 1; d >= 0; --d) {
            const char* name = data_set_name(o, d);
            if (!name || !name[0]) continue;
            bool stays;
            if (marked.empty()) {
                // With nothing marked the 1D and 2D objects lose their data sets, while objects of
                // other kinds keep theirs.
                stays = o->kind != kKind1D && o->kind != kKind2D;
            } else if (o->kind != kind) {
                stays = true;
            } else {
                const auto it = std::find(marked.begin(), marked.end(), name);
                stays = it != marked.end();
                // Marked spectra that are already open are noted here, so that only the others are
                // loaded below.
                if (stays) loaded[static_cast<std::size_t>(it - marked.begin())] = true;
            }
            if (!stays) remove_data_set(vs, o, d);
        }
    }
    // Molecule and mass-spectrum objects stay with a loaded marked entry.
    const auto remove = tool_window_services().remove_object;
    // A second pass is needed because loaded is complete only after the first. It also takes away
    // the objects that the first pass emptied.
    for (int k = vs->object_count - 1; k >= 0; --k) {
        ViewerObject* o = vs->objects[k].get();
        if (!o) continue;
        bool stays = true;
        const char* last = dp_last_data_set(o);
        if (o->kind == kKindMolecule || (o->kind & kKindsMs)) {
            stays = false;
            for (std::size_t m = 0; m < marked.size(); ++m) {
                if (!loaded[m] || !last) continue;
                // A molecule must match by its full name, whereas a second data set only has to
                // occur within the object's data set name.
                if (o->kind == kKindMolecule && !molecules[m].empty() && molecules[m] == last) stays = true;
                if ((o->kind & kKindsMs) && !seconds[m].empty() && std::strstr(last, seconds[m].c_str())) stays = true;
            }
        } else if (o->data_set_count == 0) {
            stays = false;
        }
        if (!stays && remove) remove(vs, o);
    }
    // The removals may have taken the current object, so the last one left takes its place.
    if (!vs->current && vs->object_count > 0) select_object(vs, vs->object_count - 1);
    std::vector<std::string> missing;
    for (std::size_t m = 0; m < marked.size(); ++m)
        if (!loaded[m]) missing.push_back(marked[m]);
    // Everything marked is already open, or nothing is marked: a redraw is enough and
    // current_number stays as it was.
    if (missing.empty()) {
        place_new_object(window, -1);
        dov_update_result_panel(window);
        draw_object(window, kAllObjects);
        return;
    }
    const int clicked_entry = dov_entry_index(clicked, s);
    if (marked.size() == 1) {
        // dov_show_current_entry goes by current_number, so the number is set first, provided the
        // clicked item is the marked one.
        if (clicked_entry >= 0 && marked[0] == clicked) s->current_number = clicked_entry + 1;
        dov_state_fragment_indices(s);
        dov_show_current_entry(window);
        if (!vs->current && vs->object_count > 0) select_object(vs, vs->object_count - 1);
        model_mark_panel_items_of_current_object(vs);
        dov_update_result_panel(window);
        return;
    }
    {
        const int mode = vs->input_mode == 1 ? 0 : vs->input_mode;
        InputModeScope scope(vs, mode);
        dov_show_entries(window, missing);
        // Has to follow dov_show_entries, which puts the earlier number back before it returns.
        // The panel update at the end then marks by the clicked entry.
        if (clicked_entry >= 0) s->current_number = clicked_entry + 1;
    }
    if (vs->object_count > 0) select_object(vs, vs->object_count - 1);
    place_new_object(window, -1);
    dov_update_result_panel(window);
}

namespace {

void dp_list_click(SampleRack* rack, RackPosition* position, bool correction) {
    ShellRecord* window = rack ? rack->owner : nullptr;
    DovState* s = dp_ready_state(window);
    if (!s) return;
    // Set before anything is shown, and reset to -1 by a click in the ordinary list, so a choice
    // made for correction does not carry over.
    s->chosen_chemistry_pattern = correction ? s->chosen_chemistry_record : -1;
    dov_show_selected_entries(window, dp_marked_names(rack), position ? position->name : "");
}

}  // namespace

void dov_entry_list_select_cb(SampleRack* rack, RackPosition* position) { dp_list_click(rack, position, false); }

void dov_correction_list_select_cb(SampleRack* rack, RackPosition* position) { dp_list_click(rack, position, true); }

std::vector<std::vector<std::string>> dov_split_fragments_by_position(const DovState* s, const char* text) {
    // The result has kDovMaxPositions slots in every case, even without a state, so callers can
    // index it by position.
    std::vector<std::vector<std::string>> chosen(kDovMaxPositions);
    if (!s) return chosen;
    for (const std::string& w : dp_words(text ? text : "", " \t")) {
        for (int p = 0; p < std::min(s->position_count, kDovMaxPositions); ++p) {
            const auto& names = s->fragment_names[static_cast<std::size_t>(p)];
            // The first position without names ends the search, so positions must be filled
            // without gaps. A word goes to the first position that knows it: with {A1, A2} and
            // {B1}, the text "B1 A2 X" puts A2 in slot 0 and B1 in slot 1, and X is dropped.
            if (names.empty()) break;
            if (std::find(names.begin(), names.end(), w) != names.end()) {
                chosen[static_cast<std::size_t>(p)].push_back(w);
                break;
            }
        }
    }
    return chosen;
}

int dov_entry_matches_fragments(const std::string& code, const std::vector<std::vector<std::string>>& chosen) {
    if (code.empty()) return 0;
    const std::vector<std::string> words = dp_words(code, " \t");
    bool any = false;
    for (const auto& names : chosen) {
        // Names of one position are alternatives, while the positions must all be met. For {A1,
        // A2} and {B1} the code "A2 B1" matches and "A2 B3" does not. Positions without a choice
        // are ignored.
        if (names.empty()) continue;
        any = true;
        bool hit = false;
        for (const std::string& w : words)
            if (std::find(names.begin(), names.end(), w) != names.end()) hit = true;
        if (!hit) return 0;
    }
    // If no position has a choice, nothing matches, so an empty or unknown text selects no spectra
    // rather than all of them.
    return any ? 1 : 0;
}

// Stays in force until it is called with 0; while on, dov_select_spectra_for_correction reports
// out of memory and returns -1.
void dov_force_colour_failure(int on) { g_colour_failure = on != 0; }

int dov_select_spectra_for_correction(ShellRecord* window, const char* text, std::vector<std::string>* out) {
    DovState* s = dov_state_of(window);
    // Cleared before the early returns, so the caller finds no old names after a failure.
    if (out) out->clear();
    if (!s) return 0;
    if (g_colour_failure) {
        out_of_memory();
        return -1;
    }
    const auto chosen = dov_split_fragments_by_position(s, text);
    const bool external = (s->calculation_modes & kCalcExternal) != 0;
    // The request only points to this buffer, so it has to last until the panel is built. Long
    // fragment texts are cut to fit.
    char title[256];
    std::snprintf(title, sizeof title, "%s: select for correction", text ? text : "");
    DovEntryPanel p;
    p.kind = kPanelFragment;
    p.title = title;
    p.colour_count = external ? 2 : 1;
    p.click = dov_correction_list_select_cb;
    for (int i = 0; i < dp_count(s); ++i) {
        const DovResultEntry& e = dp_entry(s, i);
        if (!dov_entry_matches_fragments(e.structure_code, chosen)) continue;
        p.names.push_back(e.spectrum);
        p.labels.push_back(std::to_string(e.number));
        p.colours.push_back({tool_window_verdict_colour(e.verdict),
                             external ? tool_window_verdict_colour(e.external_verdict) : 0});
    }
    // The names are passed on whether or not a panel can be opened, and the return value counts
    // the matches, so it does not tell that a panel is open. The id of this panel is not
    // remembered, and g_result_panel stays untouched.
    if (out) *out = p.names;
    if (!p.names.empty()) dov_build_entry_panel(window, s, p);
    return static_cast<int>(p.names.size());
}
