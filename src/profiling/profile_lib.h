#pragma once
// The profiling tool's annotations on viewer objects.
//
// Not part of this build yet: logs "not available in this build" once and
// draws nothing.
struct ViewerObject;

// Compound regions and patterns of the object into its overlay layer.
void mv_draw_compound_overlay(ViewerObject* object);
