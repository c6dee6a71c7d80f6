#pragma once
// Transfer of peak lists between spectra (by chemical shift) and between a
// 3D spectrum and the 2D objects that show its planes. The plane services
// themselves (copy_peaks_in_plane, transfer_peaks_2d_3d) are declared with
// the other peak services in peaks/Viewer_peak.h.
//
// GUI thread only.
#include <span>

#include "data/shared_records.h"
#include "platform/win_types.h"

struct ShellRecord;
struct ViewerObject;
struct ViewerState;

inline constexpr const char kTransferTwoWindows[] =
    "Please have at least 2 windows on screen\neach filled with an NMR spectrum. \n"
    "The active spectrum is taken as the source spectrum";
inline constexpr const char kTransferListTitle[] = "Transfer peaklist to";
inline constexpr const char kTransferSelectOne[] = "You must select at least one spectrum";
inline constexpr const char kTransferNoneFits[] = "0 peaks fit to the target spectrum";

// Offers the spectrum objects (the current one only with include_current)
// and writes the chosen ones to out in list order. The number chosen, 0
// when nothing is offered or the user cancels.
int select_objects(ViewerState* state, std::span<ViewerObject*> out, int include_current, const char* title);

// Menu handlers (widget, viewer window, call data): "Transfer peaks (NMR)"
// and "Transfer annotated peaks (NMR)".
void transfer_peaks_cb(plat::Window widget, void* window, void* call_data);
void transfer_annotated_peaks_cb(plat::Window widget, void* window, void* call_data);

// Copies the peaks of the current 1D or 2D NMR data set into the current
// data sets of the objects the user chooses, converting each position by
// chemical shift; annotated_only passes only peaks whose name holds a
// letter or a digit. Asks before each transfer and whether an existing list
// is replaced or appended to.
void transfer_peaks(ShellRecord* window, int annotated_only);

// Record conversions between a plane (orientation 0: w1, w2 with w3 as its
// axis; 1: w1, w3 with w2; 2: w2, w3 with w1) and its cube; every other
// field is copied. The 2D record gets w3 = 0.
void plane_peak_from_3d(const PeakRecord* cube_peak, PeakRecord* plane_peak, int orientation);
void peak_3d_from_plane(const PeakRecord* plane_peak, PeakRecord* cube_peak, int orientation, float plane);
// 1 when w1 and w2 (and, for 3D, w3) differ by less than 0.01 points each.
int peaks_equal_2d(const PeakRecord& a, const PeakRecord& b);
int peaks_equal_3d(const PeakRecord& a, const PeakRecord& b);
