// The workspaces of a statistics window, their menu commands, the display
// options of the statistics plots and the bucket-scale option.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "buckets/bucket_folder.h"
#include "display/graph_lib.h"
#include "forms/edit_lib_4.h"
#include "platform/win_types.h"
#include "statistics/StatIO.h"
#include "statistics/StatTraces.h"
#include "statistics/StatViewer.h"
#include "toolkit/WSelect.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

namespace {

constexpr const char kNoMemory[] = "Error: Not enough memory";
// The 32 is spelled out in the text, so a change of kMaxStatObjects has to be carried over here by
// hand.
constexpr const char kSlotsFull[] = "Error: no more than 32 statistics objects can be opened";

ShellRecord* as_window(void* window) { return static_cast<ShellRecord*>(window); }

// Invalidates the layout and redraws the window.
void stat_relayout(ShellRecord* window, ViewerState* state) {
    invalidate_layout(state);
    redraw_viewer(nullptr, window, nullptr);
}

// A fresh record named name with the display options and group-id settings
// read; null when memory runs out.
std::unique_ptr<statObject> stat_fresh_object(const char* name) {
    // The caller owns the record until it releases it into a slot of stat_objects; an early return
    // before that frees it.
    std::unique_ptr<statObject> s = stat_object_new();
    if (!s) return nullptr;
    str_copy_n(s->statObjectName.data(), name, s->statObjectName.size());
    stat_display_options_read(&s->displayOptions);
    stat_group_ids_read(&s->groupIdSettings);
    return s;
}

// The list lines of the workspaces in slot order.
std::vector<std::string> stat_workspace_lines(const ViewerState* state) {
    std::vector<std::string> lines;
    for (int i = 0; i < state->stat_count && i < kMaxStatObjects; ++i) {
        const statObject* s = state->stat_objects[i];
        // A null slot gives no line, so a line's index equals its slot number only while the slots
        // below stat_count have no gaps. stat_choose_workspaces relies on this, and
        // stat_workspace_close keeps it by closing up the array.
        if (s == nullptr) continue;
        char line[400];
        std::snprintf(line, sizeof line, "%s %d  %s  %s  %s", s == state->stat_current ? "->" : "  ", i,
                      stat_context_label(s->statContext), stat_action_label(s->currentStatAction),
                      s->statObjectName.data());
        lines.emplace_back(line);
    }
    return lines;
}

// Shows the workspace list; the chosen slots (empty after Cancel).
std::vector<int> stat_choose_workspaces(ShellRecord* window, const ViewerState* state, int maximum) {
    const std::vector<std::string> lines = stat_workspace_lines(state);
    std::vector<const char*> items;
    // The items point into the strings of lines, which must therefore stay alive and unchanged
    // until the list has returned.
    for (const std::string& l : lines) items.push_back(l.c_str());
    items.push_back(nullptr);
    // One flag per item, the closing null included; only the flags that belong to lines are read
    // back.
    std::vector<int> flags(items.size(), 0);
    // The list gets the limit by address, so a local copy is handed over.
    int count = maximum;
    std::vector<int> chosen;
    plat::Window parent = window != nullptr ? window->window : plat::Window{};
    if (SelectList(parent, "select active statistics object", nullptr, items, flags, &count, {}) != 0) return chosen;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (flags[i] > 0) chosen.push_back(static_cast<int>(i));
    return chosen;
}

}  // namespace

// --- workspaces ---

statObject* stat_current(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    return state != nullptr ? state->stat_current : nullptr;
}

// The table stays owned by the workspace: the pointer is of no use once that workspace is deleted
// or its table replaced.
const BucketTable* stat_bucket_table(ViewerState* state) {
    if (state == nullptr || state->stat_current == nullptr) return nullptr;
    return state->stat_current->bt.get();
}

void stat_clear_window(ViewerState* state) { free_all_objects(state); }

