// The hyphenation rack: the panel that shows a run as a table of its run
// files and fractions, loads the marked cells into the viewer and removes
// the hyphenation data sets that are no longer marked.
#include "tools/HyphenationRack.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "forms/edit_lib_1.h"
#include "platform/file_replace.h"
#include "toolkit/CommonShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "tools/HyphenationRun.h"
#include "vuvod/SampleRack.h"
#include "viewer/model/Viewer_input_mode.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/model_window.h"

namespace {

constexpr int kRackYellow = 25;
constexpr int kRackCyan = 31;
constexpr int kRackLightGrey = 32;
// Event and Info cells carry these modes, which hr_build passes on as the flags of the panel
// request. Cells for run files, spectra and molecules use mode 0.
constexpr int kRackEventMode = 3;
constexpr int kRackInfoMode = 1;
constexpr int kRackPanelKind = 256;
// Equals the panel kind only in value; this one fills selection_limit, so the two can change
// independently.
constexpr int kRackSelection = 256;
// Includes the terminating null, so a label keeps at most 63 characters.
constexpr std::size_t kRackLabelSize = 64;
// Marks the data sets that a selection removes (with the hyphenation bit).
constexpr int kRackDropMark = kOriginHyphenation | 0x40000000;

bool hr_contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string hr_lower(std::string s) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool hr_ends_with(const std::string& s, const char* end) {
    // The size test has to come before compare, since s.size() - n would wrap around for a text
    // shorter than the ending.
    const std::size_t n = std::strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

std::string hr_file_part(const std::string& path) {
    // Both separators count, so a path in either style yields its last part; a name without a
    // separator comes back whole.
    const std::size_t k = path.find_last_of("/\\");
    return k == std::string::npos ? path : path.substr(k + 1);
}

std::string hr_number_text(int n) { return std::to_string(n); }

// The largest numbers of MS spectra, NMR spectra and molecules of any
// fraction.
void hr_max_counts(const HyphenationRun* run, int* ms, int* nmr, int* mol) {
    *ms = *nmr = *mol = 0;
    // The maxima of different kinds may come from different fractions. With 2 MS and 0 NMR in one
    // fraction and 1 MS and 3 NMR in another, the result is 2 and 3, so every fraction fits the
    // same column layout.
    for (const auto& f : run->fractions) {
        if (!f) continue;
        *ms = std::max(*ms, static_cast<int>(f->ms_count));
        *nmr = std::max(*nmr, static_cast<int>(f->nmr_count));
        *mol = std::max(*mol, static_cast<int>(f->molecule_count));
    }
}

// The fractions in table order (ascending number).
std::vector<const HyphenationFraction*> hr_fractions(const HyphenationRun* run) {
    // The pointers are borrowed from the run and become invalid when it is freed. Empty slots are
    // skipped, so an index in this list is not a fraction number.
    std::vector<const HyphenationFraction*> list;
    for (const auto& f : run->fractions)
        if (f) list.push_back(f.get());
    return list;
}

// Looks up by the number stored in the fraction, not by slot. The result is null for a null run, a
// number outside 1 to kHyphenationMaxFractions - 1, or a number that no fraction has; callers rely
// on this to drop a 0 from unreadable digits.
const HyphenationFraction* hr_fraction(const HyphenationRun* run, int number) {
    if (run == nullptr || number < 1 || number >= kHyphenationMaxFractions) return nullptr;
    for (const auto& f : run->fractions)
        if (f && f->number == number) return f.get();
    return nullptr;
}

// The cell texts of a table, column by column, owned by the table.
struct RackCells {
    int rows = 0;
    int columns = 0;
    // The name is what hr_classify tells cells apart by: a path, "Event n" or "Info n". The label
    // and the text go to the panel as item label and info.
    std::vector<std::string> names, labels, texts;
    std::vector<int> colours;
    std::vector<int32_t> modes;
    std::vector<std::string> column_headers, row_labels;

    // Must run before set, which writes by index without a range check. It also clears the cells,
    // so a cell never set stays an empty name with colour 0 and mode 0.
    void size(int r, int c) {
        rows = r;
        columns = c;
        const std::size_t n = static_cast<std::size_t>(r) * static_cast<std::size_t>(c);
        names.assign(n, {});
        labels.assign(n, {});
        texts.assign(n, {});
        colours.assign(n, 0);
        modes.assign(n, 0);
        column_headers.assign(static_cast<std::size_t>(c), {});
        row_labels.assign(static_cast<std::size_t>(r), {});
    }
    void set(int column, int row, const std::string& name, const std::string& label, const std::string& text,
             int colour, int mode) {
        // Cells lie column by column: with 3 rows, column 2 and row 1 give 2 * 3 + 1 = 7. The
        // panel receives the arrays in this same order.
        const std::size_t k = static_cast<std::size_t>(column) * static_cast<std::size_t>(rows) +
                              static_cast<std::size_t>(row);
        names[k] = name;
        labels[k] = label;
        texts[k] = text;
        colours[k] = colour;
        modes[k] = mode;
    }
};

// The pointers refer to the strings in the list, so the list must outlive the result and stay
// unchanged. The closing null makes the array one longer than the list.
std::vector<const char*> hr_pointers(const std::vector<std::string>& list) {
    std::vector<const char*> p;
    for (const std::string& s : list) p.push_back(s.c_str());
    p.push_back(nullptr);
    return p;
}

// Turns the cell table into a panel request and returns what the panel builder returns, or -1 when
// no builder is installed or the table has no cell. The pointer arrays are locals, so the request
// is valid only until build returns.
int hr_build(ShellRecord* window, const RackCells& t, int kind, bool callbacks) {
    const auto build = tool_window_services().build_panel;
    if (build == nullptr || t.rows < 1 || t.columns < 1) return -1;
    const auto names = hr_pointers(t.names), labels = hr_pointers(t.labels), texts = hr_pointers(t.texts);
    const auto headers = hr_pointers(t.column_headers), rows = hr_pointers(t.row_labels);
    ToolPanelRequest q;
    q.kind = kind;
    q.title = "Hyphenation";
    q.window = window;
    // Only the rack gets the callbacks. The plain table of hyphenation_build_table leaves them at
    // their defaults, so marking its cells does not start hyphenation_rack_select.
    if (callbacks) {
        q.click = hyphenation_rack_select;
        q.close = hyphenation_panel_close_ask;
    }
    q.selection_limit = kRackSelection;
    q.columns = t.columns;
    q.rows = t.rows;
    q.row_labels = rows.data();
    q.column_labels = headers.data();
    q.count = t.rows * t.columns;
    q.names = names.data();
    q.item_labels = labels.data();
    q.infos = texts.data();
    q.single_colours = t.colours.data();
    q.flags = t.modes.data();
    return build(q);
}

// The run's table: row 0 the run files, then one row per fraction.
RackCells hr_rack_cells(const HyphenationRun* run) {
    // Column 0 holds Event, then come the MS, NMR and molecule blocks, then Info. With maxima of 2
    // MS, 1 NMR and 1 molecule, MS takes columns 1 and 2, NMR 3, the molecule 4 and Info 5.
    const auto fractions = hr_fractions(run);
    int m = 0, n = 0, l = 0;
    hr_max_counts(run, &m, &n, &l);
    const int files = (run->chromatogram_file[0] ? 1 : 0) + (run->diode_array_file[0] ? 1 : 0) +
                      (run->lcms_file[0] ? 1 : 0);
    // A run without any item still has one empty column between Event
    // and Info.
    const int inner = std::max(m + n + l, 1);
    // A run has at most three run files and the table at least three columns (Event, one inner,
    // Info), so row 0 has room for them.
    const int columns = std::max(1 + inner + 1, files);
    RackCells t;
    t.size(static_cast<int>(fractions.size()) + 1, columns);
    t.column_headers[0] = "Fraction";
    for (int k = 0; k < m; ++k) t.column_headers[static_cast<std::size_t>(1 + k)] = "MS";
    for (int k = 0; k < n; ++k) t.column_headers[static_cast<std::size_t>(1 + m + k)] = "NMR";
    for (int k = 0; k < l; ++k) t.column_headers[static_cast<std::size_t>(1 + m + n + k)] = "mol";
    t.column_headers[static_cast<std::size_t>(1 + inner)] = "Info";
    t.row_labels[0] = "all";
    // The run files fill row 0 from the left without gaps, so a file's column depends on which
    // others are present and has no relation to the column headers.
    int c = 0;
    if (run->chromatogram_file[0]) t.set(c++, 0, run->chromatogram_file, "UNT", "UNT spectrum", kRackYellow, 0);
    if (run->diode_array_file[0]) t.set(c++, 0, run->diode_array_file, "DAD", "DAD spectrum", kRackYellow, 0);
    if (run->lcms_file[0]) t.set(c++, 0, run->lcms_file, "MS", "MS spectrum", kRackYellow, 0);
    for (std::size_t r = 0; r < fractions.size(); ++r) {
        const HyphenationFraction* f = fractions[r];
        const int row = static_cast<int>(r) + 1;
        const std::string number = hr_number_text(f->number);
        t.row_labels[static_cast<std::size_t>(row)] = number;
        // The words "Event " and "Info " with the trailing space are a contract with hr_classify,
        // which finds them in the name and reads the number behind them. Changing the text here
        // means changing it there.
        t.set(0, row, "Event " + number, number, f->title, kRackYellow, kRackEventMode);
        // The block start depends on the largest counts, not on this fraction's own, so shorter
        // rows leave empty cells at the end of a block. The second bound keeps the index inside
        // the list whatever the count says.
        for (int k = 0; k < f->ms_count && k < kHyphenationMaxEntries; ++k)
            t.set(1 + k, row, f->ms_spectra[static_cast<std::size_t>(k)], "MS", "MS", kRackYellow, 0);
        for (int k = 0; k < f->nmr_count && k < kHyphenationMaxEntries; ++k) {
            const std::string& p = f->nmr_spectra[static_cast<std::size_t>(k)];
            // Two-dimensional spectra are recognised by their path and differ from the others only
            // in colour.
            const bool two_d = hr_contains(p, "2rr") || hr_contains(p, "2RR");
            t.set(1 + m + k, row, p, "NMR", "NMR", two_d ? kRackCyan : kRackYellow, 0);
        }
        for (int k = 0; k < f->molecule_count && k < kHyphenationMaxEntries; ++k)
            t.set(1 + m + n + k, row, f->molecules[static_cast<std::size_t>(k)], "mol", "mol", kRackLightGrey, 0);
        t.set(1 + inner, row, "Info " + number, number, f->title, kRackYellow, kRackInfoMode);
    }
    return t;
}

// --- the selection ----------------------------------------------------------------------------

// What a selection asks to be shown.
struct RackWanted {
    // The path lists and the fraction numbers are collected over all marked cells; the flags stand
    // for run files and can be set by several cells without effect.
    std::vector<std::string> nmr_1d, nmr_2d, ms, molecules;
    std::vector<int> events, infos;
    bool dad = false, dad_traces = false, chromatogram = false, lcms = false, current_ms = false;
};

// The test runs one way only: a new path is dropped when it contains an entry, while a shorter new
// path is still added beside a longer entry that contains it.
void hr_add_unique(std::vector<std::string>* list, const std::string& path) {
    for (const std::string& s : *list)
        if (hr_contains(path, s.c_str())) return;
    list->push_back(path);
}

void hr_classify(const HyphenationRun* run, const std::string& name, RackWanted* w) {
    // The NMR file names are compared with their case as it stands, while file endings are
    // compared in lower case, so ".PDB" counts like ".pdb".
    const std::string file = hr_file_part(name), lower = hr_lower(name);
    if (hr_contains(name, "Info")) {
        const std::size_t k = name.find("Info ");
        // The offset 5 is the length of "Info ", so "Info 12" yields 12. Without digits atoi gives
        // 0, which hr_fraction later rejects.
        if (k != std::string::npos) w->infos.push_back(std::atoi(name.c_str() + k + 5));
    } else if (hr_contains(name, "Event")) {
        const std::size_t k = name.find("Event ");
        if (k != std::string::npos) w->events.push_back(std::atoi(name.c_str() + k + 6));
        // An event asks for the run files as well; hyphenation_rack_select then takes back those
        // that the display options switch off or that are shown already.
        w->dad = w->dad_traces = w->chromatogram = w->lcms = w->current_ms = true;
    } else if (file == "1r") {
        w->nmr_1d.push_back(name);
    } else if (file == "2rr") {
        w->nmr_2d.push_back(name);
    } else if (hr_ends_with(lower, ".pdb") || hr_ends_with(lower, ".xplor") || hr_ends_with(lower, ".mol")) {
        // The run files are tested after this but before the general ".ascii" and ".cdf" endings,
        // so an LC-MS run file with such an ending sets the run flags and does not land among the
        // spectra of the fractions.
        w->molecules.push_back(name);
    } else if (name == run->diode_array_file) {
        w->dad = w->dad_traces = true;
    } else if (name == run->chromatogram_file) {
        w->chromatogram = true;
    } else if (name == run->lcms_file) {
        // The LC-MS file stands for two displays, the series itself and the current MS taken from
        // it, which are checked and loaded separately.
        w->lcms = w->current_ms = true;
    } else if (hr_ends_with(lower, ".ascii") || hr_ends_with(lower, ".cdf")) {
        w->ms.push_back(name);
    }
}

}  // namespace

void hyphenation_add_event_items(const ViewerState* state, const HyphenationRun* run, int number,
                                 RackLists* lists) {
    const HyphenationFraction* f = hr_fraction(run, number);
    if (f == nullptr || state == nullptr || lists == nullptr) return;
    // The indices count from 0, the numbers in the header from 1: index 6 is option 7 (MS), index
    // 7 is option 8 (NMR) and index 8 is option 9 (molecules).
    const int32_t* o = state->hyphenation_options;
    if (o[6] != 0)
        for (int k = 0; k < f->ms_count && k < kHyphenationMaxEntries; ++k)
            hr_add_unique(&lists->ms, f->ms_spectra[static_cast<std::size_t>(k)]);
    if (o[8] != 0)
        for (int k = 0; k < f->molecule_count && k < kHyphenationMaxEntries; ++k)
            hr_add_unique(&lists->molecules, f->molecules[static_cast<std::size_t>(k)]);
    if (o[7] != 0)
        for (int k = 0; k < f->nmr_count && k < kHyphenationMaxEntries; ++k) {
            const std::string& p = f->nmr_spectra[static_cast<std::size_t>(k)];
            hr_add_unique(hr_contains(p, "1r") || hr_contains(p, "1R") ? &lists->nmr_1d : &lists->nmr_2d, p);
        }
}

// Works on both sides at once: data sets without a matching entry go, and entries already shown
// leave the list. What remains in wanted is exactly what still has to be loaded, so this must run
// before hyphenation_load_list.
int hyphenation_remove_deselected(ViewerState* state, ObjectKind kind, std::vector<std::string>* wanted,
                                  const char* lcms_file) {
    if (state == nullptr || wanted == nullptr) return 0;
    int removed = 0;
    for (int k = state->object_count - 1; k >= 0; --k) {
        ViewerObject* o = state->objects[k].get();
        if (o == nullptr || (o->kind & ~kKindFlag) != kind) continue;
        for (int i = o->data_set_count - 1; i >= 0; --i) {
            // Data sets of any other origin are passed over, so data that did not come from the
            // rack stays and also uses up no entry.
            if (o->data_sets[i].origin != kOriginHyphenation) continue;
            const char* name = data_set_name(o, i);
            const std::string shown = name != nullptr ? name : "";
            // Empty entries are skipped because every name contains the empty text; one of them
            // would otherwise keep an unrelated data set.
            auto it = std::find_if(wanted->begin(), wanted->end(),
                                   [&](const std::string& w) { return !w.empty() && hr_contains(shown, w.c_str()); });
            if (it != wanted->end()) {
                // Each entry keeps one data set only. With the single entry "a/1r" and two data
                // sets of that name in one object, the one with the higher index stays and the
                // other is marked for removal.
                wanted->erase(it);  // shown already
                continue;
            }
            if (kind == kKindMs1D && lcms_file != nullptr && lcms_file[0] != '\0' && hr_contains(shown, lcms_file))
                continue;
            // Only marks here. The removal waits until both loops are done, so the objects and
            // indices being walked do not shift underneath them.
            o->data_sets[i].origin = kRackDropMark;
            ++removed;
        }
    }
    if (removed > 0) remove_data_sets_by_origin(state, kRackDropMark);
    return removed;
}

namespace {

bool hr_shown_by_object(ViewerObject* o, const char* file) {
    if (o == nullptr || file == nullptr || file[0] == '\0') return false;
    // A stored name may be longer than the file, so containment is enough. An empty file name was
    // refused above, since it would match everything.
    for (int i = 0; i < o->data_set_count; ++i) {
        const char* name = data_set_name(o, i);
        if (name != nullptr && std::strstr(name, file) != nullptr) return true;
    }
    return false;
}

// An object of exactly that kind shows the file.
bool hr_shown_by(ViewerState* state, ObjectKind kind, const char* file) {
    for (int k = 0; k < state->object_count; ++k) {
        ViewerObject* o = state->objects[k].get();
        if (o != nullptr && (o->kind & ~kKindFlag) == kind && hr_shown_by_object(o, file)) return true;
    }
    return false;
}

// The fraction that holds a path and the path's place in its list.
void hr_owner_of(const HyphenationRun* run, const std::string& path, ObjectKind kind, std::string* title,
                 int* place) {
    *title = "";
    *place = 0;
    // The first fraction with exactly this path wins. Without a match the title stays empty and
    // the place 0; real places count from 1.
    for (const auto& f : run->fractions) {
        if (!f) continue;
        // 1D and 2D spectra share the NMR list, so a 2D spectrum stored behind one 1D spectrum has
        // place 2.
        const auto& list = kind == kKindMs1D ? f->ms_spectra : kind == kKindMolecule ? f->molecules : f->nmr_spectra;
        const int count = kind == kKindMs1D ? f->ms_count : kind == kKindMolecule ? f->molecule_count : f->nmr_count;
        for (int k = 0; k < count && k < kHyphenationMaxEntries; ++k)
            if (list[static_cast<std::size_t>(k)] == path) {
                *title = f->title;
                *place = k + 1;
                return;
            }
    }
}

void hr_load(ShellRecord* window, std::vector<std::string> names, std::vector<std::string> labels, int mode) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || names.empty()) return;
    std::vector<std::vector<char>> store;
    std::vector<char*> texts;
    for (const std::string& l : labels) {
        // The loader takes writable character arrays, so each label is copied with its terminator.
        // The pointers are taken only once all buffers are complete, because appending can move
        // the characters.
        store.emplace_back(l.begin(), l.end());
        store.back().push_back('\0');
    }
    for (auto& t : store) texts.push_back(t.data());
    texts.push_back(nullptr);
    InputModeScope scope(s, mode);
    model_load_objects(names, labels.empty() ? nullptr : texts.data(), 0, 0, 0, kOriginHyphenation, 0, window,
                       nullptr, nullptr);
}

