/*
 * Stands in for the overlay drawing: the object is ignored and the call is only reported by name.
 */
#include "profiling/profile_lib.h"

#include "toolkit/unbuilt.h"

void mv_draw_compound_overlay(ViewerObject*) { not_available_in_build("mv_draw_compound_overlay"); }
