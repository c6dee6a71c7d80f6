/*
 * Manages a master panel with one cell per matched name and the numbered result panels opened from
 * its cells, and turns single entries of a match run into text and colours. match_panel_records
 * runs parallel to panel_slots, so one slot index finds both a panel and the record that holds its
 * runs, names and thresholds. Building a master panel moves the runs into its record, a click
 * opens result panels for the marked cells, and closing either drops the record or moves it into a
 * new master panel. The marks themselves are derived from the filter texts of the open result
 * panels.
 */
#include "viewer/Viewer_match_panel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "forms/edit_lib_1.h"
#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "tools/HyphenationRun.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_match_panel_internal.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_window.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/match_result_text.h"
#include "vuvod/match_run.h"

namespace {

// match_master_click writes titles such as "3. Result panel" with this suffix and
// result_panel_number reads the number back, so the title format must stay the same in both.
constexpr char kResultPanelSuffix[] = ". Result panel";
constexpr char kMasterTitle[] = "Match master panel";
constexpr char kCloseMasterQuestion[] = "This command will close match master panel and all result panels.\nContinue?";

// A column that was not allocated, or an index outside it, reads as zero, so text and colour code
// can ask for optional columns without testing them first.
template <class T>
T run_entry(const MatchBuffer<T>& column, int index) {
    return column && index >= 0 && static_cast<std::size_t>(index) < column.size()
               ? column[static_cast<std::size_t>(index)]
               : T{};
}

// The window title of a panel ("" without a window).
std::string panel_title(const RackContainer* c) {
    return c && c->window && plat::window_valid(c->window->window) ? plat::window_text(c->window->window)
                                                                    : std::string();
}

}  // namespace

// --- record helpers shared by the match panel files ----------------------------------

namespace match_panel_detail {

int slot_of_container(const RackContainer* c) {
    if (!c) return -1;
    for (int k = 0; k < kPanelSlots; ++k)
        if (panel_slots[k].panel == c) return k;
    return -1;
}

MatchPanelRecord* record_of(const RackContainer* c) {
    const int k = slot_of_container(c);
    return k < 0 ? nullptr : &match_panel_records[k];
}

// The direct link set by show_match_master_panel comes first; a rack without one is found through
// the slot of its container.
MatchPanelRecord* record_of_rack(const SampleRack* rack) {
    if (!rack) return nullptr;
    if (rack->match_record) return rack->match_record;
    return record_of(rack->container);
}

MatchRun* first_run(MatchPanelRecord* record) {
    return record && !record->runs.empty() ? record->runs[0].get() : nullptr;
}

const void* first_extra(const MatchPanelRecord* record) {
    return record && !record->extras.empty() ? record->extras[0] : nullptr;
}

// Only blanks and digits may stand before the first dot: "12. Result panel" gives 12, while other
// text there gives -1.
int result_panel_number(const RackContainer* c) {
    const std::string title = panel_title(c);
    if (title.find(kResultPanelSuffix) == std::string::npos) return -1;
    const std::size_t dot = title.find('.');
    const std::string lead = title.substr(0, dot);
    if (lead.empty() || lead.find_first_not_of("0123456789 ") != std::string::npos) return -1;
    return std::atoi(lead.c_str());
}

RackContainer* panel_of_shell(const void* shell) {
    // The alive test must come before the window is read through the panel pointer.
    for (PanelSlot& s : panel_slots)
        if (s.panel && data_panel_alive(s.panel) && s.panel->window == shell) return s.panel;
    return nullptr;
}

// Gives a run the buffers of an object and a copy of the panel's run.
void give_object_run(ViewerObject* object, const MatchRun& run, const void* extra) {
    if (!object) return;
    // Buffers are allocated only if the object has no run or its run has no names. When that fails
    // the object is left without match_defined, which is set only after the results are copied.
    if (!object->match_run || !object->match_run->names) {
        if (!match_run_alloc_of_panel(object)) return;
    }
    match_results_copy(run, object->match_run.get());
    object->match_defined = 1;
    object->extra_popup = extra;
}

}  // namespace match_panel_detail

using namespace match_panel_detail;

// --- texts and colours -----------------------------------------------------------------

