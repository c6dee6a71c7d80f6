/*
 * Builds and keeps the table of rack panels that list data sets in a grid, and loads the items a
 * user marks into the viewer. A build request passes through panel_geometry for the grid, then
 * takes a free slot and a new container, whose positions receive names, labels, colours and texts;
 * later calls find the panel by the returned id. The slot table, the id counter and panel_settings
 * are shared state, and init_panels empties the table and reads the settings, so it belongs before
 * the first build. A click loads the marked positions through load_objects, and refresh_panels
 * then sets the marks again from what is loaded.
 */
#include "viewer/Viewer_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "forms/edit_lib_2.h"
#include "platform/win_system.h"
#include "data/profiling_records.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WMessage.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/unbuilt.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_match_panel.h"
#include "viewer/Viewer_window.h"
#include "vuvod/vuvod_select.h"

// A slot with a null panel is free. A slot can also hold a container whose window has gone;
// slot_open treats it as closed, and find_free_panel_slot or close_panels_of_kind empties it.
PanelSlot panel_slots[kPanelSlots];
// The last id handed out; take_panel_id counts up before it returns, so the first panel gets 1.
int32_t next_panel_id = 0;
MatchPanelRecord match_panel_records[kPanelSlots];
// Besides the settings dialog, fit_coded_size also changes this when a coded panel needs another
// size.
PanelSettings panel_settings;

