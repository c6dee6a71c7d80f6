#pragma once
// Point displays: the point plots of statistics-plot data sets.
//
// Not part of this build yet: no point display can be made, so the calls
// below only ever see none.
struct PointDisplay;
struct MoMolManager;

// Releases the display *ref holds (arrays, texts, links, boxes, molecule
// view, the record) and clears *ref.
void point_display_free(PointDisplay** ref);
// The molecule view of the display, or null.
MoMolManager* point_display_molecule(PointDisplay* display);