std::string match_result_text(const MatchRun& run, int index) {
    char text[512];
    // A run with its own value_text formats the entry itself and must leave a terminated string in
    // the buffer, as it is read as a C string below. The final text is cut to kMatchTextSize - 1
    // characters in every case.
    if (run.value_text) {
        run.value_text(run, index, std::span<char>(text));
    } else if (run.lineshape_mode) {
        std::string s;
        std::snprintf(text, sizeof text, "match: %f / %f", run_entry(run.intensity, index),
                      run_entry(run.lineshape, index));
        s = text;
        // The difference is stored as a fraction: 0.125 prints as 12.50%. A difference equal to
        // the limit still counts as "(+)".
        if (run.check_ratios) {
            const float d = run_entry(run.ratio_diffs, index);
            std::snprintf(text, sizeof text, " ratio diff:%.2f%% ", 100.0 * d);
            s += text;
            s += d <= run.max_ratio_diff ? "(+)" : "(-)";
        }
        // The blanks inside the texts pad both answers to the same width, 22 characters here and
        // 29 for the concentration, so that lines of different entries stay aligned in a
        // fixed-width font.
        if (run.check_disappearing)
            s += run_entry(run.disappeared, index) ? "signal disappeared    " : "signal not disappeared";
        if (run.check_min_conc)
            s += run_entry(run.concentrations, index) < run.min_conc ? "below minimum concentration  "
                                                                      : "minimum concentration reached";
        str_copy_n(text, s, sizeof text);
    } else {
        std::snprintf(text, sizeof text, "match: %f", run_entry(run.intensity, index));
    }
    std::string out = text;
    if (out.size() > kMatchTextSize - 1) out.resize(kMatchTextSize - 1);
    return out;
}

int match_result_colours(const MatchRun& run, int index, float threshold_green, float threshold_red) {
    // A user result of 1, 2 or 3 overrides the computed colour and all checks; any other value
    // leaves the decision to the numbers.
    switch (run_entry(run.user_results, index)) {
        case 1: return kMatchColourGreen;
        case 2: return kMatchColourYellow;
        case 3: return kMatchColourRed;
        default: break;
    }
    // Both comparisons are strict: with thresholds 0.75 and 0.5 a value of 0.75 is yellow and 0.5
    // is red. The enabled checks that follow can only turn the colour red, never improve it.
    const float v = match_entry_value(run, index);
    int colour = v > threshold_green ? kMatchColourGreen : v > threshold_red ? kMatchColourYellow : kMatchColourRed;
    if (run.check_disappearing && !run_entry(run.disappeared, index)) colour = kMatchColourRed;
    if (run.check_ratios && run_entry(run.ratio_diffs, index) > run.max_ratio_diff) colour = kMatchColourRed;
    if (run.check_min_conc && run_entry(run.concentrations, index) < run.min_conc) colour = kMatchColourRed;
    return colour;
}

// Gives each cell two colours, the first from ms_results and the second from the match result.
// ms_results must hold an entry for each of the first count items, up to kPanelMaxItems.
void color_match_panel_items(const MatchRun& run, int id) {
    if (!run.ms_results) return;
    const int n = std::clamp(run.count, 0, kPanelMaxItems);
    // Sized once and not grown afterwards, because lists keeps pointers into these elements until
    // set_panel_item_values has been called.
    std::vector<std::array<int, kRackColours>> colours(static_cast<std::size_t>(n));
    std::vector<const int*> lists(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto& c = colours[static_cast<std::size_t>(i)];
        c.fill(0);
        switch (run.ms_results[static_cast<std::size_t>(i)]) {
            case 0: c[0] = kMatchColourRed; break;
            case 1: c[0] = kMatchColourGreen; break;
            case 2: c[0] = kMatchColourYellow; break;
            default: c[0] = kMatchColourBlack; break;
        }
        c[1] = match_result_colour(run, i);
        lists[static_cast<std::size_t>(i)] = c.data();
    }
    set_panel_item_values(id, lists.data(), n, 2, -1, run.panel_cols.get(), run.panel_rows.get());
}

// Recolours from the first run in the panel's record with the thresholds given here, not those
// stored in the record. An unknown id or a record without a run changes nothing.
void colour_match_result_items(int id, float threshold_green, float threshold_red) {
    const int k = panel_slot_by_id(id);
    if (k < 0) return;
    const MatchRun* run = first_run(&match_panel_records[k]);
    if (!run) return;
    const int n = std::clamp(run->count, 0, kPanelMaxItems);
    std::vector<int> colours(static_cast<std::size_t>(n));
    std::vector<const int*> lists(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        colours[static_cast<std::size_t>(i)] = match_result_colours(*run, i, threshold_green, threshold_red);
        lists[static_cast<std::size_t>(i)] = &colours[static_cast<std::size_t>(i)];
    }
    set_panel_item_values(id, lists.data(), n, 1, 0, run->panel_cols.get(), run->panel_rows.get());
}

// --- master panel ----------------------------------------------------------------------

