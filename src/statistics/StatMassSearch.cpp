/*
 * Turns points of a loadings plot into mass searches and shows what they find. The search commands
 * claim the window's command state through MassClaim, get a base and its settings through
 * base_ready, take masses from parent_x of the plot, search, write a text file and open it. Base,
 * ionisation, ppm range and the last list of molecules live in one MassSearchState, so one set-up
 * serves later searches too. The search over several loadings fills that list and
 * stat_mass_search_results picks from it, so the latter has nothing to offer until such a search
 * has found something.
 */
#include "statistics/StatMassSearch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chemistry/ms_formula_wizard.h"
#include "chemistry/ms_mass_search.h"
#include "data/checksum.h"
#include "data/shared_records.h"
#include "data/vuvod_records.h"
#include "display/graph_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "platform/file_replace.h"
#include "statistics/StatCursor.h"
#include "statistics/StatLoadingSearch.h"
#include "statistics/StatObject.h"
#include "statistics/StatViewer.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_input_mode.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"
#include "vuvod/vuvod_select.h"

namespace {

// A bit of a point's selection_flags. kAdvancedTable has the same value but is tested in the
// format word of a bucket table, so the two are not interchangeable.
constexpr int kMassMark = 0x2000;
// Limits two things: the result buffer of the single-mass search and the molecules kept for the
// later selection list. The result file of a search over several loadings is not cut at this
// number.
constexpr int kMostMassResults = 128;
constexpr int kMostListResults = 6144;
constexpr int kAdvancedTable = 0x2000;
// Masses in u. A proton is the hydrogen atom less its electron: 1.007825032 - 0.000548580 =
// 1.007276452.
constexpr double kHydrogen = 1.007825032;
constexpr double kElectron = 0.0005485803821564351;
constexpr std::size_t kAnnotationMax = 80;
constexpr const char kNoMass[] = "No mass (bucket) found close to cursor\n";

struct MassResult {
    std::string path, name, line;
    double mass = 0;
};

struct MassSearchState {
    // While this is false, base_ready runs the set-up before a search.
    bool vuvod_selected = false;
    std::string vuvod;  // the base searched
    int ionisation = 0;
    double ppm = 15.0;
    // At most 128 rows, in the order of the searched masses. They are replaced once a new search
    // over several loadings has returned its results, so a failed search leaves the old rows
    // selectable.
    std::vector<MassResult> results;
};

MassSearchState& mass_state() {
    static MassSearchState s;
    return s;
}

const char* ion_text(int ionisation) {
    return ionisation == 0 ? "[M+H]+" : ionisation == 1 ? "[M-H]-" : "neutral";
}

// Name padded to 15 characters, mass in 8 with four decimals, then the formula, so that rows line
// up: 180.0634 just fills its column. A longer name pushes the mass to the right, and a row is cut
// at 255 characters.
std::string display_line(const char* name, double mass, const char* formula) {
    char line[256];
    std::snprintf(line, sizeof line, "%-15s %8.4f %s", name, mass, formula);
    return line;
}

// The plot of the object's first statistics-plot data set.
PointDisplay* first_plot(ViewerObject* o) {
    if (o == nullptr) return nullptr;
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
        if (PointDisplay* d = stat_plot_record(o, i)) return d;
    return nullptr;
}

// The command state held for a scope, released early by release().
class MassClaim {
public:
    explicit MassClaim(ShellRecord* w) : window_(w), held_(begin_command(w, kCommandBusy, 0) != 0) {}
    // Covers the early returns of the commands: the state is given back if it is still held, and
    // nothing happens after an earlier release().
    ~MassClaim() { release(); }
    MassClaim(const MassClaim&) = delete;
    MassClaim& operator=(const MassClaim&) = delete;
    bool held() const { return held_; }
    void release() {
        if (held_) end_command(window_);
        held_ = false;
    }
    // Call this only after release(): it overwrites held_, so a refused second claim would make
    // the guard forget the first one and end_command would not run.
    bool claim() { return held_ = begin_command(window_, kCommandBusy, 0) != 0; }

private:
    ShellRecord* window_;
    bool held_;
};

// The set-up: one base and the mass-search settings; true when ready.
bool set_up_mass_search() {
    MassSearchState& s = mass_state();
    auto selection = std::make_unique<VuvodSelection>();
    vuvod_selection_load(selection.get());
    // Any return but 1 ends the set-up here, with an earlier base and its settings still in force.
    if (select_sbases(std::span<char>(), selection.get(), "Select VUVOD for mass search", 1, 1, 0) != 1) return false;
    vuvod_selection_save(selection.get());
    // Takes the path of the selected slot. With no slot selected an earlier path stays, so the
    // empty test below stops only a set-up that has no base at all.
    for (int slot = 0; slot < selection->vuvodCount && slot < kVuvodSlots; ++slot)
        if (selection->selected[slot]) s.vuvod = selection->slots[slot].path;
    if (s.vuvod.empty()) return false;
    // A nonzero return clears vuvod_selected even when a set-up had succeeded before, so the next
    // search asks again.
    s.vuvod_selected = ms_mass_search_settings(&s.ionisation, &s.ppm, std::span<char>(), nullptr) == 0;
    return s.vuvod_selected;
}

// A base to search: without one the set-up runs with the command state
// released; false when there is still none or the state is lost.
bool base_ready(MassClaim& claim) {
    if (mass_state().vuvod_selected) return true;
    // The state is free while the dialogs run and has to be claimed anew afterwards. When this
    // returns false the claim is no longer held, and the caller simply returns.
    claim.release();
    return set_up_mass_search() && claim.claim();
}

// Writes text as the file at path; false after a message.
bool write_result(const char* path, const std::string& text) {
    if (replace_file_atomically(path, text) == 0) return true;
    file_error("Can't open file for writing", path);
    return false;
}

void mass_redraw_current(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    if (state != nullptr && state->current != nullptr)
        if (const int k = object_index(state, state->current); k >= 0) draw_object(window, k);
}

}  // namespace

