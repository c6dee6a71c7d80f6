#include "chemistry/Viewer_MS.h"
#include "toolkit/unbuilt.h"

void ms_molecular_weights_cmd(plat::Window, void*, void*) { not_available_in_build("ms_molecular_weights_cmd"); }
void ms_compound_search_cmd(plat::Window, void*, void*) { not_available_in_build("ms_compound_search_cmd"); }
