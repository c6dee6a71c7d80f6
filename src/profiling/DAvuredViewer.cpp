#include "profiling/DAvuredViewer.h"

#include "toolkit/unbuilt.h"

int mv_start_tool(int, char**) { return start_not_available_in_build("mv_start_tool"); }
