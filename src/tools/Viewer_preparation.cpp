#include "tools/Viewer_preparation.h"

#include "viewer/Viewer_stub.h"

int prep_start_tool(int, char**) { return not_available_in_build("prep_start_tool"); }
