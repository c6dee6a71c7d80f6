#include "patterns/pat_gr_lib.h"

#include "toolkit/unbuilt.h"

void draw_object_patterns(ViewerObject*) { not_available_in_build("draw_object_patterns"); }
