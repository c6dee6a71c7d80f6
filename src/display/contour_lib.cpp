// Contour levels and contour display: not part of this build yet.
#include "display/contour_lib.h"

#include "toolkit/unbuilt.h"

int contour_levels_init(SpectrumHeader*, const int32_t*, ContourLevels*, int, int) {
    return not_available_in_build("contour_levels_init");
}

int contour_levels_from_file(SpectrumHeader*, ContourLevels*) {
    return not_available_in_build("contour_levels_from_file");
}

int display_contour(SpectrumHeader*, const Region*, const int32_t*, int, int, const ContourLevels*,
                    const ContourColours*, PlotParams*) {
    return not_available_in_build("display_contour");
}
