#pragma once
// Peak volumes by shape (the points that belong to a peak; segmentation in
// 2D) and by area (the sum inside a box around a peak), with the integral
// curves of a 1D data set's fit record.
#include "platform/win_types.h"

struct FitEntry;
struct FitRecord;
struct PeakRecord;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;

// Points of the 1D shape window (the peak's point - 50 .. + 49).
inline constexpr int kShapeWindow = 100;
// Peaks one segmentation call integrates.
inline constexpr int kShapeBlockPeaks = 16380;

inline constexpr const char kShapeFailedOne[] =
    " line shape integration failed in 1 case\n Tip:\n use 'Integrate peaks by area' for this spectrum ";
inline constexpr const char kShapeFailedMany[] =
    " line shape integration failed in %d cases\n Tip:\n use 'Integrate peaks by area' for this spectrum ";

// The ppm per point of a 1D data set's axis (positive), also after a zoom
// of its display.
double ppm_per_point_1d(const SpectrumHeader* header);

// Integrates every peak of the data sets first .. last of the object by
// shape.
void integrate_peaks_by_shape(ViewerObject* object, int first, int last);
// All data sets (0 .. count) when ask_apply_all answers 1, else the first
// shown one alone. The answer.
int data_set_range_for_command(ViewerObject* object, int* first, int* end);
// The entry whose w2 equals the peak's exactly; else a new zeroed entry
// holding a copy of the peak. Null when memory runs out.
FitEntry* fit_record_entry(FitRecord* record, const PeakRecord* peak);

// The shape volume of 1D peak p (0-based point) of data set i and its fit
// entry when entry is given: the shape integral x scale.
double shape_volume_1d(ViewerObject* object, int i, int p, FitEntry* entry);

void integrate_peak_by_shape_cb(plat::Window widget, void* window, void* call_data);
void integrate_all_by_shape_cb(plat::Window widget, void* window, void* call_data);
void integrate_peak_by_area_cb(plat::Window widget, void* window, void* call_data);
void integrate_all_by_area_cb(plat::Window widget, void* window, void* call_data);
