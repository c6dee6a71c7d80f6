#include "chemistry/mol_lib_2.h"

#include "toolkit/unbuilt.h"

// No molecule view can be made in this build (mol_manager_new answers none).

void mol_manager_set_source(MoMolManager*, int, const char*) {}

void mol_manager_set_labels(MoMolManager*, int, int) {}

int mol_viewer_load(MoMolManager*, int, int) { return not_available_in_build("mol_viewer_load"); }

void mol_multi_mode(MoMolManager*) { not_available_in_build("mol_multi_mode"); }

void draw_molecule_window(MoMolManager*, const char*) { not_available_in_build("draw_molecule_window"); }
