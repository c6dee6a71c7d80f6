#pragma once
// Small commands on the peak lists of the current viewer object: manual
// picking, removing all peaks, storing all changed lists and the 2D centre
// of gravity of simple multiplets.
//
// GUI thread only.
#include "platform/win_types.h"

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