// For a neutral mass of 180.0634, ionisation 0 gives 181.0707 and 1 gives 179.0561; other values
// return the mass unchanged. The electron term is there because the ion has lost or gained a
// charge, not a whole hydrogen atom.
double stat_ion_mass(int ionisation, double mass) {
    if (ionisation == 0) return mass + kHydrogen - kElectron;
    if (ionisation == 1) return mass - kHydrogen + kElectron;
    return mass;
}

// The separator is added first and counts in the length test. With 12 characters present,
// "C6H12O6" is tested as 13 + 7 + 2 = 22 and leaves 20 characters. A formula that does not fit is
// left out whole, not cut.
void stat_annotation_add(std::string& annotation, const std::string& formula) {
    if (!annotation.empty() && annotation.size() + 1 < kAnnotationMax) annotation += ';';
    if (annotation.size() + formula.size() + 2 < kAnnotationMax) annotation += formula;
}

void stat_clear_mass_marks(PointDisplay* d) {
    if (d == nullptr) return;
    for (std::size_t k = 0; k < d->selection_flags.size(); ++k) {
        // Points without the mark are passed over, so colours and flags set by other selections
        // survive. Only the one bit is removed from a marked point.
        if ((d->selection_flags[k] & kMassMark) == 0) continue;
        d->selection_flags[k] &= ~kMassMark;
        if (k < d->selection_colours.size()) d->selection_colours[k] = 0;
    }
}

int stat_mass_at_cursor(ShellRecord* window, double* mass, double* rt1, double* rt2) {
    *mass = *rt1 = *rt2 = 0.0;
    ViewerState* state = shell_viewer_state(window);
    statObject* s = stat_current(window);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    PointDisplay* d = first_plot(o);
    // A non-null d implies a non-null o, because first_plot returns null for a null object;
    // o->rect can therefore be read below without a test of its own.
    if (d == nullptr || s == nullptr || !s->bt || !s->bt->b) return -1;
    const StatPlotContext& c = stat_plot_context();
    // The pointer position is made relative to the object's rectangle: with c.x = 350 and rect.x =
    // 100 the lookup uses 250.
    const int k = point_display_nearest(d, c.x - o->rect.x, c.y - o->rect.y);
    if (k < 0 || static_cast<std::size_t>(k) >= d->parent_x.size()) return -1;
    *mass = d->parent_x[static_cast<std::size_t>(k)];
    const BucketTable& t = *s->bt;
    // Points count from 0, while usedBucketIndex is read from slot 1 and holds 1-based bucket
    // numbers. Point 4 reads slot 5; a 9 found there reads descriptors[8]. A missing slot gives b
    // = 0, which leaves both retention values at 0 without failing the call.
    const auto slot = static_cast<std::size_t>(k) + 1;
    const int b = slot < t.usedBucketIndex.size() ? t.usedBucketIndex[slot] : 0;
    if ((t.b->format & kAdvancedTable) && b >= 1 && b <= static_cast<int>(t.descriptors.size())) {
        *rt1 = t.descriptors[static_cast<std::size_t>(b - 1)].values[7];
        *rt2 = t.descriptors[static_cast<std::size_t>(b - 1)].values[8];
    }
    return 0;
}

