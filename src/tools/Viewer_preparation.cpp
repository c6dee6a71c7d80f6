#include "tools/Viewer_preparation.h"

#include "toolkit/unbuilt.h"

int prep_start_tool(int, char**) { return start_not_available_in_build("prep_start_tool"); }
