#pragma once
// Reference scaling of data sets. Not part of this build: logged once with
// "not available in this build", nothing is scaled.
struct ShellRecord;
struct ViewerObject;

// Applies the viewer's reference scaling to data set index (257: all) of the
// object. 0, or -1 when not done.
int apply_ref_scale(ShellRecord* window, ViewerObject* object, int index);