// The target object of a list of kind K with input mode 2 (null: none).
ViewerObject* hr_target(ViewerState* s, ObjectKind kind, const char* lcms) {
    // One common kind bit is enough here, unlike the exact comparison in hr_shown_by. An MS object
    // showing the LC-MS series is left out, so spectra of fractions do not join the current MS.
    auto fits = [&](ViewerObject* o) {
        return o != nullptr && (o->kind & kind) != 0 && !(kind == kKindMs1D && hr_shown_by_object(o, lcms));
    };
    // The order of preference is the current object, then the last fitting object that already
    // holds hyphenation data, then the last fitting object of any content, and finally the last
    // object in the viewer.
    if (fits(s->current)) return s->current;
    for (int pass = 0; pass < 2; ++pass)
        for (int k = s->object_count - 1; k >= 0; --k) {
            ViewerObject* o = s->objects[k].get();
            if (!fits(o)) continue;
            bool hyphenated = false;
            for (int i = 0; i < o->data_set_count; ++i) hyphenated |= o->data_sets[i].origin == kOriginHyphenation;
            if (pass == 1 || hyphenated) return o;
        }
    return s->object_count > 0 ? s->objects[s->object_count - 1].get() : nullptr;
}

}  // namespace

std::vector<std::string> hyphenation_labels(const HyphenationRun* run, const std::vector<std::string>& paths,
                                            ObjectKind kind) {
    std::vector<std::string> labels;
    const char* what = kind == kKindMs1D ? "MS" : kind == kKindMolecule ? "molecule" : "NMR";
    for (const std::string& p : paths) {
        std::string title;
        int place = 0;
        hr_owner_of(run, p, kind, &title, &place);
        char text[kRackLabelSize];
        // snprintf cuts off at the buffer size, so a very long title can lose the part in
        // brackets. The title "Peak A" with the second NMR entry gives "Peak A (2. NMR)"; a path
        // no fraction holds gives an empty title and place 0.
        std::snprintf(text, sizeof text, "%s (%d. %s)", title.c_str(), place, what);
        labels.emplace_back(text);
    }
    return labels;
}