namespace {

constexpr int kGrey = 33;
constexpr int kDefaultSelection = 256;
constexpr int kNameSize = 192;
constexpr int kLabelSize = 32;

bool slot_open(const PanelSlot& s) { return s.panel && data_panel_alive(s.panel); }
// A mask of -1 stands for every kind; otherwise kind and mask are compared bit by bit, so several
// kinds can be joined in one mask.
bool kind_in(int kind, int mask) { return mask == -1 || (kind & mask) != 0; }

// Suspends a window's painting for the life of the guard.
class PaintSuspend {
public:
    explicit PaintSuspend(ShellRecord* window) : window_(window) { ShellExposeDisable(window_); }
    ~PaintSuspend() { ShellExposeEnable(window_); }
    PaintSuspend(const PaintSuspend&) = delete;
    PaintSuspend& operator=(const PaintSuspend&) = delete;

private:
    ShellRecord* window_;
};

// The item functions below reach their data through here; null means that no open panel has this
// id.
SampleRack* first_rack(int id) {
    RackContainer* c = panel_by_id(id);
    return c ? &c->racks[0] : nullptr;
}

bool item_in_rack(const SampleRack& r, int item) {
    // The grid can be smaller than the positions array, so an item must lie inside the grid and
    // not merely inside the array.
    return item >= 0 && item < std::min(r.across * r.down, kRackPositions);
}

void clear_panel_marks(RackContainer* c) {
    for (int i = 0; i < c->rack_count; ++i) {
        SampleRack& r = c->racks[static_cast<std::size_t>(i)];
        for (RackPosition& p : r.positions) p.mark = 0;
        // -1 means that the rack has no current position.
        r.current = -1;
    }
}

// The names of all data sets of all objects (non-empty ones).
std::vector<std::string> loaded_names(ViewerState* state, const char* filter = nullptr) {
    std::vector<std::string> names;
    if (!state) return names;
    for (int k = 0; k < state->object_count; ++k) {
        ViewerObject* o = state->objects[k].get();
        if (!o) continue;
        // The filter is tested on the first data set's name alone, and an object that passes
        // contributes the names of its other data sets too.
        if (filter && *filter) {
            const char* first = o->data_set_count > 0 ? data_set_name(o, 0) : nullptr;
            if (!first || !std::strstr(first, filter)) continue;
        }
        for (int i = 0; i < o->data_set_count; ++i) {
            const char* n = data_set_name(o, i);
            if (n && *n) names.emplace_back(n);
        }
    }
    return names;
}

// True when a loaded name occurs inside the given name. The panel item may thus be longer than the
// loaded name; data_set_loaded searches the other way round.
bool contains_any(const char* name, const std::vector<std::string>& loaded) {
    for (const std::string& l : loaded)
        if (std::strstr(name, l.c_str())) return true;
    return false;
}

// Largest code of a list, letters counted from 'A' = 1.
int largest_code(const int* codes, int count, bool* letters) {
    // Starting from 0 makes an empty list, or one with nothing but negative codes, give the size
    // 0.
    int m = 0;
    for (int i = 0; i < count; ++i) m = std::max(m, codes[i]);
    *letters = m >= 65;
    // Codes from 65 up count as letters: 72, the code of 'H', gives 72 - 64 = 8, while a largest
    // code of 12 stays 12.
    return *letters ? m - 64 : m;
}

// Which code list of a coded panel runs across: with letter column codes
// (or only numbers and the labels setting 0) the column codes, with letter
// row codes the row codes.
bool coded_columns_across(const int* row_codes, const int* column_codes, int count) {
    bool letter_columns = false, letter_rows = false;
    largest_code(column_codes, count, &letter_columns);
    largest_code(row_codes, count, &letter_rows);
    // Letter rows are tested first, so they run across even when the column codes are letters as
    // well.
    if (letter_rows) return false;
    if (letter_columns) return true;
    return panel_settings.labels == 0;
}

bool codes_given(const int* row_codes, const int* column_codes) {
    // A first code of 0 marks a list as not given, so both lists need a nonzero first entry. This
    // also means the lists must have at least one element.
    return row_codes && column_codes && row_codes[0] != 0 && column_codes[0] != 0;
}

// The grid geometry of a build request (steps 2 to 7 of the layout).
struct PanelGeometry {
    int count = 0;
    int across = 0;
    int down = 0;
    int orientation = 0;
    const int* across_codes = nullptr;
    const int* down_codes = nullptr;
};

// Coded panels: the letter axis runs across; the settings follow the size.
void fit_coded_size(PanelGeometry* g) {
    // Bits 1 and 2 tell that the across size is below or above the setting, bits 4 and 8 the same
    // for the down size. Equal sizes leave the flag at 0 and change nothing.
    int flag = 0;
    if (g->across > panel_settings.rows) flag |= 2;
    if (g->across < panel_settings.rows) flag |= 1;
    if (g->down > panel_settings.columns) flag |= 8;
    if (g->down < panel_settings.columns) flag |= 4;
    // The axes of a coded panel are already arranged through the across and down code lists, so
    // the orientation set from the letter codes is replaced by 0.
    g->orientation = 0;
    char text[320];
    // Growing goes before shrinking. With settings of 8 and 12 and a need of 10 across and 6 down,
    // the flag is 2 + 4, and the settings become 10 and 6 without a question.
    if (flag & (2 | 8)) {
        std::snprintf(text, sizeof text,
                      "Current panel settings (see Config/Data panel)\nare: %d rows x %d columns.\nAutomatic "
                      "resize is done to hold the requested\nitems.",
                      panel_settings.rows, panel_settings.columns);
        msg_info(text);
        panel_settings.rows = g->across;
        panel_settings.columns = g->down;
    } else if (flag & (1 | 4)) {
        std::snprintf(text, sizeof text,
                      "Current panel settings (see Config/Data panel)\nare: %d rows x %d columns.\nThis is larger "
                      "than needed to hold requested\nitems. Suggestion: Automatic shrink.\nShrink now ?",
                      panel_settings.rows, panel_settings.columns);
        if (!MessageYesNo(nullptr, text)) {  // true means No
            panel_settings.rows = g->across;
            panel_settings.columns = g->down;
        } else {
            // When the user keeps the larger size, the grid is widened to the settings and the
            // surplus cells stay empty.
            g->across = panel_settings.rows;
            g->down = panel_settings.columns;
        }
    }
}

PanelGeometry panel_geometry(const PanelBuild& q) {
    PanelGeometry g;
    g.count = q.count;
    int columns = q.columns > 0 ? q.columns : panel_settings.columns;
    // Whole division plus one gives at least enough rows: 24 items in 12 columns start with 3
    // rows. Without codes the exact number, here 2, is worked out further down.
    int rows = q.rows > 0 ? q.rows : g.count / columns + 1;
    g.orientation = panel_settings.labels;
    const bool codes = codes_given(q.row_codes, q.column_codes);
    if (codes) {
        bool letter_columns = false, letter_rows = false;
        // With codes the grid size comes from the largest code and not from the request, so that
        // the highest coded position still has a cell.
        columns = largest_code(q.column_codes, g.count, &letter_columns);
        rows = largest_code(q.row_codes, g.count, &letter_rows);
        if (letter_columns) g.orientation = 0;
        if (letter_rows) g.orientation = 1;
    }
    // A grid beyond the item limit is replaced by one of 16 columns with rows to match the count.
    if (columns * rows > kPanelMaxItems) {
        columns = 16;
        rows = g.count / 16 + 1;
    }
    // The requested rows can be too few: 10 items in 4 columns and 2 rows have 8 cells, so rows
    // becomes 10 / 4 + 1 = 3.
    if (g.count > columns * rows) rows = g.count / columns + 1;
    const int cells = std::min(columns * rows, kPanelMaxItems);
    // The count is cut to the cells at hand after telling the user; later loops over the items use
    // this cut count and not the one in the request.
    if (g.count > cells) {
        char text[96];
        std::snprintf(text, sizeof text, "Sorry, can only show the first %d files\nin standard geometry", cells);
        msg_info(text);
        g.count = cells;
    }
    // These kinds keep their columns across whatever the labels setting says.
    if (q.kind == 4 || q.kind == 8 || q.kind == 32 || q.kind == 256 || q.kind == 512) g.orientation = 0;
    if (!codes) {
        // Fewer items than columns narrow the grid, so 5 items in 12 columns become one row of 5.
        // Otherwise the rows are rounded up: 30 items in 12 columns give (30 + 11) / 12 = 3.
        columns = std::min(columns, g.count);
        const int grid_rows = (g.count + columns - 1) / columns;
        // Orientation 1 shows the rows across.
        g.across = g.orientation == 0 ? columns : grid_rows;
        g.down = g.orientation == 0 ? grid_rows : columns;
        return g;
    }
    const bool columns_across = coded_columns_across(q.row_codes, q.column_codes, g.count);
    // The code lists and the sizes are swapped by the same test. They have to stay paired, or
    // items would be looked up along the wrong axis.
    g.across_codes = columns_across ? q.column_codes : q.row_codes;
    g.down_codes = columns_across ? q.row_codes : q.column_codes;
    g.across = columns_across ? columns : rows;
    g.down = columns_across ? rows : columns;
    fit_coded_size(&g);
    return g;
}

// Makes n labels, starting at A or at 1. Letters start over after Z, so the 27th label is A again.
void set_code_labels(std::vector<std::string>* labels, int n, bool letters) {
    labels->assign(static_cast<std::size_t>(std::max(n, 0)), std::string());
    for (int i = 0; i < n; ++i) {
        char text[kRackAxisLabelSize];
        if (letters)
            std::snprintf(text, sizeof text, "%c", 'A' + i % 26);
        else
            std::snprintf(text, sizeof text, "%d", i + 1);
        (*labels)[static_cast<std::size_t>(i)] = text;
    }
}

void copy_labels(std::vector<std::string>* labels, int n, const char* const* given) {
    labels->assign(static_cast<std::size_t>(std::max(n, 0)), std::string());
    // Copying ends at the first null in the given list; labels beyond it stay empty, so a short
    // list must be ended by null.
    for (int i = 0; i < n && given[i]; ++i) (*labels)[static_cast<std::size_t>(i)] = given[i];
}

// Gives the mode a rack starts with. fill_items may replace it when the request brings colours,
// values or flags, and the default case keeps what the new rack already has.
int initial_drawing_mode(int kind, int colour_count, int mode) {
    switch (kind) {
        case 4:
        case 32:
        case 512: return 1;
        case 8: return colour_count > 0 ? 5 : 1;
        case 256: return 3;
        default: return mode;
    }
}

// The per-item lists of a request go into the rack's positions.
void fill_items(SampleRack& rack, const PanelBuild& q, const PanelGeometry& g) {
    rack.drawing_mode = initial_drawing_mode(q.kind, q.colour_count, rack.drawing_mode);
    const int cells = rack.across * rack.down;
    for (int i = 0; i < g.count; ++i) {
        const int k = rack_position_index(&rack, i, g.down_codes, g.across_codes);
        // An item whose codes lead outside the grid is left out without a message.
        if (k < 0 || k >= cells) continue;
        RackPosition& p = rack.positions[static_cast<std::size_t>(k)];
        if (q.infos && q.infos[i]) p.owned_text = q.infos[i];
        // With a usable colour count the rack draws several colours per item, as a pie unless the
        // starting mode was bars. With any other count one colour is taken, from the item's list
        // or else from single_colours.
        if (q.colour_count >= 1 && q.colour_count <= kRackColours) {
            if (rack.drawing_mode != kRackModeBars) rack.drawing_mode = kRackModePie;
            rack.colour_count = q.colour_count;
            if (q.colour_lists && q.colour_lists[i])
                for (int j = 0; j < q.colour_count; ++j) p.colours[j] = q.colour_lists[i][j];
        } else if (q.colour_lists && q.colour_lists[i]) {
            p.colours[0] = q.colour_lists[i][0];
        } else if (q.single_colours) {
            p.colours[0] = q.single_colours[i];
        }
        if (q.values) {
            rack.drawing_mode = kRackModeValueCircle;
            p.value = q.values[i];
        }
        if (q.flags) {
            rack.drawing_mode = kRackModeOwn;
            p.own_mode = static_cast<uint16_t>(q.flags[i] & 0xFFFF);
        }
        if (q.short_texts) str_copy_n(p.fourth_text, q.short_texts[i] ? q.short_texts[i] : "", sizeof p.fourth_text);
        if (q.item_labels) {
            str_copy_n(p.short_label, q.item_labels[i] ? q.item_labels[i] : "", sizeof p.short_label);
            // Own item labels switch off the rack's numbering, as the label takes its place.
            rack.numbering_flag = 0;
        }
    }
}

void set_rack_labels(SampleRack& rack, const PanelBuild& q, const PanelGeometry& g) {
    if (!q.row_labels && !q.column_labels) {
        if (g.across_codes && g.down_codes) {
            // The first code of each axis decides between letters and numbers for the whole axis,
            // so one list should not mix the two.
            set_code_labels(&rack.across_labels, rack.across, g.across_codes[0] >= 65);
            set_code_labels(&rack.down_labels, rack.down, g.down_codes[0] >= 65);
        }
        return;
    }
    // Given labels replace the automatic ones. If one of the two lists is missing, that axis keeps
    // the labels it had.
    if (q.row_labels) copy_labels(&rack.down_labels, rack.down, q.row_labels);
    if (q.column_labels) copy_labels(&rack.across_labels, rack.across, q.column_labels);
}

}  // namespace

