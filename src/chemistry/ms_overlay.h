#pragma once
// Precursor marks of the MS data sets of an object (one mark per MS/MS scan
// that follows the shown scan), drawn in the object's overlay layer, and the
// loading of the MS/MS scan behind the mark under the pointer.
struct GrRect;
struct ShellRecord;
struct ViewerObject;

// Half size (pixels) of a drawn mark.
inline constexpr int kMsMarkSize = 3;

// Draws the precursor marks of every data set of an MS 1D object into its
// pixmap, each in its data set's colour (nothing without marks).
void draw_ms_overlays(ViewerObject* object);

// Draws the marks of data set i in colour where drawing stands, in the data
// set's rectangle relative to the object.
void ms_draw_precursor_marks(ViewerObject* object, int i, int colour);

// Pixel position of mark k of data set i in area (the data set's rectangle
// as drawn, y upwards): x = trunc(offset x horizontal scale) + area x, the
// offset counted from the first displayed point; y the highest pixel of the
// drawn trace at the mark's trace column and the columns beside it, or,
// above area top - 3 text heights, that top - 2 x mark_size. 0, or -1 when
// the mark lies outside the displayed region (or there is no such mark).
int ms_precursor_mark_position(ViewerObject* object, int i, int k, const GrRect& area, int mark_size, int* x,
                               int* y);