// The window is cleared even when a current workspace exists and is merely returned, so callers
// that want to keep the plots must look at stat_current first. The clearing happens in every mode,
// the redraw only when ui_mode is 1.
statObject* stat_current_object(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr) return nullptr;
    stat_clear_window(state);
    if (ui_mode == 1) stat_relayout(window, state);
    if (state->stat_current != nullptr) return state->stat_current;
    std::unique_ptr<statObject> s = stat_fresh_object("Workspace 0");
    if (!s) {
        msg_info(kNoMemory);
        return nullptr;
    }
    // Slot 0 is overwritten without a look at its content. That relies on the rule kept by the
    // functions here that stat_current is null only when no workspace is left.
    state->stat_objects[0] = s.release();
    state->stat_current = state->stat_objects[0];
    state->stat_count = 1;
    return state->stat_current;
}

int stat_object_create(ShellRecord* window) { return stat_current_object(window) != nullptr ? 0 : -1; }

statObject* stat_object_new_named(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr) return nullptr;
    // This test also keeps the later write at index stat_count inside the array.
    if (state->stat_count >= kMaxStatObjects) {
        msg_info(kSlotsFull);
        return nullptr;
    }
    char name[kStatObjectNameSize] = {};
    std::snprintf(name, sizeof name, "Workspace %d", state->stat_count);
    // The name is asked for before anything is cleared, so a cancel leaves plots and workspaces as
    // they were. With three workspaces open the suggestion is "Workspace 3", and the new record
    // goes into slot 3. An emptied name falls back to the same suggestion.
    if (!ask_workspace_name(name, state->stat_count)) return nullptr;
    if (name[0] == '\0') std::snprintf(name, sizeof name, "Workspace %d", state->stat_count);
    stat_clear_window(state);
    stat_relayout(window, state);
    std::unique_ptr<statObject> s = stat_fresh_object(name);
    // At this point the window is already cleared, but the slots, the count and the current
    // workspace are still the old ones.
    if (!s) {
        msg_info(kNoMemory);
        return nullptr;
    }
    statObject* made = s.release();
    state->stat_objects[state->stat_count++] = made;
    state->stat_current = made;
    return made;
}

int stat_display_options(ViewerState* state) {
    if (state == nullptr || state->stat_current == nullptr) return -1;
    stat_display_options_read(&state->stat_current->displayOptions);
    return 0;
}

int stat_group_ids_settings(ViewerState* state) {
    if (state == nullptr || state->stat_current == nullptr) return -1;
    stat_group_ids_read(&state->stat_current->groupIdSettings);
    return 0;
}

int stat_display_options_save(ViewerState* state) {
    if (state == nullptr || state->stat_current == nullptr) return -1;
    return stat_display_options_write(state->stat_current->displayOptions);
}

// Goes through the whole array and not just the first stat_count slots. With the pointer and the
// count reset as well, stat_current_object can start again at slot 0.
void stat_free_all_workspaces(ViewerState* state) {
    if (state == nullptr) return;
    for (statObject*& s : state->stat_objects) {
        stat_object_delete(s);
        s = nullptr;
    }
    state->stat_current = nullptr;
    state->stat_count = 0;
}

// --- workspace commands ---

void stat_workspace_new(plat::Window, void* w, void*) {
    ShellRecord* window = as_window(w);
    if (!begin_command(window, kCommandBusy, 0)) return;
    // The result is not needed: apart from a cancel, a full array or short memory has already been
    // reported to the user.
    stat_object_new_named(window);
    end_command(window);
}

void stat_workspace_select(plat::Window, void* w, void*) {
    ShellRecord* window = as_window(w);
    ViewerState* state = shell_viewer_state(window);
    // The state is tested first, so that a command is not begun on a path that returns without
    // end_command.
    if (state == nullptr || !begin_command(window, kCommandBusy, 0)) return;
    const std::vector<int> chosen = stat_choose_workspaces(window, state, 1);
    if (!chosen.empty()) {
        statObject* s = state->stat_objects[chosen.front()];
        // Choosing the workspace that is already current changes nothing and keeps its plots on
        // the screen.
        if (s != nullptr && s != state->stat_current) {
            state->stat_current = s;
            stat_clear_window(state);
            stat_relayout(window, state);
        }
    }
    end_command(window);
}