// --- panel table -------------------------------------------------------------------

int32_t take_panel_id(void) {
    // Starts again from 0 before the largest 32-bit value would overflow, so the ids returned here
    // are positive and -1 stays free as the failure value.
    if (next_panel_id == 2147483647) next_panel_id = 0;
    return ++next_panel_id;
}

const char* panel_kind_name(int kind) {
    switch (kind) {
        case 2: return "DOV result panel";
        case 4: return "Pattern panel";
        case 8: return "Compound result panel";
        case 16: return "Match result panel";
        case 32: return "Match spectra panel";
        case 64: return "Zanthe: correct";
        case 128: return "Multi integrate result";
        case 256: return "Hyphenation panel";
        case 512: return "Quessa panel";
        default: return "Data panel";
    }
}

void init_panels(void) {
    // The slots are emptied without closing their containers, so this is meant for a start with no
    // panels open.
    for (PanelSlot& s : panel_slots) s = PanelSlot{};
    for (MatchPanelRecord& m : match_panel_records) m = MatchPanelRecord{};
    next_panel_id = 0;
    load_panel_settings();
}

void load_panel_settings(void) {
    // Reading goes into copies, and the values are taken over only when settings_load reports 0; a
    // failed read keeps the present settings.
    PanelSettings s = panel_settings;
    int rows = s.rows, columns = s.columns, size = s.item_size, info = s.info_display, labels = s.labels;
    if (settings_load(kPanelSettingsKey, "%d %d %d %d %d", &rows, &columns, &size, &info, &labels) == 0) {
        s.rows = rows;
        s.columns = columns;
        s.item_size = size;
        s.info_display = info;
        s.labels = labels;
    }
    // Sizes below 1 get defaults. The column count is a divisor in panel_geometry, so a stored 0
    // must not get through.
    if (s.rows < 1) s.rows = 8;
    if (s.columns < 1) s.columns = 12;
    panel_settings = s;
}

