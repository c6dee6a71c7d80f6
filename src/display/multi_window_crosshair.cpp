// Placeholders of the crosshair until its module is part of the build.
#include "display/multi_window.h"

#include "toolkit/unbuilt.h"

void crosshair_start(const GrRect*, int, int, int) { not_available_in_build("crosshair_start"); }
void crosshair_move(const GrRect*, int, int) { not_available_in_build("crosshair_move"); }
void crosshair_erase() { not_available_in_build("crosshair_erase"); }
void crosshair_redraw() { not_available_in_build("crosshair_redraw"); }
void crosshair_stop() { not_available_in_build("crosshair_stop"); }
