#include "chemistry/ms_overlay.h"

#include "toolkit/unbuilt.h"

void draw_ms_overlays(ViewerObject*) { not_available_in_build("draw_ms_overlays"); }
