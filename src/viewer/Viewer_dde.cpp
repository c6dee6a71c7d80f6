#include "viewer/Viewer_dde.h"

#include "toolkit/unbuilt.h"

int start_dde_server(ShellRecord*) { return start_not_available_in_build("start_dde_server"); }

void stop_dde_server(void) {}