void stat_workspace_close(plat::Window, void* w, void*) {
    ShellRecord* window = as_window(w);
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr || state->stat_count < 1) return;
    // The limit is the full count, so all workspaces can be marked for closing at once.
    const std::vector<int> chosen = stat_choose_workspaces(window, state, state->stat_count);
    if (chosen.empty()) return;
    // With everything closed, stat_current_object makes a fresh "Workspace 0", so the window has a
    // current workspace again unless memory runs out.
    if (static_cast<int>(chosen.size()) == state->stat_count) {
        stat_free_all_workspaces(state);
        stat_clear_window(state);
        stat_relayout(window, state);
        stat_current_object(window);
        return;
    }
    bool current_closed = false;
    for (int slot : chosen) {
        // A reference to the slot, so that setting it to null below changes the array itself.
        statObject*& s = state->stat_objects[slot];
        if (s == state->stat_current) {
            current_closed = true;
            // The plots are removed and the window redrawn while the workspace still exists; its
            // record is deleted only afterwards.
            stat_clear_window(state);
            stat_relayout(window, state);
            state->stat_current = nullptr;
        }
        stat_object_delete(s);
        s = nullptr;
    }
    // The remaining workspaces move up in their old order.
    int kept = 0;
    // Each slot is read and emptied before the write to kept, which is never above i, so no unread
    // entry is lost. Closing slot 1 of A, B, C, D leaves A, C, D in slots 0 to 2 and a count of 3.
    for (int i = 0; i < kMaxStatObjects; ++i) {
        statObject* s = state->stat_objects[i];
        state->stat_objects[i] = nullptr;
        if (s != nullptr) state->stat_objects[kept++] = s;
    }
    state->stat_count = kept;
    // At least one workspace remains here, as closing all of them returned earlier, so slot 0 is
    // filled. If the current one was not closed, its pointer still holds, because only pointers
    // moved and not the records.
    if (current_closed) state->stat_current = state->stat_objects[0];
}

// --- display options ---

int stat_bucket_scale_mode(int option, int row_scaling) {
    if (!option) return kScaleNoise;
    switch (row_scaling) {
        case 0:
        case 2: return kScaleBuckets;
        case 1: return kScaleDisplayed;
        case 3: return kScaleNone;
        default: return kScaleNoise;
    }
}

void stat_apply_bucket_scale(ShellRecord* window, ViewerState* state, const statObject* s) {
    // Without a table and its parameters the viewer's scaling is left as it is.
    if (state == nullptr || s == nullptr || !s->bt || !s->bt->b) return;
    const BucketParams& b = *s->bt->b;
    const bool two_d = b.dimension == 2;
    const int mode = stat_bucket_scale_mode(s->displayOptions.useBucketScale, b.scaleMode);
    // Bound by reference, so the assignment below changes the viewer's stored mode for this
    // dimension only; the other dimension keeps its own.
    int32_t& viewer_mode = two_d ? state->ref_scale.mode_2d : state->ref_scale.mode_1d;
    float* regions = two_d ? state->ref_scale.regions_2d : state->ref_scale.regions_1d;
    viewer_mode = mode;
    if (mode == kScaleDisplayed) {
        // The whole region is zeroed first because normRegion fills only two words for a 1D table
        // and four for a 2D one; otherwise old limits could remain behind them. The other modes
        // leave the stored region alone.
        std::fill(regions, regions + kScaleRegionWords, 0.0f);
        std::copy_n(b.normRegion, two_d ? 4 : 2, regions);
    }
    // The first spectrum object of the table's dimension is the reference;
    // it (every such object when the viewer links all objects) takes the
    // mode and region, is scaled again and redrawn.
    const int kind = two_d ? kKind2D : kKind1D;
    const auto spectrum_object = [&](const ViewerObject* o) {
        // The flag bit is masked out, so objects count as spectra of the dimension with or without
        // it. At least one data set is required.
        return o != nullptr && (o->kind & ~kKindFlag) == kind && o->data_set_count >= 1;
    };
    ViewerObject* reference = nullptr;
    for (int i = 0; i < state->object_count && i < kMaxObjects && reference == nullptr; ++i)
        if (spectrum_object(state->objects[i].get())) reference = state->objects[i].get();
    // With no matching spectrum shown, the mode and region set above still stay in the viewer
    // state.
    if (reference == nullptr) return;
    model_set_ref_scale_reference(window, reference, 0);
    for (int i = 0; i < state->object_count && i < kMaxObjects; ++i) {
        ViewerObject* o = state->objects[i].get();
        // With extend_2 at 0 only the reference is rescaled, otherwise each spectrum object of the
        // same dimension.
        if (!spectrum_object(o) || (o != reference && state->display.extend_2 == 0)) continue;
        o->scaling_mode = mode;
        std::copy_n(regions, kScaleRegionWords, o->scale_regions);
        o->scale_reference = 0.0;
        model_scale_any_objects(window, o, 0, kAllObjects, 1);
    }
}