void stat_sum_formula_from_mass(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    double mass = 0, rt1 = 0, rt2 = 0;
    // A miss does not end the command: all three values are then 0, and mass_to_sum_formula is
    // still called so that the mass can be entered.
    if (stat_mass_at_cursor(window, &mass, &rt1, &rt2) != 0)
        msg_info("No mass (bucket) found close to cursor\nplease enter by hand");
    mass_to_sum_formula(window, nullptr, 0, mass, rt1, rt2, 0, 0, -1.0, -1.0);
}

void stat_setup_mass_search(plat::Window, void* w, void*) {
    MassClaim claim(static_cast<ShellRecord*>(w));
    if (claim.held()) set_up_mass_search();
}

void stat_search_current_mass(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    MassClaim claim(window);
    if (!claim.held()) return;
    double mass = 0, rt1 = 0, rt2 = 0;
    // The mass is read before base_ready can open its dialogs, so the search uses the point that
    // was nearest when the command started.
    if (stat_mass_at_cursor(window, &mass, &rt1, &rt2) != 0) {
        msg_info(kNoMass);
        return;
    }
    MassSearchState& s = mass_state();
    if (!base_ready(claim)) return;
    // The output loop indexes this buffer up to count, so it relies on the search reporting no
    // more than the 128 rows it was given.
    std::vector<MassSearchResult> results(kMostMassResults);
    int count = 0;
    if (ms_mass_search_sql(s.ionisation, mass, s.ppm, s.vuvod.c_str(), results, &count) < 0) {
        msg_info("Could not get molecules from VUVOD");
        return;
    }
    char path[1024];
    if (session_file_path(path, sizeof path, "mass_search.txt") != 0) return;
    char head[256];
    std::snprintf(head, sizeof head, "Mass search for %.5f,%s,search range: %.2f ppm\n", mass, ion_text(s.ionisation),
                  s.ppm);
    std::string text = head;
    // A search without hits still writes and shows the file, so the mass and range that were tried
    // can be seen.
    if (count <= 0) text += "no molecules found\n";
    for (int k = 0; k < count; ++k) {
        const MassSearchResult& r = results[static_cast<std::size_t>(k)];
        text += display_line(r.compound, r.mass, r.formula) + "\n";
    }
    if (!write_result(path, text)) return;
    mass_redraw_current(window);
    show_text_window(path, 0, 0);
}

