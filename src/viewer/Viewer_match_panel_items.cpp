// The pattern panel of the pattern pool, the marks of its items, and the
// colours, short texts and marks that tools give the items of the other
// open panels by name.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/Viewer_match_panel.h"
#include "viewer/Viewer_panel.h"

namespace {

// The comparison stops at the size of the name array, so a name that fills the array without a
// terminator is still read within bounds. A null pattern or a null name never matches, which lets
// callers pass pool entries unchecked.
bool pattern_named(const Pattern* p, const char* name) {
    return p && name && std::strncmp(p->name, name, sizeof p->name) == 0;
}

// The span looks straight into the pool's own array, so it is good only until the pool changes. An
// empty pool and a missing list both give an empty span.
std::span<Pattern* const> pool_patterns() {
    const int n = pattern_pool_count();
    Pattern** list = pattern_pool_list();
    if (n <= 0 || !list) return {};
    return {list, static_cast<std::size_t>(n)};
}

bool open_slot(const PanelSlot& s) { return s.panel && data_panel_alive(s.panel); }

}  // namespace

// The open pattern panels are closed before the checks, so a call that returns -1 because the
// display is off or the pool is empty still takes the old panel away.
int show_pattern_panel(ShellRecord* window, int kind, const int* colours) {
    close_panels_of_kind(kPanelPattern);
    ViewerState* state = shell_viewer_state(window);
    const std::span<Pattern* const> pool = pool_patterns();
    if (!state || !state->peak_display.pattern_ints[0] || pool.empty()) return -1;
    const int n = static_cast<int>(std::min<std::size_t>(pool.size(), kPanelMaxItems));
    std::vector<const char*> names;
    // Sized in full here because the lists below keep pointers to its elements; growing it in the
    // loop could leave them dangling.
    std::vector<int> colour(static_cast<std::size_t>(n));
    std::vector<const int*> lists;
    for (int i = 0; i < n; ++i) {
        const Pattern* p = pool[static_cast<std::size_t>(i)];
        names.push_back(p ? p->name : "");
        colour[static_cast<std::size_t>(i)] = colours ? colours[i] : pattern_panel_colour(p);
        lists.push_back(&colour[static_cast<std::size_t>(i)]);
    }
    // The terminating null is not counted in n.
    names.push_back(nullptr);
    close_panels_of_kind(kind);
    const int id = show_result_panel(names.data(), n, nullptr, nullptr, nullptr, lists.data(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, window, state->peak_display.pattern_ints[9],
                                     state->peak_display.pattern_ints[10], kind, 0, nullptr, nullptr, nullptr,
                                     nullptr);
    if (id < 0) return -1;
    set_panel_callback_by_kind(pattern_panel_click, kind);
    mark_panel_items_of_current_object(state);
    return id;
}

// The clicked position is ignored: the choice is rebuilt from all marks of the rack, so unmarking
// an item drops its pattern too. With no mark left an empty choice is passed on.
void pattern_panel_click(SampleRack* rack, RackPosition*) {
    const std::span<Pattern* const> pool = pool_patterns();
    if (!rack || pool.empty()) return;
    std::vector<Pattern*> chosen;
    for (const RackPosition& p : rack->positions) {
        if (p.mark <= 0 || !p.name[0]) continue;
        for (Pattern* q : pool)
            if (pattern_named(q, p.name)) chosen.push_back(q);
    }
    show_patterns_on_current_object(shell_viewer_state(rack->owner), chosen);
}

void mark_panel_items_of_current_object(ViewerState* state) {
    if (pool_patterns().empty()) {
        if (panel_of_kind_open(kPanelPattern)) close_panels_of_kind(kPanelPattern);
        return;
    }
    const ViewerObject* current = state ? state->current : nullptr;
    // The flag bit is masked out so that a flagged object still compares equal to its plain kind.
    const ObjectKind kind = current ? (current->kind & ~kKindFlag) : 0;
    if (kind != kKind1D && kind != kKind2D) {
        clear_marks_of_kind(kPanelPattern);
        return;
    }
    for (PanelSlot& s : panel_slots) {
        if (!open_slot(s) || s.kind != kPanelPattern) continue;
        for (RackPosition& p : s.panel->racks[0].positions) {
            bool shown = false;
            for (const Pattern* q : current->patterns) shown = shown || (p.name[0] && pattern_named(q, p.name));
            p.mark = shown ? 1 : 0;
        }
        data_panel_redraw(s.panel);
    }
}

namespace {

// Colours and short text of an item from the entry of names it contains.
void update_item(SampleRack& rack, RackPosition& p, const char* const* names, int n, const int* const* colour_lists,
                 const char* const* short_texts) {
    // Pie and bar racks use several colour slots per item; in other modes just slot 0 is written.
    const bool all_slots = rack.drawing_mode == kRackModePie || rack.drawing_mode == kRackModeBars;
    for (int j = 0; j < n; ++j) {
        // An item matches when its name contains the entry, and the loop goes on after a hit, so
        // the last matching entry wins. An item "run12" matches both "run1" and "run12" and takes
        // the colours of whichever comes later.
        if (!names[j] || !*names[j] || !std::strstr(p.name, names[j])) continue;
        if (colour_lists && colour_lists[j]) {
            // A colour count of 0 still writes one slot. Each colour list must hold as many values
            // as the clamped count.
            const int slots = all_slots ? std::clamp(rack.colour_count, 1, kRackColours) : 1;
            for (int c = 0; c < slots; ++c) p.colours[c] = colour_lists[j][c];
        }
        if (short_texts && short_texts[j]) str_copy_n(p.fourth_text, short_texts[j], sizeof p.fourth_text);
    }
}

}  // namespace

void update_panel_items(ViewerState* state, const char* const* names, int n, const char* current_name,
                        const int* const* colour_lists, const char* const* short_texts) {
    const bool has_current = current_name && *current_name;
    for (PanelSlot& s : panel_slots) {
        if (!open_slot(s) || s.kind == kPanelPattern || s.kind == kPanelCompoundResult) continue;
        for (int r = 0; r < s.panel->rack_count; ++r) {
            SampleRack& other = s.panel->racks[static_cast<std::size_t>(r)];
            // Marks are cleared in all racks of the panel, but only the first rack is marked again
            // below.
            for (RackPosition& p : other.positions) p.mark = 0;
            other.current = -1;
        }
        SampleRack& rack = s.panel->racks[0];
        for (int k = 0; k < kRackPositions; ++k) {
            RackPosition& p = rack.positions[static_cast<std::size_t>(k)];
            if (!p.name[0]) continue;
            if (names) update_item(rack, p, names, n, colour_lists, short_texts);
            // Of several items containing the current name, the last one becomes current, even if
            // a loaded item was chosen before it.
            if (has_current && std::strstr(p.name, current_name)) rack.current = k;
            if (data_set_loaded(state, p.name)) {
                p.mark = 1;
                if (rack.current < 0) rack.current = k;
            }
        }
        // With no current name and a nonzero n, position 0 replaces whatever the loop chose; with
        // n at 0 the first loaded item stays current.
        if (!has_current && n != 0) rack.current = 0;
        data_panel_redraw(s.panel);
    }
    // Pattern and compound panels were skipped above, so their marks are renewed here by their own
    // rules.
    mark_panel_items_of_current_object(state);
    mark_compound_panel_items(state);
}
