#pragma once
// Fitted curves shown in the current viewer.
#include <cstdint>

// Closes the current object's nested data sets down to the first, adds the
// sum (length points, or null) as the derived trace "all peaks fitted" and
// each of the npeaks curves (rows of length points, or null) as a derived
// trace " ", and redraws the viewer. Nothing happens without a viewer.
void show_fitted_peaks(const std::int32_t* sum, int length, const std::int32_t* curves, int npeaks);
