#pragma once
// Small helpers shared by the peak and multiplet drawing.
struct GrRect;
struct Region;
struct TraceView;

// A pixel value from an already truncated or rounded coordinate, kept
// within +-1e6 (0 for a value that is not finite).
int peak_draw_pixel(double v);
// The highest of the trace's envelope entries j - 4, j and j + 4 that lie
// inside the envelope (4 words per column, column heights at word 1); 0
// and *found false when none does.
int peak_envelope_height(const TraceView* trace, long long j, bool* found);
// Columns per point of the region in the rectangle, at most 1.
float peak_envelope_scale(const Region& region, const GrRect& rect);
