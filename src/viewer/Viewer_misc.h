#pragma once
// Viewer settings of a tool window and small operations on the object model.
//
// The settings reader and writer are not part of this build yet: they log
// "not available in this build" once and fail. free_fit_records is
// complete.
//
// GUI thread only.
struct FitRecord;
struct ViewerState;

// Reads / writes the tool's display settings under its viewer-setting and
// pattern-display keys (and, except in the data viewer, the recent files).
// 0, or -1 when not done.
int load_viewer_settings(ViewerState* state);
int save_viewer_settings(ViewerState* state);

// Releases the integral records of a data set and clears the record
// (count, valid switch, entries, scale and largest value). Null is ignored.
void free_fit_records(FitRecord* fits);

struct ViewerObject;
// Fills the label of data set index (the legend line). Not part of this
// build yet: logged once with "not available in this build"; -1.
int make_data_set_label(ViewerObject* object, int index);