namespace {

// Fills the record of a new master panel; false when memory ran out.
bool fill_master_record(MatchPanelRecord& rec, const char* const* names, int count, std::vector<MatchRunPtr>& runs,
                        const void* extra) {
    // count must be at least 1, since runs[0] is read. The run list is brought to exactly count
    // entries, missing ones as null, and its ownership passes to the record. The thresholds come
    // from the first run, and if memory runs out the record is emptied, so no half-filled one
    // remains.
    try {
        rec = MatchPanelRecord{};
        runs.resize(static_cast<std::size_t>(count));
        rec.runs = std::move(runs);
        rec.extras.assign(static_cast<std::size_t>(count), extra);
        rec.count = count;
        if (const MatchRun* first = rec.runs[0].get()) {
            rec.threshold_green = first->threshold_high;
            rec.threshold_red = first->threshold_low;
        }
        rec.names.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            std::string n = names[i] ? names[i] : "";
            if (n.size() > kMatchNameSize - 1) n.resize(kMatchNameSize - 1);
            rec.names.push_back(std::move(n));
        }
        return true;
    } catch (const std::bad_alloc&) {
        rec = MatchPanelRecord{};
        return false;
    }
}

}  // namespace

int show_match_master_panel(ShellRecord* window, HyphenationRun* hyphenation, const char* const* names, int count,
                            std::vector<MatchRunPtr> runs, const void* extra) {
    if (!names || count <= 0) return -1;
    MatchRun* first = runs.empty() ? nullptr : runs[0].get();
    // Two zero thresholds mean unset. The defaults must be written before fill_master_record,
    // which copies the thresholds from this run into the record.
    if (first && first->threshold_high == 0.0f && first->threshold_low == 0.0f) {
        first->threshold_high = kMatchThresholdGreen;
        first->threshold_low = kMatchThresholdRed;
    }
    int id = -1;
    if (hyphenation) {
        // The run's table of NMR spectra over all fractions, with the
        // master panel's callbacks.
        id = hyphenation_build_table(window, hyphenation, -1, 0, 0, nullptr);
        if (const int slot = id < 0 ? -1 : panel_slot_by_id(id); slot >= 0) {
            panel_slots[slot].panel->racks[0].select_callback = match_master_click;
            panel_slots[slot].panel->close_callback = match_panel_close;
        }
    } else {
        PanelBuild q;
        q.kind = kPanelMatchSpectra;
        q.title = kMasterTitle;
        q.window = window;
        q.click = match_master_click;
        q.close = match_panel_close;
        q.selection_limit = count;
        q.count = count;
        q.names = names;
        q.source_path = first && first->result_file[0] ? first->result_file : nullptr;
        q.result_label = "Result";
        id = build_panel(q);
    }
    const int k = id < 0 ? -1 : panel_slot_by_id(id);
    if (k < 0) return -1;
    MatchPanelRecord& rec = match_panel_records[k];
    // The window already exists at this point, so a failure has to close it again before -1 is
    // returned.
    if (!fill_master_record(rec, names, count, runs, extra)) {
        close_panel(id);
        out_of_memory();
        return -1;
    }
    panel_slots[k].panel->racks[0].match_record = &rec;
    return id;
}

// Numbers start at 1, as cell i belongs to panel i + 1. An unnumbered title reads as -1, so -1
// must not be passed as the number.
int find_result_panel(int number) {
    for (const PanelSlot& s : panel_slots) {
        if (!s.panel || !data_panel_alive(s.panel) || s.kind != kPanelMatchResult) continue;
        if (result_panel_number(s.panel) == number) return s.id;
    }
    return -1;
}

// Rebuilds the marks from scratch: a cell is marked exactly when its name equals the filter text
// of an open result panel. Marks set by a click without a resulting panel therefore vanish, and
// cells with the same name are marked together.
void mark_match_master_items(void) {
    if (!panel_of_kind_open(kPanelMatchSpectra)) return;
    std::vector<std::string> filters;
    for (const PanelSlot& s : panel_slots)
        if (s.panel && data_panel_alive(s.panel) && s.kind == kPanelMatchResult && s.panel->racks[0].filter_text[0])
            filters.emplace_back(s.panel->racks[0].filter_text);
    for (PanelSlot& s : panel_slots) {
        if (!s.panel || !data_panel_alive(s.panel) || s.kind != kPanelMatchSpectra) continue;
        SampleRack& r = s.panel->racks[0];
        for (RackPosition& p : r.positions)
            p.mark = p.name[0] && std::find(filters.begin(), filters.end(), p.name) != filters.end() ? 1 : 0;
        r.current = -1;
        data_panel_redraw(s.panel);
    }
}

