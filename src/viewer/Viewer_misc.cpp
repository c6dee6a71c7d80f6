#include "viewer/Viewer_misc.h"

#include <utility>

#include "peaks/peak_records.h"
#include "toolkit/unbuilt.h"

int load_viewer_settings(ViewerState*) { return not_available_in_build("load_viewer_settings"); }

int save_viewer_settings(ViewerState*) { return not_available_in_build("save_viewer_settings"); }

void free_fit_records(FitRecord* fits) {
    if (!fits) return;
    // Swapping with a fresh record releases the entries and their arrays.
    FitRecord cleared;
    std::swap(*fits, cleared);
}

int make_data_set_label(ViewerObject*, int) { return not_available_in_build("make_data_set_label"); }
