#include "profiling/profile_lib.h"

#include "viewer/Viewer_stub.h"

void mv_draw_compound_overlay(ViewerObject*) { not_available_in_build("mv_draw_compound_overlay"); }
