#pragma once
// The profiling tool's annotations on viewer objects (profiling/MvOverlay.h).
struct ViewerObject;

// Draws the compounds shown on the object as patterns into its overlay
// layer, and the first compound's quantification traces. An object that
// is neither a 1D nor a 2D NMR spectrum loses its compound list.
void mv_draw_compound_overlay(ViewerObject* object);
