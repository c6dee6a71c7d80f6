#pragma once
// The compound overlay of the profiling tool: each compound shown on a
// spectrum becomes a pattern of boxes (one per region, or per coupled pair
// of regions on symmetric 2D spectra) drawn with the ordinary pattern
// drawing, and the first compound's quantification trace is drawn over
// every quantified region with its value.
//
// The drawing itself (mv_draw_compound_overlay) is declared in
// profiling/profile_lib.h, which the viewer's redraw includes.
#include "patterns/pattern.h"

struct KbCompound;

// At most this many compounds of an object become patterns.
inline constexpr int kMvMaxOverlayPatterns = 1024;
// Half the side of a box drawn around a region centre (ppm).
inline constexpr double kMvCentreHalfWidth = 0.025;

// 1 when both centres of region r are nonzero (a region with a second axis).
int mv_region_has_2d(const KbCompound* compound, int r);
int mv_count_2d_regions(const KbCompound* compound);
// 1 for i = j or when the topology matrix couples the two regions.
int mv_regions_coupled(const KbCompound* compound, int i, int j);
int mv_count_coupled_pairs(const KbCompound* compound);

// One item per region with a second axis (null when there is none); the
// pattern name gets suffix (or none) appended.
PatternPtr mv_compound_pattern(const KbCompound* compound, const char* suffix, int use_centres,
                                             int quantified_colour, int other_colour, double w1_tolerance,
                                             double w2_tolerance);
// One item "%s:%s" per ordered pair of coupled regions (null when none).
PatternPtr mv_topology_pattern(const KbCompound* compound, int use_centres, int quantified_colour,
                                             int other_colour);
// One item per region, w1 200 .. -20 ppm (null for a compound without regions).
PatternPtr mv_compound_pattern_1d(const KbCompound* compound, int use_centres, int quantified_colour,
                                                int other_colour);

// Where the quantification trace is drawn in a rectangle of height with the
// trace's offset, for the largest trace value over the displayed points: y =
// value x scale + base (a largest value of 0 draws with scale 1).
struct MvTraceGeometry {
    double base;
    double scale;
};
MvTraceGeometry mv_trace_geometry(int height, int offset, int rect_y, double largest);
