#pragma once
// Small commands on the peak lists of the current viewer object: manual
// picking, removing all peaks, storing all changed lists and the 2D centre
// of gravity of simple multiplets.
//
// GUI thread only.
#include <span>

#include "platform/win_types.h"

struct ClusterInfo;
struct ColumnPeakList;
struct SpectrumHeader;
struct UserPeak;

struct ShellRecord;
struct ViewerObject;
struct ViewerState;

inline constexpr char kClusterAnalysisFailed[] = "Cluster analysis failed";
inline constexpr char kMultipletAnalysisFailed[] = "Multiplet analysis failed";
inline constexpr char kPeakReferenceBase[] = "viewer.pdbase";

// "Manual peak pick": the definition loop on the current object (cube not
// allowed) inside the second interactive mode; then the object is drawn and
// the command state reset.
void manual_peak_pick_cb(plat::Window widget, void* client_data, void* call_data);
void manual_peak_pick(ShellRecord* viewer);

// "Remove all peaks": the lists of the shown data sets chosen (all or the
// current one) go, each saved as its undo copy; empty ones are reported.
void remove_all_peaks_cb(plat::Window widget, void* client_data, void* call_data);
// The work on an object: all or only the current data set. The number of
// chosen data sets without a list.
int remove_all_peaks(ViewerObject* object, int all);

// Stores every changed peak list of every object, or with a name only those
// of the data sets of that name (a data set without a name never then).
void store_all_peak_lists(ViewerState* state, const char* name);

// "Center of gravity from simple multiplets (2D)": 2D NMR objects only.
void centre_of_gravity_cb(plat::Window widget, void* client_data, void* call_data);
// On the object's first data set: its companion lists written, the cluster
// fields set (distances 5 and 5, largest cluster 20, level 0.1, mode 1), the
// multiplet type asked, the cluster analysis and the Peak Id Search run and
// the stored list reloaded. 0, or -1 after a message or a cancelled form
// (the list in memory then unchanged).
int centre_of_gravity_2d(ViewerObject* object);

// The cluster analysis and the Peak Id Search centre_of_gravity_2d runs
// (null: not part of this build, which fails honestly).
struct CentreServices {
    int (*cluster_two_regions)(SpectrumHeader* header, ColumnPeakList* plist, ColumnPeakList* clist) = nullptr;
    int (*peak_id_search)(SpectrumHeader* header, const char* reference_path, std::span<ClusterInfo> infos,
                          ColumnPeakList* clusters, std::span<UserPeak> work_peaks, ColumnPeakList* result,
                          int max_cluster_size, int quiet, std::span<const int> record_mask) = nullptr;
};
// Replaces the table; the one before.
CentreServices centre_services_register(const CentreServices& services);
