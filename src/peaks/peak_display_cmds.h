#pragma once
// Peak display options, the symmetrisation of COSY and J-resolved peak lists
// and the normalisation of peak integrals (menu commands of the Analysis
// menu).
//
// GUI thread only.
#include "platform/win_types.h"

struct ShellRecord;
struct ViewerObject;

// Settings of the commands.
inline constexpr const char kPeakOptApplyKey[] = "peak_opt_apply";
inline constexpr const char kManipEpsKey[] = "manip_eps";
inline constexpr double kManipEpsDefault = 0.05;
inline constexpr const char kSymmetrizeJresKey[] = "symmetrize_jres";
inline constexpr double kSymmetrizeJresDefault = 1.0;
inline constexpr const char kNormalizeIntegralsKey[] = "normalize_peak_integrals";
inline constexpr double kNormalizeIntegralsDefault = 100.0;

// The four handlers (widget, viewer window, call data).
void set_peak_display_options_cb(plat::Window widget, void* window, void* call_data);
void symmetrize_cosy_peaks_cb(plat::Window widget, void* window, void* call_data);
void symmetrize_jres_peaks_cb(plat::Window widget, void* window, void* call_data);
void normalize_peak_integrals_cb(plat::Window widget, void* window, void* call_data);

// The work of the handlers on the shell's viewer.
void set_peak_display_options(ShellRecord* shell);
void symmetrize_cosy_peaks(ShellRecord* shell);
void symmetrize_jres_peaks(ShellRecord* shell);
void normalize_peak_integrals(ShellRecord* shell);

// Keeps the peaks of data set i that have a partner across the diagonal
// within radius_ppm, in w1 order (the undo copy is saved first). 0, 1 when
// the data set had no peaks, -1 when it is not a COSY (ratio of the sweep
// widths outside 0.9 .. 1.1, "COSY type spectrum needed" shown).
int symmetrize_cosy_data_set(ViewerObject* object, int i, float radius_ppm);
// Thins the peaks of J-resolved data set i along w1 (minimum distance in
// Hz; the undo copy is saved first). 0, 1 when the data set had no peaks,
// -1 when it is not J-resolved ("Jres type spectrum needed" shown).
int symmetrize_jres_data_set(ViewerObject* object, int i, double distance_hz);
// The normalisation after the reference click at (x, y) (window pixels):
// the peak found there, the new value asked, every volume of its data set
// rescaled and the permanence question. 0 when the volumes were rescaled,
// else -1.
int normalize_peak_integrals_at(ShellRecord* shell, ViewerObject* object, int x, int y);