int hyphenation_load_list(ShellRecord* window, const HyphenationRun* run, ObjectKind kind,
                          const std::vector<std::string>& paths) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || paths.empty()) return 0;
    const int saved_mode = s->input_mode;
    ViewerObject* saved_current = s->current;
    int mode = saved_mode;
    // These four modes are replaced by 2 for the load, the only mode for which a target object is
    // looked up and selected. Other modes pass through unchanged.
    if (mode == 1 || mode == 3 || mode == 5 || mode == 6) mode = 2;
    ViewerObject* target = nullptr;
    if (mode == 2) {
        target = hr_target(s, kind, run->lcms_file);
        if (target != nullptr) select_object_ptr(s, target);
    }
    const std::vector<std::string> labels = hyphenation_labels(run, paths, kind);
    // MS spectra are loaded one per call so that the first can have its own mode. Three paths in
    // mode 2 without a target load with modes 0, 2 and 2; with a target all three use mode 2.
    if (kind == kKindMs1D) {
        for (std::size_t k = 0; k < paths.size(); ++k)
            hr_load(window, {paths[k]}, {labels[k]}, k == 0 && target == nullptr ? 0 : mode);
    } else {
        hr_load(window, paths, labels, mode);
    }
    s->input_mode = saved_mode;
    // The former current object is selected again only when new_object is 0. The saved pointer is
    // compared with the present objects first and not dereferenced, since the load may have
    // changed the list.
    if (s->new_object == 0 && saved_current != nullptr) {
        for (int k = 0; k < s->object_count; ++k)
            if (s->objects[k].get() == saved_current) select_object_ptr(s, saved_current);
    }
    return static_cast<int>(paths.size());
}

