#pragma once
// Reference scaling: the data sets of an object, and of every object of the
// same kind, are brought to the intensity of a reference data set by a
// statistic of a region (highest point, mean, noise level, the sum over
// several regions, or the normalisation of the statistics tool's bucket
// table, reached through the viewer services table). Only the display changes: the vertical scale of 1D traces and the
// contour levels of 2D-type data sets.
//
// GUI thread only.
#include "viewer/model/Viewer_objects.h"

struct ShellRecord;
struct ViewerObject;
struct ViewerState;

// The scaling modes (kScaleNone ...) and reset_ref_scale: viewer/model/Viewer_objects.h.

// Statistic methods of region_statistic and region_scaling_value.
inline constexpr int kStatMean = 0;
inline constexpr int kStatHighest = 1;
inline constexpr int kStatNoise = 2;
inline constexpr int kStatBuckets = 3;
inline constexpr int kStatRegionSum = 4;

// Kinds of the 2D class (any of these bits, the 0x80 flag included).
inline constexpr int kRefScale2DKinds = 0x12C4;

// The statistic method of a scaling mode (1 -> 1, 3 -> 2, 7 -> 3, 8 -> 4,
// every other mode 0).
int scaling_method(int mode);


// Makes data set i of the object (1D NMR or 2D NMR, else nothing happens)
// the viewer's reference of its class, and scales the current object (all
// objects with the second extension switch on) of the reference kind, with
// its attached object of that kind, to it; those objects are redrawn.
void set_ref_scale_reference(ShellRecord* window, ViewerObject* object, int i);

// Scales data set index (257: all) of a newly filled object, and of its
// attached object of the same kind, to the viewer's reference of the
// object's class. Nothing without a reference. Always 0.
int apply_ref_scale(ShellRecord* window, ViewerObject* object, int index);

// Scales the data sets `which` (257: all) of the object to its data set r
// with the object's own mode and regions; with redraw the object is drawn
// again at the end. Prints one line per scaled data set.
void scale_any_objects(ShellRecord* window, ViewerObject* object, int r, int which, int redraw);

// The statistic of one region (left, right, bottom, top in axis units) of
// data set i: method 0 the mean (1D: of the non-zero points; 2D: of all
// cells), 1 the largest value, 2 the noise level (mean + 3.5 population
// standard deviations). The intensity switch multiplies methods 0 and 1 by
// 2^NC_proc. 0 whenever nothing can be read.
double region_statistic(ViewerObject* object, int i, const float region[4], int intensity, int method);

// The scaling value of data set i over the region list (n regions) by
// method, divided by the data set's display scale; 0 when either is 0 or
// nothing can be read.
double region_scaling_value(ViewerState* state, ViewerObject* object, int i, const float* regions, int n,
                            int method);

// The vertical scale of a 1D-type trace, the first level of a 2D-type data
// set's contour levels, 0 for other kinds.
double data_set_display_scale(ViewerObject* object, int i);
