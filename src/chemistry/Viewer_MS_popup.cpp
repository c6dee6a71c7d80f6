#include "chemistry/Viewer_MS.h"
#include "toolkit/unbuilt.h"

int mol_rotate_with_mouse(MoMolManager*) { return not_available_in_build("mol_rotate_with_mouse"); }

void ms_molecular_weights_cmd(plat::Window, void*, void*) { not_available_in_build("ms_molecular_weights_cmd"); }
void ms_compound_search_cmd(plat::Window, void*, void*) { not_available_in_build("ms_compound_search_cmd"); }