// --- the panels -------------------------------------------------------------------------------

namespace {

std::atomic<HyphenationBuildRackRun> g_hyphenation_build_rack_run{nullptr};

}  // namespace

// Returns the previous hook, so a caller can put it back afterwards; null restores the normal
// building.
HyphenationBuildRackRun hyphenation_build_rack_set_run(HyphenationBuildRackRun run) {
    return g_hyphenation_build_rack_run.exchange(run);
}

int hyphenation_build_rack(ShellRecord* window, HyphenationRun* run) {
    // The hook replaces the whole function and comes before the null test, so it may receive a
    // null run and must set run->panel itself if that is wanted.
    if (const HyphenationBuildRackRun hook = g_hyphenation_build_rack_run.load()) return hook(window, run);
    if (run == nullptr) return -1;
    const RackCells t = hr_rack_cells(run);
    // A failed build returns -1 and leaves run->panel as it was. On success the id is kept there
    // for hyphenation_rebuild_rack to find the panel.
    const int id = hr_build(window, t, kRackPanelKind, true);
    if (id < 0) return -1;
    run->panel = id;
    return id;
}

int hyphenation_build_table(ShellRecord* window, HyphenationRun* run, int fraction, int ms_flag, int rect_flag,
                            const int* colours) {
    if (run == nullptr) return -1;
    const auto fractions = hr_fractions(run);
    if (fractions.empty()) return -1;
    auto count_of = [&](const HyphenationFraction* f) { return ms_flag ? f->ms_count : f->nmr_count; };
    // The fraction argument is a zero-based index into the list, not a fraction number, and
    // decides whose count sets the width; a negative value takes the widest row.
    int columns = 0;
    for (std::size_t r = 0; r < fractions.size(); ++r)
        if (fraction < 0 || static_cast<int>(r) == fraction) columns = std::max(columns, count_of(fractions[r]));
    columns = std::min(columns, kHyphenationMaxEntries);
    if (columns < 1) return -1;
    RackCells t;
    t.size(static_cast<int>(fractions.size()), columns);
    for (int c = 0; c < columns; ++c) t.column_headers[static_cast<std::size_t>(c)] = ms_flag ? "MS" : "NMR";
    const char* kind = ms_flag ? "MS" : "NMR";
    // Counts the cells placed so far, row by row, as the index into colours. Rows with 2 and 1
    // spectra use colours 0 and 1, then 2, so the caller's array needs one entry per placed cell,
    // not per table position.
    int next = 0;
    for (std::size_t r = 0; r < fractions.size(); ++r) {
        const HyphenationFraction* f = fractions[r];
        t.row_labels[r] = hr_number_text(static_cast<int>(r) + 1);
        const auto& list = ms_flag ? f->ms_spectra : f->nmr_spectra;
        for (int k = 0; k < count_of(f) && k < columns; ++k) {
            const int colour = colours != nullptr ? colours[next++] : kRackYellow;
            t.set(k, static_cast<int>(r), list[static_cast<std::size_t>(k)], kind, kind, colour, rect_flag ? 1 : 0);
        }
    }
    return hr_build(window, t, 0, false);
}

