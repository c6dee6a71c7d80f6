#include "verification/dov_common.h"

#include "toolkit/unbuilt.h"

int dov_start_tool(int, char**, int) { return start_not_available_in_build("dov_start_tool"); }
