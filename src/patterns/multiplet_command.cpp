// " Automated multiplet analysis (1D NMR)": the search settings and their
// form, the search of one data set, the menu handler and the "Multiplet"
// cascade of the Analysis menu.
#include <vector>

#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "patterns/Viewer_multiplet.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/multiplet_search.h"
#include "peaks/peak_define.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WMenu.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

// Finds multiplets in 1D data sets and stores them in the viewer object, driven by three
// tolerances that persist in the settings store. The menu handler first settles which data sets to
// search and whether old results may go, then shows the settings form, and only after that touches
// stored multiplets. Each chosen data set is cleared, searched and given its new list in turn. The
// intensity tolerance is a fraction everywhere except in the form, which works in per cent.
MultipletSearchSettings load_multiplet_search_settings() {
    MultipletSearchSettings read;
    // A failed load may have filled some of the fields already, so all of them go back to the
    // defaults.
    if (settings_load(kMultipletSearchKey, kMultipletSearchFormat, &read.intensity_tolerance,
                      &read.coupling_tolerance, &read.max_coupling, &read.replace_peak_list) != 0)
        read = MultipletSearchSettings{};
    return read;
}

// The arguments must keep the order used for loading, because both calls share one format.
void save_multiplet_search_settings(const MultipletSearchSettings& s) {
    settings_save(kMultipletSearchKey, kMultipletSearchFormat, s.intensity_tolerance, s.coupling_tolerance,
                  s.max_coupling, s.replace_peak_list);
}

int multiplet_search_settings(double* intensity_tolerance, double* coupling_tolerance, double* max_coupling) {
    if (intensity_tolerance == nullptr || coupling_tolerance == nullptr || max_coupling == nullptr) return -1;
    // The form does not edit replace_peak_list; starting from the stored settings carries its
    // value through the save below.
    MultipletSearchSettings s = load_multiplet_search_settings();
    // The form shows the intensity tolerance in per cent.
    double percent = s.intensity_tolerance * 100.0;
    double coupling = s.coupling_tolerance;
    double largest = s.max_coupling;
    // If the form is not confirmed, nothing is saved and the caller's three values stay untouched.
    if (edit_multiplet_search(&percent, &coupling, &largest, nullptr) != 1) return -1;
    // Back from per cent to a fraction: 20 in the form becomes 0.2.
    s.intensity_tolerance = percent * 0.01;
    s.coupling_tolerance = coupling;
    s.max_coupling = largest;
    save_multiplet_search_settings(s);
    *intensity_tolerance = s.intensity_tolerance;
    *coupling_tolerance = s.coupling_tolerance;
    *max_coupling = s.max_coupling;
    return 0;
}

// Returns -1 when the data set has no header, otherwise the result of the search itself.
int multiplet_search_data_set(ViewerObject* object, int i, const Region* region, const int32_t* peak_flags,
                              double max_coupling, double intensity_tolerance, double coupling_tolerance,
                              std::span<const MultipletKind* const> kinds, std::vector<Multiplet>* result,
                              int* result_count) {
    const SpectrumHeader* header = object_data_header(object, i);
    if (header == nullptr) return -1;
    return multiplet_search_1d(header, peak_list(object, i), peak_count(object, i), region, peak_flags, max_coupling,
                               intensity_tolerance, coupling_tolerance, kinds, result, result_count);
}

// Index of the first data set with a peak list, or -1. The second bound keeps the index within
// kMaxDataSets, whatever count the object holds.
int first_data_set_with_peaks(const ViewerObject* o) {
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
        if (peak_count(o, i) > 0) return i;
    return -1;
}

// Switches on all three display flags of the data set and, if a state is given, the viewer's flags
// too.
void show_multiplets(ViewerState* state, ViewerObject* o, int i) {
    for (int w = 0; w < 3; ++w) {
        o->data_sets[i].multiplet_flags[w] = 1;
        if (state != nullptr) state->multiplet_flags[w] = 1;
    }
}