void hyphenation_remove_data(ViewerState* state) { remove_data_sets_by_origin(state, kOriginHyphenation); }

void hyphenation_show_info(const HyphenationRun* run, const std::vector<int>& numbers) {
    char path[kSessionPathSize];
    if (session_file_path(path, sizeof path, "hyphenation_info") != 0) return;
    const auto write = [&](std::FILE* f) {
        for (int number : numbers) {
        const HyphenationFraction* x = hr_fraction(run, number);
        // Numbers that match no fraction are passed over, and the others still get their section.
        if (x == nullptr) continue;
        std::fprintf(f, "Fraction:       %d\n\n", x->number);
        std::fprintf(f, "Title:          %s\n", x->title);
        std::fprintf(f, "Retention time: %5.3f %s\n\n", x->retention_time, x->unit);
        std::fprintf(f, "Number of MS spectra:  %d\n", x->ms_count);
        std::fprintf(f, "Number of NMR spectra: %d\n\n", x->nmr_count);
        std::fprintf(f, "Actions:\n");
        int k = 0;
        // The list of actions ends at its first empty text. The counter lives outside the loop so
        // that it still tells afterwards whether anything was printed.
        for (; k < kHyphenationMaxEntries && x->actions[k][0] != '\0'; ++k) std::fprintf(f, "%3d %s\n", k + 1, x->actions[k]);
        if (k == 0) std::fprintf(f, "no actions\n");
        std::fprintf(f, "\n\n\n");
        }
        return true;
    };
    if (replace_file_with_stream(path, write) != 0) {
        file_error("unable to write temorary data", path);
        return;
    }
    display_text_file(path, 0);
}

