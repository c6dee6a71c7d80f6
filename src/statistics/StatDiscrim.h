#pragma once
// The search for discriminating variables: buckets whose values separate a
// group of spectra chosen by the user from all other spectra of the PCA,
// marked in the loadings plot and listed in a result file.
//
// GUI thread only.
#include "platform/win_types.h"

// Point markers of the loadings plot for the buckets found.
inline constexpr int kDiscrimHigherMarker = 4096;  // higher in the chosen group
inline constexpr int kDiscrimLowerMarker = 128;    // lower in the chosen group

// "search discriminating variables" of the loadings popup: works on the
// current object's last data set (the loadings plot) and the current
// workspace's working matrix. Settings "distrib_compare" ("%F %F %d":
// threshold factor in standard deviations, percentage, save-to-named-file
// flag) and "distrib_compare_result" ("%s", the named file); without the
// flag the result goes to the session file "discriminating_variables.txt".
void stat_discriminating_variables(plat::Window widget, void* window, void* call_data);