// Closing a master panel asks first: on "no" it is rebuilt from its record, otherwise its result
// panels close with it. Other panels simply lose their record. The marks are refreshed after
// free_panel, because they depend on the panels still open.
void match_panel_close(RackContainer* container) {
    const int k = slot_of_container(container);
    if (k < 0) {
        free_panel(container);
        return;
    }
    MatchPanelRecord& rec = match_panel_records[k];
    if (panel_slots[k].kind == kPanelMatchSpectra) {
        // Read now, because the container is freed before the new panel needs its owner.
        ShellRecord* owner = container->racks[0].owner;
        if (ask_yes_no(kCloseMasterQuestion) == 0) {
            // A new master panel takes over the names and the runs; the old
            // window goes.
            MatchPanelRecord old = std::move(rec);
            rec = MatchPanelRecord{};
            free_panel(container);
            std::vector<const char*> names;
            // These pointers refer to strings in old.names, which must stay unchanged until the
            // new panel has copied them.
            for (const std::string& n : old.names) names.push_back(n.c_str());
            names.push_back(nullptr);
            const int id = show_match_master_panel(owner, nullptr, names.data(), old.count, std::move(old.runs),
                                                   first_extra(&old));
            if (id >= 0) {
                // The new record was filled with the thresholds of the first run and one extra for
                // all cells, so the former values are put back over them.
                MatchPanelRecord& now = match_panel_records[panel_slot_by_id(id)];
                now.extras = old.extras;
                now.threshold_green = old.threshold_green;
                now.threshold_red = old.threshold_red;
                now.sort = old.sort;
                now.keep_count = old.keep_count;
                now.keep_threshold = old.keep_threshold;
            }
            mark_match_master_items();
            return;
        }
        for (int i = 0; i < rec.count; ++i) {
            const int id = find_result_panel(i + 1);
            if (id >= 0) close_panel(id);
        }
    }
    // Closed for good: the runs and arrays of the record go with the panel.
    match_panel_records[k] = MatchPanelRecord{};
    free_panel(container);
    mark_match_master_items();
}

// Overwrites the first run of the panel's record with a copy of the results; the cells are not
// recoloured here.
int copy_panel_match_result(int id, const MatchRun& run) {
    const int k = panel_slot_by_id(id);
    if (k < 0) return -1;
    MatchRun* dst = first_run(&match_panel_records[k]);
    if (!dst) return -1;
    match_results_copy(run, dst);
    return 0;
}

// Works from the marks, not from the clicked position, so one click handles every marked cell
// whose result panel is not open yet. With cells 2 and 5 marked and panel 2 open, only "5. Result
// panel" is created.
void match_master_click(SampleRack* rack, RackPosition*) {
    MatchPanelRecord* rec = record_of_rack(rack);
    if (!rack || !rec) return;
    ShellRecord* window = rack->owner;
    ViewerState* state = shell_viewer_state(window);
    const int n = std::min(rec->count, kRackPositions);
    for (int i = 0; i < n; ++i) {
        const RackPosition& p = rack->positions[static_cast<std::size_t>(i)];
        if (p.mark <= 0 || find_result_panel(i + 1) >= 0) continue;
        MatchRun* run = static_cast<std::size_t>(i) < rec->runs.size() ? rec->runs[static_cast<std::size_t>(i)].get()
                                                                       : nullptr;
        const void* extra = static_cast<std::size_t>(i) < rec->extras.size() ? rec->extras[static_cast<std::size_t>(i)]
                                                                             : nullptr;
        const std::string name = p.name;
        if (state) {
            ViewerObject* o = find_object_by_data_path(state, name.c_str());
            if (!o) {
                // The input mode is switched to kInputNew for this load only and then put back, so
                // later loads keep the mode that was set before.
                const int saved = state->input_mode;
                state->input_mode = kInputNew;
                std::vector<std::string> names{name};
                load_objects(names, nullptr, 0, 0, 0, 2, 1, window, nullptr, nullptr);
                state->input_mode = saved;
                redraw_viewer(nullptr, window, nullptr);
                o = find_object_by_data_path(state, name.c_str());
            }
            if (o) {
                select_object_ptr(state, o);
                // An object that already has a run with names keeps its own results; only one
                // without them receives a copy of the panel's run.
                if (run && (!o->match_run || !o->match_run->names)) give_object_run(o, *run, extra);
            }
        }
        // Without a run the data is still loaded and selected, but there is nothing to show in a
        // result panel.
        if (!run) continue;
        char title[64];
        std::snprintf(title, sizeof title, "%d%s", i + 1, kResultPanelSuffix);
        const std::string master = static_cast<std::size_t>(i) < rec->names.size() ? rec->names[static_cast<std::size_t>(i)]
                                                                                     : name;
        const float green = rec->threshold_green, red = rec->threshold_red;
        const int id = show_match_result_panel(window, nullptr, master.c_str(), title, run, 0.0f, 0.0f, 0, 2,
                                               rec->keep_count, rec->keep_threshold, 0, extra);
        if (id < 0) continue;
        // The filter text ties the new panel to its cell: mark_match_master_items compares it with
        // the cell name, so it must be set before the marks are rebuilt at the end.
        SampleRack& r = panel_by_id(id)->racks[0];
        str_copy_n(r.filter_text, name, sizeof r.filter_text);
        colour_match_result_items(id, green, red);
    }
    mark_match_master_items();
}