void hyphenation_rack_select(SampleRack* rack, RackPosition*) {
    if (rack == nullptr) return;
    ShellRecord* window = rack->owner;
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || s->hyphenation == nullptr) return;
    const HyphenationRun* run = s->hyphenation;
    // No input or painting of the viewer while the selection loads.
    ShellInputDisable(window);
    // From here to the two enabling calls below there must be no early return, or the viewer would
    // stay without input and painting.
    ShellExposeDisable(window);
    RackWanted w;
    for (const RackPosition& p : rack->positions)
        if (p.mark > 0 && p.name[0] != '\0') hr_classify(run, p.name, &w);
    // Directly marked paths go in first, so the items of a marked event are checked against them
    // and a spectrum marked both ways is loaded once.
    RackLists lists{w.nmr_1d, w.nmr_2d, w.ms, w.molecules};
    for (int number : w.events) hyphenation_add_event_items(s, run, number, &lists);
    int changed = 0;
    // A selection of only Info cells or run files removes nothing. A marked event enters even if
    // the options leave all lists empty, and then the deselected items still go.
    if (!w.events.empty() || !lists.nmr_1d.empty() || !lists.nmr_2d.empty() || !lists.ms.empty() ||
        !lists.molecules.empty()) {
        changed += hyphenation_remove_deselected(s, kKind1D, &lists.nmr_1d, run->lcms_file);
        changed += hyphenation_remove_deselected(s, kKind2D, &lists.nmr_2d, run->lcms_file);
        changed += hyphenation_remove_deselected(s, kKindMs1D, &lists.ms, run->lcms_file);
        changed += hyphenation_remove_deselected(s, kKindMolecule, &lists.molecules, run->lcms_file);
    }
    // The display options and what is shown already.
    const int32_t* o = s->hyphenation_options;
    // The options apply to directly marked run files too: with option index 1 off and index 2 on,
    // marking the DAD cell loads only the traces.
    if (o[0] == 0) w.chromatogram = false;
    if (o[1] == 0) w.dad = false;
    if (o[2] == 0) w.dad_traces = false;
    if (o[3] == 0) w.lcms = false;
    if (o[4] == 0) w.current_ms = false;
    // An empty file name never counts as shown, so the missing file is handled by its own test
    // further down.
    if (hr_shown_by(s, kKindUv1D, run->diode_array_file) || hr_shown_by(s, kKindUv2D, run->diode_array_file))
        w.dad = w.dad_traces = false;
    if (run->chromatogram_file[0] == '\0' || hr_shown_by(s, kKindChromatogram, run->chromatogram_file))
        w.chromatogram = false;
    if (run->lcms_file[0] == '\0' || hr_shown_by(s, kKindMs2D, run->lcms_file)) w.lcms = false;
    if (run->diode_array_file[0] == '\0') w.dad = w.dad_traces = false;
    std::vector<std::string> names, labels;
    if (w.dad) names.emplace_back(run->diode_array_file), labels.emplace_back("DAD");
    if (w.dad_traces) names.emplace_back("dad column"), labels.emplace_back("DAD row");
    if (w.chromatogram) names.emplace_back(run->chromatogram_file), labels.emplace_back("Chromatogram");
    if (w.lcms) names.emplace_back(run->lcms_file), labels.emplace_back("LC-MS");
    if (!names.empty()) {
        hr_load(window, names, labels, 2);
        ++changed;
    }
    if (w.current_ms && run->lcms_file[0] != '\0' && !hr_shown_by(s, kKindMs1D, run->lcms_file)) {
        char series[kHyphenationLcmsSize];
        // Works on a local copy because the suffix is stripped in place and the run's own file
        // name must stay intact for the comparisons.
        str_copy_n(series, run->lcms_file, sizeof series);
        strip_companion_suffix(series, "2rr");
        hr_load(window, {series}, {"current MS (from LC-MS)"}, 0);
        ++changed;
    }
    // The lists now hold only what hyphenation_remove_deselected did not find on display, so
    // nothing already shown is loaded again.
    changed += hyphenation_load_list(window, run, kKindMs1D, lists.ms);
    changed += hyphenation_load_list(window, run, kKindMolecule, lists.molecules);
    changed += hyphenation_load_list(window, run, kKind1D, lists.nmr_1d);
    changed += hyphenation_load_list(window, run, kKind2D, lists.nmr_2d);
    ShellExposeEnable(window);
    ShellInputEnable(window);
    // Marking cells whose items are all shown already changes nothing and causes no redraw.
    if (changed > 0) {
        invalidate_layout(s);
        redraw_viewer(nullptr, window, nullptr);
    }
    if (!w.infos.empty()) hyphenation_show_info(run, w.infos);
}

