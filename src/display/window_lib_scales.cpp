// Axis rulers: not part of this build yet.
#include "display/window_lib.h"

#include "toolkit/unbuilt.h"

void scale_options_reset_units(ScaleOptions*) { not_available_in_build("scale_options_reset_units"); }

void display_draw_scales(SpectrumHeader*, const Region*, ScaleOptions*) {
    not_available_in_build("display_draw_scales");
}

void display_draw_scales_screen(SpectrumHeader*, const Region*, const GrRect*, int, int) {
    not_available_in_build("display_draw_scales_screen");
}