namespace {

// Point labels of a statistics plot that are the table's spectrum names
// (full or short, one per spectrum in use) become the short names with
// additional info 2, else the full names.
void stat_relabel_points(ViewerState* state, const statObject* s) {
    const BucketTable* t = s->bt.get();
    if (t == nullptr) return;
    const auto n = static_cast<std::size_t>(t->nUsedSpectra);
    // Both name lists are indexed up to n below. A negative nUsedSpectra turns into a huge n and
    // is stopped here too.
    if (t->usedSpectrumPaths.size() < n || t->usedShortNames.size() < n) return;
    const bool shorts = s->displayOptions.additionalInfo == 2;
    for (int i = 0; i < state->object_count && i < kMaxObjects; ++i) {
        ViewerObject* o = state->objects[i].get();
        if (o == nullptr || o->kind != kKindStatPlot) continue;
        for (int d = 0; d < o->data_set_count; ++d) {
            PointDisplay* p = stat_plot_record(o, d);
            // A plot with another number of labels cannot show one point per spectrum in use, so
            // it is skipped.
            if (p == nullptr || p->labels.size() != n) continue;
            bool names = true;
            for (std::size_t k = 0; k < n && names; ++k) {
                const char* full = t->usedSpectrumPaths[k];
                const char* brief = t->usedShortNames[k];
                // Each label must match one of the two names at its own position; a single
                // mismatch leaves the whole data set untouched, which protects labels of another
                // kind. Accepting both forms lets the option be switched back and forth.
                names = (full != nullptr && p->labels[k] == full) || (brief != nullptr && p->labels[k] == brief);
            }
            if (!names) continue;
            for (std::size_t k = 0; k < n; ++k) {
                const char* text = shorts ? t->usedShortNames[k] : t->usedSpectrumPaths[k];
                p->labels[k] = text != nullptr ? text : "";
            }
        }
    }
}

}  // namespace

void stat_display_options_cmd(plat::Window, void* w, void*) {
    ShellRecord* window = as_window(w);
    ViewerState* state = shell_viewer_state(window);
    // stat_current_object is called only when there is no current workspace, since it would clear
    // the plots that the options are meant for.
    statObject* s = state != nullptr && state->stat_current != nullptr ? state->stat_current
                                                                         : stat_current_object(window);
    // This covers a missing state as well, for which stat_current_object also returns null, so
    // state can be used below.
    if (s == nullptr) return;
    StatDisplayOptions& o = s->displayOptions;
    // The dialog gets the addresses of the live options, so the old value has to be kept to notice
    // a change.
    const int prepared_before = o.showPreparedSpectrum;
    if (!edit_pca_plot_details(&o.showGrid, &o.axisMode, &o.additionalInfo, &o.displayFlag1, &o.showExclusionAreas,
                               &o.extendedDisplay, &o.showPreparedSpectrum, &o.shortNameFlag, &o.titleRow,
                               &o.wordsToSkip, &o.cursorLabel, &o.usePointColour, &o.useBucketArea,
                               &o.useBucketScale, &o.symbolRadius, &o.showSolidBalls))
        return;
    // Written to the settings at once, so workspaces created later start with these options too.
    stat_display_options_write(o);
    BucketTable* t = s->bt.get();
    // The table's file names are adapted only when the choice really changed, and before the
    // labels are rebuilt from the table's names.
    if (t != nullptr && o.showPreparedSpectrum != prepared_before) bucket_fix_file_names(t, o.showPreparedSpectrum);
    // These two choices call for titles, which are read here ahead of the final redraw.
    if (t != nullptr && (o.additionalInfo == 3 || o.cursorLabel == 2)) stat_read_titles(s);
    stat_relabel_points(state, s);
    stat_apply_bucket_scale(window, state, s);
    stat_show_exclusions(state, s);
    // One redraw at the end shows labels, scaling and exclusions together.
    stat_relayout(window, state);
}
