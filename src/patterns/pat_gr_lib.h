#pragma once
// Drawing of the patterns shown on an object.
//
// Not part of this build yet: logs "not available in this build" once and
// draws nothing.
struct ViewerObject;

// The patterns of the object into its overlay layer.
void draw_object_patterns(ViewerObject* object);