void stat_search_some_masses(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    ViewerState* state = shell_viewer_state(window);
    statObject* st = stat_current(window);
    MassClaim claim(window);
    if (!claim.held() || state == nullptr || st == nullptr || !st->bt) return;
    MassSearchState& s = mass_state();
    if (!base_ready(claim)) return;
    ViewerObject* o = state->current;
    PointDisplay* d = first_plot(o);
    if (d == nullptr) return;
    int choice = 0;
    // The question is put only when points are already marked. Otherwise choice stays 0 and the
    // user picks loadings, since there is nothing else to use.
    if (!stat_picked_points(o).empty()) {
        settings_load("search_marked_loadings", "%d", &choice);
        if (ask_two_choices("Search for some masses", "Select loadings for mass search", "Select individual loadings",
                            "Use marked loadings", &choice) == 0)
            return;
        settings_save("search_marked_loadings", "%d", choice);
    }
    if (choice == 0) {
        // The claim is given up while the user picks buckets. If it cannot be regained afterwards,
        // the search ends without touching the plot's mass marks.
        claim.release();
        stat_pick_buckets(window, "click left to select a bucket, right to exit");
        if (!claim.claim()) return;
    }
    const std::vector<int> points = stat_picked_points(o);
    std::vector<double> masses;
    for (const int k : points)
        if (static_cast<std::size_t>(k) < d->parent_x.size()) masses.push_back(d->parent_x[static_cast<std::size_t>(k)]);
    if (masses.empty()) {
        msg_info("nothing selected");
        return;
    }
    // The remembered name, "some_mass_search.txt" the first time; the
    // result file's folder is made when missing.
    char file[1024] = "some_mass_search.txt";
    settings_load("search_mass_result", "%s", file);
    for (;;) {
        if (ask_file_remembered("result file", nullptr, file, sizeof file, nullptr) != 1) return;
        // The name is stored before the overwrite question, so a refused name is remembered as
        // well. The loop ends with a new file, a confirmed overwrite or a cancelled prompt.
        settings_save("search_mass_result", "%s", file);
        if (!std::filesystem::exists(file) || ask_yes_no("File already exists!\nDo you want to overwrite") == 1) break;
    }
    if (const std::filesystem::path folder = std::filesystem::path(file).parent_path(); !folder.empty()) {
        std::error_code ec;
        // The error code form does not throw. Its result is not looked at here; a folder that
        // could not be made shows up when write_result fails to write the file.
        std::filesystem::create_directories(folder, ec);
    }
    // Room for all masses together, not per mass, with one name slot of kMassSearchNameSize
    // characters in store for each row.
    std::vector<MassListResult> found(kMostListResults);
    std::vector<char> store(static_cast<std::size_t>(kMostListResults) * kMassSearchNameSize, 0);
    int count = 0;
    if (ms_mass_search_list(s.ionisation, masses, s.ppm, s.vuvod.c_str(), found, store, &count) != 0) return;
    // The header, then per mass its results; the marks in the plot.
    char* buffer = nullptr;
    std::size_t size = 0;
    // The report is built in memory and reaches the disk in one replacement at the end, so an
    // existing file is not left half written.
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) return;
    char range[32];
    std::snprintf(range, sizeof range, "%.2f ppm", s.ppm);
    const std::string table = st->bt->location.current_file != nullptr ? st->bt->location.current_file : "";
    write_file_header(out, "mass search for loadings", "Sun Oct 11 08:55:05 2009", file);
    const char* names[] = {"bucket table", "database", "ionization", "search range", nullptr};
    const char* values[] = {table.c_str(), s.vuvod.c_str(), ion_text(s.ionisation), range, nullptr};
    write_header_values(out, names, values);
    std::fputs("\n\n", out);
    if (count <= 0) std::fputs("no molecules found", out);
    // Old marks go before new ones are set, so the plot shows the hits of this search alone. The
    // labels are brought up to the length of the flags because both are indexed by the same point
    // number.
    stat_clear_mass_marks(d);
    if (d->second_labels.size() < d->selection_flags.size()) d->second_labels.resize(d->selection_flags.size());
    s.results.clear();
    for (std::size_t i = 0; i < masses.size(); ++i) {
        bool first = true;
        const auto k = static_cast<std::size_t>(points[i]);
        // m.query is the position in masses. Scanning all rows for each mass groups the output by
        // mass whatever order the rows came in.
        for (int r = 0; r < count; ++r) {
            const MassListResult& m = found[static_cast<std::size_t>(r)];
            if (m.query != static_cast<int>(i)) continue;
            // Done at the first hit only, so a mass without hits gets neither a heading nor a
            // mark. Emptying the label keeps formulas of an earlier search from being joined to
            // the new ones.
            if (first) {
                d->selection_colours[k] = gr_highlight_colour();
                d->selection_flags[k] |= kMassMark;
                d->second_labels[k].clear();
                std::fprintf(out, "Mass search for %.5f\n", masses[i]);
            }
            first = false;
            stat_annotation_add(d->second_labels[k], m.formula);
            const std::string line = display_line(m.compound, m.mass, m.formula);
            std::fprintf(out, "%s\n", line.c_str());
            // The row is copied into strings because found and store end with this function, while
            // the list must last until the results command. Rows beyond 128 are still in the file.
            if (s.results.size() < static_cast<std::size_t>(kMostMassResults))
                s.results.push_back({m.molfile != nullptr ? m.molfile : "", m.compound, line, m.mass});
        }
    }
    // The stream must be closed before buffer and size are read, as only a flush or close brings
    // them up to date. The buffer is malloc memory and belongs to the caller, hence the copy and
    // free.
    std::fclose(out);
    const std::string text(buffer, size);
    std::free(buffer);
    if (!write_result(file, text)) return;
    mass_redraw_current(window);
    show_text_window(file, 0, 0);
}

void stat_mass_search_results(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    ViewerState* state = shell_viewer_state(window);
    MassSearchState& s = mass_state();
    if (state == nullptr) return;
    if (s.results.empty()) {
        msg_info("No search results available");
        return;
    }
    std::vector<const char*> items;
    // The items borrow the text of s.results, so that vector must not change until SelectList has
    // returned. The closing null is not counted in flags or count.
    for (const MassResult& r : s.results) items.push_back(r.line.c_str());
    items.push_back(nullptr);
    std::vector<int> flags(s.results.size(), 0);
    int count = static_cast<int>(s.results.size());
    if (SelectList(ToplevelGet(), "Select molecules from list", nullptr, items, flags, &count, {}) != 0) return;
    std::vector<std::string> names;
    // flags runs parallel to s.results, so a set flag at k selects the path of row k.
    for (std::size_t k = 0; k < flags.size(); ++k)
        if (flags[k]) names.push_back(s.results[k].path);
    if (names.empty()) return;
    InputModeScope mode(state, kInputNew);
    model_load_objects(names, nullptr, 0, 0, 0, 0, 1, window, nullptr, nullptr);
    redraw_viewer(nullptr, window, nullptr);
}