namespace {

// The data sets to search: the first one with peaks, or all of the object
// when the user says so. Empty when there is nothing to search.
std::vector<int> data_sets_to_search(ViewerObject* o) {
    const int first = first_data_set_with_peaks(o);
    if (first < 0) {
        msg_info(kMultipletNoPeaks);
        return {};
    }
    std::vector<int> chosen;
    // Asked only when there is a choice. A yes for three data sets gives 0, 1 and 2, including
    // sets without peaks; any other answer leaves just the first set with peaks.
    if (o->data_set_count > 1 && ask_yes_no(kMultipletApplyToAll) == 1) {
        for (int i = 0; i < o->data_set_count; ++i) chosen.push_back(i);
    } else {
        chosen.push_back(first);
    }
    return chosen;
}

// Asks at most once, at the first chosen set that has multiplets, and the answer holds for all of
// them. With nothing to overwrite it agrees without asking.
bool overwrite_confirmed(ViewerObject* o, const std::vector<int>& chosen) {
    for (int i : chosen)
        if (multiplet_count(o, i) > 0) return ask_yes_no(kMultipletOverwrite) == 1;
    return true;
}

// Searches the chosen data sets in index order and stores each result with
// the display switches on; a failed search stops the loop.
void search_data_sets(ViewerState* state, ViewerObject* o, const std::vector<int>& chosen,
                      std::span<const MultipletKind* const> kinds, double intensity_tolerance,
                      double coupling_tolerance, double max_coupling) {
    for (int i : chosen) {
        mark_multiplets_changed(o, i);
        // The old list goes before the search, so a set whose search fails ends up empty.
        clear_multiplets(o, i);
        std::vector<Multiplet> found;
        int count = 0;
        const int rc = multiplet_search_data_set(o, i, nullptr, nullptr, max_coupling, intensity_tolerance,
                                                 coupling_tolerance, kinds, &found, &count);
        show_multiplets(state, o, i);
        // Leaves before storing: earlier sets keep their new results and later ones their old
        // multiplets.
        if (rc != 0) break;
        set_multiplet_list(o, i, std::move(found));
    }
}

}  // namespace

void automated_multiplet_analysis(plat::Window, void* client_data, void*) {
    auto* viewer = static_cast<ShellRecord*>(client_data);
    ViewerState* state = shell_viewer_state(viewer);
    if (state == nullptr) return;
    ViewerObject* o = check_current_object(state, state->current, kKind1D, kPlaneRuleNo3D, nullptr);
    if (o == nullptr) return;
    // The claim lives until the handler returns, so it spans the questions, the form and the
    // search.
    CommandClaim claim(viewer, kCommandBusy, 0);
    if (!claim.claimed()) return;
    const std::vector<int> chosen = data_sets_to_search(o);
    // Nothing has been changed yet, so refusing here or cancelling the form below leaves the
    // object as it was.
    if (chosen.empty() || !overwrite_confirmed(o, chosen)) return;
    std::vector<const MultipletKind*> kinds;
    int kind_count = 0;
    init_multiplet_kinds(&kinds, &kind_count);
    double intensity_tolerance = 0.0, coupling_tolerance = 0.0, max_coupling = 0.0;
    if (multiplet_search_settings(&intensity_tolerance, &coupling_tolerance, &max_coupling) != 0) return;
    search_data_sets(state, o, chosen, kinds, intensity_tolerance, coupling_tolerance, max_coupling);
    // Also reached after a failed search, because lists have been cleared by then and the display
    // must follow.
    redraw_overlay(viewer, o);
}

MenuEntry* multiplet_menu(void) {
    // Static because the caller receives a pointer into the array; each call returns the same
    // entries. The empty last entry closes the list.
    static MenuEntry entries[] = {
        menu_command(" Automated multiplet analysis (1D NMR)", '1', automated_multiplet_analysis,
                     " identify multiplets in a 1D NMR spectrum"),
        menu_command(" Interactive multiplet define (1D NMR)", 'I', interactive_multiplet_define_cb,
                     " identify multiplets in a 1D NMR spectrum"),
        menu_command(" Report", 'R', multiplet_report_cb, " write multiplet information to file"),
        MenuEntry{},
    };
    return entries;
}