void edit_panel_settings(void) {
    int size = panel_settings.item_size, info = panel_settings.info_display, labels = panel_settings.labels;
    int32_t rows = panel_settings.rows, columns = panel_settings.columns;
    // Until the dialog returns 1 the edits live in local copies, so cancelling changes neither the
    // settings nor the open panels.
    if (edit_panel_properties(&size, &rows, &columns, &info, &labels) != 1) return;
    panel_settings.item_size = size;
    panel_settings.rows = rows;
    panel_settings.columns = columns;
    panel_settings.info_display = info;
    panel_settings.labels = labels;
    apply_panel_info_display();
    settings_save(kPanelSettingsKey, "%d %d %d %d %d", panel_settings.rows, panel_settings.columns,
                  panel_settings.item_size, panel_settings.info_display, panel_settings.labels);
}

void edit_panel_settings_cb(plat::Window, void*, void*) { edit_panel_settings(); }

void apply_panel_info_display(void) {
    for (PanelSlot& s : panel_slots) {
        if (!slot_open(s)) continue;
        // The info display setting is applied again to data set panels of these kinds; panels of
        // other kinds keep the name kind they were built with.
        if (s.kind != 1 && s.kind != 2 && s.kind != 16 && s.kind != 64 && s.kind != 128) continue;
        for (SampleRack& r : s.panel->racks) r.name_kind = panel_settings.info_display;
        data_panel_redraw(s.panel);
    }
}

// --- building -----------------------------------------------------------------------

int build_panel(const PanelBuild& q) {
    if (q.count <= 0) return -1;
    // The guard turns painting on again on each of the return paths below.
    PaintSuspend suspend(q.window);
    PanelGeometry g = panel_geometry(q);
    const int slot = find_free_panel_slot();
    if (slot < 0) return -1;
    const char* title = q.title ? q.title : panel_kind_name(q.kind);
    RackContainer* c = data_panel_open(0, g.orientation, 1, g.across, g.down, title, q.update, q.update_label, 0,
                                       q.source_path, q.result_label, 0, panel_settings.item_size);
    if (!c) return -1;
    for (SampleRack& r : c->racks) r.name_kind = panel_settings.info_display;
    SampleRack& rack = c->racks[0];
    // Without a click handler of its own, a panel loads its marked items through
    // panel_default_click.
    rack.select_callback = q.click ? q.click : panel_default_click;
    rack.maximum_selection = q.selection_limit > 0 ? q.selection_limit : kDefaultSelection;
    // The click and refresh callbacks get a rack and no window; they find the viewer through this
    // owner.
    rack.owner = q.window;
    c->close_callback = q.close ? q.close : free_panel;
    // Called with the first rack of a changed panel; it brings the marks of the open panels up to
    // date.
    c->changed_callback = refresh_all_panels_callback;
    PanelSlot& s = panel_slots[slot];
    s.panel = c;
    s.kind = q.kind;
    s.id = take_panel_id();
    str_copy_n(rack.title, panel_kind_name(q.kind), sizeof rack.title);
    // The names, each list ended by null as the rack expects.
    std::vector<const char*> names(static_cast<std::size_t>(g.count) + 1, nullptr);
    // A missing name becomes an empty string, because a null inside the list would end it too
    // early.
    for (int i = 0; i < g.count; ++i) names[static_cast<std::size_t>(i)] = q.names && q.names[i] ? q.names[i] : "";
    // Both code lists are passed across first here, while rack_position_index in fill_items takes
    // the down codes first.
    rack_mark_positions(&rack, 0, names.data(), q.second_names, q.third_names, g.across_codes, g.down_codes, g.count,
                        1);
    const ViewerState* state = shell_viewer_state(q.window);
    if ((q.kind == 4 && state && state->peak_display.pattern_ints[8]) || q.kind == 512) rack.names_flag = 1;
    // Labels and items are written after the positions have been given their names, and a single
    // redraw then shows the finished panel.
    set_rack_labels(rack, q, g);
    fill_items(rack, q, g);
    data_panel_redraw(c);
    return s.id;
}

// Packs the long argument list into a PanelBuild and returns the id or -1 from build_panel. Null
// lists are allowed for the optional parts; names, codes and item lists are indexed by the item's
// number in the request.
int show_result_panel(const char* const* names, int count, const char* const* second_names,
                      const char* const* third_names, const char* const* infos, const int* const* colour_lists,
                      const char* const* item_labels, const char* const* short_texts, const int32_t* flags,
                      const float* values, const int* row_codes, const int* column_codes, ShellRecord* window,
                      int columns, int rows, int kind, int colour_count, const char* title,
                      RackUpdateCallback update, const char* update_label, const char* source_path) {
    PanelBuild q;
    q.kind = kind;
    q.title = title;
    q.window = window;
    q.selection_limit = kDefaultSelection;
    q.columns = columns;
    q.rows = rows;
    q.count = count;
    q.names = names;
    q.second_names = second_names;
    q.third_names = third_names;
    q.item_labels = item_labels;
    q.infos = infos;
    q.short_texts = short_texts;
    q.colour_count = colour_count;
    q.colour_lists = colour_lists;
    q.flags = flags;
    q.values = values;
    q.row_codes = row_codes;
    q.column_codes = column_codes;
    q.update = update;
    q.update_label = update_label;
    q.source_path = source_path;
    q.result_label = "Result";
    return build_panel(q);
}

