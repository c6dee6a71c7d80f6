/*
 * Runs four commands on the viewer's objects: interactive picking, clearing peak lists, storing
 * them and a 2D multiplet search. The callbacks unpack the shell, find the object and redraw it,
 * while the functions they call do the work on the lists. Clearing goes through the undo copy and
 * marks the data set as changed. The multiplet search works on stored lists: it writes the list
 * out, runs two analysis steps that share one set of work arrays, and loads the result back.
 */
#include "peaks/peak_manual.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "forms/edit_vexa.h"
#include "patterns/hypo_search.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "peaks/stored_peak_list.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

ShellRecord* shell_of(void* client_data) { return static_cast<ShellRecord*>(client_data); }


}  // namespace

// --- manual picking -------------------------------------------------------------------

void manual_peak_pick(ShellRecord* viewer) {
    ViewerState* state = shell_viewer_state(viewer);
    ViewerObject* o = current_spectrum_object(state, 0, nullptr);
    if (o == nullptr) return;
    // The claim lives until the function returns, so the picking loop and the final drawing both
    // run under it; without it nothing has been changed yet.
    CommandClaim claim(viewer, kCommandInteractive2, 0, true);
    if (!claim.claimed()) return;
    // Both flags are set before the overlay redraw, so that redraw already sees them.
    if (o->data_set_count > 0) o->data_sets[0].peak_flags[0] = 1;
    state->peak_flags[0] = 1;
    redraw_overlay(viewer, o);
    define_peaks_interactively(viewer, o);
    draw_object(viewer, object_index(state, o));
}

void manual_peak_pick_cb(plat::Window, void* client_data, void*) { manual_peak_pick(shell_of(client_data)); }

// --- removing all peaks ----------------------------------------------------------------

int remove_all_peaks(ViewerObject* o, int all) {
    if (o == nullptr) return 0;
    const int current = first_current_data_set(o);
    int empty = 0;
    for (int i = 0; i < o->data_set_count; ++i) {
        if (!data_set_shown(o, i) || (!all && i != current)) continue;
        if (peak_count(o, i) <= 0) {
            ++empty;
            continue;
        }
        // The undo copy is taken from the list still in place, so this must come before the list
        // is emptied.
        undo_swap_peak_list(o, i, 1);
        set_peak_list(o, i, {});
        o->data_sets[i].peaks_changed = 1;
    }
    return empty;
}

void remove_all_peaks_cb(plat::Window, void* client_data, void*) {
    ShellRecord* viewer = shell_of(client_data);
    ViewerObject* o = current_spectrum_object(shell_viewer_state(viewer), 1, nullptr);
    if (o == nullptr) return;
    const int all = ask_apply_all(o, 1);
    // The removal runs first, as the argument, and its count of empty lists feeds the report.
    report_empty_lists(o, remove_all_peaks(o, all));
    redraw_overlay(viewer, o);
}

// --- storing ----------------------------------------------------------------------------

void store_all_peak_lists(ViewerState* state, const char* name) {
    if (state == nullptr) return;
    for (int k = 0; k < state->object_count && k < kMaxObjects; ++k) {
        ViewerObject* o = state->objects[k].get();
        if (o == nullptr) continue;
        for (int i = 0; i < o->data_set_count; ++i) {
            // A data set without a name has no place to be stored.
            const char* own = data_set_name(o, i);
            if (own == nullptr || own[0] == '\0') continue;
            // The match is exact and case-sensitive; a null name lets every named data set
            // through.
            if (name != nullptr && std::strcmp(own, name) != 0) continue;
            store_peak_list(o, i);
        }
    }
}

// --- centre of gravity ------------------------------------------------------------------

namespace {

// "<installation folder>/viewer.pdbase".
std::string reference_base_path() {
    std::string folder = install_dir() != nullptr ? install_dir() : "";
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder + "/" + kPeakReferenceBase;
}

// Work arrays of the cluster analysis and the search.
struct CentreWork {
    std::unique_ptr<ColumnPeakList> plist = std::make_unique<ColumnPeakList>();
    std::unique_ptr<ColumnPeakList> clist = std::make_unique<ColumnPeakList>();
    std::unique_ptr<ColumnPeakList> result = std::make_unique<ColumnPeakList>();
    std::vector<ClusterInfo> infos = std::vector<ClusterInfo>(kClusterMax + 1);
    std::vector<UserPeak> work_peaks = std::vector<UserPeak>(kStoredPeakListMax + 1);
};

int run_cluster_analysis(SpectrumHeader* h, CentreWork& work) {
    return cluster_two_regions(h, work.plist.get(), work.clist.get());
}

int run_peak_id_search(SpectrumHeader* h, const std::string& reference, CentreWork& work, std::span<const int> mask) {
    return peak_id_search(h, reference.c_str(), work.infos, work.clist.get(), work.work_peaks, work.result.get(),
                          h->D10, 0, mask);
}

}  // namespace

// The steps depend on each other: the clusters found in the first analysis reach the search
// through the shared clist. Leaving early keeps the list in memory, but the companion lists are
// already written, and the header fields too once the form is shown.
int centre_of_gravity_2d(ViewerObject* o) {
    SpectrumHeader* h = object_data_header(o, 0);
    if (h == nullptr) return -1;
    if (write_2d_peak_lists(h, peak_list(o, 0), peak_count(o, 0)) != 0) return -1;
    h->D2 = 5;
    h->D3 = 5;
    h->D10 = 20;
    h->D11 = 0.1f;
    h->D4 = 1;
    int analysis = 0;
    if (ask_multiplet_type(&analysis) != 1) return -1;
    std::unique_ptr<CentreWork> work;
    try {
        work = std::make_unique<CentreWork>();
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    // Success is a positive result here, whereas the search below succeeds with 0.
    if (run_cluster_analysis(h, *work) <= 0) {
        file_error(kClusterAnalysisFailed, h->path);
        return -1;
    }
    // Four type switches: only the chosen one is on.
    int mask[5] = {0, 0, 0, 0, 0};
    // Entry 0 stays 0 and the choice is shifted by one: analysis 2 gives {0, 0, 0, 1, 0}. A value
    // outside 0..3 leaves every switch off.
    if (analysis >= 0 && analysis < 4) mask[analysis + 1] = 1;
    const std::string reference = reference_base_path();
    if (run_peak_id_search(h, reference, *work, mask) != 0) {
        file_error(kMultipletAnalysisFailed, h->path);
        return -1;
    }
    reload_peak_list(o, 0);
    return 0;
}

void centre_of_gravity_cb(plat::Window, void* client_data, void*) {
    ShellRecord* viewer = shell_of(client_data);
    ViewerState* state = shell_viewer_state(viewer);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    // The flag bit is masked out, so a 2D object passes with or without it.
    if (o == nullptr || (o->kind & ~kKindFlag) != kKind2D) return;
    centre_of_gravity_2d(o);
    draw_object(viewer, object_index(state, o));
}
