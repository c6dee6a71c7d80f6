#pragma once
// Artefact removal in 1D spectra: a segment picked with two clicks replaced
// by a straight line with smoothed edges, by a Bezier curve through its
// lowest value, or by a fit of the peaks in it; and the peak module's
// symmetrisation and fit-and-remove methods from the same command. Segment
// points count from 0.
//
// GUI thread only.
#include <cstdint>
#include <span>

struct GrRect;
struct Region;
struct ShellRecord;
struct TraceView;
struct ViewerObject;

// The cubic Bezier point B(t) of P0 (x0, y0), P1, P2 and P3 (x3, y3), each
// coordinate truncated toward zero.
void bezier_point(double x0, double y0, double x3, double y3, double x1, double y1, double x2, double y2, double t,
                  int* x, int* y);

// Smooths y[p1..p2] (both included, clipped to the row) in place from left
// to right: half width 2..12 by its Savitzky-Golay table, 1 by a 3-point
// mean, 0 not at all. Windows use only points inside the row.
void prep_smooth_segment(std::span<int32_t> y, int p1, int p2, int half_width);
// Each of y[p1..p2] (clipped to the row) replaced in place, from left to
// right, by the mean of the 2 w + 1 points centred on it that lie inside
// the row; w below 1 changes nothing.
void prep_smooth_segment_mean(std::span<int32_t> y, int p1, int p2, int w);
// The straight line from y[p1] over p1 .. p2 - 1 (integer slope), then the
// edge smoothing. false (nothing changed) unless 0 <= p1 < p2 < size.
bool prep_line_segment_row(std::span<int32_t> y, int p1, int p2, int half_width);
// The Bezier curve from y[p1] to y[p2] pulled toward the segment's lowest
// value, smoothed by the 5-point table. false as above.
bool prep_bezier_segment_row(std::span<int32_t> y, int p1, int p2);

// The two on data set i of the object, recorded as PREP_LINEAR_SEGMENT /
// PREP_BEZIER with record. 0, or -1 (bad segment, or the window items do
// not fit: nothing recorded).
int prep_linear_segment(ViewerObject* object, int i, int p1, int p2, int half_width, int record);
int prep_bezier_segment(ViewerObject* object, int i, int p1, int p2, int record);

// The screen position of point on the drawn trace.
void prep_trace_point_pixel(const Region* region, const GrRect* rect, int point, const TraceView* trace, int* x,
                            int* y);
// Two points picked with the left button (ESC ends). 0 with *p1 <= *p2
// (counted from 0), else -1.
int prep_pick_segment(ShellRecord* shell, ViewerObject* object, int* p1, int* p2);
// The segment replaced by a fit of the peaks the user picks in it, recorded
// as PREP_NONLINEAR_SEGMENT. 0, or -1.
int prep_deconvolve_segment(ShellRecord* shell, ViewerObject* object, int i, int p1, int p2, int function,
                            double fgauss, double hwb, int half_width);
// "Remove artifacts".
void prep_remove_artifacts(ShellRecord* shell);