int show_compound_result_panel(ShellRecord* window, const std::vector<std::string>& compounds, int colour_count) {
    // The old compound panels are closed first, so an empty list leaves none open.
    close_panels_of_kind(kPanelCompoundResult);
    if (compounds.empty()) return -1;
    const int n = static_cast<int>(std::min<std::size_t>(compounds.size(), kPanelMaxItems));
    // These pointers refer to the strings of compounds, which therefore must not change until the
    // panel is built.
    std::vector<const char*> names;
    for (int i = 0; i < n; ++i) names.push_back(compounds[static_cast<std::size_t>(i)].c_str());
    names.push_back(nullptr);
    const std::vector<int> grey(kRackColours, kGrey);
    // The items share one grey array. It has kRackColours entries, the largest count fill_items
    // reads, and the values are copied into the positions.
    const std::vector<const int*> colours(static_cast<std::size_t>(n), grey.data());
    const ViewerState* state = shell_viewer_state(window);
    const int columns = state ? state->peak_display.pattern_ints[9] : 0;
    const int rows = state ? state->peak_display.pattern_ints[10] : 0;
    const int id = show_result_panel(names.data(), n, nullptr, nullptr, nullptr, colours.data(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, window, columns, rows,
                                     kPanelCompoundResult, colour_count, nullptr, nullptr, nullptr, nullptr);
    if (id < 0) return -1;
    // build_panel has put in the default click, which would try to load the compound names as data
    // sets; it is taken out again here.
    if (SampleRack* r = first_rack(id)) r->select_callback = nullptr;
    data_panel_redraw(panel_by_id(id));
    return id;
}

int result_code_color(int code) {
    switch (code) {
        case 0: return 20;
        case 1: return 22;
        case 3: return 24;
        case 4: return 26;
        case 5: return 27;
        default: return 25;
    }
}

// --- closing and finding ----------------------------------------------------------------

void free_panel(RackContainer* container) {
    if (!container) return;
    for (int i = 0; i < container->rack_count; ++i)
        for (RackPosition& p : container->racks[static_cast<std::size_t>(i)].positions) {
            if (!p.name[0]) break;
            p.owned_text.clear();
            p.owned_text.shrink_to_fit();
        }
    // The slot is found by comparing the container's address after the close; the pointer is no
    // longer followed at that point.
    data_panel_close(container);
    for (PanelSlot& s : panel_slots)
        if (s.panel == container) s = PanelSlot{};
}

void close_panel(int id) {
    const int k = panel_slot_by_id(id);
    if (k < 0) return;
    RackContainer* c = panel_slots[k].panel;
    data_panel_close(c);
    // Closing can already have emptied the slot, for instance through free_panel. It is cleared
    // here only if it still holds the same container.
    if (panel_slots[k].panel == c) panel_slots[k] = PanelSlot{};
}

void close_panels_of_kind(int mask) {
    for (PanelSlot& s : panel_slots) {
        if (!s.panel) continue;
        // A container whose window has gone is dropped from the table whatever its kind, and no
        // close is called for it.
        if (!slot_open(s)) {
            s = PanelSlot{};
            continue;
        }
        if (kind_in(s.kind, mask)) close_panel(s.id);
    }
}

int panel_of_kind_open(int mask) {
    for (const PanelSlot& s : panel_slots)
        if (slot_open(s) && kind_in(s.kind, mask)) return 1;
    return 0;
}

int panel_with_path_open(const char* path) {
    if (!path) return 0;
    // Panels without a result file are passed over, so an empty path does not match them.
    for (const PanelSlot& s : panel_slots)
        if (slot_open(s) && s.panel->result_file[0] && path_equal(s.panel->result_file, path)) return 1;
    return 0;
}

RackContainer* panel_by_id(int id) {
    const int k = panel_slot_by_id(id);
    return k < 0 ? nullptr : panel_slots[k].panel;
}

// Gives the table index of an open panel, or -1. Slots whose window has gone do not count, so a
// stale id is not found and the functions built on this do nothing or report failure.
int panel_slot_by_id(int id) {
    for (int k = 0; k < kPanelSlots; ++k)
        if (slot_open(panel_slots[k]) && panel_slots[k].id == id) return k;
    return -1;
}

int panel_id_of(const RackContainer* container) {
    if (!container) return -1;
    for (const PanelSlot& s : panel_slots)
        if (s.panel == container && slot_open(s)) return s.id;
    return -1;
}

int set_panel_id(int old_id, int new_id) {
    const int k = panel_slot_by_id(old_id);
    // new_id is not compared with the ids in use; with two equal ids the lookup finds the lower
    // slot. The return value is the slot index and not an id.
    if (k >= 0) panel_slots[k].id = new_id;
    return k;
}

// Gives the first free slot and empties slots of vanished windows on the way. The slot is not
// reserved: it counts as taken once its panel pointer is set, so the caller must fill it before
// asking again.
int find_free_panel_slot(void) {
    for (int k = 0; k < kPanelSlots; ++k) {
        if (panel_slots[k].panel && !data_panel_alive(panel_slots[k].panel)) panel_slots[k] = PanelSlot{};
        if (!panel_slots[k].panel) return k;
    }
    return -1;
}

// --- callbacks ----------------------------------------------------------------------

void set_panel_owner(RackCloseCallback close, int id) {
    // Replaces the close callback set by build_panel, so free_panel no longer runs for this panel
    // unless it is the one passed in.
    if (RackContainer* c = panel_by_id(id)) c->close_callback = close;
}

void set_panel_callback(RackSelectCallback callback, int id) {
    if (RackContainer* c = panel_by_id(id))
        for (SampleRack& r : c->racks) r.select_callback = callback;
}

void set_panel_callback_by_kind(RackSelectCallback callback, int kind) {
    for (PanelSlot& s : panel_slots)
        if (slot_open(s) && s.kind == kind)
            for (SampleRack& r : s.panel->racks) r.select_callback = callback;
}

void set_panel_callback_2(RackSelectCallback callback, int id) {
    if (RackContainer* c = panel_by_id(id))
        for (SampleRack& r : c->racks) r.second_select_callback = callback;
}

// --- items ---------------------------------------------------------------------------

int panel_item_value(int id, int item, int slot) {
    SampleRack* r = first_rack(id);
    // Outside the grid or the colour slots the answer is -1, the same as for an unknown id.
    if (!r || !item_in_rack(*r, item) || slot < 0 || slot >= kRackColours) return -1;
    return r->positions[static_cast<std::size_t>(item)].colours[slot];
}

int set_panel_item_color(int id, int colour, int item, int slot) {
    SampleRack* r = first_rack(id);
    if (!r || !item_in_rack(*r, item) || slot < 0 || slot >= kRackColours) return -1;
    r->positions[static_cast<std::size_t>(item)].colours[slot] = colour;
    // One call redraws the whole panel, so set_panel_item_values suits many items better: it
    // redraws once at the end.
    data_panel_redraw(panel_by_id(id));
    return 0;
}

// Writes the colour slots of many items at once. A negative only_slot writes the slots below the
// limit, otherwise just that one is changed. With codes, the items are mapped to positions as they
// were when the panel was built, so the same code lists must be given. An item with a null value
// list keeps its colours.
int set_panel_item_values(int id, const int* const* values, int count, int slots, int only_slot,
                          const int* column_codes, const int* row_codes) {
    SampleRack* r = first_rack(id);
    if (!r || !values) return -1;
    slots = std::min(slots, kRackColours);
    // More than one slot switches the rack to pie drawing unless it draws bars; a single slot
    // leaves the mode and colour count alone.
    if (slots > 1) {
        r->colour_count = slots;
        if (r->drawing_mode != kRackModeBars) r->drawing_mode = kRackModePie;
    }
    const int cells = std::min(r->across * r->down, kRackPositions);
    const bool coded = codes_given(row_codes, column_codes);
    const bool columns_across = coded && coded_columns_across(row_codes, column_codes, count);
    const int* across_codes = coded ? (columns_across ? column_codes : row_codes) : nullptr;
    const int* down_codes = coded ? (columns_across ? row_codes : column_codes) : nullptr;
    for (int i = 0; i < count; ++i) {
        const int k = rack_position_index(r, i, down_codes, across_codes);
        if (k < 0 || k >= cells || !values[i]) continue;
        RackPosition& p = r->positions[static_cast<std::size_t>(k)];
        for (int j = 0; j < slots; ++j)
            if (only_slot < 0 || j == only_slot) p.colours[j] = values[i][j];
    }
    data_panel_redraw(panel_by_id(id));
    return 0;
}

int set_panel_item_texts(int id, const char* const* texts, int count, int slots, int only_slot) {
    SampleRack* r = first_rack(id);
    if (!r || !texts) return -1;
    slots = std::min(slots, kRackColours);
    count = std::min(count, kRackPositions);
    for (int i = 0; i < count; ++i) {
        RackPosition& p = r->positions[static_cast<std::size_t>(i)];
        // texts has one entry for each colour slot and not for each item, so the same label goes
        // to the first count positions. A null entry leaves that slot's label as it was.
        for (int j = 0; j < slots; ++j)
            if ((only_slot < 0 || j == only_slot) && texts[j])
                str_copy_n(p.colour_labels[j], texts[j], sizeof p.colour_labels[j]);
    }
    data_panel_redraw(panel_by_id(id));
    return 0;
}

int set_panel_item_info(int id, int item, const char* text) {
    SampleRack* r = first_rack(id);
    if (!r || !item_in_rack(*r, item)) return -1;
    // Null clears the text. There is no redraw here, unlike in the colour and label functions.
    r->positions[static_cast<std::size_t>(item)].owned_text = text ? text : "";
    return 0;
}

int panel_item_index(int id, const char* name) {
    SampleRack* r = first_rack(id);
    if (!r || !name || !*name) return -1;
    // The name must match in full, and the lowest position wins when a name occurs twice. An empty
    // name is refused because it would match the first unused position.
    for (int k = 0; k < kRackPositions; ++k)
        if (std::strcmp(r->positions[static_cast<std::size_t>(k)].name, name) == 0) return k;
    return -1;
}

// --- refresh ------------------------------------------------------------------------

int data_set_loaded(ViewerState* state, const char* name) {
    if (!name) return 0;
    // An empty name counts as loaded, so marked_items drops such an item from a selection of
    // several.
    if (!*name) return 1;
    for (const std::string& l : loaded_names(state))
        if (l.find(name) != std::string::npos) return 1;
    return 0;
}

void clear_marks_of_kind(int kind) {
    for (PanelSlot& s : panel_slots)
        if (slot_open(s) && s.kind == kind) {
            clear_panel_marks(s.panel);
            data_panel_redraw(s.panel);
        }
}

void mark_compound_panel_items(ViewerState* state) {
    if (!state || state->object_count == 0) {
        clear_marks_of_kind(kPanelCompoundResult);
        return;
    }
    const ViewerObject* current = state->current;
    // With objects but no current one the marks stay as they are; they are cleared only when there
    // is no viewer state or no object.
    if (!current) return;
    for (PanelSlot& s : panel_slots) {
        if (!slot_open(s) || s.kind != kPanelCompoundResult) continue;
        SampleRack& r = s.panel->racks[0];
        for (RackPosition& p : r.positions) {
            bool named = false;
            for (const KbCompound* k : current->compounds)
                if (k && p.name[0] && std::strncmp(k->name, p.name, sizeof k->name) == 0) named = true;
            p.mark = named ? 1 : 0;
        }
        data_panel_redraw(s.panel);
    }
}

namespace {

// Marks the items of one panel that show a loaded data set.
void mark_loaded_items(const PanelSlot& s, ViewerState* state, const std::vector<std::string>& all,
                       const std::string& current_name) {
    RackContainer* c = s.panel;
    const char* filter = c->racks[0].filter_text;
    // With a filter text in the first rack, only objects whose first data set contains it count as
    // loaded for this panel, and the current position is left alone.
    const std::vector<std::string> counted = *filter ? loaded_names(state, filter) : all;
    for (int i = 0; i < c->rack_count; ++i) {
        SampleRack& r = c->racks[static_cast<std::size_t>(i)];
        if (!*filter) r.current = -1;
        for (int k = 0; k < kRackPositions; ++k) {
            RackPosition& p = r.positions[static_cast<std::size_t>(k)];
            p.mark = p.name[0] && contains_any(p.name, counted) ? 1 : 0;
            // Being current needs the whole name to be equal, while a mark needs only a part. If
            // the name occurs twice in a rack, the later position becomes current.
            if (!*filter && p.name[0] && !current_name.empty() && current_name == p.name) r.current = k;
        }
    }
    data_panel_redraw(c);
}

}  // namespace

// Brings the marks of the open panels in mask into line with the viewer. Pattern, compound and
// match spectra panels have marking functions of their own; the remaining kinds are marked by the
// names of the loaded data sets.
void refresh_panels(ViewerState* state, int mask) {
    if (!panel_of_kind_open(mask)) return;
    if (kind_in(kPanelPattern, mask)) mark_panel_items_of_current_object(state);
    if (kind_in(kPanelCompoundResult, mask)) mark_compound_panel_items(state);
    if (kind_in(kPanelMatchSpectra, mask)) mark_match_master_items();
    const std::vector<std::string> names = loaded_names(state);
    // loaded_names gives an empty list for a null state, so this return also protects the use of
    // state below. Match spectra panels are spared, as their marks were just set above.
    if (names.empty()) {
        for (PanelSlot& s : panel_slots)
            if (slot_open(s) && kind_in(s.kind, mask) && s.kind != kPanelMatchSpectra) {
                clear_panel_marks(s.panel);
                data_panel_redraw(s.panel);
            }
        return;
    }
    std::string current_name;
    if (ViewerObject* o = state->current; o && o->data_set_count > 0) {
        // The last data set of the current object decides which position becomes current.
        const char* n = data_set_name(o, o->data_set_count - 1);
        if (n) current_name = n;
    }
    for (PanelSlot& s : panel_slots) {
        if (!slot_open(s) || !kind_in(s.kind, mask)) continue;
        if (s.kind == kPanelPattern || s.kind == kPanelCompoundResult || s.kind == kPanelMatchSpectra) continue;
        mark_loaded_items(s, state, names, current_name);
    }
}

void refresh_all_panels_callback(SampleRack* first_rack) {
    if (!first_rack) return;
    refresh_panels(shell_viewer_state(first_rack->owner), -1);
}

// --- loading marked items -------------------------------------------------------------

namespace {

// A copy of what a marked position holds, so that loading does not depend on the rack, whose marks
// change during a refresh.
struct MarkedItem {
    std::string name;
    std::string info;
    int mark = 0;
};

std::vector<MarkedItem> marked_items(ViewerState* state, const SampleRack& rack) {
    std::vector<MarkedItem> items;
    for (const RackPosition& p : rack.positions)
        if (p.mark > 0) items.push_back({p.name, p.owned_text, p.mark});
    if (items.size() > 1) {
        // Items load in ascending order of their marks, and the stable sort keeps the rack order
        // for equal marks: marks 3, 1, 1 load as the second, the third and then the first.
        std::stable_sort(items.begin(), items.end(),
                         [](const MarkedItem& a, const MarkedItem& b) { return a.mark < b.mark; });
        // In a selection of several, items that are already loaded are dropped; a single marked
        // item is kept and can be loaded again.
        std::erase_if(items, [state](const MarkedItem& m) { return data_set_loaded(state, m.name.c_str()) != 0; });
    }
    return items;
}

// In input mode 1 the data sets of the selection's kind that are not among
// the selected names are removed (written back), emptied objects with them.
void remove_unselected(ViewerState* state, ObjectKind kind, const std::vector<MarkedItem>& items,
                       std::vector<bool>* shown) {
    // Both loops run backwards because a removal shifts the later entries, and the indexes still
    // to come stay valid.
    for (int k = state->object_count - 1; k >= 0; --k) {
        ViewerObject* o = state->objects[k].get();
        if (!o || (o->kind & ~kKindFlag) != kind) continue;
        for (int i = o->data_set_count - 1; i >= 0; --i) {
            const char* n = data_set_name(o, i);
            // Data sets without a name cannot be compared with the selection and are left in
            // place.
            if (!n || !*n) continue;
            bool stays = false;
            for (std::size_t j = 0; j < items.size(); ++j)
                if (items[j].name == n) {
                    stays = true;
                    (*shown)[j] = true;
                }
            if (!stays) remove_data_set(state, o, i);
        }
        // Objects of this kind that have no data set left are removed here, after their inner loop
        // is finished.
        if (o->data_set_count == 0) remove_object(state, o);
    }
}

}  // namespace

void panel_default_click(SampleRack* rack, RackPosition*) {
    if (!rack) return;
    ShellRecord* window = rack->owner;
    ViewerState* state = shell_viewer_state(window);
    if (!state) return;
    const std::vector<MarkedItem> items = marked_items(state, *rack);
    if (items.empty()) return;
    ShellInputDisable(window);
    const std::string& first = items[0].name;
    // The first marked item alone decides the kind: a name with 2rr or 2RR means 2D, anything else
    // 1D.
    const ObjectKind kind =
        (first.find("2rr") != std::string::npos || first.find("2RR") != std::string::npos) ? kKind2D : kKind1D;
    std::vector<bool> shown(items.size(), false);
    const bool replace = state->input_mode == kInputReplaceCurrent;
    if (replace) {
        remove_unselected(state, kind, items, &shown);
        // The removal may have taken the current object away, so the last remaining one is
        // selected.
        if (state->object_count > 0 && !state->current) select_object(state, state->object_count - 1);
    }
    std::vector<std::string> names, infos;
    for (std::size_t j = 0; j < items.size(); ++j)
        if (!shown[j]) {
            names.push_back(items[j].name);
            infos.push_back(items[j].info);
        }
    if (names.empty()) {
        // Nothing is left to load, but the removal may have changed the window, so it is placed
        // and drawn anew. Input was blocked above and has to be released on this path too.
        ShellInputEnable(window);
        if (window && plat::window_valid(window->drawing_child)) plat::invalidate(window->drawing_child, false);
        place_new_object(window, -1);
        invalidate_layout(state);
        redraw_viewer(nullptr, window, nullptr);
        return;
    }
    std::vector<char*> origin_texts;
    // The pointers refer to the strings in infos, so that list must not change until load_objects
    // has returned. The closing null ends the list.
    for (std::string& t : infos) origin_texts.push_back(t.data());
    origin_texts.push_back(nullptr);
    const int saved_mode = state->input_mode;
    // Several new names are loaded in new-object mode instead of replace mode, and the user's mode
    // is put back right after the load.
    if (replace && names.size() > 1) state->input_mode = kInputNew;
    load_objects(names, origin_texts.data(), 0, 0, 0, 2, 1, window, nullptr, nullptr);
    state->input_mode = saved_mode;
    ShellInputEnable(window);
    place_new_object(window, 1);
    redraw_viewer(nullptr, window, nullptr);
    // The marks are set last, when the newly loaded data sets are already part of the viewer's
    // objects.
    refresh_panels(state, -1);
}

// --- the "Data panel" command --------------------------------------------------------

void data_panel_command(ShellRecord* window) {
    int source = settings_load_int("panel_source", 0);
    // A stored value outside 0 to 3 falls back to the first choice. The answer is saved only when
    // the dialog was confirmed, so cancelling keeps the old one.
    if (source < 0 || source > 3) source = 0;
    if (ask_panel_data_source(&source) != 1) return;
    settings_save_int("panel_source", source);
    switch (source) {
        case 0: show_sample_run_panels(nullptr, window); break;
        case 1: data_selection_panel(window, 64, 3, 1); break;
        case 2: load_panel_file(nullptr, window); break;
        default: break;
    }
    // Panels that were just opened get their marks here, for data sets that were loaded before.
    refresh_panels(shell_viewer_state(window), -1);
}

void data_panel_command_cb(plat::Window, void* shell, void*) { data_panel_command(static_cast<ShellRecord*>(shell)); }

int data_selection_panel(ShellRecord* window, int data_type, int option_a, int option_b) {
    // One entry more than the item limit keeps the list ended by null even when it is full; the
    // text buffer has kNameSize characters for each possible item.
    std::vector<char*> list(kPanelMaxItems + 1, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(kPanelMaxItems) * kNameSize, '\0');
    const int n = general_data_select(list.data(), buffer.data(), kPanelMaxItems, data_type, option_a, option_b,
                                      nullptr, nullptr);
    // Cancelling, an empty selection and an error are answered alike with -1, and no panel is
    // opened. list and buffer live until the panels have been made from them.
    if (n <= 0) return -1;
    return show_files_in_panels(list.data(), n, window);
}


