#pragma once
// Peak volumes by line-shape fits of the picked peaks of the current
// spectrum or of all overlaid ones: the 1D or 2D deconvolution in batch
// mode on each data set, with the fit record of a 1D data set filled.
#include "platform/win_types.h"

inline constexpr const char kIterativeFitFailed[] =
    " Integration by iterative fit failed in %d case(s)\n Tip:\n use 'Integrate peaks by area' for this spectrum ";

// Menu handler of "Integrate all picked peaks in active area by iterative fit".
void integrate_by_iterative_fit(plat::Window widget, void* window, void* call_data);
