#pragma once
// Viewer settings of a tool window and small operations on the object model.
//
// The display settings live in the per-user settings store under keys
// derived from the tool's viewer-setting key (K, K + "_mol", K + "_int",
// K + "_multiplet") and pattern-display key, beside "default_molname",
// "molecule_label", "smooth_sensitivity", "viewer_scale_opt",
// "viewer_geo_rack_info" (read only) and the session file
// "viewer_last_files".
//
// GUI thread only.
#include "data/peak_records.h"

struct ViewerState;

// Reads the tool's display settings: a key that cannot be read, or reads
// short, leaves the defaults of its values (nothing is reported). Without an
// "Analysis" menu in the state's menu-id list the peak, multiplet and
// integral display flags are 0 afterwards. 0, or -1 for a null state.
// Writes the same keys (and, except in the data viewer, tool 14, the
// recent-file line); write failures are not reported. 0, or -1 for null.
int load_viewer_settings(ViewerState* state);
int save_viewer_settings(ViewerState* state);

// free_fit_records: data/peak_records.h.

struct ViewerObject;
// make_data_set_label: viewer/model/Viewer_objects.h.
