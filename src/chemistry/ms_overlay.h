#pragma once
// Marks and labels of the MS data sets of an object in its overlay layer.
// Not part of this build yet: logs "not available in this build" once and
// draws nothing.
struct ViewerObject;

void draw_ms_overlays(ViewerObject* object);