void hyphenation_close_setup(RackContainer* panel, int ask) {
    if (panel == nullptr) return;
    // Has to be read before the panel is freed, as the window is reachable only through the panel
    // here.
    ShellRecord* window = panel->racks[0].owner;
    ViewerState* s = shell_viewer_state(window);
    const ToolWindowServices services = tool_window_services();
    if (services.free_panel != nullptr) services.free_panel(panel);
    if (s == nullptr) return;
    // The panel is already gone at this point, but the run is untouched, so answering no can build
    // the rack again from it. Any answer other than 1 counts as no.
    if (ask && ask_yes_no("This will close the actual Hyphenation setup\nContinue?") != 1) {
        if (s->hyphenation != nullptr) hyphenation_build_rack(window, s->hyphenation);
        return;
    }
    hyphenation_free_run(&s->hyphenation);
    hyphenation_remove_data(s);
    // The layout question appears only if the layout was modified, and && keeps this order: first
    // the state, then the question, then the check that a reset service is installed.
    if (s->hyphenation_layout != 0 &&
        ask_yes_no("viewer layout was modified by Hyphenation\nReset viewer layout ?") == 1 &&
        services.reset_hyphenation_layout != nullptr)
        services.reset_hyphenation_layout(window);
    invalidate_layout(s);
    redraw_viewer(nullptr, window, nullptr);
}

void hyphenation_panel_close_ask(RackContainer* panel) { hyphenation_close_setup(panel, 1); }
void hyphenation_panel_closed(RackContainer* panel) { hyphenation_close_setup(panel, 0); }

int hyphenation_rebuild_rack(ShellRecord* window, HyphenationRun* run) {
    if (run == nullptr) return -1;
    const ToolWindowServices services = tool_window_services();
    if (services.panel_by_id != nullptr && run->panel > 0)
        if (RackContainer* c = services.panel_by_id(run->panel)) {
            // Closed without closing the setup.
            c->close_callback = services.free_panel;
            data_panel_close(c);
        }
    // Cleared before building, because a failed build does not write the id and the run would keep
    // that of the closed panel.
    run->panel = 0;
    return hyphenation_build_rack(window, run);
}
