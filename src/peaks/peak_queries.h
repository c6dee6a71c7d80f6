#pragma once
// Presence tests of the overlay redraw: does an object have anything of the
// peak kinds to draw; and the peak-list look-up by position.
struct PeakRecord;
struct ViewerObject;

// 1 when some data set has its show-peaks word set and a peak list, else 0.
int object_has_peaks(const ViewerObject* object);
// 1 when the object is a 1D NMR object and some data set has its fit display
// switch (the integral display flag `show`) set and a filled fit record,
// else 0.
int object_has_fit_records(const ViewerObject* object);
// 1 when the object is a 1D NMR object and some data set has its
// show-multiplets word set and at least one multiplet, else 0.
int object_has_multiplets(const ViewerObject* object);

// Largest distance (exclusive) in points at which a peak counts as near.
inline constexpr float kNearestPeakRange = 200.0f;
// Index of the peak whose w2 lies nearest to position (points), provided the
// distance is below 200 points; -1 when none is that near. Ties keep the
// first.
int nearest_peak_index_w2(const PeakRecord* peaks, int count, float position);
