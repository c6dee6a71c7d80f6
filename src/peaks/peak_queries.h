#pragma once
// Presence tests of the overlay redraw: does an object have anything of the
// peak kinds to draw.
struct ViewerObject;

// 1 when some data set has its show-peaks word set and a peak list, else 0.
int object_has_peaks(const ViewerObject* object);
// 1 when the object is a 1D NMR object and some data set has its fit display
// switch set and a filled fit record, else 0.
int object_has_fit_records(const ViewerObject* object);
// 1 when the object is a 1D NMR object and some data set has its
// show-multiplets word set and at least one multiplet, else 0.
int object_has_multiplets(const ViewerObject* object);
