#include "tools/Viewer_algebra.h"

#include "viewer/Viewer_stub.h"

int algebra_start_tool(int, char**) { return not_available_in_build("algebra_start_tool"); }
