#pragma once
// Two data-changing operations of the preparation tool on the current 1D
// NMR spectrum: removing the fitted lines of clicked peaks from the points,
// and making peaks symmetric by mirroring one half onto the other. Each
// shows its result as a temporary trace first and records what it did in
// the object's command history ("PREP_FIT", "PREP_SYMMETRIZE_PEAK").
//
// GUI thread only.
struct ViewerObject;
struct ViewerState;

inline constexpr const char kPrepFitCommand[] = "PREP_FIT";
inline constexpr const char kPrepSymmetrizeCommand[] = "PREP_SYMMETRIZE_PEAK";

// Symmetrisation modes: mirror the left half of each peak onto its right,
// or the right half onto its left; any other value changes nothing.
inline constexpr int kSymKeepLeft = 0;
inline constexpr int kSymKeepRight = 1;

// Fits the chosen peaks of the first visible data set of the current 1D NMR
// object (line shape code, Lorentz fraction, default half width in Hz),
// shows the sum as "all peaks fitted", and after "Ok ?" subtracts the lines
// of the peaks the user clicks from the data set's points. 0.
int interactive_deconvolution(ViewerState* state, ViewerObject* object, int line_shape, double fraction,
                              double width_hz);

// Symmetrises the chosen peaks of the first visible data set of the current
// 1D NMR object by mode (kSym*), shows the result as "symmetrised" and
// replaces the points after "Ok, replace original data ?". 0.
int symmetrize_peaks(ViewerState* state, ViewerObject* object, int mode);

