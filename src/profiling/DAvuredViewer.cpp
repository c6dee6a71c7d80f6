#include "profiling/DAvuredViewer.h"

#include "viewer/Viewer_stub.h"

int mv_start_tool(int, char**) { return not_available_in_build("mv_start_tool"); }
