#include "tools/MultiIntegrateViewer.h"

#include "toolkit/unbuilt.h"

int multi_int_start_tool(int, char**) { return start_not_available_in_build("multi_int_start_tool"); }
