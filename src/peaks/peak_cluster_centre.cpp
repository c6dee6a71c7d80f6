// "Center of gravity from cluster": the peaks of a data set replaced by one
// peak per cluster of the cluster analysis.
#include <cmath>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "forms/edit_vexa.h"
#include "patterns/list_lib.h"
#include "peaks/peak_area_cmds.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// Maximum cluster size, cluster mode and cluster level the command hands
// to the cluster builder with its distances.
constexpr int kClusterMode = 3;
constexpr int kClusterLargest = 30;
constexpr float kClusterLevel = 0.1f;

// The distance in points of a coupling in Hz along one axis; 0 for an
// axis without a Hz scale.
int32_t distance_in_points(float coupling, float hz_per_point) {
    if (!(hz_per_point > 0.0f) || !std::isfinite(hz_per_point)) return 0;
    const double d = static_cast<double>(coupling) / hz_per_point;
    return std::isfinite(d) ? static_cast<int32_t>(d) : 0;
}

int32_t rounded_half_up(double v) { return static_cast<int32_t>(v + 0.5); }

// One entry of the centre list for the cluster whose header is h.
void centre_of_cluster(const ColumnPeakList& clist, int h, int mode, int32_t* w1, int32_t* w2, int32_t* value) {
    if (mode == 2) {
        int a = 0, b = 0;
        *value = clist_cluster_max(&clist, h, &a, &b);
        *w1 = a;
        *w2 = b;
        return;
    }
    double a = 0.0, b = 0.0;
    if (mode == 1) clist_cluster_centre(&clist, h, &a, &b);
    else clist_cluster_mean(&clist, h, &a, &b);
    *w1 = rounded_half_up(a);
    *w2 = rounded_half_up(b);
    *value = clist_cluster_max_intensity(&clist, h);
}

// The centres of the clusters of clist (cn entries, guards included) as
// a column list of their own; the number of centres.
int centres_of_clusters(const ColumnPeakList& clist, int cn, int mode, ColumnPeakList* out) {
    int k = 0;
    out->at(0, 0) = -kPlistGuard;
    out->at(1, 0) = -kPlistGuard;
    for (int h = 1; h < cn - 1 && h < kPlistLength - 1 && k < kPlistLength - 2;) {
        const int32_t marker = clist.at(0, h);
        const int32_t members = clist.at(1, h);
        if (marker >= 0 || marker == -kPlistGuard || members < 1) break;
        ++k;
        centre_of_cluster(clist, h, mode, &out->at(0, k), &out->at(1, k), &out->at(2, k));
        h += members + 1;
    }
    out->at(0, k + 1) = kPlistGuard;
    out->at(1, k + 1) = kPlistGuard;
    out->at(2, k + 1) = 0;
    out->at(2, 0) = k + 2;
    return k;
}

}  // namespace

void set_cluster_centre_parameters(SpectrumHeader* header, float max_coupling) {
    if (header == nullptr) return;
    header->D2 = distance_in_points(max_coupling, header->hz_per_point[0]);
    header->D3 = distance_in_points(max_coupling, header->hz_per_point[1]);
    header->D4 = kClusterMode;
    header->D10 = kClusterLargest;
    header->D11 = kClusterLevel;
}

int centre_peaks_of_clusters(ViewerObject* object, int i, float max_coupling, int mode) {
    std::vector<PeakRecord>* list = peak_list_ref(object, i);
    SpectrumHeader* header = object_data_header(object, i);
    if (list == nullptr || list->empty() || header == nullptr) return -1;
    std::unique_ptr<ColumnPeakList> plist, clist;
    try {
        plist = std::make_unique<ColumnPeakList>();
        clist = std::make_unique<ColumnPeakList>();
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    peak_list_sort_w1(*list, 0, static_cast<int>(list->size()) - 1);
    const int n = peaks_to_clist(*list, plist->data, kPlistLength);
    if (n < 0) return -1;
    set_cluster_centre_parameters(header, max_coupling);
    int cn = 0;
    if (clist_build_clusters(header, plist.get(), n + 2, clist.get(), &cn, 1) != 0 ||
        clist_check_layout(clist.get(), cn) != 0) {
        msg_info("Error: wrong clist");
        return -1;
    }
    // The centres go into the peak-form buffer, which the builder used up.
    const int k = centres_of_clusters(*clist, cn, mode, plist.get());
    std::vector<PeakRecord> centres;
    try {
        centres.assign(static_cast<std::size_t>(k), PeakRecord{});
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    clist_to_peaks(plist->data, k, kPlistLength, centres, 0);
    for (PeakRecord& p : centres) p.type = 0;
    *list = std::move(centres);
    object->data_sets[i].peaks_changed = 1;
    return k;
}

void centre_of_gravity_from_cluster(ShellRecord* shell) {
    ViewerObject* object = centre_command_object(shell_viewer_state(shell));
    if (object == nullptr) return;
    const int i = first_shown_data_set(object);
    if (peak_count(object, i) <= 0) {
        msg_no_peaks();
        return;
    }
    undo_swap_peak_list(object, i, 1);
    float coupling = 20.0f;
    int mode = 0;
    settings_load("peak_cluster_gravity", "%f %d", &coupling, &mode);
    if (edit_cluster_centre(&coupling, &mode) == 0) return;
    settings_save("peak_cluster_gravity", "%f %d", coupling, mode);
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    if (centre_peaks_of_clusters(object, i, coupling, mode) >= 0) redraw_overlay(shell, object);
}

void centre_of_gravity_from_cluster_cb(plat::Window, void* client, void*) {
    centre_of_gravity_from_cluster(static_cast<ShellRecord*>(client));
}
